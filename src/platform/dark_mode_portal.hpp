#pragma once
// Linux only: reading the desktop portal's colour-scheme setting (used by dark_mode_linux.cpp,
// exposed for tests). The values are GLib variants as GDBus hands them over.
#include <optional>

typedef struct _GVariant GVariant;

namespace platform::portal {

inline constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
inline constexpr const char* kColorSchemeKey = "color-scheme";

// The setting's value, possibly wrapped in variants: 1 prefers dark (true), 2 prefers light
// (false); 0 (no preference), any other number or any other type gives nothing.
std::optional<bool> color_scheme_from_value(GVariant* value);

// The reply of Settings.ReadOne or of the older Settings.Read, a tuple holding one variant
// (Read wraps the value once more).
std::optional<bool> parse_color_scheme_reply(GVariant* reply);

// The parameters (namespace, key, value) of a Settings.SettingChanged signal. Returns false
// when the signal is about another setting; else stores the new preference in `out`.
bool parse_setting_changed(GVariant* parameters, std::optional<bool>& out);

}  // namespace platform::portal
