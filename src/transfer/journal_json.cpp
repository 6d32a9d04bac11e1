/*
 * Turns file names into JSON nodes and back, and writes or removes the journal files that hold
 * them. A reader gets its node from member, and read_name adds the rules for a single name to what
 * read_bytes decodes. On malformed input the readers return false and leave the caller's value as
 * it was.
 */
#include "transfer/journal_json.hpp"

#include <system_error>
#include <utility>

#include "base/file_read.hpp"
#include "base/file_write.hpp"
#include "base/json_string.hpp"
#include "base/os_file.hpp"
#include "base/utf8.hpp"
#include "transfer/job_files.hpp"

namespace transfer::journal {

namespace fs = std::filesystem;

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Gives -1 for anything but the digits kHex writes, so uppercase hex is refused.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

void put_name(std::string& out, const fs::path& name) {
    const std::string bytes = base::os::name_bytes(name);
    if (base::valid_utf8(bytes)) return base::json::put_string(out, bytes);
    std::string hex;
    // A lone byte 0xE9 becomes "e9": the high half 14 picks 'e', the low half 9 picks '9'. Without
    // the cast, a signed char would give a negative index.
    for (const char ch : bytes) {
        hex += kHex[static_cast<unsigned char>(ch) >> 4];
        hex += kHex[static_cast<unsigned char>(ch) & 15];
    }
    out += "{\"hex\": ";
    base::json::put_string(out, hex);
    out += '}';
}

const base::json::Node* member(const base::json::Node& n, std::string_view key) {
    for (std::size_t m = 0; m < n.keys.size(); ++m)
        if (n.keys[m] == key) return &n.items[m];
    return nullptr;
}

bool read_bytes(const base::json::Node* n, std::string& out) {
    using Kind = base::json::Node::Kind;
    if (!n) return false;
    std::string bytes;
    if (n->kind == Kind::String) {
        bytes = n->text;
    } else if (n->kind == Kind::Object) {
        const base::json::Node* hex = member(*n, "hex");
        if (!hex || hex->kind != Kind::String || hex->text.size() % 2) return false;
        for (std::size_t i = 0; i < hex->text.size(); i += 2) {
            const int hi = hex_digit(hex->text[i]), lo = hex_digit(hex->text[i + 1]);
            if (hi < 0 || lo < 0) return false;
            bytes += static_cast<char>(hi * 16 + lo);
        }
    } else {
        return false;
    }
    // Checked after decoding, so a NUL spelled "00" in hex is caught too.
    if (bytes.find('\0') != std::string::npos) return false;
    out = std::move(bytes);
    return true;
}

bool read_name(const base::json::Node* n, fs::path& out) {
    std::string bytes;
    if (!read_bytes(n, bytes)) return false;
    // A '/' or ".." would let a name read from a journal reach outside its folder.
    if (bytes.empty() || bytes == "." || bytes == ".." || bytes.find('/') != std::string::npos) return false;
    out = fs::path(std::move(bytes));
    return true;
}

bool read_flag(const base::json::Node* n, bool& out) {
    if (!n) return true;
    if (n->kind != base::json::Node::Kind::Bool) return false;
    out = n->boolean;
    return true;
}

std::optional<std::string> write(const FileOps&, const fs::path& file, std::string_view text) {
    // The durable write flushes the folder's entries itself, after the rename into place.
    std::string err = base::write_file_atomic(file, text, base::kJournalMaxBytes);
    if (!err.empty()) return err;
    return std::nullopt;
}

// Neither result is reported, so a caller that must know whether the journal is gone tests its
// name afterwards, as settle_moved_in does.
void remove(const FileOps& ops, const fs::path& file) {
    (void)ops.unlink(file);
    sync_folder(ops, file.parent_path());
}

}  // namespace transfer::journal
