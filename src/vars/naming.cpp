#include "vars/naming.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <memory>

#include "base/utf8.hpp"

namespace vars {

namespace {

bool forbidden(char32_t c) {
    switch (c) {
        case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
            return true;
        default:
            return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    }
}

bool bidi_control(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

void append_sanitized(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const base::Utf8Char c = base::decode_utf8_at(text, i);
        if (!c.valid || forbidden(c.cp)) out += '-';
        else if (!bidi_control(c.cp)) out.append(text.substr(i, c.len));
        i += c.len;
    }
}

template <class T>
void append_integer(std::string& out, T value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

// Fixed-point with "." whatever the locale; false when the number does not fit the buffer
// (a fixed double needs at most 309 digits before the point).
bool append_fixed(std::string& out, double value, int decimals) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (r.ec != std::errc{}) return false;
    out.append(buf, r.ptr);
    return true;
}

// ---- the file name of the context's path

std::optional<std::string> file_name_text(const std::filesystem::path& path) {
    if (!path.has_filename()) return std::nullopt;
    try {
        const std::u8string name = path.filename().u8string();
        return std::string(name.begin(), name.end());
    } catch (...) {  // a name the system cannot turn into UTF-8
        return std::nullopt;
    }
}

// Position of the dot that starts the extension: the last one, unless it is the first character.
std::optional<std::size_t> extension_dot(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return dot;
}

// The text after the extension dot, valid UTF-8, possibly empty.
std::optional<std::string> raw_extension(const std::filesystem::path& path) {
    std::optional<std::string> name = file_name_text(path);
    if (!name) return std::nullopt;
    const std::optional<std::size_t> dot = extension_dot(*name);
    if (!dot) return std::nullopt;
    std::string ext = name->substr(*dot + 1);
    if (!base::valid_utf8(ext)) return std::nullopt;
    return ext;
}

// ---- the date text of the EXIF summary

bool char_boundary(std::string_view s, std::size_t i) {
    return i == s.size() || (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80);
}

struct Cut {
    std::size_t from, to;
};

// Appends the byte ranges of the date text joined; false (nothing appended) when the text is
// absent or too short, or a range does not begin and end between characters.
template <std::size_t N>
bool append_date_parts(std::string& out, const NamingContext& ctx, const Cut (&cuts)[N]) {
    if (!ctx.info || !ctx.info->date_time) return false;
    const std::string_view date = *ctx.info->date_time;
    for (const Cut& c : cuts)
        if (c.to > date.size() || !char_boundary(date, c.from) || !char_boundary(date, c.to)) return false;
    for (const Cut& c : cuts) append_sanitized(out, date.substr(c.from, c.to - c.from));
    return true;
}

// ---- the sequence number's width

// "+"? digits, at most 65535 whatever the number of leading zeros.
std::optional<unsigned> seq_width(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned width = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        width = width * 10 + static_cast<unsigned>(c - '0');
        if (width > 65535) return std::nullopt;
    }
    return width;
}

bool append_seq(std::string& out, std::uint32_t seq, std::string_view width_text) {
    const std::optional<unsigned> width = seq_width(width_text);
    if (!width) return false;
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, seq);
    const auto digits = static_cast<std::size_t>(r.ptr - buf);
    if (*width > digits) out.append(*width - digits, '0');
    out.append(buf, r.ptr);
    return true;
}

template <class T>
bool append_optional_integer(std::string& out, const NamingContext& ctx, std::optional<T> info::PhotoInfo::*field) {
    if (!ctx.info || !(ctx.info->*field)) return false;
    append_integer(out, *(ctx.info->*field));
    return true;
}

bool append_optional_text(std::string& out, const NamingContext& ctx,
                          std::optional<std::string> info::PhotoInfo::*field) {
    if (!ctx.info || !(ctx.info->*field)) return false;
    append_sanitized(out, *(ctx.info->*field));
    return true;
}

// Appends the value of the variable `name` (the text between the braces); false, with nothing
// appended, when it is no variable or its value is not available.
bool append_value(std::string& out, std::string_view name, const NamingContext& ctx) {
    using info::PhotoInfo;
    if (name == "seq") {
        append_integer(out, ctx.seq);
        return true;
    }
    if (name.starts_with("seq:")) return append_seq(out, ctx.seq, name.substr(4));
    if (name == "stars") {
        append_integer(out, static_cast<unsigned>(ctx.stars));
        return true;
    }
    if (name == "filename") {
        const std::optional<std::string> stem = file_stem(ctx.path);
        if (!stem) return false;
        append_sanitized(out, *stem);
        return true;
    }
    if (name == "ext") {
        std::optional<std::string> ext = raw_extension(ctx.path);
        if (!ext) return false;
        for (char& c : *ext)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        append_sanitized(out, *ext);
        return true;
    }
    if (name == "date") return append_date_parts(out, ctx, {{0, 4}, {5, 7}, {8, 10}});
    if (name == "time") return append_date_parts(out, ctx, {{11, 13}, {14, 16}, {17, 19}});
    if (name == "year") return append_date_parts(out, ctx, {{0, 4}});
    if (name == "month") return append_date_parts(out, ctx, {{5, 7}});
    if (name == "day") return append_date_parts(out, ctx, {{8, 10}});
    if (name == "iso") return append_optional_integer(out, ctx, &PhotoInfo::iso);
    if (name == "width") return append_optional_integer(out, ctx, &PhotoInfo::width);
    if (name == "height") return append_optional_integer(out, ctx, &PhotoInfo::height);
    if (name == "fnum") {
        if (!ctx.info || !ctx.info->f_number) return false;
        const double f = *ctx.info->f_number;
        return append_fixed(out, f, std::fabs(f - std::round(f)) < 0.05 ? 0 : 1);
    }
    if (name == "focal") {
        if (!ctx.info || !ctx.info->focal_length) return false;
        return append_fixed(out, *ctx.info->focal_length, 0);
    }
    if (name == "shutter") return append_optional_text(out, ctx, &PhotoInfo::shutter);
    if (name == "camera") return append_optional_text(out, ctx, &PhotoInfo::camera);
    if (name == "lens") return append_optional_text(out, ctx, &PhotoInfo::lens);
    return false;
}

// ---- cleaning

bool needs_trim(std::string_view s) {
    return !s.empty() && (s.front() == '.' || s.back() == '.' || base::trim_unicode_space(s).size() != s.size());
}

// White space and dots off both ends until none is left there, so that a name never ends in a
// dot or a blank (which Windows drops silently) whatever their order (" . a . . ").
std::string_view trim_ends(std::string_view s) {
    while (needs_trim(s)) {
        s = base::trim_unicode_space(s);
        while (!s.empty() && s.front() == '.') s.remove_prefix(1);
        while (!s.empty() && s.back() == '.') s.remove_suffix(1);
    }
    return s;
}

// The last boundary of a user-perceived character at or before `max` bytes of the valid UTF-8
// text `s` (longer than `max`); the last code point boundary when the first character alone is
// longer than that.
std::size_t cut_point(std::string_view s, std::size_t max) {
    std::size_t code_point = max;
    while (code_point > 0 && !char_boundary(s, code_point)) --code_point;
    // Where a boundary at or before `max` lies depends on at most the character after it.
    const std::string_view head = s.substr(0, std::min<std::size_t>(s.size(), max + 8));
    // One iterator per thread: making one costs far more than a cut.
    thread_local std::unique_ptr<icu::BreakIterator> it;
    UErrorCode status = U_ZERO_ERROR;
    if (!it) it.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::size_t cut = code_point;
    UText* text = utext_openUTF8(nullptr, head.data(), static_cast<int64_t>(head.size()), &status);
    if (it && U_SUCCESS(status)) {
        it->setText(text, status);
        if (U_SUCCESS(status)) {
            const int32_t b = it->preceding(static_cast<int32_t>(max + 1));
            if (b > 0) cut = static_cast<std::size_t>(b);
        }
    }
    utext_close(text);
    return cut;
}

std::string_view fit(std::string_view s) {
    if (s.size() <= kMaxComponentBytes) return s;
    return trim_ends(s.substr(0, cut_point(s, kMaxComponentBytes)));
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != b[i]) return false;
    }
    return true;
}

bool device_name(std::string_view stem) {
    for (const char* d : {"CON", "PRN", "AUX", "NUL"})
        if (ascii_iequal(stem, d)) return true;
    if (stem.size() < 4) return false;
    const std::string_view head = stem.substr(0, 3);
    if (!ascii_iequal(head, "COM") && !ascii_iequal(head, "LPT")) return false;
    const std::string_view tail = stem.substr(3);
    if (tail.size() == 1) return tail[0] >= '0' && tail[0] <= '9';
    return tail == "\u00B9" || tail == "\u00B2" || tail == "\u00B3";
}

// The name's stem as Windows reads it for device names: up to the first dot, without the
// blanks before it.
std::string_view device_stem(std::string_view name) {
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    return stem;
}

}  // namespace

std::string expand_pattern(std::string_view pattern, const NamingContext& ctx) {
    std::string out;
    out.reserve(pattern.size() + 16);
    std::size_t pos = 0;
    for (;;) {
        const std::size_t open = pattern.find('{', pos);
        if (open == std::string_view::npos) {
            out.append(pattern.substr(pos));
            break;
        }
        out.append(pattern.substr(pos, open - pos));
        const std::size_t close = pattern.find('}', open + 1);
        if (close == std::string_view::npos) {
            out.append(pattern.substr(open));
            break;
        }
        if (!append_value(out, pattern.substr(open + 1, close - open - 1), ctx))
            out.append(pattern.substr(open, close - open + 1));
        pos = close + 1;
    }
    return out;
}

std::string sanitize_component(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_sanitized(out, text);
    return out;
}

bool is_reserved_name(std::string_view name) { return device_name(device_stem(name)); }

std::string clean_name(std::string_view text) {
    const std::string sanitized = sanitize_component(text);
    std::string name(fit(trim_ends(sanitized)));
    if (is_reserved_name(name)) {
        name.insert(device_stem(name).size(), "_");
        name = std::string(fit(name));
    }
    return name;
}

std::optional<std::string> file_stem(const std::filesystem::path& path) {
    std::optional<std::string> name = file_name_text(path);
    if (!name) return std::nullopt;
    if (const std::optional<std::size_t> dot = extension_dot(*name)) name->resize(*dot);
    if (!base::valid_utf8(*name)) return std::nullopt;
    return name;
}

std::optional<std::string> file_extension(const std::filesystem::path& path) {
    std::optional<std::string> ext = raw_extension(path);
    if (!ext || ext->empty()) return std::nullopt;
    return ext;
}

std::string name_for(std::string_view pattern, const NamingContext& ctx) {
    std::string name = clean_name(expand_pattern(pattern, ctx));
    if (name.empty())
        if (const std::optional<std::string> stem = file_stem(ctx.path)) name = clean_name(*stem);
    if (name.empty()) name = "photo";
    return name;
}

}  // namespace vars
