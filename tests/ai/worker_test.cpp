#include "ai/worker.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ai/fake_ollama.hpp"
#include "ai/image_encoding.hpp"
#include "ai/tasks.hpp"
#include "support/closed_port.hpp"
#include "support/names.hpp"
#include "request_bodies.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace ai_worker_test {

namespace {

using namespace std::chrono_literals;
using ai::AiConsoleEntry;
using ai::AiResult;

// One step of a streamed chat reply: bytes to send; `stall` holds the stream until the server
// is released; `cut` drops the connection in the middle of the body.
struct Step {
    std::string bytes;
    bool stall = false;
    bool cut = false;
};

// The model server's chat route on an ephemeral loopback port, run on a thread of the test. It
// records every request body and answers with `status` and either `steps` (streamed) or
// `plain` (a whole body).
class FakeChat {
public:
    FakeChat(int status, std::vector<Step> steps, std::string plain = {}) {
        server_.Post("/api/chat", [this, status, steps, plain](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                bodies_.push_back(req.body);
            }
            res.status = status;
            if (!plain.empty()) {
                res.set_content(plain, "application/json");
                return;
            }
            res.set_chunked_content_provider("application/x-ndjson", [this, steps](std::size_t, httplib::DataSink& sink) {
                for (const Step& s : steps) {
                    if (s.stall) {
                        const auto end = std::chrono::steady_clock::now() + 10s;
                        while (!released_ && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
                    }
                    if (s.cut) return false;
                    if (!s.bytes.empty() && !sink.write(s.bytes.data(), s.bytes.size())) return false;
                }
                sink.done();
                return true;
            });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~FakeChat() {
        released_ = true;
        server_.stop();
        thread_.join();
    }
    FakeChat(const FakeChat&) = delete;
    FakeChat& operator=(const FakeChat&) = delete;

    ai::OllamaEndpoint endpoint() const { return {"127.0.0.1", port_}; }
    std::vector<std::string> bodies() const {
        std::lock_guard lock(mutex_);
        return bodies_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> released_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> bodies_;
};

std::string piece(const std::string& content, bool done = false) {
    return "{\"model\":\"m\",\"message\":{\"role\":\"assistant\",\"content\":" + nlohmann::json(content).dump() +
           "},\"done\":" + (done ? "true" : "false") + "}\n";
}
const std::string kDone = "{\"model\":\"m\",\"done\":true}\n";

ai::AiWorkerConfig config_for(ai::OllamaEndpoint endpoint, std::chrono::milliseconds chat_limit = 2000ms) {
    ai::AiWorkerConfig c;
    c.endpoint = endpoint;
    c.timeouts.connect = 1000ms;
    c.timeouts.write = 1000ms;
    c.timeouts.chat = chat_limit;
    return c;
}

// A worker on a thread of the test, its job channel closed and the thread joined at the end.
class RunningWorker {
public:
    explicit RunningWorker(ai::AiWorkerConfig config) : config_(std::move(config)) {
        auto [link, ends] = ai::make_ai_worker_channels();
        link_ = std::move(link);
        thread_ = std::thread([this, ends = std::move(ends)]() mutable { ai::worker_loop(std::move(ends), config_); });
    }
    ~RunningWorker() { close(); }
    RunningWorker(const RunningWorker&) = delete;
    RunningWorker& operator=(const RunningWorker&) = delete;

    ai::AiWorkerLink& link() { return link_; }
    std::size_t pending() const { return link_.pending->load(); }

    // Closes the job channel and waits for the thread to end.
    void close() {
        link_.jobs.reset();
        if (thread_.joinable()) thread_.join();
    }

    ai::AiRequestId submit(ai::AiJob job) {
        const auto id = ai::submit_ai_job(link_, std::move(job));
        EXPECT_TRUE(id.has_value());
        return id.value_or(0);
    }

    // The next result, waiting up to 5 s; the console messages that came meanwhile are kept.
    std::optional<AiResult> next_result() {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end) {
            drain_console();
            if (auto r = link_.results.try_recv()) {
                drain_console();
                return r;
            }
            std::this_thread::sleep_for(2ms);
        }
        ADD_FAILURE() << "no result";
        return std::nullopt;
    }

    // Waits until at least `count` console messages came.
    void wait_console(std::size_t count) {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (messages.size() < count && std::chrono::steady_clock::now() < end) {
            drain_console();
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_GE(messages.size(), count);
    }

    std::vector<AiConsoleEntry> messages;

private:
    void drain_console() {
        while (auto m = link_.console.try_recv()) messages.push_back(std::move(*m));
    }

    ai::AiWorkerConfig config_;
    ai::AiWorkerLink link_;
    std::thread thread_;
};

ai::AiJob describe_job(std::string path = "/photos/IMG_0001.jpg", std::string image = "QUJD") {
    return ai::AiJob{0, ai::AiSingleJob{std::move(path), std::move(image), ai::AiTask::Describe, "llava:7b"}};
}

std::string error_of(const AiResult& r) {
    const auto* e = std::get_if<ai::AiError>(&r.outcome);
    return e ? e->text : "(no error: outcome " + std::to_string(r.outcome.index()) + ")";
}

// Every message names the request, the one final message comes last and all share the opening
// message's time and (unless `renamed`: a burst names the photos it sent once they are encoded)
// its name.
void expect_one_request(const std::vector<AiConsoleEntry>& msgs, ai::AiRequestId id, bool renamed = false) {
    ASSERT_GE(msgs.size(), 2u);
    for (std::size_t i = 0; i < msgs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(msgs[i].id, id);
        EXPECT_EQ(msgs[i].time, msgs[0].time);
        if (!renamed) {
            EXPECT_EQ(msgs[i].name, msgs[0].name);
        }
        const bool last = i + 1 == msgs.size();
        EXPECT_EQ(msgs[i].elapsed_ms.has_value(), last);
        EXPECT_EQ(msgs[i].streaming, !last);
    }
    EXPECT_EQ(msgs[0].response, "");
}

TEST(AiWorker, DescribesAPhotoEndToEnd) {
    FakeChat server(200, {{piece("Un chat ")}, {piece("sur un toit.")}, {piece("", true)}, {piece("ignoré")}});
    RunningWorker worker(config_for(server.endpoint()));
    const ai::AiRequestId id = worker.submit(describe_job());
    const auto result = worker.next_result();
    ASSERT_TRUE(result);

    // The request is the task's body; every task's bytes are checked below.
    const auto bodies = server.bodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_NE(bodies[0].find(R"("images":["QUJD"])"), std::string::npos) << bodies[0];

    EXPECT_EQ(result->id, id);
    EXPECT_EQ(result->path, "/photos/IMG_0001.jpg");
    const auto* d = std::get_if<ai::AiDescription>(&result->outcome);
    ASSERT_NE(d, nullptr) << error_of(*result);
    EXPECT_EQ(d->text, "Un chat sur un toit.");

    // Opening update, one update per piece with the whole answer so far, the final message.
    const auto& msgs = worker.messages;
    expect_one_request(msgs, id);
    std::vector<std::string> responses;
    for (const auto& m : msgs) responses.push_back(m.response);
    EXPECT_EQ(responses,
              (std::vector<std::string>{"", "Un chat ", "Un chat sur un toit.", "Un chat sur un toit."}));
    EXPECT_EQ(msgs[0].name, "IMG_0001.jpg");
    EXPECT_EQ(msgs[0].prompt, ai::PROMPT_DESCRIBE);
    EXPECT_EQ(msgs[0].time.size(), 8u);
    EXPECT_FALSE(msgs.back().error);
    EXPECT_EQ(worker.pending(), 0u);
}

// What reaches the server for each task is the request typed out in request_bodies.hpp, byte
// for byte, prompt included.
TEST(AiWorker, EveryTaskSendsItsExactBytes) {
    FakeChat server(200, {{piece("{}", true)}});
    RunningWorker worker(config_for(server.endpoint()));
    for (const request_bodies::TaskBody& c : request_bodies::kTaskBodies) {
        worker.submit(ai::AiJob{0, ai::AiSingleJob{"/photos/IMG_0001.jpg", std::string(request_bodies::kImage), c.task,
                                                   c.model}});
        ASSERT_TRUE(worker.next_result());
    }
    const auto bodies = server.bodies();
    ASSERT_EQ(bodies.size(), std::size(request_bodies::kTaskBodies));
    for (std::size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(bodies[i], request_bodies::kTaskBodies[i].body) << i;
}

// Every way a request fails ends it as an error: the console entry is closed with the error,
// in the user's language, and the count of pending requests goes back to 0.
TEST(AiWorker, EveryFailedEndingIsAnErrorAndReleasesTheCount) {
    struct Case {
        const char* name;
        int status;
        std::vector<Step> steps;
        std::string plain;
        std::chrono::milliseconds chat_limit;
        std::string error_fr;  // the error text, in each language
        std::string error_en;
    };
    const std::vector<Case> cases{
        {"missing model", 404, {}, R"({"error":"model 'llava:7b' not found"})", 2000ms,
         "Ollama a répondu HTTP 404 : model 'llava:7b' not found", "Ollama answered HTTP 404: model 'llava:7b' not found"},
        {"server error line", 200, {{piece("Un ")}, {"{\"error\":\"out of memory\"}\n"}}, {}, 2000ms,
         "Erreur d'Ollama : out of memory", "Ollama error: out of memory"},
        {"stall", 200, {{piece("Un ")}, {"", true}}, {}, 300ms, "Ollama ne répond plus (délai dépassé)",
         "Ollama stopped answering (timed out)"},
        {"broken stream", 200, {{piece("Un ")}, {"", false, true}}, {}, 2000ms, "Réponse interrompue", "Answer cut off"},
        {"no answer", 200, {{kDone}}, {}, 2000ms, "Réponse vide", "Empty answer"},
        {"white space only", 200, {{piece("  \n", true)}}, {}, 2000ms, "Réponse vide", "Empty answer"},
    };
    for (const bool english : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << (english ? ", en" : ", fr"));
        FakeChat server(c.status, c.steps, c.plain);
        ai::AiWorkerConfig config = config_for(server.endpoint(), c.chat_limit);
        config.english = [english] { return english; };
        RunningWorker worker(config);
        const ai::AiRequestId id = worker.submit(describe_job());
        const auto result = worker.next_result();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->id, id);
        EXPECT_EQ(error_of(*result), english ? c.error_en : c.error_fr);
        expect_one_request(worker.messages, id);
        EXPECT_TRUE(worker.messages.back().error);
        EXPECT_EQ(worker.messages.back().response, error_of(*result));
        EXPECT_EQ(worker.pending(), 0u);
    }
}

TEST(AiWorker, RefusedConnectionGivesTwoMessagesAndAnError) {
    RunningWorker worker(config_for({"127.0.0.1", testing_support::closed_loopback_port()}));
    const ai::AiRequestId id = worker.submit(describe_job());
    const auto result = worker.next_result();
    ASSERT_TRUE(result);
    EXPECT_EQ(error_of(*result), "Pas de connexion à Ollama");
    ASSERT_EQ(worker.messages.size(), 2u);
    expect_one_request(worker.messages, id);
    EXPECT_TRUE(worker.messages[1].error);
    EXPECT_EQ(worker.pending(), 0u);
}

TEST(AiWorker, JobWithoutItsImageSendsNothing) {
    FakeChat server(200, {{piece("Un chat", true)}});
    RunningWorker worker(config_for(server.endpoint()));
    const ai::AiRequestId id = worker.submit(describe_job("/p/a.jpg", ""));
    const auto result = worker.next_result();
    ASSERT_TRUE(result);
    EXPECT_EQ(error_of(*result), ai::kNoEncodedImage);
    expect_one_request(worker.messages, id);
    EXPECT_TRUE(server.bodies().empty());
    EXPECT_EQ(worker.pending(), 0u);
}

TEST(AiWorker, CancelEndsTheRunningJob) {
    STALLED_READ_CANCEL_OR_SKIP();
    // The read limit is far longer than the test: only the cancel can end the stall.
    FakeChat server(200, {{piece("Un ")}, {"", true}});
    RunningWorker worker(config_for(server.endpoint(), 20000ms));
    const ai::AiRequestId id = worker.submit(describe_job());
    worker.wait_console(2);  // the opening update and the first piece
    EXPECT_EQ(worker.pending(), 1u);
    EXPECT_EQ(worker.link().cancel->running(), id);
    EXPECT_FALSE(worker.link().cancel->cancel(id + 1));  // another request is not touched
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(worker.link().cancel->cancel(id));
    const auto result = worker.next_result();
    ASSERT_TRUE(result);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    EXPECT_EQ(error_of(*result), "Annulé");
    expect_one_request(worker.messages, id);
    EXPECT_TRUE(worker.messages.back().error);
    EXPECT_EQ(worker.pending(), 0u);
    EXPECT_FALSE(worker.link().cancel->running());
    EXPECT_FALSE(worker.link().cancel->cancel(id));  // over: nothing to cancel

    // The cancel does not carry over to the next job.
    ai::AiJob next = describe_job("/p/b.jpg");
    const ai::AiRequestId second = worker.submit(std::move(next));
    worker.wait_console(worker.messages.size() + 2);
    EXPECT_EQ(worker.link().cancel->running(), second);
    EXPECT_TRUE(worker.link().cancel->cancel(second));
    const auto r2 = worker.next_result();
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->id, second);
    EXPECT_EQ(worker.pending(), 0u);
}

TEST(AiWorker, SubmitToAGoneWorkerCountsNothing) {
    auto [link, ends] = ai::make_ai_worker_channels();
    { auto dropped = std::move(ends); }  // the worker's ends gone, as after its thread ended
    EXPECT_FALSE(ai::submit_ai_job(link, describe_job()).has_value());
    EXPECT_EQ(link.pending->load(), 0u);
}

TEST(AiWorker, QueuedJobsAreHandledInOrderBeforeTheWorkerEnds) {
    FakeChat server(200, {{piece("Réponse", true)}});
    RunningWorker worker(config_for(server.endpoint()));
    const ai::AiRequestId first = worker.submit(describe_job("/p/a.jpg"));
    const ai::AiRequestId second = worker.submit(describe_job("/p/b.jpg"));
    EXPECT_NE(first, second);
    worker.close();  // returns only once the thread ended
    const auto r1 = worker.next_result();
    const auto r2 = worker.next_result();
    ASSERT_TRUE(r1 && r2);
    EXPECT_EQ(r1->id, first);
    EXPECT_EQ(r1->path, "/p/a.jpg");
    EXPECT_EQ(r2->id, second);
    EXPECT_EQ(r2->path, "/p/b.jpg");
    // Every message of the first request comes before any of the second.
    const auto& msgs = worker.messages;
    const auto split = std::find_if(msgs.begin(), msgs.end(), [&](const AiConsoleEntry& m) { return m.id == second; });
    expect_one_request({msgs.begin(), split}, first);
    expect_one_request({split, msgs.end()}, second);
    EXPECT_EQ(worker.pending(), 0u);
}

decoder::PixelImage tiny(std::uint8_t shade) {
    decoder::PixelImage img{6, 4, std::vector<std::uint8_t>(6 * 4 * 4, shade)};
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
    return img;
}

// Loads "ok*" paths as tiny images of different shades; "missing*" is an error, "boom*" throws.
std::variant<decoder::PixelImage, std::string> fake_load(const std::filesystem::path& p) {
    const std::string name = p.filename().string();
    if (name.starts_with("missing")) return std::string("no such file");
    if (name.starts_with("boom")) throw std::runtime_error("decoder blew up");
    return tiny(static_cast<std::uint8_t>(name.size() * 20));
}

TEST(AiWorker, BurstShowsAndChoosesOnlyEncodedMembers) {
    FakeChat server(200, {{piece("{\"meilleure\": 2, ")}, {piece("\"note\": 4, \"raison\": \"Plus nette\"}", true)}});
    ai::AiWorkerConfig config = config_for(server.endpoint());
    config.load_image = fake_load;
    RunningWorker worker(config);
    const std::vector<std::string> paths{"/b/ok1.jpg", "/b/missing.jpg", "/b/ok333.jpg", "/b/boom.jpg"};
    const ai::AiRequestId id = worker.submit(ai::AiJob{0, ai::AiBurstJob{paths, "llava:7b", 512}});
    const auto result = worker.next_result();
    ASSERT_TRUE(result);

    // Only the two encoded members go with the request, under the burst prompt for 2 photos.
    const auto encoded = [&](std::size_t i) {
        return ai::encode_image_for_ai(std::get<decoder::PixelImage>(fake_load(paths[i])), 512);
    };
    const std::string prompt(request_bodies::kBurstPromptForTwo);
    const std::string body =
        R"J({"format":"json","messages":[{"content":"Voici 2 photos d'une même rafale, numérotées de 1 à 2.\n)J"
        R"J(Compare-les sur les critères suivants : netteté, exposition, composition, expressions (si portrait), instants décisifs.\n)J"
        R"J(Réponds UNIQUEMENT avec ce JSON, sans raisonnement préalable :\n)J"
        R"J({\"meilleure\": 0, \"note\": 0, \"raison\": \"\"}\n)J"
        R"J(- meilleure : numéro de la meilleure photo (entier entre 1 et 2)\n)J"
        R"J(- note      : ta note globale de 1 à 5 pour cette photo\n)J"
        R"J(- raison    : explication courte en français","images":[")J" +
        encoded(0) + R"J(",")J" + encoded(2) +
        R"J("],"role":"user"}],"model":"llava:7b","options":{"temperature":0.1},"stream":true})J";
    const auto bodies = server.bodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], body);

    // "meilleure" 2 is the second photo sent; the members that were not shown are not rejected.
    EXPECT_EQ(result->id, id);
    EXPECT_EQ(result->path, "/b/ok333.jpg");
    const auto* best = std::get_if<ai::AiBestOfBurst>(&result->outcome);
    ASSERT_NE(best, nullptr) << error_of(*result);
    EXPECT_EQ(best->best, "/b/ok333.jpg");
    EXPECT_EQ(best->members, (std::vector<std::string>{"/b/ok1.jpg", "/b/ok333.jpg"}));
    EXPECT_EQ(best->summary, "Plus nette (\u26054)");

    // The entry opens with the count of members; every later message names the count sent and
    // shows the prompt sent.
    const auto& msgs = worker.messages;
    expect_one_request(msgs, id, true);
    EXPECT_EQ(msgs.front().name, "Rafale (4 photos)");
    EXPECT_EQ(msgs.front().prompt, "Encodage des 4 photos\u2026");
    for (std::size_t i = 1; i < msgs.size(); ++i) {
        EXPECT_EQ(msgs[i].name, "Rafale (2 photos)") << i;
        EXPECT_EQ(msgs[i].prompt, prompt) << i;
    }
    EXPECT_GE(msgs.size(), 3u);
    EXPECT_FALSE(msgs.back().error);
    EXPECT_EQ(worker.pending(), 0u);
}

TEST(AiWorker, BurstWithNothingEncodedClosesItsEntryAndRejectsNothing) {
    FakeChat server(200, {{piece("{\"meilleure\": 1}", true)}});
    ai::AiWorkerConfig config = config_for(server.endpoint());
    config.load_image = fake_load;
    RunningWorker worker(config);
    const ai::AiRequestId id =
        worker.submit(ai::AiJob{0, ai::AiBurstJob{{"/b/missing1.jpg", "/b/boom2.jpg"}, "llava:7b", 512}});
    const auto result = worker.next_result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->id, id);
    EXPECT_EQ(result->path, "/b/missing1.jpg");
    EXPECT_EQ(error_of(*result), ai::kNoEncodedImage);
    EXPECT_TRUE(server.bodies().empty());
    ASSERT_EQ(worker.messages.size(), 2u);
    expect_one_request(worker.messages, id);
    EXPECT_EQ(worker.messages.back().name, "Rafale (2 photos)");
    EXPECT_TRUE(worker.messages.back().error);
    EXPECT_EQ(worker.messages.back().response, ai::kNoEncodedImage);
    EXPECT_EQ(worker.pending(), 0u);
}

TEST(AiWorker, BurstWithAnInvalidChoiceIsAnError) {
    FakeChat server(200, {{piece("{\"meilleure\": 3, \"note\": 4}", true)}});
    ai::AiWorkerConfig config = config_for(server.endpoint());
    config.load_image = fake_load;
    RunningWorker worker(config);
    worker.submit(ai::AiJob{0, ai::AiBurstJob{{"/b/ok1.jpg", "/b/ok22.jpg"}, "llava:7b", 512}});
    const auto result = worker.next_result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->path, "/b/ok1.jpg");
    EXPECT_TRUE(std::holds_alternative<ai::AiError>(result->outcome));
    EXPECT_TRUE(worker.messages.back().error);
    EXPECT_EQ(worker.pending(), 0u);
}

TEST(AiWorker, ConsoleTimesAndNames) {
    using std::chrono::system_clock;
    const struct {
        std::int64_t seconds;
        const char* text;
    } times[]{{0, "00:00:00"}, {86399, "23:59:59"}, {86400, "00:00:00"}, {1700000000 + 3661, "23:14:21"}, {-5, "00:00:00"}};
    for (const auto& t : times)
        EXPECT_EQ(ai::console_time_text(system_clock::time_point(std::chrono::seconds(t.seconds))), t.text) << t.seconds;

    EXPECT_EQ(ai::console_name_of("/photos/été/DSC_1.NEF"), "DSC_1.NEF");
    EXPECT_EQ(ai::console_name_of("/photos/été/Noël.NEF"), "Noël.NEF");
    // A name that is not text (bytes of POSIX names only) is not shown.
    if (testing_support::kNamesAreBytes) {
        EXPECT_EQ(ai::console_name_of("/photos/bad\xff.jpg"), "");
    }
    EXPECT_EQ(ai::console_name_of("/photos/"), "");
}

}  // namespace

}  // namespace ai_worker_test
