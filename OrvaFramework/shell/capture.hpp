#pragma once
// An application in a real window, driven frame by frame by a tool rather than by input:
// for taking pictures of what it draws. Frames are drawn back to back, without waiting.
#include <memory>
#include <optional>
#include <string>

#include "application.hpp"

namespace orva::shell {

// From now on contexts of the real window keep the items noted in a frame, as headless ones
// do, for a tool that finds and checks them (Context::note_item); called by `open`.
void keep_item_probes();

class CaptureSession {
public:
    // Opens the window and builds the application through its creator, as the native loop
    // would. Nothing, with `error` set, when the windowing system or GL cannot start.
    static std::unique_ptr<CaptureSession> open(const NativeOptions& options, const AppCreator& creator,
                                                std::string& error);
    ~CaptureSession();  // the application's on_exit, then the window closes
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    Application& app();
    Context& context();

    // The pointer position in points for the next frames; nothing keeps it off the window.
    void set_pointer(std::optional<ImVec2> position) { pointer_ = position; }
    // Holds a pointer button (0 primary, 1 secondary) down or up for the next frames.
    void set_button(int button, bool down) {
        if (button >= 0 && button < 3) buttons_[button] = down;
    }

    // Draws `n` frames.
    void frames(int n);
    // Draws one frame and returns its pixels as shown (opaque RGBA, rows from the top).
    RgbaImage capture();

private:
    struct State;
    explicit CaptureSession(std::unique_ptr<State> state);
    void frame(RgbaImage* pixels);

    std::unique_ptr<State> state_;
    std::optional<ImVec2> pointer_;
    bool buttons_[3] = {false, false, false};
};

}  // namespace orva::shell
