#pragma once

// A stand-in for the model server, for tests: cpp-httplib's server on an ephemeral loopback
// port, run on a thread of the test, with helpers for streamed NDJSON replies, stalls and cuts.

#include "ai/ollama_client.hpp"
#include "support/closed_port.hpp"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The first line of a test that cancels a request stalled in its read. On Windows the client's
// stop() shuts the socket down, which wakes no WSAPoll waiting on it: the read ends only at
// its time-out. (A fault of the Windows build still open.)
#ifdef _WIN32
#define STALLED_READ_CANCEL_OR_SKIP() \
    GTEST_SKIP() << "Windows: a stalled read ends only at its time-out (shutdown wakes no WSAPoll)"
#else
#define STALLED_READ_CANCEL_OR_SKIP() static_cast<void>(0)
#endif

namespace fake_ollama {

// Handlers that stall wait on `released`, which the destructor raises before stopping.
class FakeServer {
public:
    explicit FakeServer(const std::function<void(httplib::Server&, FakeServer&)>& routes) {
        routes(server_, *this);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FakeServer() {
        released = true;
        server_.stop();
        thread_.join();
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return port_; }
    ai::OllamaEndpoint endpoint() const { return {"127.0.0.1", port_}; }

    // Waits until released (or `limit` passed), in short steps.
    void stall(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!released && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::atomic<bool> released{false};
    std::mutex mutex;
    std::string last_body;
    std::string last_content_type;

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

// One step of a streamed reply: bytes to send after a pause; `stall` waits for the release;
// `cut` closes the connection without ending the body.
struct Step {
    std::string bytes;
    std::chrono::milliseconds pause{0};
    bool stall = false;
    bool cut = false;
};

inline void stream(httplib::Response& res, FakeServer& fake, std::vector<Step> steps) {
    res.set_chunked_content_provider("application/x-ndjson", [steps, &fake](std::size_t, httplib::DataSink& sink) {
        for (const auto& s : steps) {
            if (s.pause.count() > 0) std::this_thread::sleep_for(s.pause);
            if (s.stall) fake.stall();
            if (s.cut) return false;
            if (!s.bytes.empty() && !sink.write(s.bytes.data(), s.bytes.size())) return false;
        }
        sink.done();
        return true;
    });
}

// A server whose POST `path` records the request and streams `steps` with `status`.
inline std::unique_ptr<FakeServer> streaming_server(const char* path, std::vector<Step> steps, int status = 200) {
    return std::make_unique<FakeServer>([=](httplib::Server& s, FakeServer& fake) {
        s.Post(path, [=, &fake](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(fake.mutex);
                fake.last_body = req.body;
                fake.last_content_type = req.get_header_value("Content-Type");
            }
            res.status = status;
            stream(res, fake, steps);
        });
    });
}

// A server whose /api/tags reply trickles in: one byte every 50 ms, each well within any read
// time-out, for 5 s (far longer than the tests let a model list take) or until released.
inline std::unique_ptr<FakeServer> trickling_tags_server(std::function<void()> on_request = {}) {
    return std::make_unique<FakeServer>([on_request](httplib::Server& s, FakeServer& fake) {
        s.Get("/api/tags", [on_request, &fake](const httplib::Request&, httplib::Response& res) {
            if (on_request) on_request();
            res.set_chunked_content_provider("application/json", [&fake](std::size_t, httplib::DataSink& sink) {
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (!fake.released && std::chrono::steady_clock::now() < end) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    if (!sink.write(" ", 1)) return false;
                }
                sink.done();
                return true;
            });
        });
    });
}

// Time-outs short enough for tests; `read` bounds every read.
inline ai::OllamaTimeouts quick(std::chrono::milliseconds read = std::chrono::milliseconds(2000)) {
    ai::OllamaTimeouts t;
    t.connect = std::chrono::milliseconds(1000);
    t.write = std::chrono::milliseconds(1000);
    t.check = read;
    t.list = read;
    t.chat = read;
    t.pull = read;
    return t;
}

// A loopback port nobody listens on.
inline int closed_port() { return testing_support::closed_loopback_port(); }

// One NDJSON line of a chat reply.
inline std::string chat_line(const std::string& content, bool done = false) {
    return "{\"model\":\"m\",\"message\":{\"role\":\"assistant\",\"content\":\"" + content + "\"},\"done\":" +
           (done ? "true" : "false") + "}\n";
}

}  // namespace fake_ollama
