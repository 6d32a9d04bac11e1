#include "app/settings.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/file_write.hpp"
#include "platform/folders.hpp"

namespace app {

namespace {

constexpr std::string_view kJsonName = "settings.json";
constexpr std::string_view kLegacyName = "settings.txt";
constexpr int kMaxDepth = 128;

constexpr std::array<std::string_view, 6> kThemeNames{"System", "Paper", "Night", "Oscilloscope", "Lab", "Draft"};
constexpr std::array<std::string_view, 2> kButtonNames{"Filled", "Hairline"};
constexpr std::array<std::string_view, 2> kLanguageNames{"Fr", "En"};

// ---------------------------------------------------------------------------------------------
// UTF-8

// Decodes one code point at `i` of valid UTF-8 text and advances `i` past it.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += static_cast<std::size_t>(len);
    return cp;
}

// Well-formed UTF-8: no stray continuation bytes, no over-long forms, no surrogates, nothing
// above U+10FFFF, no sequence cut short.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        int len;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
        else if (b0 == 0xE0) len = 3, lo = 0xA0;
        else if (b0 >= 0xE1 && b0 <= 0xEC) len = 3;
        else if (b0 == 0xED) len = 3, hi = 0x9F;
        else if (b0 >= 0xEE && b0 <= 0xEF) len = 3;
        else if (b0 == 0xF0) len = 4, lo = 0x90;
        else if (b0 >= 0xF1 && b0 <= 0xF3) len = 4;
        else if (b0 == 0xF4) len = 4, hi = 0x8F;
        else return false;
        if (s.size() - i < static_cast<std::size_t>(len)) return false;
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        if (b1 < lo || b1 > hi) return false;
        for (int k = 2; k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if (b < 0x80 || b > 0xBF) return false;
        }
        i += static_cast<std::size_t>(len);
    }
    return true;
}

bool unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Trims Unicode white space from both ends of valid UTF-8 text.
std::string_view trim(std::string_view s) {
    while (!s.empty()) {
        std::size_t i = 0;
        if (!unicode_space(next_code_point(s, i))) break;
        s.remove_prefix(i);
    }
    while (!s.empty()) {
        std::size_t start = s.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t i = start;
        if (!unicode_space(next_code_point(s, i))) break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// A small value tree built by a strict pass over the JSON text.

struct Node {
    enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    float number = 0.0f;            // as a 32-bit float; ±inf beyond the float range
    std::string text;               // string value
    std::vector<std::string> keys;  // object keys, parallel to `items`
    std::vector<Node> items;        // array values or object values
};

// Builds the tree and rejects what the lexer lets through: duplicate keys in one object and
// nesting deeper than kMaxDepth. Everything else (grammar, UTF-8 inside strings, trailing
// text, number overflow) is the lexer's.
class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
public:
    Node root;

    bool null() override { return add(Node{}); }
    bool boolean(bool v) override {
        Node n;
        n.kind = Node::Kind::Bool;
        n.boolean = v;
        return add(std::move(n));
    }
    bool number_integer(number_integer_t v) override { return add(number(static_cast<float>(v))); }
    bool number_unsigned(number_unsigned_t v) override { return add(number(static_cast<float>(v))); }
    bool number_float(number_float_t v, const string_t& raw) override {
        // Straight from the digits to the nearest float (no detour through double rounding).
        float f = 0.0f;
        auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), f);
        if (ec != std::errc{} || end != raw.data() + raw.size()) {
            // Out of the float range: past the largest float it is infinite, below the smallest
            // it rounds towards zero.
            constexpr float inf = std::numeric_limits<float>::infinity();
            if (std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max()))
                f = std::signbit(v) ? -inf : inf;
            else
                f = static_cast<float>(v);
        }
        return add(number(f));
    }
    bool string(string_t& v) override {
        Node n;
        n.kind = Node::Kind::String;
        n.text = std::move(v);
        return add(std::move(n));
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Node::Kind::Object); }
    bool key(string_t& k) override {
        Frame& f = stack_.back();
        if (!f.seen.insert(k).second) return false;  // a key twice in one object
        f.node->keys.push_back(std::move(k));
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Node::Kind::Array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    struct Frame {
        Node* node;
        std::unordered_set<std::string> seen;
    };
    std::vector<Frame> stack_;
    bool have_root_ = false;

    static Node number(float f) {
        Node n;
        n.kind = Node::Kind::Number;
        n.number = f;
        return n;
    }

    // Places a finished value and returns where it now lives.
    Node* place(Node&& n) {
        if (stack_.empty()) {
            root = std::move(n);
            have_root_ = true;
            return &root;
        }
        Node* parent = stack_.back().node;
        parent->items.push_back(std::move(n));
        return &parent->items.back();
    }
    bool add(Node&& n) {
        place(std::move(n));
        return true;
    }
    bool open(Node::Kind kind) {
        if (stack_.size() >= static_cast<std::size_t>(kMaxDepth)) return false;
        Node n;
        n.kind = kind;
        // The parent's vectors do not grow while this child is open, so the pointer stays valid.
        stack_.push_back(Frame{place(std::move(n)), {}});
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }
};

std::optional<Node> parse_tree(std::string_view text) {
    if (!valid_utf8(text)) return std::nullopt;
    // The lexer would skip a byte-order mark; here it is text before the value.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    TreeBuilder builder;
    try {
        if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                       /*strict=*/true, /*ignore_comments=*/false))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return std::move(builder.root);
}

// ---------------------------------------------------------------------------------------------
// Reading the tree into the records.

template <class E, std::size_t N>
bool read_enum(const Node& n, const std::array<std::string_view, N>& names, E& out) {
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
    return false;
}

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

template <class T>
struct Field {
    std::string_view key;
    bool (*read)(const Node&, T&);
};

// A record is an object (keys in any order, unknown keys skipped, missing keys keep `out`'s
// value) or an array of its fields in serialised order (missing trailing fields keep theirs).
template <class T, std::size_t N>
bool read_record(const Node& n, const std::array<Field<T>, N>& fields, T& out) {
    if (n.kind == Node::Kind::Array) {
        if (n.items.size() > N) return false;
        for (std::size_t i = 0; i < n.items.size(); ++i)
            if (!fields[i].read(n.items[i], out)) return false;
        return true;
    }
    if (n.kind != Node::Kind::Object) return false;
    for (std::size_t m = 0; m < n.keys.size(); ++m) {
        for (const Field<T>& f : fields) {
            if (n.keys[m] == f.key) {
                if (!f.read(n.items[m], out)) return false;
                break;
            }
        }
    }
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
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

template <std::size_t N, class E>
std::string_view enum_name(const std::array<std::string_view, N>& names, E v, E fallback) {
    auto i = static_cast<std::size_t>(v);
    return names[i < N ? i : static_cast<std::size_t>(fallback)];
}

// The file's bytes, or nothing when it cannot be opened or read (a read error, such as a
// folder in the file's place, throws out of the stream buffer).
std::optional<std::string> read_whole_file(const std::filesystem::path& p) {
    try {
        std::ifstream in(p, std::ios::binary);
        if (!in) return std::nullopt;
        std::string out{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad()) return std::nullopt;
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::optional<Settings> parse_settings_json(std::string_view text) {
    std::optional<Node> root = parse_tree(text);
    if (!root) return std::nullopt;
    Settings s;
    if (!read_record(*root, kSettingsFields, s)) return std::nullopt;
    // A float past the 32-bit range reads as infinite; such a size or zoom means nothing.
    if (!std::isfinite(s.appearance.font_size)) s.appearance.font_size = kDefaultAppearance.font_size;
    if (!std::isfinite(s.appearance.scale)) s.appearance.scale = kDefaultAppearance.scale;
    return s;
}

Settings parse_legacy_settings(std::string_view text) {
    Settings s;
    if (!valid_utf8(text)) return s;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, eq));
        std::string_view value = trim(line.substr(eq + 1));
        if (!value.empty() && value.front() == '+') value.remove_prefix(1);
        std::uint64_t number = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (value.empty() || ec != std::errc{} || end != value.data() + value.size()) continue;
        if (key == "hide_about_on_startup") s.hide_about_on_startup = number != 0;
    }
    return s;
}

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

ConfigDir config_dir() {
    std::optional<std::filesystem::path> base = platform::settings_base_dir();
    if (!base) return {{}, "no folder for the settings (neither LOCALAPPDATA nor HOME is set)"};
    std::filesystem::path dir = *base / "Vistrelo";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return {{}, ec.message()};
    if (!std::filesystem::is_directory(dir, ec)) return {{}, "not a folder: " + dir.string()};
    return {dir, {}};
}

Settings load_settings() {
    ConfigDir dir = config_dir();
    if (!dir.ok()) return Settings{};
    if (std::optional<std::string> json = read_whole_file(dir.path / kJsonName)) {
        if (std::optional<Settings> s = parse_settings_json(*json)) return *s;
    }
    if (std::optional<std::string> txt = read_whole_file(dir.path / kLegacyName)) return parse_legacy_settings(*txt);
    return Settings{};
}

void save_settings(const Settings& s) {
    ConfigDir dir = config_dir();
    if (!dir.ok()) return;
    // A failed write leaves the old file whole; the next change writes again.
    (void)base::write_file_atomic(dir.path / kJsonName, serialize_settings(s));
}

}  // namespace app
