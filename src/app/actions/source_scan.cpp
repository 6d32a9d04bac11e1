// The source scan of an ingest: a short-lived thread that lists every supported photo under the
// source root and sends the list once.
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/actions/source_scan.hpp"
#include "app/app.hpp"
#include "base/log.hpp"
#include "work/listing.hpp"

namespace app {

using orva::shell::Context;

void source_scan_worker(base::Sender<std::vector<Path>> tx, const Path& root) {
    std::vector<Path> files;
    try {
        files = work::walk_supported_files(root, work::kUnlimitedDepth);
    } catch (...) {
        base::log_current_exception("scanning the ingest source", root.string());
    }
    // Nobody waits any more when a newer scan has replaced this one.
    tx.send(std::move(files));
}

void start_source_scan(App& app, Path root) {
    app.scan_receiver.reset();
    app.ingest_source = root;
    app.source_files.clear();
    app.scan_running = true;
    orva::shell::Waker waker;
    if (const Context* ctx = Context::current()) waker = ctx->waker();
    auto [tx, rx] = base::channel<std::vector<Path>>([waker] {
        if (waker) waker.wake();
    });
    app.scan_receiver = std::move(rx);
    try {
        std::thread([tx = std::move(tx), root = std::move(root)]() mutable {
            source_scan_worker(std::move(tx), root);
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the sender is gone with the lambda: the intake ends the scan empty.
        base::log_current_exception("starting the ingest source scan");
    }
}

}  // namespace app
