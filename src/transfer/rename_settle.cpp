/*
 * Brings the photos of a batch rename out of their hidden names, then puts each sidecar beside its
 * photo. settle_all walks the journal in order, and settle picks the destination from the phase,
 * the step's flags and what is on disk. A photo with a keeper goes through follow, which reads the
 * keeper's `at`, so the keeper has to be settled earlier. place_ok vets a name before it is used,
 * and send_back takes over when the wanted name fails. A change of direction or a numbered name is
 * written to the journal before the rename that relies on it, so a run cut short can be resumed
 * from the journal and the folder.
 */
#include "transfer/rename_settle.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "base/file_name_text.hpp"
#include "base/file_read.hpp"
#include "base/language.hpp"
#include "base/os_file.hpp"
#include "transfer/job_files.hpp"
#include "transfer/photo_names.hpp"
#include "work/listing.hpp"
#include "xmp/sidecar.hpp"

namespace transfer::renaming {

namespace fs = std::filesystem;

namespace {

// Bounds the retry loops of send_back and settle_sidecar, where a name found free can be taken
// before the rename reaches it.
constexpr int kFallbackTries = 16;

// A file that cannot be read counts as different, so settle_sidecar does not delete a hidden
// sidecar on an unproven match.
bool same_bytes(const fs::path& a, const fs::path& b) {
    const std::optional<std::string> x = base::read_whole_file(a, base::kSidecarMaxBytes);
    if (!x) return false;
    const std::optional<std::string> y = base::read_whole_file(b, base::kSidecarMaxBytes);
    return y && *x == *y;
}

// `name` with the stem of `like` ("IMG_1.JPG" like "IMG_1 (2).CR3" is "IMG_1 (2).JPG").
fs::path with_stem_of(const fs::path& name, const fs::path& like) {
    const std::string n = base::os::name_bytes(name);
    const std::string l = base::os::name_bytes(like);
    const std::size_t dot = n.rfind('.'), like_dot = l.rfind('.');
    // A dot in first place does not start an extension: like ".raw", "IMG_1.JPG" becomes
    // ".raw.JPG".
    const std::string stem = like_dot == std::string::npos || like_dot == 0 ? l : l.substr(0, like_dot);
    return dot == std::string::npos || dot == 0 ? stem : stem + n.substr(dot);
}

}  // namespace

Settler::Settler(const fs::path& folder, Journal& journal, const PlaceOptions& place)
    : folder_(folder), j_(journal), place_(place), ops_(ops_of(place)) {
    // The photos that may stand in the folder, by the sidecar they read: those there now and
    // every name of the batch. The names the batch gives are arrivals, and no numbered name is
    // taken from the batch's stems.
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec))
        if (work::is_supported_photo(it->path())) readers_[xmp::sidecar_path(it->path())].push_back(it->path().filename());
    // A photo already under its hidden name is not listed above under its real ones, so the
    // journal's names are added; the search keeps a name found both ways from being entered twice.
    for (const Step& s : j_.steps) {
        for (const fs::path* name : {&s.old_name, &s.new_name, &s.fallback}) {
            if (name->empty()) continue;
            const fs::path sidecar = xmp::sidecar_path(folder_ / *name);
            std::vector<fs::path>& readers = readers_[sidecar];
            if (std::find(readers.begin(), readers.end(), *name) == readers.end()) readers.push_back(*name);
        }
        arrivals_.insert(folder_ / s.new_name);
        if (!s.fallback.empty()) arrivals_.insert(folder_ / s.fallback);
    }
}

bool Settler::settle_all() {
    bool all = true;
    // settle stands left of && so that it still runs after an earlier step has failed.
    for (Step& s : j_.steps) all = settle(s) && all;
    return all;
}

bool Settler::settle(Step& s) {
    if (j_.phase >= 3) return true;
    const bool temp_there = taken(folder_ / s.temp_name);
    // Only a photo still hidden follows its keeper; one already out just has its place recorded
    // below.
    if (s.with && temp_there) return follow(s);
    if (j_.phase == 1 || !s.moved || s.back) {
        if (temp_there) return send_back(s);
        // The photo is out already. The fallback was journalled before its rename, so a file under
        // that name means an earlier run got that far.
        if (!s.fallback.empty() && taken(folder_ / s.fallback)) {
            s.at = s.fallback;
            note(s, base::tr("la photo est maintenant « ", "the photo is now “") + base::file_name_text(s.fallback) + " »");
        } else {
            s.at = s.old_name;
        }
    } else if (temp_there) {
        // The new name goes only with its sidecar's name free: a sidecar still there (its photo
        // did not move aside) would be read by this photo as its own.
        int rc = -EEXIST;
        // rc starts as -EEXIST, so a name refused by place_ok takes the same way back as one the
        // rename finds taken.
        if (place_ok(s, s.new_name)) rc = ops_.rename_new(folder_ / s.temp_name, folder_ / s.new_name);
        else note(s, base::tr("fiche XMP « ", "XMP sidecar “") + base::file_name_text(xmp::sidecar_path(s.new_name)) + base::tr(" » encore prise ou lue par une autre photo", "” still taken or read by another photo"));
        if (rc >= 0) {
            s.at = s.new_name;
            moved(s);
        } else {
            // After a refusal by place_ok the note already gives the reason, so -EEXIST is spelled
            // out only when the step has no text yet.
            if (rc != -EEXIST || !s.error) note(s, base::tr("nouveau nom impossible : ", "new name impossible: ") + text_of(rc));
            s.back = true;
            // Without this write, a recovery in phase 2 would find `back` unset and send the photo
            // on to its new name again.
            if (auto err = write_journal(ops_, folder_, j_)) {
                note(s, base::tr("journal : ", "journal: ") + *err);
                return false;
            }
            return send_back(s);
        }
    } else {
        s.at = s.new_name;
    }
    // Also reached when the photo was out before this call, which finishes a run cut between the
    // photo's rename and its sidecar's.
    settle_sidecar(s);
    return true;
}

void Settler::note(Step& s, const std::string& text) {
    s.error = s.error ? *s.error + " ; " + text : text;
}

bool Settler::follow(Step& s) {
    const Step& keeper = j_.steps[*s.with];
    // An empty `at` means the keeper has not been settled; the disk is checked too, since the
    // follower's name depends on where the keeper really is.
    if (keeper.at.empty() || !taken(folder_ / keeper.at)) {
        note(s, base::tr("renommée avec « ", "renamed with “") + base::file_name_text(keeper.old_name) + base::tr(" », encore sous un nom caché", "”, still under a hidden name"));
        return false;
    }
    fs::path target;
    if (keeper.at == keeper.new_name) target = s.back ? fs::path() : s.new_name;
    else if (keeper.at == keeper.old_name) target = s.old_name;
    else target = with_stem_of(s.old_name, keeper.at);
    if (target.empty()) return send_back(s);  // its own new name failed it before
    bool changed = false;
    if (j_.phase == 2 && target != s.new_name && !s.back) changed = s.back = true;
    // A name that is neither the old nor the new one is kept as the fallback, the only field by
    // which a later settle can find the photo there.
    if (target != s.old_name && target != s.new_name && s.fallback != target) {
        s.fallback = target;
        changed = true;
    }
    if (changed) {
        if (auto err = write_journal(ops_, folder_, j_)) {
            note(s, base::tr("journal : ", "journal: ") + *err);
            return false;
        }
    }
    int rc = -EEXIST;
    if (place_ok(s, target)) rc = ops_.rename_new(folder_ / s.temp_name, folder_ / target);
    if (rc >= 0) {
        s.at = target;
        moved(s);
        if (target != s.old_name && target != s.new_name)
            note(s, base::tr("la photo est maintenant « ", "the photo is now “") + base::file_name_text(target) + " »");
        // The sidecar is not touched here: the worker sets a pair's sidecar aside under the
        // keeper's step, and it travels with that one.
        return true;
    }
    note(s, base::tr("ne peut rejoindre « ", "cannot join “") + base::file_name_text(keeper.at) + base::tr(" » (", "” (") + text_of(rc) + ")");
    if (!s.back && j_.phase == 2) {
        s.back = true;
        if (auto err = write_journal(ops_, folder_, j_)) {
            note(s, base::tr("journal : ", "journal: ") + *err);
            return false;
        }
    }
    // The name has just failed, so send_back must choose another if the old name fails too.
    if (target == s.fallback) s.fallback.clear();
    return send_back(s);
}

bool Settler::beside_its_own(const Step& s, const fs::path& reader) const {
    if (!s.with) return false;
    if (j_.steps[*s.with].at == reader) return true;
    // Compares `at`, so a photo of the group counts only once it has been settled.
    return std::any_of(j_.steps.begin(), j_.steps.end(), [&](const Step& t) { return t.with == s.with && t.at == reader; });
}

bool Settler::place_ok(const Step& s, const fs::path& name) const {
    const bool old = name == s.old_name;
    if (j_.phase == 1 && old) return true;
    const fs::path sidecar = xmp::sidecar_path(folder_ / name);
    // Beside the photo it is renamed with, their one sidecar is its own.
    const Step* keeper = s.with ? &j_.steps[*s.with] : nullptr;
    const bool beside_keeper = keeper && !keeper->at.empty() && taken(folder_ / keeper->at) &&
                               xmp::sidecar_path(folder_ / keeper->at) == sidecar;
    // A step that carries no sidecar has no bytes to compare, so a sidecar found under its old
    // name refuses that name unless the keeper stands beside it.
    if (!beside_keeper && taken(sidecar) &&
        !(old && s.sidecar != SidecarMode::None && same_bytes(sidecar, folder_ / s.sidecar_temp)))
        return false;
    if (const auto it = readers_.find(sidecar); it != readers_.end())
        for (const fs::path& r : it->second) {
            if (r == name || !taken(folder_ / r)) continue;
            if (beside_keeper && beside_its_own(s, r)) continue;
            // Under a new name, another photo present with this sidecar refuses it. Under the old
            // name, IMG_1.JPG that was there before does not stop IMG_1.CR3 from returning, but
            // one whose path is a name the batch gives does.
            if (!old || arrivals_.contains(folder_ / r)) return false;
        }
    return true;
}

fs::path Settler::free_numbered(const Step& s) const {
    PhotoNames names(folder_);
    // Names of photos still hidden are not on disk, so they are reserved here; otherwise a
    // numbered name could take one that another step is about to use.
    for (const Step& t : j_.steps)
        for (const fs::path* name : {&t.old_name, &t.new_name, &t.fallback})
            if (!name->empty()) names.add(folder_ / *name);
    const std::optional<fs::path> free = names.choose(base::os::name_bytes(s.old_name), {}, 1);
    return free ? free->filename() : fs::path();
}

bool Settler::send_back(Step& s) {
    const fs::path temp = folder_ / s.temp_name;
    // The old name first, also when a numbered one was chosen by a try that failed.
    int rc = -EEXIST;
    if (place_ok(s, s.old_name)) rc = ops_.rename_new(temp, folder_ / s.old_name);
    if (rc >= 0) {
        s.at = s.old_name;
        moved(s);
        settle_sidecar(s);
        return true;
    }
    // -EEXIST is left out, as the note on the numbered name tells the user where the photo went.
    if (rc != -EEXIST) note(s, base::tr("ancien nom impossible (", "old name impossible (") + text_of(rc) + ")");
    for (int i = 0; i < kFallbackTries; ++i) {
        // A fallback from the journal is used again while it is free and fits; otherwise a new one
        // is chosen and written before the rename. If the run stopped after an unwritten rename,
        // settle would take the photo to be under its old name.
        if (s.fallback.empty() || taken(folder_ / s.fallback) || !place_ok(s, s.fallback)) {
            s.fallback = free_numbered(s);
            if (auto err = write_journal(ops_, folder_, j_)) {
                note(s, base::tr("journal : ", "journal: ") + *err);
                return false;
            }
        }
        const int rc = ops_.rename_new(temp, folder_ / s.fallback);
        if (rc < 0) {
            s.fallback.clear();  // the next try takes another name
            continue;
        }
        s.at = s.fallback;
        moved(s);
        note(s, base::tr("la photo est maintenant « ", "the photo is now “") + base::file_name_text(s.fallback) + " »");
        settle_sidecar(s);
        return true;
    }
    note(s, base::tr("la photo reste sous le nom caché « ", "the photo stays under the hidden name “") + base::file_name_text(s.temp_name) + base::tr(" » : aucun nom possible", "”: no name possible"));
    return false;
}

void Settler::settle_sidecar(Step& s) {
    if (s.sidecar == SidecarMode::None) return;
    const fs::path temp = folder_ / s.sidecar_temp;
    // Nothing is hidden when the sidecar was never set aside or has been placed already, so a
    // repeated call does nothing.
    if (!taken(temp)) return;
    const fs::path target = xmp::sidecar_path(folder_ / s.at);
    int rc = ops_.rename_new(temp, target);
    // Only at the old name can identical bytes there stand in for the hidden copy; elsewhere the
    // sidecar is kept under a numbered name.
    if (rc == -EEXIST && s.at == s.old_name && same_bytes(target, temp)) {
        ops_.unlink(temp);
        return;
    }
    fs::path put = target;
    // The name is worked out afresh on each pass, and an error other than -EEXIST ends the tries
    // at once.
    for (int i = 0; rc == -EEXIST && i < kFallbackTries; ++i) {
        put = unique_destination(folder_, base::os::name_bytes(target.filename()));
        rc = ops_.rename_new(temp, put);
    }
    if (rc < 0)
        note(s, base::tr("fiche XMP restée sous le nom caché « ", "XMP sidecar left under the hidden name “") + base::file_name_text(s.sidecar_temp) + base::tr(" » (", "” (") + text_of(rc) + ")");
    else if (put != target)
        note(s, base::tr("fiche XMP « ", "XMP sidecar “") + base::file_name_text(target) + base::tr(" » déjà prise, elle est sous « ", "” already taken, it is under “") + base::file_name_text(put) + base::tr(" »", "”"));
}

// Needs `at` set first, so callers assign it just before this call.
void Settler::moved(const Step& s) {
    drop_thumbnail(place_, folder_ / s.old_name);
    if (s.at != s.old_name) drop_thumbnail(place_, folder_ / s.at);
}

}  // namespace transfer::renaming
