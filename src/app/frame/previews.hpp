#pragma once
// The image pipeline on the UI thread: on-demand preview and summary requests, the intake of
// previews (analysis grids, base images, preview textures) and the budget of thumbnail
// textures. Everything here runs on the UI thread only.
#include <cstddef>
#include <filesystem>

#include "app/state/image_state.hpp"
#include "decoder/image_types.hpp"
#include "shell/context.hpp"

namespace app {

class App;

// ---- steps of the frame

// Takes in every waiting preview: clears its pending mark; an error is remembered so that the
// photo is not decoded again every frame; an image gives the histogram, the two grids, the
// base images (the three most recent) and the preview texture in the preview cache. It also
// counts the frames for the requests. Called once per frame by the worker intake.
void poll_previews(App& app, orva::shell::Context& ctx);

// Keeps the thumbnail textures within `App::thumbnail_budget_bytes`: releases the textures of
// the photos farthest from the rows in view (never those in view or near it) and reloads, from
// the disk cache, the released thumbnails of the photos in view or near it. Takes in the
// reloads that finished. Called once per frame by the worker intake, after the thumbnails.
void keep_thumbnail_budget(App& app, orva::shell::Context& ctx);

// A thumbnail decoded by the decode threads: uploaded when the photo is in view or near it or
// when the budget has room, else recorded as released (done, loaded when it comes into view).
// False when the image's buffer does not match its size (nothing is stored then). The intake
// calls it for every image it takes from the thumbnail channel, and then tells the decode queue
// once how many it took in, so that the threads decode more.
bool store_thumbnail(App& app, orva::shell::Context& ctx, const std::filesystem::path& photo,
                     decoder::PixelImage image);

// The photo's thumbnail texture when it is loaded; none when it has none, failed, or was
// released (it is then reloading or will be when it comes into view).
const orva::shell::Texture* thumbnail_texture(const App& app, const std::filesystem::path& photo);

// Bytes of the loaded thumbnail textures (width × height × 4 each).
std::size_t live_thumbnail_bytes(const App& app);

}  // namespace app
