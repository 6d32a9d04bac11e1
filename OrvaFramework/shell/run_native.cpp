// The native run loop: GLFW window, OpenGL 3.3 core context, ImGui with its GLFW and OpenGL 3
// backends. Frames are drawn only on input, on a requested repaint (now or at a deadline) or
// when a worker wakes the loop; an idle window waits in glfwWaitEvents and uses no CPU.
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "application.hpp"
#include "gl_textures.hpp"
#include "font_builder.hpp"
#include "glfw_input.hpp"
#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"

namespace orva::shell {

namespace {

std::string g_glfw_error;
std::atomic<bool> g_close_requested{false};

// Workers may wake the loop at any time, also while GLFW starts or ends: posting is guarded
// so that it only happens while GLFW is initialised.
std::mutex g_post_mutex;
bool g_glfw_live = false;

void post_empty_event() {
    std::lock_guard lock(g_post_mutex);
    if (g_glfw_live) glfwPostEmptyEvent();
}

void set_glfw_live(bool live) {
    std::lock_guard lock(g_post_mutex);
    g_glfw_live = live;
}

void on_glfw_error(int code, const char* description) {
    g_glfw_error = "GLFW error " + std::to_string(code) + ": " + (description ? description : "unknown");
}


struct LoopState {
    Context* ctx = nullptr;
    bool had_input = false;
    // Set while the events that arrived during a modal dialog are taken in and dropped.
    bool dropping = false;
};

LoopState* state_of(GLFWwindow* w) { return static_cast<LoopState*>(glfwGetWindowUserPointer(w)); }

static_assert(kGlfwRelease == GLFW_RELEASE && kGlfwPress == GLFW_PRESS && kGlfwRepeat == GLFW_REPEAT);
static_assert(kGlfwModShift == GLFW_MOD_SHIFT && kGlfwModControl == GLFW_MOD_CONTROL && kGlfwModAlt == GLFW_MOD_ALT &&
              kGlfwModSuper == GLFW_MOD_SUPER);

void on_key(GLFWwindow* w, int key, int scancode, int action, int mods) {
    LoopState* s = state_of(w);
    s->had_input = true;
    take_glfw_key(*s->ctx, key, action, mods, key == GLFW_KEY_UNKNOWN ? nullptr : glfwGetKeyName(key, scancode));
}
void on_char(GLFWwindow* w, unsigned int c) {
    LoopState* s = state_of(w);
    s->had_input = true;
    s->ctx->feed_char(c);
}
void on_mouse_button(GLFWwindow* w, int button, int action, int mods) {
    LoopState* s = state_of(w);
    s->had_input = true;
    if (s->dropping && action == GLFW_PRESS) return;
    ImGui_ImplGlfw_MouseButtonCallback(w, button, action, mods);
}
void on_scroll(GLFWwindow* w, double dx, double dy) {
    LoopState* s = state_of(w);
    s->had_input = true;
    if (!s->dropping) ImGui_ImplGlfw_ScrollCallback(w, dx, dy);
}
void on_cursor(GLFWwindow* w, double, double) { state_of(w)->had_input = true; }
void on_focus(GLFWwindow* w, int focused) {
    LoopState* s = state_of(w);
    s->had_input = true;
    if (focused) s->ctx->note_focus_gained();
    ImGui_ImplGlfw_WindowFocusCallback(w, focused);
}
void on_enter(GLFWwindow* w, int entered) {
    state_of(w)->had_input = true;
    ImGui_ImplGlfw_CursorEnterCallback(w, entered);
}
void on_size(GLFWwindow* w, int, int) { state_of(w)->had_input = true; }
void on_refresh(GLFWwindow* w) { state_of(w)->had_input = true; }

}  // namespace

void request_close() {
    g_close_requested.store(true);
    post_empty_event();
}

RunResult run_native(const std::string& app_name, const NativeOptions& options, const AppCreator& creator) {
    // The application and its toolkit context come first: they need no window, and the font
    // atlas they ask for (the longest step of the start) is then built on a thread of its
    // own while the window system and GL start.
    IMGUI_CHECKVERSION();
    ImGuiContext* imgui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no toolkit storage on disk
    io.LogFilename = nullptr;
    io.Fonts->FontBuilderIO = parallel_font_builder();

    auto ctx = std::make_unique<Context>(make_gl_textures(), [] { post_empty_event(); }, false);
    std::unique_ptr<Application> app = creator(*ctx);
    // X11 has no framebuffer scaling: the atlas is built for one pixel per point times the
    // zoom; another scale rebuilds it before the first frame.
    std::thread fonts([&ctx, &io] {
        ctx->apply_pending_fonts(1.0f);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);  // what the GL backend uploads
    });
    auto fail = [&](std::string err) -> RunResult {
        fonts.join();
        app.reset();
        ctx.reset();
        ImGui::DestroyContext(imgui);
        return {false, std::move(err)};
    };

    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit()) return fail(g_glfw_error.empty() ? "cannot start the windowing system" : g_glfw_error);
    set_glfw_live(true);

    const ViewportOptions& vp = options.viewport;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, vp.resizable ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_DECORATED, vp.decorations ? GLFW_TRUE : GLFW_FALSE);
    std::string app_id = vp.app_id.empty() ? app_name : vp.app_id;
    glfwWindowHintString(GLFW_X11_CLASS_NAME, app_id.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, app_id.c_str());

    GLFWwindow* window = glfwCreateWindow(static_cast<int>(vp.inner_size[0]), static_cast<int>(vp.inner_size[1]),
                                          vp.title.c_str(), nullptr, nullptr);
    if (!window) {
        std::string err = g_glfw_error.empty() ? "cannot create the main window" : g_glfw_error;
        set_glfw_live(false);
        glfwTerminate();
        return fail(std::move(err));
    }
    if (vp.min_inner_size[0] > 0 || vp.min_inner_size[1] > 0)
        glfwSetWindowSizeLimits(window, static_cast<int>(vp.min_inner_size[0]), static_cast<int>(vp.min_inner_size[1]),
                                GLFW_DONT_CARE, GLFW_DONT_CARE);
    if (vp.icon && vp.icon->width > 0 && vp.icon->height > 0) {
        GLFWimage img{vp.icon->width, vp.icon->height, const_cast<unsigned char*>(vp.icon->pixels.data())};
        glfwSetWindowIcon(window, 1, &img);
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(options.vsync ? 1 : 0);
    // The backends below set up the toolkit's input and drawing: the atlas is ready first.
    fonts.join();

    LoopState loop{ctx.get()};
    glfwSetWindowUserPointer(window, &loop);
    // The backend installs no callbacks: ours hand it what it needs, and keys and characters
    // go through the context's input queue.
    ImGui_ImplGlfw_InitForOpenGL(window, false);
    glfwSetKeyCallback(window, on_key);
    glfwSetCharCallback(window, on_char);
    glfwSetMouseButtonCallback(window, on_mouse_button);
    glfwSetScrollCallback(window, on_scroll);
    glfwSetCursorPosCallback(window, on_cursor);
    glfwSetWindowFocusCallback(window, on_focus);
    glfwSetCursorEnterCallback(window, on_enter);
    glfwSetWindowSizeCallback(window, on_size);
    glfwSetWindowRefreshCallback(window, on_refresh);
    ctx->set_modal_input_poll([&loop](bool dropping) {
        loop.dropping = dropping;
        glfwPollEvents();
        loop.dropping = false;
    });
    ImGui_ImplOpenGL3_Init("#version 330");

    auto last_auto_save = Clock::now();
    int settle = 3;  // ImGui needs a few frames after an input to settle hover and layout

    while (!glfwWindowShouldClose(window)) {
        // A repaint asked for during the last frame (or a wake-up since) means: no waiting.
        bool now = settle > 0 || ctx->take_repaint_now();
        if (now) {
            glfwPollEvents();
        } else if (auto deadline = ctx->repaint_deadline()) {
            double wait = std::chrono::duration<double>(*deadline - Clock::now()).count();
            if (wait > 0) glfwWaitEventsTimeout(wait);
            else glfwPollEvents();
        } else {
            glfwWaitEvents();
        }
        if (g_close_requested.exchange(false)) glfwSetWindowShouldClose(window, GLFW_TRUE);
        if (glfwWindowShouldClose(window)) {
            if (ctx->close_window_asked() || app->may_close(*ctx)) break;
            // The application keeps the window open (it may be asking the user): the request is
            // forgotten and the next frame shows what it draws instead.
            glfwSetWindowShouldClose(window, GLFW_FALSE);
            settle = std::max(settle, 1);
        }
        if (loop.had_input) {
            loop.had_input = false;
            settle = 3;
        }
        if (now || ctx->take_repaint_now()) settle = std::max(settle, 1);
        if (auto deadline = ctx->repaint_deadline(); deadline && Clock::now() >= *deadline) settle = std::max(settle, 1);
        if (settle == 0) continue;
        --settle;

        int fb_w = 0, fb_h = 0, win_w = 0, win_h = 0;
        glfwGetFramebufferSize(window, &fb_w, &fb_h);
        glfwGetWindowSize(window, &win_w, &win_h);
        float fb_scale = win_w > 0 ? static_cast<float>(fb_w) / static_cast<float>(win_w) : 1.0f;
        if (ctx->apply_pending_fonts(fb_scale)) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        }
        ImGui_ImplOpenGL3_NewFrame();  // uploads the atlas in the first frame
        // Once on the GPU the atlas's pixels (several MiB) are not needed in memory.
        if (io.Fonts->TexPixelsAlpha8 || io.Fonts->TexPixelsRGBA32) io.Fonts->ClearTexData();
        ImGui_ImplGlfw_NewFrame();
        // Work in points: the zoom scales the display, the pointer follows.
        float zoom = ctx->zoom();
        io.DisplaySize = ImVec2(static_cast<float>(win_w) / zoom, static_cast<float>(win_h) / zoom);
        io.DisplayFramebufferScale = ImVec2(fb_scale * zoom, fb_scale * zoom);
        if (io.MousePos.x > -FLT_MAX / 2) io.MousePos = ImVec2(io.MousePos.x / zoom, io.MousePos.y / zoom);

        ctx->clear_repaint_deadline();
        ctx->begin_frame(Rect{0, 0, io.DisplaySize.x, io.DisplaySize.y}, Clock::now());
        ImGui::NewFrame();
        app->update(*ctx);
        ImGui::Render();

        glViewport(0, 0, fb_w, fb_h);
        auto c = app->clear_color();
        glClearColor(c[0], c[1], c[2], c[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
        ctx->end_frame();
        if (ctx->close_window_asked()) break;

        if (Clock::now() - last_auto_save >= app->auto_save_interval()) {
            app->save();
            last_auto_save = Clock::now();
        }
    }

    app->save();
    app->on_exit();
    app.reset();
    ctx->end_frame();  // release the textures the application dropped
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ctx.reset();
    ImGui::DestroyContext(imgui);
    glfwDestroyWindow(window);
    set_glfw_live(false);
    glfwTerminate();
    return {};
}

}  // namespace orva::shell
