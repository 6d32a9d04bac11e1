#pragma once
// What the application keeps of the local AI assistant: the server's state, the models, the
// worker and the console. Kept across folder openings.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ai/ollama_client.hpp"
#include "ai/pull.hpp"
#include "ai/types.hpp"
#include "ai/worker.hpp"
#include "app/state/common.hpp"
#include "base/channel.hpp"

namespace app {

// What one server check found: whether the server answers and, when asked for, its models.
struct AiCheckAnswer {
    bool running = false;
    std::optional<std::vector<ai::OllamaModel>> models;
};

// A request for a photo that has no image for the AI yet.
struct AiWaitingRequest {
    ai::AiRequestId id = 0;
    Path photo;
    ai::AiTask task = ai::AiTask::Describe;
};

struct AiState {
    std::uint32_t ai_resolution = ai::kDefaultAiResolution;
    std::string ai_model;
    std::vector<ai::OllamaModel> ai_models;
    bool ai_models_fetched = false;
    ai::OllamaStatus ollama_status = ai::OllamaStatus::Checking;
    Instant last_ai_check;
    std::vector<ai::AiConsoleEntry> ai_console;
    std::string pull_status;
    std::optional<std::string> ai_pull_text;
    std::optional<std::vector<Path>> burst_rating_pending;
    std::optional<ai::AiWorker> ai_worker;
    std::optional<base::Receiver<ai::PullLine>> pull_receiver;
    // The model name typed in the Local AI section's pull field (not necessarily installed).
    std::string ai_pull_name;
    // Raised to end the running model download; a fresh flag per download.
    std::shared_ptr<std::atomic<bool>> pull_cancel;
    // Where the local model server is and how long each exchange may wait (tests use a fake server).
    ai::OllamaEndpoint ollama_endpoint;
    ai::OllamaTimeouts ollama_timeouts;
    // The started worker's channels and cancel control (present with `ai_worker`, sharing its count).
    std::optional<ai::AiWorkerLink> ai_link;
    // The answer of the server check running off the UI thread; absent while none runs.
    std::optional<base::Receiver<AiCheckAnswer>> ai_check_receiver;
    // Requests whose photo has no image decoded yet: sent when it arrives, in this order.
    std::vector<AiWaitingRequest> ai_waiting;
    // Per request sent and not yet answered: its photos as sent, and where each is now.
    std::map<ai::AiRequestId, std::vector<std::pair<std::string, Path>>> ai_sent_photos;
};

}  // namespace app
