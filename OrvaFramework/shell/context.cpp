/*
 * Holds what the shell keeps for the application between and during frames: queued input, repaint
 * requests, zoom and fonts, panel widths, noted items and textures. A frame runs
 * `apply_pending_fonts`, then `begin_frame`, which delivers input and frees the whole screen for
 * panels to divide, then the application's update and the drawing, and last `end_frame`. Textures
 * let go on the way are only queued, and `TextureStore` reuses or releases them once the frame is
 * drawn. Apart from the atomic flag behind `Waker`, the state has no locking and belongs to the UI
 * thread.
 */
#include "context.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orva::shell {

// ------------------------------------------------------------------------------- key events

bool KeyEvents::consume(Key key, Modifiers mods) {
    // Takes one event per call, so a key pressed twice in a frame satisfies two calls. The
    // modifiers must be equal, not merely include those asked for.
    for (auto& e : events_) {
        if (!e.consumed && e.key == key && e.mods == mods) {
            e.consumed = true;
            return true;
        }
    }
    return false;
}

// Counts every event of the key, whatever its modifiers and even if it was already consumed.
int KeyEvents::count(Key key) const {
    return static_cast<int>(std::count_if(events_.begin(), events_.end(), [&](const KeyEvent& e) { return e.key == key; }));
}

// --------------------------------------------------------------------------------- textures

class TextureStore : public std::enable_shared_from_this<TextureStore> {
public:
    explicit TextureStore(std::unique_ptr<TextureBackend> b) : backend_(std::move(b)) {}
    ~TextureStore() {
        release_pending();
        for (const Spare& s : spare_) backend_->release(s.id);
    }

    Texture make(std::string name, const RgbaView& image, TextureFilter filter);
    struct Spare {
        void* id = nullptr;
        int width = 0, height = 0;
        TextureFilter filter = TextureFilter::Linear;
        // Four bytes per pixel, so 256 by 256 takes 262144. A negative side counts as zero and
        // cannot wrap to a huge size.
        std::size_t bytes() const { return std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)) * 4; }
    };
    void defer_release(const Spare& s) { pending_.push_back(s); }
    // After the frame has been drawn: the textures let go during it are kept for reuse, the
    // oldest given back to the GPU beyond the bounds.
    void release_pending() {
        // The count drops here rather than when the last handle goes, so a texture still counts as
        // live until the end of the frame that let it go.
        live_ -= pending_.size();
        for (const Spare& s : pending_) {
            spare_.push_back(s);
            spare_bytes_ += s.bytes();
        }
        pending_.clear();
        // Small textures (at most `small_largest_` bytes each) and the others are bounded apart,
        // so that many thumbnails kept never make room for more large previews.
        struct Pool {
            std::size_t count = 0, bytes = 0, max_count = 0, max_bytes = 0;
            bool over() const { return count > max_count || bytes > max_bytes; }
        };
        Pool small{0, 0, small_count_, small_bytes_};
        Pool large{0, 0, Context::kDefaultSpareTextures, Context::kDefaultSpareBytes};
        // While `small_largest_` is at its initial 0, every texture that has pixels falls into the
        // large pool.
        auto pool_of = [&](const Spare& s) -> Pool& { return s.bytes() <= small_largest_ ? small : large; };
        // Counted afresh each time, because a new small bound can move a spare from one pool to
        // the other between calls.
        for (const Spare& s : spare_) {
            Pool& p = pool_of(s);
            ++p.count;
            p.bytes += s.bytes();
        }
        if (!small.over() && !large.over()) return;
        std::vector<Spare> kept;
        kept.reserve(spare_.size());
        for (const Spare& s : spare_) {  // oldest first
            Pool& p = pool_of(s);
            // Spares are dropped from the old end only while their own pool is over a bound. With
            // 66 large ones whose bytes fit, the two oldest are released, the count reaches 64 and
            // the rest stay in order.
            if (!p.over()) {
                kept.push_back(s);
                continue;
            }
            --p.count;
            p.bytes -= s.bytes();
            spare_bytes_ -= s.bytes();
            backend_->release(s.id);
        }
        spare_.swap(kept);
    }
    std::size_t live() const { return live_; }
    std::size_t created() const { return created_; }
    std::size_t reused() const { return reused_; }
    void set_small_spare_bound(std::size_t largest, std::size_t count, std::size_t bytes) {
        small_largest_ = largest;
        small_count_ = count;
        small_bytes_ = bytes;
    }

private:
    std::unique_ptr<TextureBackend> backend_;
    std::size_t small_largest_ = 0, small_count_ = 0, small_bytes_ = 0;
    std::vector<Spare> pending_;
    std::vector<Spare> spare_;  // oldest first
    std::size_t spare_bytes_ = 0;
    std::size_t live_ = 0, created_ = 0, reused_ = 0;
};

struct Texture::Slot {
    void* id = nullptr;
    int width = 0, height = 0;
    TextureFilter filter = TextureFilter::Linear;
    std::string name;
    std::weak_ptr<TextureStore> store;
    ~Slot() {
        // The id is queued, not released, because draw commands of the current frame may still
        // refer to it. The weak pointer lets a texture outlive the store: the lock then fails and
        // nothing is queued.
        if (auto s = store.lock()) s->defer_release({id, width, height, filter});
    }
};

Texture TextureStore::make(std::string name, const RgbaView& image, TextureFilter filter) {
    auto slot = std::make_shared<Texture::Slot>();
    // Looks only at spares, never at textures still pending, so one let go earlier in this frame
    // is not overwritten before it is drawn. The search runs from the newest, which leaves the
    // oldest to be given back.
    auto same = std::find_if(spare_.rbegin(), spare_.rend(), [&](const Spare& s) {
        return s.width == image.width && s.height == image.height && s.filter == filter;
    });
    // An image without pixels could not overwrite the spare's former picture, so it goes to
    // `upload` instead.
    if (same != spare_.rend() && image.pixels) {
        slot->id = same->id;
        spare_bytes_ -= same->bytes();
        // The base of a reverse iterator lies one past its element: for the spare at index 2,
        // `same.base()` is index 3 and `std::next(same).base()` is index 2. The id and size are
        // read before this, as erasing invalidates `same`.
        spare_.erase(std::next(same).base());
        backend_->update(slot->id, image);
        ++reused_;
    } else {
        slot->id = backend_->upload(image, filter);
        ++created_;
    }
    slot->width = image.width;
    slot->height = image.height;
    slot->filter = filter;
    slot->name = std::move(name);
    // Works only because the store is itself owned by a shared pointer, which the `Context`
    // constructor sets up.
    slot->store = weak_from_this();
    ++live_;
    return Texture(std::move(slot));
}

void* Texture::id() const { return slot_ ? slot_->id : nullptr; }
int Texture::width() const { return slot_ ? slot_->width : 0; }
int Texture::height() const { return slot_ ? slot_->height : 0; }
const std::string& Texture::name() const {
    static const std::string empty;
    return slot_ ? slot_->name : empty;
}

// ------------------------------------------------------------------------------------ waker

void Waker::wake() const {
    // A default-made waker has no state and does nothing. Otherwise the flag is set before the
    // event is posted, so that a loop roused by the event finds it in `take_repaint_now`.
    if (!state_) return;
    state_->woken.store(true, std::memory_order_release);
    if (state_->post) state_->post();
}

// ---------------------------------------------------------------------------------- context

namespace {
Context* g_current = nullptr;
}

Context* Context::current() { return g_current; }

Context::Context(std::unique_ptr<TextureBackend> backend, std::function<void()> post_empty_event, bool headless)
    : headless_(headless), store_(std::make_shared<TextureStore>(std::move(backend))) {
    // Copies handed out by `waker` share this state, which lives as long as the last of them, even
    // past the context.
    waker_.state_ = std::make_shared<Waker::State>();
    waker_.state_->post = std::move(post_empty_event);
    g_current = this;
}

Context::~Context() {
    // Destroying an older context must not clear the pointer when a newer one has taken its place.
    if (g_current == this) g_current = nullptr;
}

void Context::request_repaint_after(std::chrono::milliseconds delay) {
    auto at = Clock::now() + delay;
    // The earliest request wins: with a repaint due in 100 ms, asking for one in 500 ms changes
    // nothing.
    if (!repaint_at_ || at < *repaint_at_) repaint_at_ = at;
}

bool Context::take_repaint_now() {
    // Reads and clears the flag in one step, so a wake from another thread either counts now or
    // stays for the next call.
    bool woken = waker_.state_->woken.exchange(false, std::memory_order_acq_rel);
    bool now = repaint_now_ || woken;
    repaint_now_ = false;
    return now;
}

void Context::set_zoom(float z) {
    // Zero, negative, infinite and NaN values are ignored. A valid one waits for
    // `apply_pending_fonts`, because the font atlas cannot be changed in the middle of an ImGui
    // frame and must match the zoom used for layout.
    if (std::isfinite(z) && z > 0.0f) pending_zoom_ = z;
}

void Context::set_font_builder(FontBuilder b) {
    font_builder_ = std::move(b);
    fonts_dirty_ = true;
}

bool Context::apply_pending_fonts(float framebuffer_scale) {
    if (pending_zoom_ != zoom_) {
        zoom_ = pending_zoom_;
        fonts_dirty_ = true;
    }
    // Zoom 1.5 on a display of scale 2 gives 3 pixels per point. A change of either factor
    // rebuilds the atlas, even when nobody asked for new fonts.
    float ppp = zoom_ * framebuffer_scale;
    if (!fonts_dirty_ && ppp == built_ppp_) return false;
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    if (font_builder_) font_builder_(*io.Fonts, ppp);
    // Covers both a missing builder and one that added nothing. At 2 pixels per point the default
    // font is rasterised at 26 pixels, and the global scale of 0.5 brings it back to 13 points.
    if (io.Fonts->Fonts.empty()) {
        ImFontConfig cfg;
        cfg.SizePixels = 13.0f * ppp;
        io.Fonts->AddFontDefault(&cfg);
    }
    io.Fonts->Build();
    // Glyphs are rasterised at ppp pixels per point; layout stays in points.
    io.FontGlobalScale = 1.0f / ppp;
    built_ppp_ = ppp;
    fonts_dirty_ = false;
    return true;
}

void Context::feed_key(Key key, bool down) {
    const int k = static_cast<int>(key);
    // The value later indexes `KeysDown` and `changed` in `deliver_input`, so anything out of
    // range is dropped here.
    if (k < 0 || k >= kKeyCount) return;
    toolkit_input_.push_back({key, down, 0});
}

void Context::feed_char(unsigned int codepoint) {
    if (codepoint != 0) toolkit_input_.push_back({Key::Unknown, false, codepoint});
}

void Context::feed_press(KeyEvent e) { pending_presses_.push_back(std::move(e)); }

void Context::begin_modal() {
    // Remembering the queue lengths is enough to tell earlier input from the dialog's, since new
    // entries are added only at the end. It relies on no frame starting in between, as
    // `deliver_input` takes entries from the front.
    modal_presses_ = pending_presses_.size();
    modal_toolkit_input_ = toolkit_input_.size();
}

void Context::end_modal() {
    // Polling comes first, so that events the window system still holds from the dialog enter the
    // queues and are cut below with the rest.
    if (modal_poll_) modal_poll_(true);
    // What came before the dialog stays; what came during it goes, but for releases.
    if (pending_presses_.size() > modal_presses_)
        pending_presses_.erase(pending_presses_.begin() + static_cast<std::ptrdiff_t>(modal_presses_), pending_presses_.end());
    // If the dialog saw A pressed, its character typed and A released, only the release survives.
    // A release for a key that is not down does no harm, because `deliver_input` skips it.
    if (toolkit_input_.size() > modal_toolkit_input_)
        toolkit_input_.erase(std::remove_if(toolkit_input_.begin() + static_cast<std::ptrdiff_t>(modal_toolkit_input_),
                                            toolkit_input_.end(),
                                            [](const ToolkitInput& in) { return in.key == Key::Unknown || in.down; }),
                             toolkit_input_.end());
    modal_presses_ = modal_toolkit_input_ = 0;
}

namespace {

bool is_modifier(Key k) {
    switch (k) {
        case Key::LeftShift: case Key::LeftControl: case Key::LeftAlt: case Key::LeftSuper:
        case Key::RightShift: case Key::RightControl: case Key::RightAlt: case Key::RightSuper: return true;
        default: return false;
    }
}

}  // namespace

// Hands the frame every press that arrived, and the toolkit the longest run of key changes
// and characters, in arrival order, in which no key changes twice: a key tapped between two
// frames is down in one frame and up in the next, as the toolkit needs to see it. A modifier
// that changes after a key went down waits for the next frame, so that the key is seen with
// the modifiers held when it was pressed (a quick chord often lets Ctrl go before its letter).
void Context::deliver_input() {
    for (KeyEvent& e : pending_presses_) keys_.push(std::move(e));
    pending_presses_.clear();
    if (toolkit_input_.empty()) return;
    ImGuiIO& io = ImGui::GetIO();
    std::vector<bool> changed(kKeyCount, false);
    bool pressed = false, key_pressed = false;
    std::size_t taken = 0;
    // For A down, A up, A down in the queue, the first frame takes the first entry and stops at
    // the second because A has already changed. The next two frames take one entry each.
    for (; taken < toolkit_input_.size(); ++taken) {
        const ToolkitInput& in = toolkit_input_[taken];
        if (in.key == Key::Unknown) {
            // A text field takes a frame's characters before its keys: a character typed
            // after a press waits for the next frame.
            if (pressed) break;
            io.AddInputCharacter(in.codepoint);
            continue;
        }
        const int k = static_cast<int>(in.key);
        // Tested before the check for a second change, so a repeated down of a held key is
        // swallowed here and does not end the run.
        if (io.KeysDown[k] == in.down) continue;  // no change (a release of a key not down)
        if (changed[k]) break;
        const bool modifier = is_modifier(in.key);
        // With Ctrl held since an earlier frame, C down then Ctrl up stops here, and C is seen
        // with Ctrl. Modifier presses do not set `key_pressed`, so Ctrl and Shift can go down in
        // the same frame.
        if (modifier && key_pressed) break;
        changed[k] = true;
        pressed = pressed || in.down;
        key_pressed = key_pressed || (in.down && !modifier);
        io.KeysDown[k] = in.down;
    }
    toolkit_input_.erase(toolkit_input_.begin(), toolkit_input_.begin() + static_cast<std::ptrdiff_t>(taken));
    auto down = [&](Key a, Key b) { return io.KeysDown[static_cast<int>(a)] || io.KeysDown[static_cast<int>(b)]; };
    // Derived from the key state after the loop, so a modifier change still in the queue does not
    // show yet, and either side's key is enough.
    io.KeyCtrl = down(Key::LeftControl, Key::RightControl);
    io.KeyShift = down(Key::LeftShift, Key::RightShift);
    io.KeyAlt = down(Key::LeftAlt, Key::RightAlt);
    io.KeySuper = down(Key::LeftSuper, Key::RightSuper);
    // The rest waits for the next frame, which is drawn at once.
    if (!toolkit_input_.empty()) repaint_now_ = true;
}

void Context::begin_frame(Rect screen, Clock::time_point now) {
    g_current = this;
    // Must happen before `ImGui::NewFrame`, which reads the key state and characters written here.
    deliver_input();
    screen_ = screen;
    remaining_ = screen;
    frame_time_ = now;
}

void Context::end_frame() {
    store_->release_pending();
    keys_.clear();
    // Lookups read the last finished frame, so the answer does not depend on how much of the
    // current one has been built. An item not noted again is gone after one more frame.
    items_last_.swap(items_);
    items_.clear();
}

// The result points into the map. Adding other keys leaves it valid, while `set_memory` on the
// same key replaces the value it points to.
std::any* Context::memory(const std::string& key) {
    auto it = memory_.find(key);
    return it == memory_.end() ? nullptr : &it->second;
}

namespace {

// Set by a capture session, whose tool finds items in the real window as tests do headless.
bool g_real_window_probes = false;

}  // namespace

void keep_item_probes() { g_real_window_probes = true; }

void Context::note_item(const std::string& key) {
    // Only the headless frames of tests (and a capture tool) look items up; the real window
    // keeps none.
    if (!headless_ && !g_real_window_probes) return;
    // ImGui reports the item submitted last, so this must be called right after the item meant.
    // Corners (10, 20) and (110, 50) become a rectangle at (10, 20), 100 wide and 30 high; noting
    // a key twice in a frame keeps the later one.
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    items_[key] = Rect{a.x, a.y, b.x - a.x, b.y - a.y};
}

std::optional<Rect> Context::noted_item(const std::string& key) const {
    auto it = items_last_.find(key);
    if (it == items_last_.end()) return std::nullopt;
    return it->second;
}

Texture Context::load_texture(std::string name, const RgbaImage& image, TextureFilter filter) {
    return store_->make(std::move(name), RgbaView{image.width, image.height, image.pixels.empty() ? nullptr : image.pixels.data()},
                        filter);
}

Texture Context::load_texture(std::string name, const RgbaView& image, TextureFilter filter) {
    return store_->make(std::move(name), image, filter);
}

// Applies when the frame's textures let go are next taken in, after the frame is drawn.
void Context::set_small_texture_reuse(std::size_t largest, std::size_t count, std::size_t bytes) {
    store_->set_small_spare_bound(largest, count, bytes);
}

std::size_t Context::live_textures() const { return store_->live(); }
std::size_t Context::textures_created() const { return store_->created(); }
std::size_t Context::textures_reused() const { return store_->reused(); }

// Gives the width the panel keeps, which can exceed the one drawn when `frame_limit` or the window
// narrows it. Zero means the panel has not been shown yet.
float Context::panel_width(const std::string& id) const {
    auto it = panel_widths_.find(id);
    return it == panel_widths_.end() ? 0.0f : it->second;
}

// ----------------------------------------------------------------------------------- panels

void Context::panel_window(const char* id, Rect r, const PanelFrame& frame, const std::function<void(Rect)>& content) {
    ImGui::SetNextWindowPos(ImVec2(r.x, r.y));
    ImGui::SetNextWindowSize(ImVec2(std::max(r.w, 0.0f), std::max(r.h, 0.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(frame.margins.left, frame.margins.top));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    // ImGui's default minimum size would make a thin panel larger than the slice it was given.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, frame.fill);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoScrollWithMouse;
    bool visible = ImGui::Begin(id, nullptr, flags);
    // `Begin` has already used these values, so they are popped before the content runs and do not
    // leak into windows or popups it opens. The count must match the four pushes above.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(4);
    if (visible) {
        // A panel 200 wide with margins of 8 on both sides leaves 184. Margins wider than the
        // panel leave zero, not a negative size.
        Rect inner{r.x + frame.margins.left, r.y + frame.margins.top,
                   std::max(0.0f, r.w - frame.margins.left - frame.margins.right),
                   std::max(0.0f, r.h - frame.margins.top - frame.margins.bottom)};
        if (content) content(inner);
    }
    // ImGui requires this call whatever `Begin` returned.
    ImGui::End();
}

void Context::top_panel(const char* id, float height, const PanelFrame& frame, const std::function<void(Rect)>& content) {
    // Never takes more than is left. From 600 points at y 0, a height of 40 leaves 560 starting at
    // y 40; the slice is taken off before the content runs, so `available_rect` already excludes
    // it there.
    float h = std::min(height, remaining_.h);
    Rect r{remaining_.x, remaining_.y, remaining_.w, h};
    remaining_.y += h;
    remaining_.h -= h;
    panel_window(id, r, frame, content);
}

void Context::bottom_panel(const char* id, float height, const PanelFrame& frame, const std::function<void(Rect)>& content) {
    float h = std::min(height, remaining_.h);
    Rect r{remaining_.x, remaining_.bottom() - h, remaining_.w, h};
    // The free area keeps its top edge and only gets shorter, since the slice came off its lower
    // end.
    remaining_.h -= h;
    panel_window(id, r, frame, content);
}

void Context::side_panel(const char* id, Side side, float default_width, float min_width, float max_width,
                         bool resizable, const PanelFrame& frame, const std::function<void(Rect)>& content,
                         float frame_limit) {
    // The default counts only the first time an id is seen. The reference taken from the map stays
    // valid while the content runs, even if that adds other panels.
    auto [it, inserted] = panel_widths_.try_emplace(id, default_width);
    float& width = it->second;
    // Repeated on each call, so changed limits apply to a stored width too. A maximum below the
    // minimum is raised to it, because `std::clamp` needs ordered bounds.
    width = std::clamp(width, min_width, std::max(min_width, max_width));
    // Dragging a panel held narrower than its width starts from the width it is drawn at.
    const float shown = std::min(width, std::max(min_width, frame_limit));
    float w = std::min(shown, remaining_.w);
    Rect r = side == Side::Left ? Rect{remaining_.x, remaining_.y, w, remaining_.h}
                                : Rect{remaining_.right() - w, remaining_.y, w, remaining_.h};
    if (side == Side::Left) remaining_.x += w;
    remaining_.w -= w;
    panel_window(id, r, frame, [&](Rect inner) {
        if (content) content(inner);
        if (!resizable) return;
        // The draggable edge: a thin strip on the side that faces the central area.
        const float grip = 6.0f;
        float edge_x = side == Side::Left ? r.right() - grip : r.x;
        // Passing false replaces the current clip rectangle instead of narrowing it, so the strip
        // can reach across the margins to the panel's edge.
        ImGui::PushClipRect(ImVec2(r.x, r.y), ImVec2(r.right(), r.bottom()), false);
        ImGui::SetCursorScreenPos(ImVec2(edge_x, r.y));
        ImGui::PushID(id);
        ImGui::InvisibleButton("##resize", ImVec2(grip, std::max(1.0f, r.h)));
        ImGui::PopID();
        if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        if (ImGui::IsItemActive()) {
            float dx = ImGui::GetIO().MouseDelta.x;
            // Moving 10 to the right takes a left panel shown at 200 to 210 and a right one to
            // 190, within the limits. The slice of this frame is already claimed, so the new width
            // shows in the next. Merely holding the edge stores the width shown.
            width = std::clamp(shown + (side == Side::Left ? dx : -dx), min_width, std::max(min_width, max_width));
        }
        ImGui::PopClipRect();
    });
}

void Context::central_panel(const PanelFrame& frame, const std::function<void(Rect)>& content) {
    Rect r = remaining_;
    // Nothing is left afterwards, so a panel placed later in the same frame gets an empty slice;
    // this one belongs last.
    remaining_ = Rect{r.x, r.y, 0, 0};
    panel_window("orva_central", r, frame, content);
}

}  // namespace orva::shell
