#pragma once
// What the application keeps of the local AI assistant.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ai {

enum class OllamaStatus : std::uint8_t { Checking = 0, Running = 1, NotRunning = 2 };

// A single-photo AI task.
enum class AiTask : std::uint8_t { Describe = 0, Rate = 1, Develop = 2, All = 3 };

// Develop corrections as the model proposed them, not yet held to their ranges.
struct AiDevelopValues {
    float exposure = 0, contrast = 0, highlights = 0, shadows = 0, whites = 0, blacks = 0;
    float clarity = 0, texture = 0, dehaze = 0, vibrance = 0, saturation = 0, temperature = 0, tint = 0;
    bool operator==(const AiDevelopValues&) const = default;
};

// What one AI answer gives. Ratings are 0..5.
struct AiDescription { std::string text; };
struct AiRating {
    std::string comment;
    std::uint8_t artistic = 0, technical = 0, overall = 0;
};
struct AiDevelop { AiDevelopValues values; };
struct AiFull {
    std::string description, comment;
    std::uint8_t artistic = 0, technical = 0, overall = 0;
    AiDevelopValues develop;
};
struct AiBestOfBurst {
    std::string best;                  // path of the chosen photo
    std::vector<std::string> members;  // the photos the model was shown, chosen one included
    std::string summary;
};
struct AiError { std::string text; };
using AiOutcome = std::variant<AiDescription, AiRating, AiDevelop, AiFull, AiBestOfBurst, AiError>;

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
    std::uint64_t id = 0;  // the request the message belongs to (its result carries the same)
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
