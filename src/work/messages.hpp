#pragma once
// Messages from the decode threads and pipeline jobs to the UI thread.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "base/file_stamp.hpp"
#include "decoder/image_types.hpp"
#include "info/photo_info.hpp"

namespace work {

// What the preview intake keeps beside a decoded preview (the inspector's histogram, the
// loupe's blur and clipping overlays, the small copy that live renders start from), worked
// out by the preview job on the pool so that the UI thread only stores it.
struct PreviewAnalysis {
    decoder::Histogram histogram;
    decoder::SharpnessGrid sharpness;
    decoder::ClippingGrid clipping;
    decoder::PixelImage small_base;
};

// The analyses of a whole preview (decoder::is_whole).
PreviewAnalysis analyse_preview(const decoder::PixelImage& preview);

struct DecodeResult {
    std::filesystem::path path;
    std::variant<decoder::PixelImage, std::string> result;  // the image, or an error text
    // The preview job's: the file as the job found it before decoding, so that the UI can tell
    // later, off its own thread, whether a failed file has changed since. None elsewhere.
    std::optional<base::FileStamp> stamp = std::nullopt;
    // The preview job's analyses of a whole image; none elsewhere, or when they failed.
    std::optional<PreviewAnalysis> analysis = std::nullopt;
    // The preview job's photo was no longer wanted when it came to it: nothing was decoded, and
    // `result` says nothing of the file.
    bool skipped = false;
};

// A check of a file: its stamp as a job of the pool found it.
struct StampRead {
    std::filesystem::path path;
    base::FileStamp stamp;
};

struct InfoResult {
    std::filesystem::path path;
    info::PhotoInfo info;
};

// A render job's answer: the image rendered with `params`, or, when the job failed, no image
// and the error's text (so that whoever waits for the render learns that it is over).
struct AdjustedPreview {
    std::filesystem::path path;
    decoder::PixelImage image;
    model::AdjustParams params;
    bool lo = false;
    std::optional<std::string> error;
};

// The Auto job's answer: the proposed values and the preview rendered with them, or the error's
// text when the job failed.
struct AutoPreview {
    std::filesystem::path path;
    decoder::PixelImage image;
    model::AdjustParams params;
    std::optional<std::string> error;
};

}  // namespace work
