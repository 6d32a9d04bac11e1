#pragma once
// The user's settings: the record kept between runs, its folder, and the "settings.json" reader
// and writer (plus the reader of the old "settings.txt", which is never written).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "i18n.hpp"
#include "theme_settings.hpp"

namespace app {

// Look of a fresh install. Differs from `orva::ThemeSettings{}` (Paper), which is what an
// appearance object read without its "theme" key gets.
inline constexpr orva::ThemeSettings kDefaultAppearance{
    .font_size = 13.0f, .scale = 1.0f, .theme = orva::ThemeChoice::Night, .buttons = orva::ButtonStyle::Filled};

struct Settings {
    orva::ThemeSettings appearance = kDefaultAppearance;
    orva::Language lang = orva::Language::Fr;
    bool hide_about_on_startup = false;  // true: the About window is not opened at start

    bool operator==(const Settings&) const = default;
};

// The settings folder, or the reason there is none.
struct ConfigDir {
    std::filesystem::path path;  // set on success
    std::string error;           // set on failure
    bool ok() const { return error.empty(); }
};

// The folder "Vistrelo" under the platform's settings base folder, created with its parents.
ConfigDir config_dir();

// Reads "settings.json" from the settings folder; when it is missing, unreadable or invalid,
// the legacy "settings.txt"; when that is missing or unreadable too, the defaults. Never fails.
Settings load_settings();

// Writes "settings.json" into the settings folder through a temporary file. Failures are silent:
// the caller keeps its record and the next change writes again.
void save_settings(const Settings& s);

// The content of a "settings.json", or nothing when the file as a whole is invalid.
std::optional<Settings> parse_settings_json(std::string_view text);

// The content of a legacy "settings.txt": only `hide_about_on_startup` comes from the file.
Settings parse_legacy_settings(std::string_view text);

// The text written to "settings.json": pretty JSON, two-space indent, no trailing newline.
std::string serialize_settings(const Settings& s);

}  // namespace app
