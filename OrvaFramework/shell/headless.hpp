#pragma once
// Real frames of an application without a window or GL: an ImGui context with a built font
// atlas, injected keys and pointer input, and the resulting draw data to inspect.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "application.hpp"

namespace orva::shell {

class Headless {
public:
    explicit Headless(float width = 1400, float height = 900);
    ~Headless();
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    Context& context() { return *ctx_; }
    // Builds the application through its creator, as the native loop would.
    Application& create(const AppCreator& creator);
    Application& app() { return *app_; }

    // Runs one frame: input queued so far, update, render (no GL).
    void frame();
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Runs frames until the toolkit took every key change and character fed so far (at most
    // `limit` frames), as the native loop asks for frames while input waits.
    void frames_until_input_taken(int limit = 1000);
    void exit();  // on_exit, then destroys the application
    // The user closes the window: the application's `may_close` is asked, and when it lets
    // the window close, `exit` runs. True when the application is gone. (An application that
    // said no closes the window later with Context::close_window; see `close_window_asked`.)
    bool ask_to_close();
    // Lets the application idle for `duration` with no input, as the native loop does: a
    // frame is drawn only when one was asked for at once, a worker woke the loop or the
    // instant of a timed request came. Returns the number of frames drawn.
    int idle_for(std::chrono::milliseconds duration);

    // ---- input for the next frame
    // A press and release of `key` (a repeat when `repeat`): the frame's key events get the
    // press at once, the toolkit the press and then the release, one change per frame.
    void press(Key key, Modifiers mods = {}, std::string text = {}, bool repeat = false);
    void move_mouse(float x, float y);
    void mouse_button(int button, bool down);
    // Moves there, presses in one frame and releases in the next (two frames).
    void click(float x, float y);
    void type_text(const std::string& utf8);
    void resize(float width, float height);

    // ---- inspection of the last frame
    ImDrawData* draw_data() const;
    // A window of that name was drawn in the last frame.
    bool window_shown(const char* name) const;
    Rect window_rect(const char* name) const;
    // Clicks the centre of an item that the code noted with Context::note_item (two frames).
    bool click_item(const std::string& key);

private:
    float width_, height_;
    std::unique_ptr<Context> ctx_;
    std::unique_ptr<Application> app_;
    ImGuiContext* imgui_ = nullptr;
};

}  // namespace orva::shell
