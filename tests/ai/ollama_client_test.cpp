/*
 * Drives ai::OllamaClient over real HTTP against fake servers on the local machine, covering the
 * model list, streamed chat and model pull. A server is given its replies as timed steps, the
 * client turns them into text pieces or progress callbacks, and the reply's error tells how the
 * exchange ended. Time limits are chosen well apart from the durations asserted, so a test can
 * tell which mechanism ended a call. Data the server's thread records is read under its mutex.
 */
#include "ai/ollama_client.hpp"

#include "ai/fake_ollama.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace ai_ollama_client_test {

namespace {

using namespace std::chrono_literals;
using ai::OllamaFailure;

using namespace fake_ollama;

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST(OllamaModelList, ReadsNamesAndSizes) {
    // Entries whose name is absent or not a string, and entries that are not objects, are skipped:
    // 14 go in and 11 come out. An empty name is kept. A size counts only as a non-negative
    // integer that fits 64 bits, otherwise it is 0, so 4.5e9 and 2.0 give 0 as well.
    const auto models = nlohmann::json::parse(R"([
        {"name":"llava:7b","size":1073741824},
        {"size":5},
        {"name":42,"size":1073741824},
        {"name":"exp","size":4.5e9},
        {"name":"frac","size":2.0},
        {"name":"neg","size":-1073741824},
        {"name":"str","size":"1073741824"},
        {"name":"none"},
        {"name":"big","size":18446744073709551615},
        {"name":"over","size":18446744073709551616},
        {"name":"half","size":536870912},
        "llava",
        {"name":"","size":0},
        {"name":"caf\u00e9","size":3221225472}
    ])");
    const auto list = ai::parse_model_list(models);
    // Sizes are bytes divided by 2^30: 536870912 gives 0.5 and 3221225472 gives 3. The largest
    // 64-bit value becomes 2^34 once rounded to float, while one more no longer fits and gives 0.
    // These results are exact in float, which allows EXPECT_EQ.
    const std::vector<std::pair<std::string, float>> expected = {
        {"llava:7b", 1.0f}, {"exp", 0.0f}, {"frac", 0.0f}, {"neg", 0.0f}, {"str", 0.0f}, {"none", 0.0f},
        {"big", 17179869184.0f}, {"over", 0.0f}, {"half", 0.5f}, {"", 0.0f}, {"caf\xc3\xa9", 3.0f}};
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].name, expected[i].first) << i;
        EXPECT_EQ(list[i].size_gib, expected[i].second) << list[i].name;
    }
    EXPECT_TRUE(ai::parse_model_list(nlohmann::json::array()).empty());
    // An object instead of an array gives an empty list, not an exception.
    EXPECT_TRUE(ai::parse_model_list(nlohmann::json::object()).empty());
}

TEST(OllamaClient, ListsModelsAndChecksTheServer) {
    FakeServer fake([](httplib::Server& s, FakeServer&) {
        s.Get("/api/tags", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"models":[{"name":"llava:7b","size":4733363377},{"name":null},{"name":"moondream"}]})",
                            "application/json");
        });
    });
    const ai::OllamaClient client(fake.endpoint(), quick());
    EXPECT_TRUE(client.server_running());
    const auto reply = client.list_models();
    ASSERT_FALSE(reply.error) << ai::describe(reply.error);
    // The entry with a null name is left out, while the one without a size stays, so a model of
    // unknown size can still be chosen.
    ASSERT_EQ(reply.models.size(), 2u);
    EXPECT_EQ(reply.models[0].name, "llava:7b");
    EXPECT_FLOAT_EQ(reply.models[0].size_gib, 4733363377.0f / 1073741824.0f);
    EXPECT_EQ(reply.models[1].name, "moondream");
}

// The server counts as running when it answers with status 200, even if the body is not JSON;
// list_models reports that body as BadReply. Valid JSON without a usable models array is no error,
// just an empty list.
TEST(OllamaClient, ModelListFailuresAreErrors) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        OllamaFailure failure;
        bool running;
        std::size_t models;
    };
    const Case cases[] = {
        {"server error", 500, R"({"error":"boom"})", OllamaFailure::Status, false, 0},
        {"not found", 404, "404 page not found", OllamaFailure::Status, false, 0},
        {"no JSON", 200, "<html>", OllamaFailure::BadReply, true, 0},
        {"no models key", 200, R"({"other":[]})", OllamaFailure::None, true, 0},
        {"models not an array", 200, R"({"models":{"name":"x"}})", OllamaFailure::None, true, 0},
        {"empty models", 200, R"({"models":[]})", OllamaFailure::None, true, 0},
    };
    for (const auto& c : cases) {
        // The handlers refer to the current case, so each round has its own server, which is gone
        // before the case changes.
        FakeServer fake([&](httplib::Server& s, FakeServer&) {
            s.Get("/api/tags", [&](const httplib::Request&, httplib::Response& res) {
                res.status = c.status;
                res.set_content(c.body, "application/json");
            });
        });
        const ai::OllamaClient client(fake.endpoint(), quick());
        EXPECT_EQ(client.server_running(), c.running) << c.name;
        const auto reply = client.list_models();
        EXPECT_EQ(reply.error.failure, c.failure) << c.name;
        EXPECT_EQ(reply.models.size(), c.models) << c.name;
    }
    FakeServer fake([](httplib::Server& s, FakeServer&) {
        s.Get("/api/tags", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content(R"({"error":"boom"})", "application/json");
        });
    });
    // For an error status, the text under the body's "error" key becomes the detail.
    EXPECT_EQ(ai::OllamaClient(fake.endpoint(), quick()).list_models().error.detail, "boom");
}

TEST(OllamaClient, RefusedConnectionReturnsAtOnce) {
    // With a limit of 5 s, finishing all four calls within 2 s shows that a refused connection is
    // reported directly and not waited out.
    const ai::OllamaClient client({"127.0.0.1", closed_port()}, quick(5000ms));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.server_running());
    EXPECT_EQ(client.list_models().error.failure, OllamaFailure::Connection);
    const auto chat = client.chat("{}");
    EXPECT_EQ(chat.error.failure, OllamaFailure::Connection);
    EXPECT_FALSE(chat.error.detail.empty());
    EXPECT_EQ(client.pull("llava").error.failure, OllamaFailure::Connection);
    EXPECT_LT(seconds_since(t0), 2.0);
}

// Accepts only a plain dotted IPv4 address whose first part is 127. A host name is refused even
// when it is localhost, as it would depend on name resolution; so are a part of 256, a wrong
// number of parts, a leading zero and a trailing space.
TEST(OllamaClient, ContactsLoopbackOnly) {
    EXPECT_EQ(std::string(ai::OLLAMA_BASE_URL), "http://127.0.0.1:11434");
    EXPECT_EQ(ai::OLLAMA_BASE_URL.size(), 22u);
    const ai::OllamaEndpoint defaults;
    EXPECT_EQ(defaults.host, "127.0.0.1");
    EXPECT_EQ(defaults.port, 11434);
    const std::pair<const char*, bool> hosts[] = {
        {"127.0.0.1", true},  {"127.1.2.3", true},   {"localhost", false}, {"10.0.0.1", false},
        {"192.0.2.1", false}, {"127.0.0.256", false}, {"127.0.0", false},  {"127.0.0.1.5", false},
        {"", false},          {"0127.0.0.1", false}, {"127.0.0.1 ", false}, {"example.com", false},
    };
    for (const auto& [host, loopback] : hosts) EXPECT_EQ(ai::is_loopback_host(host), loopback) << host;

    // A non-loopback address is refused before anything is sent.
    const ai::OllamaClient client({"192.0.2.1", 11434}, quick(5000ms));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.server_running());
    // Client, not Connection, is the sign that no connection was tried. The 0.5 s bound backs this
    // up, being a tenth of the limit given to the client.
    EXPECT_EQ(client.list_models().error.failure, OllamaFailure::Client);
    EXPECT_EQ(client.chat("{}").error.failure, OllamaFailure::Client);
    EXPECT_EQ(client.pull("x").error.failure, OllamaFailure::Client);
    EXPECT_LT(seconds_since(t0), 0.5);
}

// Each step is a chunk of the body, sent without regard to line ends. The cut line is joined into
// "chat"; the line with two objects, the invalid UTF-8, the non-JSON text and content that is not
// a string add nothing and do not end the chat. "done" ends it only as the boolean true: the
// string "true" does not, though that line's "." is still taken.
TEST(OllamaClient, ChatStreamsPiecesAsTheyCome) {
    auto fake = streaming_server("/api/chat", {
        {chat_line("Un "), 20ms},
        {"{\"message\":{\"content\":\"ch", 20ms},  // a line cut across chunks
        {"at\"},\"done\":false}\r\n", 20ms},        // CR LF
        {"\n"},                                       // empty line
        {"{\"message\":{\"content\":\"X\"}}{\"message\":{\"content\":\"Y\"}}\n"},  // two on one line
        {"{\"message\":{\"content\":\"\xff\"}}\n"},  // invalid UTF-8
        {"not json\n"},
        {"{\"message\":{\"content\":7}}\n"},          // content not a string
        {"{\"message\":\"flat\"}\n"},
        {chat_line(" gris"), 20ms},
        {"{\"done\":\"true\",\"message\":{\"content\":\".\"}}\n"},  // "done" as a string
        {"{\"done\":false,\"message\":{\"content\":\"\"}}\n"},
        {"{\"done\":true}\n"},
        {chat_line(" after the end")},
    });
    const ai::OllamaClient client(fake->endpoint(), quick());
    std::vector<std::string> pieces;
    const std::string body = R"({"messages":[{"content":"décris","images":[],"role":"user"}],"model":"m","stream":true})";
    // The callback gets non-empty pieces only, so the line with empty content does not show up in
    // pieces. Joined, they must equal reply.text.
    const auto reply = client.chat(body, [&](std::string_view p) { pieces.emplace_back(p); });
    ASSERT_FALSE(reply.error) << ai::describe(reply.error);
    EXPECT_EQ(reply.text, "Un chat gris.");
    EXPECT_EQ(pieces, (std::vector<std::string>{"Un ", "chat", " gris", "."}));
    std::lock_guard lock(fake->mutex);
    // The body must arrive byte for byte, including the accented letter, since the caller builds
    // the JSON and the client only sends it.
    EXPECT_EQ(fake->last_body, body);
    EXPECT_EQ(fake->last_content_type, "application/json");
}

// The second line has neither a line feed nor "done", so its "b" comes out only if the reader is
// finished when the body ends. Such an end counts as success as long as there was some text.
TEST(OllamaClient, ChatWithoutDoneEndsAtTheEndOfTheBody) {
    auto fake = streaming_server("/api/chat", {{chat_line("a")}, {"{\"message\":{\"content\":\"b\"}}"}});
    const auto reply = ai::OllamaClient(fake->endpoint(), quick()).chat("{}");
    ASSERT_FALSE(reply.error) << ai::describe(reply.error);
    EXPECT_EQ(reply.text, "ab");
}

// A reply that must end as an error: its status and steps, the failure and the detail expected
// (nullptr: any detail).
struct FailureCase {
    const char* name;
    int status;
    std::vector<Step> steps;
    OllamaFailure failure;
    const char* detail;
};

// A chat that yields no text must say why. With an error status the body is searched for an
// "error" text and is otherwise ignored, so even a well-formed answer under status 400 gives no
// detail. Under status 200 an error line wins over text already received, a connection cut midway
// is Stream, and a complete stream without text is Empty.
TEST(OllamaClient, ChatFailuresAreErrorsNotEmptyAnswers) {
    const std::vector<FailureCase> cases = {
        {"missing model", 404, {{"{\"error\":\"model \\\"llava\\\" not found, try pulling it first\"}"}},
         OllamaFailure::Status, "model \"llava\" not found, try pulling it first"},
        {"server error without JSON", 500, {{"Internal Server Error"}}, OllamaFailure::Status, ""},
        {"status with an answer-like body", 400, {{chat_line("text", true)}}, OllamaFailure::Status, ""},
        {"error line in the stream", 200, {{chat_line("par")}, {"{\"error\":\"out of memory\"}\n"}},
         OllamaFailure::ServerError, "out of memory"},
        {"broken stream", 200, {{chat_line("par"), 10ms}, {"", 10ms, false, true}}, OllamaFailure::Stream, nullptr},
        {"broken before any line", 200, {{"", 10ms, false, true}}, OllamaFailure::Stream, nullptr},
        {"empty answer", 200, {{chat_line("", true)}}, OllamaFailure::Empty, ""},
        {"empty body", 200, {}, OllamaFailure::Empty, ""},
        {"only unreadable lines", 200, {{"garbage\n{\"x\":1}\n"}}, OllamaFailure::Empty, ""},
    };
    for (const auto& c : cases) {
        auto fake = streaming_server("/api/chat", c.steps, c.status);
        const auto reply = ai::OllamaClient(fake->endpoint(), quick()).chat("{}");
        EXPECT_EQ(reply.error.failure, c.failure) << c.name << ": " << ai::describe(reply.error);
        // A null detail marks failures whose wording is left open, such as a broken stream.
        if (c.detail != nullptr) {
            EXPECT_EQ(reply.error.detail, c.detail) << c.name;
        }
        // The status field is compared only for Status failures; the other cases all use 200.
        if (c.failure == OllamaFailure::Status) {
            EXPECT_EQ(reply.error.status, c.status) << c.name;
        }
    }
}

// The server sends one piece and then goes silent, so the 300 ms read limit has to end the call.
// The lower bound, with 50 ms of slack, shows that the client did wait.
TEST(OllamaClient, StalledChatEndsAtTheReadLimit) {
    auto fake = streaming_server("/api/chat", {{chat_line("début")}, {"", 0ms, true}, {chat_line("fin", true)}});
    const ai::OllamaClient client(fake->endpoint(), quick(300ms));
    const auto t0 = std::chrono::steady_clock::now();
    const auto reply = client.chat("{}");
    const double took = seconds_since(t0);
    EXPECT_EQ(reply.error.failure, OllamaFailure::Timeout) << ai::describe(reply.error);
    // Text received before the failure is kept in the reply, so callers must look at error before
    // treating text as a full answer.
    EXPECT_EQ(reply.text, "début");
    EXPECT_GE(took, 0.25);
    EXPECT_LT(took, 2.0);
}

// Here the handler blocks before it has produced any response, so the wait is for the status line
// and headers rather than for body data. It has to end as the same Timeout.
TEST(OllamaClient, StalledHeadIsATimeOut) {
    FakeServer fake([](httplib::Server& s, FakeServer& f) {
        s.Post("/api/chat", [&f](const httplib::Request&, httplib::Response& res) {
            f.stall();
            res.set_content(chat_line("late", true), "application/x-ndjson");
        });
    });
    const auto t0 = std::chrono::steady_clock::now();
    const auto reply = ai::OllamaClient(fake.endpoint(), quick(300ms)).chat("{}");
    EXPECT_EQ(reply.error.failure, OllamaFailure::Timeout) << ai::describe(reply.error);
    EXPECT_LT(seconds_since(t0), 2.0);
}

// The model list is read on the server check's thread: a reply that trickles in, or never
// ends, is cut at the list's whole time, and one larger than its size limit is refused.
TEST(OllamaClient, ModelListEndsWithinItsTimeAndSize) {
    const std::string list = R"({"models":[{"name":"llava:7b","size":1073741824}]})";
    const auto trickle = trickling_tags_server();
    FakeServer whole([&](httplib::Server& s, FakeServer&) {
        s.Get("/api/tags", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(list, "application/json");
        });
    });
    // Holds a reference to its server, so trickle and whole are declared before the cases and
    // outlive them.
    struct Case {
        const char* name;
        const FakeServer& server;
        std::size_t max_bytes;
        OllamaFailure failure;
        std::size_t models;
    };
    // The size limit is inclusive: a body of exactly max_bytes is read, and one byte less in the
    // limit makes the same body TooLarge with no models.
    const Case cases[] = {
        {"a trickle past the whole time", *trickle, 1u << 20, OllamaFailure::Timeout, 0},
        {"a reply over the size", whole, list.size() - 1, OllamaFailure::TooLarge, 0},
        {"a reply of exactly the size", whole, list.size(), OllamaFailure::None, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ai::OllamaTimeouts t = quick(1000ms);
        // Shorter than the 1 s read limit, because a server that keeps sending small amounts never
        // trips a limit on single reads. Only the bound on the whole exchange stops it.
        t.list_whole = 400ms;
        t.list_max_bytes = c.max_bytes;
        const auto t0 = std::chrono::steady_clock::now();
        const auto reply = ai::OllamaClient(c.server.endpoint(), t).list_models();
        EXPECT_EQ(reply.error.failure, c.failure) << ai::describe(reply.error);
        EXPECT_EQ(reply.models.size(), c.models);
        EXPECT_LT(seconds_since(t0), 2.0);
    }
}

TEST(OllamaClient, CancelEndsAStalledChatAndAPull) {
    STALLED_READ_CANCEL_OR_SKIP();
    for (const char* path : {"/api/chat", "/api/pull"}) {
        // One set of steps serves both paths: the first line holds a chat piece, the second a pull
        // status, and then the server stalls. Whichever path is used, its callback runs at least
        // once before the silence.
        auto fake = streaming_server(path, {{chat_line("a")}, {"{\"status\":\"pulling\"}\n"}, {"", 0ms, true}});
        const ai::OllamaClient client(fake->endpoint(), quick(30000ms));
        std::atomic<bool> cancel{false};
        std::atomic<int> seen{0};
        // Waits for the first callback so that the request is known to be under way, then 50 ms
        // more to let the client settle into the stalled read. The flag thus has to interrupt a
        // blocked read, not merely be noticed between lines.
        std::thread canceller([&] {
            while (seen.load() == 0) std::this_thread::sleep_for(2ms);
            std::this_thread::sleep_for(50ms);
            cancel = true;
        });
        const auto t0 = std::chrono::steady_clock::now();
        ai::OllamaError error;
        if (std::string(path) == "/api/chat") {
            error = client.chat("{}", [&](std::string_view) { ++seen; }, &cancel).error;
        } else {
            error = client.pull("llava", [&](const ai::PullProgress&) { ++seen; }, &cancel).error;
        }
        canceller.join();
        EXPECT_EQ(error.failure, OllamaFailure::Cancelled) << path << ": " << ai::describe(error);
        // The read limit is 30 s, so ending within 2 s can only come from the cancel flag.
        EXPECT_LT(seconds_since(t0), 2.0) << path;
    }
}

TEST(OllamaClient, CancelRaisedBeforehandSendsNothing) {
    // Declared before the server, whose handler counts into it, so it outlives the server.
    std::atomic<int> requests{0};
    FakeServer fake([&](httplib::Server& s, FakeServer&) {
        s.Post("/api/chat", [&](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.set_content(chat_line("x", true), "application/x-ndjson");
        });
    });
    std::atomic<bool> cancel{true};
    EXPECT_EQ(ai::OllamaClient(fake.endpoint(), quick()).chat("{}", {}, &cancel).error.failure, OllamaFailure::Cancelled);
    // An error alone would not prove that nothing was sent; the count of handled requests does.
    EXPECT_EQ(requests.load(), 0);
}

// Every JSON object up to "success" gives one report, the blank line gives none and the line after
// "success" is not read, hence seven. A status that is not a string is reported as empty text.
TEST(OllamaClient, PullReportsStatusLines) {
    auto fake = streaming_server("/api/pull", {
        {"{\"status\":\"pulling manifest\"}\n", 10ms},
        {"{\"status\":\"pulling 170370233dd5\",\"digest\":\"sha256:17\",\"total\":4108916384,\"completed\":0}\n", 10ms},
        {"{\"status\":\"pulling 170370233dd5\",\"total\":4108916384,\"completed\":2054458192}\r\n", 10ms},
        {"\n"},
        {"{\"status\":\"odd\",\"total\":-5,\"completed\":1.5}\n"},
        {"{\"status\":7}\n"},
        {"{\"status\":\"verifying sha256 digest\"}\n"},
        {"{\"status\":\"success\"}\n"},
        {"{\"status\":\"after\"}\n"},
    });
    const ai::OllamaClient client(fake->endpoint(), quick());
    std::vector<ai::PullProgress> seen;
    const auto reply = client.pull("llava:7b", [&](const ai::PullProgress& p) { seen.push_back(p); });
    ASSERT_FALSE(reply.error) << ai::describe(reply.error);
    {
        std::lock_guard lock(fake->mutex);
        EXPECT_EQ(fake->last_body, R"({"model":"llava:7b","stream":true})");
        EXPECT_EQ(fake->last_content_type, "application/json");
    }
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[0].status, "pulling manifest");
    EXPECT_FALSE(seen[0].has_total);
    // Byte counts of real models go beyond a signed 32-bit integer, as 4108916384 does.
    EXPECT_EQ(seen[2].total, 4108916384u);
    EXPECT_EQ(seen[2].completed, 2054458192u);
    EXPECT_TRUE(seen[2].has_total && seen[2].has_completed);
    EXPECT_EQ(seen[3].status, "odd");
    // A negative total and a fractional completed are treated as absent, so the flags must be
    // tested before the numbers are used.
    EXPECT_FALSE(seen[3].has_total);
    EXPECT_FALSE(seen[3].has_completed);
    EXPECT_EQ(seen[4].status, "");
    EXPECT_EQ(seen[6].status, "success");
}

// A pull succeeds only if some status is exactly "success"; "unsuccessful" contains the word and
// still ends as Empty. An error line under status 200 is a ServerError, because the server can
// fail after the headers have gone out.
TEST(OllamaClient, PullFailuresAreErrors) {
    const std::vector<FailureCase> cases = {
        {"unknown model", 500, {{"{\"error\":\"pull model manifest: file does not exist\"}"}}, OllamaFailure::Status,
         "pull model manifest: file does not exist"},
        {"error line", 200, {{"{\"status\":\"pulling manifest\"}\n{\"error\":\"disk full\"}\n"}},
         OllamaFailure::ServerError, "disk full"},
        {"no success", 200, {{"{\"status\":\"pulling manifest\"}\n"}}, OllamaFailure::Empty, ""},
        {"unsuccessful is not success", 200, {{"{\"status\":\"unsuccessful\"}\n"}}, OllamaFailure::Empty, ""},
        {"broken", 200, {{"{\"status\":\"pulling manifest\"}\n"}, {"", 10ms, false, true}}, OllamaFailure::Stream, nullptr},
        {"stalled", 200, {{"{\"status\":\"pulling manifest\"}\n"}, {"", 0ms, true}}, OllamaFailure::Timeout, nullptr},
    };
    for (const auto& c : cases) {
        auto fake = streaming_server("/api/pull", c.steps, c.status);
        // The short read limit is there for the stalled case, which lasts until it expires.
        const auto reply = ai::OllamaClient(fake->endpoint(), quick(300ms)).pull("m");
        EXPECT_EQ(reply.error.failure, c.failure) << c.name << ": " << ai::describe(reply.error);
        if (c.detail != nullptr) {
            EXPECT_EQ(reply.error.detail, c.detail) << c.name;
        }
    }
}

TEST(OllamaClient, PullBodyEscapesTheName) {
    EXPECT_EQ(ai::OllamaClient::pull_body("a\"b\\c:é"), "{\"model\":\"a\\\"b\\\\c:\xc3\xa9\",\"stream\":true}");
}

}  // namespace

}  // namespace ai_ollama_client_test
