#pragma once
// The jobs behind the on-demand requests of the views: the preview of one photo and the EXIF
// summary of one photo, each run on the pool and answered with exactly one message.
#include <atomic>
#include <filesystem>
#include <memory>

#include "base/channel.hpp"
#include "work/decode_threads.hpp"
#include "work/info_loader.hpp"
#include "work/messages.hpp"

namespace work {

// Decodes the photo's preview with `load` (decoder::load_preview when empty) and sends the
// image, or the error's text, so that the UI always learns that the request is over, with the
// file's stamp as it was read just before the decode. While `wanted` (when given) reads false
// the job costs nothing: it answers with a result marked skipped, before the decode, or after it
// without the analyses.
using PreviewWanted = std::shared_ptr<const std::atomic<bool>>;
void preview_job(const base::Sender<DecodeResult>& results, const std::filesystem::path& path,
                 const ImageLoader& load, const PreviewWanted& wanted = nullptr);

// Reads the photo's EXIF summary with `read` (info::read_photo_info when empty) and sends it.
void info_job(const base::Sender<InfoResult>& results, const std::filesystem::path& path, const InfoReader& read);

// The same two jobs handed to the pool; they return at once.
void spawn_preview_job(base::Sender<DecodeResult> results, std::filesystem::path path, ImageLoader load,
                       PreviewWanted wanted = nullptr);
void spawn_info_job(base::Sender<InfoResult> results, std::filesystem::path path, InfoReader read);

// Reads the file's stamp on the pool and sends it; returns at once.
void spawn_stamp_job(base::Sender<StampRead> results, std::filesystem::path path);

}  // namespace work
