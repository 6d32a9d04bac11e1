/*
 * Works out a new name for every photo of a batch and counts the names that cannot be given; the
 * disk is only looked at. Names come first, one stem for the photos that read one sidecar, since
 * the folders to list are taken from the named items. Keepers are then found, the photos that
 * change name get their sidecars' fate, and the blocking tests use all of these. The three steps
 * share one listing and speak of photos by their index in the batch, so the order of the items
 * must not change between them.
 */
#include "transfer/rename_plan.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/language.hpp"
#include "base/os_file.hpp"
#include "transfer/job_files.hpp"
#include "vars/naming.hpp"
#include "work/listing.hpp"
#include "xmp/sidecar.hpp"

namespace transfer {

namespace renaming {

namespace fs = std::filesystem;

// Bytes outside A to Z stay as they are, so accented letters keep their case; Listing::taken
// allows for that.
std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

Listing::Listing(const std::vector<RenamePlanItem>& items) {
    for (const RenamePlanItem& it : items) {
        const fs::path folder = folder_of(it.source);
        // The test comes first because list() would run as an argument of emplace even for a
        // folder already there.
        if (!folders_.contains(folder)) folders_.emplace(folder, list(folder));
    }
}

// Answers from the listing when it can. With IMG_1.JPG listed, img_1.jpg is missing from the exact
// names but found among the lowered ones, so the file system decides; img_2.jpg is in neither and
// is free without a system call.
bool Listing::taken(const fs::path& p) const {
    const auto folder = folders_.find(folder_of(p));
    if (folder == folders_.end() || !folder->second.whole) return transfer::taken(p);
    const std::string name = base::os::name_bytes(p.filename());
    if (folder->second.names.contains(name)) return true;
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii || folder->second.lower.contains(lower_ascii(name))) return transfer::taken(p);
    return false;
}

// Null both for a folder outside the batch and for a sidecar no listed photo reads. The pointer
// goes into this listing and lives no longer than it.
const std::vector<fs::path>* Listing::readers(const fs::path& sidecar) const {
    const auto folder = folders_.find(folder_of(sidecar));
    if (folder == folders_.end()) return nullptr;
    const auto it = folder->second.by_sidecar.find(sidecar);
    return it == folder->second.by_sidecar.end() ? nullptr : &it->second;
}

Listing::Folder Listing::list(const fs::path& folder) {
    Folder out;
    std::error_code ec;
    // An error while opening or advancing ends the loop and stays in ec, which then marks the
    // folder as not whole.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::string name = base::os::name_bytes(entry.path().filename());
        // Must come before the next line, which moves the name away.
        out.lower.insert(lower_ascii(name));
        out.names.insert(std::move(name));
        // The type as the listing gave it, links not followed.
        std::error_code type_ec;
        if (!entry.is_symlink(type_ec) && !type_ec && entry.is_regular_file(type_ec) &&
            work::is_supported_photo(entry.path()))
            out.by_sidecar[xmp::sidecar_path(entry.path())].push_back(entry.path());
    }
    out.whole = !ec;
    return out;
}

// A keeper's index is never above that of its followers, which moving_photos needs to find the
// keeper already in its list. An item with an empty name neither keeps nor follows.
std::vector<std::size_t> pair_keepers(const std::vector<RenamePlanItem>& items) {
    std::vector<std::size_t> out(items.size());
    base::PathMap<std::size_t> first;  // by the sidecar read now
    for (std::size_t k = 0; k < items.size(); ++k) {
        out[k] = k;
        const RenamePlanItem& it = items[k];
        if (it.new_name.empty()) continue;
        const auto [at, fresh] = first.emplace(xmp::sidecar_path(it.source), k);
        if (fresh) continue;
        const RenamePlanItem& keeper = items[at->second];
        // IMG_1.CR3 and IMG_1.JPG going to A.CR3 and A.JPG would both read A.xmp, so the second
        // gets the first's index. Going to A.CR3 and B.JPG, each stays its own.
        if (xmp::sidecar_path(folder_of(keeper.source) / keeper.new_name) == xmp::sidecar_path(folder_of(it.source) / it.new_name))
            out[k] = at->second;
    }
    return out;
}


std::vector<Moving> moving_photos(const std::vector<RenamePlanItem>& items, const std::vector<std::size_t>& keepers,
                                  const Listing& listing) {
    std::vector<Moving> out;
    std::vector<std::optional<std::size_t>> index_of(items.size());
    base::PathSet renamed;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const RenamePlanItem& it = items[k];
        // The names are compared byte by byte, so a change of letter case alone is still a rename.
        if (it.new_name.empty() || base::os::name_bytes(it.source.filename()) == it.new_name) continue;
        index_of[k] = out.size();
        out.push_back({it.source, folder_of(it.source) / it.new_name, k, SidecarMode::None, std::nullopt});
        // Stays empty when the keeper itself keeps its name and so has no place in the list.
        if (keepers[k] != k) out.back().with = index_of[keepers[k]];
        renamed.insert(it.source);
    }
    base::PathSet moved_away;  // sidecars whose last renamed reader takes them along
    // Runs backwards, once all renamed photos are known, so that the last one sharing a sidecar
    // claims the move and the earlier ones copy while it is still there. Two photos leaving one
    // sidecar for different stems get Copy, then Move; if a third keeps its name, both get Copy.
    for (std::size_t m = out.size(); m-- > 0;) {
        if (out[m].with) continue;
        const fs::path sidecar = xmp::sidecar_path(out[m].source);
        if (!listing.taken(sidecar)) continue;
        bool stays = false;
        if (const std::vector<fs::path>* readers = listing.readers(sidecar))
            stays = std::any_of(readers->begin(), readers->end(), [&](const fs::path& p) { return !renamed.contains(p); });
        if (stays || moved_away.contains(sidecar)) {
            out[m].sidecar = SidecarMode::Copy;
        } else {
            out[m].sidecar = SidecarMode::Move;
            moved_away.insert(sidecar);
        }
    }
    return out;
}

// For each item of a batch, why it blocks the rename (null when it does not): an empty name, a
// stem met before (ASCII case ignored; photos renamed with their pair share theirs), a photo
// target taken by a file that is not a photo of the batch, a sidecar target taken by a file that
// stays there (anything but a sidecar that moves away with its photo), or one that a photo
// staying under its name would read too (the same stem with another extension). A name the

std::vector<const char*> blocked_items(const std::vector<RenamePlanItem>& items, const std::vector<std::size_t>& keepers,
                                       const std::vector<Moving>& moving, const Listing& listing) {
    // A target held by a photo of the batch does not count as taken, so photos can exchange names;
    // one that keeps its name is left to the stem test.
    base::PathSet batch;
    for (const RenamePlanItem& it : items) batch.insert(it.source);
    base::PathSet vacated, renamed;
    for (const Moving& m : moving) {
        renamed.insert(m.source);
        // A copied sidecar remains in place, so only a moved one frees its name.
        if (m.sidecar == SidecarMode::Move) vacated.insert(xmp::sidecar_path(m.source));
    }
    std::vector<const char*> blocked(items.size(), nullptr);
    std::unordered_set<std::string> stems;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const RenamePlanItem& it = items[k];
        if (it.new_name.empty()) {
            blocked[k] = base::tr("le modèle donne un nom vide", "the pattern gives an empty name");
            continue;
        }
        const fs::path target = folder_of(it.source) / it.new_name;
        if (keepers[k] != k) {
            // Renamed with its keeper: their stem and sidecar are the keeper's to test.
            if (target != it.source && listing.taken(target) && !batch.contains(target))
                blocked[k] = base::tr("nom déjà pris dans le dossier", "name already taken in the folder");
            continue;
        }
        std::string_view stem = it.new_name;
        // Takes off the source's own extension only: A.1.JPG gives A.1. The size test keeps a name
        // that is nothing but the extension from becoming an empty stem.
        if (const std::optional<std::string> ext = vars::file_extension(it.source);
            ext && stem.size() > ext->size() + 1 && stem.ends_with("." + *ext))
            stem.remove_suffix(ext->size() + 1);
        // Stems are compared across the whole batch, whatever the folder. The first photo keeps
        // the stem and the later ones are blocked.
        if (!stems.insert(lower_ascii(std::string(stem))).second) {
            blocked[k] = base::tr("nom déjà donné à une autre photo du lot", "name already given to another photo of the batch");
            continue;
        }
        // Comes after the stem is recorded, so a photo keeping its name still reserves it, and
        // before the tests below, which would find its own file.
        if (target == it.source) continue;
        if (listing.taken(target) && !batch.contains(target)) {
            blocked[k] = base::tr("nom déjà pris dans le dossier", "name already taken in the folder");
            continue;
        }
        const fs::path sidecar = xmp::sidecar_path(target);
        // Looked up even when no such sidecar exists yet: with B.PNG staying, A.JPG renamed to
        // B.JPG would read the same B.xmp.
        const std::vector<fs::path>* readers = listing.readers(sidecar);
        if (listing.taken(sidecar) && !vacated.contains(sidecar))
            blocked[k] = base::tr("nom de fiche XMP déjà pris dans le dossier", "XMP sidecar name already taken in the folder");
        else if (readers && std::any_of(readers->begin(), readers->end(), [&](const fs::path& p) { return !renamed.contains(p); }))
            blocked[k] = base::tr("une photo qui reste a ce nom avec une autre extension : elles partageraient leur fiche XMP", "a photo that stays has this name with another extension: they would share their XMP sidecar");
    }
    return blocked;
}

}  // namespace renaming

using namespace renaming;

RenamePlan plan_rename(const std::vector<RenameInput>& inputs, std::string_view pattern, std::uint32_t seq_start,
                       const FileOps* /*ops: the plan only looks*/) {
    RenamePlan plan;
    plan.items.reserve(inputs.size());
    // Photos that read one sidecar now (a RAW and its JPEG) are named once, by the first of them
    // with the EXIF data of the first whose data is read, and take one sequence number.
    std::vector<fs::path> sidecars;
    sidecars.reserve(inputs.size());
    base::PathMap<const info::PhotoInfo*> pair_info;
    // A full pass before any naming, because the EXIF data may come with a later photo of the pair
    // than the one that names it.
    for (const RenameInput& in : inputs) {
        const info::PhotoInfo*& info = pair_info[sidecars.emplace_back(xmp::sidecar_path(in.source))];
        if (!info && in.info) info = &*in.info;
    }
    base::PathMap<std::string> pair_stem;
    std::uint32_t seq = seq_start;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const RenameInput& in = inputs[k];
        const fs::path& sidecar = sidecars[k];
        std::string stem;
        if (const auto named = pair_stem.find(sidecar); named != pair_stem.end()) {
            stem = named->second;
        } else {
            const vars::NamingContext ctx{in.source, pair_info[sidecar], seq, in.stars};
            // Stops at the largest value instead of wrapping to 0. Starting at 10, IMG_1.CR3,
            // IMG_1.JPG and IMG_2.JPG take 10, 10 and 11.
            if (seq != std::numeric_limits<std::uint32_t>::max()) ++seq;
            stem = vars::clean_name(vars::expand_pattern(pattern, ctx));
            pair_stem.emplace(sidecar, stem);
        }
        std::string name;
        // An empty stem leaves the whole name empty, without even an extension, which is what
        // blocked_items tests for.
        if (!stem.empty()) {
            name = std::move(stem);
            if (const std::optional<std::string> ext = vars::file_extension(in.source)) name += "." + *ext;
        }
        plan.items.push_back({in.source, std::move(name)});
    }
    const Listing listing(plan.items);
    const std::vector<std::size_t> keepers = pair_keepers(plan.items);
    const std::vector<const char*> blocked =
        blocked_items(plan.items, keepers, moving_photos(plan.items, keepers, listing), listing);
    // Only the number of blocked items is kept, not the reasons; the items stay in the plan under
    // the names they were given.
    plan.conflicts = static_cast<std::size_t>(std::count_if(blocked.begin(), blocked.end(), [](const char* why) { return why != nullptr; }));
    return plan;
}

}  // namespace transfer
