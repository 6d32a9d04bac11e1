// The toolkit layer: key consumption, deferred texture release, wake-ups and the panel layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "imgui.h"
#include "shell/headless.hpp"
#include "theme_settings.hpp"
#include "window_options.hpp"

using namespace orva::shell;

namespace {

// Tests the toolkit layer mostly through Headless, which runs frames without a real window. An
// application whose update calls a function given by the test notes what each frame saw in locals
// of the test; the test feeds input or asks for frames and then compares the notes. What a frame
// changes often shows only in the next one, so the number and order of frames matter throughout.
// Key events, window options and item probes are tested on their own objects.
struct Recorder : Application {
    std::function<void(Context&)> body;
    void update(Context& ctx) override {
        if (body) body(ctx);
    }
};

// The factory holds body by reference and moves it out, so it has to run inside create and only
// once. The cast holds because the factory makes a Recorder.
Recorder& make(Headless& h, std::function<void(Context&)> body = {}) {
    auto& app = h.create([&](Context&) {
        auto r = std::make_unique<Recorder>();
        r->body = std::move(body);
        return r;
    });
    return static_cast<Recorder&>(app);
}

}  // namespace

TEST(KeyEvents, ConsumeTakesOnePressWithExactModifiers) {
    KeyEvents k;
    Modifiers ctrl{.ctrl = true};
    k.push({Key::Num0, false, ctrl, "0"});
    k.push({Key::Num0, true, ctrl, "0"});
    k.push({Key::Num0, false, {}, "0"});
    // Ctrl+Shift matches none of the three presses, and a failed consume must leave them all for
    // the calls below.
    EXPECT_FALSE(k.consume(Key::Num0, Modifiers{.ctrl = true, .shift = true}));
    EXPECT_TRUE(k.consume(Key::Num0, ctrl));
    EXPECT_TRUE(k.consume(Key::Num0, ctrl));   // the repeat
    EXPECT_FALSE(k.consume(Key::Num0, ctrl));  // both Ctrl presses are gone
    // The press without modifiers was passed over by the Ctrl calls and is still there.
    EXPECT_TRUE(k.consume(Key::Num0, {}));
    EXPECT_EQ(k.count(Key::Num0), 3);  // counting ignores consumption
}

TEST(Headless, KeysReachOneFrameOnly) {
    Headless h;
    std::vector<int> escapes;
    make(h, [&](Context& ctx) { escapes.push_back(ctx.count_key(Key::Escape)); });
    h.press(Key::Escape);
    h.press(Key::Escape, {}, {}, true);
    h.frames(2);
    // The first frame counts both presses, the second none: events nobody consumed are still gone
    // after one frame.
    EXPECT_EQ(escapes, (std::vector<int>{2, 0}));
}

TEST(InputQueue, TheToolkitGetsOneChangePerKeyPerFrameInOrder) {
    // What the toolkit's key state shows in each frame, for changes that all arrived between
    // two frames: "A" held and so on, "-" for a frame where neither A nor B nor Ctrl is down,
    // and the characters the frame handed over.
    struct Case {
        const char* what;
        std::function<void(Context&)> feed;
        std::vector<std::string> frames;
    };
    // Changes are handed over in order until one has to wait; that one and all behind it move to
    // the next frame. A second change to the same key waits, and so do a modifier pressed after a
    // key and a character behind a press.
    const Case cases[] = {
        {"a tap is down in one frame, up in the next",
         [](Context& c) {
             c.feed_key(Key::A, true);
             c.feed_key(Key::A, false);
         },
         {"A", "-"}},
        {"three taps", [](Context& c) { for (int i = 0; i < 3; ++i) { c.feed_key(Key::A, true); c.feed_key(Key::A, false); } },
         {"A", "-", "A", "-", "A", "-"}},
        {"two keys keep their order",
         [](Context& c) {
             c.feed_key(Key::A, true);
             c.feed_key(Key::A, false);
             // Frame 1 ends before A's release, since A already changed in it. Frame 2 takes that
             // release and this press together, which is why no "-" lies between "A" and "B".
             c.feed_key(Key::B, true);
             c.feed_key(Key::B, false);
         },
         {"A", "B", "-"}},
        {"a shortcut: the modifier with its key",
         [](Context& c) {
             c.feed_key(Key::LeftControl, true);
             c.feed_key(Key::A, true);
             c.feed_key(Key::A, false);
             // A's release had to wait for frame 2, and this one goes with it, so Ctrl is still
             // held in the frame that shows A.
             c.feed_key(Key::LeftControl, false);
         },
         {"Ctrl A", "-"}},
        {"a shortcut whose modifier is let go before its key",
         [](Context& c) {
             c.feed_key(Key::LeftControl, true);
             c.feed_key(Key::A, true);
             c.feed_key(Key::LeftControl, false);
             c.feed_key(Key::A, false);
         },
         {"Ctrl A", "-"}},
        {"a modifier pressed after a key waits for the next frame",
         [](Context& c) {
             c.feed_key(Key::A, true);
             // If this joined frame 1, a plain A would look like Ctrl+A. Frame 2 takes it with A's
             // release and shows "Ctrl"; its own release then needs frame 3.
             c.feed_key(Key::LeftControl, true);
             c.feed_key(Key::A, false);
             c.feed_key(Key::LeftControl, false);
         },
         {"A", "Ctrl", "-"}},
        {"a character waits behind a press",
         [](Context& c) {
             c.feed_char('x');
             c.feed_key(Key::B, true);
             // 'x' came before the press and shares its frame; 'y' came after it and arrives with
             // B's release in frame 2.
             c.feed_char('y');
             c.feed_key(Key::B, false);
         },
         {"B x", "- y"}},
        {"a release of a key not down changes nothing", [](Context& c) { c.feed_key(Key::A, false); }, {"-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Headless h;
        std::vector<std::string> seen;
        make(h, [&](Context&) {
            const ImGuiIO& io = ImGui::GetIO();
            std::string s;
            if (io.KeyCtrl) s += "Ctrl ";
            if (io.KeysDown[static_cast<int>(Key::A)]) s += "A ";
            if (io.KeysDown[static_cast<int>(Key::B)]) s += "B ";
            // The placeholder keeps its space so that characters can follow, as in "- y"; the
            // space is cut again when none do.
            if (s.empty()) s = "- ";
            for (ImWchar ch : io.InputQueueCharacters) s += static_cast<char>(ch);
            if (s.back() == ' ') s.pop_back();
            seen.push_back(s);
        });
        // Everything is fed before the first frame, so the queue alone decides how the changes are
        // spread out.
        c.feed(h.context());
        h.frames_until_input_taken();
        EXPECT_EQ(seen, c.frames);
        EXPECT_FALSE(h.context().input_pending());
    }
}

TEST(InputQueue, AModalDialogsInputIsDroppedButItsReleases) {
    Headless h;
    std::vector<int> presses;
    std::vector<bool> a_down;
    make(h, [&](Context& ctx) {
        presses.push_back(ctx.count_key(Key::X) + ctx.count_key(Key::A));
        a_down.push_back(ImGui::GetIO().KeysDown[static_cast<int>(Key::A)]);
    });
    Context& ctx = h.context();
    // A held before the dialog opens; during it X is tapped, text typed and A let go.
    ctx.feed_key(Key::A, true);
    KeyEvent press_a;
    press_a.key = Key::A;
    // The held state and the press count are fed separately: feed_key makes KeysDown true, and
    // this press gives the 1 that count_key reports in the first frame.
    ctx.feed_press(press_a);
    h.frame();
    ctx.begin_modal();
    h.press(Key::X);
    h.type_text("x");
    // Dropping this release with the rest would leave A held for good after the dialog closes.
    ctx.feed_key(Key::A, false);
    ctx.end_modal();
    EXPECT_TRUE(ctx.input_pending()) << "the release waits for its frame";
    h.frames_until_input_taken();
    h.frame();
    // One entry per frame: A's press before the dialog, then nothing, as the tap of X was dropped.
    EXPECT_EQ(presses, (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(a_down, (std::vector<bool>{true, false, false}));
}

TEST(Headless, DroppedTexturesAreReleasedAfterTheFrame) {
    Headless h;
    // Declared after h, so it is destroyed before h, whose context made the texture.
    Texture kept;
    std::size_t live_during_frame = 0;
    int frame = 0;
    make(h, [&](Context& ctx) {
        ++frame;
        if (frame == 1) {
            RgbaImage img{2, 2, std::vector<std::uint8_t>(16, 255)};
            kept = ctx.load_texture("a", img);
            // This handle dies at the end of the block, but the frame may already have drawn it,
            // so its release waits until the frame is over.
            Texture dropped = ctx.load_texture("b", img);
            EXPECT_NE(kept.id(), dropped.id());
        }
        if (frame == 2) {
            live_during_frame = ctx.live_textures();  // "b" was released after frame 1
            kept = Texture();
            EXPECT_EQ(ctx.live_textures(), 1u);  // still alive until this frame is rendered
        }
    });
    h.frames(3);
    EXPECT_EQ(live_during_frame, 1u);
    // kept was let go in frame 2 and released after it, so nothing is live by the end of frame 3.
    EXPECT_EQ(h.context().live_textures(), 0u);
}

// A texture let go is filled in place by a later upload of its size and filter, once the frame
// that may still draw it has been rendered; another size or filter makes a new one.
TEST(Headless, TexturesLetGoAreFilledAgainInPlace) {
    Headless h;
    struct Seen {
        void* id;
        std::size_t created, reused;
    };
    std::vector<Seen> seen;
    int frame = 0;
    Texture held;
    make(h, [&](Context& ctx) {
        ++frame;
        RgbaImage big{4, 2, std::vector<std::uint8_t>(32, 7)};
        RgbaImage small{2, 2, std::vector<std::uint8_t>(16, 7)};
        // Notes the id and the running totals just after a load. A texture passed as a temporary
        // is let go at the end of that statement.
        auto note = [&](const Texture& t) { seen.push_back({t.id(), ctx.textures_created(), ctx.textures_reused()}); };
        if (frame == 1) held = ctx.load_texture("first", big);
        if (frame == 2) {
            held = Texture();                       // let go while this frame may still draw it
            note(ctx.load_texture("second", big));  // so a new one is made
        }
        if (frame == 3) {
            held = ctx.load_texture("third", big);  // one of those two, filled in place
            note(held);
            // Neither load finds a match: the spare textures are 4 × 2, and the next one asks for
            // another filter.
            note(ctx.load_texture("other size", small));
            note(ctx.load_texture("other filter", big, TextureFilter::Nearest));
            EXPECT_EQ(held.name(), "third");
        }
    });
    void* first_id = nullptr;
    h.frame();
    // Read between frames, because frame 2 lets go of held.
    first_id = held.id();
    h.frames(2);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_NE(seen[0].id, first_id);
    EXPECT_EQ(seen[0].reused, 0u);
    // Both earlier textures fit by now, and the test leaves open which one is taken.
    EXPECT_TRUE(seen[1].id == first_id || seen[1].id == seen[0].id);
    EXPECT_EQ(seen[1].reused, 1u);
    EXPECT_EQ(seen[1].created, seen[0].created);
    // The totals run on: each of these adds one creation, while the reuse count stays at the 1
    // from "third".
    for (std::size_t i : {2u, 3u}) {
        EXPECT_EQ(seen[i].reused, 1u) << i;
        EXPECT_EQ(seen[i].created, seen[i - 1].created + 1) << i;
    }
    EXPECT_EQ(h.context().live_textures(), 1u);
}

// A folder's thumbnails let go at once (another folder opens) and as many made again: within
// the bound of small textures every one is filled in place, none made new; beyond it, or when
// they are larger than small, the oldest go back to the GPU.
TEST(Headless, TexturesLetGoTogetherAreReusedWithinTheirBound) {
    constexpr std::size_t kThumbs = 300;
    // Bytes of one 6 × 4 thumbnail at four bytes a pixel: 96.
    constexpr std::size_t kEach = 6 * 4 * 4;
    struct Case {
        std::size_t largest, count, bytes;
        std::size_t reused;
    };
    // The first three numbers go to set_small_texture_reuse, the last is how many of the 300 are
    // filled again. With 100 * kEach, 9600 bytes hold 100 textures, so 200 are made new. With
    // kEach - 1 the limit is 95 bytes, so a thumbnail of 96 is not small and the default number of
    // spares applies.
    const Case cases[] = {
        {0, 0, 0, Context::kDefaultSpareTextures},                  // no bound of their own
        {kEach, 1024, std::size_t{1} << 30, kThumbs},               // all kept
        {kEach, 1024, 100 * kEach, 100},                            // the bytes bound holds
        {kEach, 120, std::size_t{1} << 30, 120},                    // the count bound holds
        {kEach - 1, 1024, std::size_t{1} << 30, Context::kDefaultSpareTextures},  // larger than small
    };
    for (const Case& c : cases) {
        Headless h;
        std::vector<Texture> held;
        int frame = 0;
        make(h, [&](Context& ctx) {
            ++frame;
            RgbaImage thumb{6, 4, std::vector<std::uint8_t>(kEach, 9)};
            if (frame == 1) {
                // Set before any texture is let go, so the bound already holds when frame 2 drops
                // all 300.
                ctx.set_small_texture_reuse(c.largest, c.count, c.bytes);
                for (std::size_t i = 0; i < kThumbs; ++i) held.push_back(ctx.load_texture("a", thumb));
            }
            // A frame of its own: textures let go here can be filled again only after it has been
            // rendered, so the second load waits for frame 3.
            if (frame == 2) held.clear();
            if (frame == 3)
                for (std::size_t i = 0; i < kThumbs; ++i) held.push_back(ctx.load_texture("b", thumb));
        });
        h.frames(3);
        EXPECT_EQ(h.context().textures_reused(), c.reused) << c.largest << " " << c.count << " " << c.bytes;
        // There are 600 loads, and each one either makes a texture or reuses one: with 100 reused,
        // 500 are made.
        EXPECT_EQ(h.context().textures_created(), 2 * kThumbs - c.reused) << c.count;
        EXPECT_EQ(h.context().live_textures(), kThumbs);
    }
}

TEST(Headless, WakerFromAnotherThreadAsksForARepaint) {
    Headless h;
    make(h);
    Waker w = h.context().waker();
    EXPECT_FALSE(h.context().take_repaint_now());
    // join makes sure the wake has happened before the check below, so the test does not depend on
    // timing.
    std::thread([w] { w.wake(); }).join();
    EXPECT_TRUE(h.context().take_repaint_now());
    // Taking the request also clears it.
    EXPECT_FALSE(h.context().take_repaint_now());
}

TEST(Headless, PanelsClaimSpaceInOrder) {
    Headless h(1000, 700);
    make(h, [](Context& ctx) {
        ctx.top_panel("top", 40, {}, {});
        ctx.bottom_panel("bottom", 20, {}, {});
        ctx.side_panel("left", Side::Left, 200, 100, 300, true, {}, {});
        ctx.side_panel("right", Side::Right, 150, 50, 1e9f, false, {}, {});
        // Called after the sides, so it spans only the gap between them, unlike "top", which has
        // the full width.
        ctx.top_panel("band", 30, {}, {});
        ctx.central_panel({}, {});
    });
    h.frame();
    struct Case { const char* id; Rect r; };
    // Rects are x, y, width, height. The sides get 700 - 40 - 20 = 640 of height, and the band
    // 1000 - 200 - 150 = 650 of width. The centre starts at 40 + 30 = 70 and ends at the bottom
    // panel's 680, which leaves 610.
    for (const Case& c : {Case{"top", {0, 0, 1000, 40}}, Case{"bottom", {0, 680, 1000, 20}},
                          Case{"left", {0, 40, 200, 640}}, Case{"right", {850, 40, 150, 640}},
                          Case{"band", {200, 40, 650, 30}}, Case{"orva_central", {200, 70, 650, 610}}}) {
        EXPECT_EQ(h.window_rect(c.id), c.r) << c.id;
    }
}

TEST(Headless, ResizableSideKeepsItsWidthWithinLimits) {
    Headless h(1000, 700);
    make(h, [](Context& ctx) {
        ctx.side_panel("left", Side::Left, 200, 100, 300, true, {}, {});
        ctx.central_panel({}, {});
    });
    h.frame();
    // Drag the edge far to the right: the width stops at the maximum.
    h.move_mouse(197, 300);
    // Each step gets its own frame, so the panel sees the pointer on its edge before the button
    // goes down, and the button down before the pointer moves.
    h.frame();
    h.mouse_button(0, true);
    h.frame();
    // The pointer ends at 697, far beyond the limit of 300.
    for (float x = 197; x < 700; x += 50) {
        h.move_mouse(x, 300);
        h.frame();
    }
    h.mouse_button(0, false);
    h.frame();
    EXPECT_FLOAT_EQ(h.context().panel_width("left"), 300.0f);
    // The centre must start where the clamped panel ends, so the limit holds in the layout and not
    // just in the stored width.
    EXPECT_EQ(h.window_rect("orva_central").x, 300.0f);
}

TEST(Headless, ZoomAppliesBetweenFramesAndScalesTheLayout) {
    Headless h(1000, 800);
    make(h, [](Context& ctx) { ctx.central_panel({}, {}); });
    h.frame();
    h.context().set_zoom(2.0f);
    EXPECT_FLOAT_EQ(h.context().zoom(), 1.0f);  // pending until the next frame starts
    h.frame();
    EXPECT_FLOAT_EQ(h.context().zoom(), 2.0f);
    // In points the screen is half as large.
    EXPECT_EQ(h.window_rect("orva_central"), (Rect{0, 0, 500, 400}));
    // NaN fails every ordered comparison, so a plain range check can let it through; the zoom has
    // to stay at 2.
    h.context().set_zoom(std::numeric_limits<float>::quiet_NaN());
    h.frame();
    EXPECT_FLOAT_EQ(h.context().zoom(), 2.0f);
}

TEST(Headless, ExitRunsOnExit) {
    Headless h;
    bool exited = false;
    // An application of its own, since Recorder does not override on_exit.
    struct A : Application {
        bool* flag;
        void update(Context&) override {}
        void on_exit() override { *flag = true; }
    };
    h.create([&](Context&) {
        auto a = std::make_unique<A>();
        // flag has no initial value, so it must be set before the application is handed over. It
        // points at a local, so on_exit has to run while the test is still in progress.
        a->flag = &exited;
        return a;
    });
    h.frame();
    h.exit();
    EXPECT_TRUE(exited);
}

TEST(WindowOptions, TitleSizesAndIcon) {
    orva::AppDescriptor d{"Vistrelo", "0.11.3", std::nullopt, {1400, 900}, {760, 480}};
    auto o = orva::native_options(d);
    EXPECT_EQ(o.viewport.title, "Vistrelo \u2014 v0.11.3");
    EXPECT_EQ(o.viewport.app_id, "Vistrelo");
    EXPECT_EQ(o.viewport.inner_size, (std::array<float, 2>{1400, 900}));
    EXPECT_EQ(o.viewport.min_inner_size, (std::array<float, 2>{760, 480}));
    EXPECT_TRUE(o.viewport.resizable);
    EXPECT_TRUE(o.viewport.decorations);
    EXPECT_FALSE(o.viewport.icon.has_value());

    d.icon = std::vector<unsigned char>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    // Bytes that do not decode leave the window without an icon and must not stop the options from
    // being built.
    EXPECT_FALSE(orva::native_options(d).viewport.icon.has_value());

    // A 1 × 1 PNG decodes into RGBA.
    const unsigned char png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                                 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
                                 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
                                 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    d.icon = std::vector<unsigned char>(std::begin(png), std::end(png));
    auto icon = orva::native_options(d).viewport.icon;
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width, 1);
    // One pixel of four channels.
    EXPECT_EQ(icon->pixels.size(), 4u);
}

namespace {

struct CountingTextures : TextureBackend {
    // Counts up before returning, so the first id is 1 and no id is null. The ids are only numbers
    // in pointer form and must never be dereferenced.
    void* upload(const RgbaView&, TextureFilter) override { return reinterpret_cast<void*>(++uploads); }
    void update(void*, const RgbaView&) override {}
    void release(void*) override {}
    std::uintptr_t uploads = 0;
};

}  // namespace

// The probes tests click through are kept by headless frames only: the real window's context
// stores nothing per noted item, frame after frame.
TEST(ItemProbes, OnlyAHeadlessContextKeepsThem) {
    // Remembered so that the context current before this test can be put back at the end.
    ImGuiContext* before = ImGui::GetCurrentContext();
    ImGuiContext* imgui = ImGui::CreateContext();
    for (const bool headless : {true, false}) {
        // Lives for one pass of the loop, so it is gone before the ImGui context is destroyed.
        Context ctx(std::make_unique<CountingTextures>(), nullptr, headless);
        ctx.begin_frame(Rect{0, 0, 100, 100}, Clock::now());
        ctx.note_item("cell/0");
        ctx.end_frame();
        // Read after end_frame: a headless context still has the item then, the other kind never
        // stored it.
        EXPECT_EQ(ctx.noted_item("cell/0").has_value(), headless) << (headless ? "headless" : "real window");
    }
    ImGui::DestroyContext(imgui);
    ImGui::SetCurrentContext(before);
}
