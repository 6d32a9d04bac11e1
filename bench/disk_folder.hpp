#pragma once
// What the benchmarks of file operations share: a scratch folder on a disk (never the memory
// file system, whose copies say nothing of a device), the system's own tools run as the
// reference, and sources pushed out of the page cache so that every run reads the device.
#include <fcntl.h>
#include <linux/magic.h>
#include <spawn.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace bench_disk {

namespace fs = std::filesystem;

// A positive whole number from the environment, else `fallback`.
inline std::size_t env_size(const char* name, std::size_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    const long long n = std::atoll(v);
    return n > 0 ? static_cast<std::size_t>(n) : fallback;
}

inline bool on_memory_fs(const fs::path& p) {
    struct statfs st {};
    return ::statfs(p.c_str(), &st) != 0 || st.f_type == TMPFS_MAGIC || st.f_type == RAMFS_MAGIC;
}

// A new folder named `stem`-XXXXXX under the folder `env_dir` names, /var/tmp, the temporary
// folder or the current one: the first of them on a disk.
inline fs::path work_folder(const char* env_dir, const char* stem) {
    std::vector<fs::path> bases;
    if (const char* d = std::getenv(env_dir)) bases.emplace_back(d);
    bases.emplace_back("/var/tmp");
    bases.push_back(fs::temp_directory_path());
    bases.push_back(fs::current_path());
    for (const fs::path& base : bases) {
        if (on_memory_fs(base)) continue;
        std::string tmpl = (base / (std::string(stem) + "-XXXXXX")).string();
        if (::mkdtemp(tmpl.data())) return tmpl;
    }
    throw std::runtime_error(std::string("no disk folder to work in (set ") + env_dir + ")");
}

// Runs a program with its arguments, no shell; true when it exits with 0.
inline bool run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The file's data on the device and its pages out of the cache.
inline void flush_and_forget(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench_disk
