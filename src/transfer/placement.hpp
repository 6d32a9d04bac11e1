#pragma once
// Placing files for the file jobs: free names, moves with a copy fallback, verified copies into
// a folder tree, renames, and new files written whole.
//
// Nothing that exists is ever replaced, no symbolic link is followed, and no file sits
// half-written under a real name: a copy goes to a new hidden file beside its destination (a
// name no listing takes for a photo or a sidecar), is hashed as it is read, flushed to the
// device, read back from the device and compared, and only then renamed into place; a move
// deletes its source only after that. Where the file system can neither rename without
// replacing nor link a second name, the copy is made under its final name exclusively and
// checked there (a move there fails with the rename's error). Every failure removes what the
// step had made.
//
// Paths are passed as the application names its photos (full paths): the thumbnail cache
// entries dropped are those of these paths.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "transfer/file_ops.hpp"

namespace transfer {

// The room a copy reads its source into and reads its copy back into, aligned for reads that
// bypass the cache. A job that makes many copies keeps one from copy to copy: a new one costs the
// first touch of each of its pages, as much as the check of a small photo. One copy at a time
// uses it.
class CopyBuffer {
public:
    CopyBuffer() = default;
    ~CopyBuffer();
    CopyBuffer(const CopyBuffer&) = delete;
    CopyBuffer& operator=(const CopyBuffer&) = delete;
    // Each made at its first use. The source's room has two halves: one is read into while the
    // other is written.
    std::span<std::byte> source(int half) const;
    std::span<std::byte> read_back() const;

private:
    std::span<std::byte> part(int which) const;
    mutable std::byte* parts_[3] = {nullptr, nullptr, nullptr};
};

struct PlaceOptions {
    const FileOps* ops = nullptr;  // nullptr: the system's own
    // The thumbnail cache (decoder::thumbnail_cache_path's base): the entries of the old and the
    // new path of each file placed are removed, since a moved, renamed or copied photo keeps
    // its modification time and an entry left under either path would pass for current.
    std::optional<std::filesystem::path> cache_base;
    // Where a file is placed under a name or its numbered variants: a name is taken only where
    // this holds too (PhotoNames::fits, so that the new photo and the sidecars around it stay
    // apart), also when a name is found taken at the moment of placing. Empty: any free name.
    std::function<bool(const std::filesystem::path&)> fits;
    // Where the copies read; none: each copy has a room of its own.
    std::shared_ptr<CopyBuffer> buffer;
};

// The new file's path, or an error text.
using PathResult = std::variant<std::filesystem::path, std::string>;

// The path in `folder` under which a file named `name` is to be written: the plain name when
// nothing exists there (a dangling symbolic link counts as something), else the first free
// "stem (n).ext" (or "stem (n)" without extension), n = 1, 2, …. The extension keeps its case;
// a name without a file-name part numbers "photo". An error while testing a name counts as free.
// Names here (and the folder levels of copy_into) are text as base::os::name_path reads it: the
// bytes on POSIX, UTF-8 on Windows.
std::filesystem::path unique_destination(const std::filesystem::path& folder, std::string_view name);

// Copies (`move` false) or moves `source` to exactly `dest`, which must be free: a taken `dest`
// fails. A move renames; when source and destination lie on different file systems, or the
// rename is refused for another reason, it copies (verified as above) and then deletes the
// source (a failure then reports the rename's own error, unless the file systems differ). When that deletion fails the copy is
// removed again, so the photo stays where it was. Nothing on success, else the failed step's
// error text.
std::optional<std::string> move_or_copy(const std::filesystem::path& source, const std::filesystem::path& dest,
                                        bool move, const PlaceOptions& options = {});

// As move_or_copy, into `folder` under `name` or, when that is taken (also when it is taken
// between the test and the placing), the next free numbered name as unique_destination makes
// it. The path the file got, or an error text.
PathResult move_or_copy_into(const std::filesystem::path& source, const std::filesystem::path& folder,
                             std::string_view name, bool move, const PlaceOptions& options = {});

// The ingest's copy: `root` joined with each of `folders` (outermost first) is created with its
// missing parents (each level made is flushed into its parent before anything is copied into it,
// and stays, whatever follows), then `source` is copied into it under `name` or
// the next free numbered name. A source whose byte count changes while it is copied fails with
// "copie incomplète ({copied} / {expected} octets)" ("incomplete copy (… bytes)" in English).
// The source is never modified.
PathResult copy_into(const std::filesystem::path& source, const std::filesystem::path& root,
                     std::span<const std::string> folders, std::string_view name, const PlaceOptions& options = {});

// A source read whole into memory, so that its copies (the ingest's main copy and backup) are
// made from one reading of it, and that reading can go on while the copies of the file before
// it are made. Its descriptor stays open for its dates; its room is kept for the next source.
class LoadedSource {
public:
    // Sources larger than this are not held in memory: they are copied from their files.
    static constexpr std::uint64_t kMostHeld = std::uint64_t{128} << 20;

    LoadedSource() = default;
    ~LoadedSource();
    LoadedSource(const LoadedSource&) = delete;
    LoadedSource& operator=(const LoadedSource&) = delete;

    // Reads `source` whole, in place of what was held; a source larger than kMostHeld is left
    // unread (held() is false). A source whose byte count changes while it is read fails as
    // copy_into's does. Nothing on success, else the error text.
    std::optional<std::string> load(const std::filesystem::path& source, const PlaceOptions& options = {});
    bool held() const { return fd_ >= 0; }
    std::span<const std::byte> bytes() const { return {room_.get(), size_}; }
    int descriptor() const { return fd_; }
    // Closes the source; the room stays for the next.
    void release();

private:
    const FileOps* ops_ = nullptr;
    int fd_ = -1;
    std::unique_ptr<std::byte[]> room_;
    std::size_t capacity_ = 0, size_ = 0;
};

// As copy_into, the content of a held source (it keeps the source's dates).
PathResult copy_into(const LoadedSource& source, const std::filesystem::path& root,
                     std::span<const std::string> folders, std::string_view name, const PlaceOptions& options = {});

// A copy of a held source written, flushed and read back in a hidden file of its folder, not yet
// under a name: the ingest checks its backup copy while it makes the main copy, and names the
// backup only once the main copy has its name. Dropped unnamed, its hidden file goes.
class StagedCopy {
public:
    StagedCopy();
    ~StagedCopy();
    StagedCopy(StagedCopy&&) noexcept;
    StagedCopy& operator=(StagedCopy&&) noexcept;
    // Gives it `name` or the next free numbered name, as copy_into does; once only.
    PathResult place(std::string_view name);

private:
    struct State;
    std::unique_ptr<State> state_;
    friend std::variant<StagedCopy, std::string> stage_copy(const LoadedSource&, const std::filesystem::path&,
                                                            std::span<const std::string>, const PlaceOptions&);
};

// The first half of copy_into of a held source (which must stay held until the copy is placed):
// the folders made and the copy checked in a hidden file. Where the file system cannot rename
// into place, the copy is written under its name when it is placed. The copy, or an error text.
std::variant<StagedCopy, std::string> stage_copy(const LoadedSource& source, const std::filesystem::path& root,
                                                 std::span<const std::string> folders, const PlaceOptions& options = {});

// A hidden copy in the making untouched for this long is left by a killed process: a live copy
// (of this process or of another instance) writes its file continuously.
inline constexpr std::chrono::minutes kStalePartAge{10};

// Removes the hidden copies in the making (".vs_place_*.part") and the temporary files of whole-file
// writes (".vs_tmp_*": catalogue, sidecars, journals) of `folder` last modified at least
// kStalePartAge ago, left there by a process killed while writing; the count removed. A younger
// one may be another job's live file and is never touched. A copy made under its final name (where
// the file system cannot rename into place) is marked as in the making until it has been read
// back; one whose mark no live copy holds any more was cut short (a kill, a pulled card) and is
// removed with its mark, whatever its age.
std::size_t remove_stale_parts(const std::filesystem::path& folder);

// The process's memory of the file systems where not even a plain rename places a file (their
// next copies are made under their final names at once): whether the one `folder` is on is in
// it, and putting it there. A file system mounted anew is not the one remembered, even under a
// device number that one had.
bool remembered_refusing_renames(const std::filesystem::path& folder);
void remember_refusing_renames(const std::filesystem::path& folder);

// Whether a rename flushes the entries of both folders before it returns, or leaves that to its
// caller, who renames a batch of files and flushes their folders once.
enum class FolderFlush { now, by_caller };

// Renames within one file system to `to`, which must be free; never copies.
std::optional<std::string> rename_file(const std::filesystem::path& from, const std::filesystem::path& to,
                                       const PlaceOptions& options = {}, FolderFlush flush = FolderFlush::now);

// Writes `bytes` (an exported JPEG, say) as a new file in `folder` under `name` or the next free
// numbered name, verified and placed like a copy: a failed write leaves no file.
PathResult write_new_file(const std::filesystem::path& folder, std::string_view name,
                          std::span<const std::uint8_t> bytes, const PlaceOptions& options = {});

}  // namespace transfer
