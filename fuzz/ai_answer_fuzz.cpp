// The readers of model answers: every task's parser, the burst choice and the JSON picking,
// on any text; plus the vision-model test on the same bytes as a model name.
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/tasks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (ai::AiTask task : {ai::AiTask::Describe, ai::AiTask::Rate, ai::AiTask::Develop, ai::AiTask::All}) {
        const ai::AiOutcome outcome = ai::parse_task_answer(task, text);
        if (const auto* r = std::get_if<ai::AiRating>(&outcome))
            if (r->artistic > ai::kMaxAiRating || r->technical > ai::kMaxAiRating || r->overall > ai::kMaxAiRating)
                std::abort();
        if (const auto* f = std::get_if<ai::AiFull>(&outcome))
            if (f->artistic > ai::kMaxAiRating || f->technical > ai::kMaxAiRating || f->overall > ai::kMaxAiRating)
                std::abort();
    }
    if (auto picked = ai::extract_json_object(text)) {
        if (picked->empty() || picked->front() != '{' || picked->back() != '}') std::abort();
    }
    const std::vector<std::string> sent{"/a.jpg", "/b.jpg", "/c.jpg"};
    const ai::AiOutcome burst = ai::parse_burst_answer(text, sent);
    if (const auto* b = std::get_if<ai::AiBestOfBurst>(&burst)) {
        if (b->best != sent[0] && b->best != sent[1] && b->best != sent[2]) std::abort();
        if (b->members != sent) std::abort();
    }
    (void)ai::is_vision_model(text);
    return 0;
}
