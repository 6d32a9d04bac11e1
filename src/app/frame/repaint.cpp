// The request for the next frame: at once while results are on their way, at a pace while
// workers run, else only on input.
#include <chrono>

#include "app/app.hpp"
#include "app/frame/steps.hpp"

namespace app {

using orva::shell::Context;

void schedule_repaint(App& app, Context& ctx) {
    using std::chrono::milliseconds;
    if (!app.preview_pending.empty() || app.outstanding_thumbnails != 0 || app.info_arrived || app.hi_render_in_flight)
        ctx.request_repaint();
    if (app.ai_worker && app.ai_worker->pending && app.ai_worker->pending->load(std::memory_order_acquire) != 0)
        ctx.request_repaint_after(milliseconds(30));
    if (app.file_job || app.scan_running) ctx.request_repaint_after(milliseconds(100));
    if (app.show_ingest) ctx.request_repaint_after(milliseconds(500));
}

}  // namespace app
