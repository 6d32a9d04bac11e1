/*
 * Turns a small, strict subset of SVG into a square RGBA image, and gives nothing at all when a
 * drawing uses something it does not accept. A Renderer pulls tags from XmlReader, inherits styles
 * through a stack of frames, lets shape() flatten an element into a PathBuilder and lets draw()
 * turn that outline into fill and stroke coverage. The coverage passes through two reused masks
 * into the top canvas of a layer stack, where translucent groups have a canvas of their own that
 * is blended down when they end. The image is taken after run() has succeeded, when just the base
 * canvas is left.
 */
#include "svg_raster.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Curves and arcs are flattened into chords no farther than 1/20 pixel from them. A
// stroke is the union of one capsule per chord (round caps and joins come out of it for
// free): a pixel's coverage is 1/2 + (half width − distance from its centre to the nearest
// chord), clamped, which is the exact coverage of a straight edge crossing the pixel. A fill
// is scanned in 16 sub-rows per pixel row, each span adding its exact horizontal coverage.
// Each shape's fill and stroke masks are combined, then composited over what is drawn.

namespace orva {
namespace {

constexpr std::size_t kMaxText = std::size_t{1} << 20;    // bytes of SVG text
constexpr std::size_t kMaxPoints = std::size_t{1} << 22;  // flattened points of one shape
constexpr int kMaxDepth = 32;                             // nesting of elements
constexpr double kTolerance = 0.05;                       // pixels between a chord and its curve
constexpr int kFillRows = 16;                             // sub-rows per pixel row of a fill
// At 16,777,216 a coordinate still fits an int with room to spare after half a stroke width is
// added, which the casts in the mask code rely on.
constexpr double kMaxReach = 1 << 24;                     // pixels: farther points and wider strokes are refused
constexpr double kPi = 3.14159265358979323846;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Numbers as the path and list grammars write them: "1.5.5" is 1.5 then .5, "-.5e-1" one
// number, "1-2" two.
class Scanner {
public:
    // The scanner keeps a view, so the text must outlive it.
    explicit Scanner(std::string_view s) : s_(s) {}

    void skip_space() {
        while (i_ < s_.size() && is_space(s_[i_])) ++i_;
    }
    // White space with at most one comma in it.
    void skip_separator() {
        skip_space();
        if (i_ < s_.size() && s_[i_] == ',') {
            ++i_;
            skip_space();
        }
    }
    bool at_end() {
        skip_space();
        return i_ >= s_.size();
    }
    char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
    void advance() { ++i_; }
    bool starts_number() const {
        const char c = peek();
        return c == '+' || c == '-' || c == '.' || is_digit(c);
    }
    // Finds the end of the number by hand, then has from_chars convert exactly that range. The
    // position moves only on success. In "1.5.5" the scan stops at the second point, leaving ".5"
    // for the next call. An exponent mark without digits fails the number instead of ending it.
    bool number(double& out) {
        std::size_t j = i_;
        if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
        std::size_t digits = 0;
        while (j < s_.size() && is_digit(s_[j])) ++j, ++digits;
        if (j < s_.size() && s_[j] == '.') {
            ++j;
            while (j < s_.size() && is_digit(s_[j])) ++j, ++digits;
        }
        if (digits == 0) return false;
        if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
            std::size_t k = j + 1;
            if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
            const std::size_t first = k;
            while (k < s_.size() && is_digit(s_[k])) ++k;
            if (k == first) return false;
            j = k;
        }
        // from_chars accepts a leading minus but not a plus, so a plus is stepped over. At least
        // one digit was found by now, so reading s_[i_] is within the text.
        const char* b = s_.data() + i_ + (s_[i_] == '+' ? 1 : 0);
        const char* e = s_.data() + j;
        auto [p, ec] = std::from_chars(b, e, out);
        // Overflow such as 1e999 is a failure, so callers never receive an infinite value.
        if (ec != std::errc() || p != e || !std::isfinite(out)) return false;
        i_ = j;
        return true;
    }
    // An arc flag: one character, which needs no separator after it.
    bool flag(bool& out) {
        const char c = peek();
        if (c != '0' && c != '1') return false;
        out = c == '1';
        ++i_;
        return true;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

// The number must fill the whole value apart from white space: "24px" stops after 24 and fails.
bool parse_number(std::string_view v, double& out) {
    Scanner s(v);
    s.skip_space();
    return s.number(out) && s.at_end();
}

// A list of numbers separated by white space and commas.
bool parse_numbers(std::string_view v, std::vector<double>& out) {
    Scanner s(v);
    out.clear();
    s.skip_space();
    while (!s.at_end()) {
        double x;
        if (!s.number(x)) return false;
        out.push_back(x);
        // At most one comma is taken here, so in "1,,2" number() meets the second comma and the
        // list fails.
        s.skip_separator();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Just enough XML for a drawing: tags, attributes in quotes, comments and a prolog. Character
// data, entities, CDATA and document types are refused.
struct Attribute {
    // Both are views into the SVG text, which must stay alive while tags and frames are in use.
    std::string_view name, value;
};

struct Tag {
    std::string_view name;
    std::vector<Attribute> attributes;
    bool end = false;    // </name>
    bool empty = false;  // <name ... />
};

// `done` means that the text ended between tags; an end inside a tag is an error.
enum class Read { tag, done, error };

// Returns one tag per call and skips comments and processing instructions before it. It does not
// match start tags with end tags: Renderer::run does that against its frames.
class XmlReader {
public:
    explicit XmlReader(std::string_view s) : s_(s) {}

    Read next(Tag& tag) {
        for (;;) {
            while (i_ < s_.size() && is_space(s_[i_])) ++i_;
            if (i_ >= s_.size()) return Read::done;
            if (s_[i_] != '<') return Read::error;
            if (s_.compare(i_, 4, "<!--") == 0) {
                // The search starts after the four opening characters, so the dashes of "<!-->" do
                // not also close the comment.
                const std::size_t e = s_.find("-->", i_ + 4);
                if (e == std::string_view::npos) return Read::error;
                i_ = e + 3;
                continue;
            }
            if (s_.compare(i_, 2, "<?") == 0) {
                const std::size_t e = s_.find("?>", i_ + 2);
                if (e == std::string_view::npos) return Read::error;
                i_ = e + 2;
                continue;
            }
            break;
        }
        ++i_;
        // The caller passes the same Tag again and again, so flags and attributes of the previous
        // one are cleared here.
        tag = Tag{};
        if (i_ < s_.size() && s_[i_] == '/') {
            tag.end = true;
            ++i_;
        }
        if (!name(tag.name)) return Read::error;
        for (;;) {
            // Remembers where the last token ended, so that an attribute with no white space
            // before it is refused, as in a="1"b="2".
            const std::size_t before = i_;
            while (i_ < s_.size() && is_space(s_[i_])) ++i_;
            if (i_ >= s_.size()) return Read::error;
            if (s_[i_] == '>') {
                ++i_;
                return Read::tag;
            }
            if (s_[i_] == '/') {
                // A slash must be followed directly by '>', and an end tag cannot also be
                // self-closing.
                if (tag.end || i_ + 1 >= s_.size() || s_[i_ + 1] != '>') return Read::error;
                tag.empty = true;
                i_ += 2;
                return Read::tag;
            }
            if (tag.end || i_ == before) return Read::error;
            Attribute a;
            if (!name(a.name)) return Read::error;
            while (i_ < s_.size() && is_space(s_[i_])) ++i_;
            if (i_ >= s_.size() || s_[i_] != '=') return Read::error;
            ++i_;
            while (i_ < s_.size() && is_space(s_[i_])) ++i_;
            if (i_ >= s_.size() || (s_[i_] != '"' && s_[i_] != '\'')) return Read::error;
            // The value runs to the next quote of the same kind, so the other kind may appear
            // inside it.
            const char quote = s_[i_++];
            const std::size_t e = s_.find(quote, i_);
            if (e == std::string_view::npos) return Read::error;
            a.value = s_.substr(i_, e - i_);
            i_ = e + 1;
            // Without entities the raw text is already the final value, so a view is enough and
            // nothing has to be decoded.
            if (a.value.find_first_of("&<") != std::string_view::npos) return Read::error;
            // A repeated attribute fails the tag, so later code need not decide which value wins.
            for (const Attribute& o : tag.attributes)
                if (o.name == a.name) return Read::error;
            tag.attributes.push_back(a);
        }
    }

private:
    // Reads a name and moves past it; on failure the position is unchanged. Digits, '-' and '.'
    // may follow the first character but not begin a name.
    bool name(std::string_view& out) {
        const std::size_t b = i_;
        auto start = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; };
        if (i_ >= s_.size() || !start(s_[i_])) return false;
        while (i_ < s_.size() && (start(s_[i_]) || is_digit(s_[i_]) || s_[i_] == '-' || s_[i_] == '.')) ++i_;
        out = s_.substr(b, i_ - b);
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Paint and the inherited properties.
struct Colour {
    float r = 0, g = 0, b = 0;
};

// currentColor stays a kind of its own and is not resolved while parsing, because `color` may come
// later in the tag or be changed by a child that inherits the paint. draw() makes the choice.
struct Paint {
    enum Kind { none, colour, current } kind = none;
    Colour c;
};

// The properties a child inherits by copying its parent's Style. The `opacity` attribute is kept
// apart because it applies once to the element or group as a whole and must not be passed down.
struct Style {
    Paint fill{Paint::colour, {}};  // black
    Paint stroke{};                 // none
    Colour color{};                 // what currentColor stands for
    double stroke_width = 1.0;
    double fill_opacity = 1.0, stroke_opacity = 1.0;
    bool round_caps = false, round_joins = false;
    bool even_odd = false;
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `lower` must already be in lower case; only `s` is folded, and only its ASCII letters.
bool equals_lower(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

bool parse_colour(std::string_view v, Colour& out) {
    if (equals_lower(v, "black")) {
        out = {0, 0, 0};
        return true;
    }
    if (equals_lower(v, "white")) {
        out = {1, 1, 1};
        return true;
    }
    // The length is checked before v[0] is read, so an empty value fails here, and d never
    // receives more than six digits.
    if (v.size() != 4 && v.size() != 7) return false;
    if (v[0] != '#') return false;
    int d[6];
    for (std::size_t i = 1; i < v.size(); ++i)
        if ((d[i - 1] = hex_digit(v[i])) < 0) return false;
    // In the short form each digit is doubled: "#f80" becomes ff, 88, 00, that is 255, 136 and 0,
    // or about 1, 0.533 and 0.
    auto channel = [](int hi, int lo) { return static_cast<float>(hi * 16 + lo) / 255.0f; };
    if (v.size() == 4) out = {channel(d[0], d[0]), channel(d[1], d[1]), channel(d[2], d[2])};
    else out = {channel(d[0], d[1]), channel(d[2], d[3]), channel(d[4], d[5])};
    return true;
}

bool parse_paint(std::string_view v, Paint& out) {
    if (v == "none") {
        out = Paint{};
        return true;
    }
    if (equals_lower(v, "currentcolor")) {
        out = Paint{Paint::current, {}};
        return true;
    }
    Colour c;
    if (!parse_colour(v, c)) return false;
    out = Paint{Paint::colour, c};
    return true;
}

bool parse_opacity(std::string_view v, double& out) {
    if (!parse_number(v, out)) return false;
    // Values out of range are clamped, not refused: 1.5 counts as 1. The blending code relies on a
    // range of 0 to 1.
    out = std::clamp(out, 0.0, 1.0);
    return true;
}

enum class Applied { yes, no, error };

// Sets a presentation attribute (or the element's own opacity); `no` for other names.
Applied apply_presentation(Style& st, double& opacity, std::string_view name, std::string_view raw) {
    const std::string_view v = trim(raw);
    auto result = [](bool ok) { return ok ? Applied::yes : Applied::error; };
    if (name == "fill") return result(parse_paint(v, st.fill));
    if (name == "stroke") return result(parse_paint(v, st.stroke));
    if (name == "color") return result(parse_colour(v, st.color));
    // A failing value may already have been written to the style. Both callers give up the whole
    // drawing on an error, so it is never drawn with.
    if (name == "stroke-width") return result(parse_number(v, st.stroke_width) && st.stroke_width >= 0);
    if (name == "fill-opacity") return result(parse_opacity(v, st.fill_opacity));
    if (name == "stroke-opacity") return result(parse_opacity(v, st.stroke_opacity));
    if (name == "opacity") return result(parse_opacity(v, opacity));
    if (name == "stroke-linecap") {
        // The other legal caps are accepted and merely noted as not round. draw() refuses them,
        // and only if a stroke would really be drawn, so an unused cap setting does no harm. Joins
        // work the same way.
        st.round_caps = v == "round";
        return result(v == "round" || v == "butt" || v == "square");
    }
    if (name == "stroke-linejoin") {
        st.round_joins = v == "round";
        return result(v == "round" || v == "miter" || v == "bevel");
    }
    if (name == "fill-rule") {
        st.even_odd = v == "evenodd";
        return result(v == "evenodd" || v == "nonzero");
    }
    if (name == "stroke-miterlimit") {  // no miter joins are drawn; only checked
        double m;
        return result(parse_number(v, m) && m >= 1);
    }
    // Accepted so that the drawing does not fail, but without effect on it.
    if (name == "id" || name == "class") return Applied::yes;
    // The caller decides whether the name is a geometry attribute or an error.
    return Applied::no;
}

// ---------------------------------------------------------------------------------------------
// Outlines, flattened as they are built. Coordinates are the drawing's; the tolerance is in
// the same units.
struct Pt {
    double x = 0, y = 0;
};

// A closed subpath ends on its first point.
struct Subpath {
    std::vector<Pt> points;
};

// Collects subpaths as chains of straight chords. A move_to must come before any other drawing
// call, because add() appends to the last subpath; parse_path enforces this for path data and
// shape() begins its outlines that way.
class PathBuilder {
public:
    explicit PathBuilder(double tolerance) : tol_(tolerance) {}

    void move_to(Pt p) {
        paths_.push_back({{p}});
        cur_ = start_ = p;
        count_ += 1;
        // A move after a close opens its own subpath, so the one that add() would have started is
        // cancelled.
        pending_ = false;
    }
    void line_to(Pt p) { add(p); }
    // The larger second difference m of the control points bounds how far n equal steps stray from
    // the curve: at most 0.75 · m / n². Solved for n with m = 1 and a tolerance of 0.05, that is
    // √15 ≈ 3.87, so 4 chords.
    void cubic_to(Pt c1, Pt c2, Pt p) {
        const Pt p0 = cur_;
        const double m = std::max(std::hypot(p0.x - 2 * c1.x + c2.x, p0.y - 2 * c1.y + c2.y),
                                  std::hypot(c1.x - 2 * c2.x + p.x, c1.y - 2 * c2.y + p.y));
        const int n = pieces(std::sqrt(0.75 * m / tol_));
        for (int i = 1; i < n; ++i) {
            const double t = static_cast<double>(i) / n, u = 1 - t;
            const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
            add({a * p0.x + b * c1.x + c * c2.x + d * p.x, a * p0.y + b * c1.y + c * c2.y + d * p.y});
        }
        // The end point is added as given, not computed at t = 1, so the next command starts from
        // it without rounding drift.
        add(p);
    }
    void quad_to(Pt c1, Pt p) {
        const Pt p0 = cur_;
        const double m = std::hypot(p0.x - 2 * c1.x + p.x, p0.y - 2 * c1.y + p.y);
        // A quadratic has a single second difference, and its error bound is 0.25 · m / n²: m = 1
        // with a tolerance of 0.05 gives √5 ≈ 2.24, so 3 chords.
        const int n = pieces(std::sqrt(0.25 * m / tol_));
        for (int i = 1; i < n; ++i) {
            const double t = static_cast<double>(i) / n, u = 1 - t;
            const double a = u * u, b = 2 * u * t, c = t * t;
            add({a * p0.x + b * c1.x + c * p.x, a * p0.y + b * c1.y + c * p.y});
        }
        add(p);
    }
    // The elliptical arc of the path grammar, from its end-point form to its centre form.
    void arc_to(double rx, double ry, double angle_deg, bool large, bool sweep, Pt p) {
        const Pt p0 = cur_;
        if (p0.x == p.x && p0.y == p.y) return;  // omitted, as the grammar says
        rx = std::fabs(rx);
        ry = std::fabs(ry);
        if (rx == 0 || ry == 0) {
            add(p);
            return;
        }
        const double phi = angle_deg * kPi / 180.0, cp = std::cos(phi), sp = std::sin(phi);
        // Puts the midpoint of the two ends at the origin and turns by −phi, so that the ellipse's
        // axes lie along x and y. The ends are then (x1, y1) and (−x1, −y1).
        const double dx = (p0.x - p.x) / 2, dy = (p0.y - p.y) / 2;
        const double x1 = cp * dx + sp * dy, y1 = -sp * dx + cp * dy;
        const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
        // Radii too small to span the two ends are enlarged until they just do. From (0,0) to
        // (4,0) with radii of 1, lambda is 4, so both radii double to 2 and the centre falls on
        // the midpoint.
        if (lambda > 1) {
            const double k = std::sqrt(lambda);
            rx *= k;
            ry *= k;
        }
        const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
        const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
        // Rounding can leave num slightly below zero after the radii were enlarged, so it is held
        // at 0 before the root.
        double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
        // Two ellipses pass through both ends; the sign picks the centre that agrees with the two
        // flags.
        if (large == sweep) coef = -coef;
        const double cxp = coef * rx * y1 / ry, cyp = -coef * ry * x1 / rx;
        // Turns the centre back by phi and moves it from the midpoint's frame to the drawing's.
        const double cx = cp * cxp - sp * cyp + (p0.x + p.x) / 2;
        const double cy = sp * cxp + cp * cyp + (p0.y + p.y) / 2;
        const double ux = (x1 - cxp) / rx, uy = (y1 - cyp) / ry;
        const double vx = (-x1 - cxp) / rx, vy = (-y1 - cyp) / ry;
        const double theta = std::atan2(uy, ux);
        // The signed angle from start to end, between −π and π. The sweep flag then fixes the
        // direction by a full turn: −π/2 with sweep set becomes 3π/2.
        double delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
        if (!sweep && delta > 0) delta -= 2 * kPi;
        if (sweep && delta < 0) delta += 2 * kPi;
        // The angle one chord may span for the largest radius; at least 8 chords a turn.
        const double r = std::max(rx, ry);
        double step = kPi / 4;
        // A chord spanning angle s strays r · (1 − cos(s/2)) from a circle of radius r. With r =
        // 10 and a tolerance of 0.05 the step is about 0.2 radians, so a quarter turn takes 8
        // chords. A tolerance not below the radius would take acos out of its useful range, so π/4
        // is kept then.
        if (tol_ < r) step = std::min(step, 2 * std::acos(1 - tol_ / r));
        const int n = pieces(std::fabs(delta) / step);
        for (int i = 1; i < n; ++i) {
            const double t = theta + delta * i / n;
            const double ex = rx * std::cos(t), ey = ry * std::sin(t);
            add({cx + cp * ex - sp * ey, cy + sp * ex + cp * ey});
        }
        add(p);
    }
    void close() {
        // A second close in a row finds pending_ set and does nothing.
        if (paths_.empty() || pending_) return;
        // The start is added again so that the stroke also draws the closing side. After a bare
        // move this gives a segment of zero length, which a round stroke shows as a dot.
        add(start_);
        cur_ = start_;
        pending_ = true;
    }
    Pt current() const { return cur_; }
    // Checked between commands and not for each point, so a single curve may overshoot the limit
    // by about 65,536 points before it is noticed.
    bool ok() const { return count_ <= kMaxPoints; }
    std::vector<Subpath>& paths() { return paths_; }

private:
    static int pieces(double n) {
        // The negated comparison also catches NaN, which becomes one chord.
        if (!(n >= 1)) return 1;
        // The cap comes before the cast, because converting a double too large for an int is
        // undefined.
        return static_cast<int>(std::ceil(std::min(n, 65536.0)));
    }
    void add(Pt p) {
        // A command after a close starts a new subpath where the closed one started.
        if (pending_) {
            paths_.push_back({{start_}});
            pending_ = false;
            count_ += 1;
        }
        paths_.back().points.push_back(p);
        cur_ = p;
        count_ += 1;
    }

    // In drawing units: the pixel tolerance divided by the scale.
    double tol_;
    std::vector<Subpath> paths_;
    // cur_ is the end of the last segment, start_ the first point of the open subpath and the
    // place a close returns to.
    Pt cur_, start_;
    bool pending_ = false;
    std::size_t count_ = 0;
};

bool is_command(char c) {
    switch (c) {
        case 'M': case 'm': case 'L': case 'l': case 'H': case 'h': case 'V': case 'v':
        case 'C': case 'c': case 'S': case 's': case 'Q': case 'q': case 'T': case 't':
        case 'A': case 'a': case 'Z': case 'z':
            return true;
        default:
            return false;
    }
}

// Path data: every command, absolute and relative, with implicit repetitions. Anything the
// grammar does not allow fails the whole path.
bool parse_path(std::string_view d, PathBuilder& b) {
    Scanner s(d);
    Pt cur;
    Pt ctrl;          // the last control point, for the smooth forms
    char kind = 0;    // 'C' after a cubic, 'Q' after a quadratic
    bool first = true;
    // Reads n numbers with optional separators between them. Separators before the first and after
    // the last are left to the caller.
    auto numbers = [&s](double* out, int n) {
        for (int i = 0; i < n; ++i) {
            if (i > 0) s.skip_separator();
            if (!s.number(out[i])) return false;
        }
        return true;
    };
    while (!s.at_end()) {
        char c = s.peek();
        if (!is_command(c)) return false;
        s.advance();
        // Path data must open with a move, which also gives the builder the subpath that add()
        // needs.
        if (first && c != 'M' && c != 'm') return false;
        first = false;
        if (c == 'Z' || c == 'z') {
            b.close();
            // The close moved the current point back to the start of the subpath, and relative
            // commands count from there.
            cur = b.current();
            kind = 0;
            continue;
        }
        for (;;) {
            s.skip_space();
            // Lower-case letters come after the upper-case ones in ASCII, so this one comparison
            // finds the relative commands. Their origin is the current point, which is (0,0) for a
            // leading "m".
            const bool rel = c >= 'a';
            const Pt o = rel ? cur : Pt{};
            double v[7];
            char next_kind = 0;
            switch (c) {
                case 'M': case 'm':
                    if (!numbers(v, 2)) return false;
                    cur = {o.x + v[0], o.y + v[1]};
                    b.move_to(cur);
                    c = rel ? 'l' : 'L';  // further pairs are lines
                    break;
                case 'L': case 'l':
                    if (!numbers(v, 2)) return false;
                    cur = {o.x + v[0], o.y + v[1]};
                    b.line_to(cur);
                    break;
                case 'H': case 'h':
                    if (!numbers(v, 1)) return false;
                    // Only one coordinate is given, so the other keeps the current point's value
                    // in both the absolute and the relative form.
                    cur = {(rel ? cur.x : 0) + v[0], cur.y};
                    b.line_to(cur);
                    break;
                case 'V': case 'v':
                    if (!numbers(v, 1)) return false;
                    cur = {cur.x, (rel ? cur.y : 0) + v[0]};
                    b.line_to(cur);
                    break;
                case 'C': case 'c':
                case 'S': case 's': {
                    const bool smooth = c == 'S' || c == 's';
                    if (!numbers(v, smooth ? 4 : 6)) return false;
                    // The smooth form mirrors the last control point about the current point: with
                    // the current point (10,0) and the control point (8,3) it starts towards
                    // (12,−3). Unless a cubic came just before, the current point itself is used.
                    Pt c1 = smooth ? (kind == 'C' ? Pt{2 * cur.x - ctrl.x, 2 * cur.y - ctrl.y} : cur)
                                   : Pt{o.x + v[0], o.y + v[1]};
                    // The shared arguments start at v for the smooth form, and two places later
                    // when the first control point is given.
                    const double* rest = smooth ? v : v + 2;
                    const Pt c2{o.x + rest[0], o.y + rest[1]};
                    const Pt p{o.x + rest[2], o.y + rest[3]};
                    b.cubic_to(c1, c2, p);
                    ctrl = c2;
                    cur = p;
                    next_kind = 'C';
                    break;
                }
                case 'Q': case 'q':
                case 'T': case 't': {
                    const bool smooth = c == 'T' || c == 't';
                    if (!numbers(v, smooth ? 2 : 4)) return false;
                    const Pt c1 = smooth ? (kind == 'Q' ? Pt{2 * cur.x - ctrl.x, 2 * cur.y - ctrl.y} : cur)
                                         : Pt{o.x + v[0], o.y + v[1]};
                    const double* rest = smooth ? v : v + 2;
                    const Pt p{o.x + rest[0], o.y + rest[1]};
                    b.quad_to(c1, p);
                    // The mirrored point is stored as well, so a run of T commands keeps
                    // reflecting its own result.
                    ctrl = c1;
                    cur = p;
                    next_kind = 'Q';
                    break;
                }
                case 'A': case 'a': {
                    bool large = false, sweep = false;
                    if (!numbers(v, 3)) return false;
                    s.skip_separator();
                    // Flags are read as single characters because they may run into what follows:
                    // "0110" is flag 0, flag 1 and then the number 10.
                    if (!s.flag(large)) return false;
                    s.skip_separator();
                    if (!s.flag(sweep)) return false;
                    s.skip_separator();
                    if (!numbers(v + 3, 2)) return false;
                    const Pt p{o.x + v[3], o.y + v[4]};
                    b.arc_to(v[0], v[1], v[2], large, sweep, p);
                    cur = p;
                    break;
                }
                default:
                    return false;
            }
            // Stays 0 for commands other than curves, so a smooth curve after a line or an arc
            // does not reuse an old control point.
            kind = next_kind;
            if (!b.ok()) return false;
            // Another set of arguments repeats the command.
            s.skip_space();
            if (s.peek() == ',') {
                // A comma promises another set of arguments, so "L1 2,Z" fails.
                s.advance();
                s.skip_space();
                if (!s.starts_number()) return false;
            }
            // Without a number the outer loop goes on and expects a command letter or the end of
            // the data.
            if (!s.starts_number()) break;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Pixels. A canvas holds straight RGBA; masks hold coverage over a shape's box.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) × [y0, y1)
    int w() const { return x1 - x0; }
    int h() const { return y1 - y0; }
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// Coverage over a shape's box, with the columns each row touched (relative to the box): the
// rest is zero, and the buffer is all zero again once the shape is drawn, so a shape pays for
// the pixels it marks rather than for its box.
class Mask {
public:
    // A mask that is not used marks nothing and holds no pixels.
    void start(const Box& b, bool used) {
        box_ = b;
        const std::size_t area = static_cast<std::size_t>(b.w()) * b.h();
        // The buffer only grows, and clear() leaves it all zero, so it can be reused for a box of
        // another width without wiping it.
        if (used && cov_.size() < area) cov_.resize(area, 0);
        // A low column of w with a high column of −1 marks an untouched row. The first min and max
        // replace both, and loops from low to high do not run.
        lo_.assign(static_cast<std::size_t>(b.h()), b.w());
        hi_.assign(static_cast<std::size_t>(b.h()), -1);
    }
    const Box& box() const { return box_; }
    // Row y (absolute) from column 0 of the box, after marking columns c0..c1 (relative) of it.
    std::uint8_t* row(int y, int c0, int c1) {
        const std::size_t r = static_cast<std::size_t>(y - box_.y0);
        lo_[r] = std::min(lo_[r], c0);
        hi_[r] = std::max(hi_[r], c1);
        // Points at column 0 of the box and not at c0, so callers index it with box-relative
        // columns.
        return cov_.data() + r * box_.w();
    }
    const std::uint8_t* row(int y) const { return cov_.data() + static_cast<std::size_t>(y - box_.y0) * box_.w(); }
    int lo(int y) const { return lo_[static_cast<std::size_t>(y - box_.y0)]; }
    int hi(int y) const { return hi_[static_cast<std::size_t>(y - box_.y0)]; }
    // Must run while box_ is still that of the shape just drawn, since the row offsets come from
    // its width. Starting another shape first would leave old coverage behind.
    void clear() {
        for (std::size_t r = 0; r < lo_.size(); ++r)
            if (lo_[r] <= hi_[r]) {
                std::uint8_t* line = cov_.data() + r * box_.w();
                std::fill(line + lo_[r], line + hi_[r] + 1, std::uint8_t{0});
            }
    }

private:
    Box box_;
    std::vector<std::uint8_t> cov_;
    std::vector<int> lo_, hi_;
};

std::uint8_t to_byte(float v) {
    if (!(v > 0)) return 0;  // NaN too
    // Rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128.
    return static_cast<std::uint8_t>(std::min(v, 1.0f) * 255.0f + 0.5f);
}

// The columns of a row whose centres lie within distance r of segment ab: a capsule is
// convex, so they form one interval, bounded by the end discs' chords and the long sides.
bool capsule_span(Pt a, Pt b, double r, double y, double& lo, double& hi) {
    // Starts as an empty interval, which the discs and sides widen; if nothing touches the row, lo
    // stays above hi and the result is false. For a = (0,0), b = (10,0), r = 2 and y = 1, the
    // discs give about −1.73 to 11.73.
    lo = HUGE_VAL;
    hi = -HUGE_VAL;
    for (Pt c : {a, b}) {
        const double dy = y - c.y;
        if (std::fabs(dy) <= r) {
            const double h = std::sqrt(r * r - dy * dy);
            lo = std::min(lo, c.x - h);
            hi = std::max(hi, c.x + h);
        }
    }
    const double dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);  // pixel coordinates: no overflow
    if (len > 0) {
        // The segment's normal scaled to length r; adding and subtracting it gives the two long
        // sides. A segment of zero length has no direction and is covered by its end discs alone.
        const double nx = -dy / len * r, ny = dx / len * r;
        for (double side : {-1.0, 1.0}) {
            const Pt p{a.x + side * nx, a.y + side * ny}, q{b.x + side * nx, b.y + side * ny};
            if (p.y == q.y) {
                if (p.y == y) {
                    lo = std::min({lo, p.x, q.x});
                    hi = std::max({hi, p.x, q.x});
                }
            } else if ((p.y - y) * (q.y - y) <= 0) {
                // Reached when the side's ends lie on opposite sides of the row or on it. Their y
                // values differ here, so the division is defined.
                const double x = p.x + (y - p.y) / (q.y - p.y) * (q.x - p.x);
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        }
    }
    return lo <= hi;
}

// Adds one round-ended segment of width w to a stroke mask.
void stroke_segment(Mask& m, Pt a, Pt b, double w) {
    const Box& box = m.box();
    // Coverage falls from 1 to 0 between `inner` and `outer`, one pixel apart. For w = 2 these are
    // 0.5 and 1.5, so a centre at distance 1.2 gets 0.3.
    const double hw = w / 2, outer = hw + 0.5, inner = hw - 0.5;
    const double thin = std::min(w, 1.0);  // a line narrower than a pixel covers at most its width
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    // Rows are chosen by their centres at row + 0.5. A level line at y = 5 with outer = 1.5 covers
    // rows 3 to 6, whose centres run from 3.5 to 6.5. Cutting to the box keeps the writes inside
    // the mask.
    const int r0 = std::max(box.y0, static_cast<int>(std::ceil(std::min(a.y, b.y) - outer - 0.5)));
    const int r1 = std::min(box.y1 - 1, static_cast<int>(std::floor(std::max(a.y, b.y) + outer - 0.5)));
    for (int row = r0; row <= r1; ++row) {
        const double cy = row + 0.5;
        double lo, hi;
        if (!capsule_span(a, b, outer, cy, lo, hi)) continue;
        const int c0 = std::max(box.x0, static_cast<int>(std::ceil(lo - 0.5)));
        const int c1 = std::min(box.x1 - 1, static_cast<int>(std::floor(hi - 0.5)));
        if (c0 > c1) continue;
        // Columns deep inside the stroke are fully covered without measuring.
        int f0 = c1 + 1, f1 = c1;
        double ilo, ihi;
        if (w >= 1 && inner > 0 && capsule_span(a, b, inner, cy, ilo, ihi)) {
            f0 = std::max(c0, static_cast<int>(std::ceil(ilo - 0.5)));
            f1 = std::min(c1, static_cast<int>(std::floor(ihi - 0.5)));
            // With no solid columns the range is set empty just past c1, so the first loop below
            // measures the whole row.
            if (f0 > f1) f0 = c1 + 1, f1 = c1;
        }
        std::uint8_t* line = m.row(row, c0 - box.x0, c1 - box.x0);
        auto measure = [&](int col) {
            const double px = col + 0.5 - a.x, py = cy - a.y;
            // The position along the segment of the point nearest to the pixel's centre, clamped
            // to the ends below; that clamp is what rounds the caps. A segment of zero length
            // measures the distance to its single point.
            double t = len2 > 0 ? (px * dx + py * dy) / len2 : 0.0;
            t = std::clamp(t, 0.0, 1.0);
            const double ex = px - t * dx, ey = py - t * dy, d = std::sqrt(ex * ex + ey * ey);
            // A stroke of width 0.4 has outer = 0.7, but a centre right on the line gets 0.4, its
            // share of the pixel.
            const double cov = std::clamp(std::min(outer - d, thin), 0.0, 1.0);
            const std::uint8_t v = to_byte(static_cast<float>(cov));
            std::uint8_t& cell = line[col - box.x0];
            // Keeps the larger value and does not add, so neighbouring segments that overlap at a
            // join do not darken it: 128 over 128 stays 128.
            if (v > cell) cell = v;
        };
        for (int col = c0; col <= std::min(c1, f0 - 1); ++col) measure(col);
        if (f0 <= f1) std::fill(line + (f0 - box.x0), line + (f1 - box.x0) + 1, std::uint8_t{255});
        // If there was no solid range this starts at c1 + 1 and does nothing, since the first loop
        // has measured every column.
        for (int col = std::max(f0 > f1 ? c1 + 1 : f1 + 1, c0); col <= c1; ++col) measure(col);
    }
}

// A subpath of one point, such as a bare move, has no segment and leaves no mark.
void stroke_mask(Mask& m, const std::vector<Subpath>& paths, double w) {
    for (const Subpath& sp : paths)
        for (std::size_t i = 1; i < sp.points.size(); ++i) stroke_segment(m, sp.points[i - 1], sp.points[i], w);
}

struct Edge {
    double x0, y0, x1, y1;  // y0 < y1
    // 1 if the outline ran towards larger y, −1 if the ends were swapped to keep y0 < y1. The
    // winding count adds these up.
    int dir;
};

// Every subpath is closed for filling.
void fill_mask(Mask& m, const std::vector<Subpath>& paths, bool even_odd) {
    const Box& box = m.box();
    std::vector<Edge> edges;
    for (const Subpath& sp : paths) {
        const std::size_t n = sp.points.size();
        if (n < 2) continue;
        for (std::size_t i = 0; i < n; ++i) {
            // The modulo joins the last point to the first. In a subpath that is already closed
            // the two are equal, and the extra edge is dropped just below.
            const Pt a = sp.points[i], b = sp.points[(i + 1) % n];
            // A level edge crosses no sub-row, and its zero height would be a divisor later.
            if (a.y == b.y) continue;
            if (a.y < b.y) edges.push_back({a.x, a.y, b.x, b.y, 1});
            else edges.push_back({b.x, b.y, a.x, a.y, -1});
        }
    }
    if (edges.empty()) return;
    // Sorted by top, so that edges can join the active list in one pass as the rows go down.
    std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.y0 < r.y0; });
    const int w = box.w();
    // One more element than the box has columns: a span clamped to the right border gives ib = w
    // and writes there.
    std::vector<float> cover(static_cast<std::size_t>(w) + 1), delta(static_cast<std::size_t>(w) + 1);
    std::vector<const Edge*> active;
    std::vector<std::pair<double, int>> cross;
    std::size_t next = 0;
    const float weight = 1.0f / kFillRows;
    int lo = w, hi = -1;  // the columns the row's spans reach
    // Adds one sub-row's span without touching its middle columns. From 1.25 to 4.5 (relative to
    // the box), column 1 gets 0.75, column 4 gets 0.5, and delta gains at 2 and loses at 4, so
    // that its running sum fills columns 2 and 3. Each amount is scaled by 1/16.
    auto add_span = [&](double xa, double xb) {
        xa = std::clamp(xa - box.x0, 0.0, static_cast<double>(w));
        xb = std::clamp(xb - box.x0, 0.0, static_cast<double>(w));
        if (xb <= xa) return;
        const int ia = static_cast<int>(xa), ib = static_cast<int>(xb);
        lo = std::min(lo, ia);
        hi = std::max(hi, std::min(ib, w - 1));
        if (ia == ib) {
            cover[ia] += static_cast<float>(xb - xa) * weight;
            return;
        }
        cover[ia] += static_cast<float>(ia + 1 - xa) * weight;
        delta[ia + 1] += weight;
        delta[ib] -= weight;
        cover[ib] += static_cast<float>(xb - ib) * weight;
    };
    for (int row = box.y0; row < box.y1; ++row) {
        while (next < edges.size() && edges[next].y0 < row + 1) active.push_back(&edges[next++]);
        // Drops edges that end at or above this row, including those that lie wholly above the
        // box.
        std::erase_if(active, [row](const Edge* e) { return e->y1 <= row; });
        if (active.empty() && next >= edges.size()) break;
        lo = w;
        hi = -1;
        for (int k = 0; k < kFillRows; ++k) {
            // Sub-rows are sampled at their centres: row 3 with k = 0 looks at y = 3.03125.
            const double y = row + (k + 0.5) / kFillRows;
            cross.clear();
            // The top end counts and the bottom end does not, so a corner shared by two edges
            // going the same way is crossed once and not twice.
            for (const Edge* e : active)
                if (e->y0 <= y && y < e->y1) cross.emplace_back(e->x0 + (y - e->y0) / (e->y1 - e->y0) * (e->x1 - e->x0), e->dir);
            std::sort(cross.begin(), cross.end());
            int winding = 0;
            for (std::size_t i = 0; i + 1 < cross.size(); ++i) {
                // The sum of directions to the right of this crossing. Inside two nested squares
                // drawn the same way round it is 2: filled under nonzero, a hole under even-odd.
                winding += cross[i].second;
                const bool inside = even_odd ? (winding & 1) != 0 : winding != 0;
                if (inside) add_span(cross[i].first, cross[i + 1].first);
            }
        }
        if (lo > hi) continue;
        std::uint8_t* line = m.row(row, lo, hi);
        // The running sum of delta, which carries the full coverage of the spans' middle columns
        // from left to right.
        float run = 0;
        for (int x = lo; x <= hi; ++x) {
            run += delta[x];
            line[x] = to_byte(std::clamp(cover[x] + run, 0.0f, 1.0f));
        }
        // Back to zero for the next row.
        std::fill(cover.begin() + lo, cover.begin() + hi + 2, 0.0f);
        // Clears one column past hi as well, because a span may write its closing entry there.
        // Since hi is at most w − 1, the end stays within the w + 1 elements.
        std::fill(delta.begin() + lo, delta.begin() + hi + 2, 0.0f);
    }
}

struct Canvas {
    int size = 0;
    // Four bytes per pixel, row by row, with the colour not multiplied by alpha.
    std::vector<std::uint8_t> rgba;  // straight
};

// Source-over of a premultiplied colour onto a straight pixel.
void blend(std::uint8_t* d, float r, float g, float b, float a) {
    // Also keeps oa above zero, so the division below is defined.
    if (a <= 0) return;
    const float da = d[3] / 255.0f, keep = 1 - a;
    const float oa = a + da * keep;
    // Brings a stored byte to 0..1 and multiplies it by what remains of its alpha, and `inv`
    // undoes the multiplication for the result. Half-opaque white over opaque black: r = 0.5, oa =
    // 1, so the channel becomes 128.
    const float k = da * keep / 255.0f, inv = 1 / oa;
    d[0] = to_byte((r + d[0] * k) * inv);
    d[1] = to_byte((g + d[1] * k) * inv);
    d[2] = to_byte((b + d[2] * k) * inv);
    d[3] = to_byte(oa);
}

// ---------------------------------------------------------------------------------------------
// The document.
class Renderer {
public:
    explicit Renderer(int pixels) : pixels_(pixels) {}

    // Draws while it reads, so after a failure the canvases may hold part of the drawing; the
    // caller must then discard them.
    bool run(std::string_view text) {
        XmlReader xml(text);
        Tag tag;
        if (xml.next(tag) != Read::tag || tag.end || tag.name != "svg") return false;
        Style root;
        double opacity = 1;
        if (!read_root(tag, root, opacity)) return false;
        // The base canvas belongs to no frame and is never popped, so pop() always has something
        // to blend onto. A translucent root gets a second canvas above it.
        layers_.push_back(blank());
        frames_.push_back({"svg", root, opacity, false, opacity < 1});
        if (opacity < 1) layers_.push_back(blank());
        if (tag.empty) pop();
        // Runs until the root's own end tag is popped. A self-closing root has been popped
        // already, and the loop is skipped.
        while (!frames_.empty()) {
            // Running out of text while an element is open counts as a failure too.
            if (xml.next(tag) != Read::tag) return false;
            if (tag.end) {
                if (tag.name != frames_.back().name) return false;
                pop();
            } else if (!element(tag)) {
                return false;
            }
        }
        // Only comments may follow the drawing.
        return xml.next(tag) == Read::done;
    }

    // Moves the base canvas out, so it can be called once, after run() has returned true.
    shell::RgbaImage take() {
        shell::RgbaImage img;
        img.width = img.height = pixels_;
        img.pixels = std::move(layers_.front().rgba);
        // Very faint coverage can round to alpha 0 yet leave a colour behind. Such pixels are set
        // to zero, so transparent pixels are all alike.
        for (std::size_t i = 0; i < img.pixels.size(); i += 4)
            if (img.pixels[i + 3] == 0) img.pixels[i] = img.pixels[i + 1] = img.pixels[i + 2] = 0;
        return img;
    }

private:
    struct Frame {
        // A view into the SVG text, compared with the end tag.
        std::string_view name;
        Style style;
        double opacity;
        bool shape;  // a drawn element: no children
        bool layer;  // drawn into a layer of its own, composited at its end
    };

    Canvas blank() const {
        Canvas c;
        c.size = pixels_;
        // At 4096 pixels one canvas takes 64 MiB, and each open translucent group holds one.
        c.rgba.assign(static_cast<std::size_t>(pixels_) * pixels_ * 4, 0);
        return c;
    }

    bool read_root(const Tag& tag, Style& st, double& opacity) {
        std::vector<double> vb;
        bool has_vb = false, has_w = false, has_h = false;
        double w = 0, h = 0;
        for (const Attribute& a : tag.attributes) {
            switch (apply_presentation(st, opacity, a.name, a.value)) {
                // `continue` goes on to the next attribute, while the `break` for `no` just leaves
                // the switch for the root's own attributes below.
                case Applied::yes: continue;
                case Applied::error: return false;
                case Applied::no: break;
            }
            if (a.name == "xmlns") {
                if (a.value != "http://www.w3.org/2000/svg") return false;
            } else if (a.name == "xmlns:xlink" || a.name == "version") {
            } else if (a.name == "viewBox") {
                if (!parse_numbers(a.value, vb) || vb.size() != 4 || !(vb[2] > 0) || !(vb[3] > 0)) return false;
                has_vb = true;
            } else if (a.name == "width") {
                if (!parse_number(a.value, w) || !(w > 0)) return false;
                has_w = true;
            } else if (a.name == "height") {
                if (!parse_number(a.value, h) || !(h > 0)) return false;
                has_h = true;
            } else if (a.name == "preserveAspectRatio") {
                const std::string_view v = trim(a.value);
                // Only the default alignment is accepted, because the centring below does nothing
                // else.
                if (v != "xMidYMid" && v != "xMidYMid meet") return false;
            } else {
                return false;
            }
        }
        // The document's own size is fitted into the square first, then the view box into
        // that, both centred with their aspect kept.
        const double n = pixels_;
        double dx = 0, dy = 0, dw = n, dh = n;
        if (has_w && has_h) {
            // A 48 × 24 document at 24 pixels gives k = 0.5, an area of 24 × 12, and 6 empty
            // pixels above and below it.
            const double k = std::min(n / w, n / h);
            dw = w * k;
            dh = h * k;
            dx = (n - dw) / 2;
            dy = (n - dh) / 2;
        }
        if (!has_vb) {
            // Without a view box the width and height take its place, so both are needed.
            if (!has_w || !has_h) return false;
            vb = {0, 0, w, h};
        }
        // One scale for both axes, the smaller, so that the view box fits. "0 0 24 12" at 48
        // pixels without a size gives scale 2 and ty = 12, which centres it.
        scale_ = std::min(dw / vb[2], dh / vb[3]);
        tx_ = dx + (dw - vb[2] * scale_) / 2 - vb[0] * scale_;
        ty_ = dy + (dh - vb[3] * scale_) / 2 - vb[1] * scale_;
        // Extreme sizes can overflow or vanish in these divisions. element() divides by the scale,
        // so it must be finite and above zero.
        return std::isfinite(scale_) && scale_ > 0 && std::isfinite(tx_) && std::isfinite(ty_);
    }

    // Closes the innermost element. If it had a canvas of its own, that is taken off first and
    // then blended onto the one below with the group's opacity.
    void pop() {
        Frame f = frames_.back();
        frames_.pop_back();
        if (f.layer) {
            Canvas top = std::move(layers_.back());
            layers_.pop_back();
            Canvas& under = layers_.back();
            const float k = static_cast<float>(f.opacity) / 255.0f;
            for (std::size_t i = 0; i < top.rgba.size(); i += 4) {
                const std::uint8_t* s = &top.rgba[i];
                const float a = s[3] * k;
                // blend() wants the source premultiplied, so the straight colour is multiplied by
                // the alpha that already includes the opacity.
                blend(&under.rgba[i], s[0] / 255.0f * a, s[1] / 255.0f * a, s[2] / 255.0f * a, a);
            }
        }
    }

    bool element(const Tag& tag) {
        // A shape may be followed by nothing but its own end tag. The depth limit counts the root
        // as well.
        if (frames_.back().shape || static_cast<int>(frames_.size()) >= kMaxDepth) return false;
        // A copy, so that this element's attributes do not reach its siblings.
        Style st = frames_.back().style;
        double opacity = 1;
        std::vector<Attribute> geometry;
        for (const Attribute& a : tag.attributes) {
            switch (apply_presentation(st, opacity, a.name, a.value)) {
                case Applied::yes: break;
                case Applied::error: return false;
                case Applied::no: geometry.push_back(a); break;
            }
        }
        if (tag.name == "g") {
            if (!geometry.empty()) return false;
            // A translucent group is first drawn whole and then faded, so overlapping children do
            // not show through each other. Fading each child by itself would give a different
            // picture.
            const bool layer = opacity < 1;
            if (layer) layers_.push_back(blank());
            frames_.push_back({tag.name, st, opacity, false, layer});
            if (tag.empty) pop();
            return true;
        }
        // The outline is built in drawing units, so the pixel tolerance is converted: 0.05 pixel
        // at scale 2 is 0.025 units.
        PathBuilder path(kTolerance / scale_);
        if (!shape(tag.name, geometry, path)) return false;
        if (!draw(path.paths(), st, opacity)) return false;
        // Already drawn; the frame is there to match the end tag. Its layer flag is false, so
        // pop() does not apply the opacity a second time.
        if (!tag.empty) frames_.push_back({tag.name, st, opacity, true, false});
        return true;
    }

    // The outline of a drawn element; false for an unknown element or attribute or a value
    // that is not allowed.
    static bool shape(std::string_view name, const std::vector<Attribute>& attrs, PathBuilder& b) {
        // Fills out[i] for the i-th listed name. An unlisted attribute fails the element, and one
        // that is absent keeps its 0 with `given` false.
        auto numbers = [&attrs](std::initializer_list<std::string_view> names, double* out, bool* given) {
            for (const Attribute& a : attrs) {
                std::size_t i = 0;
                for (std::string_view n : names) {
                    if (a.name == n) break;
                    ++i;
                }
                if (i == names.size() || !parse_number(a.value, out[i])) return false;
                given[i] = true;
            }
            return true;
        };
        double v[6] = {0, 0, 0, 0, 0, 0};
        bool given[6] = {false, false, false, false, false, false};
        if (name == "path") {
            if (attrs.size() > 1 || (attrs.size() == 1 && attrs[0].name != "d")) return false;
            return attrs.empty() || parse_path(attrs[0].value, b);
        }
        if (name == "circle" || name == "ellipse") {
            const bool circle = name == "circle";
            if (circle ? !numbers({"cx", "cy", "r"}, v, given) : !numbers({"cx", "cy", "rx", "ry"}, v, given)) return false;
            const double rx = v[2], ry = circle ? v[2] : v[3];
            if (rx < 0 || ry < 0) return false;
            // A zero radius draws nothing but is no error.
            if (rx == 0 || ry == 0) return true;
            const double cx = v[0], cy = v[1];
            b.move_to({cx + rx, cy});
            // Four quarter arcs, because arc_to omits an arc whose ends coincide and a full turn
            // could not be drawn as one.
            b.arc_to(rx, ry, 0, false, true, {cx, cy + ry});
            b.arc_to(rx, ry, 0, false, true, {cx - rx, cy});
            b.arc_to(rx, ry, 0, false, true, {cx, cy - ry});
            b.arc_to(rx, ry, 0, false, true, {cx + rx, cy});
            b.close();
            return true;
        }
        if (name == "line") {
            if (!numbers({"x1", "y1", "x2", "y2"}, v, given)) return false;
            b.move_to({v[0], v[1]});
            b.line_to({v[2], v[3]});
            return true;
        }
        if (name == "rect") {
            if (!numbers({"x", "y", "width", "height", "rx", "ry"}, v, given)) return false;
            const double x = v[0], y = v[1], w = v[2], h = v[3];
            double rx = v[4], ry = v[5];
            if (w < 0 || h < 0 || rx < 0 || ry < 0) return false;
            if (w == 0 || h == 0) return true;
            // A radius given alone serves for both axes, and each is then limited to half its
            // side. With rx = 4 on a 20 × 6 rectangle, ry becomes 4 and is cut to 3.
            if (given[4] && !given[5]) ry = rx;
            if (given[5] && !given[4]) rx = ry;
            rx = std::min(rx, w / 2);
            ry = std::min(ry, h / 2);
            if (rx == 0 || ry == 0) {
                b.move_to({x, y});
                b.line_to({x + w, y});
                b.line_to({x + w, y + h});
                b.line_to({x, y + h});
                b.close();
                return true;
            }
            // Starts after the top left corner and goes round clockwise on screen, one quarter arc
            // per corner.
            b.move_to({x + rx, y});
            b.line_to({x + w - rx, y});
            b.arc_to(rx, ry, 0, false, true, {x + w, y + ry});
            b.line_to({x + w, y + h - ry});
            b.arc_to(rx, ry, 0, false, true, {x + w - rx, y + h});
            b.line_to({x + rx, y + h});
            b.arc_to(rx, ry, 0, false, true, {x, y + h - ry});
            b.line_to({x, y + ry});
            b.arc_to(rx, ry, 0, false, true, {x + rx, y});
            b.close();
            return true;
        }
        if (name == "polyline" || name == "polygon") {
            std::vector<double> pts;
            if (attrs.size() > 1 || (attrs.size() == 1 && attrs[0].name != "points")) return false;
            if (!attrs.empty() && !parse_numbers(attrs[0].value, pts)) return false;
            if (pts.size() % 2 != 0) return false;
            if (pts.empty()) return true;
            b.move_to({pts[0], pts[1]});
            for (std::size_t i = 2; i < pts.size(); i += 2) b.line_to({pts[i], pts[i + 1]});
            if (name == "polygon") b.close();
            return b.ok();
        }
        return false;
    }

    bool draw(std::vector<Subpath>& paths, const Style& st, double opacity) {
        const bool filled = st.fill.kind != Paint::none && st.fill_opacity > 0;
        const bool stroked = st.stroke.kind != Paint::none && st.stroke_opacity > 0 && st.stroke_width > 0;
        // This check comes before the early exit below, so an unsupported stroke fails the drawing
        // even at opacity 0. The default style is not round, so a stroked drawing has to set both
        // properties.
        if (stroked && !(st.round_caps && st.round_joins)) return false;  // only round ends are drawn
        if ((!filled && !stroked) || opacity <= 0) return true;
        // Into pixels, and the box the marks can reach.
        double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
        for (Subpath& sp : paths)
            for (Pt& p : sp.points) {
                // The points are changed in place from drawing units to pixels, so an outline can
                // be drawn only once.
                p = {p.x * scale_ + tx_, p.y * scale_ + ty_};
                // Written as negated comparisons so that NaN is refused along with distant points.
                if (!(std::fabs(p.x) <= kMaxReach) || !(std::fabs(p.y) <= kMaxReach)) return false;
                x0 = std::min(x0, p.x);
                y0 = std::min(y0, p.y);
                x1 = std::max(x1, p.x);
                y1 = std::max(y1, p.y);
            }
        // No points were found, so the bounds never moved: there is nothing to draw.
        if (x0 > x1) return true;
        const double width = st.stroke_width * scale_;
        if (!(width <= kMaxReach)) return false;
        // Half the stroke width plus one pixel for the soft edge, which reaches half a pixel
        // further: a width of 4 gives 3.
        const double reach = (stroked ? width / 2 : 0) + 1;
        const double n = pixels_;
        Box box;
        // Clamped to the canvas before the cast, so the box, and with it every row and column the
        // masks hand out, stays within the image.
        box.x0 = static_cast<int>(std::floor(std::clamp(x0 - reach, 0.0, n)));
        box.y0 = static_cast<int>(std::floor(std::clamp(y0 - reach, 0.0, n)));
        box.x1 = static_cast<int>(std::ceil(std::clamp(x1 + reach, 0.0, n)));
        box.y1 = static_cast<int>(std::ceil(std::clamp(y1 + reach, 0.0, n)));
        if (box.empty()) return true;
        Mask& fill = fill_;
        Mask& stroke = stroke_;
        // Both masks are started even if one is unused, because the row loop below asks both for
        // their column range.
        fill.start(box, filled);
        stroke.start(box, stroked);
        if (filled) fill_mask(fill, paths, st.even_odd);
        if (stroked) stroke_mask(stroke, paths, width);
        const Colour fc = st.fill.kind == Paint::current ? st.color : st.fill.c;
        const Colour sc = st.stroke.kind == Paint::current ? st.color : st.stroke.c;
        // Divided by 255 here, so that multiplying by a mask byte gives an alpha from 0 to 1.
        const float fo = static_cast<float>(st.fill_opacity) / 255.0f, so = static_cast<float>(st.stroke_opacity) / 255.0f;
        const float op = static_cast<float>(opacity);
        // With one colour (the usual drawing), a pixel that is empty or already of that colour
        // only gains coverage.
        const bool one_colour = !filled || !stroked || (fc.r == sc.r && fc.g == sc.g && fc.b == sc.b);
        const Colour oc = stroked ? sc : fc;
        const std::uint8_t ob[3] = {to_byte(oc.r), to_byte(oc.g), to_byte(oc.b)};
        Canvas& c = layers_.back();
        for (int y = box.y0; y < box.y1; ++y) {
            // A row that neither mask touched gives lo = w and hi = −1, and its pixel loop does
            // not run.
            const int lo = std::min(fill.lo(y), stroke.lo(y)), hi = std::max(fill.hi(y), stroke.hi(y));
            const std::uint8_t* fr = filled ? fill.row(y) : nullptr;
            const std::uint8_t* sr = stroked ? stroke.row(y) : nullptr;
            std::uint8_t* d = &c.rgba[(static_cast<std::size_t>(y) * pixels_ + box.x0 + std::max(lo, 0)) * 4];
            for (int x = lo; x <= hi; ++x, d += 4) {
                // The stroke over the fill, then the element's opacity.
                const std::uint8_t fm = fr ? fr[x] : 0, sm = sr ? sr[x] : 0;
                if ((fm | sm) == 0) continue;
                const float fa = fm * fo, sa = sm * so;
                // Fill and stroke are joined before the opacity is applied, so the fill does not
                // show through a faded stroke. With sa = 0.5, fa = 1 and op = 0.5 this is 1 × 0.5
                // = 0.5.
                const float a = (sa + fa * (1 - sa)) * op;
                if (one_colour && (d[3] == 0 || (d[0] == ob[0] && d[1] == ob[1] && d[2] == ob[2]))) {
                    d[0] = ob[0];
                    d[1] = ob[1];
                    d[2] = ob[2];
                    d[3] = to_byte(a + d[3] / 255.0f * (1 - a));
                    continue;
                }
                // Premultiplied, as blend() expects: the stroke's share plus the part of the fill
                // it leaves visible.
                const float r = sc.r * sa + fc.r * fa * (1 - sa);
                const float g = sc.g * sa + fc.g * fa * (1 - sa);
                const float b = sc.b * sa + fc.b * fa * (1 - sa);
                blend(d, r * op, g * op, b * op, a);
            }
        }
        // Must come before the next shape calls start(), which replaces the box that the clearing
        // depends on.
        fill.clear();
        stroke.clear();
        return true;
    }

    int pixels_;
    // A drawing point p lands on pixel p · scale_ + (tx_, ty_). read_root sets these before the
    // first element is read.
    double scale_ = 1, tx_ = 0, ty_ = 0;
    std::vector<Frame> frames_;
    // The base canvas at the front, then one for each open translucent group; draw() writes to the
    // last.
    std::vector<Canvas> layers_;
    Mask fill_, stroke_;  // kept from shape to shape
};

}  // namespace

std::optional<shell::RgbaImage> rasterize_svg(std::string_view svg, int pixels) {
    // The size limit bounds the memory of a canvas, and the text limit the work of parsing.
    if (pixels <= 0 || pixels > 4096 || svg.empty() || svg.size() > kMaxText) return std::nullopt;
    Renderer r(pixels);
    // A failed run gives no image, never a partly drawn one.
    if (!r.run(svg)) return std::nullopt;
    return r.take();
}

}  // namespace orva
