#pragma once
// The develop renders of the loupe and the Auto adjustment as jobs of the shared pool. Each job
// owns its inputs, does one piece of work and sends exactly one message: the result, or the
// text of what went wrong, so that whoever waits for it always learns that the job is over.
// A message whose receiver is gone is dropped.
#include <filesystem>
#include <memory>

#include "base/channel.hpp"
#include "decoder/image_types.hpp"
#include "work/messages.hpp"

namespace work {

// ---- job bodies: run on the calling thread, never throw

// Decodes the photo's preview again (at most 2400 pixels on the long side) and renders it with
// `params`. `lo` is passed through unchanged.
void render_job(base::Sender<AdjustedPreview> tx, std::filesystem::path path, model::AdjustParams params, bool lo);

// Renders the shared decoded preview (read only) with `params`, then lets go of it before sending.
void rerender_job(base::Sender<AdjustedPreview> tx, std::filesystem::path path,
                  std::shared_ptr<const decoder::PixelImage> preview, model::AdjustParams params, bool lo);

// Proposes the Auto values from a private copy of the shared preview when one is handed over
// (else from the photo's preview decoded again) and renders the preview with them.
void auto_tone_job(base::Sender<AutoPreview> tx, std::filesystem::path path,
                   std::shared_ptr<const decoder::PixelImage> preview);

// ---- the same jobs started on the shared pool; they return at once

void spawn_render_job(base::Sender<AdjustedPreview> tx, std::filesystem::path path, model::AdjustParams params,
                      bool lo);
void spawn_rerender_job(base::Sender<AdjustedPreview> tx, std::filesystem::path path,
                        std::shared_ptr<const decoder::PixelImage> preview, model::AdjustParams params, bool lo);
void spawn_auto_tone_job(base::Sender<AutoPreview> tx, std::filesystem::path path,
                         std::shared_ptr<const decoder::PixelImage> preview);

}  // namespace work
