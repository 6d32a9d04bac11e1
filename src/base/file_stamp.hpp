#pragma once
// What a file looks like from outside (whether it is there, its size, its modification time),
// for telling a changed file from one left as it was. Reading it is a file-system call: code on
// the UI thread hands it to a worker.
#include <cstdint>
#include <filesystem>

namespace base {

struct FileStamp {
    bool exists = false;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified{};
    bool operator==(const FileStamp&) const = default;
};

// The file as it is now, following links; a file that cannot be queried reads as absent.
FileStamp file_stamp(const std::filesystem::path& file);

}  // namespace base
