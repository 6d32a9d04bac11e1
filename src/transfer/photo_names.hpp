#pragma once
// The names a file job gives new photos, chosen so that sidecars stay with their own photos.
//
// A photo reads the sidecar named after its stem (IMG_1.CR3 and IMG_1.JPG both read IMG_1.xmp).
// So a new photo may stand under a name only where it reads no sidecar that is not its own, and
// where no photo already there reads the sidecar it brings or the one it is saved with later:
// nothing under the name, and nothing of that stem in the folder (no other photo, no sidecar).
// The one exception is a pair: photos that shared a stem at their source (one folder, one stem)
// and that the same job places beside each other keep sharing it, so the second photo of a
// RAW + JPEG pair joins the first one's stem, and a sidecar the first brought is theirs.
//
// Every placement that creates a photo (ingest, copy, move, export, a rename's numbered name)
// chooses its name here. Stems are compared in ASCII lower case: on the FAT and exFAT file
// systems of cards IMG_1.xmp and img_1.XMP are one file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace transfer {

class PhotoNames {
public:
    // Lists `folder` once, with the names the journal of a rename cut short there may give its
    // photos back (their stems are taken) and those of the photos a move took out whose list is
    // not settled yet (those names are taken). Names are tested again on the file system when
    // they are chosen, so a file that appeared since the listing is never written over.
    explicit PhotoNames(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return folder_; }

    // Whether a new photo of the source pair `pair` (the path of its source's sidecar: one
    // folder, one stem; empty for a photo of no pair) may be placed under `photo`, a path in the
    // folder: nothing is there, and its stem holds nothing (neither photo nor sidecar) or only
    // photos of the same pair placed by this job.
    bool fits(const std::filesystem::path& photo, const std::filesystem::path& pair = {}) const;

    // The first of `name` ("stem.ext"), "stem (first).ext", "stem (first + 1).ext", … that fits
    // (n = 0 is the plain name), or none when the folder cannot tell any (none of 100000 fits).
    std::optional<std::filesystem::path> choose(std::string_view name, const std::filesystem::path& pair = {},
                                                std::uint64_t first = 0) const;

    // Records a photo placed, or planned, under `photo` for `pair`; `remove` forgets a plan that
    // was not carried out.
    void add(const std::filesystem::path& photo, const std::filesystem::path& pair = {});
    void remove(const std::filesystem::path& photo);

    // The photos of the folder (listed, placed or planned) whose stem is that of `photo`.
    std::vector<std::filesystem::path> same_stem(const std::filesystem::path& photo) const;

    // "stem (n).ext" of a file name ("stem (n)" without an extension); n = 0 gives the name.
    static std::string numbered(std::string_view name, std::uint64_t n);

private:
    struct Placed {
        std::filesystem::path photo;
        std::filesystem::path pair;
    };
    struct Stem {
        std::vector<std::filesystem::path> photos;  // found by the listing
        bool sidecar = false;                       // a sidecar found by the listing
        bool journalled = false;                    // a name an unsettled rename may give a photo
        std::vector<Placed> placed;                 // by this job
    };
    static std::string key_of(const std::filesystem::path& file);
    static std::string name_key(const std::filesystem::path& file);

    std::filesystem::path folder_;
    std::unordered_map<std::string, Stem> stems_;
    // Names (in ASCII lower case) of photos moved out whose entries the catalogue file may still
    // hold: its next save drops them, and an opening before it keeps them for the photo there.
    std::unordered_set<std::string> moved_out_;
};

}  // namespace transfer
