// The start of an ingest's source scan.
#include <utility>
#include <vector>

#include "app/actions/source_scan.hpp"
#include "app/app.hpp"

namespace app {

using orva::shell::Context;

// The scan itself comes with the file operations; until then the awaited list never arrives
// and the intake ends the scan with no photos as soon as it sees its channel closed.
void start_source_scan(App& app, Path root) {
    app.scan_receiver.reset();
    app.ingest_source = std::move(root);
    app.source_files.clear();
    app.scan_running = true;
    orva::shell::Waker waker;
    if (const Context* ctx = Context::current()) waker = ctx->waker();
    [[maybe_unused]] auto [tx, rx] = base::channel<std::vector<Path>>([waker] {
        if (waker) waker.wake();
    });
    app.scan_receiver = std::move(rx);
}

}  // namespace app
