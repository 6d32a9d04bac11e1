// The model download's lines against a fake server: progress texts, the one closing line of
// every way a download ends (success, a stream without "success", an error status or error
// line, a broken or stalled stream, a cancel, no server), and the names the pull field accepts.
#include "ai/pull.hpp"

#include "ai/fake_ollama.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace ai_pull_test {

namespace {

using namespace std::chrono_literals;
using namespace fake_ollama;

// The texts of the lines waiting in `rx`; `closing` gets whether each was sent as the closing line.
std::vector<std::string> drain(base::Receiver<ai::PullLine>& rx, std::vector<bool>* closing = nullptr) {
    std::vector<std::string> out;
    // try_recv does not wait, so this takes what is queued at the moment and may return nothing
    // while a worker is still running.
    while (auto line = rx.try_recv()) {
        out.push_back(line->text);
        if (closing) closing->push_back(line->closing);
    }
    return out;
}

// The lines a download of "llava:7b" sends against `endpoint`, with reads bounded by `read`;
// only the last one is sent as the closing line.
std::vector<std::string> pull_lines(const ai::OllamaEndpoint& endpoint, std::chrono::milliseconds read,
                                    const std::atomic<bool>* cancel = nullptr) {
    auto [tx, rx] = base::channel<ai::PullLine>();
    // Runs on the calling thread and returns when the download has ended, so all its lines are
    // queued by the time drain looks.
    ai::pull_model_worker(ai::OllamaClient(endpoint, quick(read)), "llava:7b", tx, cancel);
    std::vector<bool> closing;
    std::vector<std::string> lines = drain(rx, &closing);
    // For three lines this expects false, false, true. The flag, not the wording, tells a reader
    // of the channel that the download is over.
    std::vector<bool> expected(lines.size(), false);
    if (!expected.empty()) expected.back() = true;
    EXPECT_EQ(closing, expected);
    return lines;
}

std::string line(const std::string& json) { return json + "\n"; }

// Each case lists the whole output in order, closing line last, and pull_lines also checks the
// closing flags. An end without "success" closes with "Fin: " and the last status, which may be
// empty. An error closes with its detail, or with the HTTP status if the body offers none.
TEST(ModelPull, EveryWayADownloadEndsSendsItsLinesAndOneClosingLine) {
    struct Case {
        const char* name;
        int status;
        std::vector<Step> steps;
        std::vector<std::string> lines;
    };
    // The percentage is rounded, with ties going to the even number: 2000 of 3000 gives 67, 1 of 8
    // is 12.5 and gives 12, 3 of 8 is 37.5 and gives 38. It is not capped, so 300 of 200 shows
    // 150%, and a total of 0 shows none, which avoids a division by zero. "success" is passed on
    // as progress before the closing line follows.
    const std::vector<Case> cases = {
        {"progress to success", 200,
         {{line(R"({"status":"pulling manifest"})")},
          {line(R"({"status":"pulling 1703","total":3000,"completed":1000})"), 5ms},
          {line(R"({"status":"pulling 1703","total":3000,"completed":2000})") + "\r\n", 5ms},
          {line(R"({"status":"verifying","total":0,"completed":77})")},
          {line(R"({"status":"big","total":200,"completed":300})")},
          {line(R"({"status":"half","total":8,"completed":1})") + line(R"({"status":"half","total":8,"completed":3})")},
          {"not json\n"},
          {line(R"({"status":"success"})")}},
         {"pulling manifest", "pulling 1703 \u2014 33%", "pulling 1703 \u2014 67%", "verifying", "big \u2014 150%",
          "half \u2014 12%", "half \u2014 38%", "success", "Terminé ✓"}},
        {"unsuccessful is no success", 200,
         {{line(R"({"status":"pulling manifest"})")}, {line(R"({"status":"unsuccessful"})")}},
         {"pulling manifest", "unsuccessful", "Fin: unsuccessful"}},
        {"stream ends without a status", 200, {{line(R"({"status":"pulling manifest"})")}, {line("{}")}},
         {"pulling manifest", "", "Fin: "}},
        {"unknown model: error status", 500, {{R"({"error":"pull model manifest: file does not exist"})"}},
         {"[ERREUR] pull model manifest: file does not exist"}},
        {"error status without a text", 404, {{"404 page not found"}}, {"[ERREUR] HTTP 404"}},
        {"error line", 200, {{line(R"({"status":"pulling manifest"})") + line(R"({"error":"disk full"})")}},
         {"pulling manifest", "[ERREUR] disk full"}},
        {"broken stream", 200, {{line(R"({"status":"pulling manifest"})")}, {"", 10ms, false, true}},
         {"pulling manifest", "[ERREUR] Flux interrompu"}},
        {"statuses that read like closing lines are progress", 200,
         {{line(R"({"status":"Terminé ✓"})")}, {line(R"({"status":"Fin: étape 1"})")},
          {line(R"({"status":"[ERREUR] passagère"})")}, {line(R"({"status":"success"})")}},
         {"Terminé ✓", "Fin: étape 1", "[ERREUR] passagère", "success", "Terminé ✓"}},
    };
    for (const Case& c : cases) {
        auto fake = streaming_server("/api/pull", c.steps, c.status);
        EXPECT_EQ(pull_lines(fake->endpoint(), 2000ms), c.lines) << c.name;
        // The server's own thread writes last_body, hence the lock.
        std::lock_guard lock(fake->mutex);
        EXPECT_EQ(fake->last_body, R"({"model":"llava:7b","stream":true})") << c.name;
    }
}

// A closed local port fails as a connection, whereas an address outside loopback is turned down by
// the client itself; the two texts keep these apart. No progress line comes before either.
TEST(ModelPull, NoServerGivesTheConnectionErrorAlone) {
    EXPECT_EQ(pull_lines({"127.0.0.1", closed_port()}, 2000ms), std::vector<std::string>{"[ERREUR] Connexion Ollama"});
    EXPECT_EQ(pull_lines({"192.168.1.2", 11434}, 2000ms), std::vector<std::string>{"[ERREUR] Client HTTP"});
}

// The progress already received stays in front of the time-out line. The 3 s bound leaves ample
// room above the 300 ms read limit while still catching a download that hangs.
TEST(ModelPull, StalledServerEndsAtTheReadTimeOut) {
    auto fake = streaming_server("/api/pull", {{line(R"({"status":"pulling manifest"})")}, {"", 0ms, true}});
    const auto t0 = std::chrono::steady_clock::now();
    const auto lines = pull_lines(fake->endpoint(), 300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    EXPECT_EQ(lines, (std::vector<std::string>{"pulling manifest", "[ERREUR] Ollama ne répond plus"}));
}

TEST(ModelPull, CancelEndsAStalledDownloadAtOnce) {
    STALLED_READ_CANCEL_OR_SKIP();
    auto fake = streaming_server("/api/pull", {{line(R"({"status":"pulling manifest"})")}, {"", 0ms, true}});
    auto [tx, rx] = base::channel<ai::PullLine>();
    std::atomic<bool> cancel{false};
    const auto t0 = std::chrono::steady_clock::now();
    // The worker needs its own thread because this one raises the flag while the download is
    // blocked. The sender moves into the thread's function, and the rest is used by reference,
    // which holds because join comes before those objects go away.
    std::thread worker([&, tx = std::move(tx)] {
        ai::pull_model_worker(ai::OllamaClient(fake->endpoint(), quick(30000ms)), "llava:7b", tx, &cancel);
    });
    std::vector<std::string> lines;
    // Polls until the first progress line arrives, which shows that the download has started, and
    // gives up after 5 s so a silent worker cannot hang the test. Assigning over lines loses
    // nothing, since the loop ends as soon as it holds something.
    while (lines.empty() && std::chrono::steady_clock::now() - t0 < 5s) {
        lines = drain(rx);
        std::this_thread::sleep_for(2ms);
    }
    cancel = true;
    worker.join();
    // With a read limit of 30 s, only the flag can end the stalled read this early.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    // After join the worker has sent everything, so this drain is sure to find the closing line.
    for (const std::string& l : drain(rx)) lines.push_back(l);
    EXPECT_EQ(lines, (std::vector<std::string>{"pulling manifest", "[ERREUR] Annulé"}));
}

// Accepted names have 1 to 200 characters, with both edges tried here: 200 passes, 201 and an
// empty name do not. Besides letters and digits, the good names use the slash, hyphen, colon, dot
// and underscore. Spaces, line breaks, quotes, backslashes, semicolons and non-ASCII letters are
// refused.
TEST(ModelPull, ModelNamesOfTheField) {
    for (const std::string& ok : {std::string("llava"), std::string("llava:7b"), std::string("library/llava-phi3:3.8b_q4.0"),
                                  std::string(200, 'a')})
        EXPECT_TRUE(ai::is_valid_model_name(ok)) << ok;
    for (const std::string& bad : {std::string(), std::string(201, 'a'), std::string("llava 7b"), std::string("a;b"),
                                   std::string("caf\xc3\xa9"), std::string("a\nb"), std::string("a\"b"), std::string("a\\b")})
        EXPECT_FALSE(ai::is_valid_model_name(bad)) << bad;
}

}  // namespace

}  // namespace ai_pull_test
