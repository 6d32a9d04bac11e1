#pragma once
// A strict JSON reader for the program's own files: the whole text must be one well-formed
// value in valid UTF-8, without a byte-order mark, nested at most `max_depth` levels. The
// result is a small value tree that the readers of each file walk with their own rules.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base::json {

struct Node {
    enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    // Numbers. `number` is the nearest 32-bit float (±inf beyond the float range). A number
    // written without fraction or exponent that fits 64 bits is also an integer: `integer`
    // is set, `negative` gives its sign and `magnitude` its absolute value.
    float number = 0.0f;
    bool integer = false;
    bool negative = false;
    std::uint64_t magnitude = 0;
    std::string text;               // string value
    std::vector<std::string> keys;  // object keys in file order, parallel to `items`
    std::vector<Node> items;        // array values or object values
};

struct ParseOptions {
    bool reject_duplicate_keys = true;  // false: every member is kept, repeated keys included
    int max_depth = 128;                // arrays and objects nested deeper make the text invalid
    // More values than this make the text invalid: a tree node takes some 30 times the bytes of
    // a value as short as "[]," in the text, so a file's byte bound alone does not bound memory.
    std::size_t max_nodes = std::numeric_limits<std::size_t>::max();
};

// The tree of `text`, or nothing when the text is not acceptable as a whole.
std::optional<Node> parse_strict(std::string_view text, const ParseOptions& options = {});

// One member of a record: its key and how its value is read into the record.
template <class T>
struct Field {
    std::string_view key;
    bool (*read)(const Node&, T&);
};

// A record is an object (members in any order, unknown members skipped, a known member twice
// an error, missing members keep `out`'s value) or an array of its values in field order
// (missing trailing values keep theirs, surplus values are an error).
template <class T, std::size_t N>
bool read_record(const Node& n, const std::array<Field<T>, N>& fields, T& out) {
    if (n.kind == Node::Kind::Array) {
        if (n.items.size() > N) return false;
        for (std::size_t i = 0; i < n.items.size(); ++i)
            if (!fields[i].read(n.items[i], out)) return false;
        return true;
    }
    if (n.kind != Node::Kind::Object) return false;
    std::array<bool, N> seen{};
    for (std::size_t m = 0; m < n.keys.size(); ++m) {
        for (std::size_t f = 0; f < N; ++f) {
            if (n.keys[m] != fields[f].key) continue;
            if (seen[f]) return false;
            seen[f] = true;
            if (!fields[f].read(n.items[m], out)) return false;
            break;
        }
    }
    return true;
}

}  // namespace base::json
