/*
 * Converts the settings record to and from its file text, and finds the folder that holds it.
 * Reading goes from text to a JSON tree, then through the field tables, whose small functions each
 * check one node's kind and fill one member. Writing builds the text by hand from the same name
 * tables, so a key or name changed on one side must change on the other. load_settings and
 * save_settings join this to the disk, and both go through config_dir, so even loading creates the
 * folder.
 */
#include "app/core/settings.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <vector>

#include "base/file_read.hpp"
#include "base/file_write.hpp"
#include "base/log.hpp"
#include "base/os_file.hpp"
#include "base/strict_json.hpp"
#include "base/utf8.hpp"
#include "platform/folders.hpp"

namespace app {

namespace {

constexpr std::string_view kJsonName = "settings.json";
constexpr std::string_view kLegacyName = "settings.txt";

// The position of a name is the numeric value of its enumerator: read_enum casts the index and
// enum_name indexes with the value. "Night" at index 2 therefore reads as the enumerator of value
// 2, and a reordered enum needs its table reordered too.
constexpr std::array<std::string_view, 6> kThemeNames{"System", "Paper", "Night", "Oscilloscope", "Lab", "Draft"};
constexpr std::array<std::string_view, 2> kButtonNames{"Filled", "Hairline"};
constexpr std::array<std::string_view, 2> kLanguageNames{"Fr", "En"};

using base::json::Field;
using base::json::Node;
using base::json::read_record;

// ---------------------------------------------------------------------------------------------
// Reading the tree into the records.

template <class E, std::size_t N>
bool read_enum(const Node& n, const std::array<std::string_view, N>& names, E& out) {
    // Two spellings are accepted, a plain string such as "Night" and an object with that single
    // key and a null value. The pointer refers into the node, so nothing is copied.
    const std::string* name = nullptr;
    if (n.kind == Node::Kind::String) {
        name = &n.text;
    } else if (n.kind == Node::Kind::Object && n.keys.size() == 1 && n.items[0].kind == Node::Kind::Null) {
        name = &n.keys[0];  // {"Name": null}
    } else {
        return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (*name == names[i]) {
            out = static_cast<E>(i);
            return true;
        }
    }
    // An unknown name is refused and leaves `out` as it was. The comparison is exact, so "night"
    // does not match "Night".
    return false;
}

// Checks the kind only, so an infinite number gets through here; parse_settings_json replaces it
// afterwards.
bool read_float(const Node& n, float& out) {
    if (n.kind != Node::Kind::Number) return false;
    out = n.number;
    return true;
}

bool read_bool(const Node& n, bool& out) {
    if (n.kind != Node::Kind::Bool) return false;
    out = n.boolean;
    return true;
}

const std::array<Field<orva::ThemeSettings>, 4> kAppearanceFields{{
    {"theme", [](const Node& n, orva::ThemeSettings& t) { return read_enum(n, kThemeNames, t.theme); }},
    {"font_size", [](const Node& n, orva::ThemeSettings& t) { return read_float(n, t.font_size); }},
    {"buttons", [](const Node& n, orva::ThemeSettings& t) { return read_enum(n, kButtonNames, t.buttons); }},
    {"scale", [](const Node& n, orva::ThemeSettings& t) { return read_float(n, t.scale); }},
}};

const std::array<Field<Settings>, 3> kSettingsFields{{
    {"appearance",
     [](const Node& n, Settings& s) {
         orva::ThemeSettings t{};  // an appearance that is present starts from Paper
         if (!read_record(n, kAppearanceFields, t)) return false;
         // Assigned only once the whole object has been read, so a refused appearance leaves the
         // record's own untouched.
         s.appearance = t;
         return true;
     }},
    {"lang", [](const Node& n, Settings& s) { return read_enum(n, kLanguageNames, s.lang); }},
    {"hide_about_on_startup", [](const Node& n, Settings& s) { return read_bool(n, s.hide_about_on_startup); }},
}};

// ---------------------------------------------------------------------------------------------
// Writing.

// Shortest text that reads back to the same float, with ".0" after an integral value. A value
// that is not finite would come out as null, which no reader accepts: the default goes instead.
std::string float_text(float v, float fallback) {
    if (!std::isfinite(v)) v = fallback;
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string out(buf, ec == std::errc{} ? end : buf);
    // 13.0f comes out as "13" and becomes "13.0", while "0.5" and "1e+20" already read as
    // floating-point and stay as they are.
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

template <std::size_t N, class E>
std::string_view enum_name(const std::array<std::string_view, N>& names, E v, E fallback) {
    // A value outside the table gets the fallback's name instead of reading past the end. A
    // negative one turns into a huge unsigned number and fails the same test.
    auto i = static_cast<std::size_t>(v);
    return names[i < N ? i : static_cast<std::size_t>(fallback)];
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::optional<Settings> parse_settings_json(std::string_view text) {
    std::optional<Node> root = base::json::parse_strict(text);
    if (!root) return std::nullopt;
    Settings s;
    if (!read_record(*root, kSettingsFields, s)) return std::nullopt;
    // A float past the 32-bit range reads as infinite; such a size or zoom means nothing.
    if (!std::isfinite(s.appearance.font_size)) s.appearance.font_size = kDefaultAppearance.font_size;
    if (!std::isfinite(s.appearance.scale)) s.appearance.scale = kDefaultAppearance.scale;
    return s;
}

// Lines that do not fit are skipped one by one, but text that is not valid UTF-8 gives the
// defaults as a whole. When the key appears twice, the last usable line wins.
Settings parse_legacy_settings(std::string_view text) {
    Settings s;
    if (!base::valid_utf8(text)) return s;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // Drops the line together with its newline. The last line may have none: the rest is then
        // removed, which ends the loop.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = base::trim_unicode_space(line.substr(0, eq));
        std::string_view value = base::trim_unicode_space(line.substr(eq + 1));
        // std::from_chars takes no plus sign, so one is removed first: "+1" reads as 1, while
        // "++1" is still refused.
        if (!value.empty() && value.front() == '+') value.remove_prefix(1);
        std::uint64_t number = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
        // The number must fill the whole value. An empty one, "1x", "-1" or one past 64 bits skips
        // the line and keeps what was read before.
        if (value.empty() || ec != std::errc{} || end != value.data() + value.size()) continue;
        if (key == "hide_about_on_startup") s.hide_about_on_startup = number != 0;
    }
    return s;
}

// No escaping is needed, because the only strings put in are names from the fixed tables. An
// unusable enum or float is replaced by its default here, so that the result can be read back.
std::string serialize_settings(const Settings& s) {
    const orva::ThemeSettings& a = s.appearance;
    std::string out;
    out += "{\n  \"appearance\": {\n    \"theme\": \"";
    out += enum_name(kThemeNames, a.theme, kDefaultAppearance.theme);
    out += "\",\n    \"font_size\": ";
    out += float_text(a.font_size, kDefaultAppearance.font_size);
    out += ",\n    \"buttons\": \"";
    out += enum_name(kButtonNames, a.buttons, kDefaultAppearance.buttons);
    out += "\",\n    \"scale\": ";
    out += float_text(a.scale, kDefaultAppearance.scale);
    out += "\n  },\n  \"lang\": \"";
    out += enum_name(kLanguageNames, s.lang, orva::Language::Fr);
    out += "\",\n  \"hide_about_on_startup\": ";
    out += s.hide_about_on_startup ? "true" : "false";
    out += "\n}";
    return out;
}

// Exactly one member of the result is filled: callers test ok(), which looks at the error alone,
// so each failing path must give a non-empty text.
ConfigDir config_dir() {
    std::optional<std::filesystem::path> base = platform::settings_base_dir();
    if (!base) return {{}, "no folder for the settings (neither LOCALAPPDATA nor HOME is set)"};
    std::filesystem::path dir = *base / "Vistrelo";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return {{}, base::os::error_text(base::os::from_error_code(ec))};
    if (!std::filesystem::is_directory(dir, ec)) return {{}, "not a folder: " + dir.string()};
    return {dir, {}};
}

Settings load_settings() {
    ConfigDir dir = config_dir();
    if (!dir.ok()) return Settings{};
    if (std::optional<std::string> json = base::read_whole_file(dir.path / kJsonName, base::kSettingsMaxBytes)) {
        // A file that does not parse falls through to the legacy one. Nothing is written here, so
        // the old file keeps being read until a save produces a valid "settings.json", which then
        // takes precedence.
        if (std::optional<Settings> s = parse_settings_json(*json)) return *s;
    }
    if (std::optional<std::string> txt = base::read_whole_file(dir.path / kLegacyName, base::kSettingsMaxBytes)) return parse_legacy_settings(*txt);
    return Settings{};
}

void save_settings(const Settings& s) {
    ConfigDir dir = config_dir();
    if (!dir.ok()) return;
    // A failed write leaves the old file whole (or what stands in its place untouched); the next
    // change writes again.
    const std::filesystem::path file = dir.path / kJsonName;
    // The size limit is the one load_settings reads with, so that a file written here is not too
    // large to be read at the next start.
    if (std::string err = base::write_file_atomic(file, serialize_settings(s), base::kSettingsMaxBytes); !err.empty())
        base::log_warning("settings not saved, " + file.string() + ": " + err);
}

}  // namespace app
