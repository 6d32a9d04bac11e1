#include "transfer/placement.hpp"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "base/file_write.hpp"
#include "base/language.hpp"
#include "base/os_file.hpp"
#include "base/utf8.hpp"
#include "transfer/content_hash.hpp"
#include "transfer/job_files.hpp"

namespace transfer {

namespace fs = std::filesystem;

namespace {

// A copy is written in pieces of this size; at most kWriting pieces are on their way to the
// device before the writer waits for the oldest and reads it back.
constexpr std::size_t kPiece = std::size_t{4} << 20;
constexpr std::size_t kWriting = 4;
// Reads that bypass the cache want their buffer in whole device blocks.
constexpr std::align_val_t kRoomAlignment{4096};
// Fresh hidden names tried when one is taken, and names found taken at the moment of placing.
constexpr int kTempTries = 16;
constexpr int kTakenTries = 1000;
constexpr std::uint64_t kMostNumbered = 100000;

constexpr char kReadBackDiffers[] = "la copie relue diffère de l'original";
constexpr char kReadBackDiffersEn[] = "the copy read back differs from the original";

std::string incomplete(std::uint64_t copied, std::uint64_t expected) {
    return base::tr("copie incomplète (", "incomplete copy (") + std::to_string(copied) + " / " + std::to_string(expected) +
           base::tr(" octets)", " bytes)");
}

// Nothing under the name, not even a dangling link; an error while looking counts as nothing.
bool is_free(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    return ec || st.type() == fs::file_type::not_found;
}

struct NameParts {
    std::string stem;
    std::optional<std::string> ext;  // as written; none without a dot, with a leading one only, or not UTF-8
};

NameParts split_name(std::string_view name) {
    std::string file = base::os::name_bytes(base::os::name_path(name).filename());
    if (file.empty() || file == "." || file == "..") return {"photo", std::nullopt};
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0) return {std::move(file), std::nullopt};
    std::string ext = file.substr(dot + 1);
    if (!base::valid_utf8(ext)) return {std::move(file), std::nullopt};
    return {file.substr(0, dot), std::move(ext)};
}

// The names a file may be placed under, in order: one exact path, or a name followed by its
// numbered variants, those found taken left out.
class Candidates {
public:
    static Candidates exactly(fs::path dest) {
        Candidates c;
        c.exact_ = std::move(dest);
        return c;
    }
    static Candidates numbered(const fs::path& folder, std::string_view name,
                               std::function<bool(const fs::path&)> fits = {}) {
        Candidates c;
        c.folder_ = folder;
        c.name_ = std::string(name);
        c.parts_ = split_name(name);
        c.fits_ = std::move(fits);
        return c;
    }

    // The first free one of the names from number `n` on, and its number in `n`; an empty path
    // when a rule on names lets none of the next 100000 through (a folder whose names cannot be
    // tested).
    fs::path first_free(std::uint64_t& n) const {
        for (std::uint64_t tried = 0;; ++n, ++tried) {
            if (fits_ && tried >= kMostNumbered) return {};
            fs::path p = named(n);
            if (is_free(p) && (!fits_ || fits_(p))) return p;
        }
    }

    // The next name to try; none when there is no other.
    std::optional<fs::path> next() {
        if (repeat_) {
            repeat_ = false;
            return last_;
        }
        if (exact_) {
            if (tries_++ > 0) return std::nullopt;
            return last_ = *exact_;
        }
        if (tries_++ >= kTakenTries) return std::nullopt;
        last_ = first_free(n_);
        if (last_.empty()) return std::nullopt;
        ++n_;
        return last_;
    }
    // The last name once more, for a try of another kind.
    void again() { repeat_ = true; }

private:
    fs::path named(std::uint64_t n) const {
        // The names are text (UTF-8 on Windows), not the code page's.
        if (n == 0) return folder_ / base::os::name_path(name_);
        std::string name = parts_.stem + " (" + std::to_string(n) + ")";
        if (parts_.ext && !parts_.ext->empty()) name += "." + *parts_.ext;
        return folder_ / base::os::name_path(name);
    }

    std::optional<fs::path> exact_;
    fs::path folder_;
    std::string name_;
    NameParts parts_;
    std::uint64_t n_ = 0;
    int tries_ = 0;
    fs::path last_;
    bool repeat_ = false;
    std::function<bool(const fs::path&)> fits_;
};

// A descriptor closed through the operations at the end of its scope.
class Handle {
public:
    Handle(const FileOps& ops, int fd) : ops_(&ops), fd_(fd) {}
    ~Handle() {
        if (fd_ >= 0) ops_->close(fd_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    int close() {
        const int rc = ops_->close(fd_);
        fd_ = -1;
        return rc;
    }
    // The descriptor stays open, for its new owner.
    void release() { fd_ = -1; }

private:
    const FileOps* ops_;
    int fd_;
};

// A name for a copy in the making: hidden, unique across threads and processes, and with an
// extension that no listing takes for a photo or a sidecar.
constexpr std::string_view kTempPrefix = ".vs_place_", kTempSuffix = ".part";
std::string temp_name() { return std::string(kTempPrefix) + base::unique_token() + std::string(kTempSuffix); }

// The hidden file a copy is written to; removed at the end of its scope unless it was placed.
class TempFile {
public:
    explicit TempFile(const FileOps& ops) : ops_(&ops) {}
    ~TempFile() {
        // One that cannot go now (the folder turned read-only) goes at the folder's next tidy-up.
        if (!path_.empty())
            if (const int rc = ops_->unlink(path_); rc < 0 && rc != -ENOENT) base::remember_left_temp(path_);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // The new file's descriptor, or minus the error number.
    int create(const fs::path& folder) {
        for (int i = 0; i < kTempTries; ++i) {
            fs::path p = folder / temp_name();
            const int fd = ops_->create_new(p);
            if (fd == -EEXIST) continue;
            if (fd >= 0) path_ = std::move(p);
            return fd;
        }
        return -EEXIST;
    }
    const fs::path& path() const { return path_; }
    void placed() { path_.clear(); }

private:
    const FileOps* ops_;
    fs::path path_;
};

// After a rename from `from` to `to`: both folders' entries flushed (unless the caller flushes
// them) and both thumbnail cache entries dropped. The rename cannot safely be taken back, so a failed flush only leaves it less
// durable.
void renamed(const FileOps& ops, const PlaceOptions& options, const fs::path& from, const fs::path& to,
             FolderFlush flush = FolderFlush::now) {
    if (flush == FolderFlush::now) {
        sync_folder(ops, folder_of(to));
        if (folder_of(from) != folder_of(to)) sync_folder(ops, folder_of(from));
    }
    drop_thumbnail(options, from);
    drop_thumbnail(options, to);
}

// Writes pieces to a new file while hashing them, and checks what the device holds by reading
// it back and hashing that. A piece goes to the device as soon as it is written, and is read back
// from there once it has arrived, while the device takes the next pieces. Before a piece is read
// back its cached pages are dropped, and where the file system allows it the read bypasses the
// cache altogether; the last piece is read back after the final flush. The reading back goes
// through a second descriptor of the file, on a thread of its own, one piece after the other,
// while the writer goes on at most kWriting pieces ahead; where the file cannot be opened again,
// the writer reads back itself, kWriting pieces behind, and the last pieces after the flush.
class CheckedWriter {
public:
    // `path`: the file's name; `room`: kPiece bytes, aligned for reads that bypass the cache.
    CheckedWriter(const FileOps& ops, int fd, const fs::path& path, std::byte* room)
        : ops_(ops), fd_(fd), buffer_(room) {
        if (const int reader = ops.open_read(path); reader >= 0) {
            reader_fd_ = reader;
            reader_.emplace(ops, reader);
        }
    }

    std::optional<std::string> append(std::span<const std::byte> piece) {
        written_.update(piece);
        for (std::size_t done = 0; done < piece.size();) {
            const std::int64_t n = ops_.write(fd_, piece.subspan(done), end_ + done);
            if (n < 0) return error_text(write_error(fd_, static_cast<int>(-n), piece.size() - done));
            if (n == 0) return error_text(EIO);
            done += static_cast<std::size_t>(n);
        }
        if (const int rc = ops_.write_out(fd_, end_, piece.size(), false); rc < 0) return text_of(rc);
        const Range sent{end_, piece.size()};
        end_ += piece.size();
        if (reader_fd_ >= 0) {
            // The newest piece waits: the last one is read back after the final flush.
            std::optional<Range> before = std::exchange(newest_, sent);
            return before ? check_beside(*before) : std::nullopt;
        }
        writing_.push_back(sent);
        while (writing_.size() > kWriting) {
            const Range r = writing_.front();
            writing_.pop_front();
            if (const int rc = ops_.write_out(fd_, r.offset, r.length, true); rc < 0) return text_of(rc);
            if (auto error = check(r, fd_)) return error;
        }
        return std::nullopt;
    }

    std::uint64_t size() const { return end_; }

    // `path`: the file's name, for a second reading where the first one differs.
    std::optional<std::string> finish(const fs::path& path) {
        if (const int rc = ops_.sync(fd_); rc < 0) return text_of(rc);
        for (; !writing_.empty(); writing_.pop_front())
            if (auto error = check(writing_.front(), fd_)) return error;
        if (newest_)
            if (auto error = check_beside(*std::exchange(newest_, std::nullopt))) return error;
        if (!checks_.empty())
            if (auto error = checks_.back().get()) return error;  // each check waits for the one before
        if (reader_refused_) {
            // The second descriptor could not read: the whole file is read back through the first.
            read_back_ = ContentHash{};
            if (auto error = check({0, end_}, fd_)) return error;
        }
        const std::int64_t size = ops_.size(fd_);
        if (size < 0) return text_of(size);
        if (static_cast<std::uint64_t>(size) != end_ ||
            (read_back_.digest() != written_.digest() && !reads_back_anew(path)))
            return std::string(base::tr(kReadBackDiffers, kReadBackDiffersEn));
        return std::nullopt;
    }

private:
    struct Range {
        std::uint64_t offset;
        std::uint64_t length;
    };
    using Checked = std::shared_future<std::optional<std::string>>;

    // Reads `r` back on the reader's thread once it is on the device, after the pieces before it
    // (the hash of what is read back follows the file's order); the first error stays the answer.
    std::optional<std::string> check_beside(Range r) {
        Checked before = checks_.empty() ? Checked{} : checks_.back();
        checks_.push_back(std::async(std::launch::async, [this, r, before]() -> std::optional<std::string> {
                              if (before.valid())
                                  if (auto error = before.get()) return error;
                              if (reader_refused_) return std::nullopt;
                              if (const int rc = ops_.write_out(fd_, r.offset, r.length, true); rc < 0)
                                  return text_of(rc);
                              return check(r, reader_fd_);
                          }).share());
        for (; checks_.size() > kWriting; checks_.pop_front())
            if (auto error = checks_.front().get()) return error;
        return std::nullopt;
    }

    // Whether the file read whole through a descriptor of its own, its cached pages dropped,
    // holds what was written: FAT through FUSE (fusefat) answers reads of the descriptor that
    // wrote a file with zeros, while every later reader gets the file's bytes.
    bool reads_back_anew(const fs::path& path) {
        const int fd = ops_.open_read(path);
        if (fd < 0) return false;
        Handle in(ops_, fd);
        ops_.drop_cache(fd, 0, end_);
        ContentHash anew;
        std::uint64_t offset = 0;
        for (;;) {
            const std::int64_t n = ops_.read(fd, {buffer_, kPiece}, offset);
            if (n < 0) return false;
            if (n == 0) break;
            anew.update({buffer_, static_cast<std::size_t>(n)});
            offset += static_cast<std::uint64_t>(n);
        }
        return offset == end_ && anew.digest() == written_.digest();
    }
    // Reads that bypass the cache want their buffer, offset and length in whole device blocks.
    static constexpr std::uint64_t kBlock = 4096;

    // Reads a range that is on the device back from the device, through `fd`.
    std::optional<std::string> check(Range r, int fd) {
        // The pages are clean once on the device: dropped, the read has to come from there.
        if (const int rc = ops_.drop_cache(fd, r.offset, r.length); rc < 0) return text_of(rc);
        bool direct = r.offset % kBlock == 0 && ops_.set_direct(fd, true) == 0;
        std::optional<std::string> error;
        for (std::uint64_t pos = 0; pos < r.length && !error;) {
            const std::uint64_t left = std::min<std::uint64_t>(kPiece, r.length - pos);
            const std::uint64_t want = direct ? (left + kBlock - 1) / kBlock * kBlock : left;
            const std::int64_t n = ops_.read(fd, {buffer_, static_cast<std::size_t>(want)}, r.offset + pos);
            if (n == -EINVAL && direct) {
                // Not in whole blocks after all (a piece cut short): read through the cache.
                ops_.set_direct(fd, false);
                direct = false;
                continue;
            }
            if (n == -EPERM && fd == reader_fd_) {
                // FAT through FUSE lets no second descriptor read a file being written: the file
                // is read back through the writer's once it is flushed.
                reader_refused_ = true;
                break;
            }
            if (n < 0) {
                error = text_of(n);
            } else if (n == 0) {
                error = std::string(base::tr(kReadBackDiffers, kReadBackDiffersEn));  // shorter than what was written
            } else {
                // A direct read may run past the range (whole blocks); a short one leaves the rest
                // unaligned, to be read through the cache.
                const std::uint64_t got = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), left);
                read_back_.update({buffer_, static_cast<std::size_t>(got)});
                pos += got;
                if (direct && pos < r.length && got % kBlock != 0) {
                    ops_.set_direct(fd, false);
                    direct = false;
                }
            }
        }
        if (direct) ops_.set_direct(fd, false);   // the writer's next writes go through the cache again
        else ops_.drop_cache(fd, r.offset, r.length);  // a copy of many gigabytes need not stay in memory
        return error;
    }

    const FileOps& ops_;
    int fd_;
    std::byte* buffer_;
    ContentHash written_, read_back_;
    std::deque<Range> writing_;  // sent to the device, maybe not there yet
    std::uint64_t end_ = 0;
    int reader_fd_ = -1;
    std::optional<Handle> reader_;
    std::optional<Range> newest_;  // written, its check not yet under way
    bool reader_refused_ = false;   // by the reader's thread, read once the checks are over
    // The checks under way, oldest first; the last to go, as they use all of the above.
    std::deque<Checked> checks_;
};

// The content of a copy, one piece per call (empty at the end): its size, or minus an error.
using Feed = std::function<std::int64_t(std::span<const std::byte>& piece)>;

// Writes what `feed` gives, `expected` bytes, into the new file `fd` (closed here), with the
// times of `times_from` when that is a descriptor, and checks it on the device.
std::optional<std::string> write_checked(const FileOps& ops, int fd, const fs::path& path, const Feed& feed,
                                         std::uint64_t expected, int times_from, const CopyBuffer& room) {
    Handle out(ops, fd);
    CheckedWriter writer(ops, fd, path, room.read_back().data());
    for (;;) {
        std::span<const std::byte> piece;
        const std::int64_t n = feed(piece);
        if (n < 0) return text_of(n);
        if (piece.empty()) break;
        if (auto error = writer.append(piece)) return error;
    }
    if (writer.size() != expected) return incomplete(writer.size(), expected);
    // The copy keeps the photo's dates; a file system that cannot hold them is no reason to fail.
    if (times_from >= 0) ops.copy_times(times_from, fd);
    if (auto error = writer.finish(path)) return error;
    if (const int rc = out.close(); rc < 0) return text_of(rc);
    return std::nullopt;
}

// Writes and checks the content in a new hidden file of `folder`. The file stays in `temp`.
std::optional<std::string> stage(const FileOps& ops, const fs::path& folder, const Feed& feed, std::uint64_t expected,
                                 int times_from, const CopyBuffer& room, TempFile& temp) {
    const int fd = temp.create(folder);
    if (fd < 0) return text_of(fd);
    return write_checked(ops, fd, temp.path(), feed, expected, times_from, room);
}

// The answers of a file system that can neither rename without replacing nor link a second name
// (exFAT through FUSE, some network shares), as opposed to a name being taken or a failing device.
bool refuses_placing_rename(int rc) { return rc == -EPERM || rc == -ENOSYS || rc == -EOPNOTSUPP || rc == -EINVAL; }

// Renames the checked file in `temp` to the first free one of `names` (all in `folder`) and
// flushes the folder's entries; a placed file whose entry cannot be flushed is not kept.
// `refused` tells that the file system cannot place a file this way at all.
PathResult commit(const FileOps& ops, TempFile& temp, const fs::path& folder, Candidates& names, bool& refused) {
    refused = false;
    for (auto dest = names.next(); dest; dest = names.next()) {
        const int rc = ops.rename_new(temp.path(), *dest);
        if (rc == -EEXIST) continue;
        if (rc < 0) {
            refused = refuses_placing_rename(rc);
            if (refused) names.again();
            return text_of(rc);
        }
        temp.placed();
        if (auto error = sync_folder(ops, folder)) {
            ops.unlink(*dest);
            return *error;
        }
        return *dest;
    }
    return error_text(EEXIST);
}

// The mark of a copy made under its final name: a new hidden file beside it that names it, on the
// device before the copy's first byte and locked while the copy is made, removed (and that
// removal flushed) once the copy has been read back. A mark found unlocked names a copy cut short
// by a kill or a pulled card, which `remove_stale_parts` removes.
constexpr std::string_view kMarkSuffix = ".inplace";

class InPlaceMark {
public:
    InPlaceMark(const FileOps& ops, fs::path folder) : ops_(ops), folder_(std::move(folder)) {}
    ~InPlaceMark() { drop(); }
    InPlaceMark(const InPlaceMark&) = delete;
    InPlaceMark& operator=(const InPlaceMark&) = delete;

    // Marks `dest` as a copy in the making; an error text, or nothing.
    std::optional<std::string> mark(const fs::path& dest) {
        drop();
        base::os::OsError error;
        for (int i = 0; i < kTempTries && !file_.is_open(); ++i) {
            path_ = folder_ / (std::string(kTempPrefix) + base::unique_token() + std::string(kMarkSuffix));
            file_ = base::os::create_new(path_, error, 0644);
            if (!file_.is_open() && error.code != base::os::Error::exists) break;
        }
        if (!file_.is_open()) {
            path_.clear();
            return base::os::error_text(error);
        }
        // A file system without locks cannot tell a live copy from one cut short: such marks stay.
        (void)base::os::try_lock(file_.native());
        const std::string name = base::os::name_bytes(dest.filename());
        if (const base::os::OsError e = base::os::write_all(file_.native(), std::as_bytes(std::span(name))))
            return failed(e);
        if (const base::os::OsError e = base::os::flush_data(file_.native())) return failed(e);
        return sync_folder(ops_, folder_);
    }

    // The copy is checked (or removed): the mark goes, and its going reaches the device.
    std::optional<std::string> drop() {
        if (!file_.is_open()) return std::nullopt;
        (void)base::os::remove_file(path_);
        (void)file_.close();
        path_.clear();
        return sync_folder(ops_, folder_);
    }

private:
    std::optional<std::string> failed(const base::os::OsError& error) {
        drop();
        return base::os::error_text(error);
    }
    const FileOps& ops_;
    fs::path folder_;
    fs::path path_;
    base::os::File file_;
};

// Where no file can be renamed into place, the file is made under its final name exclusively
// (never replacing anything, never through a link), marked as in the making first, written,
// flushed and read back from the device there; any failure removes it.
PathResult write_in_place(const FileOps& ops, const fs::path& folder, const Feed& feed, std::uint64_t expected,
                          int times_from, const CopyBuffer& room, Candidates& names) {
    InPlaceMark mark(ops, folder);
    for (auto dest = names.next(); dest; dest = names.next()) {
        // Only a free name is marked: a mark never names a file that was there before.
        if (!is_free(*dest)) continue;
        if (auto error = mark.mark(*dest)) return *error;
        const int fd = ops.create_new(*dest);
        if (fd == -EEXIST) continue;
        if (fd < 0) return text_of(fd);
        std::optional<std::string> error = write_checked(ops, fd, *dest, feed, expected, times_from, room);
        if (!error) error = sync_folder(ops, folder);
        // The copy holds what the source holds: it is no longer in the making.
        if (!error) error = mark.drop();
        if (!error) return *dest;
        ops.unlink(*dest);
        sync_folder(ops, folder);
        return *error;
    }
    return error_text(EEXIST);
}

// Removes the copy a mark names when no live copy holds the mark; true when it did.
bool settle_mark(const fs::path& folder, const fs::path& mark) {
    base::os::OsError error;
    base::os::File f = base::os::open_read(mark, error, base::os::Links::refuse);
    if (!f.is_open()) return false;
    // Held: a copy of this process or of another instance is being made now.
    if (base::os::try_lock(f.native())) return false;
    std::string name(4096, '\0');
    std::size_t got = 0;
    for (;;) {
        const base::os::Count n = base::os::read(f.native(), std::as_writable_bytes(std::span(name)).subspan(got));
        if (n.error || n.bytes == 0) break;
        got += n.bytes;
        if (got == name.size()) break;
    }
    name.resize(got);
    bool removed = false;
    // A mark cut short before its name was whole names nothing that was made: it goes alone.
    if (base::os::is_one_name(name)) {
        const fs::path copy = folder / base::os::name_path(name);
        const std::optional<base::os::FileInfo> info = base::os::file_info(copy, error, base::os::Links::refuse);
        if (info && info->type == base::os::FileType::regular) removed = !base::os::remove_file(copy);
    }
    (void)base::os::remove_file(mark);
    (void)f.close();
    sync_folder(system_file_ops(), folder);
    return removed;
}

// The file systems found to refuse renaming into place, for the system's own operations: their
// next files are written in place at once rather than staged first and then written again.
// (Other operation tables, the tests' own, are asked every time.) A file system is known by its
// device number with the mount it is on: a device number is given again to a later mount once
// one is unmounted (a card pulled, then another file system plugged in), the mount's own number
// is not (see base::os::mount_id).
class RefusingDevices {
public:
    static RefusingDevices& of_this_process() {
        static RefusingDevices devices;
        return devices;
    }
    bool contains(const FileOps& ops, const fs::path& folder) {
        const std::optional<Key> key = key_of(ops, folder);
        std::lock_guard lock(mutex_);
        return key && std::find(keys_.begin(), keys_.end(), *key) != keys_.end();
    }
    void add(const FileOps& ops, const fs::path& folder) {
        const std::optional<Key> key = key_of(ops, folder);
        std::lock_guard lock(mutex_);
        if (key && std::find(keys_.begin(), keys_.end(), *key) == keys_.end()) keys_.push_back(*key);
    }

private:
    struct Key {
        std::uint64_t device = 0;
        std::optional<std::uint64_t> mount;
        friend bool operator==(const Key&, const Key&) = default;
    };
    static std::optional<Key> key_of(const FileOps& ops, const fs::path& folder) {
        if (&ops != &system_file_ops()) return std::nullopt;
        base::os::OsError error;
        const std::optional<base::os::FileInfo> info = base::os::file_info(folder, error);
        if (!info) return std::nullopt;
        return Key{info->id.device, base::os::mount_id(folder)};
    }
    std::mutex mutex_;
    std::vector<Key> keys_;
};

}  // namespace

bool remembered_refusing_renames(const fs::path& folder) {
    return RefusingDevices::of_this_process().contains(system_file_ops(), folder);
}

void remember_refusing_renames(const fs::path& folder) { RefusingDevices::of_this_process().add(system_file_ops(), folder); }

namespace {

// A fresh feed of the content for each attempt, and the content's size.
using FeedMaker = std::function<Feed()>;

// Places new content in `folder` under the first free one of `names`: staged in a hidden file
// and renamed into place, or written in place where the file system refuses such renames.
PathResult place_content(const FileOps& ops, const fs::path& folder, Candidates& names, const FeedMaker& make_feed,
                         std::uint64_t expected, int times_from, const CopyBuffer& room) {
    RefusingDevices& refusing = RefusingDevices::of_this_process();
    if (!refusing.contains(ops, folder)) {
        TempFile temp(ops);
        if (auto error = stage(ops, folder, make_feed(), expected, times_from, room, temp)) return *error;
        bool refused = false;
        PathResult r = commit(ops, temp, folder, names, refused);
        if (!refused) return r;
        refusing.add(ops, folder);
    }
    return write_in_place(ops, folder, make_feed(), expected, times_from, room, names);
}

// The options' room, or one of this copy's own.
std::shared_ptr<CopyBuffer> room_of(const PlaceOptions& options) {
    return options.buffer ? options.buffer : std::make_shared<CopyBuffer>();
}

// A feed of `bytes`, anew for each attempt.
FeedMaker feed_of(std::span<const std::byte> bytes) {
    return [bytes]() -> Feed {
        return [bytes, given = std::size_t{0}](std::span<const std::byte>& piece) mutable -> std::int64_t {
            const std::size_t n = std::min(kPiece, bytes.size() - given);
            piece = bytes.subspan(given, n);
            given += n;
            return static_cast<std::int64_t>(n);
        };
    };
}

// Places `bytes` as a new file: `times_from` gives it its dates when it is a descriptor.
PathResult place_bytes(const FileOps& ops, const fs::path& folder, Candidates& names,
                       std::span<const std::byte> bytes, int times_from, const CopyBuffer& room) {
    return place_content(ops, folder, names, feed_of(bytes), bytes.size(), times_from, room);
}

PathResult copy_to(const FileOps& ops, const fs::path& source, const fs::path& folder, Candidates& names,
                   const CopyBuffer& room) {
    const int fd = ops.open_read(source);
    if (fd < 0) return text_of(fd);
    Handle in(ops, fd);
    const std::int64_t size = ops.size(fd);
    if (size < 0) return text_of(size);
    // The next piece is read on a thread of its own into the other half of the room while this
    // one is written and checked.
    const auto read_piece = [&ops, fd](std::byte* into, std::uint64_t at) -> std::int64_t {
        std::size_t filled = 0;
        while (filled < kPiece) {
            const std::int64_t n = ops.read(fd, {into + filled, kPiece - filled}, at + filled);
            if (n < 0) return n;
            if (n == 0) break;
            filled += static_cast<std::size_t>(n);
        }
        return static_cast<std::int64_t>(filled);
    };
    std::uint64_t offset = 0;  // where the piece being read starts
    int half = 0;              // the half of the room it is read into
    std::future<std::int64_t> next;
    const auto read_next = [&] {
        ops.read_ahead(fd, offset + kPiece, kPiece);  // the piece after it, meanwhile
        next = std::async(std::launch::async, read_piece, room.source(half).data(), offset);
    };
    const FeedMaker make_feed = [&]() -> Feed {
        if (next.valid()) next.wait();
        offset = 0;
        half = 0;
        ops.read_ahead(fd, 0, kPiece);
        read_next();
        return [&](std::span<const std::byte>& piece) -> std::int64_t {
            const std::int64_t n = next.get();
            if (n < 0) return n;
            piece = {room.source(half).data(), static_cast<std::size_t>(n)};
            if (n > 0) {
                offset += static_cast<std::uint64_t>(n);
                half ^= 1;
                read_next();
            }
            return n;
        };
    };
    return place_content(ops, folder, names, make_feed, static_cast<std::uint64_t>(size), fd, room);
}

PathResult place(const fs::path& source, const fs::path& folder, Candidates names, bool move,
                 const PlaceOptions& options) {
    const FileOps& ops = ops_of(options);
    // A rename refused for another reason than the devices (a driver, a share) falls back to
    // the copy as across devices; its own error is told only when that fails too.
    std::optional<std::int64_t> refused;
    if (move) {
        bool across = false;  // source and destination on different file systems
        for (auto dest = names.next(); dest; dest = names.next()) {
            const int rc = ops.rename_new(source, *dest);
            if (rc == -EEXIST) continue;
            if (rc < 0) {
                if (rc != -EXDEV) refused = rc;
                names.again();
                across = true;
                break;
            }
            renamed(ops, options, source, *dest);
            return *dest;
        }
        if (!across) return error_text(EEXIST);
    }
    PathResult copied = copy_to(ops, source, folder, names, *room_of(options));
    const fs::path* dest = std::get_if<fs::path>(&copied);
    if (!dest) return refused ? PathResult(text_of(*refused)) : copied;
    if (move) {
        if (const int rc = ops.unlink(source); rc < 0) {
            // The photo stays where it was, and only there.
            ops.unlink(*dest);
            sync_folder(ops, folder);
            return text_of(refused ? *refused : rc);
        }
        sync_folder(ops, folder_of(source));
    }
    drop_thumbnail(options, source);
    drop_thumbnail(options, *dest);
    return copied;
}

// Creates `folder` with its missing parents, one level at a time, each new one flushed into its
// parent at once: a copy verified in a new dated folder would otherwise be lost with its folder
// by a power cut that comes before the kernel writes the parent out. A level whose flush fails
// is removed again (it is empty), so that the next copy makes and flushes it anew.
std::optional<std::string> make_folders(const FileOps& ops, const fs::path& folder) {
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
        if (fs::is_directory(p, ec)) break;
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const bool made = fs::create_directory(*it, ec);
        if (ec) return base::os::error_text(base::os::from_error_code(ec));
        if (!made) continue;  // made meanwhile by another writer, whose own flush follows
        if (auto error = sync_folder(ops, folder_of(*it))) {
            fs::remove(*it, ec);
            return *error;
        }
    }
    return std::nullopt;
}

}  // namespace

fs::path unique_destination(const fs::path& folder, std::string_view name) {
    std::uint64_t n = 0;
    return Candidates::numbered(folder, name).first_free(n);
}

std::optional<std::string> move_or_copy(const fs::path& source, const fs::path& dest, bool move,
                                        const PlaceOptions& options) {
    PathResult r = place(source, folder_of(dest), Candidates::exactly(dest), move, options);
    if (auto* error = std::get_if<std::string>(&r)) return std::move(*error);
    return std::nullopt;
}

PathResult move_or_copy_into(const fs::path& source, const fs::path& folder, std::string_view name, bool move,
                             const PlaceOptions& options) {
    return place(source, folder, Candidates::numbered(folder, name, options.fits), move, options);
}

namespace {

fs::path folder_in(const fs::path& root, std::span<const std::string> folders) {
    fs::path folder = root;
    for (const std::string& level : folders) folder /= base::os::name_path(level);
    return folder;
}

}  // namespace

PathResult copy_into(const fs::path& source, const fs::path& root, std::span<const std::string> folders,
                     std::string_view name, const PlaceOptions& options) {
    const fs::path folder = folder_in(root, folders);
    if (auto error = make_folders(ops_of(options), folder)) return *error;
    return move_or_copy_into(source, folder, name, false, options);
}

CopyBuffer::~CopyBuffer() {
    for (std::byte* p : parts_)
        if (p) ::operator delete(p, kRoomAlignment);
}
std::span<std::byte> CopyBuffer::part(int which) const {
    if (!parts_[which]) parts_[which] = static_cast<std::byte*>(::operator new(kPiece, kRoomAlignment));
    return {parts_[which], kPiece};
}
std::span<std::byte> CopyBuffer::source(int half) const { return part(half == 0 ? 0 : 1); }
std::span<std::byte> CopyBuffer::read_back() const { return part(2); }

LoadedSource::~LoadedSource() { release(); }

void LoadedSource::release() {
    if (fd_ >= 0) ops_->close(fd_);
    fd_ = -1;
    size_ = 0;
}

std::optional<std::string> LoadedSource::load(const fs::path& source, const PlaceOptions& options) {
    release();
    ops_ = &ops_of(options);
    const int fd = ops_->open_read(source);
    if (fd < 0) return text_of(fd);
    Handle in(*ops_, fd);
    const std::int64_t size = ops_->size(fd);
    if (size < 0) return text_of(size);
    const auto expected = static_cast<std::uint64_t>(size);
    if (expected > kMostHeld) return std::nullopt;
    if (capacity_ < expected) {
        room_ = std::make_unique_for_overwrite<std::byte[]>(expected);
        capacity_ = expected;
    }
    ops_->read_ahead(fd, 0, expected);
    std::uint64_t got = 0;
    while (got < expected) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, expected - got));
        const std::int64_t n = ops_->read(fd, {room_.get() + got, want}, got);
        if (n < 0) return text_of(n);
        if (n == 0) return incomplete(got, expected);
        got += static_cast<std::uint64_t>(n);
    }
    // A source that grew meanwhile: what it holds now is counted.
    std::byte more[4096];
    for (std::uint64_t extra = 0;;) {
        const std::int64_t n = ops_->read(fd, more, got + extra);
        if (n < 0) return text_of(n);
        if (n == 0) {
            if (extra > 0) return incomplete(got + extra, expected);
            break;
        }
        extra += static_cast<std::uint64_t>(n);
    }
    size_ = static_cast<std::size_t>(expected);
    fd_ = fd;
    in.release();
    return std::nullopt;
}

struct StagedCopy::State {
    PlaceOptions options;
    fs::path folder;
    std::span<const std::byte> bytes;
    int times_from = -1;
    std::shared_ptr<CopyBuffer> room;
    std::unique_ptr<TempFile> temp;  // none: to be written in place
};

StagedCopy::StagedCopy() = default;
StagedCopy::~StagedCopy() = default;
StagedCopy::StagedCopy(StagedCopy&&) noexcept = default;
StagedCopy& StagedCopy::operator=(StagedCopy&&) noexcept = default;

PathResult StagedCopy::place(std::string_view name) {
    if (!state_) return error_text(EINVAL);
    const std::unique_ptr<State> s = std::move(state_);
    const FileOps& ops = ops_of(s->options);
    Candidates names = Candidates::numbered(s->folder, name, s->options.fits);
    PathResult r = [&]() -> PathResult {
        if (s->temp) {
            bool refused = false;
            PathResult committed = commit(ops, *s->temp, s->folder, names, refused);
            if (!refused) return committed;
            RefusingDevices::of_this_process().add(ops, s->folder);
        }
        return write_in_place(ops, s->folder, feed_of(s->bytes)(), s->bytes.size(), s->times_from, *s->room, names);
    }();
    if (const fs::path* dest = std::get_if<fs::path>(&r)) drop_thumbnail(s->options, *dest);
    return r;
}

std::variant<StagedCopy, std::string> stage_copy(const LoadedSource& source, const fs::path& root,
                                                 std::span<const std::string> folders, const PlaceOptions& options) {
    const FileOps& ops = ops_of(options);
    auto s = std::make_unique<StagedCopy::State>();
    s->options = options;
    s->folder = folder_in(root, folders);
    s->bytes = source.bytes();
    s->times_from = source.descriptor();
    s->room = room_of(options);
    if (auto error = make_folders(ops, s->folder)) return *error;
    if (!RefusingDevices::of_this_process().contains(ops, s->folder)) {
        s->temp = std::make_unique<TempFile>(ops);
        if (auto error = stage(ops, s->folder, feed_of(s->bytes)(), s->bytes.size(), s->times_from, *s->room, *s->temp))
            return *error;
    }
    StagedCopy staged;
    staged.state_ = std::move(s);
    return staged;
}

PathResult copy_into(const LoadedSource& source, const fs::path& root, std::span<const std::string> folders,
                     std::string_view name, const PlaceOptions& options) {
    std::variant<StagedCopy, std::string> staged = stage_copy(source, root, folders, options);
    if (std::string* error = std::get_if<std::string>(&staged)) return std::move(*error);
    return std::get<StagedCopy>(staged).place(name);
}

std::optional<std::string> rename_file(const fs::path& from, const fs::path& to, const PlaceOptions& options,
                                       FolderFlush flush) {
    const FileOps& ops = ops_of(options);
    if (const int rc = ops.rename_new(from, to); rc < 0) return text_of(rc);
    renamed(ops, options, from, to, flush);
    return std::nullopt;
}

PathResult write_new_file(const fs::path& folder, std::string_view name, std::span<const std::uint8_t> bytes,
                          const PlaceOptions& options) {
    const FileOps& ops = ops_of(options);
    Candidates names = Candidates::numbered(folder, name, options.fits);
    PathResult r = place_bytes(ops, folder, names, std::as_bytes(bytes), -1, *room_of(options));
    if (const fs::path* dest = std::get_if<fs::path>(&r)) drop_thumbnail(options, *dest);
    return r;
}

std::size_t remove_stale_parts(const fs::path& folder) {
    // This process's own leftovers are known dead, whatever their age.
    std::size_t removed = base::retry_left_temps(folder);
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = base::os::name_bytes(it->path().filename());
        if (name.starts_with(kTempPrefix) && name.ends_with(kMarkSuffix)) {
            // A copy made under its final name and cut short: its mark is no longer held.
            if (settle_mark(folder, it->path())) ++removed;
            continue;
        }
        const bool part = name.starts_with(kTempPrefix) && name.ends_with(kTempSuffix);
        if (!part && !base::is_temp_name(name)) continue;
        std::error_code e;
        if (!it->is_regular_file(e) || e) continue;
        const auto modified = it->last_write_time(e);
        if (e || now - modified < kStalePartAge) continue;
        if (fs::remove(it->path(), e)) ++removed;
    }
    return removed;
}

}  // namespace transfer
