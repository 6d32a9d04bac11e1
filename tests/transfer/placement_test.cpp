// Placing files: free names, copies that are checked before they take a real name, moves that
// delete their source only after such a copy, no replacing and no following of links, nothing
// left behind by a failure, and the thumbnail cache entries of the paths involved dropped.
#include "transfer/placement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/file_id.hpp"
#include "base/language.hpp"
#include "decoder/thumb_cache.hpp"
#include "support/names.hpp"
#include "support/temp_dir.hpp"
#include "work/listing.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace transfer_placement_test {

namespace {

namespace fs = std::filesystem;
using testing_support::names_in;
using testing_support::TempDir;

// Bytes that differ from one position to the next, so that any shift or change shows.
std::string content(std::size_t size, unsigned seed = 1) {
    std::string s(size, '\0');
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (char& c : s) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// Six of the copier's 4 MiB pieces, the last one ragged: enough for pieces to be read back while
// later ones are written, and for others to be read back after the final flush.
constexpr std::size_t kLarge = (std::size_t{21} << 20) + 123;

void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::string s;
    if (!in) return s;
    in.seekg(0, std::ios::end);
    s.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(s.data(), static_cast<std::streamsize>(s.size()));
    return s;
}

std::string error_of(const transfer::PathResult& r) {
    const auto* e = std::get_if<std::string>(&r);
    return e ? *e : std::string();
}
fs::path path_of(const transfer::PathResult& r) {
    const auto* p = std::get_if<fs::path>(&r);
    return p ? *p : fs::path();
}

bool is_link(const fs::path& p) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(p, ec));
}

// A folder on the memory file system (else in the temporary folder): for moves between two file
// systems, and for the many large copies of the failure tables, whose flushes cost nothing there.
class MemoryDir {
public:
    MemoryDir() {
        std::error_code ec;
        const fs::path shm("/dev/shm");
        path_ = testing_support::make_unique_dir(fs::is_directory(shm, ec) ? shm : fs::temp_directory_path(), "vs-");
    }
    ~MemoryDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    MemoryDir(const MemoryDir&) = delete;
    MemoryDir& operator=(const MemoryDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(std::string_view name) const { return path_ / name; }
    fs::path write(std::string_view relative, const std::string& bytes) const {
        const fs::path p = path_ / relative;
        fs::create_directories(p.parent_path());
        write_file(p, bytes);
        return p;
    }

private:
    fs::path path_;
};

bool same_device(const fs::path& a, const fs::path& b) {
    const std::optional<base::FileId> ia = base::file_id(a), ib = base::file_id(b);
    return ia && ib && ia->device == ib->device;
}

// ---------------------------------------------------------------------------------------------
// The system's file operations, watched: each call is counted by what it does in the copy, a
// chosen call can fail without being done, writes can be altered, and a hook runs before each.

enum class Op {
    open_source, source_size, read_source, create_temp, write, write_out, wait_out, sync_file, drop_cache,
    set_direct, read_back, temp_size, close_temp, rename, open_folder, sync_folder, unlink
};

const char* op_name(Op op) {
    static const char* names[] = {"open_source", "source_size", "read_source", "create_temp", "write",
                                  "write_out",   "wait_out",    "sync_file",   "drop_cache",  "set_direct",
                                  "read_back",   "temp_size",   "close_temp",  "rename",      "open_folder",
                                  "sync_folder", "unlink"};
    return names[static_cast<int>(op)];
}

struct Fault {
    Op op;
    int nth = 1;          // the nth call of the op (among those with `path`, when it is given)
    int error = EIO;      // the error it fails with
    fs::path path = {};   // the file it must concern (rename: the source; unlink: the file)
};

class WatchedOps {
public:
    std::optional<Fault> fault;
    // Runs before every call: the op, its number, the path it concerns (empty for descriptors).
    std::function<void(Op, int, const fs::path&)> before;
    // Changes the bytes of a write before they are written.
    std::function<void(std::string&, std::uint64_t offset)> alter;
    // Reports reads that bypass the cache as switched on without switching them on, so that
    // their refusal can be played on any file system.
    bool pretend_direct = false;
    // Every rename fails with this error (0: none), as on a file system that can neither rename
    // without replacing nor link a second name.
    int rename_error = 0;
    struct Entry {
        Op op;
        fs::path path;
        std::uint64_t offset = 0, length = 0;  // of the descriptor operations on a range
    };
    std::vector<Entry> log;

    int calls(Op op) const { return counts_.count(op) ? counts_.at(op) : 0; }

    transfer::PlaceOptions options(std::optional<fs::path> cache_base = std::nullopt) const {
        transfer::PlaceOptions o;
        o.ops = &ops_;
        o.cache_base = std::move(cache_base);
        return o;
    }

    WatchedOps() {
        const transfer::FileOps& real = transfer::system_file_ops();
        ops_ = real;
        ops_.open_read = [this, real](const fs::path& p) {
            {
                // A copy in the making opened again, to be read back beside its writing.
                const std::lock_guard lock(mutex_);
                if (temp_paths_.count(p)) {
                    const int fd = real.open_read(p);
                    if (fd >= 0) readers_.insert(fd);
                    return fd;
                }
            }
            return call(Op::open_source, p, [&] { return real.open_read(p); });
        };
        ops_.create_new = [this, real](const fs::path& p) {
            const int fd = call(Op::create_temp, p, [&] { return real.create_new(p); });
            const std::lock_guard lock(mutex_);
            if (fd >= 0) temps_.insert(fd), temp_paths_.insert(p);
            return fd;
        };
        ops_.open_folder = [this, real](const fs::path& p) {
            const int fd = call(Op::open_folder, p, [&] { return real.open_folder(p); });
            const std::lock_guard lock(mutex_);
            if (fd >= 0) folders_.insert(fd);
            return fd;
        };
        ops_.read = [this, real](int fd, std::span<std::byte> b, std::uint64_t off) {
            return call(of_copy(fd) ? Op::read_back : Op::read_source, {}, [&] { return real.read(fd, b, off); }, {},
                        off, b.size());
        };
        ops_.write = [this, real](int fd, std::span<const std::byte> b, std::uint64_t off) {
            return call(Op::write, {}, [&]() -> std::int64_t {
                if (!alter) return real.write(fd, b, off);
                std::string copy(reinterpret_cast<const char*>(b.data()), b.size());
                alter(copy, off);
                // What was written reported as what was asked for, whatever the length written.
                const std::int64_t n = real.write(fd, std::as_bytes(std::span(copy)), off);
                return n < 0 ? n : std::min<std::int64_t>(n, static_cast<std::int64_t>(b.size()));
            }, {}, off, b.size());
        };
        ops_.size = [this, real](int fd) {
            return call(of_copy(fd) ? Op::temp_size : Op::source_size, {}, [&] { return real.size(fd); });
        };
        ops_.write_out = [this, real](int fd, std::uint64_t off, std::uint64_t len, bool wait) {
            return call(wait ? Op::wait_out : Op::write_out, {}, [&] { return real.write_out(fd, off, len, wait); }, {},
                        off, len);
        };
        ops_.sync = [this, real](int fd) {
            const bool folder = [&] {
                const std::lock_guard lock(mutex_);
                return folders_.count(fd) > 0;
            }();
            return call(folder ? Op::sync_folder : Op::sync_file, {}, [&] { return real.sync(fd); });
        };
        ops_.drop_cache = [this, real](int fd, std::uint64_t off, std::uint64_t len) {
            return call(Op::drop_cache, {}, [&] { return real.drop_cache(fd, off, len); }, {}, off, len);
        };
        ops_.set_direct = [this, real](int fd, bool on) {
            return call(Op::set_direct, {}, [&] { return pretend_direct ? 0 : real.set_direct(fd, on); });
        };
        ops_.close = [this, real](int fd) {
            bool temp = false;
            {
                const std::lock_guard lock(mutex_);
                temp = temps_.erase(fd) > 0;
                folders_.erase(fd);
                readers_.erase(fd);
            }
            if (!temp) return real.close(fd);
            bool closed = false;
            const int rc = call(Op::close_temp, {}, [&] {
                closed = true;
                return real.close(fd);
            });
            if (!closed) real.close(fd);  // a failed close still frees the descriptor
            return rc;
        };
        ops_.rename_new = [this, real](const fs::path& from, const fs::path& to) {
            return call(Op::rename, from, [&] { return rename_error ? -rename_error : real.rename_new(from, to); }, to);
        };
        ops_.unlink = [this, real](const fs::path& p) { return call(Op::unlink, p, [&] { return real.unlink(p); }); };
    }
    WatchedOps(const WatchedOps&) = delete;
    WatchedOps& operator=(const WatchedOps&) = delete;

private:
    // A descriptor of a copy in the making: the writer's, or the one it is read back through.
    bool of_copy(int fd) {
        const std::lock_guard lock(mutex_);
        return temps_.count(fd) > 0 || readers_.count(fd) > 0;
    }

    // Copies read back on a thread of their own: the calls are counted and logged one at a time.
    template <class F>
    auto call(Op op, const fs::path& path, F&& real, const fs::path& hook_path = {}, std::uint64_t offset = 0,
              std::uint64_t length = 0) -> decltype(real()) {
        {
            const std::lock_guard lock(mutex_);
            const int n = ++counts_[op];
            log.push_back({op, path, offset, length});
            if (before) before(op, n, hook_path.empty() ? path : hook_path);
            if (fault && fault->op == op && (fault->path.empty() || fault->path == path)) {
                if (++fault_matches_ == fault->nth) return -fault->error;
            }
        }
        return real();
    }

    transfer::FileOps ops_;
    std::recursive_mutex mutex_;
    std::map<Op, int> counts_;
    std::set<int> temps_, folders_, readers_;
    std::set<fs::path> temp_paths_;
    int fault_matches_ = 0;
};

// ---------------------------------------------------------------------------------------------

TEST(Placement, UniqueDestinationNumbersTakenNames) {
    struct Case {
        std::vector<std::string> present;  // "@name": a dangling link, "name/": a folder
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {{}, "x.jpg", "x.jpg"},
        {{"x (1).jpg"}, "x.jpg", "x.jpg"},
        {{"x.jpg", "x (1).jpg"}, "x.jpg", "x (2).jpg"},
        {{"IMG_0042.CR3", "IMG_0042 (1).CR3"}, "IMG_0042.CR3", "IMG_0042 (2).CR3"},
        {{"x.jpg", "x (2).jpg"}, "x.jpg", "x (1).jpg"},
        {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar (1).gz"},
        {{"notes"}, "notes", "notes (1)"},
        {{"photo."}, "photo.", "photo (1)"},
        {{".profile"}, ".profile", ".profile (1)"},
        {{"A.JpG"}, "A.JpG", "A (1).JpG"},
        {{"@x.jpg"}, "x.jpg", "x (1).jpg"},
        {{"@x.jpg", "@x (1).jpg"}, "x.jpg", "x (2).jpg"},
        {{"x.jpg/"}, "x.jpg", "x (1).jpg"},
        {{}, "", "photo (1)"},  // the folder itself is taken
        {{"\xC3\xA9t\xC3\xA9.jpg"}, "\xC3\xA9t\xC3\xA9.jpg", "\xC3\xA9t\xC3\xA9 (1).jpg"},  // été.jpg, as UTF-8 text
    };
    // Links are made where the system allows them; the other cases are checked everywhere.
    const std::string links_refused = testing_support::symlinks_refused();
    for (const Case& c : cases) {
        const bool links = std::any_of(c.present.begin(), c.present.end(), [](const std::string& p) { return p[0] == '@'; });
        if (links && !links_refused.empty()) continue;
        TempDir dir;
        for (const std::string& p : c.present) {
            if (p[0] == '@') fs::create_symlink(dir / "nowhere" / "gone.jpg", dir / p.substr(1));
            else if (p.back() == '/') fs::create_directory(dir / p.substr(0, p.size() - 1));
            else write_file(dir.path() / testing_support::utf8_path(p), "taken");
        }
        EXPECT_EQ(transfer::unique_destination(dir.path(), c.name), dir.path() / testing_support::utf8_path(c.expected)) << c.name;
    }
}

TEST(Placement, CopiesAreWholeKeepTheDatesAndLeaveTheSource) {
    TempDir dir;
    const std::string bytes = content(kLarge);
    const fs::path source = dir.write("card/IMG_1.CR3", bytes);
    // A year ago, in whole seconds: a date every system's file times take (the clock's own
    // epoch is the library's, and a time far past it is refused on Windows).
    const auto date = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now()) - std::chrono::hours(24 * 365);
    fs::last_write_time(source, date);
    struct Case {
        std::vector<std::string> folders;
        const char* expected;  // relative to the root
    };
    const Case cases[] = {
        {{}, "IMG_1.CR3"},
        {{"2024", "20240309"}, "2024/20240309/IMG_1.CR3"},
        {{"2024", "20240309"}, "2024/20240309/IMG_1 (1).CR3"},  // the second copy of the same name
    };
    for (const Case& c : cases) {
        const transfer::PathResult r = transfer::copy_into(source, dir / "out", c.folders, "IMG_1.CR3");
        ASSERT_EQ(path_of(r), dir / "out" / c.expected) << error_of(r);
        EXPECT_EQ(read_file(path_of(r)), bytes);
        EXPECT_EQ(fs::last_write_time(path_of(r)), date);
    }
    EXPECT_EQ(read_file(source), bytes);
    EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"2024", "IMG_1.CR3"}));
    EXPECT_EQ(names_in(dir / "out/2024/20240309"), (std::vector<std::string>{"IMG_1 (1).CR3", "IMG_1.CR3"}));

    // A folder level that cannot be made ends the copy before anything is written.
    write_file(dir / "out/file", "x");
    const transfer::PathResult blocked = transfer::copy_into(source, dir / "out", std::vector<std::string>{"file", "a"},
                                                             "IMG_1.CR3");
    EXPECT_FALSE(error_of(blocked).empty());
    EXPECT_EQ(read_file(dir / "out/file"), "x");
}

// A source read whole once gives every copy made from it, each checked on the device and with
// the source's dates; a copy staged and dropped unnamed leaves nothing.
TEST(Placement, ASourceHeldInMemoryIsReadOnceForAllItsCopies) {
    TempDir dir;
    const std::string bytes = content(kLarge);
    const fs::path source = dir.write("card/IMG_1.CR3", bytes);
    const auto date = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now()) - std::chrono::hours(24 * 365);
    fs::last_write_time(source, date);
    WatchedOps watched;
    transfer::PlaceOptions options = watched.options();
    options.buffer = std::make_shared<transfer::CopyBuffer>();  // one room for every copy
    transfer::LoadedSource loaded;
    ASSERT_EQ(loaded.load(source, options), std::nullopt);
    ASSERT_TRUE(loaded.held());
    const int reads = watched.calls(Op::read_source);
    const std::vector<std::string> folders{"20240309"};
    const transfer::PathResult main = transfer::copy_into(loaded, dir / "main", folders, "IMG_1.CR3", options);
    std::variant<transfer::StagedCopy, std::string> staged = transfer::stage_copy(loaded, dir / "backup", folders, options);
    ASSERT_TRUE(std::holds_alternative<transfer::StagedCopy>(staged)) << std::get<std::string>(staged);
    {
        // Checked, not yet named: only the hidden file is there.
        std::variant<transfer::StagedCopy, std::string> dropped = transfer::stage_copy(loaded, dir / "other", {}, options);
        ASSERT_TRUE(std::holds_alternative<transfer::StagedCopy>(dropped));
        ASSERT_EQ(names_in(dir / "other").size(), 1u);
        EXPECT_TRUE(names_in(dir / "other")[0].starts_with(".vs_place_"));
    }
    EXPECT_EQ(names_in(dir / "other"), std::vector<std::string>{});
    write_file(dir / "backup/20240309/IMG_1.CR3", "taken meanwhile");
    const transfer::PathResult backup = std::get<transfer::StagedCopy>(staged).place("IMG_1.CR3");
    EXPECT_EQ(watched.calls(Op::read_source), reads) << "the source was read again";
    ASSERT_EQ(path_of(main), dir / "main/20240309/IMG_1.CR3") << error_of(main);
    ASSERT_EQ(path_of(backup), dir / "backup/20240309/IMG_1 (1).CR3") << error_of(backup);
    for (const fs::path& copy : {path_of(main), path_of(backup)}) {
        EXPECT_EQ(read_file(copy), bytes);
        EXPECT_EQ(fs::last_write_time(copy), date);
    }
    EXPECT_EQ(names_in(dir / "backup/20240309"), (std::vector<std::string>{"IMG_1 (1).CR3", "IMG_1.CR3"}));
    EXPECT_GE(watched.calls(Op::read_back), 2) << "each copy is read back";
    EXPECT_EQ(read_file(source), bytes);
}

TEST(Placement, AMoveOnOneFileSystemIsARename) {
    TempDir dir;
    const fs::path source = dir.write("a/IMG_1.JPG", content(1000));
    const std::optional<base::FileId> before = base::file_id(source);
    ASSERT_TRUE(before);
    WatchedOps watched;
    fs::create_directory(dir / "b");
    const transfer::PathResult r = transfer::move_or_copy_into(source, dir / "b", "IMG_1.JPG", true, watched.options());
    ASSERT_EQ(path_of(r), dir / "b/IMG_1.JPG") << error_of(r);
    EXPECT_EQ(base::file_id(path_of(r)), before);
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(watched.calls(Op::create_temp), 0);
}

// Whatever already has the destination's name — a file, a dangling link, a link to a file — is
// never replaced nor followed: an exact destination fails, a numbered one takes the next name.
TEST(Placement, NothingIsReplacedAndNoLinkIsFollowed) {
    LINKS_OR_SKIP();
    enum class Occupant { file, dangling_link, link_to_file };
    enum class Call { copy, move, rename, copy_into, move_into, write_new };
    const Occupant occupants[] = {Occupant::file, Occupant::dangling_link, Occupant::link_to_file};
    const Call calls[] = {Call::copy, Call::move, Call::rename, Call::copy_into, Call::move_into, Call::write_new};
    for (Occupant occupant : occupants) {
        for (Call call : calls) {
            SCOPED_TRACE(testing::Message() << "occupant " << static_cast<int>(occupant) << ", call "
                                            << static_cast<int>(call));
            TempDir dir;
            const std::string bytes = content(5000);
            const fs::path source = dir.write("src/x.jpg", bytes);
            const fs::path elsewhere = dir / "elsewhere.jpg";
            const fs::path dest = dir / "dst/x.jpg";
            fs::create_directory(dir / "dst");
            if (occupant == Occupant::file) write_file(dest, "theirs");
            if (occupant == Occupant::dangling_link) fs::create_symlink(elsewhere, dest);
            if (occupant == Occupant::link_to_file) {
                write_file(elsewhere, "theirs");
                fs::create_symlink(elsewhere, dest);
            }

            std::optional<std::string> exact_error;
            transfer::PathResult numbered;
            const std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
            switch (call) {
            case Call::copy: exact_error = transfer::move_or_copy(source, dest, false); break;
            case Call::move: exact_error = transfer::move_or_copy(source, dest, true); break;
            case Call::rename: exact_error = transfer::rename_file(source, dest); break;
            case Call::copy_into:
                numbered = transfer::copy_into(source, dir.path(), std::vector<std::string>{"dst"}, "x.jpg");
                break;
            case Call::move_into: numbered = transfer::move_or_copy_into(source, dir / "dst", "x.jpg", true); break;
            case Call::write_new: numbered = transfer::write_new_file(dir / "dst", "x.jpg", raw); break;
            }
            const bool exact = call == Call::copy || call == Call::move || call == Call::rename;
            if (exact) {
                ASSERT_TRUE(exact_error.has_value());
                EXPECT_EQ(*exact_error, transfer::error_text(EEXIST));
                EXPECT_EQ(read_file(source), bytes);
                EXPECT_EQ(names_in(dir / "dst"), std::vector<std::string>{"x.jpg"});
            } else {
                ASSERT_EQ(path_of(numbered), dir / "dst/x (1).jpg") << error_of(numbered);
                EXPECT_EQ(read_file(path_of(numbered)), bytes);
                EXPECT_EQ(names_in(dir / "dst"), (std::vector<std::string>{"x (1).jpg", "x.jpg"}));
            }
            // The occupant is as it was.
            if (occupant == Occupant::file) {
                EXPECT_EQ(read_file(dest), "theirs");
            } else {
                EXPECT_TRUE(is_link(dest));
                EXPECT_EQ(fs::read_symlink(dest), elsewhere);
            }
            if (occupant == Occupant::dangling_link) {
                EXPECT_FALSE(fs::exists(elsewhere));
            }
            if (occupant == Occupant::link_to_file) {
                EXPECT_EQ(read_file(elsewhere), "theirs");
            }
        }
    }
}

// A name found free may be taken by another program before the file gets it: the file then
// takes the next number, and what came in between is left alone.
TEST(Placement, ANameTakenMeanwhileGivesTheNextNumber) {
    LINKS_OR_SKIP();
    enum class Call { copy_into, move_into, write_new };
    for (Call call : {Call::copy_into, Call::move_into, Call::write_new}) {
        for (bool as_link : {false, true}) {
            SCOPED_TRACE(testing::Message() << "call " << static_cast<int>(call) << (as_link ? ", link" : ", file"));
            TempDir dir;
            const std::string bytes = content(3000);
            const fs::path source = dir.write("src/x.jpg", bytes);
            fs::create_directory(dir / "dst");
            WatchedOps watched;
            watched.before = [&](Op op, int n, const fs::path& to) {
                if (op != Op::rename || n != 1) return;
                if (as_link) fs::create_symlink(dir / "nowhere", to);
                else write_file(to, "theirs");
            };
            const std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
            transfer::PathResult r;
            if (call == Call::copy_into)
                r = transfer::copy_into(source, dir / "dst", {}, "x.jpg", watched.options());
            if (call == Call::move_into)
                r = transfer::move_or_copy_into(source, dir / "dst", "x.jpg", true, watched.options());
            if (call == Call::write_new) r = transfer::write_new_file(dir / "dst", "x.jpg", raw, watched.options());
            ASSERT_EQ(path_of(r), dir / "dst/x (1).jpg") << error_of(r);
            EXPECT_EQ(read_file(path_of(r)), bytes);
            if (as_link) {
                EXPECT_TRUE(is_link(dir / "dst/x.jpg"));
            } else {
                EXPECT_EQ(read_file(dir / "dst/x.jpg"), "theirs");
            }
            EXPECT_EQ(names_in(dir / "dst"), (std::vector<std::string>{"x (1).jpg", "x.jpg"}));
        }
    }
}

TEST(Placement, RenameByLinkNeverReplaces) {
    LINKS_OR_SKIP();
    TempDir dir;
    const fs::path from = dir.write("a.jpg", "mine");
    write_file(dir / "taken.jpg", "theirs");
    fs::create_symlink(dir / "nowhere", dir / "link.jpg");
    EXPECT_EQ(transfer::rename_by_link(from, dir / "taken.jpg"), -EEXIST);
    EXPECT_EQ(transfer::rename_by_link(from, dir / "link.jpg"), -EEXIST);
    EXPECT_EQ(read_file(dir / "taken.jpg"), "theirs");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_EQ(transfer::rename_by_link(from, dir / "b.jpg"), 0);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"b.jpg", "link.jpg", "taken.jpg"}));
    EXPECT_EQ(read_file(dir / "b.jpg"), "mine");
}

// The hidden file is made only where nothing is: a link planted under its name is neither
// followed nor replaced, and another name is taken.
TEST(Placement, TheHiddenFileIsCreatedExclusively) {
    LINKS_OR_SKIP();
    TempDir dir;
    const std::string bytes = content(3000);
    const fs::path source = dir.write("src/x.jpg", bytes);
    const fs::path victim = dir.write("victim.jpg", "precious");
    fs::create_directory(dir / "dst");
    WatchedOps watched;
    fs::path planted;
    watched.before = [&](Op op, int n, const fs::path& p) {
        if (op != Op::create_temp || n != 1) return;
        planted = p;
        fs::create_symlink(victim, p);
    };
    const transfer::PathResult r = transfer::copy_into(source, dir / "dst", {}, "x.jpg", watched.options());
    ASSERT_EQ(path_of(r), dir / "dst/x.jpg") << error_of(r);
    EXPECT_EQ(read_file(path_of(r)), bytes);
    EXPECT_EQ(read_file(victim), "precious");
    EXPECT_TRUE(is_link(planted));
    EXPECT_EQ(watched.calls(Op::create_temp), 2);
}

// A copy reaches its name only once it is flushed and every byte of it was read back from the
// device: read after its cached pages were dropped, once it was on the device (waited for, or
// flushed with the whole file) and not written since; the folder is flushed after the rename.
TEST(Placement, ACopyIsCheckedOnTheDeviceBeforeItIsPlaced) {
    TempDir dir;
    const fs::path source = dir.write("src/IMG_1.CR3", content(kLarge));
    fs::create_directory(dir / "dst");
    WatchedOps watched;
    ASSERT_FALSE(transfer::move_or_copy(source, dir / "dst/IMG_1.CR3", false, watched.options()));
    const auto& log = watched.log;
    auto covers = [](const WatchedOps::Entry& e, std::uint64_t at) {
        return e.offset <= at && at < e.offset + e.length;
    };
    std::vector<bool> read_back(kLarge, false);
    std::size_t last_read_back = 0, rename = 0, checks_before_flush = 0;
    bool flushed = false;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const WatchedOps::Entry& e = log[i];
        if (e.op == Op::sync_file) flushed = true;
        if (e.op == Op::rename) rename = i;
        if (e.op != Op::read_back) continue;
        last_read_back = i;
        if (!flushed) ++checks_before_flush;
        // Looking back from the read: a drop of its first byte, then (further back) its arrival on
        // the device, with no write of it in between.
        std::size_t j = i;
        while (j > 0 && !(log[j - 1].op == Op::drop_cache && covers(log[j - 1], e.offset))) {
            ASSERT_FALSE(log[j - 1].op == Op::write && covers(log[j - 1], e.offset)) << "read back at " << e.offset;
            --j;
        }
        ASSERT_GT(j, 0u) << "read back at " << e.offset << " without its pages dropped";
        bool on_device = false;
        for (std::size_t k = j - 1; k-- > 0 && !on_device;) {
            if (log[k].op == Op::write && covers(log[k], e.offset)) break;
            on_device = log[k].op == Op::sync_file || (log[k].op == Op::wait_out && covers(log[k], e.offset));
        }
        EXPECT_TRUE(on_device) << "read back at " << e.offset << " before it was on the device";
        for (std::uint64_t at = e.offset; at < std::min<std::uint64_t>(e.offset + e.length, kLarge); ++at)
            read_back[at] = true;
    }
    EXPECT_EQ(std::count(read_back.begin(), read_back.end(), false), 0);
    EXPECT_GT(checks_before_flush, 0u);  // the device read back while later pieces were written
    EXPECT_LT(last_read_back, rename);
    const auto folder_sync = std::find_if(log.begin() + static_cast<std::ptrdiff_t>(rename), log.end(),
                                          [](const auto& e) { return e.op == Op::sync_folder; });
    EXPECT_NE(folder_sync, log.end());
}

// Each folder an ingest makes is flushed into its parent before its first copy is placed, so
// that a power cut cannot take the new dated folder, copies and all, after they were reported.
// A level whose flush fails is removed again, so that the next copy makes and flushes it anew.
TEST(Placement, NewFoldersAreFlushedIntoTheirParentsBeforeTheCopyIsPlaced) {
    TempDir dir;
    const fs::path source = dir.write("src/IMG_1.CR3", content(3000));
    const std::vector<std::string> levels{"2024", "06", "15"};
    WatchedOps watched;
    const transfer::PathResult r = transfer::copy_into(source, dir / "photos", levels, "IMG_1.CR3", watched.options());
    ASSERT_EQ(path_of(r), dir / "photos/2024/06/15/IMG_1.CR3") << error_of(r);
    const auto& log = watched.log;
    const auto rename = std::find_if(log.begin(), log.end(), [](const auto& e) { return e.op == Op::rename; });
    ASSERT_NE(rename, log.end());
    for (const fs::path& parent : {dir.path(), dir / "photos", dir / "photos/2024", dir / "photos/2024/06"}) {
        const auto opened = std::find_if(log.begin(), rename, [&](const auto& e) {
            return e.op == Op::open_folder && e.path == parent;
        });
        ASSERT_NE(opened, rename) << parent << " not flushed before the copy was placed";
        EXPECT_EQ(std::next(opened)->op, Op::sync_folder) << parent;
    }

    // A flush that fails: the new level goes again and nothing is copied; the next copy makes it.
    WatchedOps failing;
    failing.fault = Fault{Op::sync_folder, 1, EIO};
    const transfer::PathResult failed =
        transfer::copy_into(source, dir / "photos", std::vector<std::string>{"2025"}, "IMG_1.CR3", failing.options());
    EXPECT_EQ(error_of(failed), transfer::error_text(EIO));
    EXPECT_FALSE(fs::exists(dir / "photos/2025"));
    WatchedOps again;
    const transfer::PathResult made =
        transfer::copy_into(source, dir / "photos", std::vector<std::string>{"2025"}, "IMG_1.CR3", again.options());
    EXPECT_EQ(path_of(made), dir / "photos/2025/IMG_1.CR3") << error_of(made);
    EXPECT_TRUE(std::any_of(again.log.begin(), again.log.end(),
                            [&](const auto& e) { return e.op == Op::open_folder && e.path == dir / "photos"; }));
}

// Where the file system can neither rename without replacing nor link (exFAT through FUSE, some
// network shares), the file is made under its final name exclusively, written, flushed and read
// back there; a taken name or a planted link gets the next number, and a failure leaves nothing.
TEST(Placement, WhereNothingCanBeRenamedIntoPlaceTheFileIsMadeUnderItsNameAndChecked) {
    LINKS_OR_SKIP();
    enum class Call { copy, copy_into, move_across, write_new };
    const std::string bytes = content(3000);
    for (const int refusal : {EPERM, ENOSYS, EOPNOTSUPP}) {
        for (const Call call : {Call::copy, Call::copy_into, Call::move_across, Call::write_new}) {
            SCOPED_TRACE(testing::Message() << std::strerror(refusal) << ", call " << static_cast<int>(call));
            TempDir dir;
            const fs::path source = dir.write("src/x.jpg", bytes);
            const fs::path victim = dir.write("victim.jpg", "precious");
            fs::create_directory(dir / "dst");
            write_file(dir / "dst/x (1).jpg", "theirs");
            fs::create_symlink(victim, dir / "dst/x (2).jpg");
            WatchedOps watched;
            watched.rename_error = refusal;
            const auto data = reinterpret_cast<const std::uint8_t*>(bytes.data());
            transfer::PathResult r;
            switch (call) {
                case Call::copy: {
                    // To an exact name: a taken one or a link fails, a free one is made.
                    for (const char* taken : {"dst/x (1).jpg", "dst/x (2).jpg"}) {
                        const auto e = transfer::move_or_copy(source, dir / taken, false, watched.options());
                        EXPECT_EQ(e, std::optional<std::string>(transfer::error_text(EEXIST))) << taken;
                    }
                    const auto e = transfer::move_or_copy(source, dir / "dst/x.jpg", false, watched.options());
                    if (e) r = *e;
                    else r = dir / "dst/x.jpg";
                    break;
                }
                case Call::copy_into:
                    write_file(dir / "dst/x.jpg", "taken");
                    r = transfer::copy_into(source, dir.path(), std::vector<std::string>{"dst"}, "x.jpg",
                                            watched.options());
                    break;
                case Call::move_across:
                    // Across file systems the move is a copy, placed the same way, then the source goes.
                    write_file(dir / "dst/x.jpg", "taken");
                    watched.fault = Fault{Op::rename, 1, EXDEV, source};
                    r = transfer::move_or_copy_into(source, dir / "dst", "x.jpg", true, watched.options());
                    break;
                case Call::write_new:
                    write_file(dir / "dst/x.jpg", "taken");
                    r = transfer::write_new_file(dir / "dst", "x.jpg", {data, bytes.size()}, watched.options());
                    break;
            }
            const fs::path want = call == Call::copy ? dir / "dst/x.jpg" : dir / "dst/x (3).jpg";
            ASSERT_EQ(path_of(r), want) << error_of(r);
            EXPECT_EQ(read_file(want), bytes);
            EXPECT_EQ(read_file(dir / "dst/x (1).jpg"), "theirs");
            EXPECT_TRUE(is_link(dir / "dst/x (2).jpg"));
            EXPECT_EQ(read_file(victim), "precious");
            EXPECT_EQ(fs::exists(source), call != Call::move_across);
            // No hidden file is left; the placed file was read back from the device after its flush.
            for (const std::string& name : names_in(dir / "dst")) EXPECT_NE(name.front(), '.') << name;
            const auto& log = watched.log;
            const auto last_sync = std::find_if(log.rbegin(), log.rend(), [](auto& e) { return e.op == Op::sync_file; });
            ASSERT_NE(last_sync, log.rend());
            EXPECT_TRUE(std::any_of(log.rbegin(), last_sync, [](auto& e) { return e.op == Op::read_back; }));
        }
    }

    // Any failure of the copy made under its own name removes it.
    for (const Fault& fault : {Fault{Op::sync_file, 2, EIO}, Fault{Op::read_back, 2, EIO}, Fault{Op::write, 2, ENOSPC}}) {
        SCOPED_TRACE(op_name(fault.op));
        TempDir dir;
        const fs::path source = dir.write("src/x.jpg", bytes);
        fs::create_directory(dir / "dst");
        WatchedOps watched;
        watched.rename_error = EPERM;
        watched.fault = fault;
        const transfer::PathResult r = transfer::copy_into(source, dir.path(), std::vector<std::string>{"dst"}, "x.jpg",
                                                           watched.options());
        EXPECT_EQ(error_of(r), transfer::error_text(fault.error));
        EXPECT_EQ(names_in(dir / "dst"), std::vector<std::string>{});
        EXPECT_EQ(read_file(source), bytes);
    }
}

// Every step of a copy can fail; each failure is reported and leaves nothing in the destination
// folder, and the source as it was.
TEST(Placement, EveryFailedCopyStepLeavesNothing) {
    const std::string differs = "la copie relue diffère de l'original";
    struct Case {
        Fault fault;
        const char* expected;  // nullptr: the injected error's own text
    };
    const Case cases[] = {
        {{Op::open_source, 1, ENOENT}, nullptr},
        {{Op::source_size, 1, EIO}, nullptr},
        {{Op::read_source, 1, EIO}, nullptr},
        {{Op::read_source, 3, EIO}, nullptr},
        {{Op::create_temp, 1, ENOSPC}, nullptr},
        {{Op::write, 1, ENOSPC}, nullptr},
        {{Op::write, 3, ENOSPC}, nullptr},
        {{Op::write_out, 1, EIO}, nullptr},
        {{Op::wait_out, 1, EIO}, nullptr},
        {{Op::sync_file, 1, EIO}, nullptr},
        {{Op::drop_cache, 1, EINVAL}, nullptr},
        {{Op::read_back, 1, EIO}, nullptr},
        {{Op::read_back, 3, EIO}, nullptr},  // after the final flush
        {{Op::temp_size, 1, EIO}, nullptr},
        {{Op::close_temp, 1, EIO}, nullptr},
        {{Op::rename, 1, EACCES}, nullptr},
        {{Op::open_folder, 1, EACCES}, nullptr},
        {{Op::sync_folder, 1, EIO}, nullptr},
    };
    const std::string bytes = content(kLarge);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << op_name(c.fault.op) << " call " << c.fault.nth);
        MemoryDir dir;
        const fs::path source = dir.write("src/IMG_1.CR3", bytes);
        fs::create_directory(dir / "dst");
        WatchedOps watched;
        watched.fault = c.fault;
        const std::optional<std::string> error =
            transfer::move_or_copy(source, dir / "dst/IMG_1.CR3", false, watched.options());
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, c.expected ? c.expected : transfer::error_text(c.fault.error));
        EXPECT_EQ(names_in(dir / "dst"), std::vector<std::string>{});
        EXPECT_EQ(read_file(source), bytes);
    }
}

// A copy in the making that cannot be removed when its copy fails (the folder turned read-only
// at that moment) is this process's own and known dead: the folder's next tidy-up removes it,
// young as it is, while a young one of another process stays.
TEST(Placement, ACopyInTheMakingLeftByAFailedRemovalGoesAtTheNextTidyUp) {
    MemoryDir dir;
    const fs::path source = dir.write("src/IMG_1.CR3", content(kLarge));
    fs::create_directory(dir / "dst");
    const fs::path others = dir.write("dst/.vs_place_0123456789abcdef-7.part", "another instance's live copy");
    WatchedOps watched;
    watched.rename_error = EROFS;
    watched.fault = Fault{Op::unlink, 1, EROFS};
    const auto error = transfer::move_or_copy(source, dir / "dst/IMG_1.CR3", false, watched.options());
    ASSERT_TRUE(error.has_value());
    std::vector<std::string> left = names_in(dir / "dst");
    ASSERT_EQ(left.size(), 2u) << "the failed removal leaves the copy in the making";
    EXPECT_EQ(transfer::remove_stale_parts(dir / "dst"), 1u);
    EXPECT_EQ(names_in(dir / "dst"), std::vector<std::string>{others.filename().string()});
    EXPECT_EQ(transfer::remove_stale_parts(dir / "dst"), 0u);
}

// A copier that writes other bytes than it was given is caught by the read-back, wherever the
// change lies (a position at the end: one byte more), and its output is removed.
TEST(Placement, AlteredBytesAreCaughtAndRemoved) {
    const std::string bytes = content(kLarge);
    const std::uint64_t positions[] = {0, std::uint64_t{5} << 20, kLarge - 1, kLarge};
    for (std::uint64_t at : positions) {
        for (const char* kind : {"copy", "new file", "held source"}) {
            SCOPED_TRACE(testing::Message() << "byte " << at << ", " << kind);
            const bool export_write = std::string_view(kind) == "new file", held = std::string_view(kind) == "held source";
            MemoryDir dir;
            const fs::path source = dir.write("src/IMG_1.CR3", bytes);
            fs::create_directory(dir / "dst");
            WatchedOps watched;
            watched.alter = [at](std::string& piece, std::uint64_t offset) {
                if (at >= offset && at < offset + piece.size()) piece[at - offset] ^= 0x20;
                if (at == offset + piece.size() && at == kLarge) piece += 'x';
            };
            const std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
            transfer::LoadedSource loaded;
            if (held) ASSERT_EQ(loaded.load(source, watched.options()), std::nullopt);
            const transfer::PathResult r =
                export_write ? transfer::write_new_file(dir / "dst", "IMG_1.jpg", raw, watched.options())
                : held       ? transfer::copy_into(loaded, dir / "dst", {}, "IMG_1.CR3", watched.options())
                             : transfer::copy_into(source, dir / "dst", {}, "IMG_1.CR3", watched.options());
            EXPECT_EQ(error_of(r), "la copie relue diffère de l'original");
            EXPECT_EQ(names_in(dir / "dst"), std::vector<std::string>{});
            EXPECT_EQ(read_file(source), bytes);
        }
    }
}

// Where reads cannot bypass the cache (switching it on fails, or a read in that mode is refused)
// the copy is read back through the dropped cache instead, and where the second descriptor it is
// read back through may not read (FAT through FUSE, while the file is being written) it is read
// back whole through the writer's once flushed; either way it is still checked.
TEST(Placement, ReadingBackThroughTheCacheStillChecks) {
    const std::string bytes = content(kLarge);
    struct Refusal {
        Op op;
        int error;
        bool pretend_direct;
    };
    for (const Refusal refusal : {Refusal{Op::set_direct, EINVAL, false}, Refusal{Op::read_back, EINVAL, true},
                                  Refusal{Op::read_back, EPERM, false}}) {
        for (bool altered : {false, true}) {
            SCOPED_TRACE(testing::Message() << op_name(refusal.op) << " " << refusal.error << (altered ? ", altered" : ""));
            MemoryDir dir;
            const fs::path source = dir.write("src/IMG_1.CR3", bytes);
            fs::create_directory(dir / "dst");
            WatchedOps watched;
            watched.pretend_direct = refusal.pretend_direct;
            watched.fault = Fault{refusal.op, 1, refusal.error};
            if (altered) watched.alter = [](std::string& piece, std::uint64_t offset) {
                if (offset == 0) piece[10] ^= 4;  // in the piece whose read falls back
            };
            const transfer::PathResult r = transfer::copy_into(source, dir / "dst", {}, "IMG_1.CR3", watched.options());
            if (altered) {
                EXPECT_EQ(error_of(r), "la copie relue diffère de l'original");
                EXPECT_EQ(names_in(dir / "dst"), std::vector<std::string>{});
            } else {
                ASSERT_EQ(path_of(r), dir / "dst/IMG_1.CR3") << error_of(r);
                EXPECT_EQ(read_file(path_of(r)), bytes);
            }
        }
    }
}

// A source that another program shortens or lengthens while it is copied.
TEST(Placement, ASourceChangingSizeDuringTheCopyFails) {
    const std::string bytes = content(kLarge);
    struct Case {
        std::size_t new_size;
        bool english;
        std::string expected;
    };
    const Case cases[] = {
        {std::size_t{5} << 20, false, "copie incomplète (5242880 / " + std::to_string(kLarge) + " octets)"},
        {kLarge + 77, false,
         "copie incomplète (" + std::to_string(kLarge + 77) + " / " + std::to_string(kLarge) + " octets)"},
        {std::size_t{5} << 20, true, "incomplete copy (5242880 / " + std::to_string(kLarge) + " bytes)"},
    };
    for (const Case& c : cases) {
        for (bool held : {false, true}) {
            SCOPED_TRACE(held ? "read whole first" : "copied as it is read");
            base::set_english(c.english);
            TempDir dir;
            const fs::path source = dir.write("src/IMG_1.CR3", bytes);
            fs::create_directory(dir / "dst");
            WatchedOps watched;
            watched.before = [&](Op op, int n, const fs::path&) {
                if (op == Op::read_source && n == 2) fs::resize_file(source, c.new_size);
            };
            transfer::LoadedSource loaded;
            const transfer::PathResult r =
                held ? transfer::PathResult(loaded.load(source, watched.options()).value_or("loaded"))
                     : transfer::copy_into(source, dir / "dst", {}, "IMG_1.CR3", watched.options());
            base::set_english(false);
            EXPECT_EQ(error_of(r), c.expected);
            EXPECT_FALSE(loaded.held());
            EXPECT_EQ(names_in(dir / "dst"), std::vector<std::string>{});
        }
    }
}

// While a copy is being written, what a killed program would leave is a hidden file that no
// listing takes for a photo or a sidecar.
TEST(Placement, TheFileInTheMakingNeverLooksLikeAPhoto) {
    const std::string bytes = content(kLarge);
    for (bool export_write : {false, true}) {
        TempDir dir;
        const fs::path source = dir.write("src/IMG_1.CR3", bytes);
        fs::create_directory(dir / "dst");
        WatchedOps watched;
        std::vector<std::vector<std::string>> seen;
        watched.before = [&](Op op, int, const fs::path&) {
            if (op == Op::write || op == Op::sync_file || op == Op::read_back || op == Op::rename)
                seen.push_back(names_in(dir / "dst"));
            if (op == Op::read_back || op == Op::rename) {
                EXPECT_TRUE(work::walk_supported_files(dir / "dst", 1).empty());
            }
        };
        const std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
        const transfer::PathResult r =
            export_write ? transfer::write_new_file(dir / "dst", "IMG_1.jpg", raw, watched.options())
                         : transfer::copy_into(source, dir / "dst", {}, "IMG_1.CR3", watched.options());
        ASSERT_TRUE(std::holds_alternative<fs::path>(r)) << error_of(r);
        ASSERT_FALSE(seen.empty());
        for (const auto& names : seen) {
            ASSERT_EQ(names.size(), 1u);
            const std::string& name = names[0];
            EXPECT_EQ(name[0], '.') << name;
            EXPECT_FALSE(work::is_supported_photo(name)) << name;
            EXPECT_NE(work::extension_lower(name), std::optional<std::string>("xmp")) << name;
        }
        EXPECT_EQ(names_in(dir / "dst"), std::vector<std::string>{path_of(r).filename().string()});
    }
}

// The copy fallback of a move is taken only when the rename finds two file systems; any other
// failed rename is the result and copies nothing.
TEST(Placement, AMoveWhoseRenameIsRefusedCopiesThenDeletes) {
    // Across file systems (EXDEV), or refused by a driver or a share for any other reason: the
    // verified copy is made and the source deleted, so the move is done all the same.
    const std::string bytes = content(20000);
    for (int error : {EACCES, EIO, EPERM, EXDEV}) {
        SCOPED_TRACE(std::strerror(error));
        TempDir dir;
        const fs::path source = dir.write("src/IMG_1.CR3", bytes);
        fs::create_directory(dir / "dst");
        WatchedOps watched;
        watched.fault = Fault{Op::rename, 1, error, source};
        const std::optional<std::string> result =
            transfer::move_or_copy(source, dir / "dst/IMG_1.CR3", true, watched.options());
        EXPECT_EQ(result, std::nullopt);
        EXPECT_EQ(watched.calls(Op::create_temp), 1);
        EXPECT_EQ(read_file(dir / "dst/IMG_1.CR3"), bytes);
        EXPECT_FALSE(fs::exists(source));
    }
}

// A move between the memory file system and a disk, both ways: whatever fails — the copy, its
// check, the deletion of the source — exactly one intact file is left; the source is deleted
// only once its copy is checked, in place and flushed.
TEST(Placement, AMoveAcrossFileSystemsKeepsExactlyOneIntactFile) {
    TempDir disk;
    MemoryDir shm;
    if (same_device(disk.path(), shm.path()))
        GTEST_SKIP() << "NOT TESTED: no second file system: /dev/shm is missing or on the same device as "
                     << disk.path() << ", so moves across file systems cannot be tried here";
    enum class Failure { none, copy, check, altered, delete_source };
    const std::string bytes = content(kLarge);
    for (bool to_disk : {true, false}) {
        for (Failure failure :
             {Failure::none, Failure::copy, Failure::check, Failure::altered, Failure::delete_source}) {
            SCOPED_TRACE(testing::Message() << (to_disk ? "memory to disk" : "disk to memory") << ", failure "
                                            << static_cast<int>(failure));
            const fs::path from_root = to_disk ? shm.path() : disk.path();
            const fs::path to_root = to_disk ? disk.path() : shm.path();
            fs::create_directories(from_root / "src");
            fs::create_directories(to_root / "dst");
            const fs::path source = from_root / "src/IMG_1.CR3";
            write_file(source, bytes);
            const fs::path dest = to_root / "dst/IMG_1.CR3";

            WatchedOps watched;
            bool source_deleted_too_early = false;
            watched.before = [&](Op op, int, const fs::path& p) {
                if (op == Op::unlink && p == source)
                    source_deleted_too_early = !fs::exists(dest) || read_file(dest) != bytes ||
                                               watched.calls(Op::sync_folder) == 0;
            };
            if (failure == Failure::copy) watched.fault = Fault{Op::write, 2, ENOSPC};
            if (failure == Failure::check) watched.fault = Fault{Op::read_back, 1, EIO};
            if (failure == Failure::delete_source) watched.fault = Fault{Op::unlink, 1, EACCES, source};
            if (failure == Failure::altered)
                watched.alter = [](std::string& piece, std::uint64_t) { piece[piece.size() / 2] ^= 1; };

            const std::optional<std::string> error = transfer::move_or_copy(source, dest, true, watched.options());
            EXPECT_EQ(error.has_value(), failure != Failure::none) << error.value_or("");
            EXPECT_FALSE(source_deleted_too_early);

            std::vector<fs::path> left;
            for (const fs::path& folder : {from_root / "src", to_root / "dst"})
                for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path());
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left[0], failure == Failure::none ? dest : source);
            EXPECT_EQ(read_file(left[0]), bytes);
            fs::remove_all(from_root / "src");
            fs::remove_all(to_root / "dst");
        }
    }
}

// Renames, copies and moves drop the thumbnail cache entries of the old and the new path: a
// photo keeps its modification time, so an entry left under either path would pass for current.
TEST(Placement, CacheEntriesOfBothPathsAreDropped) {
    enum class Call { rename, copy, move, move_across, copy_into, write_new };
    for (Call call : {Call::rename, Call::copy, Call::move, Call::move_across, Call::copy_into, Call::write_new}) {
        SCOPED_TRACE(static_cast<int>(call));
        TempDir dir;
        const fs::path cache = dir / "cache";
        const fs::path source = dir.write("src/IMG_1.CR3", content(3000));
        const fs::path dest = dir / "dst/IMG_1.CR3";
        fs::create_directory(dir / "dst");
        const fs::path bystander = dir / "src/IMG_2.CR3";
        for (const fs::path& photo : {source, dest, bystander}) {
            const fs::path entry = *decoder::thumbnail_cache_path(photo, cache);
            fs::create_directories(entry.parent_path());
            write_file(entry, "jpeg");
        }
        WatchedOps watched;
        if (call == Call::move_across) watched.fault = Fault{Op::rename, 1, EXDEV, source};
        const transfer::PlaceOptions options = watched.options(cache);
        const std::vector<std::uint8_t> raw{1, 2, 3};
        bool ok = false;
        switch (call) {
        case Call::rename: ok = !transfer::rename_file(source, dest, options); break;
        case Call::copy: ok = !transfer::move_or_copy(source, dest, false, options); break;
        case Call::move:
        case Call::move_across: ok = !transfer::move_or_copy(source, dest, true, options); break;
        case Call::copy_into:
            ok = path_of(transfer::copy_into(source, dir.path(), std::vector<std::string>{"dst"}, "IMG_1.CR3",
                                             options)) == dest;
            break;
        case Call::write_new:
            ok = path_of(transfer::write_new_file(dir / "dst", "IMG_1.CR3", raw, options)) == dest;
            break;
        }
        ASSERT_TRUE(ok);
        EXPECT_FALSE(fs::exists(*decoder::thumbnail_cache_path(dest, cache)));
        if (call != Call::write_new) {
            EXPECT_FALSE(fs::exists(*decoder::thumbnail_cache_path(source, cache)));
        }
        EXPECT_TRUE(fs::exists(*decoder::thumbnail_cache_path(bystander, cache)));
    }
}

}  // namespace

}  // namespace transfer_placement_test
