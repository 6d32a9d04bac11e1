#pragma once
// Killing a file operation at random moments: the operation runs in a forked child, which the
// parent kills with SIGKILL after a delay; the state it leaves on disk is then checked by the
// test. The delays are spread over the operation's window as measured by runs left alone.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/handoff.hpp"
#include "base/path_map.hpp"
#include "model/image_meta.hpp"
#include "transfer/placement.hpp"
#include "work/pool.hpp"
#include "work/catalog.hpp"
#include "work/listing.hpp"
#include "xmp/sidecar.hpp"

namespace kill_harness {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Kills per operation.
inline constexpr int kKills = 50;

// The thread sanitizer cannot run a forked child that starts threads of its own once the parent
// has had threads: its registry still holds the parent's, a new thread of the child can get the
// id of one of them, and the sanitizer then ends the child ("dup thread with used id"), which
// reads as a failure of the operation. A test whose child starts threads is left out there.
#if defined(VISTRELO_TSAN)
inline constexpr bool kThreadedChildrenCannotRun = true;
#else
inline constexpr bool kThreadedChildrenCannotRun = false;
#endif
inline constexpr const char* kThreadedChildrenReason =
    "the thread sanitizer cannot run a forked child that starts threads after the parent had some";

enum class Ended { Finished, Killed, Failed };

// Forks a child that runs `body` and exits 0 (121 when the body throws); the child's pid, or -1.
// The jobs the parent handed to the pool end first: a child forked while the pool's threads are
// at work gets a pool whose state those threads (which it does not have) left half changed, and
// its first job can wait there for ever.
template <class Body>
pid_t spawn(Body&& body) {
    (void)work::wait_for_jobs(std::chrono::seconds(20));
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::prctl(PR_SET_DUMPABLE, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        try {
            body();
        } catch (...) {
            ::_exit(121);
        }
        ::_exit(0);
    }
    return pid;
}

inline Ended ended_by(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? Ended::Finished : Ended::Failed;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return Ended::Killed;
    return Ended::Failed;
}

// Runs `body` in a child killed `delay` after it was forked or, with `begun`, after `begun`
// was first seen to hold. Finished: it had exited 0 before the kill; Killed: the kill ended it.
template <class Body>
Ended run_killed(Body&& body, std::chrono::nanoseconds delay, const std::function<bool()>& begun = {}) {
    auto start = Clock::now();
    const pid_t pid = spawn(body);
    if (pid < 0) return Ended::Failed;
    int status = 0;
    if (begun) {
        // A child that never gets there has failed on its own (it is not left to hang the test).
        const auto bound = start + std::chrono::seconds(60);
        while (!begun()) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) return ended_by(status);
            if (done < 0) return Ended::Failed;
            if (Clock::now() >= bound) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return Ended::Failed;
            }
        }
        start = Clock::now();
    }
    const auto left = start + delay - Clock::now();
    if (left > std::chrono::nanoseconds::zero()) {
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(left).count());
        ts.tv_nsec = static_cast<long>((left - std::chrono::seconds(ts.tv_sec)).count());
        while (::nanosleep(&ts, &ts) != 0) {
        }
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return ended_by(status);
}

// Runs `body` in a child and waits for its end, at most `limit` (then it is killed): Finished
// when it exited 0.
template <class Body>
Ended run_to_end(Body&& body, std::chrono::milliseconds limit) {
    const pid_t pid = spawn(body);
    if (pid < 0) return Ended::Failed;
    const auto deadline = Clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return ended_by(status);
        if (done < 0) return Ended::Failed;
        if (Clock::now() >= deadline) break;
        ::usleep(2000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return Ended::Failed;
}

// When a run's work happens, counted from the fork: from the moment `begun` first holds (the
// fork itself without it) to the child's end.
struct Window {
    std::chrono::nanoseconds from{}, to{};
};

// The window of one run left alone (the shortest of `runs`, after `reset` each time); an empty
// one when a run did not finish.
template <class Body, class Reset>
Window measure(Body&& body, Reset&& reset, const std::function<bool()>& begun = {}, int runs = 2) {
    Window best{{}, std::chrono::nanoseconds::max()};
    for (int i = 0; i < runs; ++i) {
        reset();
        const auto start = Clock::now();
        const pid_t pid = spawn(body);
        if (pid < 0) return {};
        std::optional<std::chrono::nanoseconds> from;
        if (!begun) from = std::chrono::nanoseconds::zero();
        int status = 0;
        for (;;) {
            if (!from && begun()) from = Clock::now() - start;
            const pid_t done = ::waitpid(pid, &status, from ? 0 : WNOHANG);
            if (done == pid) break;
            if (done < 0) return {};
        }
        const auto to = Clock::now() - start;
        if (ended_by(status) != Ended::Finished) return {};
        if (to - from.value_or(std::chrono::nanoseconds::zero()) < best.to - best.from)
            best = {from.value_or(std::chrono::nanoseconds::zero()), to};
    }
    return best;
}

// The seed of the kill moments: VISTRELO_KILL_SEED when set, else a fresh one. Printed, so that
// a failing run can be repeated.
inline std::uint32_t seed(const char* suite) {
    std::uint32_t s = 0;
    if (const char* env = std::getenv("VISTRELO_KILL_SEED")) s = static_cast<std::uint32_t>(std::strtoul(env, nullptr, 10));
    else s = std::random_device{}();
    std::printf("[kill %s] seed %u (VISTRELO_KILL_SEED=%u repeats it)\n", suite, s, s);
    return s;
}

inline bool same_device(const fs::path& a, const fs::path& b) {
    struct stat sa{}, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// Deterministic distinct content for photo `i`.
inline std::string photo_bytes(int i, std::size_t size) {
    std::mt19937 rng(static_cast<std::uint32_t>(i) * 2654435761u + 7);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() & 0xff);
    bytes.replace(0, 4, "\xFF\xD8\xFF\xE0");
    return bytes;
}

// Photo i's bytes at index i, for i = 1 .. count (index 0 unused).
inline std::vector<std::string> shoot_bytes(int count, std::size_t size) {
    std::vector<std::string> v(static_cast<std::size_t>(count) + 1);
    for (int i = 1; i <= count; ++i) v[i] = photo_bytes(i, size);
    return v;
}

// Every regular file under `root` (the whole tree), by path.
inline std::map<fs::path, std::string> files_under(const fs::path& root) {
    std::map<fs::path, std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::FILE* f = std::fopen(it->path().c_str(), "rb");
        std::string bytes;
        if (f) {
            char buf[65536];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
            std::fclose(f);
        }
        out.emplace(it->path(), std::move(bytes));
    }
    return out;
}

// A folder on the memory file system of /dev/shm, removed at the end of its scope; empty
// path when none could be made.
class ShmDir {
public:
    ShmDir() {
        std::string tmpl = "/dev/shm/vs-kill-XXXXXX";
        if (::mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~ShmDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    ShmDir(const ShmDir&) = delete;
    ShmDir& operator=(const ShmDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The shoot the kill tests work on: photo i (from 1) is IMG_i.jpg, with distinct bytes, a
// sidecar of its own and a catalogue entry rated stars_of(i).
inline std::string photo_name(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
    return name;
}
inline std::uint8_t stars_of(int i) { return static_cast<std::uint8_t>(i % 5 + 1); }
inline std::string sidecar_text(int i) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><!-- photo " + std::to_string(i) + " --></x:xmpmeta>";
}

inline bool write_file(const fs::path& p, const std::string& bytes) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

// Writes photos 1 .. size-1 of `bytes` (bytes[i] is photo i's) into `folder` with their sidecars
// and the catalogue holding their entries; what failed, or the empty text.
inline std::string write_shoot(const fs::path& folder, const std::vector<std::string>& bytes) {
    base::PathMap<model::ImageMeta> entries;
    for (int i = 1; i < static_cast<int>(bytes.size()); ++i) {
        const fs::path photo = folder / photo_name(i);
        if (!write_file(photo, bytes[i]) || !write_file(xmp::sidecar_path(photo), sidecar_text(i)))
            return "cannot write " + photo.string() + ": " + std::strerror(errno);
        entries[photo].stars = stars_of(i);
    }
    return work::save_catalog(folder, entries);
}

// Dates every hidden copy in the making under `root` back past the stale age, as the next job
// or opening finds them once a killed process's copies have been left long enough.
inline void age_hidden_copies(const fs::path& root) {
    std::error_code ec;
    // Both times given: exfat-fuse takes a time left as it is (UTIME_OMIT) for the present one.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(transfer::kStalePartAge).count() + 60;
    const struct timespec then[2] = {{now.tv_sec - age, 0}, {now.tv_sec - age, 0}};
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(".vs_place_") && name.ends_with(".part"))
            ::utimensat(AT_FDCWD, it->path().c_str(), then, AT_SYMLINK_NOFOLLOW);
    }
}

inline void empty_folder(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
}

}  // namespace kill_harness
