#include "xmp/sidecar.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <pugixml.hpp>

#include "base/file_read.hpp"
#include "base/file_write.hpp"
#include "base/os_file.hpp"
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

// ---------------------------------------------------------------------------------------------
// Text

// The entities `xml_escape` writes, decoded in one pass: "&amp;lt;" gives "&lt;", never "<".
std::string decode_entities(std::string_view raw) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&quot;", '"'}, {"&#61;", '='}, {"&gt;", '>'}, {"&lt;", '<'}, {"&amp;", '&'}};
    std::string s;
    s.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        const std::size_t amp = raw.find('&', i);
        s.append(raw.substr(i, amp == std::string_view::npos ? std::string_view::npos : amp - i));
        if (amp == std::string_view::npos) break;
        i = amp + 1;
        char decoded = '&';
        for (const auto& [entity, c] : kEntities)
            if (raw.substr(amp, entity.size()) == entity) {
                decoded = c;
                i = amp + entity.size();
                break;
            }
        s += decoded;
    }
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

namespace {

// The text as XML can hold it: ill-formed UTF-8 as U+FFFD, the characters XML does not allow
// dropped, and, when `escape`, the five entities of `xml_escape` in place of their characters.
std::string clean_for_xml(std::string_view text, bool escape) {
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
        if (!escape) {
            out += bytes;
            continue;
        }
        switch (c.cp) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            // A value ending in an attribute name and "=" would otherwise be found, with its
            // closing quote, by a search for that attribute.
            case '=': out += "&#61;"; break;
            default: out += bytes;
        }
    }
    return out;
}

}  // namespace

std::string xml_escape(std::string_view text) { return clean_for_xml(text, true); }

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
    const std::string name = base::os::name_bytes(file_name);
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
    if (std::optional<std::string> caption = written_caption(entry))
        write_rdf_list(out, "dc:description", ListKind::Alt, {*caption}, true);
    if (!i.keywords.empty()) write_rdf_list(out, "dc:subject", ListKind::Bag, i.keywords, false);
    line(out, 2, "</rdf:Description>");
    line(out, 1, "</rdf:RDF>");
    line(out, 0, "</x:xmpmeta>");
    return out;
}

std::string write_sidecar(const std::filesystem::path& sidecar, std::string_view text) {
    return base::write_file_atomic(sidecar, text, base::kSidecarMaxBytes);
}

namespace {

// The value of the first `name="…"` in the text, trimmed and decoded; nothing when absent or
// empty. Only the toolkit marker and the rdf:about of this program's own sidecars are looked
// for this way, without parsing.
std::optional<std::string> find_attr(std::string_view text, std::string_view name) {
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

}  // namespace

bool sidecar_written_by_us(std::string_view text) {
    const std::size_t start = text.find("<x:xmpmeta");
    if (start == std::string_view::npos) return false;
    const std::size_t end = text.find('>', start);
    if (end == std::string_view::npos) return false;
    const std::optional<std::string> toolkit = find_attr(text.substr(start, end - start), "x:xmptk");
    return toolkit && *toolkit == kToolkitMarker;
}

// ---------------------------------------------------------------------------------------------
// The XMP document: parsing within bounds, the properties this program owns, their values.

namespace {

constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";

// The properties this program owns, in the order a merge decides them.
enum Prop : std::uint8_t {
    kRating, kLabel, kTagged, kHeadline, kCity, kCountry,
    kHasCrop, kCropLeft, kCropTop, kCropRight, kCropBottom, kCropAngle, kProcessVersion,
    kExposure, kHighlights, kShadows, kWhites, kBlacks, kContrast, kWhiteBalance, kTemperature, kTint,
    kVibrance, kSaturation, kTexture, kClarity, kDehaze, kHasSettings,
    kCreator, kRights, kDescription, kSubject,
    kPropCount
};

struct PropName {
    std::string_view ns;
    std::string_view prefix;  // the one this program declares
    std::string_view local;
};

constexpr std::array<PropName, kPropCount> kProps{{
    {kNsXmp, "xmp", "Rating"}, {kNsXmp, "xmp", "Label"}, {kNsPhotoMechanic, "photomechanic", "Tagged"},
    {kNsPhotoshop, "photoshop", "Headline"}, {kNsPhotoshop, "photoshop", "City"},
    {kNsPhotoshop, "photoshop", "Country"},
    {kNsCrs, "crs", "HasCrop"}, {kNsCrs, "crs", "CropLeft"}, {kNsCrs, "crs", "CropTop"},
    {kNsCrs, "crs", "CropRight"}, {kNsCrs, "crs", "CropBottom"}, {kNsCrs, "crs", "CropAngle"},
    {kNsCrs, "crs", "ProcessVersion"},
    {kNsCrs, "crs", "Exposure2012"}, {kNsCrs, "crs", "Highlights2012"}, {kNsCrs, "crs", "Shadows2012"},
    {kNsCrs, "crs", "Whites2012"}, {kNsCrs, "crs", "Blacks2012"}, {kNsCrs, "crs", "Contrast2012"},
    {kNsCrs, "crs", "WhiteBalance"}, {kNsCrs, "crs", "Temperature"}, {kNsCrs, "crs", "Tint"},
    {kNsCrs, "crs", "Vibrance"}, {kNsCrs, "crs", "Saturation"}, {kNsCrs, "crs", "Texture2012"},
    {kNsCrs, "crs", "Clarity2012"}, {kNsCrs, "crs", "Dehaze"}, {kNsCrs, "crs", "HasSettings"},
    {kNsDc, "dc", "creator"}, {kNsDc, "dc", "rights"}, {kNsDc, "dc", "description"}, {kNsDc, "dc", "subject"},
}};

// The thirteen develop values in `AdjustParams` order, by property.
constexpr std::array<Prop, 13> kDevelopProps{kExposure, kHighlights, kShadows, kWhites, kBlacks, kContrast,
                                             kTemperature, kTint, kVibrance, kSaturation, kTexture, kClarity,
                                             kDehaze};

std::array<float*, 13> develop_fields(model::AdjustParams& d) {
    return {&d.brightness, &d.highlights, &d.shadows, &d.whites, &d.blacks, &d.contrast, &d.temperature,
            &d.tint, &d.vibrance, &d.saturation, &d.texture, &d.clarity, &d.dehaze};
}

// The namespace a prefix stands for at `scope`, from the declarations of the element and its
// ancestors; a prefix nobody declares that this program uses stands for its usual namespace,
// so that a sloppy file still reads. An empty prefix is the default namespace.
std::string_view resolve_prefix(pugi::xml_node scope, std::string_view prefix, bool fallback = true) {
    if (prefix == "xml") return kXmlNs;
    const std::string attr = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    for (pugi::xml_node n = scope; n && n.type() == pugi::node_element; n = n.parent())
        if (pugi::xml_attribute a = n.attribute(attr.c_str())) return a.value();
    if (!fallback) return {};
    if (prefix == "rdf") return kNsRdf;
    if (prefix == "x") return kNsX;
    for (const PropName& p : kProps)
        if (p.prefix == prefix) return p.ns;
    return {};
}

struct QName {
    std::string_view ns, local;
};

QName qname(pugi::xml_node scope, std::string_view name, bool attribute) {
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) return {attribute ? std::string_view() : resolve_prefix(scope, ""), name};
    return {resolve_prefix(scope, name.substr(0, colon)), name.substr(colon + 1)};
}

bool is(QName q, std::string_view ns, std::string_view local) { return q.ns == ns && q.local == local; }
bool is_rdf(pugi::xml_node n, std::string_view local) {
    return n.type() == pugi::node_element && is(qname(n, n.name(), false), kNsRdf, local);
}

std::optional<Prop> owned_prop(QName q) {
    for (std::size_t i = 0; i < kProps.size(); ++i)
        if (q.ns == kProps[i].ns && q.local == kProps[i].local) return static_cast<Prop>(i);
    return std::nullopt;
}

// Parse options: entities and character references decoded (XML's own entities only: a
// document type, which could declare others, is refused before parsing), comments,
// processing instructions (the xpacket wrapper), CDATA and white space kept. `standard` also
// normalises line ends and attribute white space as XML says (another program's sidecar reads
// and is merged as any XML reader sees it); without it both stay as written, as this program's
// own sidecars have always been read.
unsigned parse_options(bool standard) {
    unsigned o = pugi::parse_escapes | pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration |
                 pugi::parse_ws_pcdata | pugi::parse_cdata;
    if (standard) o |= pugi::parse_eol | pugi::parse_wconv_attribute;
    return o;
}

// The element nesting is within bound (the parser itself does not recurse; this walk neither).
bool within_depth(const pugi::xml_document& doc) {
    pugi::xml_node n = doc.first_child();
    std::size_t depth = 1;  // of `n` below the document
    while (n) {
        if (depth > kMaxSidecarDepth) return false;
        if (n.first_child()) {
            n = n.first_child();
            ++depth;
            continue;
        }
        while (!n.next_sibling()) {
            n = n.parent();
            if (--depth == 0) return true;
        }
        n = n.next_sibling();
    }
    return true;
}

enum class Parsed : std::uint8_t { Ok, Blank, Unreadable };

Parsed parse(std::string_view text, pugi::xml_document& doc, bool standard) {
    if (text.size() > kMaxSidecarBytes || !base::valid_utf8(text)) return Parsed::Unreadable;
    if (base::trim_unicode_space(text).empty()) return Parsed::Blank;
    if (text.find("<!DOCTYPE") != std::string_view::npos) return Parsed::Unreadable;
    const pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), parse_options(standard),
                                                     pugi::encoding_utf8);
    if (!r || !within_depth(doc)) return Parsed::Unreadable;
    return Parsed::Ok;
}

// The rdf:RDF element: the document element, or a child or grandchild of it (x:xmpmeta).
pugi::xml_node find_rdf(const pugi::xml_document& doc) {
    for (pugi::xml_node top = doc.first_child(); top; top = top.next_sibling()) {
        if (top.type() != pugi::node_element) continue;
        if (is_rdf(top, "RDF")) return top;
        for (pugi::xml_node c = top.first_child(); c; c = c.next_sibling()) {
            if (is_rdf(c, "RDF")) return c;
            for (pugi::xml_node g = c.first_child(); g; g = g.next_sibling())
                if (is_rdf(g, "RDF")) return g;
        }
        return {};
    }
    return {};
}

// One place a property of ours stands: an attribute of a description or an element in it.
struct Occurrence {
    pugi::xml_node description;
    pugi::xml_attribute attribute;
    pugi::xml_node element;
};

struct Scan {
    pugi::xml_node rdf;
    std::vector<pugi::xml_node> descriptions;  // the top-level rdf:Description elements
    std::array<std::vector<Occurrence>, kPropCount> found;
};

bool is_namespace_attr(std::string_view name) { return name == "xmlns" || name.starts_with("xmlns:"); }

Scan scan(pugi::xml_node rdf) {
    Scan s;
    s.rdf = rdf;
    for (pugi::xml_node d = rdf.first_child(); d; d = d.next_sibling()) {
        if (!is_rdf(d, "Description")) continue;
        s.descriptions.push_back(d);
        for (pugi::xml_attribute a = d.first_attribute(); a; a = a.next_attribute()) {
            if (is_namespace_attr(a.name())) continue;
            if (std::optional<Prop> p = owned_prop(qname(d, a.name(), true))) s.found[*p].push_back({d, a, {}});
        }
        for (pugi::xml_node e = d.first_child(); e; e = e.next_sibling()) {
            if (e.type() != pugi::node_element) continue;
            if (std::optional<Prop> p = owned_prop(qname(e, e.name(), false))) s.found[*p].push_back({d, {}, e});
        }
    }
    return s;
}

// The character data of an element, comments left out.
std::string text_of(pugi::xml_node e) {
    std::string out;
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
    return out;
}

pugi::xml_node child_rdf(pugi::xml_node e, std::string_view local) {
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling())
        if (is_rdf(c, local)) return c;
    return {};
}

// The value of a simple element: its text, or the rdf:value of a qualified value.
std::string simple_text(pugi::xml_node e) {
    if (pugi::xml_node v = child_rdf(e, "value")) return text_of(v);
    if (pugi::xml_node d = child_rdf(e, "Description"))
        if (pugi::xml_node v = child_rdf(d, "value")) return text_of(v);
    return text_of(e);
}

pugi::xml_node container_of(pugi::xml_node e) {
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling())
        if (is_rdf(c, "Alt") || is_rdf(c, "Seq") || is_rdf(c, "Bag")) return c;
    return {};
}

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode_space(s)); }

// The non-empty items of one occurrence, trimmed, at most `limit`: an attribute or a simple
// element is one item; a list gives its items in order, the x-default one of a language
// alternative first.
std::vector<std::string> items_of(const Occurrence& o, std::size_t limit = 1) {
    std::vector<std::string> items;
    if (o.attribute) {
        if (std::string v = trimmed(o.attribute.value()); !v.empty()) items.push_back(std::move(v));
        return items;
    }
    const pugi::xml_node list = container_of(o.element);
    if (!list) {
        if (std::string v = trimmed(simple_text(o.element)); !v.empty()) items.push_back(std::move(v));
        return items;
    }
    if (is_rdf(list, "Alt"))
        for (pugi::xml_node li = list.first_child(); li; li = li.next_sibling()) {
            if (!is_rdf(li, "li")) continue;
            const pugi::xml_attribute lang = li.attribute("xml:lang");
            if (lang && std::string_view(lang.value()) == "x-default") {
                if (std::string v = trimmed(simple_text(li)); !v.empty()) items.push_back(std::move(v));
                break;
            }
        }
    for (pugi::xml_node li = list.first_child(); li && items.size() < limit; li = li.next_sibling()) {
        if (!is_rdf(li, "li")) continue;
        if (std::string v = trimmed(simple_text(li)); !v.empty()) items.push_back(std::move(v));
    }
    if (items.size() > limit) items.resize(limit);
    return items;
}

std::size_t item_count(const Occurrence& o) {
    if (o.attribute) return 1;
    const pugi::xml_node list = container_of(o.element);
    if (!list) return 1;
    std::size_t n = 0;
    for (pugi::xml_node li = list.first_child(); li; li = li.next_sibling())
        if (is_rdf(li, "li") && !trimmed(simple_text(li)).empty()) ++n;
    return n;
}

// At most `bound` bytes, cut at a character's start.
std::string bounded(std::string s, std::size_t bound) {
    if (s.size() <= bound) return s;
    std::size_t cut = bound;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
    return s;
}

std::optional<std::string> first_value(const Scan& s, Prop p) {
    if (s.found[p].empty()) return std::nullopt;
    std::vector<std::string> items = items_of(s.found[p].front());
    if (items.empty()) return std::nullopt;
    return std::move(items.front());
}

std::optional<float> float_value(const Scan& s, Prop p) {
    std::optional<std::string> v = first_value(s, p);
    if (!v) return std::nullopt;
    return parse_decimal<float>(*v);
}

float temperature_from(float t) {
    if (std::fabs(t) > 200.0f) t = (t - 5500.0f) / 20.0f;  // kelvin
    return std::clamp(t, -100.0f, 100.0f);
}

std::vector<std::string> keywords_of(const Scan& s) {
    std::vector<std::string> out;
    if (s.found[kSubject].empty()) return out;
    out = items_of(s.found[kSubject].front(), kMaxKeywords);
    for (std::string& k : out) k = bounded(std::move(k), kMaxKeywordBytes);
    return out;
}

XmpValues values_of(const Scan& s) {
    XmpValues v;
    std::array<float*, 13> fields = develop_fields(v.develop);
    for (std::size_t i = 0; i < kDevelopProps.size(); ++i) *fields[i] = float_value(s, kDevelopProps[i]).value_or(0.0f);
    v.develop.temperature = temperature_from(v.develop.temperature);

    if (std::optional<std::string> r = first_value(s, kRating))
        if (std::optional<double> n = parse_decimal<double>(*r))
            v.rating = static_cast<std::int8_t>(std::trunc(std::clamp(*n, -128.0, 127.0)));
    v.label = first_value(s, kLabel);
    if (std::optional<std::string> tagged = first_value(s, kTagged))
        v.tagged = equals_ignoring_ascii_case(*tagged, "true");

    model::IptcData iptc;
    const auto field = [&](Prop p) { return bounded(first_value(s, p).value_or(""), kMaxFieldBytes); };
    iptc.creator = field(kCreator);
    iptc.copyright = field(kRights);
    iptc.caption = field(kDescription);
    iptc.keywords = keywords_of(s);
    iptc.headline = field(kHeadline);
    iptc.city = field(kCity);
    iptc.country = field(kCountry);
    if (!iptc.is_empty()) v.iptc = std::move(iptc);

    const std::optional<float> left = float_value(s, kCropLeft), top = float_value(s, kCropTop),
                               right = float_value(s, kCropRight), bottom = float_value(s, kCropBottom);
    if (left && top && right && bottom) {
        model::CropRect c{std::clamp(*left, 0.0f, 1.0f), std::clamp(*top, 0.0f, 1.0f), std::clamp(*right, 0.0f, 1.0f),
                         std::clamp(*bottom, 0.0f, 1.0f)};
        if (c.right > c.left && c.bottom > c.top && is_real_crop(c)) v.crop = c;
    }
    return v;
}

// ---------------------------------------------------------------------------------------------
// Merging: edits of another program's document.

bool is_blank(pugi::xml_node n) {
    return n.type() == pugi::node_pcdata && base::trim_unicode_space(n.value()).empty();
}

// A declared name a prefix can be written with: a letter or "_" first, then letters, digits,
// "-", "." or "_" (any non-ASCII character counting as a letter), and no second colon.
bool usable_prefix(std::string_view p) {
    const auto letter = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
    };
    if (p.empty() || !letter(static_cast<unsigned char>(p[0]))) return false;
    return std::all_of(p.begin(), p.end(), [&](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

class Merger {
public:
    explicit Merger(Scan& s) : s_(s) {}
    bool changed() const { return changed_; }

    // The first occurrence stays as it is; any other goes.
    void keep(Prop p) {
        while (s_.found[p].size() > 1) {
            remove_occurrence(s_.found[p].back());
            s_.found[p].pop_back();
        }
    }

    void remove(Prop p) {
        for (const Occurrence& o : s_.found[p]) remove_occurrence(o);
        s_.found[p].clear();
    }

    void set(Prop p, const std::string& value) {
        keep(p);
        if (s_.found[p].empty()) {
            pugi::xml_node d = target(p);
            const std::string name = prefix_for(d, kProps[p]) + ":" + std::string(kProps[p].local);
            pugi::xml_attribute a = d.append_attribute(name.c_str());
            a.set_value(value.c_str());
            s_.found[p].push_back({d, a, {}});
            changed_ = true;
            return;
        }
        Occurrence& o = s_.found[p].front();
        if (o.attribute) {
            if (value != o.attribute.value()) changed_ = true;
            o.attribute.set_value(value.c_str());
            return;
        }
        clear_content(o.element);
        o.element.append_child(pugi::node_pcdata).set_value(value.c_str());
        changed_ = true;
    }

    void set_list(Prop p, ListKind kind, const std::vector<std::string>& items, bool x_default) {
        keep(p);
        pugi::xml_node e;
        pugi::xml_node d;
        if (!s_.found[p].empty() && s_.found[p].front().element) {
            e = s_.found[p].front().element;
            d = s_.found[p].front().description;
            clear_content(e);
        } else {
            d = s_.found[p].empty() ? target(p) : s_.found[p].front().description;
            remove(p);
            const std::string name = prefix_for(d, kProps[p]) + ":" + std::string(kProps[p].local);
            e = append_element(d, name);
        }
        const std::string rdf = prefix_for(d, {kNsRdf, "rdf", ""});
        const std::string indent = indent_before(e);
        const std::string container =
            rdf + (kind == ListKind::Seq ? ":Seq" : kind == ListKind::Alt ? ":Alt" : ":Bag");
        e.append_child(pugi::node_pcdata).set_value((indent + " ").c_str());
        pugi::xml_node list = e.append_child(container.c_str());
        for (const std::string& item : items) {
            list.append_child(pugi::node_pcdata).set_value((indent + "  ").c_str());
            pugi::xml_node li = list.append_child((rdf + ":li").c_str());
            if (x_default) li.append_attribute("xml:lang").set_value("x-default");
            li.append_child(pugi::node_pcdata).set_value(item.c_str());
        }
        list.append_child(pugi::node_pcdata).set_value((indent + " ").c_str());
        e.append_child(pugi::node_pcdata).set_value(indent.c_str());
        s_.found[p] = {Occurrence{d, {}, e}};
        changed_ = true;
    }

private:
    void remove_occurrence(Occurrence o) {
        if (o.attribute) {
            o.description.remove_attribute(o.attribute);
        } else {
            // The indentation before the element goes with it.
            if (pugi::xml_node before = o.element.previous_sibling(); before && is_blank(before))
                o.description.remove_child(before);
            o.description.remove_child(o.element);
        }
        changed_ = true;
    }

    // Children and attributes out, namespace declarations kept.
    void clear_content(pugi::xml_node e) {
        while (pugi::xml_node c = e.first_child()) e.remove_child(c);
        for (pugi::xml_attribute a = e.first_attribute(); a;) {
            pugi::xml_attribute next = a.next_attribute();
            if (!is_namespace_attr(a.name())) e.remove_attribute(a);
            a = next;
        }
    }

    // Where a property not in the file goes: the first description that declares its
    // namespace itself, else the first one (made when there is none).
    pugi::xml_node target(Prop p) {
        for (pugi::xml_node d : s_.descriptions)
            for (pugi::xml_attribute a = d.first_attribute(); a; a = a.next_attribute())
                if (is_namespace_attr(a.name()) && std::string_view(a.value()) == kProps[p].ns) return d;
        if (s_.descriptions.empty()) {
            const std::string rdf = prefix_for(s_.rdf, {kNsRdf, "rdf", ""});
            pugi::xml_node d = append_element(s_.rdf, rdf + ":Description");
            d.append_attribute((rdf + ":about").c_str()).set_value("");
            s_.descriptions.push_back(d);
        }
        return s_.descriptions.front();
    }

    // A prefix bound to the property's namespace at `scope`, declared there when none is.
    std::string prefix_for(pugi::xml_node scope, const PropName& p) {
        for (pugi::xml_node n = scope; n && n.type() == pugi::node_element; n = n.parent())
            for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
                const std::string_view name = a.name();
                if (!name.starts_with("xmlns:") || std::string_view(a.value()) != p.ns) continue;
                const std::string_view prefix = name.substr(6);
                if (!usable_prefix(prefix)) continue;
                if (resolve_prefix(scope, prefix, false) == p.ns) return std::string(prefix);
            }
        // A prefix declared anywhere in scope is taken, even one declared empty: a second
        // declaration of it on the same element would make the file unreadable. So is one the
        // document uses without declaring it: declared now, it would turn names the file holds
        // into names of the property's namespace, which the next save would take for ours.
        const auto taken = [&](const std::string& prefix) {
            const std::string attr = "xmlns:" + prefix;
            for (pugi::xml_node n = scope; n && n.type() == pugi::node_element; n = n.parent())
                if (n.attribute(attr.c_str())) return true;
            return used_prefixes(scope).contains(prefix);
        };
        std::string prefix(p.prefix);
        for (int i = 1; taken(prefix); ++i) prefix = std::string(p.prefix) + integer(i);
        scope.append_attribute(("xmlns:" + prefix).c_str()).set_value(std::string(p.ns).c_str());
        changed_ = true;
        return prefix;
    }

    // The white space that stands before an element's children in `parent`, or a guess.
    static std::string child_indent(pugi::xml_node parent) {
        for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element) {
                const pugi::xml_node before = c.previous_sibling();
                if (before && is_blank(before)) return before.value();
                break;
            }
        std::string indent = "\n";
        std::size_t depth = 0;
        for (pugi::xml_node n = parent; n && n.type() == pugi::node_element; n = n.parent()) ++depth;
        indent.append(depth, ' ');
        return indent;
    }

    static std::string indent_before(pugi::xml_node e) {
        const pugi::xml_node before = e.previous_sibling();
        return before && is_blank(before) ? std::string(before.value()) : child_indent(e.parent());
    }

    // A new element at the end of `parent`, before the white space that closes it.
    pugi::xml_node append_element(pugi::xml_node parent, const std::string& name) {
        const std::string indent = child_indent(parent);
        pugi::xml_node last = parent.last_child();
        pugi::xml_node e;
        if (last && is_blank(last)) {
            parent.insert_child_before(pugi::node_pcdata, last).set_value(indent.c_str());
            e = parent.insert_child_before(name.c_str(), last);
        } else {
            parent.append_child(pugi::node_pcdata).set_value(indent.c_str());
            e = parent.append_child(name.c_str());
            std::string closing = "\n";
            std::size_t depth = 0;
            for (pugi::xml_node n = parent.parent(); n && n.type() == pugi::node_element; n = n.parent()) ++depth;
            closing.append(depth, ' ');
            parent.append_child(pugi::node_pcdata).set_value(closing.c_str());
        }
        changed_ = true;
        return e;
    }

    Scan& s_;
    // The prefixes of the names of every element and attribute of the document, as it was
    // before the merge declared any (the first call reads them).
    const std::set<std::string, std::less<>>& used_prefixes(pugi::xml_node any) {
        if (used_) return *used_;
        used_.emplace();
        const auto note = [&](std::string_view name) {
            if (const std::size_t colon = name.find(':'); colon != std::string_view::npos)
                used_->emplace(name.substr(0, colon));
        };
        std::vector<pugi::xml_node> pending{any.root()};
        while (!pending.empty()) {
            const pugi::xml_node n = pending.back();
            pending.pop_back();
            if (n.type() == pugi::node_element) {
                note(n.name());
                for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
                    if (!std::string_view(a.name()).starts_with("xmlns")) note(a.name());
            }
            for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) pending.push_back(c);
        }
        return *used_;
    }

    std::optional<std::set<std::string, std::less<>>> used_;
    bool changed_ = false;
};

// How an opening takes a sidecar's rating: rejected, or a star count of 0 to 5.
std::pair<bool, int> rating_model(int rating) {
    if (rating == -1) return {true, 0};
    return {false, rating >= 1 ? std::min(rating, 5) : 0};
}

std::optional<std::uint8_t> label_model(const std::optional<std::string>& label) {
    if (!label) return std::nullopt;
    for (std::size_t i = 0; i < kLabelNames.size(); ++i)
        if (*label == kLabelNames[i]) return static_cast<std::uint8_t>(i + 1);
    return std::nullopt;
}

std::string develop_text(Prop p, float v) {
    switch (p) {
        case kExposure: return signed_fixed(v, 2);
        case kTemperature: return kelvin(v);
        default: return signed_fixed(v, 0);
    }
}

// What reading a text back gives, within the bounds of the reader.
std::string read_form(std::string_view text, std::size_t bound) { return bounded(read_back_form(text), bound); }

struct TextWriter final : pugi::xml_writer {
    std::string out;
    void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
};

}  // namespace

namespace {

std::optional<XmpValues> parse_values(std::string_view text, bool standard) {
    pugi::xml_document doc;
    switch (parse(text, doc, standard)) {
        case Parsed::Blank: return XmpValues{};
        case Parsed::Unreadable: return std::nullopt;
        case Parsed::Ok: break;
    }
    const pugi::xml_node rdf = find_rdf(doc);
    if (!rdf) return XmpValues{};
    return values_of(scan(rdf));
}

}  // namespace

std::optional<XmpValues> parse_sidecar(std::string_view text) {
    // This program's own sidecars read as the template wrote them; any other as XML says.
    return parse_values(text, !sidecar_written_by_us(text));
}

XmpValues read_sidecar(std::string_view text) { return parse_sidecar(text).value_or(XmpValues{}); }

std::optional<std::string> merge_sidecar_text(std::string_view existing, const OwnedValues& want) {
    // The values as an opening reads them, to tell what differs (read as XML says, like the
    // document edited below, since the text is not this program's).
    const std::optional<XmpValues> file = parse_values(existing, true);
    pugi::xml_document doc;
    if (!file || parse(existing, doc, true) != Parsed::Ok) return std::nullopt;
    const pugi::xml_node rdf = find_rdf(doc);
    if (!rdf) return std::nullopt;
    Scan s = scan(rdf);
    Merger m(s);

    // Rating, label, tag: compared as an opening takes them.
    const std::pair<bool, int> rating = rating_model(want.rating);
    if (rating_model(file->rating) == rating) m.keep(kRating);
    else if (rating.first) m.set(kRating, "-1");
    else if (rating.second > 0) m.set(kRating, integer(rating.second));
    else m.remove(kRating);
    const std::optional<std::uint8_t> color =
        want.color && *want.color >= 1 && *want.color <= 5 ? want.color : std::nullopt;
    if (label_model(file->label) == color) m.keep(kLabel);
    else if (color) m.set(kLabel, std::string(kLabelNames[*color - 1]));
    else m.remove(kLabel);
    if (file->tagged == want.tagged) m.keep(kTagged);
    else if (want.tagged) m.set(kTagged, "True");
    else m.remove(kTagged);

    // IPTC texts, each compared as it reads back.
    const model::IptcData no_iptc;
    const model::IptcData& has = file->iptc ? *file->iptc : no_iptc;
    const auto text_field = [&](Prop p, const std::string& mine, const std::string& theirs, std::optional<ListKind> list,
                                bool x_default) {
        const std::string back = read_form(mine, kMaxFieldBytes);
        if (back == theirs) return m.keep(p);
        if (back.empty()) return m.remove(p);
        const std::string clean = clean_for_xml(mine, false);
        if (list) m.set_list(p, *list, {clean}, x_default);
        else m.set(p, clean);
    };
    text_field(kHeadline, want.iptc.headline, has.headline, std::nullopt, false);
    text_field(kCity, want.iptc.city, has.city, std::nullopt, false);
    text_field(kCountry, want.iptc.country, has.country, std::nullopt, false);
    text_field(kCreator, want.iptc.creator, has.creator, ListKind::Seq, false);
    text_field(kRights, want.iptc.copyright, has.copyright, ListKind::Alt, true);
    text_field(kDescription, want.iptc.caption, has.caption, ListKind::Alt, true);
    {
        std::vector<std::string> back, clean;
        for (const std::string& k : want.iptc.keywords) {
            std::string b = read_back_form(k);
            if (b.empty()) continue;
            if (back.size() < kMaxKeywords) back.push_back(bounded(std::move(b), kMaxKeywordBytes));
            clean.push_back(clean_for_xml(k, false));
        }
        if (back == has.keywords) {
            m.keep(kSubject);
        } else if (clean.empty() && (s.found[kSubject].empty() || item_count(s.found[kSubject].front()) <= kMaxKeywords)) {
            m.remove(kSubject);
        } else {
            // Keywords beyond what was read stay in the file after the new ones.
            if (!s.found[kSubject].empty() && item_count(s.found[kSubject].front()) > kMaxKeywords) {
                std::vector<std::string> all = items_of(s.found[kSubject].front(), std::size_t(-1));
                clean.insert(clean.end(), std::make_move_iterator(all.begin() + kMaxKeywords),
                             std::make_move_iterator(all.end()));
            }
            m.set_list(kSubject, ListKind::Bag, clean, false);
        }
    }

    // Develop values one by one; the white balance goes with the temperature.
    bool wrote_develop = false, wrote_crs = false;
    std::array<float, 13> mine{}, theirs{};
    {
        model::AdjustParams w = want.develop, f = file->develop;
        const std::array<float*, 13> wf = develop_fields(w), ff = develop_fields(f);
        for (std::size_t i = 0; i < 13; ++i) mine[i] = finite_or_zero(*wf[i]), theirs[i] = *ff[i];
    }
    for (std::size_t i = 0; i < kDevelopProps.size(); ++i) {
        const Prop p = kDevelopProps[i];
        if (mine[i] == theirs[i]) {
            m.keep(p);
            if (p == kTemperature) m.keep(kWhiteBalance);
            continue;
        }
        wrote_crs = true;
        if (mine[i] == 0.0f) {
            m.remove(p);
            if (p == kTemperature) m.set(kWhiteBalance, "As Shot");
            continue;
        }
        wrote_develop = true;
        m.set(p, develop_text(p, mine[i]));
        if (p == kTemperature) m.set(kWhiteBalance, "Custom");
    }
    if (wrote_develop && first_value(s, kHasSettings) != "True") m.set(kHasSettings, "True");
    else m.keep(kHasSettings);

    // The crop as a whole.
    const std::optional<model::CropRect> crop = want.crop && is_real_crop(*want.crop) ? want.crop : std::nullopt;
    if (crop == file->crop) {
        for (Prop p : {kHasCrop, kCropLeft, kCropTop, kCropRight, kCropBottom, kCropAngle}) m.keep(p);
    } else if (crop) {
        wrote_crs = true;
        m.set(kHasCrop, "True");
        m.set(kCropLeft, fixed(crop->left, 6));
        m.set(kCropTop, fixed(crop->top, 6));
        m.set(kCropRight, fixed(crop->right, 6));
        m.set(kCropBottom, fixed(crop->bottom, 6));
        m.set(kCropAngle, "0");
    } else {
        wrote_crs = true;
        for (Prop p : {kHasCrop, kCropLeft, kCropTop, kCropRight, kCropBottom, kCropAngle}) m.remove(p);
    }
    // The file's process version stays: its other settings are read by it.
    if (wrote_crs && (wrote_develop || crop) && s.found[kProcessVersion].empty()) m.set(kProcessVersion, "11.0");
    else m.keep(kProcessVersion);

    if (!m.changed()) return std::string(existing);
    // The document's top-level nodes one a line (the parser keeps no text between them).
    TextWriter w;
    if (existing.starts_with("\xEF\xBB\xBF")) w.out = "\xEF\xBB\xBF";
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
        n.print(w, "", pugi::format_raw, pugi::encoding_utf8);
        w.out += '\n';
    }
    return std::move(w.out);
}

std::optional<XmpValues> load_sidecar(const std::filesystem::path& photo) {
    std::optional<std::string> text = base::read_whole_file(sidecar_path(photo), base::kSidecarMaxBytes);
    if (!text) return std::nullopt;
    return parse_sidecar(*text);
}

std::string read_back_form(std::string_view text) {
    return std::string(base::trim_unicode_space(decode_entities(xml_escape(text))));
}

bool has_own_caption(const model::ImageMeta& entry) {
    // What the writer keeps of the caption: one made only of characters XML cannot hold is none.
    return entry.iptc && !read_back_form(entry.iptc->caption).empty();
}

std::optional<std::string> written_caption(const model::ImageMeta& entry) {
    // The user's caption wins; the AI description stands in for a missing one.
    const bool ai_description = entry.ai_description && !read_back_form(*entry.ai_description).empty();
    if (entry.iptc && !entry.iptc->caption.empty() && (has_own_caption(entry) || !ai_description))
        return entry.iptc->caption;
    if (ai_description) return *entry.ai_description;
    return std::nullopt;
}

OwnedValues owned_values(const model::ImageMeta& entry, const model::AdjustParams& develop,
                         const std::optional<model::CropRect>& crop) {
    OwnedValues v;
    v.rating = entry.reject ? -1 : std::min<int>(entry.stars, 5);
    if (entry.color && *entry.color >= 1 && *entry.color <= 5) v.color = entry.color;
    v.tagged = entry.tagged;
    if (entry.iptc) v.iptc = *entry.iptc;
    v.iptc.caption = written_caption(entry).value_or("");
    v.develop = develop;
    if (crop && is_real_crop(*crop)) v.crop = crop;
    return v;
}

// ---------------------------------------------------------------------------------------------

std::vector<SidecarPlan> plan_sidecars(std::span<const SidecarSource> photos) {
    // Group the photos by sidecar path, in the order the paths first occur.
    std::vector<SidecarPlan> groups;
    base::PathMap<std::size_t> group_of;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        std::filesystem::path sidecar = sidecar_path(photos[i].photo);
        auto [it, fresh] = group_of.try_emplace(sidecar, groups.size());
        if (fresh) groups.push_back(SidecarPlan{std::move(sidecar), std::nullopt, {}, {}});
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
            const model::ImageMeta& entry = s.entry ? *s.entry : kDefaultEntry;
            const model::AdjustParams& develop = s.develop ? *s.develop : kNoDevelop;
            g.text = sidecar_text(s.photo.filename(), entry, develop, crop);
            g.owned = owned_values(entry, develop, crop);
        }
        plans.push_back(std::move(g));
    }
    return plans;
}

std::optional<SidecarFailure> apply_sidecar_plan(const SidecarPlan& plan) {
    using Kind = SidecarFailure::Kind;
    namespace os = base::os;
    const auto system = [](const os::OsError& error) { return SidecarFailure{Kind::System, os::error_text(error)}; };
    // What stands at the path now. Replacing a file needs only its folder's permission: a
    // sidecar made read-only is respected by its mode bits, whoever runs the program.
    os::OsError error;
    const std::optional<os::FileInfo> st = os::file_info(plan.sidecar, error);
    if (!st) {
        if (error.code != os::Error::not_found) return system(error);
        if (!plan.text) return std::nullopt;
        if (std::string e = write_sidecar(plan.sidecar, *plan.text); !e.empty()) return SidecarFailure{Kind::System, e};
        return std::nullopt;
    }
    if (st->type != os::FileType::regular)
        return system(os::OsError{st->type == os::FileType::directory ? os::Error::is_a_directory : os::Error::not_a_regular_file, 0});
    if (st->read_only) return SidecarFailure{Kind::ReadOnly, {}};
    if (st->size > kMaxSidecarBytes) return SidecarFailure{Kind::Unreadable, {}};
    std::string why;
    const std::optional<std::string> existing = base::read_whole_file(plan.sidecar, base::kSidecarMaxBytes, &why);
    if (!existing) return SidecarFailure{Kind::System, why};

    std::optional<std::string> text;
    if (base::trim_unicode_space(*existing).empty()) {
        // An empty file holds nothing to keep, and is nobody's sidecar to delete.
        if (!plan.text) return std::nullopt;
        text = plan.text;
    } else if (sidecar_written_by_us(*existing)) {
        if (!plan.text) {
            // Nothing to record: this program's own sidecar goes.
            if (const os::OsError e = os::remove_file(plan.sidecar); e && e.code != os::Error::not_found) return system(e);
            return std::nullopt;
        }
        text = plan.text;
    } else {
        // Another program's: only the values this program owns change, and never by deleting it.
        text = merge_sidecar_text(*existing, plan.owned);
        if (!text) return SidecarFailure{Kind::Unreadable, {}};
        if (*text == *existing) return std::nullopt;
    }
    if (std::string e = write_sidecar(plan.sidecar, *text); !e.empty()) return SidecarFailure{Kind::System, e};
    return std::nullopt;
}

std::optional<std::string> written_for(std::string_view text) {
    if (!sidecar_written_by_us(text)) return std::nullopt;
    return find_attr(text, "rdf:about");
}

}  // namespace xmp
