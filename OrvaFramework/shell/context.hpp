#pragma once
// What the application sees of the shell: input of the frame, repaint requests, zoom and
// fonts, panels, textures. One Context lives for the whole run; the application receives it
// in its creator and in every update.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <any>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "keys.hpp"
#include "texture.hpp"

namespace orva::shell {

using Clock = std::chrono::steady_clock;

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    float right() const { return x + w; }
    float bottom() const { return y + h; }
    bool operator==(const Rect&) const = default;
};

struct Margins {
    float left = 0, right = 0, top = 0, bottom = 0;
};

struct PanelFrame {
    ImU32 fill = 0;
    Margins margins;
};

enum class Side { Left, Right };

// Builds the font atlas. `pixels_per_point` is the zoom times the display's framebuffer
// scale: fonts are rasterised at size × pixels_per_point so that text stays crisp.
using FontBuilder = std::function<void(ImFontAtlas& atlas, float pixels_per_point)>;

// Wakes an idle run loop from any thread; the next frame is drawn at once.
class Waker {
public:
    void wake() const;
    explicit operator bool() const { return state_ != nullptr; }

private:
    friend class Context;
    struct State {
        std::atomic<bool> woken{false};
        std::function<void()> post;  // posts an empty event to the window; may be empty
    };
    std::shared_ptr<State> state_;
};

class TextureBackend;

class Context {
public:
    Context(std::unique_ptr<TextureBackend> backend, std::function<void()> post_empty_event, bool headless);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    bool headless() const { return headless_; }

    // The context whose frame is being built (the last one created before the first frame).
    // UI-thread code that is handed only the current ImGui window uses it.
    static Context* current();

    // ---- input as it arrives between frames, in order (the run loops and headless tests
    // feed it; begin_frame hands it to the frame)
    // A change of a key's state for the toolkit (text fields, its own shortcuts).
    void feed_key(Key key, bool down);
    // A character typed, for the toolkit's text fields.
    void feed_char(unsigned int codepoint);
    // A press or repeat for the frame's key events.
    void feed_press(KeyEvent e);
    // Key changes and characters still waiting for a frame: the toolkit gets at most one
    // change per key per frame, so quick taps reach it as a press and a release.
    bool input_pending() const { return !toolkit_input_.empty(); }
    // A modal dialog (one that runs its own loop on the UI thread) opens and closes: every
    // press, character and click that arrived in between is dropped, so that nothing typed
    // at the dialog lands on the application; releases are kept so that no key stays down.
    void begin_modal();
    void end_modal();
    // The run loop's way to take in the events the window system queued during the dialog
    // (the native loop polls them, dropping clicks; nothing in headless mode).
    void set_modal_input_poll(std::function<void(bool dropping)> poll) { modal_poll_ = std::move(poll); }

    // ---- input of the frame
    KeyEvents& keys() { return keys_; }
    bool consume_key(Key key, Modifiers mods) { return keys_.consume(key, mods); }
    int count_key(Key key) const { return keys_.count(key); }

    // ---- repaint scheduling
    void request_repaint() { repaint_now_ = true; }
    void request_repaint_after(std::chrono::milliseconds delay);
    Waker waker() const { return waker_; }
    Clock::time_point frame_time() const { return frame_time_; }
    // Times the window gained the input focus since the start (the run loop counts them), so
    // that what may have changed outside while it was away is looked at again.
    std::uint64_t focus_gains() const { return focus_gains_; }
    void note_focus_gained() { ++focus_gains_; }

    // ---- closing: the application closes the window itself once it allowed it (after
    // `Application::may_close` said no); the run loop ends after the frame, without asking again.
    void close_window() { close_window_ = true; }
    bool close_window_asked() const { return close_window_; }

    // ---- zoom and fonts (applied between frames)
    float zoom() const { return zoom_; }
    void set_zoom(float z);
    void set_font_builder(FontBuilder b);
    void request_font_rebuild() { fonts_dirty_ = true; }

    // ---- panels: each claims a slice of the area left by the panels before it
    Rect screen_rect() const { return screen_; }
    Rect available_rect() const { return remaining_; }
    void top_panel(const char* id, float height, const PanelFrame& frame, const std::function<void(Rect)>& content);
    void bottom_panel(const char* id, float height, const PanelFrame& frame, const std::function<void(Rect)>& content);
    // Side panels keep their width for the run; a resizable one has a draggable edge. A panel
    // is drawn no wider than `frame_limit` (at least its minimum), so that a narrow window
    // leaves room beside it; the width it keeps is not changed by that.
    void side_panel(const char* id, Side side, float default_width, float min_width, float max_width,
                    bool resizable, const PanelFrame& frame, const std::function<void(Rect)>& content,
                    float frame_limit = std::numeric_limits<float>::infinity());
    void central_panel(const PanelFrame& frame, const std::function<void(Rect)>& content);
    float panel_width(const std::string& id) const;

    // ---- item probes: code notes the rectangle of the last ImGui item under a key, so that
    // tests driving headless frames can find and click it. Kept for one frame, and only by a
    // headless context: in the real window noting costs nothing and keeps nothing.
    void note_item(const std::string& key);
    std::optional<Rect> noted_item(const std::string& key) const;

    // ---- temporary per-context memory keyed by text, for the life of the context
    std::any* memory(const std::string& key);  // nullptr when nothing is stored
    void set_memory(const std::string& key, std::any value) { memory_[key] = std::move(value); }

    // ---- the platform's light/dark preference as the application reports it each frame
    std::optional<bool> system_prefers_dark() const { return system_dark_; }
    void set_system_prefers_dark(std::optional<bool> dark) { system_dark_ = dark; }

    // ---- textures (UI thread only)
    // A texture let go in an earlier frame whose size and filter match is filled in place
    // rather than a new one made: the GPU memory of a new texture is cleared on the UI thread by
    // many drivers, which costs more than the upload of its pixels.
    Texture load_texture(std::string name, const RgbaImage& image, TextureFilter filter = TextureFilter::Linear);
    Texture load_texture(std::string name, const RgbaView& image, TextureFilter filter = TextureFilter::Linear);
    // Textures let go are kept for reuse, at most kDefaultSpareTextures of them and
    // kDefaultSpareBytes (the oldest go back to the GPU beyond either bound). Textures of at most
    // `largest` bytes each are bounded apart, by `count` and `bytes`: an application that lets go
    // of many small textures of one size at once (a folder's thumbnails when another folder
    // opens) keeps as many as it will make again. Each kept one is filled in place, where a new
    // one costs fresh memory that the driver clears, a page fault every 4 KiB. Applies from the
    // end of the frame.
    static constexpr std::size_t kDefaultSpareTextures = 64;
    static constexpr std::size_t kDefaultSpareBytes = std::size_t{64} << 20;
    void set_small_texture_reuse(std::size_t largest, std::size_t count, std::size_t bytes);
    std::size_t live_textures() const;
    // Textures made new and textures filled in place since the start.
    std::size_t textures_created() const;
    std::size_t textures_reused() const;

    // ---- used by the run loops
    void begin_frame(Rect screen, Clock::time_point now);
    void end_frame();            // after ImGui::Render() and drawing: releases dropped textures
    bool take_repaint_now();     // a repaint was asked for at once (or a worker woke us)
    std::optional<Clock::time_point> repaint_deadline() const { return repaint_at_; }
    void clear_repaint_deadline() { repaint_at_.reset(); }
    // Applies a pending zoom or font change; returns true when the atlas was rebuilt
    // (the GL side must then upload it again).
    bool apply_pending_fonts(float framebuffer_scale);
    TextureStore& texture_store() { return *store_; }

private:
    void panel_window(const char* id, Rect r, const PanelFrame& frame, const std::function<void(Rect)>& content);

    void deliver_input();

    struct ToolkitInput {
        Key key = Key::Unknown;  // Unknown for a character
        bool down = false;
        unsigned int codepoint = 0;
    };

    bool headless_;
    KeyEvents keys_;
    std::vector<KeyEvent> pending_presses_;
    std::vector<ToolkitInput> toolkit_input_;
    std::function<void(bool)> modal_poll_;
    std::size_t modal_presses_ = 0, modal_toolkit_input_ = 0;
    bool repaint_now_ = false;
    std::optional<Clock::time_point> repaint_at_;
    Clock::time_point frame_time_{};
    std::uint64_t focus_gains_ = 0;
    bool close_window_ = false;
    Waker waker_;
    float zoom_ = 1.0f;
    float pending_zoom_ = 1.0f;
    float built_ppp_ = 0.0f;
    bool fonts_dirty_ = true;
    FontBuilder font_builder_;
    Rect screen_, remaining_;
    std::map<std::string, float> panel_widths_;
    std::map<std::string, Rect> items_, items_last_;
    std::map<std::string, std::any> memory_;
    std::optional<bool> system_dark_;
    std::shared_ptr<TextureStore> store_;
};

// GPU side of textures: GL in the real window, plain counters in headless mode.
class TextureBackend {
public:
    virtual ~TextureBackend() = default;
    virtual void* upload(const RgbaView& image, TextureFilter filter) = 0;
    // Replaces the pixels of a texture of the image's size in place.
    virtual void update(void* id, const RgbaView& image) = 0;
    virtual void release(void* id) = 0;
};

}  // namespace orva::shell
