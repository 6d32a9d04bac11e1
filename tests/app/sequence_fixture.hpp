#pragma once
// Random sequences of a photographer's actions and of the faults of a working day, run through
// the application's frames over a few real files, with the invariants checked after every step
// against a model of what the user did:
//  - every photo exists exactly once in the library folders, whole (its bytes are known);
//  - each photo reads its own sidecar and its own entry, no other's (both carry the photo's mark:
//    the develop texture in the sidecar, the AI description in the entry);
//  - no value the user set before the last save that wrote it is lost: what the disk holds, and
//    what the app shows after an opening, is that value or one the user set since;
//  - after a folder's opening nothing is left under a hidden name, and no entry without its photo.
// The sequence is drawn from a seed; the same seed gives the same actions (the moments at which
// worker threads and kills land may vary). A failure names the seed and the steps up to it.
//
// Faults need a mount of their own for each library folder (root only): a full disk is a small
// memory file system filled up, a read-only folder is its mount made read-only, a card or disk
// that comes back renumbered is its tree copied onto a fresh mount at the same path. Where nothing
// can be mounted those faults are skipped, and the reason is printed once.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "app/actions/file_jobs.hpp"
#include "app/actions/ingest.hpp"
#include "app/actions/rename.hpp"
#include "app/actions/source_scan.hpp"
#include "app_ui.hpp"
#include "base/file_write.hpp"
#include "decoder/image_types.hpp"
#include "decoder/jpeg_codec.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "transfer/kill_harness.hpp"
#include "transfer/live_values.hpp"
#include "work/catalog.hpp"
#include "work/listing.hpp"
#include "xmp/sidecar.hpp"

namespace sequence {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ------------------------------------------------------------------------------ the model

// What the user set on one photo.
struct Values {
    std::uint8_t stars = 0;
    std::optional<std::uint8_t> color;
    bool reject = false;
    bool tagged = false;
    std::optional<model::CropRect> crop;
    float brightness = 0;
};

inline bool near(float a, float b) { return std::fabs(a - b) < 1e-3f; }
inline bool same_crop(const std::optional<model::CropRect>& a, const std::optional<model::CropRect>& b) {
    if (!a || !b) return !a && !b;
    return near(a->left, b->left) && near(a->top, b->top) && near(a->right, b->right) && near(a->bottom, b->bottom);
}
inline bool same(const Values& a, const Values& b) {
    return a.stars == b.stars && a.color == b.color && a.reject == b.reject && a.tagged == b.tagged &&
           same_crop(a.crop, b.crop) && near(a.brightness, b.brightness);
}

inline std::string describe(const Values& v) {
    char crop[64] = "none";
    if (v.crop) std::snprintf(crop, sizeof crop, "%.2f,%.2f,%.2f,%.2f", v.crop->left, v.crop->top, v.crop->right, v.crop->bottom);
    char out[160];
    std::snprintf(out, sizeof out, "%u* label %d%s%s crop %s exposure %.2f", v.stars, v.color ? int(*v.color) : 0,
                  v.reject ? " rejected" : "", v.tagged ? " tagged" : "", crop, v.brightness);
    return out;
}

// One photo the user owns (or will own once it is ingested).
struct Photo {
    int id = 0;
    std::string bytes;
    // The values as of the last save known to have written them, then every value set since;
    // the last one is what the app should show.
    std::vector<Values> history{Values{}};
    bool on_card = false;     // still only on the card
    bool marked = false;      // its entry and sidecar carry its mark
    // The other photo of its RAW + JPEG pair (0 for none): taken together from the card, the two
    // share one sidecar, and with it one crop and one set of develop values (the last written),
    // each keeping its own entry.
    int partner = 0;
    const Values& current() const { return history.back(); }
    void set(const Values& v) { history.push_back(v); }
    void saved() { history = {history.back()}; }
};

// The mark that tells a photo's entry and sidecar apart from every other's.
inline std::string mark_of(int id) { return "photo " + std::to_string(id); }
inline float texture_of(int id) { return static_cast<float>(id); }

// ------------------------------------------------------------------------ the places

// The folders of one sequence under /dev/shm: three library folders (the shoot, an archive, an
// ingest destination), the card, a hand-off folder for copies and the app's scratch folder. The
// library folders and the card are mounts of their own when this process may mount.
class Place {
public:
    Place() {
        std::string tmpl = "/dev/shm/vs-seq-XXXXXX";
        if (::mkdtemp(tmpl.data())) root_ = tmpl;
        probe_mounts();
    }
    ~Place() {
        if (ui_) {
            ui_->app().on_exit();
            ui_.reset();
        }
        unmount_all();
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    bool ok() const { return !root_.empty(); }

    // The application of every sequence run here: its fonts take half a second to build, so one
    // is made for them all and each start of the program is played by the same record, emptied of
    // what a new process would not have (see Driver::start_app).
    app_ui::AppUi& ui() {
        if (!ui_) ui_ = std::make_unique<app_ui::AppUi>();
        return *ui_;
    }
    fs::path idle() const { return root_ / "idle"; }
    bool mounts() const { return mounts_; }
    const std::string& no_mounts_reason() const { return no_mounts_reason_; }

    fs::path library(int i) const { return root_ / (i == 0 ? "shoot" : i == 1 ? "archive" : "ingested"); }
    fs::path card() const { return root_ / "card"; }
    fs::path card_photos() const { return card() / "DCIM" / "100TEST"; }
    fs::path handoff() const { return root_ / "handoff"; }
    fs::path scratch() const { return root_ / "tmp"; }
    fs::path staging() const { return root_ / "staging"; }
    fs::path kill_log() const { return root_ / "kill.log"; }

    // Everything empty and freshly mounted for a new sequence.
    void reset() {
        unmount_all();
        std::error_code ec;
        for (const fs::path& p : {handoff(), scratch(), staging()}) kill_harness::empty_folder(p);
        fs::remove(kill_log(), ec);
        for (int i = 0; i < 3; ++i) fresh(library(i));
        fresh(card());
        fs::create_directories(card_photos(), ec);
    }

    // A fresh empty file system at `dir` (a plain empty folder without mounts).
    void fresh(const fs::path& dir) {
        std::error_code ec;
        if (mounts_) {
            ::umount2(dir.c_str(), MNT_DETACH);
            fs::create_directories(dir, ec);
            if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=4m") == 0) {
                mounted_.insert(dir);
                return;
            }
        }
        kill_harness::empty_folder(dir);
    }
    // The card pulled out: its files are gone from its path.
    void pull_card() {
        std::error_code ec;
        if (mounts_ && mounted_.contains(card())) {
            ::umount2(card().c_str(), MNT_DETACH);
            mounted_.erase(card());
        } else {
            fs::remove_all(card() / "DCIM", ec);
        }
    }
    bool card_present() const { return fs::exists(card_photos()); }
    void insert_card() {
        fresh(card());
        std::error_code ec;
        fs::create_directories(card_photos(), ec);
    }

    // Fills the folder's file system to the last byte; empty text on success.
    std::string fill(const fs::path& dir) {
        const int fd = ::open((dir / "ballast.bin").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0) return std::strerror(errno);
        std::string chunk(64 * 1024, 'x');
        while (::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        chunk.resize(512);
        while (::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        ::close(fd);
        return {};
    }
    void unfill(const fs::path& dir) {
        std::error_code ec;
        fs::remove(dir / "ballast.bin", ec);
    }
    // Makes the folder's mount read-only or writable again; empty text on success.
    std::string set_read_only(const fs::path& dir, bool ro) {
        const unsigned long flags = MS_REMOUNT | (ro ? MS_RDONLY : 0);
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (::mount(nullptr, dir.c_str(), nullptr, flags, nullptr) == 0) return {};
            if (errno != EBUSY) break;
            ::usleep(1000);
        }
        return std::strerror(errno);
    }
    // The folder's tree copied onto a fresh file system mounted at the same path: every file keeps
    // its bytes and modification time, and gets another device and inode number.
    std::string renumber(const fs::path& dir) {
        std::error_code ec;
        kill_harness::empty_folder(staging());
        if (!copy_tree(dir, staging())) return "cannot copy " + dir.string();
        ::umount2(dir.c_str(), MNT_DETACH);
        mounted_.erase(dir);
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=4m") != 0) return std::strerror(errno);
        mounted_.insert(dir);
        if (!copy_tree(staging(), dir)) return "cannot copy back " + dir.string();
        fs::remove_all(staging(), ec);
        return {};
    }

private:
    static bool copy_tree(const fs::path& from, const fs::path& to) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path rel = fs::relative(it->path(), from, ec);
            const fs::path target = to / rel;
            if (it->is_directory(ec)) {
                fs::create_directories(target, ec);
            } else if (it->is_regular_file(ec)) {
                fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
                if (ec) return false;
                fs::last_write_time(target, fs::last_write_time(it->path(), ec), ec);
            }
        }
        return !ec;
    }
    void probe_mounts() {
        if (root_.empty()) return;
        const fs::path probe = root_ / "probe";
        std::error_code ec;
        fs::create_directories(probe, ec);
        if (::mount("tmpfs", probe.c_str(), "tmpfs", 0, "size=64k") == 0) {
            ::umount2(probe.c_str(), MNT_DETACH);
            mounts_ = true;
        } else {
            no_mounts_reason_ = std::string("mounting a memory file system failed (") + std::strerror(errno) +
                                "): the full-disk, read-only and renumbering faults are skipped";
        }
        fs::remove(probe, ec);
    }
    void unmount_all() {
        for (const fs::path& p : mounted_) ::umount2(p.c_str(), MNT_DETACH);
        mounted_.clear();
    }

    fs::path root_;
    bool mounts_ = false;
    std::string no_mounts_reason_;
    std::set<fs::path> mounted_;
    std::unique_ptr<app_ui::AppUi> ui_;
};

// --------------------------------------------------------------------------- the driver

// The actions and faults a sequence picks from, by the names a list of exclusions uses.
enum class Act {
    Rate, Label, Reject, Tag, Crop, Develop, Save, OpenOther, Copy, Move, Rename, Ingest, Restart, Frames,
    Kill, FullDisk, ReadOnly, CardPulled, Remount, Heal,
};
inline const char* name_of(Act a) {
    static const char* names[] = {"rate",    "label", "reject", "tag",     "crop",      "develop",     "save",
                                  "open",    "copy",  "move",   "rename",  "ingest",    "restart",     "frames",
                                  "kill",    "full_disk", "read_only", "card_pulled", "remount", "heal"};
    return names[static_cast<int>(a)];
}

// What the sequences leave out until the faults they hit are mended, by the names of name_of:
// each entry says which fault it waits for. Empty once every one is mended.
inline std::set<std::string> not_yet_mended() { return {}; }

struct Options {
    int min_steps = 10, max_steps = 18;
    // The share of sequences that run part of their steps in a child process killed at a random
    // moment.
    double kill_share = 0.15;
    // Actions and faults left out, by name (see name_of).
    std::set<std::string> excluded;
    // The share of renames whose folder fills up or turns read-only while they run, a random
    // moment (up to 2 ms) after their start; "disk_fault_during_rename" excluded leaves none.
    double rename_fault_share = 0;
};

// Totals over the sequences run, for the printed summary.
struct Totals {
    int sequences = 0, steps = 0, kills = 0, faults = 0, skipped_faults = 0, jobs = 0;
};

class Driver {
public:
    Driver(std::uint32_t seed, Place& place, const Options& options, Totals& totals)
        : seed_(seed), rng_(seed), place_(place), options_(options), totals_(totals) {}

    // Runs one whole sequence; true when every invariant held.
    bool run() {
        const auto started = Clock::now();
        // The program of the last sequence lets go of its folders before they are made anew.
        leave_folders();
        place_.reset();
        ::setenv("TMPDIR", place_.scratch().c_str(), 1);
        make_shoot();
        start_app();
        open(place_.library(0));
        check("start");
        std::uniform_int_distribution<int> steps(options_.min_steps, options_.max_steps);
        const int n = steps(rng_);
        kills_allowed_ = std::uniform_real_distribution<double>(0, 1)(rng_) < options_.kill_share;
        for (step_ = 1; step_ <= n && failures_.empty(); ++step_) {
            one_step(false);
            ++totals_.steps;
            check(trace_.empty() ? "" : trace_.back());
        }
        if (failures_.empty()) finish();
        ++totals_.sequences;
        quit_app();
        seconds_ = std::chrono::duration<double>(Clock::now() - started).count();
        return failures_.empty();
    }

    // The seed, the steps run and what failed.
    std::string report() const {
        std::string out = "sequence seed " + std::to_string(seed_) + " (VISTRELO_SEQ_SEED=" + std::to_string(seed_) +
                          " VISTRELO_SEQ_COUNT=1 replays it)\nsteps:\n";
        for (const std::string& t : trace_) out += "  " + t + "\n";
        out += "failures:\n";
        for (const std::string& f : failures_) out += "  " + f + "\n";
        out += "the folders at the first failure (file=photo):\n" + listing_;
        return out;
    }
    const std::vector<std::string>& failures() const { return failures_; }
    // How long the sequence took.
    double seconds() const { return seconds_; }
    const std::vector<std::string>& steps() const { return trace_; }

private:
    // ---------------------------------------------------------------- set-up

    // A small real JPEG of its own for photo `id` (decoding a few hundred of them stays cheap),
    // with a trailer after its end that makes its bytes unlike any other's.
    static std::string photo_bytes(int id) {
        decoder::PixelImage image;
        image.width = 64;
        image.height = 48;
        image.pixels.resize(std::size_t{image.width} * image.height * 4);
        for (std::uint32_t y = 0; y < image.height; ++y)
            for (std::uint32_t x = 0; x < image.width; ++x) {
                std::uint8_t* px = &image.pixels[(std::size_t{y} * image.width + x) * 4];
                px[0] = static_cast<std::uint8_t>(x * 4 + id * 37);
                px[1] = static_cast<std::uint8_t>(y * 5 + id * 71);
                px[2] = static_cast<std::uint8_t>((x + y) * 2 + id * 13);
                px[3] = 255;
            }
        const auto jpeg = decoder::encode_jpeg_rgb(image, 85);
        const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&jpeg);
        std::string out = bytes ? std::string(bytes->begin(), bytes->end()) : kill_harness::photo_bytes(id, 4096);
        return out + "\n#vistrelo-sequence " + mark_of(id) + "\n";
    }

    Photo& new_photo() {
        Photo p;
        p.id = static_cast<int>(photos_.size()) + 1;
        p.bytes = photo_bytes(p.id);
        by_bytes_[p.bytes] = p.id;
        photos_.push_back(std::move(p));
        return photos_.back();
    }

    // Four photos in the shoot, two in the archive (under names the shoot's photos have too), each
    // with its entry and sidecar.
    void make_shoot() {
        photos_.clear();
        by_bytes_.clear();
        shown_ids_.clear();
        std::uniform_int_distribution<int> stars(0, 5);
        for (int f = 0; f < 2; ++f) {
            base::PathMap<model::ImageMeta> entries;
            for (int k = 1; k <= (f == 0 ? 4 : 2); ++k) {
                Photo& p = new_photo();
                p.marked = true;
                Values v;
                v.stars = static_cast<std::uint8_t>(stars(rng_));
                p.history = {v};
                const fs::path path = place_.library(f) / kill_harness::photo_name(k);
                kill_harness::write_file(path, p.bytes);
                model::ImageMeta& e = entries[path];
                e.stars = v.stars;
                e.ai_description = mark_of(p.id);
                model::AdjustParams develop;
                develop.texture = texture_of(p.id);
                xmp::write_sidecar(xmp::sidecar_path(path), xmp::sidecar_text(path.filename(), e, develop, std::nullopt));
            }
            work::save_catalog(place_.library(f), entries);
        }
        fill_card();
    }

    // A card of three new photos, some under a name (and stem) a library photo has.
    void fill_card() {
        if (!place_.card_present()) place_.insert_card();
        std::uniform_int_distribution<int> number(1, 5), raw(0, 1);
        std::set<std::string> names;
        while (names.size() < 3) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04d.%s", number(rng_), raw(rng_) ? "CR3" : "JPG");
            names.insert(name);
        }
        std::map<std::string, int> by_stem;
        for (const std::string& name : names) {
            Photo& p = new_photo();
            p.on_card = true;
            kill_harness::write_file(place_.card_photos() / name, p.bytes);
            const std::string stem = fs::path(name).stem().string();
            if (const auto other = by_stem.find(stem); other != by_stem.end()) {
                p.partner = other->second;
                photo(other->second).partner = p.id;
            }
            by_stem[stem] = p.id;
            // A child's new photos reach the parent's model through its log (their bytes follow
            // from their number).
            if (log_fd_ >= 0) log_line("n " + std::to_string(p.id) + " " + std::to_string(p.partner));
        }
    }

    // ---------------------------------------------------------------- the app

    // The program started: nothing open, nothing failed, no job, no note from an earlier run.
    void start_app() {
        ui_ = &place_.ui();
        app::App& a = app();
        a.session() = app::FolderSession{};
        static_cast<app::FileJobs&>(a) = app::FileJobs{};
        a.save_failed = false;
        a.save_errors.clear();
        a.show_rename = false;
        a.sort_key = model::SortKey::FileName;
        a.last_save = Clock::now();
        reloaded_ = true;
    }
    // The program quits: its exit hook runs.
    void quit_app() {
        if (ui_) app().on_exit();
        ui_ = nullptr;
    }
    // The user closes the window: what is unsaved is written in the background while it waits,
    // and a question (a failed save, a job running) is answered "Quitter quand même"; then the
    // exit hook runs, as the run loop runs it once the window has closed.
    void close_window() {
        if (!ui_) return;
        app::App& a = app();
        if (!a.may_close(ui_->h.context())) {
            // Frames until the window closes by itself (its save written, or the job or the
            // failure it asked about gone meanwhile) or the question's answer is clicked.
            const bool answered = testing_support::wait_until([&] {
                ui_->h.frame();
                if (!a.show_quit) return true;
                if (a.background_save || !ui_->h.click_item("Quitter quand même")) return false;
                ui_->h.frame();
                return !a.show_quit;
            });
            if (!answered) fail("the window neither closes nor lets the user quit");
        }
        quit_app();
    }
    void leave_folders() {
        start_app();
        std::error_code ec;
        fs::create_directories(place_.idle(), ec);
        app().open_folder(place_.idle());
        testing_support::wait_until([&] {
            ui_->h.frame();
            return !app().folder_opening;
        });
        quit_app();
    }
    app::App& app() { return ui_->app(); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            ui_->h.frame();
            pull_card_if_due();
        }
    }
    bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return testing_support::wait_until(
            [&] {
                ui_->h.frame();
                pull_card_if_due();
                return done();
            },
            limit);
    }
    // Opens the folder as a pick of the user does and waits until its journals are settled.
    void open(const fs::path& folder) {
        app().open_folder(folder);
        if (!frames_until([&] { return !app().folder_opening; })) fail("the journals of " + folder.string() + " are never settled");
        frames(2);
        reloaded_ = true;
        if (app().current_folder == folder) just_opened_.insert(folder);
        if (!job_running()) refresh_shown();
        // (A refused opening shows nothing new; while a rename runs, the names shown are not the
        // files' names yet, and the check after the step maps them once it has ended.)
        const bool opened = app().current_folder == folder;
        const bool renaming = job_running() && app().file_job->mode == transfer::TransferMode::Rename;
        if (opened && !renaming && (log_fd_ >= 0 || job_running())) take_in_opening();
    }
    // The model takes in what an opening shows where the check after the step does not (in a
    // child, which checks nothing, and while a job runs): the user goes on from what is shown,
    // and a save or a copy later holds these values, not ones the disk never held.
    void take_in_opening() {
        for (const fs::path& path : app().folder_photos) {
            const int id = photo_at(path);
            if (id == 0) continue;
            const Values v = shown(path);
            if (same(v, photo(id).current())) continue;
            if (log_fd_ < 0) check_values("shown after the opening, " + path.string(), photo(id), v, photo(id).history, pair_values(id));
            user_set(id, v);
        }
    }
    bool job_running() { return app().file_job.has_value(); }

    // The photo a file of the library is, by its bytes; 0 for none.
    int photo_at(const fs::path& path) {
        const std::string b = testing_support::read_file(path);
        const auto it = by_bytes_.find(b);
        return it == by_bytes_.end() ? 0 : it->second;
    }
    // The photo the app shows under `path`: while a job renames or moves files, the app keeps
    // the names they had at its start until it takes the job's records in, and what the user sees
    // there is the photo the name had then.
    // Takes the names the app shows now, once they are the files' names again (no job running).
    void refresh_shown() {
        shown_ids_.clear();
        for (const fs::path& path : app().folder_photos)
            if (const int id = photo_at(path)) shown_ids_[path] = id;
    }
    int shown_photo(const fs::path& path) {
        if (const auto it = shown_ids_.find(path); it != shown_ids_.end()) return it->second;
        return photo_at(path);
    }
    Photo& photo(int id) { return photos_[static_cast<std::size_t>(id - 1)]; }
    // Whether a develop texture is the mark of the photo or of the other photo of its pair.
    bool own_texture(int id, float texture) {
        const int partner = photo(id).partner;
        return near(texture, texture_of(id)) || (partner && near(texture, texture_of(partner)));
    }
    // The values the sidecar a photo shares with the other photo of its pair may hold from that
    // photo: its crop and develop values as last saved or set since (none without a pair).
    std::vector<Values> pair_values(int id) {
        const int partner = photo(id).partner;
        return partner ? photo(partner).history : std::vector<Values>{};
    }

    Values shown(const fs::path& p) {
        app::App& a = app();
        Values v;
        if (const auto e = a.catalog_entries.find(p); e != a.catalog_entries.end()) {
            v.stars = e->second.stars;
            v.color = e->second.color;
            v.reject = e->second.reject;
            v.tagged = e->second.tagged;
        }
        if (const auto c = a.crops.find(p); c != a.crops.end()) v.crop = c->second;
        if (const auto d = a.develop_values.find(p); d != a.develop_values.end()) v.brightness = d->second.brightness;
        return v;
    }

    // A displayed photo made current, with the photo it is; none when nothing is displayed or its
    // file is not a known photo (a job took it away meanwhile).
    std::optional<std::pair<fs::path, int>> pick_current() {
        app::App& a = app();
        if (a.displayed.empty()) return std::nullopt;
        const std::size_t k = std::uniform_int_distribution<std::size_t>(0, a.displayed.size() - 1)(rng_);
        const fs::path p = a.displayed[k];
        const int id = shown_photo(p);
        if (id == 0) return std::nullopt;
        a.view_mode = model::ViewMode::Grid;
        a.band_list.reset();
        a.current_index = k;
        return std::pair{p, id};
    }

    // A value change of the model, written to the kill log in a child.
    void user_set(int id, const Values& v) {
        photo(id).set(v);
        if (const auto c = copied_.find(id); c != copied_.end()) c->second.push_back(v);
        if (log_fd_ >= 0) log_line("v " + std::to_string(id) + " " + encode(v));
    }
    void user_saved(const std::vector<int>& ids) {
        for (int id : ids) photo(id).saved();
        if (log_fd_ >= 0) {
            std::string line = "s";
            for (int id : ids) line += " " + std::to_string(id);
            log_line(line);
        }
    }

    // ---------------------------------------------------------------- steps

    std::vector<std::pair<Act, int>> weights(bool in_child) const {
        std::vector<std::pair<Act, int>> w = {
            {Act::Rate, 12}, {Act::Label, 5}, {Act::Reject, 5},  {Act::Tag, 4},     {Act::Crop, 4},
            {Act::Develop, 5}, {Act::Save, 8}, {Act::OpenOther, 5}, {Act::Copy, 3}, {Act::Move, 4},
            {Act::Rename, 3}, {Act::Ingest, 3}, {Act::Frames, 4},
        };
        if (!in_child) {
            w.insert(w.end(), {{Act::Restart, 2}, {Act::Heal, 3}});
            if (kills_allowed_) w.push_back({Act::Kill, 4});
            if (place_.mounts()) w.insert(w.end(), {{Act::FullDisk, 2}, {Act::ReadOnly, 2}, {Act::Remount, 2}});
        }
        std::erase_if(w, [&](const auto& e) { return options_.excluded.contains(name_of(e.first)); });
        return w;
    }

    void one_step(bool in_child) {
        const auto w = weights(in_child);
        int total = 0;
        for (const auto& e : w) total += e.second;
        int r = std::uniform_int_distribution<int>(0, total - 1)(rng_);
        Act act = w.front().first;
        for (const auto& e : w) {
            if (r < e.second) {
                act = e.first;
                break;
            }
            r -= e.second;
        }
        // A folder the app opened by itself is checked as it was opened, before the next action
        // (a job started now would change it before the step's check).
        if (take_job_end()) check("the opening at a job's end");
        std::string what = do_act(act);
        // Between two actions the user waits a few frames, or none at all.
        static constexpr int kGaps[] = {0, 0, 1, 2, 5};
        const int gap = kGaps[std::uniform_int_distribution<int>(0, 4)(rng_)];
        frames(gap);
        trace(std::string(name_of(act)) + (what.empty() ? "" : " " + what) + " +" + std::to_string(gap) + " frames");
    }

    void trace(const std::string& line) {
        if (log_fd_ >= 0) return;
        trace_.push_back(std::to_string(step_) + ": " + line);
    }

    // Takes in the end of the running job: copies are checked in the hand-off folder (then taken
    // away), the rename window is closed.
    // After an opening, what the app shows of a photo is what the user goes on from: it must be
    // what was last saved or set since.
    void take_shown(const fs::path& path, int id, const Values& v) {
        Photo& p = photo(id);
        check_values("shown after the opening, " + path.string(), p, v, p.history, pair_values(id));
        if (!same(v, p.current())) {
            p.set(v);
            // A child's log tells the parent's model too, so a save logged later saves this.
            if (log_fd_ >= 0) log_line("v " + std::to_string(id) + " " + encode(v));
        }
    }

    // Ingested: the photographer formats the card once the copy is in the library.
    void format_card_of(Photo& p) {
        p.on_card = false;
        for (const auto& [path, bytes] : kill_harness::files_under(place_.card()))
            if (bytes == p.bytes) {
                std::error_code ec;
                fs::remove(path, ec);
            }
    }
    void format_ingested() {
        std::set<int> in_library;
        for (int f = 0; f < 3; ++f)
            for (const auto& [path, bytes] : kill_harness::files_under(place_.library(f)))
                if (!path.filename().string().starts_with(".") && work::is_supported_photo(path))
                    if (const auto it = by_bytes_.find(bytes); it != by_bytes_.end()) in_library.insert(it->second);
        for (Photo& p : photos_)
            if (p.on_card && in_library.contains(p.id)) format_card_of(p);
    }

    // True when the job's end opened a folder (an ingest's destination), which is then shown.
    bool take_job_end() {
        if (job_ == Act::Frames || job_running()) return false;
        if (job_ == Act::Copy && log_fd_ < 0) check_handoff();
        if (job_ == Act::Rename) app().show_rename = false;
        job_ = Act::Frames;
        // An ingest that opens its destination at its end: the app opened that folder itself,
        // reading it off the UI thread over the next frames, which the user waits for.
        if (app().folder_opening)
            testing_support::wait_until([&] {
                ui_->h.frame();
                return !app().folder_opening;
            });
        if (app().current_folder != job_folder_ && !app().folder_opening) {
            reloaded_ = true;
            if (app().current_folder) just_opened_.insert(*app().current_folder);
            // What it shows is what the user goes on from, before any next action (a save, a
            // rename whose running skips the checks).
            take_in_opening();
            refresh_shown();
            return true;
        }
        refresh_shown();
        return false;
    }

    std::string do_act(Act act) {
        app::App& a = app();
        switch (act) {
        case Act::Rate: case Act::Label: case Act::Reject: case Act::Tag: case Act::Crop: case Act::Develop: {
            const auto cur = pick_current();
            if (!cur) return "(no photo)";
            const auto& [path, id] = *cur;
            Values v = photo(id).current();
            std::string what;
            if (act == Act::Rate) {
                const auto n = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 5)(rng_));
                a.set_rating(n);
                v.stars = n;
                what = std::to_string(n) + "*";
            } else if (act == Act::Label) {
                const auto n = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(1, 3)(rng_));
                a.set_color_label(n);
                v.color = v.color == n ? std::nullopt : std::optional<std::uint8_t>(n);
                what = "label " + std::to_string(n);
            } else if (act == Act::Reject) {
                a.toggle_reject();
                v.reject = !v.reject;
            } else if (act == Act::Tag) {
                a.toggle_tagged();
                v.tagged = !v.tagged;
            } else if (act == Act::Crop) {
                static const model::CropRect kCrops[] = {{0.1f, 0.1f, 0.9f, 0.9f}, {0.25f, 0, 1, 0.75f}, {0, 0, 1, 1}};
                const model::CropRect r = kCrops[std::uniform_int_distribution<int>(0, 2)(rng_)];
                a.start_crop();
                a.crop_rect = r;
                a.apply_crop();
                v.crop = r == model::CropRect{0, 0, 1, 1} ? std::nullopt : std::optional(r);
                what = v.crop ? "to " + describe(v).substr(describe(v).find("crop ") + 5, 19) : "removed";
            } else {
                // A slider moved, as the inspector stores it.
                static const float kExposure[] = {0.25f, -0.5f, 0.75f};
                model::AdjustParams params;
                if (const auto d = a.develop_values.find(path); d != a.develop_values.end()) params = d->second;
                params.brightness = kExposure[std::uniform_int_distribution<int>(0, 2)(rng_)];
                a.last_develop_change = Clock::now();
                a.mark_sidecar_dirty(path);
                a.develop_values[path] = params;
                v.brightness = params.brightness;
                what = "exposure " + std::to_string(params.brightness).substr(0, 5);
            }
            user_set(id, v);
            return what + " on " + path.filename().string() + " (photo " + std::to_string(id) + ")";
        }
        case Act::Save: {
            a.save_folder();
            if (a.save_failed || a.catalog_dirty || a.sidecars_dirty)
                return "failed" + (a.save_errors.empty() ? std::string() : ": " + a.save_errors.front());
            std::vector<int> ids;
            // A photo a running move has taken is not written by this save: its values travel with
            // the job, which brings them to the new photo at its end.
            const auto taken = [&](const fs::path& p) { return a.file_job && a.file_job->live && a.file_job->live->taken(p); };
            for (const fs::path& p : a.folder_photos)
                if (const int id = shown_photo(p); id && !taken(p)) ids.push_back(id);
            user_saved(ids);
            return "done";
        }
        case Act::OpenOther: {
            const fs::path to = other_folder();
            open(to);
            return to.filename().string() + (a.current_folder == to ? "" : " (refused)");
        }
        case Act::Copy: case Act::Move: {
            if (a.displayed.empty() || job_running()) return "(not now)";
            const bool copy = act == Act::Copy;
            const fs::path dest = copy ? place_.handoff() : other_folder();
            std::vector<app::ScopeItem> scope;
            std::string names;
            copied_.clear();
            for (const fs::path& p : a.displayed)
                if (std::uniform_int_distribution<int>(0, 2)(rng_) > 0) {
                    auto e = a.catalog_entries.find(p);
                    scope.push_back({p, e == a.catalog_entries.end() ? model::ImageMeta{} : e->second});
                    names += " " + p.filename().string();
                    if (const int id = shown_photo(p)) copied_[id] = {photo(id).current()};
                }
            if (scope.empty()) return "(nothing chosen)";
            const auto why = app::start_file_job(a, copy ? transfer::TransferMode::Copy : transfer::TransferMode::Move,
                                                 scope, dest, true, 0, 85);
            if (why) return "refused: " + *why;
            job_ = act;
            job_folder_ = app().current_folder;
            ++totals_.jobs;
            return "of" + names + " to " + dest.filename().string();
        }
        case Act::Rename: {
            if (a.displayed.empty() || job_running()) return "(not now)";
            a.sort_key = std::uniform_int_distribution<int>(0, 1)(rng_) ? model::SortKey::Rating : model::SortKey::FileName;
            a.rebuild_displayed();
            a.rename_pattern = "IMG_{seq:4}";
            a.rename_seq_start = static_cast<std::uint32_t>(std::uniform_int_distribution<int>(1, 3)(rng_));
            a.rename_scope = transfer::BatchScope::Displayed;
            a.show_rename = true;
            if (!frames_until([&] { return app::current_rename_plan(a) != nullptr; })) {
                fail("the rename plan never came");
                return "";
            }
            const std::string how = std::string(a.sort_key == model::SortKey::Rating ? "by rating" : "by name") +
                                    " from " + std::to_string(a.rename_seq_start);
            if (const auto why = app::start_rename(a)) {
                a.show_rename = false;
                return how + " refused: " + *why;
            }
            job_ = act;
            job_folder_ = app().current_folder;
            ++totals_.jobs;
            if (log_fd_ >= 0) log_line("r");
            return how + fault_during_rename();
        }
        case Act::Ingest: {
            if (job_running()) return "(not now)";
            // The card of an ingest that ended since the last check is formatted before the next
            // one, as with every ingest taken in (a second ingest of the same photos copies them
            // again, as asked, into another folder).
            format_ingested();
            bool any = false;
            for (const Photo& p : photos_) any = any || p.on_card;
            if (!any || !place_.card_present()) fill_card();
            app::start_source_scan(a, place_.card() / "DCIM");
            if (!frames_until([&] { return !a.scan_running; })) {
                fail("the card's scan never ended");
                return "";
            }
            const fs::path dest = place_.library(std::uniform_int_distribution<int>(0, 2)(rng_));
            a.ingest_destination = dest;
            a.ingest_subfolder_pattern = "";
            a.ingest_name_pattern = "{filename}";
            a.ingest_backup = false;
            a.open_after_ingest = std::uniform_int_distribution<int>(0, 1)(rng_) == 1;
            if (!app::start_ingest(a)) return "refused";
            job_ = act;
            job_folder_ = app().current_folder;
            ++totals_.jobs;
            std::string what = "of " + std::to_string(a.source_files.size()) + " to " + dest.filename().string();
            if (!options_.excluded.contains(name_of(Act::CardPulled)) && std::uniform_int_distribution<int>(0, 3)(rng_) == 0) {
                pull_card_in_ = std::uniform_int_distribution<int>(0, 3)(rng_);
                ++totals_.faults;
                what += ", the card pulled after " + std::to_string(pull_card_in_) + " frames";
                pull_card_if_due();
            }
            return what;
        }
        case Act::Restart: {
            const fs::path folder = a.current_folder.value_or(place_.library(0));
            const bool by_window = std::bernoulli_distribution(0.5)(rng_);
            if (by_window) close_window();
            else quit_app();
            start_app();
            open(folder);
            return std::string(by_window ? "closing the window, " : "") + "in " + folder.filename().string();
        }
        case Act::Frames: {
            frames(std::uniform_int_distribution<int>(1, 20)(rng_));
            return {};
        }
        case Act::Kill: return kill_session();
        case Act::FullDisk: case Act::ReadOnly: case Act::Remount: {
            const int f = std::uniform_int_distribution<int>(0, 2)(rng_);
            const fs::path dir = place_.library(f);
            if (full_.contains(f) || read_only_.contains(f)) return dir.filename().string() + " (already)";
            if (act != Act::Remount && job_ == Act::Rename && job_running() &&
                options_.excluded.contains("disk_fault_during_rename"))
                return "(left out during a rename)";
            std::string err;
            if (act == Act::FullDisk) {
                err = place_.fill(dir);
                if (err.empty()) full_.insert(f);
            } else if (act == Act::ReadOnly) {
                err = place_.set_read_only(dir, true);
                if (err.empty()) read_only_.insert(f);
            } else {
                if (job_running()) return "(not during a job)";
                err = place_.renumber(dir);
            }
            (err.empty() ? totals_.faults : totals_.skipped_faults) += 1;
            return dir.filename().string() + (err.empty() ? "" : " skipped: " + err);
        }
        case Act::Heal: {
            if (!full_.empty()) {
                const int f = *full_.begin();
                place_.unfill(place_.library(f));
                full_.erase(f);
                healed(f);
                return "space freed in " + place_.library(f).filename().string();
            }
            if (!read_only_.empty()) {
                const int f = *read_only_.begin();
                place_.set_read_only(place_.library(f), false);
                read_only_.erase(f);
                healed(f);
                return place_.library(f).filename().string() + " writable again";
            }
            return "(nothing to heal)";
        }
        case Act::CardPulled: return {};
        }
        return {};
    }

    // The folder of the rename just started fills up or turns read-only a moment later, while its
    // worker may be on its way (see Options::rename_fault_share); the words for the trace.
    std::string fault_during_rename() {
        if (log_fd_ >= 0 || !place_.mounts() || options_.rename_fault_share <= 0 ||
            options_.excluded.contains("disk_fault_during_rename") ||
            std::uniform_real_distribution<double>(0, 1)(rng_) >= options_.rename_fault_share)
            return {};
        int f = -1;
        for (int i = 0; i < 3; ++i)
            if (app().current_folder == place_.library(i)) f = i;
        if (f < 0 || full_.contains(f) || read_only_.contains(f)) return {};
        const bool full = std::uniform_int_distribution<int>(0, 1)(rng_) == 0;
        const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(rng_));
        std::this_thread::sleep_for(delay);
        const std::string err = full ? place_.fill(place_.library(f)) : place_.set_read_only(place_.library(f), true);
        if (!err.empty()) {
            ++totals_.skipped_faults;
            return ", its folder's fault skipped: " + err;
        }
        (full ? full_ : read_only_).insert(f);
        ++totals_.faults;
        return std::string(", its folder ") + (full ? "full" : "read-only") + " after " + std::to_string(delay.count()) +
               " us";
    }

    // A folder opened while it could not be written and whose check was left for later (a job
    // ran) has not been opened writable once it heals: what its opening leaves for a later one
    // (a list of photos moved out, journals) counts only after that later opening.
    void healed(int f) { just_opened_.erase(place_.library(f)); }

    fs::path other_folder() {
        std::vector<fs::path> others;
        for (int i = 0; i < 3; ++i)
            if (app().current_folder != place_.library(i)) others.push_back(place_.library(i));
        return others[std::uniform_int_distribution<std::size_t>(0, others.size() - 1)(rng_)];
    }

    void pull_card_if_due() {
        if (pull_card_in_ < 0) return;
        if (pull_card_in_-- > 0) return;
        place_.pull_card();
        // What was not copied is gone with the card.
        pull_card_in_ = -1;
        card_pulled_ = true;
    }

    // ---------------------------------------------------------------- the kill

    static std::string encode(const Values& v) {
        char out[128];
        std::snprintf(out, sizeof out, "%u %d %d %d %d %.4f %.4f %.4f %.4f %.4f", v.stars, v.color ? int(*v.color) : 0,
                      v.reject, v.tagged, v.crop ? 1 : 0, v.crop ? v.crop->left : 0.f, v.crop ? v.crop->top : 0.f,
                      v.crop ? v.crop->right : 1.f, v.crop ? v.crop->bottom : 1.f, v.brightness);
        return out;
    }
    static std::optional<Values> decode(const char* s) {
        unsigned stars = 0;
        int color = 0, reject = 0, tagged = 0, crop = 0;
        model::CropRect r;
        Values v;
        if (std::sscanf(s, "%u %d %d %d %d %f %f %f %f %f", &stars, &color, &reject, &tagged, &crop, &r.left, &r.top,
                        &r.right, &r.bottom, &v.brightness) != 10)
            return std::nullopt;
        v.stars = static_cast<std::uint8_t>(stars);
        if (color) v.color = static_cast<std::uint8_t>(color);
        v.reject = reject;
        v.tagged = tagged;
        if (crop) v.crop = r;
        return v;
    }
    void log_line(const std::string& line) {
        const std::string l = line + "\n";
        if (::write(log_fd_, l.data(), l.size()) < 0) ::_exit(6);
    }

    // In a child: the parent's worker threads are not there, and a lock one of them held at the
    // fork stays held for good. What the child's start would close of theirs (channels, queues)
    // is moved aside and never closed, as a new process would never have had it.
    void leave_parents_threads() {
        app::App& a = place_.ui().app();
        new app::FolderSession(std::move(static_cast<app::FolderSession&>(a)));
        new app::FileJobs(std::move(static_cast<app::FileJobs&>(a)));
        new auto(std::move(a.preview_channel));
        new auto(std::move(a.info_channel));
        new auto(std::move(a.auto_channel));
        new auto(std::move(a.render_channel));
    }

    // The app quits; a new run of it opens the folder and works on through a few more actions in
    // a child process, which is killed at a random moment. What it did comes back through its log;
    // then the program starts again on the folder.
    std::string kill_session() {
        const fs::path folder = app().current_folder.value_or(place_.library(0));
        quit_app();
        // An ingest cut short by the quit left some of the card's photos in the library: the
        // photographer formats the card of those before working on, as after every check.
        format_ingested();
        std::error_code ec;
        fs::remove(place_.kill_log(), ec);
        const int actions = std::uniform_int_distribution<int>(2, 6)(rng_);
        const std::uint32_t child_seed = static_cast<std::uint32_t>(rng_());
        const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 80000)(rng_));
        const fs::path log = place_.kill_log();
        const auto body = [&] {
            log_fd_ = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            rng_.seed(child_seed);
            job_ = Act::Frames;
            leave_parents_threads();
            start_app();
            app().open_folder(folder);
            testing_support::wait_until([&] {
                ui_->h.frame();
                return !app().folder_opening;
            });
            refresh_shown();
            log_line("o");
            take_in_opening();
            for (int i = 0; i < actions; ++i) one_step(true);
            frames(3);
            ::_exit(0);
        };
        const std::function<bool()> begun = [&] { return testing_support::read_file(log).starts_with("o"); };
        const kill_harness::Ended ended = kill_harness::run_killed(body, delay, begun);
        ++totals_.kills;
        // What the child did, line by line; a line cut by the kill is not taken.
        const std::string text = testing_support::read_file(log);
        int values = 0, saves = 0;
        bool renamed = false;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            if (end == std::string::npos) break;
            const std::string line = text.substr(at, end - at);
            at = end + 1;
            if (line.starts_with("v ")) {
                int id = 0, used = 0;
                if (std::sscanf(line.c_str() + 2, "%d %n", &id, &used) >= 1 && id >= 1 && id <= static_cast<int>(photos_.size()))
                    if (const auto v = decode(line.c_str() + 2 + used)) {
                        photo(id).set(*v);
                        ++values;
                    }
            } else if (line.starts_with("n ")) {
                int id = 0, partner = 0;
                if (std::sscanf(line.c_str() + 2, "%d %d", &id, &partner) == 2 && id == static_cast<int>(photos_.size()) + 1) {
                    Photo& p = new_photo();
                    p.on_card = true;
                    if (partner >= 1 && partner < id) {
                        p.partner = partner;
                        photo(partner).partner = id;
                    }
                }
            } else if (line == "r") {
                renamed = true;
            } else if (line.starts_with("s")) {
                std::vector<int> ids;
                for (std::size_t p = 1; p < line.size();) {
                    char* e = nullptr;
                    const long id = std::strtol(line.c_str() + p, &e, 10);
                    if (e == line.c_str() + p) break;
                    if (id >= 1 && id <= static_cast<long>(photos_.size())) photo(static_cast<int>(id)).saved();
                    p = static_cast<std::size_t>(e - line.c_str());
                }
                ++saves;
            }
        }
        const char* how = ended == kill_harness::Ended::Killed ? "killed" : ended == kill_harness::Ended::Finished ? "finished" : "failed";
        if (ended == kill_harness::Ended::Failed) fail("the child session failed on its own");
        // A killed process's copies in the making are left; the next opening removes them once
        // they are old enough, which they are by the time anyone looks again.
        for (int i = 0; i < 3; ++i) kill_harness::age_hidden_copies(place_.library(i));
        // The copies the child made are not checked (its model is gone with it): the recipient
        // takes them away.
        kill_harness::empty_folder(place_.handoff());
        copied_.clear();
        job_ = Act::Frames;
        start_app();
        if (place_.mounts() && !options_.excluded.contains(name_of(Act::Remount)) &&
            !(renamed && options_.excluded.contains("remount_after_killed_rename")) &&
            std::uniform_int_distribution<int>(0, 2)(rng_) == 0 && full_.empty() && read_only_.empty()) {
            const int f = std::uniform_int_distribution<int>(0, 2)(rng_);
            const std::string err = place_.renumber(place_.library(f));
            trace("  (" + place_.library(f).filename().string() + " renumbered before the restart" +
                  (err.empty() ? "" : ": " + err) + ")");
        }
        open(folder);
        return std::to_string(actions) + " actions in a child " + how + " after " +
               std::to_string(delay.count() / 1000) + " ms (" + std::to_string(values) + " values, " +
               std::to_string(saves) + " saves logged); started again in " + folder.filename().string();
    }

    // ---------------------------------------------------------------- the invariants

    void fail(const std::string& what) {
        if (log_fd_ >= 0) ::_exit(3);
        if (failures_.empty()) listing_ = listing();
        failures_.push_back("step " + std::to_string(step_) + ": " + what);
    }
    // The files of the library folders, with the photo each one is.
    std::string listing() {
        std::string out;
        for (int f = 0; f < 3; ++f) {
            out += "  " + place_.library(f).filename().string() + ":";
            std::error_code ec;
            std::vector<std::string> names;
            for (fs::directory_iterator it(place_.library(f), ec), end; !ec && it != end; it.increment(ec)) {
                std::string n = it->path().filename().string();
                if (work::is_supported_photo(it->path()) || n.ends_with(".part"))
                    if (const int id = photo_at(it->path())) n += "=" + std::to_string(id);
                names.push_back(n);
            }
            std::sort(names.begin(), names.end());
            for (const std::string& n : names) out += " " + n;
            out += "\n";
            // The catalogue's entries: stars, label, reject.
            std::vector<std::string> entries;
            for (const auto& [path, meta] : work::load_catalog(place_.library(f)))
                entries.push_back(path.filename().string() + "=" + std::to_string(meta.stars) + "*" +
                                  (meta.color ? "L" + std::to_string(*meta.color) : "") + (meta.reject ? "R" : ""));
            std::sort(entries.begin(), entries.end());
            out += "    entries:";
            for (const std::string& e : entries) out += " " + e;
            out += "\n";
        }
        if (ui_) {
            for (const std::string& n : app().rename_errors) out += "  rename window: " + n + "\n";
            for (const std::string& n : app().opening_notes) out += "  opening note: " + n + "\n";
            for (const std::string& n : app().job_errors) out += "  job error: " + n + "\n";
        }
        return out;
    }

    // Whether a move journal names a library folder that is full or read-only now: it stays
    // until the entries it wrote ahead there can be taken back.
    bool names_unwritable(const fs::path& journal) {
        const std::string text = testing_support::read_file(journal);
        for (const std::set<int>* faulty : {&full_, &read_only_})
            for (int f : *faulty)
                if (text.find("\"" + place_.library(f).string() + "\"") != std::string::npos) return true;
        return false;
    }

    static bool in(const std::vector<Values>& h, const std::function<bool(const Values&)>& match) {
        return std::any_of(h.begin(), h.end(), match);
    }

    // The values the disk holds for `photo` compared with what the user set: each field must be the
    // one last saved or one set since.
    // `shared`: the values of the other photo of the pair, whose crop and develop values the
    // shared sidecar may hold instead.
    void check_values(const std::string& where, const Photo& p, const Values& got, const std::vector<Values>& allowed,
                      const std::vector<Values>& shared = {}) {
        std::string lost;
        if (!in(allowed, [&](const Values& v) { return v.stars == got.stars; })) lost += " rating";
        if (!in(allowed, [&](const Values& v) { return v.color == got.color; })) lost += " label";
        if (!in(allowed, [&](const Values& v) { return v.reject == got.reject; })) lost += " reject";
        if (!in(allowed, [&](const Values& v) { return v.tagged == got.tagged; })) lost += " tag";
        const auto crop = [&](const Values& v) { return same_crop(v.crop, got.crop); };
        const auto exposure = [&](const Values& v) { return near(v.brightness, got.brightness); };
        if (!in(allowed, crop) && !in(shared, crop)) lost += " crop";
        if (!in(allowed, exposure) && !in(shared, exposure)) lost += " exposure";
        if (lost.empty()) return;
        std::string set;
        for (const Values& v : allowed) set += "\n      " + describe(v);
        fail(where + ": photo " + std::to_string(p.id) + " has" + lost + " the user did not leave it with: " +
             describe(got) + "; last saved, then set since:" + set);
    }

    // A photo's entry and sidecar as a folder's opening merges them: both its own (by their
    // marks), with values among `allowed`.
    void check_stored(const std::string& where, const fs::path& path, int id,
                      const base::PathMap<model::ImageMeta>& entries, const base::PathMap<model::AdjustParams>& develop,
                      const base::PathMap<model::CropRect>& crops, const std::vector<Values>& allowed,
                      const std::vector<Values>& shared) {
        const std::string who = where + path.string() + " (photo " + std::to_string(id) + ")";
        const auto e = entries.find(path);
        if (e != entries.end() && e->second.ai_description && *e->second.ai_description != mark_of(id))
            fail(who + " has the entry of " + *e->second.ai_description);
        const auto d = develop.find(path);
        if (d != develop.end() && d->second.texture != 0 && !own_texture(id, d->second.texture))
            fail(who + " reads the sidecar of photo " + std::to_string(static_cast<int>(d->second.texture)));
        Values got;
        if (e != entries.end()) {
            got.stars = e->second.stars;
            got.color = e->second.color;
            got.reject = e->second.reject;
            got.tagged = e->second.tagged;
        }
        if (const auto c = crops.find(path); c != crops.end()) got.crop = c->second;
        if (d != develop.end()) got.brightness = d->second.brightness;
        check_values(where + path.string(), photo(id), got, allowed, shared);
    }

    void check(const std::string& after) {
        if (!failures_.empty() || !ui_ || job_running()) return;
        (void)after;
        // A job that ended during the step's frames (an ingest may have opened its destination,
        // which is waited for).
        take_job_end();
        if (app().folder_opening) return;
        app::App& a = app();
        // Every photo of the library once, whole.
        std::map<int, fs::path> where;
        std::set<int> hidden;
        for (int f = 0; f < 3; ++f) {
            const fs::path dir = place_.library(f);
            std::error_code ec;
            for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
                const fs::path path = it->path();
                if (!it->is_regular_file(ec)) continue;
                if (path.filename().string().starts_with(".")) {
                    // A photo under a hidden name, in the middle of a rename or move cut short: the
                    // folder's next opening must bring it back (checked then).
                    if (const int id = photo_at(path)) hidden.insert(id);
                    continue;
                }
                if (!work::is_supported_photo(path)) continue;
                const int id = photo_at(path);
                if (id == 0) {
                    fail(path.string() + " is no whole photo");
                    continue;
                }
                if (where.contains(id)) {
                    // A move across disks cut short between its checked copy and the removal of
                    // its source: the journal in the source folder finishes it at the next opening
                    // of that folder or of the destination, and the copy is the photo.
                    const auto settling = [](const fs::path& p) { return fs::exists(p.parent_path() / ".vistrelo-move.json"); };
                    if (settling(path)) continue;
                    if (!settling(where[id]))
                        fail("photo " + std::to_string(id) + " twice: " + where[id].string() + " and " + path.string());
                }
                where[id] = path;
            }
        }
        for (Photo& p : photos_) {
            if (where.contains(p.id)) {
                if (p.on_card) format_card_of(p);
            } else if (!p.on_card && !hidden.contains(p.id)) {
                fail("photo " + std::to_string(p.id) + " is lost");
            } else if (card_pulled_ || !place_.card_present()) {
                // It went with the card.
            }
        }
        // Each photo's own sidecar and entry, and no value lost from them.
        for (int f = 0; f < 3; ++f) {
            const fs::path dir = place_.library(f);
            // A rename or move cut short leaves the folder's files and catalogue apart, with the
            // journal that the next opening settles them by: what a photo reads counts once that
            // opening has been (or could not be, the folder being read-only or full). The journal
            // is looked for before the catalogue is read: a save being written in the background
            // writes the catalogue first and then takes the journal away.
            const bool writable = !full_.contains(f) && !read_only_.contains(f);
            const bool unsettled = fs::exists(dir / ".vistrelo-rename.json") || fs::exists(dir / ".vistrelo-move.json");
            base::PathMap<model::ImageMeta> entries = work::load_catalog(dir);
            const base::PathMap<model::ImageMeta> stored = entries;
            base::PathMap<model::AdjustParams> develop;
            base::PathMap<model::CropRect> crops;
            // As the folder's opening reads them: a sidecar shared by a pair gives each photo
            // only what its own entry does not decide.
            std::vector<fs::path> photos;
            for (const auto& [id, path] : where)
                if (path.parent_path() == dir) photos.push_back(path);
            work::sort_paths(photos);
            work::merge_folder_sidecars(photos, entries, develop, crops);
            for (const auto& [id, path] : where) {
                if (path.parent_path() != dir || (unsettled && !(just_opened_.contains(dir) && writable))) continue;
                check_stored("on disk, ", path, id, entries, develop, crops, photo(id).history, pair_values(id));
            }
            // After the folder's opening: nothing under a hidden name, no entry without its photo
            // (unless the folder cannot be written, which leaves both for a later opening).
            if (just_opened_.contains(dir) && writable) {
                std::error_code ec;
                for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
                    const std::string name = it->path().filename().string();
                    // A whole-file write's temporary left by a kill holds no photo; it goes once
                    // it is old enough not to be another instance's write at work.
                    const bool known = base::is_temp_name(name) || (name == ".vistrelo-move.json" && names_unwritable(it->path()));
                    if (name.starts_with(".") && name != work::kCatalogFileName && name != ".vistrelo-moved-out" &&
                        name != ".vistrelo-moved-in" && !known)
                        fail(it->path().string() + " is left under a hidden name after the folder's opening");
                }
                for (const auto& [path, entry] : stored)
                    if (!fs::exists(path)) fail("an entry without its photo after the opening: " + path.string());
            }
        }
        just_opened_.clear();
        // What the app shows for the open folder's photos: what the user set, or, after an opening,
        // what was last saved or set since (and the user goes on from what is shown).
        shown_ids_.clear();
        for (const fs::path& path : a.folder_photos) {
            const int id = photo_at(path);
            if (id == 0) continue;
            shown_ids_[path] = id;
            Photo& p = photo(id);
            const Values v = shown(path);
            if (reloaded_) {
                take_shown(path, id, v);
            } else if (!same(v, p.current())) {
                fail("the app shows " + path.string() + " (photo " + std::to_string(id) + ") as " + describe(v) +
                     ", the user set " + describe(p.current()));
            }
            const auto e = a.catalog_entries.find(path);
            const auto d = a.develop_values.find(path);
            const bool has_texture = d != a.develop_values.end() && d->second.texture != 0;
            if (has_texture && !own_texture(id, d->second.texture))
                fail("the app gives " + path.string() + " (photo " + std::to_string(id) + ") the develop values of photo " +
                     std::to_string(static_cast<int>(d->second.texture)));
            if (e != a.catalog_entries.end() && e->second.ai_description && *e->second.ai_description != mark_of(id))
                fail("the app gives " + path.string() + " (photo " + std::to_string(id) + ") the entry of " +
                     *e->second.ai_description);
            if (!p.marked && failures_.empty()) {
                // A new photo gets its mark as an AI description and a develop texture would give it.
                p.marked = true;
                a.catalog_entries[path].ai_description = mark_of(id);
                model::AdjustParams params = d != a.develop_values.end() ? d->second : model::AdjustParams{};
                params.texture = texture_of(id);
                a.develop_values[path] = params;
                a.mark_catalog_dirty();
                a.mark_sidecar_dirty(path);
            }
        }
        reloaded_ = false;
    }

    // A copy's files in the hand-off folder: each whole, once, with its own sidecar and entry and
    // the values its photo had while the copy ran; then the recipient takes them away.
    void check_handoff() {
        const fs::path dir = place_.handoff();
        base::PathMap<model::ImageMeta> entries = work::load_catalog(dir);
        base::PathMap<model::AdjustParams> develop;
        base::PathMap<model::CropRect> crops;
        std::set<int> seen;
        std::error_code ec;
        std::vector<fs::path> photos;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (work::is_supported_photo(it->path())) photos.push_back(it->path());
        work::sort_paths(photos);
        work::merge_folder_sidecars(photos, entries, develop, crops);
        for (const fs::path& path : photos) {
            const int id = photo_at(path);
            if (id == 0 || !copied_.contains(id)) {
                fail("the copy " + path.string() + " is no whole photo of the copy");
                continue;
            }
            if (!seen.insert(id).second) fail("photo " + std::to_string(id) + " copied twice");
            const int partner = photo(id).partner;
            const auto pc = partner ? copied_.find(partner) : copied_.end();
            check_stored("in the copy ", path, id, entries, develop, crops, copied_.at(id),
                         pc != copied_.end() ? pc->second : pair_values(id));
        }
        kill_harness::empty_folder(dir);
        copied_.clear();
    }

    // The end of a sequence: the job ends, the faults are mended, the program starts again and
    // opens every folder, which must each hold what the user left there.
    void finish() {
        if (!frames_until([&] { return !job_running(); }, std::chrono::seconds(30))) fail("the file job never ends");
        take_job_end();
        pull_card_in_ = -1;
        for (int f : full_) place_.unfill(place_.library(f)), healed(f);
        for (int f : read_only_) place_.set_read_only(place_.library(f), false), healed(f);
        full_.clear();
        read_only_.clear();
        step_ = 0;
        trace("end: quit, start again, open every folder");
        quit_app();
        start_app();
        for (int f : {1, 2, 0}) {
            open(place_.library(f));
            check("open at the end");
            if (!failures_.empty()) return;
        }
    }

    std::uint32_t seed_;
    std::mt19937 rng_;
    Place& place_;
    const Options& options_;
    Totals& totals_;
    app_ui::AppUi* ui_ = nullptr;  // while the program runs
    std::vector<Photo> photos_;
    std::unordered_map<std::string, int> by_bytes_;
    std::map<fs::path, int> shown_ids_;
    std::vector<std::string> trace_, failures_;
    std::string listing_;
    int step_ = 0;
    double seconds_ = 0;
    bool kills_allowed_ = false;
    bool reloaded_ = true;
    std::set<fs::path> just_opened_;
    // The running job's kind (Frames: none), and for a copy the values each photo of its scope had
    // from its start on.
    Act job_ = Act::Frames;
    std::optional<fs::path> job_folder_;  // the folder open when the running job started
    std::map<int, std::vector<Values>> copied_;
    std::set<int> full_, read_only_;
    int pull_card_in_ = -1;
    bool card_pulled_ = false;
    int log_fd_ = -1;  // the kill log, in a child
};

// The seeds of a run: VISTRELO_SEQ_SEED (the first) and VISTRELO_SEQ_COUNT (how many, one after
// the other) when set, else `count` from a fresh seed. The first seed is printed.
// The seeds to run: from `first` when given (else a random one), VISTRELO_SEQ_SEED overriding it.
inline std::vector<std::uint32_t> seeds(int count, const char* who, std::optional<std::uint32_t> given = std::nullopt) {
    std::uint32_t first = given ? *given : std::random_device{}();
    if (const char* s = std::getenv("VISTRELO_SEQ_SEED")) first = static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10));
    if (const char* c = std::getenv("VISTRELO_SEQ_COUNT")) count = std::max(1, std::atoi(c));
    std::printf("[%s] %d sequences from seed %u (VISTRELO_SEQ_SEED=%u VISTRELO_SEQ_COUNT=%d repeats them)\n", who, count,
                first, first, count);
    std::vector<std::uint32_t> out;
    for (int i = 0; i < count; ++i) out.push_back(first + static_cast<std::uint32_t>(i));
    return out;
}

}  // namespace sequence
