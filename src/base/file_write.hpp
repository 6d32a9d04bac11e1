#pragma once
// Whole-file writes that never leave half a file: the bytes go to a temporary file in the
// same folder, are flushed to disk, and the temporary file is renamed over the target.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace base {

// Temporary files of these writes are named "<prefix><unique token>" in the target's folder,
// whatever the target's name: short enough beside a name at the file system's length limit,
// hidden, and without an extension, so no listing takes one for a photo or a sidecar.
inline constexpr std::string_view kTempPrefix = ".vs_tmp_";

// Returns an empty string on success, else a short description of what failed. The temporary
// file is removed on failure. What the program could not have read is never replaced: a target
// that is not a regular file (a folder, a FIFO, a device, a link to anything but a regular
// file) or one larger than `max_replaced` (the reading bound of its kind, file_read.hpp) makes
// the write fail. Through a link to a regular file, the file it leads to is written and the
// link stays.
//
// `Flush::none` leaves out the flushes, for files whose reader checks what it reads and makes
// them again when they are cut or missing (a cache): a crash may then leave the old content,
// none, or a file its reader refuses, but never half of one under the name after a clean run.
enum class Flush { durable, none };
std::string write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                              std::size_t max_replaced, Flush flush = Flush::durable);

// Whether a file name is one of those temporary names.
bool is_temp_name(std::string_view name);

// Removes a temporary file this process made and no longer needs. One that cannot be removed now
// (its folder turned read-only, its card was pulled) is remembered, and retry_left_temps removes
// it once it can: being this process's own and finished with, it waits for no age.
void remove_own_temp(const std::filesystem::path& path);
// Remembers a temporary of this process that could not be removed (see remove_own_temp).
void remember_left_temp(const std::filesystem::path& path);
// Tries again to remove this process's remembered temporaries in `folder`, or in every folder
// when `folder` is empty; the count removed. Those that still cannot go stay remembered.
std::size_t retry_left_temps(const std::filesystem::path& folder = {});

// A text unique across the threads and processes of this machine ("<random hex>-<count>"),
// for naming temporary files that two writers must never share.
std::string unique_token();

}  // namespace base
