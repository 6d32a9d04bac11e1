#pragma once
// One view of the central area on its own, in real headless frames: each frame takes in the
// workers' results as the application's update does, then runs the view's body inside one
// window that covers the screen, without the other panels around it.
#include <functional>
#include <memory>
#include <utility>

#include "base/language.hpp"
#include "app/app.hpp"
#include "app/frame/steps.hpp"
#include "app_ui.hpp"
#include "imgui.h"
#include "shell/headless.hpp"
#include "support/temp_dir.hpp"

namespace app_ui {

class ViewHost {
public:
    using Body = std::function<void(app::App&, orva::shell::Context&)>;

    explicit ViewHost(float width = 1400, float height = 900)
        : h(width, height), env_("LOCALAPPDATA", profile_.path().c_str()) {
        orva::set_language(orva::Language::Fr);
        h.create([this](orva::shell::Context& ctx) {
            auto host = std::make_unique<Host>(*this, app::App::create(ctx, test_init(AppUi::about_closed(), nullptr)));
            app_ = host->app.get();
            unbounded_upload_time(*app_);
            return std::unique_ptr<orva::shell::Application>(std::move(host));
        });
    }
    ~ViewHost() {
        orva::set_language(orva::Language::Fr);
        base::set_english(false);
    }

    app::App& app() { return *app_; }
    orva::shell::Context& ctx() { return h.context(); }
    // What each frame draws.
    void show(Body body) { body_ = std::move(body); }

    orva::shell::Headless h;

private:
    class Host : public orva::shell::Application {
    public:
        Host(ViewHost& owner, std::unique_ptr<app::App> a) : app(std::move(a)), owner_(owner) {}
        void update(orva::shell::Context& ctx) override {
            app::App& a = *app;
            app::intake_worker_results(a, ctx);
            const ImGuiIO& io = ImGui::GetIO();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(io.DisplaySize);
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("view_host", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
            ImGui::PopStyleVar();
            if (owner_.body_) owner_.body_(a, ctx);
            ImGui::End();
        }

        std::unique_ptr<app::App> app;

    private:
        ViewHost& owner_;
    };

    testing_support::TempDir profile_;
    testing_support::ScopedEnv env_;
    app::App* app_ = nullptr;
    Body body_;
};

}  // namespace app_ui
