// The frame's AI step against a stand-in server: the checks (off the UI thread), the worker's
// start and the model choice, each way a request ends in the console with the count back to 0
// and no repaint afterwards, and the lines of a model download.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ai/pull.hpp"
#include "ai_fixture.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_ai_poll_test {

namespace {

using namespace std::chrono_literals;
using ai_fixture::AiApp;
using ai_fixture::FakeServer;
using ai_fixture::flat;
using ai_fixture::Step;
using fake_ollama::chat_line;

std::unique_ptr<FakeServer> tags_server(int status, std::string body) {
    return std::make_unique<FakeServer>([=](httplib::Server& s, FakeServer&) {
        s.Get("/api/tags", [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "application/json");
        });
    });
}

TEST(AiPoll, CheckStartsTheWorkerAndChoosesAVisionModel) {
    const std::string three = R"({"models":[{"name":"mistral:7b"},{"name":"llava:7b"},{"name":"moondream"}]})";
    struct Case {
        const char* name;
        int status;
        std::string tags;
        const char* chosen_before;
        ai::OllamaStatus status_after;
        const char* chosen_after;
        std::size_t models;
    };
    const Case cases[] = {
        {"first vision model chosen", 200, three, "", ai::OllamaStatus::Running, "llava:7b", 3},
        {"a chosen model stays, even not installed", 200, three, "gone:1b", ai::OllamaStatus::Running, "gone:1b", 3},
        {"no vision model", 200, R"({"models":[{"name":"mistral:7b"}]})", "", ai::OllamaStatus::Running, "", 1},
        {"no models array", 200, R"({"other":[]})", "", ai::OllamaStatus::Running, "", 0},
        {"server error", 500, R"({"error":"boom"})", "", ai::OllamaStatus::NotRunning, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = tags_server(c.status, c.tags);
        AiApp x;
        x.a.ai_model = c.chosen_before;
        x.a.ollama_endpoint = fake->endpoint();
        x.a.ollama_timeouts = fake_ollama::quick();
        app::request_ai_check(x.a);
        EXPECT_EQ(x.a.ollama_status, ai::OllamaStatus::Checking);
        ASSERT_TRUE(x.frames_until([&] { return !x.a.ai_check_receiver; }));
        EXPECT_EQ(x.a.ollama_status, c.status_after);
        EXPECT_EQ(x.a.ai_link.has_value(), c.status_after == ai::OllamaStatus::Running);
        EXPECT_EQ(x.a.ai_models_fetched, c.status_after == ai::OllamaStatus::Running);
        EXPECT_EQ(x.a.ai_models.size(), c.models);
        EXPECT_EQ(x.a.ai_model, c.chosen_after);
    }
}

// A check is due more than 10 s after the last one ended, never while one runs.
TEST(AiPoll, ChecksComeAtMostEveryTenSeconds) {
    AiApp x;
    x.a.ollama_endpoint = {"127.0.0.1", fake_ollama::closed_port()};
    ASSERT_TRUE(x.frames_until([&] { return !x.a.ai_check_receiver; }));
    const auto now = std::chrono::steady_clock::now();
    const std::pair<const char*, app::Instant> cases[] = {
        {"just checked", now},
        {"9 s ago", now - 9s},
        {"in the future", now + 1h},
        {"11 s ago", now - 11s},
        {"the earliest time", app::Instant::min()},
    };
    for (const auto& [name, last] : cases) {
        SCOPED_TRACE(name);
        x.a.last_ai_check = last;
        x.ui.h.frame();
        const bool due = last < now - 10s;
        EXPECT_EQ(x.a.ai_check_receiver.has_value(), due);
        if (due) {
            ASSERT_TRUE(x.frames_until([&] { return !x.a.ai_check_receiver; }));
            EXPECT_EQ(x.a.ollama_status, ai::OllamaStatus::NotRunning);
            EXPECT_GE(x.a.last_ai_check, now);
        }
    }
}

// A server that takes 3 s to answer the check never holds a frame: the check runs on a thread
// of its own and the frames go on while the server still sits on the request.
TEST(AiPoll, StalledServerDoesNotHoldTheFrames) {
    std::atomic<bool> asked{false}, answered{false};
    FakeServer fake([&](httplib::Server& s, FakeServer& f) {
        s.Get("/api/tags", [&](const httplib::Request&, httplib::Response& res) {
            asked = true;
            f.stall(3000ms);
            res.set_content(R"({"models":[{"name":"llava:7b"}]})", "application/json");
            answered = true;
        });
    });
    AiApp x;
    x.a.ollama_endpoint = fake.endpoint();
    // Longer than the stall: a check made inside the frame would wait for the answer.
    x.a.ollama_timeouts = fake_ollama::quick(10000ms);
    app::request_ai_check(x.a);
    ASSERT_TRUE(x.frames_until([&] { return asked.load(); }));
    for (int i = 0; i < 20; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        x.ui.h.frame();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    }
    EXPECT_FALSE(answered.load());
    EXPECT_EQ(x.a.ollama_status, ai::OllamaStatus::Checking);
    ASSERT_TRUE(x.frames_until([&] { return x.a.ollama_status == ai::OllamaStatus::Running; }));
    EXPECT_EQ(x.a.ai_model, "llava:7b");
}

// A chat whose reply head never comes within the time-out ends as a time-out, said in the
// user's language, not as a connection that could not be made.
TEST(AiPoll, AReplyThatNeverComesReadsAsATimeOut) {
    const std::pair<orva::Language, const char*> cases[] = {
        {orva::Language::Fr, "Ollama ne répond plus (délai dépassé)"},
        {orva::Language::En, "Ollama stopped answering (timed out)"},
    };
    for (const auto& [lang, text] : cases) {
        SCOPED_TRACE(text);
        FakeServer fake([](httplib::Server& s, FakeServer& f) {
            s.Get("/api/tags", [](const httplib::Request&, httplib::Response& res) {
                res.set_content(R"({"models":[{"name":"llava:7b"}]})", "application/json");
            });
            s.Post("/api/chat", [&f](const httplib::Request&, httplib::Response& res) {
                f.stall();
                res.set_content(chat_line("trop tard", true), "application/x-ndjson");
            });
        });
        AiApp x;
        orva::set_language(lang);
        x.connect(fake, fake_ollama::quick(300ms));
        x.a.base_images[x.photo] = std::make_shared<decoder::PixelImage>(flat(120, 80));
        app::submit_to_ai(x.a, x.photo, ai::AiTask::Describe);
        ASSERT_TRUE(x.frames_until([&] { return x.pending() == 0 && x.a.ai_sent_photos.empty(); }));
        ASSERT_EQ(x.a.ai_console.size(), 1u);
        EXPECT_EQ(x.a.ai_console[0].response, text);
        EXPECT_TRUE(x.a.ai_console[0].error);
        EXPECT_FALSE(x.a.ai_console[0].streaming);
    }
}

// A model list that trickles in a byte at a time, each within the read time-out, ends at the
// list's whole time: the check answers (server running, no model) and the next check can come.
TEST(AiPoll, AModelListThatNeverEndsDoesNotHoldTheChecks) {
    std::atomic<int> lists{0};
    const auto fake = fake_ollama::trickling_tags_server([&] { ++lists; });
    AiApp x;
    x.a.ollama_endpoint = fake->endpoint();
    x.a.ollama_timeouts = fake_ollama::quick(2000ms);
    x.a.ollama_timeouts.list_whole = 500ms;
    for (int check = 1; check <= 2; ++check) {
        SCOPED_TRACE(check);
        app::request_ai_check(x.a);
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(x.frames_until([&] { return !x.a.ai_check_receiver; }));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
        EXPECT_EQ(x.a.ollama_status, ai::OllamaStatus::Running);
        EXPECT_TRUE(x.a.ai_models_fetched);
        EXPECT_TRUE(x.a.ai_models.empty());
    }
    // Each check asked for the head (the availability) and for the list.
    EXPECT_EQ(lists.load(), 4);
}

// Every way a request ends: the row opens streaming, closes once with the answer or the error,
// the count goes back to 0, an answer that failed changes nothing, and once it is over no frame
// asks for another.
TEST(AiPoll, EachWayARequestEnds) {
    struct Case {
        const char* name;
        int status;
        std::vector<Step> steps;
        const char* held_at;  // what the open row shows while the reply is held
        bool cancel;
        bool error;
        const char* row_fr;  // the start of the closed row's text, in each language
        const char* row_en;
    };
    // Each reply is held where the test lets it go (or cancels the request) once the frames
    // have shown the row open.
    const std::vector<Case> cases = {
        {"answer", 200, {{chat_line("Un chat ")}, {"", 0ms, true}, {chat_line("gris.", true)}}, "Un chat ", false,
         false, "Un chat gris.", "Un chat gris."},
        {"missing model", 404,
         {{"", 0ms, true}, {R"({"error":"model \"llava:7b\" not found, try pulling it first"})"}}, "", false, true,
         "Ollama a répondu HTTP 404 : model \"llava:7b\" not found, try pulling it first",
         "Ollama answered HTTP 404: model \"llava:7b\" not found, try pulling it first"},
        {"broken stream", 200, {{chat_line("Un ")}, {"", 0ms, true}, {"", 0ms, false, true}}, "Un ", false, true,
         "Réponse interrompue", "Answer cut off"},
        {"cancel", 200, {{chat_line("Un ")}, {"", 0ms, true}}, "Un ", true, true, "Annulé", "Cancelled"},
    };
    for (const orva::Language lang : {orva::Language::Fr, orva::Language::En})
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << (lang == orva::Language::En ? ", en" : ", fr"));
        auto fake = ai_fixture::ollama(c.steps, c.status);
        AiApp x;
        orva::set_language(lang);
        x.connect(*fake);
        ASSERT_EQ(x.a.ai_model, "llava:7b");
        x.a.catalog_entries[x.photo].ai_description = "Ancienne description.";
        x.a.base_images[x.photo] = std::make_shared<decoder::PixelImage>(flat(120, 80));

        app::submit_to_ai(x.a, x.photo, ai::AiTask::Describe);
        EXPECT_EQ(x.pending(), 1u);
        EXPECT_TRUE(x.a.show_ai_console);

        // The row's states as the frames saw them.
        std::vector<std::tuple<bool, std::string, bool>> seen;
        const auto watch = [&] {
            if (x.a.ai_console.size() != 1) return;
            const ai::AiConsoleEntry& row = x.a.ai_console[0];
            std::tuple<bool, std::string, bool> now{row.streaming, row.response, row.error};
            if (seen.empty() || seen.back() != now) seen.push_back(now);
        };
        ASSERT_TRUE(x.frames_until([&] {
            watch();
            return !seen.empty() && std::get<0>(seen.back()) && std::get<1>(seen.back()) == c.held_at;
        }));
        if (c.cancel)
            app::cancel_ai_job(x.a);
        else
            fake->released = true;
        ASSERT_TRUE(x.frames_until([&] {
            watch();
            return x.pending() == 0 && x.a.ai_sent_photos.empty();
        }));
        ASSERT_EQ(x.a.ai_console.size(), 1u);
        ASSERT_GE(seen.size(), 2u);
        EXPECT_TRUE(std::get<0>(seen.front()));
        for (std::size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_TRUE(std::get<0>(seen[i])) << i;
        const auto& [streaming, response, error] = seen.back();
        EXPECT_FALSE(streaming);
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(response.starts_with(lang == orva::Language::En ? c.row_en : c.row_fr)) << response;
        EXPECT_TRUE(x.a.ai_console[0].elapsed_ms.has_value());
        EXPECT_EQ(x.a.catalog_entries[x.photo].ai_description,
                  c.error ? "Ancienne description." : "Un chat gris.");

        x.ui.h.frame();
        x.ui.h.frame();
        orva::shell::Context& ctx = x.ui.h.context();
        EXPECT_FALSE(ctx.take_repaint_now());
        // The request asks for no more frames; only the autosave of a stored answer has its
        // frame waiting (an hour away here, see AiApp).
        const std::optional<std::chrono::steady_clock::time_point> deadline = ctx.repaint_deadline();
        EXPECT_TRUE(!deadline || *deadline > std::chrono::steady_clock::now() + std::chrono::minutes(30));
    }
}

// A download's lines: each one shown, a repaint only for a frame that took lines, and the
// closing line ends the download (its receiver dropped, the model list fetched again). A
// progress line ends nothing, whatever its text.
TEST(AiPoll, DownloadLinesEndAtTheClosingLine) {
    for (const std::string& closing : {std::string(ai::kPullDone), std::string("Fin: pulling manifest"),
                                      std::string(ai::kPullConnectionError)}) {
        SCOPED_TRACE(closing);
        AiApp x;
        orva::shell::Context& ctx = x.ui.h.context();
        ASSERT_TRUE(x.frames_until([&] { return !x.a.ai_check_receiver; }));
        auto [tx, rx] = base::channel<ai::PullLine>();
        x.a.pull_receiver = std::move(rx);
        x.a.ai_pull_text = "llava:7b";
        x.a.ai_models_fetched = true;

        tx.send({"pulling manifest", false});
        x.ui.h.frame();
        EXPECT_EQ(x.a.pull_status, "pulling manifest");
        EXPECT_TRUE(ctx.take_repaint_now());
        x.ui.h.frame();
        EXPECT_FALSE(ctx.take_repaint_now()) << "a frame without a line";

        // The server's own status may read like the closing line.
        tx.send({closing, false});
        x.ui.h.frame();
        EXPECT_EQ(x.a.pull_status, closing);
        EXPECT_TRUE(x.a.pull_receiver.has_value());
        EXPECT_TRUE(x.a.ai_pull_text.has_value());
        EXPECT_TRUE(x.a.ai_models_fetched);

        tx.send({"pulling 1703 — 50%", false});
        tx.send({closing, true});
        tx.send({"after the end", false});
        x.ui.h.frame();
        EXPECT_EQ(x.a.pull_status, closing);
        EXPECT_FALSE(x.a.pull_receiver.has_value());
        EXPECT_FALSE(x.a.ai_pull_text.has_value());
        EXPECT_FALSE(x.a.ai_models_fetched);
        ASSERT_TRUE(x.frames_until([&] { return !x.a.ai_check_receiver; }));
        x.ui.h.frame();
        EXPECT_FALSE(ctx.take_repaint_now());
        EXPECT_EQ(x.a.pull_status, closing);
    }
}

}  // namespace

}  // namespace app_ai_poll_test
