// The large preview of one photo as the loupe asks for it (decoder::load_preview: decode, fit into
// 2400 × 2400), timed per file, one file at a time, beside the codec's own command-line decoder
// on the same file in the same run: `djpeg -scale 1/2 -outfile /dev/null`, run as a child
// process and timed from its start to its exit. Goal: load_preview at most 1.2 × djpeg.
//
// - BM_JpegPreview: 24-megapixel camera-like JPEGs (6000 × 4000, quality 90, 4:2:0, about 8 MB).
// - BM_RawPreview: RAW-like files of about 30 MB: a TIFF block, 20 MiB of sensor bytes, then the
//   full-size JPEG preview (the same streams as above). The reference is djpeg on that JPEG
//   written as a file of its own, plus the time to read the RAW file once (into a new buffer).
//
// - BM_FirstPreviewsOfAFreshProcess: the first three previews of a new process of this program,
//   one by one, each with its wall time and the user and system CPU time the process spent on
//   it, beside djpeg of the same three files in the same run (each a process of its own, with
//   its own CPU times). The new process first makes the pipeline ready as the application does
//   at start-up, off its UI thread (that time is printed too); the previews then come as the
//   loupe asks for them. Goal: each at most 1.2 × djpeg, and a kernel share under 10 %.
//
// Counters (medians over every file and round): ours_ms, djpeg_ms, read_ms (RAW only),
// reference_ms, ratio = ours / reference. Ours and the reference alternate file by file, so
// both see the same load. When djpeg is not on the PATH (Debian: libjpeg-turbo-progs) the label
// says so and only our figures are printed. The files are generated once per run in a temporary
// folder and stay in the page cache, so the figures are decoding, not disk.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../tests/decoder/decoder_fixture.hpp"
#include "camera_photo.hpp"
#include "decoder/decode.hpp"
#include "work/pool.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPhotos = 8;
constexpr int kRounds = 3;
constexpr std::size_t kSensorBytes = std::size_t{20} << 20;

// Bytes like packed sensor data: every value occurs, FF included, so the byte scan meets many
// FF bytes that start no stream.
decoder_fixture::Bytes sensor_bytes(std::size_t n, std::uint32_t seed) {
    decoder_fixture::Bytes out(n);
    std::uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        std::memcpy(&out[i], &s, 8);
    }
    // No stream starts inside the sensor data: an FF D8 FF there would only cost a failed walk.
    for (std::size_t i = 0; i + 2 < n; ++i)
        if (out[i] == 0xFF && out[i + 1] == 0xD8) out[i + 1] = 0xD7;
    return out;
}

struct Files {
    fs::path root = bench_photos::make_temp_dir("vs-preview-bench");
    std::vector<fs::path> jpegs, raws;
    std::size_t raw_bytes = 0;

    Files() {
        jpegs.resize(kPhotos);
        raws.resize(kPhotos);
        bench_photos::make_in_parallel(kPhotos, [&](int i) {
            const auto jpeg = bench_photos::photo_jpeg(std::uint32_t(i + 1));
            const std::string stem = "IMG_" + std::to_string(5000 + i);
            jpegs[i] = root / (stem + ".JPG");
            bench_photos::write_bytes(jpegs[i], jpeg);
            // A TIFF block with its orientation, the sensor data, then the preview.
            using namespace decoder_fixture;
            Bytes raw = tiff_with_thumbnail({orientation_entry(1)}, std::nullopt);
            raw.resize(4096, 0);
            append(raw, sensor_bytes(kSensorBytes, std::uint32_t(i + 1)));
            append(raw, jpeg);
            raws[i] = root / (stem + ".NEF");
            write_file(raws[i], raw);
        });
        raw_bytes = fs::file_size(raws[0]);
    }
    ~Files() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

const Files& files() {
    static const Files f;
    return f;
}

// The djpeg on the PATH, or empty.
std::string find_djpeg() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / "djpeg";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return {};
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Wall time of `djpeg -scale 1/2 -outfile /dev/null file`; negative when it failed.
double time_djpeg(const std::string& djpeg, const fs::path& file) {
    std::string args[] = {djpeg, "-scale", "1/2", "-outfile", "/dev/null", file.string()};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(), args[5].data(), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    if (::posix_spawn(&pid, djpeg.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return seconds_since(start);
}

// User and system CPU seconds of a resource-usage record.
struct CpuTimes {
    double user = 0, system = 0;
};

double seconds_of(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

CpuTimes cpu_of(const rusage& u) { return {seconds_of(u.ru_utime), seconds_of(u.ru_stime)}; }

CpuTimes process_cpu() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return cpu_of(u);
}

// Wall time of djpeg -scale 1/2 of the file, with the CPU times of its process.
struct Timed {
    double wall = -1;
    CpuTimes cpu;
};

Timed time_djpeg_cpu(const std::string& djpeg, const fs::path& file) {
    std::string args[] = {djpeg, "-scale", "1/2", "-outfile", "/dev/null", file.string()};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(), args[5].data(), nullptr};
    Timed out;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (::posix_spawn(&pid, djpeg.c_str(), nullptr, nullptr, argv, environ) != 0) return out;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return out;
    out.wall = seconds_since(start);
    out.cpu = cpu_of(usage);
    return out;
}

// The new process's side: when started with the files in this variable, it makes the pipeline
// ready as the application does at start-up, decodes the previews one by one, prints a line per
// preview ("preview WALL_S USER_S SYSTEM_S") and ends before the benchmarks would start.
constexpr const char* kFirstPreviewsVariable = "VISTRELO_BENCH_FIRST_PREVIEWS";

[[maybe_unused]] const bool first_previews_child = [] {
    const char* list = std::getenv(kFirstPreviewsVariable);
    if (!list) return false;
    const auto prepare_start = Clock::now();
    work::prepare_pool();
    std::printf("prepared %.6f\n", seconds_since(prepare_start));
    std::string files = list;
    for (std::size_t start = 0; start < files.size();) {
        const std::size_t end = std::min(files.find('\n', start), files.size());
        const fs::path file = files.substr(start, end - start);
        start = end + 1;
        const CpuTimes before = process_cpu();
        const auto t = Clock::now();
        auto r = decoder::load_preview(file);
        const double wall = seconds_since(t);
        const CpuTimes after = process_cpu();
        if (!std::holds_alternative<decoder::PixelImage>(r)) std::_Exit(2);
        std::printf("preview %.6f %.6f %.6f\n", wall, after.user - before.user, after.system - before.system);
    }
    std::fflush(stdout);
    std::_Exit(0);
}();

double time_preview(const fs::path& file) {
    const auto start = Clock::now();
    auto r = decoder::load_preview(file);
    const double s = seconds_since(start);
    if (!std::holds_alternative<decoder::PixelImage>(r)) return -1;
    benchmark::DoNotOptimize(r);
    return s;
}

// One read of the whole file into a new buffer.
double time_read(const fs::path& file) {
    const auto start = Clock::now();
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return -1;
    const std::size_t size = fs::file_size(file);
    std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[size]);
    const std::size_t got = std::fread(buf.get(), 1, size, f);
    std::fclose(f);
    benchmark::DoNotOptimize(buf.get()[got / 2]);
    return got == size ? seconds_since(start) : -1;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Times load_preview of each file against djpeg of its JPEG (and one read of the file itself,
// when `add_read`), alternating which goes first.
void compare(benchmark::State& state, const std::vector<fs::path>& ours, const std::vector<fs::path>& theirs,
             bool add_read) {
    const std::string djpeg = find_djpeg();
    std::vector<double> t_ours, t_djpeg, t_read, t_reference;
    // Warm-up: the pipeline's threads started, the codec's tables built, djpeg in the page cache.
    if (time_preview(ours[0]) < 0) {
        state.SkipWithError("load_preview failed");
        return;
    }
    if (!djpeg.empty()) time_djpeg(djpeg, theirs[0]);
    for (auto _ : state) {
        for (std::size_t i = 0; i < ours.size(); ++i) {
            double mine = 0, ref = 0, read = 0;
            const bool ours_first = (i + state.iterations()) % 2 == 0;
            if (ours_first) mine = time_preview(ours[i]);
            if (!djpeg.empty()) ref = time_djpeg(djpeg, theirs[i]);
            if (add_read) read = time_read(ours[i]);
            if (!ours_first) mine = time_preview(ours[i]);
            if (mine < 0 || ref < 0 || read < 0) {
                state.SkipWithError("a decode or a read failed");
                return;
            }
            t_ours.push_back(mine);
            if (!djpeg.empty()) t_djpeg.push_back(ref);
            if (add_read) t_read.push_back(read);
            if (!djpeg.empty()) t_reference.push_back(ref + read);
        }
        state.SetIterationTime(median(t_ours));
    }
    state.counters["ours_ms"] = median(t_ours) * 1e3;
    if (add_read) state.counters["read_ms"] = median(t_read) * 1e3;
    if (djpeg.empty()) {
        state.SetLabel("djpeg not found (Debian package libjpeg-turbo-progs): our figures only");
        return;
    }
    const double reference = median(t_reference);
    state.counters["djpeg_ms"] = median(t_djpeg) * 1e3;
    state.counters["reference_ms"] = reference * 1e3;
    state.counters["ratio"] = median(t_ours) / reference;
    state.SetLabel(add_read ? "reference: djpeg -scale 1/2 of the embedded JPEG + one read; goal ratio <= 1.2"
                            : "reference: djpeg -scale 1/2; goal ratio <= 1.2");
}

// Runs this program anew on the files and reads its lines.
struct FirstPreviews {
    double prepared = -1;
    std::vector<Timed> previews;
};

FirstPreviews run_fresh_process(const std::vector<fs::path>& files) {
    FirstPreviews out;
    std::string list;
    for (const fs::path& f : files) list += f.string() + "\n";
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    std::string entry(kFirstPreviewsVariable);  // appended piece by piece: GCC 12 misreads the sum
    entry += '=';
    entry += list;
    env_text.push_back(std::move(entry));
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    char* argv[] = {self.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; spawned == 0 && (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
    ::close(pipe_fds[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        Timed t;
        if (std::sscanf(line.c_str(), "preview %lf %lf %lf", &t.wall, &t.cpu.user, &t.cpu.system) == 3)
            out.previews.push_back(t);
        else
            std::sscanf(line.c_str(), "prepared %lf", &out.prepared);
    }
    return out;
}

// The median of each figure over the runs, position by position.
Timed median_of(const std::vector<Timed>& runs) {
    std::vector<double> wall, user, system;
    for (const Timed& t : runs) {
        wall.push_back(t.wall);
        user.push_back(t.cpu.user);
        system.push_back(t.cpu.system);
    }
    return {median(wall), {median(user), median(system)}};
}

void BM_FirstPreviewsOfAFreshProcess(benchmark::State& state) {
    const Files& f = files();
    const std::vector<fs::path> three(f.jpegs.begin(), f.jpegs.begin() + 3);
    const std::string djpeg = find_djpeg();
    if (!djpeg.empty()) time_djpeg(djpeg, three[0]);  // djpeg itself in the page cache
    // The kernel splits a process's CPU time between user and system by sampling, so each
    // figure is the median of several new processes, and djpeg's of as many runs.
    constexpr int kProcesses = 5;
    std::vector<std::vector<Timed>> ours(three.size()), theirs(three.size());
    std::vector<double> prepared;
    for (auto _ : state) {
        for (int run = 0; run < kProcesses; ++run) {
            FirstPreviews fresh = run_fresh_process(three);
            if (fresh.previews.size() != three.size()) {
                state.SkipWithError("the new process failed");
                return;
            }
            prepared.push_back(fresh.prepared);
            for (std::size_t i = 0; i < three.size(); ++i) {
                ours[i].push_back(fresh.previews[i]);
                if (!djpeg.empty()) theirs[i].push_back(time_djpeg_cpu(djpeg, three[i]));
            }
        }
        state.SetIterationTime(median_of(ours[0]).wall);
    }
    std::printf("\nFirst previews of a fresh process, medians of %d processes (pipeline made ready in %.1f ms,"
                " off the UI thread):\n",
                kProcesses, median(prepared) * 1e3);
    std::printf("  #   ours wall   user    sys  kernel |  djpeg wall   user    sys | ratio\n");
    for (std::size_t i = 0; i < three.size(); ++i) {
        const Timed o = median_of(ours[i]);
        const Timed d = djpeg.empty() ? Timed{} : median_of(theirs[i]);
        const double cpu = o.cpu.user + o.cpu.system;
        const double share = cpu > 0 ? o.cpu.system / cpu : 0;
        std::printf("  %zu  %7.1f ms %6.1f %6.1f %5.1f %% | %8.1f ms %6.1f %6.1f | %.2f\n", i + 1, o.wall * 1e3,
                    o.cpu.user * 1e3, o.cpu.system * 1e3, share * 100, d.wall * 1e3, d.cpu.user * 1e3,
                    d.cpu.system * 1e3, d.wall > 0 ? o.wall / d.wall : 0.0);
        const std::string n = std::to_string(i + 1);
        state.counters["p" + n + "_ms"] = o.wall * 1e3;
        state.counters["p" + n + "_sys_pct"] = share * 100;
        if (d.wall > 0) state.counters["p" + n + "_ratio"] = o.wall / d.wall;
    }
    std::fflush(stdout);
    state.SetLabel(djpeg.empty() ? "djpeg not found: our figures only" : "goal: ratio <= 1.2, kernel share < 10 %");
}
BENCHMARK(BM_FirstPreviewsOfAFreshProcess)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_JpegPreview(benchmark::State& state) {
    const Files& f = files();
    compare(state, f.jpegs, f.jpegs, false);
}
BENCHMARK(BM_JpegPreview)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

void BM_RawPreview(benchmark::State& state) {
    const Files& f = files();
    compare(state, f.raws, f.jpegs, true);
    state.counters["file_MB"] = double(f.raw_bytes) / 1e6;
}
BENCHMARK(BM_RawPreview)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

}  // namespace
