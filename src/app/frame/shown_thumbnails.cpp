// Thumbnails of photos shown outside the grid. The decode queue holds the displayed photos,
// but the burst band shows every member of its burst and the compare panes fall back on the
// thumbnail while a preview loads, and burst grouping hides all members but the first from the
// displayed list: those members are queued here, ahead of the grid's photos.
#include <algorithm>
#include <vector>

#include "app/app.hpp"
#include "app/frame/steps.hpp"

namespace app {

void queue_shown_thumbnails(App& app) {
    if (!app.decode_queue) return;
    std::vector<Path> wanted;
    const auto want = [&](const Path& photo) {
        if (app.thumbnails.contains(photo) || app.thumbnail_errors.contains(photo)) return;
        if (app.rename_paths.contains(photo)) return;  // its file is moving
        if (app.shown_thumbnails_queued.insert(photo).second) wanted.push_back(photo);
    };
    if (app.band_list)
        for (const Path& photo : *app.band_list) want(photo);
    if (app.view_mode == model::ViewMode::Compare) {
        const std::size_t first = std::min(app.compare_first, app.compare_list.size());
        const std::size_t end = std::min(app.compare_list.size(), first + std::max<std::size_t>(app.compare_panes, 1));
        for (std::size_t i = first; i < end; ++i) want(app.compare_list[i]);
    }
    app.decode_queue->add_shown_outside_grid(wanted);
}

}  // namespace app
