#pragma once
// XMP sidecars beside the photos: the rating, label, tag and IPTC fields of a photo's catalogue
// entry, and the only store of its crop and develop values (as Camera Raw settings). This
// program's own sidecars are written as plain text from a fixed template; another program's
// sidecar is updated in place, only the properties this program owns being changed. Both are
// read with an XML parser, the values in either RDF form.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_read.hpp"
#include "model/develop.hpp"
#include "model/image_meta.hpp"
#include "model/view_types.hpp"

namespace xmp {

// The x:xmptk value of every sidecar this program writes: how it tells its own sidecars from
// those of other programs.
inline constexpr std::string_view kToolkitMarker = "vistrelo";

// What a sidecar gives back.
struct XmpValues {
    model::AdjustParams develop;      // missing values 0
    std::int8_t rating = 0;             // -1 rejected, 0 missing
    std::optional<std::string> label;   // xmp:Label text
    bool tagged = false;
    std::optional<model::IptcData> iptc; // present when a field is set
    std::optional<model::CropRect> crop; // present only for a real crop
    bool operator==(const XmpValues&) const = default;
};

enum class ListKind : std::uint8_t { Seq, Alt, Bag };

// Bounds on what is read from a sidecar. A larger or deeper file, or one with a document type
// declaration, counts as unreadable; texts and lists beyond their bound are cut (the file
// itself keeps them whole, since a save changes only what differs).
inline constexpr std::size_t kMaxSidecarBytes = base::kSidecarMaxBytes;
inline constexpr std::size_t kMaxSidecarDepth = 256;     // nested elements
inline constexpr std::size_t kMaxKeywords = 1000;
inline constexpr std::size_t kMaxKeywordBytes = 1024;
inline constexpr std::size_t kMaxFieldBytes = 64 * 1024;  // every other IPTC text

// The values of one photo that a sidecar carries, as a save writes them: the rating (-1
// rejected), the label (1 to 5), the tag, the IPTC texts (the caption being the AI description
// for a photo without one), the develop values (not finite: 0) and a real crop.
struct OwnedValues {
    int rating = 0;
    std::optional<std::uint8_t> color;
    bool tagged = false;
    model::IptcData iptc;
    model::AdjustParams develop;
    std::optional<model::CropRect> crop;
};

// The photo path with its extension replaced by "xmp" (IMG_1.CR3 and IMG_1.JPG share IMG_1.xmp).
std::filesystem::path sidecar_path(const std::filesystem::path& photo);

// A stored crop that differs from the full frame by more than 0.001 on some edge.
bool is_real_crop(const model::CropRect& crop);

// Any of the thirteen develop values is not 0.
bool has_develop(const model::AdjustParams& develop);

// Whether a photo with this entry, develop values and crop has anything to record.
bool needs_sidecar(const model::ImageMeta& entry, const model::AdjustParams& develop,
                   const std::optional<model::CropRect>& crop);

// & < > and the double quote as entities, and = as "&#61;". Ill-formed UTF-8 becomes U+FFFD,
// and the characters XML does not allow (C0 controls other than tab, line feed and carriage
// return; U+FFFE and U+FFFF) are dropped, so that what is written is always valid XML and can
// always be read back.
std::string xml_escape(std::string_view text);

// Appends one IPTC block: the element, its container, one escaped item per line.
void write_rdf_list(std::string& out, std::string_view element, ListKind kind, const std::vector<std::string>& items,
                    bool x_default);

// The whole sidecar text for a photo. `file_name` is the photo's file name (rdf:about). The
// dc:description holds the IPTC caption, or, for a photo without a caption of its own, its AI
// description, in the same x-default form (so other programs read it as the caption).
std::string sidecar_text(const std::filesystem::path& file_name, const model::ImageMeta& entry,
                         const model::AdjustParams& develop, const std::optional<model::CropRect>& crop);

// What a save puts into the sidecar of a photo with this entry, develop values and crop.
OwnedValues owned_values(const model::ImageMeta& entry, const model::AdjustParams& develop,
                         const std::optional<model::CropRect>& crop);

// The caption a sidecar carries for the entry: its own caption, else its AI description.
std::optional<std::string> written_caption(const model::ImageMeta& entry);

// Writes the sidecar through a temporary file and a rename, so the old sidecar stays whole
// until the new one is complete. Returns an empty string on success, else what failed.
std::string write_sidecar(const std::filesystem::path& sidecar, std::string_view text);

// True when the packet's toolkit marker (x:xmptk of the x:xmpmeta start tag) is this program's.
bool sidecar_written_by_us(std::string_view text);

// The photo a sidecar of this program's was written for (the file name in its rdf:about);
// nothing for another program's sidecar.
std::optional<std::string> written_for(std::string_view text);

// The values of a sidecar text: the properties of every top-level rdf:Description, as
// attributes or as elements (simple text, rdf:Alt, rdf:Seq or rdf:Bag), the first occurrence
// of each deciding. Nothing when the text is not valid UTF-8, not well-formed XML, larger or
// deeper than the bounds above or holds a document type declaration; text of white space only
// gives the defaults.
std::optional<XmpValues> parse_sidecar(std::string_view text);

// The same, an unreadable text giving the defaults.
XmpValues read_sidecar(std::string_view text);

// Another program's sidecar text with the properties this program owns set to `values`: each
// one whose value differs from what the file says is replaced where it stands (in the form it
// has there) or added, one that should be absent removed, and any second occurrence of one
// dropped; every other node, attribute, comment and namespace stays. The text comes back
// unchanged when nothing differs. Nothing when the text cannot be read (see `parse_sidecar`)
// or holds no rdf:RDF element.
std::optional<std::string> merge_sidecar_text(std::string_view existing, const OwnedValues& values);

// Reads the sidecar of `photo`; nothing when it is missing, unreadable or not valid UTF-8.
std::optional<XmpValues> load_sidecar(const std::filesystem::path& photo);

// A text as reading it back from a sidecar gives it: cleaned as `xml_escape` does, decoded and
// trimmed of white space.
std::string read_back_form(std::string_view text);

// The entry's IPTC caption holds more than white space: the user's caption, which the AI
// description never replaces.
bool has_own_caption(const model::ImageMeta& entry);

// ---------------------------------------------------------------------------------------------
// Saving the sidecars of a folder.

// One photo of the folder as the saver sees it. The pointers stay owned by the caller.
struct SidecarSource {
    std::filesystem::path photo;
    const model::ImageMeta* entry = nullptr;         // nullptr: the default entry
    const model::AdjustParams* develop = nullptr; // nullptr: all thirteen values 0
    const model::CropRect* crop = nullptr;           // nullptr: no crop
    bool changed = false;                           // changed since the last save
};

// What to do with one sidecar file.
struct SidecarPlan {
    std::filesystem::path sidecar;
    std::optional<std::string> text;  // write it; nothing: delete the file if this program wrote it
    std::vector<std::size_t> photos;  // the sources sharing this sidecar, in source order
    OwnedValues owned;                // what another program's sidecar at the path is given
};

// Why a sidecar was left as it is.
struct SidecarFailure {
    enum class Kind : std::uint8_t {
        System,      // a file operation failed: `detail` says how
        ReadOnly,    // its mode gives no write permission
        Unreadable,  // another program's sidecar that cannot be read as XMP
    };
    Kind kind = Kind::System;
    std::string detail;
};

// One plan per sidecar path that a changed photo uses; sidecars of unchanged photos are left
// alone. Photos sharing a sidecar path are decided together: the sidecar is written from the
// last changed photo that needs one, else from the last photo that needs one, and only when
// none of them needs one is it deleted.
std::vector<SidecarPlan> plan_sidecars(std::span<const SidecarSource> photos);

// Carries out one plan. A missing sidecar, or one this program wrote, gets the plan's text (or
// is deleted when it has none); another program's sidecar is merged (`merge_sidecar_text`),
// rewritten only when something changes and never deleted. A sidecar whose mode bits give no
// write permission, or another program's that cannot be read, is left as it is.
std::optional<SidecarFailure> apply_sidecar_plan(const SidecarPlan& plan);

}  // namespace xmp
