#pragma once
// The look the user chose: theme, text size, button style and interface zoom.
#include <cstdint>

namespace orva {

enum class ThemeChoice : std::uint8_t { System = 0, Paper = 1, Night = 2, Oscilloscope = 3, Lab = 4, Draft = 5 };
enum class ButtonStyle : std::uint8_t { Filled = 0, Hairline = 1 };

struct ThemeSettings {
    float font_size = 13.0f;  // base text size in points, applied within 9..24
    float scale = 1.0f;       // interface zoom, applied within 0.5..2.0
    ThemeChoice theme = ThemeChoice::Paper;
    ButtonStyle buttons = ButtonStyle::Filled;

    bool operator==(const ThemeSettings&) const = default;
};

}  // namespace orva
