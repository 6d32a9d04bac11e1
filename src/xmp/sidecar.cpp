#include "xmp/sidecar.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "base/file_read.hpp"
#include "base/file_write.hpp"
#include "base/path_map.hpp"
#include "base/utf8.hpp"

namespace xmp {

namespace {

constexpr std::string_view kNsX = "adobe:ns:meta/";
constexpr std::string_view kNsRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kNsXmp = "http://ns.adobe.com/xap/1.0/";
constexpr std::string_view kNsDc = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kNsCrs = "http://ns.adobe.com/camera-raw-settings/1.0/";
constexpr std::string_view kNsPhotoshop = "http://ns.adobe.com/photoshop/1.0/";
constexpr std::string_view kNsPhotoMechanic = "http://ns.camerabits.com/photomechanic/1.0/";

constexpr std::array<std::string_view, 5> kLabelNames{"Red", "Yellow", "Green", "Blue", "Purple"};

// ---------------------------------------------------------------------------------------------
// Numbers

// Drops what cannot be written as a number: a value that is not finite counts as 0.
float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

std::string fixed(float v, int decimals) {
    char buf[128];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return ec == std::errc{} ? std::string(buf, end) : std::string("0");
}

// Always with a sign: +0.50, -20, and -0 for a small negative value.
std::string signed_fixed(float v, int decimals) {
    std::string s = fixed(v, decimals);
    if (s.empty() || s[0] != '-') s.insert(s.begin(), '+');
    return s;
}

std::string integer(int v) {
    char buf[16];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, end);
}

std::string kelvin(float t) {
    double k = static_cast<double>(t) * 20.0 + 5500.0;
    k = std::clamp(k, 2000.0, 50000.0);
    return integer(static_cast<int>(k));  // toward zero
}

// An optional sign, digits with an optional fraction, an optional exponent; nothing else
// (no "inf", no "nan", no hexadecimal). A value beyond the type's range does not parse.
template <class T>
std::optional<T> parse_decimal(std::string_view s) {
    std::size_t i = 0;
    const auto digits = [&] {
        std::size_t n = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++n;
        return n;
    };
    bool plus = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) plus = s[i++] == '+';
    std::size_t mantissa = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    if (plus) s.remove_prefix(1);
    T v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<float> attr_float(std::string_view text, std::string_view name) {
    std::optional<std::string> v = read_attr(text, name);
    if (!v) return std::nullopt;
    return parse_decimal<float>(*v);
}

// ---------------------------------------------------------------------------------------------
// Text

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
}

std::string decode_entities(std::string_view raw) {
    std::string s(raw);
    replace_all(s, "&quot;", "\"");
    replace_all(s, "&#61;", "=");
    replace_all(s, "&gt;", ">");
    replace_all(s, "&lt;", "<");
    replace_all(s, "&amp;", "&");
    return s;
}

void line(std::string& out, int indent, std::string_view text) {
    out.append(static_cast<std::size_t>(indent), ' ');
    out += text;
    out += '\n';
}

void attr_line(std::string& out, std::string_view name, std::string_view value) {
    out += "    ";
    out += name;
    out += "=\"";
    out += value;
    out += "\"\n";
}

std::string first_item(std::string_view text, std::string_view element) {
    std::vector<std::string> items = read_list(text, element);
    return items.empty() ? std::string() : std::move(items.front());
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

const model::ImageMeta kDefaultEntry{};
const model::AdjustParams kNoDevelop{};

}  // namespace

// ---------------------------------------------------------------------------------------------

std::filesystem::path sidecar_path(const std::filesystem::path& photo) {
    std::filesystem::path p = photo;
    p.replace_extension("xmp");
    return p;
}

bool is_real_crop(const model::CropRect& c) {
    if (!std::isfinite(c.left) || !std::isfinite(c.top) || !std::isfinite(c.right) || !std::isfinite(c.bottom))
        return false;
    return c.left > 0.001f || c.top > 0.001f || c.right < 0.999f || c.bottom < 0.999f;
}

bool has_develop(const model::AdjustParams& d) {
    for (float v : {d.brightness, d.highlights, d.shadows, d.whites, d.blacks, d.contrast, d.temperature, d.tint,
                    d.vibrance, d.saturation, d.texture, d.clarity, d.dehaze})
        if (finite_or_zero(v) != 0.0f) return true;
    return false;
}

bool needs_sidecar(const model::ImageMeta& entry, const model::AdjustParams& develop,
                   const std::optional<model::CropRect>& crop) {
    return !entry.is_empty() || (crop && is_real_crop(*crop)) || has_develop(develop);
}

namespace {

// What XML 1.0 accepts as a character, among the code points well-formed UTF-8 can hold: no C0
// control but tab, line feed and carriage return, and not U+FFFE or U+FFFF.
bool allowed_in_xml(char32_t c) {
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
    return c != 0xFFFE && c != 0xFFFF;
}

}  // namespace

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const base::Utf8Char c = base::decode_utf8_at(text, i);
        const std::string_view bytes = text.substr(i, c.len);
        i += c.len;
        if (!c.valid) {
            out += "\xEF\xBF\xBD";
            continue;
        }
        if (!allowed_in_xml(c.cp)) continue;
        switch (c.cp) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            // A value ending in an attribute name and "=" would otherwise be found, with its
            // closing quote, by the search for that attribute.
            case '=': out += "&#61;"; break;
            default: out += bytes;
        }
    }
    return out;
}

void write_rdf_list(std::string& out, std::string_view element, ListKind kind, const std::vector<std::string>& items,
                    bool x_default) {
    const std::string_view container = kind == ListKind::Seq ? "rdf:Seq" : kind == ListKind::Alt ? "rdf:Alt" : "rdf:Bag";
    line(out, 3, "<" + std::string(element) + ">");
    line(out, 4, "<" + std::string(container) + ">");
    for (const std::string& item : items) {
        std::string li = x_default ? "<rdf:li xml:lang=\"x-default\">" : "<rdf:li>";
        li += xml_escape(item);
        li += "</rdf:li>";
        line(out, 5, li);
    }
    line(out, 4, "</" + std::string(container) + ">");
    line(out, 3, "</" + std::string(element) + ">");
}

std::string sidecar_text(const std::filesystem::path& file_name, const model::ImageMeta& entry,
                         const model::AdjustParams& develop, const std::optional<model::CropRect>& crop) {
    const std::string& name = file_name.native();
    std::string out;
    out.reserve(2048);
    line(out, 0, R"(<?xml version="1.0" encoding="UTF-8"?>)");
    line(out, 0, "<x:xmpmeta xmlns:x=\"" + std::string(kNsX) + "\" x:xmptk=\"" + std::string(kToolkitMarker) + "\">");
    line(out, 1, "<rdf:RDF xmlns:rdf=\"" + std::string(kNsRdf) + "\">");
    line(out, 2, "<rdf:Description rdf:about=\"" + (base::valid_utf8(name) ? xml_escape(name) : std::string()) + "\"");
    attr_line(out, "xmlns:xmp", kNsXmp);
    attr_line(out, "xmlns:dc", kNsDc);
    attr_line(out, "xmlns:crs", kNsCrs);
    attr_line(out, "xmlns:photoshop", kNsPhotoshop);
    attr_line(out, "xmlns:photomechanic", kNsPhotoMechanic);

    // Rejected is -1; stars are 0 to 5, so no value read or set out of range turns negative.
    const int rating = entry.reject ? -1 : std::min<int>(entry.stars, 5);
    attr_line(out, "xmp:Rating", integer(rating));
    if (entry.color && *entry.color >= 1 && *entry.color <= 5) attr_line(out, "xmp:Label", kLabelNames[*entry.color - 1]);
    if (entry.tagged) attr_line(out, "photomechanic:Tagged", "True");
    if (entry.iptc) {
        if (!entry.iptc->headline.empty()) attr_line(out, "photoshop:Headline", xml_escape(entry.iptc->headline));
        if (!entry.iptc->city.empty()) attr_line(out, "photoshop:City", xml_escape(entry.iptc->city));
        if (!entry.iptc->country.empty()) attr_line(out, "photoshop:Country", xml_escape(entry.iptc->country));
    }
    if (crop && is_real_crop(*crop)) {
        attr_line(out, "crs:HasCrop", "True");
        attr_line(out, "crs:CropLeft", fixed(crop->left, 6));
        attr_line(out, "crs:CropTop", fixed(crop->top, 6));
        attr_line(out, "crs:CropRight", fixed(crop->right, 6));
        attr_line(out, "crs:CropBottom", fixed(crop->bottom, 6));
        attr_line(out, "crs:CropAngle", "0");
    }
    attr_line(out, "crs:ProcessVersion", "11.0");

    const auto signed_line = [&](std::string_view attr, float v, int decimals) {
        v = finite_or_zero(v);
        if (v != 0.0f) attr_line(out, attr, signed_fixed(v, decimals));
    };
    signed_line("crs:Exposure2012", develop.brightness, 2);
    signed_line("crs:Highlights2012", develop.highlights, 0);
    signed_line("crs:Shadows2012", develop.shadows, 0);
    signed_line("crs:Whites2012", develop.whites, 0);
    signed_line("crs:Blacks2012", develop.blacks, 0);
    signed_line("crs:Contrast2012", develop.contrast, 0);
    if (const float t = finite_or_zero(develop.temperature); t != 0.0f) {
        attr_line(out, "crs:WhiteBalance", "Custom");
        attr_line(out, "crs:Temperature", kelvin(t));
    }
    signed_line("crs:Tint", develop.tint, 0);
    signed_line("crs:Vibrance", develop.vibrance, 0);
    signed_line("crs:Saturation", develop.saturation, 0);
    signed_line("crs:Texture2012", develop.texture, 0);
    signed_line("crs:Clarity2012", develop.clarity, 0);
    signed_line("crs:Dehaze", develop.dehaze, 0);
    if (has_develop(develop)) attr_line(out, "crs:HasSettings", "True");
    line(out, 4, ">");

    const model::IptcData no_iptc;
    const model::IptcData& i = entry.iptc ? *entry.iptc : no_iptc;
    if (!i.creator.empty()) write_rdf_list(out, "dc:creator", ListKind::Seq, {i.creator}, false);
    if (!i.copyright.empty()) write_rdf_list(out, "dc:rights", ListKind::Alt, {i.copyright}, true);
    // The user's caption wins; the AI description stands in for a missing one.
    const bool ai_description = entry.ai_description && !read_back_form(*entry.ai_description).empty();
    if (!i.caption.empty() && (has_own_caption(entry) || !ai_description))
        write_rdf_list(out, "dc:description", ListKind::Alt, {i.caption}, true);
    else if (ai_description)
        write_rdf_list(out, "dc:description", ListKind::Alt, {*entry.ai_description}, true);
    if (!i.keywords.empty()) write_rdf_list(out, "dc:subject", ListKind::Bag, i.keywords, false);
    line(out, 2, "</rdf:Description>");
    line(out, 1, "</rdf:RDF>");
    line(out, 0, "</x:xmpmeta>");
    return out;
}

std::string write_sidecar(const std::filesystem::path& sidecar, std::string_view text) {
    return base::write_file_atomic(sidecar, text, base::kSidecarMaxBytes);
}

bool sidecar_written_by_us(std::string_view text) {
    const std::size_t start = text.find("<x:xmpmeta");
    if (start == std::string_view::npos) return false;
    const std::size_t end = text.find('>', start);
    if (end == std::string_view::npos) return false;
    const std::optional<std::string> toolkit = read_attr(text.substr(start, end - start), "x:xmptk");
    return toolkit && *toolkit == kToolkitMarker;
}

std::optional<std::string> read_attr(std::string_view text, std::string_view name) {
    std::string key(name);
    key += "=\"";
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t begin = at + key.size();
    const std::size_t close = text.find('"', begin);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view value = base::trim_unicode_space(text.substr(begin, close - begin));
    if (value.empty()) return std::nullopt;
    return decode_entities(value);
}

std::vector<std::string> read_list(std::string_view text, std::string_view name) {
    std::vector<std::string> items;
    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    const std::size_t start = text.find(open);
    if (start == std::string_view::npos) return items;
    const std::size_t stop = text.find(close, start + open.size());
    if (stop == std::string_view::npos) return items;
    std::string_view body = text.substr(start + open.size(), stop - start - open.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t li = body.find("<rdf:li", pos);
        if (li == std::string_view::npos) break;
        const std::size_t gt = body.find('>', li);
        if (gt == std::string_view::npos) break;
        const std::size_t end = body.find("</rdf:li>", gt);
        if (end == std::string_view::npos) break;
        const std::string_view item = base::trim_unicode_space(body.substr(gt + 1, end - gt - 1));
        if (!item.empty()) items.push_back(decode_entities(item));
        pos = end + std::string_view("</rdf:li>").size();
    }
    return items;
}

XmpValues read_sidecar(std::string_view text) {
    XmpValues v;
    if (!base::valid_utf8(text)) return v;

    const auto value = [&](std::string_view name) { return attr_float(text, name).value_or(0.0f); };
    model::AdjustParams& d = v.develop;
    d.brightness = value("crs:Exposure2012");
    d.highlights = value("crs:Highlights2012");
    d.shadows = value("crs:Shadows2012");
    d.whites = value("crs:Whites2012");
    d.blacks = value("crs:Blacks2012");
    d.contrast = value("crs:Contrast2012");
    d.tint = value("crs:Tint");
    d.vibrance = value("crs:Vibrance");
    d.saturation = value("crs:Saturation");
    d.texture = value("crs:Texture2012");
    d.clarity = value("crs:Clarity2012");
    d.dehaze = value("crs:Dehaze");
    float t = value("crs:Temperature");
    if (std::fabs(t) > 200.0f) t = (t - 5500.0f) / 20.0f;  // kelvin
    d.temperature = std::clamp(t, -100.0f, 100.0f);

    if (std::optional<std::string> r = read_attr(text, "xmp:Rating")) {
        if (std::optional<double> n = parse_decimal<double>(*r))
            v.rating = static_cast<std::int8_t>(std::trunc(std::clamp(*n, -128.0, 127.0)));
    }
    v.label = read_attr(text, "xmp:Label");
    if (std::optional<std::string> tagged = read_attr(text, "photomechanic:Tagged"))
        v.tagged = equals_ignoring_ascii_case(*tagged, "true");

    model::IptcData iptc;
    iptc.creator = first_item(text, "dc:creator");
    iptc.copyright = first_item(text, "dc:rights");
    iptc.caption = first_item(text, "dc:description");
    iptc.keywords = read_list(text, "dc:subject");
    iptc.headline = read_attr(text, "photoshop:Headline").value_or("");
    iptc.city = read_attr(text, "photoshop:City").value_or("");
    iptc.country = read_attr(text, "photoshop:Country").value_or("");
    if (!iptc.is_empty()) v.iptc = std::move(iptc);

    const std::optional<float> left = attr_float(text, "crs:CropLeft");
    const std::optional<float> top = attr_float(text, "crs:CropTop");
    const std::optional<float> right = attr_float(text, "crs:CropRight");
    const std::optional<float> bottom = attr_float(text, "crs:CropBottom");
    if (left && top && right && bottom) {
        model::CropRect c{std::clamp(*left, 0.0f, 1.0f), std::clamp(*top, 0.0f, 1.0f), std::clamp(*right, 0.0f, 1.0f),
                         std::clamp(*bottom, 0.0f, 1.0f)};
        if (c.right > c.left && c.bottom > c.top && is_real_crop(c)) v.crop = c;
    }
    return v;
}

std::optional<XmpValues> load_sidecar(const std::filesystem::path& photo) {
    std::optional<std::string> text = base::read_whole_file(sidecar_path(photo), base::kSidecarMaxBytes);
    if (!text || !base::valid_utf8(*text)) return std::nullopt;
    return read_sidecar(*text);
}

std::string read_back_form(std::string_view text) {
    return std::string(base::trim_unicode_space(decode_entities(xml_escape(text))));
}

bool has_own_caption(const model::ImageMeta& entry) {
    // What the writer keeps of the caption: one made only of characters XML cannot hold is none.
    return entry.iptc && !read_back_form(entry.iptc->caption).empty();
}

// ---------------------------------------------------------------------------------------------

std::vector<SidecarPlan> plan_sidecars(std::span<const SidecarSource> photos) {
    // Group the photos by sidecar path, in the order the paths first occur.
    std::vector<SidecarPlan> groups;
    base::PathMap<std::size_t> group_of;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        std::filesystem::path sidecar = sidecar_path(photos[i].photo);
        auto [it, fresh] = group_of.try_emplace(sidecar, groups.size());
        if (fresh) groups.push_back(SidecarPlan{std::move(sidecar), std::nullopt, {}});
        groups[it->second].photos.push_back(i);
    }

    std::vector<SidecarPlan> plans;
    for (SidecarPlan& g : groups) {
        bool any_changed = false;
        std::optional<std::size_t> writer, changed_writer;
        for (std::size_t i : g.photos) {
            const SidecarSource& s = photos[i];
            any_changed = any_changed || s.changed;
            const std::optional<model::CropRect> crop = s.crop ? std::optional(*s.crop) : std::nullopt;
            if (!needs_sidecar(s.entry ? *s.entry : kDefaultEntry, s.develop ? *s.develop : kNoDevelop, crop)) continue;
            writer = i;
            if (s.changed) changed_writer = i;
        }
        if (!any_changed) continue;
        if (changed_writer) writer = changed_writer;
        if (writer) {
            const SidecarSource& s = photos[*writer];
            const std::optional<model::CropRect> crop = s.crop ? std::optional(*s.crop) : std::nullopt;
            g.text = sidecar_text(s.photo.filename(), s.entry ? *s.entry : kDefaultEntry,
                                  s.develop ? *s.develop : kNoDevelop, crop);
        }
        plans.push_back(std::move(g));
    }
    return plans;
}

std::string apply_sidecar_plan(const SidecarPlan& plan) {
    if (plan.text) return write_sidecar(plan.sidecar, *plan.text);
    // Nothing to record: remove the sidecar only when it is this program's own. A file that
    // cannot be read is left alone, since nothing says it is ours.
    std::optional<std::string> existing = base::read_whole_file(plan.sidecar, base::kSidecarMaxBytes);
    if (!existing || !sidecar_written_by_us(*existing)) return {};
    if (std::remove(plan.sidecar.c_str()) != 0 && errno != ENOENT) return std::strerror(errno);
    return {};
}

}  // namespace xmp
