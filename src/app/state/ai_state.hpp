#pragma once
// What the application keeps of the local AI assistant: the server's state, the models, the
// worker and the console. Kept across folder openings.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai/types.hpp"
#include "app/state/common.hpp"
#include "base/channel.hpp"

namespace app {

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
    std::optional<base::Receiver<std::string>> pull_receiver;
};

}  // namespace app
