/*
 * Drives an ImGui context by hand: a frame applies waiting fonts, sizes the display by the zoom,
 * lets the application update and renders into draw data that is left for inspection. Keys and
 * characters go through the context's input queue, while pointer state is written straight into
 * ImGui's IO and stays until changed. Frames also run without an application; they then just have
 * no update step.
 */
#include "headless.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include "font_builder.hpp"
#include "imgui_internal.h"

namespace orva::shell {

namespace {

// Textures without a GPU: ids are distinct non-null values.
class CountingBackend : public TextureBackend {
public:
    // Counts up before returning, so the first id is 0x1001, clear of null and of the 1 that the
    // font atlas uses.
    void* upload(const RgbaView&, TextureFilter) override { return reinterpret_cast<void*>(++next_); }
    void update(void*, const RgbaView&) override {}
    void release(void*) override {}

private:
    std::uintptr_t next_ = 0x1000;
};

// ImGui's own navigation and text-field shortcuts look keys up through this table; a key left
// unmapped never counts as pressed for them.
void map_keys(ImGuiIO& io) {
    io.KeyMap[ImGuiKey_Tab] = static_cast<int>(Key::Tab);
    io.KeyMap[ImGuiKey_LeftArrow] = static_cast<int>(Key::Left);
    io.KeyMap[ImGuiKey_RightArrow] = static_cast<int>(Key::Right);
    io.KeyMap[ImGuiKey_UpArrow] = static_cast<int>(Key::Up);
    io.KeyMap[ImGuiKey_DownArrow] = static_cast<int>(Key::Down);
    io.KeyMap[ImGuiKey_PageUp] = static_cast<int>(Key::PageUp);
    io.KeyMap[ImGuiKey_PageDown] = static_cast<int>(Key::PageDown);
    io.KeyMap[ImGuiKey_Home] = static_cast<int>(Key::Home);
    io.KeyMap[ImGuiKey_End] = static_cast<int>(Key::End);
    io.KeyMap[ImGuiKey_Insert] = static_cast<int>(Key::Insert);
    io.KeyMap[ImGuiKey_Delete] = static_cast<int>(Key::Delete);
    io.KeyMap[ImGuiKey_Backspace] = static_cast<int>(Key::Backspace);
    io.KeyMap[ImGuiKey_Space] = static_cast<int>(Key::Space);
    io.KeyMap[ImGuiKey_Enter] = static_cast<int>(Key::Enter);
    io.KeyMap[ImGuiKey_Escape] = static_cast<int>(Key::Escape);
    io.KeyMap[ImGuiKey_KeyPadEnter] = static_cast<int>(Key::KpEnter);
    io.KeyMap[ImGuiKey_A] = static_cast<int>(Key::A);
    io.KeyMap[ImGuiKey_C] = static_cast<int>(Key::C);
    io.KeyMap[ImGuiKey_V] = static_cast<int>(Key::V);
    io.KeyMap[ImGuiKey_X] = static_cast<int>(Key::X);
    io.KeyMap[ImGuiKey_Y] = static_cast<int>(Key::Y);
    io.KeyMap[ImGuiKey_Z] = static_cast<int>(Key::Z);
}

}  // namespace

Headless::Headless(float width, float height) : width_(width), height_(height) {
    IMGUI_CHECKVERSION();
    imgui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    // A fixed step, so ImGui's own timers advance by the same amount each frame however long it
    // really took; the context gets the real clock instead.
    io.DeltaTime = 1.0f / 60.0f;
    // Must be set before the first frame, which is where the atlas gets built.
    io.Fonts->FontBuilderIO = parallel_font_builder();
    map_keys(io);
    // The null is the place of the native loop's wake-up callback; idle_for polls instead of being
    // woken.
    ctx_ = std::make_unique<Context>(std::make_unique<CountingBackend>(), nullptr, true);
}

Headless::~Headless() {
    // The application goes first because it was created with a reference to the context, and both
    // go before the ImGui context. Left to the members' own destruction, they would outlive it.
    // on_exit is not called here, only by exit.
    app_.reset();
    ctx_.reset();
    ImGui::DestroyContext(imgui_);
}

Application& Headless::create(const AppCreator& creator) {
    ImGui::SetCurrentContext(imgui_);
    // On a second call the new application is built before the old one is destroyed.
    app_ = creator(*ctx_);
    return *app_;
}

void Headless::frame() {
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    if (ctx_->apply_pending_fonts(1.0f)) {
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        // Called for its effect: it leaves the atlas with RGBA pixels, and the pointer and size
        // are dropped.
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        io.Fonts->SetTexID(reinterpret_cast<void*>(static_cast<std::uintptr_t>(1)));
    }
    float zoom = ctx_->zoom();
    // Layout works in points: at 1400 by 900 and zoom 2 the display is 700 by 450 with a
    // framebuffer scale of 2. Pointer positions are in these points too.
    io.DisplaySize = ImVec2(width_ / zoom, height_ / zoom);
    io.DisplayFramebufferScale = ImVec2(zoom, zoom);
    // This frame answers the requests made so far. Both are cleared before the update, so that
    // whatever is pending afterwards was asked for during or after it.
    ctx_->take_repaint_now();
    ctx_->clear_repaint_deadline();
    ctx_->begin_frame(Rect{0, 0, io.DisplaySize.x, io.DisplaySize.y}, Clock::now());
    ImGui::NewFrame();
    if (app_) app_->update(*ctx_);
    ImGui::Render();
    ctx_->end_frame();
}

void Headless::exit() {
    if (app_) app_->on_exit();
    app_.reset();
}

// A refusal leaves the application running, and on_exit is not called.
bool Headless::ask_to_close() {
    if (!app_) return true;
    if (!app_->may_close(*ctx_)) return false;
    exit();
    return true;
}

int Headless::idle_for(std::chrono::milliseconds duration) {
    const Clock::time_point end = Clock::now() + duration;
    int drawn = 0;
    while (app_) {
        const std::optional<Clock::time_point> deadline = ctx_->repaint_deadline();
        const Clock::time_point now = Clock::now();
        // Tested before the end time, so a duration of zero still draws a frame that is already
        // due.
        if (ctx_->take_repaint_now() || (deadline && now >= *deadline)) {
            frame();
            ++drawn;
            if (ctx_->close_window_asked()) break;
            continue;
        }
        if (now >= end) break;
        // Short naps, so that a worker's wake-up is seen about as soon as the native loop would.
        Clock::time_point until = std::min(end, now + std::chrono::milliseconds(2));
        // Never sleeps past a deadline: one due in 1 ms shortens the 2 ms nap to 1 ms.
        if (deadline) until = std::min(until, *deadline);
        std::this_thread::sleep_until(until);
    }
    return drawn;
}

void Headless::press(Key key, Modifiers mods, std::string text, bool repeat) {
    // A tap, as a keyboard sends it: the modifiers go down first and up last. A repeat
    // changes no key's state.
    const std::pair<bool, Key> modifier_keys[] = {{mods.ctrl, Key::LeftControl},
                                                  {mods.shift, Key::LeftShift},
                                                  {mods.alt, Key::LeftAlt},
                                                  {mods.super, Key::LeftSuper}};
    if (!repeat) {
        for (auto [held, k] : modifier_keys)
            if (held) ctx_->feed_key(k, true);
        ctx_->feed_key(key, true);
        ctx_->feed_key(key, false);
        for (auto [held, k] : modifier_keys)
            if (held) ctx_->feed_key(k, false);
    }
    // Queued for repeats as well. The text only travels with this event; characters for text
    // fields come from type_text.
    ctx_->feed_press(KeyEvent{key, repeat, mods, std::move(text), false});
}

void Headless::move_mouse(float x, float y) { ImGui::GetIO().MousePos = ImVec2(x, y); }

void Headless::mouse_button(int button, bool down) { ImGui::GetIO().MouseDown[button] = down; }

void Headless::click(float x, float y) {
    move_mouse(x, y);
    frame();  // hover first, as a real pointer would
    // Press and release need a frame each: ImGui compares the button's state between frames and
    // would miss a press undone before the next one.
    mouse_button(0, true);
    frame();
    mouse_button(0, false);
    frame();
}

void Headless::type_text(const std::string& utf8) {
    // Decoded as the toolkit does, then queued behind the keys pressed before.
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    ImVector<ImWchar> before;
    // Sets aside characters already waiting in ImGui's queue, so that the loop below feeds only
    // the newly decoded ones; the last swap puts them back.
    before.swap(io.InputQueueCharacters);
    io.AddInputCharactersUTF8(utf8.c_str());
    for (ImWchar c : io.InputQueueCharacters) ctx_->feed_char(c);
    io.InputQueueCharacters.swap(before);
}

// Also stops at the limit, so returning does not prove that the queue is empty.
void Headless::frames_until_input_taken(int limit) {
    for (int i = 0; i < limit && ctx_->input_pending(); ++i) frame();
}

// Takes effect at the next frame, which derives the display size from these values and the zoom.
void Headless::resize(float width, float height) {
    width_ = width;
    height_ = height;
}

// Null before the first rendered frame; the data holds only until the next frame starts.
ImDrawData* Headless::draw_data() const { return ImGui::GetDrawData(); }

bool Headless::window_shown(const char* name) const {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    // ImGui remembers windows that are no longer drawn, so finding the name is not enough.
    return w && w->Active;
}

Rect Headless::window_rect(const char* name) const {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    if (!w) return {};
    // Also answers for a remembered window that is not drawn now, with its last position and size.
    return Rect{w->Pos.x, w->Pos.y, w->Size.x, w->Size.y};
}

bool Headless::click_item(const std::string& key) {
    auto r = ctx_->noted_item(key);
    if (!r) return false;
    // An item at x 100 with width 40 is clicked at x 120. True means the item was noted, not that
    // it reacted.
    click(r->x + r->w / 2, r->y + r->h / 2);
    return true;
}

}  // namespace orva::shell
