#pragma once
// The jobs behind the on-demand requests of the views: the preview of one photo and the EXIF
// summary of one photo, each run on the pool and answered with exactly one message.
#include <filesystem>

#include "base/channel.hpp"
#include "work/decode_threads.hpp"
#include "work/info_loader.hpp"
#include "work/messages.hpp"

namespace work {

// Decodes the photo's preview with `load` (decoder::load_preview when empty) and sends the
// image, or the error's text, so that the UI always learns that the request is over, with the
// file's stamp as it was read just before the decode.
void preview_job(const base::Sender<DecodeResult>& results, const std::filesystem::path& path,
                 const ImageLoader& load);

// Reads the photo's EXIF summary with `read` (info::read_photo_info when empty) and sends it.
void info_job(const base::Sender<InfoResult>& results, const std::filesystem::path& path, const InfoReader& read);

// The same two jobs handed to the pool; they return at once.
void spawn_preview_job(base::Sender<DecodeResult> results, std::filesystem::path path, ImageLoader load);
void spawn_info_job(base::Sender<InfoResult> results, std::filesystem::path path, InfoReader read);

// Reads the file's stamp on the pool and sends it; returns at once.
void spawn_stamp_job(base::Sender<StampRead> results, std::filesystem::path path);

}  // namespace work
