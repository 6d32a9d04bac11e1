#pragma once
// The application interface the shell drives, and the options of the native window.
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "context.hpp"

namespace orva::shell {

class Application {
public:
    virtual ~Application() = default;
    // Called once per frame on the UI thread.
    virtual void update(Context& ctx) = 0;
    // The shell keeps no storage of its own for the application; save is called at the
    // auto-save interval and at exit.
    virtual void save() {}
    // Called when the window is asked to close (its close button, `request_close`), before
    // `on_exit`. True lets it close; false keeps it open and running, and the application
    // closes it later with `Context::close_window` (for instance once the user has answered
    // a question).
    virtual bool may_close(Context& ctx) {
        (void)ctx;
        return true;
    }
    // Called once when the window closes, before the application is destroyed.
    virtual void on_exit() {}
    virtual std::chrono::milliseconds auto_save_interval() const { return std::chrono::seconds(30); }
    virtual std::array<float, 4> clear_color() const { return {8 / 255.0f, 8 / 255.0f, 8 / 255.0f, 180 / 255.0f}; }
    // Keep the toolkit's own UI memory (window sizes, scroll positions) for the run.
    virtual bool persist_ui_memory() const { return true; }
};

struct ViewportOptions {
    std::string title;
    std::string app_id;
    std::array<float, 2> inner_size{800, 600};
    std::array<float, 2> min_inner_size{0, 0};
    bool resizable = true;
    bool decorations = true;
    std::optional<RgbaImage> icon;
};

struct NativeOptions {
    ViewportOptions viewport;
    bool vsync = true;
};

using AppCreator = std::function<std::unique_ptr<Application>(Context&)>;

struct RunResult {
    bool ok = true;
    std::string error;  // the toolkit's description when !ok
};

// Asks the native run loop to close its window as if the user had closed it (the application's
// `may_close` is asked first, then on_exit runs). Callable from any thread.
void request_close();

// Opens the native window and runs frames until it closes. Draws a frame only when there is
// input, a repaint was requested, or a worker woke the loop.
RunResult run_native(const std::string& app_name, const NativeOptions& options, const AppCreator& creator);

}  // namespace orva::shell
