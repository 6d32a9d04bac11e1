#include "base/strict_json.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"

namespace base::json {

namespace {

// Builds the tree and rejects what the lexer lets through: duplicate keys in one object (when
// asked) and nesting deeper than the limit. Everything else (grammar, UTF-8 inside strings,
// trailing text) is the lexer's.
class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit TreeBuilder(const ParseOptions& options) : options_(options) {}

    Node root;

    bool null() override { return add(Node{}); }
    bool boolean(bool v) override {
        Node n;
        n.kind = Node::Kind::Bool;
        n.boolean = v;
        return add(std::move(n));
    }
    bool number_integer(number_integer_t v) override {
        Node n = number(static_cast<float>(v));
        n.integer = true;
        n.negative = v < 0;
        n.magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        return add(std::move(n));
    }
    bool number_unsigned(number_unsigned_t v) override {
        Node n = number(static_cast<float>(v));
        n.integer = true;
        n.magnitude = v;
        return add(std::move(n));
    }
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
        if (options_.reject_duplicate_keys && !f.seen.insert(k).second) return false;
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
    const ParseOptions& options_;
    std::vector<Frame> stack_;
    std::size_t nodes_ = 0;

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
            return &root;
        }
        Node* parent = stack_.back().node;
        parent->items.push_back(std::move(n));
        return &parent->items.back();
    }
    bool add(Node&& n) {
        if (++nodes_ > options_.max_nodes) return false;
        place(std::move(n));
        return true;
    }
    bool open(Node::Kind kind) {
        if (stack_.size() >= static_cast<std::size_t>(options_.max_depth)) return false;
        if (++nodes_ > options_.max_nodes) return false;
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

}  // namespace

std::optional<Node> parse_strict(std::string_view text, const ParseOptions& options) {
    if (!valid_utf8(text)) return std::nullopt;
    // The lexer would skip a byte-order mark; here it is text before the value.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    TreeBuilder builder(options);
    try {
        if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                       /*strict=*/true, /*ignore_comments=*/false))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return std::move(builder.root);
}

}  // namespace base::json
