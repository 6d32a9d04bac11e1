// The Local AI section of the inspector in each state of the local server, driven through
// headless frames: what each state shows, the download page opened through the App's opener,
// the model choice, the download of a model by name (valid names only, installed or not) with
// its cancel control, the resolution choice, the pending badge and the current photo's AI data.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ai/fake_ollama.hpp"
#include "shoot_fixture.hpp"
#include "support/wait.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_ai_section_test {

namespace {

using namespace std::chrono_literals;
using shoot::Shoot;

struct AiSection : Shoot {
    // A window tall enough for the whole section; the server state is the test's: checks are
    // not due for a while, and the address leads nowhere unless a test gives a fake server.
    explicit AiSection(ai::OllamaStatus status) {
        a.ollama_endpoint = {"127.0.0.1", fake_ollama::closed_port()};
        a.ollama_timeouts = fake_ollama::quick(2000ms);
        ui.h.resize(1400, 2200);
        ui.h.frames(2);
        std::this_thread::sleep_for(50ms);  // a check begun at start-up has answered
        ui.h.frames(2);
        a.last_ai_check = std::chrono::steady_clock::now();
        a.ollama_status = status;
        a.ai_models_fetched = true;
        a.current_index = 1;  // IMG_0002.JPG
        ui.h.frames(2);
    }
    // A download's end starts a server check on a thread of its own, which uses the HTTP
    // library's static patterns. The test's process, unlike the program, ends through the static
    // destructors, which then tear those patterns down: the check's answer is taken in first, so
    // that the thread is done with them.
    ~AiSection() {
        EXPECT_TRUE(testing_support::wait_until([&] {
            ui.h.frame();
            return !a.ai_check_receiver;
        })) << "the server check never answered";
    }
    bool noted(const std::string& key) { return ui.noted(key); }
    void click(const std::string& key) {
        ASSERT_TRUE(ui.h.click_item(key)) << key;
        ui.h.frames(2);
    }
};

TEST(AiSection, EachServerStateShowsItsControls) {
    struct Case {
        ai::OllamaStatus status;
        bool download;  // the download button of the server, and nothing of a running one
    };
    for (const Case c : {Case{ai::OllamaStatus::Checking, true}, Case{ai::OllamaStatus::NotRunning, true},
                         Case{ai::OllamaStatus::Running, false}}) {
        AiSection s(c.status);
        s.a.ai_model = "llava:7b";
        s.ui.h.frames(2);
        const int st = static_cast<int>(c.status);
        EXPECT_TRUE(s.noted("rotate-cw")) << st;
        EXPECT_EQ(s.noted("Télécharger Ollama"), c.download) << st;
        for (const char* running_only : {"ai_model_combo", "ai_pull_name", "Pull", "ai_res_combo", "ai_console_button",
                                         "Décrire la photo", "Choisir la meilleure de la rafale"})
            EXPECT_EQ(s.noted(running_only), !c.download) << st << " " << running_only;
    }
}

TEST(AiSection, DownloadPageOpensThroughTheAppsOpener) {
    AiSection s(ai::OllamaStatus::NotRunning);
    std::vector<std::string> opened;
    s.a.url_opener = [&](std::string_view url) { opened.emplace_back(url); };
    s.click("Télécharger Ollama");
    EXPECT_EQ(opened, std::vector<std::string>{"https://ollama.com/download"});
}

TEST(AiSection, ModelSelectListsVisionModelsOnly) {
    AiSection s(ai::OllamaStatus::Running);
    s.a.ai_models = {{"llama3:8b", 4.4f}, {"llava:7b", 4.44f}, {"moondream:1.8b", 1.6f}};
    s.ui.h.frames(2);
    s.click("ai_model_combo");
    EXPECT_TRUE(s.noted("ai_model/llava:7b"));
    EXPECT_TRUE(s.noted("ai_model/moondream:1.8b"));
    EXPECT_FALSE(s.noted("ai_model/llama3:8b"));
    EXPECT_FALSE(s.noted("ai_model_none"));
    s.click("ai_model/moondream:1.8b");
    EXPECT_EQ(s.a.ai_model, "moondream:1.8b");

    s.a.ai_models.clear();
    s.ui.h.frames(2);
    s.click("ai_model_combo");
    EXPECT_TRUE(s.noted("ai_model_none"));
}

TEST(AiSection, ResolutionSelectSetsOneOfTheThreeValues) {
    AiSection s(ai::OllamaStatus::Running);
    s.a.ai_resolution = 333;
    s.ui.h.frames(2);
    s.click("ai_res_combo");
    for (const char* row : {"ai_res/512", "ai_res/768", "ai_res/1024"}) EXPECT_TRUE(s.noted(row)) << row;
    s.click("ai_res/1024");
    EXPECT_EQ(s.a.ai_resolution, 1024u);
}

// A model that is not installed is downloaded by the name typed in the field; the field
// refuses names the server could not take.
TEST(AiSection, PullDownloadsTheTypedNameOnlyWhenValid) {
    auto fake = fake_ollama::streaming_server("/api/pull", {{"{\"status\":\"pulling manifest\"}\n"}, {"", 0ms, true}});
    AiSection s(ai::OllamaStatus::Running);
    s.a.ollama_endpoint = fake->endpoint();
    ASSERT_TRUE(s.a.ai_models.empty());
    for (const std::string& bad : {std::string(), std::string("llava 7b"), std::string("a;b"), std::string(201, 'm')}) {
        s.a.ai_pull_name = bad;
        s.ui.h.frames(2);
        s.click("Pull");
        EXPECT_FALSE(s.a.ai_pull_text.has_value()) << bad;
        EXPECT_FALSE(s.a.pull_receiver.has_value()) << bad;
    }
    s.a.ai_pull_name = "moondream:1.8b";
    s.ui.h.frames(2);
    s.click("Pull");
    ASSERT_TRUE(s.a.ai_pull_text.has_value());
    EXPECT_EQ(*s.a.ai_pull_text, "moondream:1.8b");
    EXPECT_TRUE(s.a.pull_receiver.has_value());
    ASSERT_TRUE(s.a.pull_cancel);
    EXPECT_FALSE(s.a.pull_cancel->load());
    const auto t0 = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::lock_guard lock(fake->mutex);
            if (!fake->last_body.empty()) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now() - t0, 5s) << "no pull request";
        std::this_thread::sleep_for(2ms);
    }
    {
        std::lock_guard lock(fake->mutex);
        EXPECT_EQ(fake->last_body, R"({"model":"moondream:1.8b","stream":true})");
    }
    // A second Pull while one runs starts nothing; the line's cancel control ends it.
    const auto* first = s.a.pull_cancel.get();
    s.click("Pull");
    EXPECT_EQ(s.a.pull_cancel.get(), first);
    EXPECT_TRUE(s.noted("ai_pull_line"));
    s.click("x");
    EXPECT_TRUE(s.a.pull_cancel->load());
}

// The server's statuses may read like the end of a download: the download goes on all the same,
// a second Pull starts nothing beside it, and its cancel control still ends it.
TEST(AiSection, ADownloadEndsOnlyWithItsClosingLine) {
    auto fake = fake_ollama::streaming_server("/api/pull", {{"{\"status\":\"Terminé ✓\"}\n"},
                                                           {"{\"status\":\"Fin: étape 1\"}\n"},
                                                           {"{\"status\":\"[ERREUR] passagère\"}\n"},
                                                           {"", 0ms, true}});
    AiSection s(ai::OllamaStatus::Running);
    s.a.ollama_endpoint = fake->endpoint();
    s.a.ollama_timeouts = fake_ollama::quick(30000ms);  // only the cancel ends the stall
    s.a.ai_pull_name = "llava:7b";
    s.ui.h.frames(2);
    s.click("Pull");
    ASSERT_TRUE(testing_support::wait_until([&] {
        s.ui.h.frame();
        return s.a.pull_status == "[ERREUR] passagère" || !s.a.ai_pull_text;
    }));
    EXPECT_EQ(s.a.pull_status, "[ERREUR] passagère");
    ASSERT_TRUE(s.a.ai_pull_text.has_value()) << "a status ended the download";
    EXPECT_TRUE(s.a.pull_receiver.has_value());

    const auto* first = s.a.pull_cancel.get();
    s.a.ai_pull_name = "moondream:1.8b";
    s.ui.h.frames(2);
    s.click("Pull");
    EXPECT_EQ(s.a.pull_cancel.get(), first);
    EXPECT_EQ(*s.a.ai_pull_text, "llava:7b");

    s.click("x");
    ASSERT_TRUE(testing_support::wait_until([&] {
        s.ui.h.frame();
        return !s.a.ai_pull_text;
    }));
    EXPECT_EQ(s.a.pull_status, "[ERREUR] Annulé");
    EXPECT_FALSE(s.a.pull_receiver.has_value());
}

TEST(AiSection, PendingBadgeAndConsoleButton) {
    AiSection s(ai::OllamaStatus::Running);
    EXPECT_FALSE(s.noted("ai_pending_badge"));
    s.a.ai_worker.emplace();
    s.a.ai_worker->pending->store(3);
    s.ui.h.frames(2);
    EXPECT_TRUE(s.noted("ai_pending_badge"));
    s.click("ai_console_button");
    EXPECT_TRUE(s.a.show_ai_console);
    s.click("ai_console_button");
    EXPECT_FALSE(s.a.show_ai_console);
    s.a.ai_worker->pending->store(0);
}

TEST(AiSection, ButtonsKeepTheirPlaceWhileARequestRunsAndWhenItsAnswerArrives) {
    AiSection s(ai::OllamaStatus::Running);
    s.a.ai_model = "llava:7b";
    s.ui.h.frames(2);
    const std::vector<std::string> buttons = {"ai_console_button", "Décrire la photo", "Noter la photo",
                                              "Générer des corrections XMP", "Tout (un seul appel)"};
    auto places = [&] {
        std::vector<orva::shell::Rect> out;
        for (const std::string& b : buttons) out.push_back(s.ui.h.context().noted_item(b).value_or(orva::shell::Rect{}));
        return out;
    };
    const std::vector<orva::shell::Rect> before = places();
    for (const orva::shell::Rect& r : before) ASSERT_GT(r.w, 0);

    // A request runs: the pending badge shows.
    s.a.ai_worker.emplace();
    s.a.ai_worker->pending->store(1);
    s.ui.h.frames(2);
    ASSERT_TRUE(s.noted("ai_pending_badge"));
    EXPECT_EQ(places(), before) << "the buttons moved when the request started";

    // Its answer arrives: a description and a rating for the photo.
    s.a.ai_worker->pending->store(0);
    model::ImageMeta& e = s.a.catalog_entries[Shoot::photo('b')];
    e.ai_description = "A quiet street at dusk.";
    e.ai_rating_overall = 4;
    e.ai_rating_artistic = 4;
    e.ai_rating_technical = 3;
    s.ui.h.frames(2);
    EXPECT_EQ(places(), before) << "the buttons moved when the answer arrived";
}

}  // namespace

}  // namespace app_ai_section_test
