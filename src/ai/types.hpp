#pragma once
// What the application keeps of the local AI assistant.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ai {

enum class OllamaStatus : std::uint8_t { Checking = 0, Running = 1, NotRunning = 2 };

// A single-photo AI task.
enum class AiTask : std::uint8_t { Describe = 0, Rate = 1, Develop = 2, All = 3 };

// One model installed on the local server.
struct OllamaModel {
    std::string name;
    float size_gib = 0.0f;  // size in units of 2^30 bytes
};

// One message of the AI console, and the record the console keeps per request.
struct AiConsoleEntry {
    std::string time;  // "HH:MM:SS" (UTC) of the request's start
    std::string name;
    std::string prompt;
    std::string response;
    std::optional<std::uint64_t> elapsed_ms;  // present only on the final message
    bool error = false;
    bool streaming = false;
};

// Long edge of the images sent to the local AI, with their labels.
struct AiResolution {
    std::uint32_t pixels;
    const char* label_fr;
    const char* label_en;
};
inline constexpr std::array<AiResolution, 3> AI_RESOLUTIONS{{
    {512, "512 px (rapide)", "512 px (fast)"},
    {768, "768 px", "768 px"},
    {1024, "1024 px (qualité)", "1024 px (quality)"},
}};
inline constexpr std::uint32_t kDefaultAiResolution = 768;

// The application's handle on the running AI worker. Its channels come with the worker.
struct AiWorker {
    std::shared_ptr<std::atomic<std::size_t>> pending = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace ai
