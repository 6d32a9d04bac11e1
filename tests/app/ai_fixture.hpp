#pragma once
// The application with one folder of photos and the local AI pointed at a stand-in server (or
// at a worker link the test holds the other ends of), driven frame by frame.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ai/fake_ollama.hpp"
#include "ai/worker.hpp"
#include "app/actions/ai_requests.hpp"
#include "app_ui.hpp"
#include "support/wait.hpp"

namespace ai_fixture {

namespace fs = std::filesystem;
using fake_ollama::FakeServer;
using fake_ollama::Step;

inline decoder::PixelImage flat(std::uint32_t w, std::uint32_t h, std::uint8_t v = 128) {
    decoder::PixelImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, v)};
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
    return img;
}

// A server that lists `tags` (a JSON body) and answers every chat with `steps` and `status`.
inline std::unique_ptr<FakeServer> ollama(std::vector<Step> steps, int status = 200,
                                          std::string tags = R"({"models":[{"name":"llava:7b","size":4733363377}]})") {
    return std::make_unique<FakeServer>([=](httplib::Server& s, FakeServer& fake) {
        s.Get("/api/tags", [tags](const httplib::Request&, httplib::Response& res) {
            res.set_content(tags, "application/json");
        });
        s.Post("/api/chat", [=, &fake](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            fake_ollama::stream(res, fake, steps);
        });
    });
}

// A worker link whose other ends the test holds: jobs sent are read from the ends' `jobs`,
// answers are sent on their `results`.
inline ai::AiWorkerEnds hold_worker(app::App& a, std::string model = "llava:7b") {
    auto [link, ends] = ai::make_ai_worker_channels();
    a.ai_worker.emplace();
    a.ai_worker->pending = link.pending;
    a.ai_link = std::move(link);
    a.ai_model = std::move(model);
    return std::move(ends);
}

class AiApp {
public:
    const fs::path photo{"/shoot/IMG_0001.jpg"};

    AiApp() : a(ui.app()) {
        // No autosave in the way: the dirty flags stay visible, and nothing is written.
        a.last_save = std::chrono::steady_clock::now() + std::chrono::hours(1);
        a.folder_photos = {photo, "/shoot/IMG_0002.jpg", "/shoot/IMG_0003.jpg", "/shoot/IMG_0004.jpg"};
    }

    // Points the application at `fake` and runs frames until its check has started the worker.
    void connect(const FakeServer& fake, ai::OllamaTimeouts timeouts = fake_ollama::quick()) {
        a.ollama_endpoint = fake.endpoint();
        a.ollama_timeouts = timeouts;
        app::request_ai_check(a);
        ASSERT_TRUE(frames_until([&] { return a.ai_link.has_value() && !a.ai_check_receiver; }));
    }

    ai::AiWorkerEnds hold_worker(std::string model = "llava:7b") { return ai_fixture::hold_worker(a, std::move(model)); }

    // Frames until `done`; false when it never came.
    bool frames_until(const std::function<bool()>& done) {
        return testing_support::wait_until([&] {
            ui.h.frame();
            return done();
        });
    }

    std::size_t pending() const { return a.ai_worker ? a.ai_worker->pending->load() : 0; }

    app_ui::AppUi ui;
    app::App& a;
};

}  // namespace ai_fixture
