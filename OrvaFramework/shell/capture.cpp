/*
 * Drives an application through a GLFW window with an OpenGL 3.3 core context and Dear ImGui, one
 * frame per call, and can read a frame back as an image. `open` builds the window, the ImGui
 * context, the shell's `Context` and then the application; the destructor takes them down with the
 * window last, because releasing textures needs its GL context. `frames` and `capture` both go
 * through `frame`, where the tool's pointer and buttons replace the real mouse.
 */
#include "capture.hpp"

#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <cfloat>
#include <cstring>

#include "gl_textures.hpp"
#include "font_builder.hpp"
#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"

namespace orva::shell {

namespace {

std::string g_error;

// GLFW passes its description only to this callback, so the text is kept for `open` to read once a
// call has failed. A later error overwrites an earlier one.
void on_error(int code, const char* description) {
    g_error = "GLFW error " + std::to_string(code) + ": " + (description ? description : "unknown");
}


}  // namespace

struct CaptureSession::State {
    GLFWwindow* window = nullptr;
    ImGuiContext* imgui = nullptr;
    std::unique_ptr<Context> ctx;
    std::unique_ptr<Application> app;
};

CaptureSession::CaptureSession(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<CaptureSession> CaptureSession::open(const NativeOptions& options, const AppCreator& creator,
                                                     std::string& error) {
    glfwSetErrorCallback(on_error);
    if (!glfwInit()) {
        error = g_error.empty() ? "cannot start the windowing system" : g_error;
        return nullptr;
    }
    const ViewportOptions& vp = options.viewport;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    glfwWindowHint(GLFW_DECORATED, vp.decorations ? GLFW_TRUE : GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(static_cast<int>(vp.inner_size[0]), static_cast<int>(vp.inner_size[1]),
                                          vp.title.c_str(), nullptr, nullptr);
    if (!window) {
        error = g_error.empty() ? "cannot create the window" : g_error;
        glfwTerminate();
        return nullptr;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);

    auto state = std::make_unique<State>();
    state->window = window;
    state->imgui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // With no ini file ImGui neither loads nor saves window state, so a picture does not depend on
    // an earlier run.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.Fonts->FontBuilderIO = parallel_font_builder();
    keep_item_probes();
    // Without a callback to post events, a worker's wake only sets a flag, which is enough here
    // because frames are drawn on request and nothing sleeps.
    state->ctx = std::make_unique<Context>(make_gl_textures(), nullptr, false);
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 330");
    state->app = creator(*state->ctx);
    return std::unique_ptr<CaptureSession>(new CaptureSession(std::move(state)));
}

CaptureSession::~CaptureSession() {
    State& s = *state_;
    ImGui::SetCurrentContext(s.imgui);
    if (s.app) s.app->on_exit();
    s.app.reset();
    // Destroying the application only queues its textures in the store; this takes them in.
    // Resetting the context below then gives the spare ones back while GL still works.
    s.ctx->end_frame();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    s.ctx.reset();
    ImGui::DestroyContext(s.imgui);
    glfwDestroyWindow(s.window);
    glfwTerminate();
}

Application& CaptureSession::app() { return *state_->app; }
Context& CaptureSession::context() { return *state_->ctx; }

void CaptureSession::frames(int n) {
    for (int i = 0; i < n; ++i) frame(nullptr);
}

RgbaImage CaptureSession::capture() {
    RgbaImage image;
    frame(&image);
    return image;
}

void CaptureSession::frame(RgbaImage* pixels) {
    State& s = *state_;
    ImGui::SetCurrentContext(s.imgui);
    ImGuiIO& io = ImGui::GetIO();
    glfwPollEvents();

    int fb_w = 0, fb_h = 0, win_w = 0, win_h = 0;
    glfwGetFramebufferSize(s.window, &fb_w, &fb_h);
    glfwGetWindowSize(s.window, &win_w, &win_h);
    // Framebuffer pixels per window unit: 1600 over 800 gives 2. A window of zero width counts as
    // 1 to avoid dividing by zero.
    const float fb_scale = win_w > 0 ? static_cast<float>(fb_w) / static_cast<float>(win_w) : 1.0f;
    if (s.ctx->apply_pending_fonts(fb_scale)) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    const float zoom = s.ctx->zoom();
    // Set after the GLFW backend's new frame, which writes its own values. An 800 wide window at
    // zoom 2 is laid out as 400 points, and the doubled framebuffer scale makes them fill the
    // window again.
    io.DisplaySize = ImVec2(static_cast<float>(win_w) / zoom, static_cast<float>(win_h) / zoom);
    io.DisplayFramebufferScale = ImVec2(fb_scale * zoom, fb_scale * zoom);
    io.MousePos = pointer_ ? *pointer_ : ImVec2(-FLT_MAX, -FLT_MAX);
    for (int b = 0; b < 3; ++b) io.MouseDown[b] = buttons_[b];

    s.ctx->take_repaint_now();
    s.ctx->clear_repaint_deadline();
    s.ctx->begin_frame(Rect{0, 0, io.DisplaySize.x, io.DisplaySize.y}, Clock::now());
    ImGui::NewFrame();
    s.app->update(*s.ctx);
    ImGui::Render();

    glViewport(0, 0, fb_w, fb_h);
    const auto c = s.app->clear_color();
    glClearColor(c[0], c[1], c[2], c[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // Read before the swap, after which the back buffer's contents are undefined. With an empty
    // framebuffer the image stays as it was passed in.
    if (pixels && fb_w > 0 && fb_h > 0) {
        const std::size_t row = static_cast<std::size_t>(fb_w) * 4;
        std::vector<std::uint8_t> raw(row * static_cast<std::size_t>(fb_h));
        glFinish();
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, fb_w, fb_h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
        pixels->width = fb_w;
        pixels->height = fb_h;
        pixels->pixels.resize(raw.size());
        // GL rows run from the bottom; the window is opaque whatever the clear alpha.
        for (int y = 0; y < fb_h; ++y) {
            // With 600 rows, image row 0 comes from buffer row 599.
            std::memcpy(pixels->pixels.data() + static_cast<std::size_t>(y) * row,
                        raw.data() + static_cast<std::size_t>(fb_h - 1 - y) * row, row);
            for (std::size_t x = 3; x < row; x += 4) pixels->pixels[static_cast<std::size_t>(y) * row + x] = 255;
        }
    }
    glfwSwapBuffers(s.window);
    s.ctx->end_frame();
}

}  // namespace orva::shell
