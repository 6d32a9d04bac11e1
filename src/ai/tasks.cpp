/*
 * Builds the chat requests for the AI tasks and reads the finished answers back into an AiOutcome.
 * A single-photo request goes from task_settings through task_chat_body to chat_body; a burst
 * request first drops photos without an encoded image. On the way back, the answer's JSON part is
 * cut out and parsed, then read field by field, with missing or mistyped fields falling back to
 * empty or zero. The numbering of a burst's `sent` list links the two directions:
 * parse_burst_answer must get the same list, in the same order, that the request was built from.
 */
#include "ai/tasks.hpp"

#include <algorithm>
#include <array>

#include <unicode/uchar.h>

#include "base/utf8.hpp"

namespace ai {
namespace {

using nlohmann::json;

// Texts given in French only, whatever the language.
constexpr std::string_view kParseFailed = "Parse JSON échoué: ";
constexpr std::string_view kNoImage = "Aucune image encodée";

std::string empty_answer(bool english) { return english ? "Empty answer" : "Réponse vide"; }
std::string bad_choice(bool english) {
    return english ? "Invalid choice of the best photo: " : "Choix de la meilleure photo invalide: ";
}

// Replaces "{}" in a single pass, so inserted digits are not scanned again. A "{" followed by
// anything else is copied, which lets the sample JSON inside PROMPT_BURST through unchanged. With
// count 3, "Rafale ({} photos)" becomes "Rafale (3 photos)".
std::string fill_count(std::string_view pattern, std::size_t count) {
    const std::string n = std::to_string(count);
    std::string out;
    out.reserve(pattern.size() + 8);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
            out += n;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// The JSON value of an answer: its object part when it has one, else the whole text.
std::optional<json> answer_value(std::string_view answer) {
    // The fallback to the whole text lets an answer such as "[1]" parse too; it is no object, so
    // later lookups find no member in it.
    std::string_view text = extract_json_object(answer).value_or(answer);
    // The final `false` turns parse exceptions off; a failure then shows as a discarded value.
    json value = json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// The pointer refers into `object` and is good only while that object lives unchanged. A member
// holding JSON null is still returned, so callers must check the type.
const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string string_of(const json& object, std::string_view key) {
    const json* v = member(object, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode_space(s)); }

AiOutcome parse_error(std::string_view answer) { return AiError{std::string(kParseFailed) + std::string(answer)}; }

}  // namespace

TaskSettings task_settings(AiTask task) {
    switch (task) {
        case AiTask::Describe: return {PROMPT_DESCRIBE, 0.2, false};
        case AiTask::Rate: return {PROMPT_RATE, 0.1, true};
        case AiTask::Develop: return {PROMPT_DEVELOP, 0.1, true};
        case AiTask::All: break;
    }
    // Reached for All, and for a value outside the enum.
    return {PROMPT_ALL, 0.1, true};
}

std::optional<std::string> chat_body(std::string_view model, std::string_view prompt, double temperature,
                                     bool json_answer, std::span<const std::string> images) {
    // One empty image text refuses the whole request instead of being skipped, since dropping an
    // image here would shift the photo numbers the prompt speaks of. burst_request filters such
    // images out beforehand.
    if (images.empty() || std::any_of(images.begin(), images.end(), [](const std::string& s) { return s.empty(); }))
        return std::nullopt;
    json message = json::object();
    message["content"] = std::string(prompt);
    message["images"] = json::array();
    for (const std::string& image : images) message["images"].push_back(image);
    message["role"] = "user";
    json body = json::object();
    if (json_answer) body["format"] = "json";
    body["messages"] = json::array({std::move(message)});
    body["model"] = std::string(model);
    // The nested braces make an object, not an array: the library reads a list of pairs that begin
    // with a string as members.
    body["options"] = json{{"temperature", temperature}};
    body["stream"] = true;
    // Keys come out in byte order (the object is a sorted map); a model name that is not
    // valid UTF-8 is written with replacement characters rather than refused.
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<std::string> task_chat_body(AiTask task, std::string_view model, const std::string& image_b64) {
    const TaskSettings s = task_settings(task);
    // The span is a view of one string, so no array has to be built around the image.
    return chat_body(model, s.prompt, s.temperature, s.json_answer, std::span<const std::string>(&image_b64, 1));
}

// Drops prose or code fences around the JSON: `Ok: {"a":{"b":1}} done` gives `{"a":{"b":1}}`. Two
// separate objects come out as one piece, with the text between them, and then fail to parse. The
// result is a view into `text`, which must outlive it.
std::optional<std::string_view> extract_json_object(std::string_view text) {
    const std::size_t open = text.find('{');
    const std::size_t close = text.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    return text.substr(open, close - open + 1);
}

AiDevelopValues parse_develop_values(const json& value) {
    AiDevelopValues out;
    if (!value.is_object()) return out;
    // These keys must match the ones spelled out in PROMPT_DEVELOP and PROMPT_ALL; a key that
    // differs would leave its field at 0 without an error.
    const std::array<std::pair<std::string_view, float AiDevelopValues::*>, 13> keys{{
        {"Exposure2012", &AiDevelopValues::exposure},
        {"Contrast2012", &AiDevelopValues::contrast},
        {"Highlights2012", &AiDevelopValues::highlights},
        {"Shadows2012", &AiDevelopValues::shadows},
        {"Whites2012", &AiDevelopValues::whites},
        {"Blacks2012", &AiDevelopValues::blacks},
        {"Clarity2012", &AiDevelopValues::clarity},
        {"Texture2012", &AiDevelopValues::texture},
        {"Dehaze", &AiDevelopValues::dehaze},
        {"Vibrance", &AiDevelopValues::vibrance},
        {"Saturation", &AiDevelopValues::saturation},
        {"Temperature", &AiDevelopValues::temperature},
        {"Tint", &AiDevelopValues::tint},
    }};
    for (const auto& [key, field] : keys) {
        const json* v = member(value, key);
        // Accepts integers and fractions alike, but a number written as a string, such as "0.5",
        // leaves the field at 0.
        if (v && v->is_number()) out.*field = static_cast<float>(v->get<double>());
    }
    return out;
}

std::uint8_t rating_of(const json& object, std::string_view key) {
    const json* v = member(object, key);
    // The parser stores only whole literals without a minus sign as unsigned, so 4 passes while
    // 4.0, -1 and "4" give 0.
    if (!v || !v->is_number_unsigned()) return 0;
    // Limited before it is narrowed: 7 gives 5, and 260 gives 5 too, where casting first would
    // wrap it to 4.
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(v->get<std::uint64_t>(), kMaxAiRating));
}

AiOutcome parse_task_answer(AiTask task, std::string_view answer, bool english) {
    if (base::trim_unicode_space(answer).empty()) {
        if (task == AiTask::Describe) return AiError{empty_answer(english)};
        return parse_error(answer);
    }
    // A description is plain text, so it must leave before the JSON step, which would reject
    // ordinary prose.
    if (task == AiTask::Describe) return AiDescription{trimmed(answer)};
    const std::optional<json> value = answer_value(answer);
    if (!value) return parse_error(answer);
    if (task == AiTask::Develop) return AiDevelop{parse_develop_values(*value)};
    const json& v = *value;
    // A parsed answer is accepted even when keys are absent: the comment is then empty and the
    // ratings are 0.
    if (task == AiTask::Rate)
        return AiRating{string_of(v, "commentaire"), rating_of(v, "artistique"), rating_of(v, "technique"),
                        rating_of(v, "global")};
    return AiFull{trimmed(string_of(v, "description")), string_of(v, "commentaire"), rating_of(v, "artistique"),
                  rating_of(v, "technique"), rating_of(v, "global"), parse_develop_values(v)};
}

bool is_vision_model(std::string_view name) {
    // Lower-cased code point by code point; bytes that are not UTF-8 stay as they are.
    std::string lower;
    lower.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const base::Utf8Char c = base::decode_utf8_at(name, i);
        if (c.valid)
            base::append_utf8(lower, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c.cp))));
        else
            lower.append(name.substr(i, c.len));
        // Moves on by the decoded length for valid and invalid input alike; the loop ends only
        // because of this step.
        i += c.len;
    }
    // Matched anywhere in the lower-cased name, so "LLaVA:7b" is found through "llava". A new
    // fragment must itself be lower case.
    static constexpr std::array<std::string_view, 16> kFragments{
        "gemma3", "gemma4", "gemma:4", "llava",  "bakllava", "moondream", "minicpm",    "qwen",
        "internvl", "paligemma", "pixtral", "cogvlm", "phi3v", "phi-3v", "llama3.2v", "vision"};
    for (std::string_view f : kFragments)
        if (lower.find(f) != std::string::npos) return true;
    // "-vl" counts only at the end of the name or right before a tag, as in "name-vl:7b";
    // "name-vlx" does not match.
    if (lower.ends_with("-vl")) return true;
    return lower.find("-vl:") != std::string::npos || lower.find(":vl") != std::string::npos;
}

std::string burst_name(std::size_t count) { return fill_count("Rafale ({} photos)", count); }

// `paths` and `images` are matched by index. `sent` and `sent_images` grow together, so photo
// number k in the prompt is sent[k - 1]. With three paths and an empty second image, `members` has
// 3 entries, `sent` has 2, and the model's photo 2 is paths[2].
BurstRequest burst_request(std::string_view model, std::span<const std::string> paths,
                           std::span<const std::string> images) {
    BurstRequest r;
    const std::size_t m = std::min(paths.size(), kMaxBurstPhotos);
    std::vector<std::string> sent_images;
    for (std::size_t i = 0; i < m; ++i) {
        r.members.push_back(paths[i]);
        // `images` may be shorter than `paths`; a member past its end is treated as not encoded.
        if (i < images.size() && !images[i].empty()) {
            r.sent.push_back(paths[i]);
            sent_images.push_back(images[i]);
        }
    }
    r.name = burst_name(r.sent.size());
    r.prompt = fill_count(PROMPT_BURST, r.sent.size());
    if (!r.sent.empty()) r.body = chat_body(model, r.prompt, 0.1, true, sent_images);
    return r;
}

AiOutcome parse_burst_answer(std::string_view answer, std::span<const std::string> sent, bool english) {
    if (sent.empty()) return AiError{std::string(kNoImage)};
    const std::optional<json> value = answer_value(answer);
    if (!value) return parse_error(answer);
    const json* best = member(*value, "meilleure");
    // The type test must come first, as the number is read only after it. Excluding 0 keeps the
    // subtraction below from wrapping, and 0 is also what the prompt's sample JSON shows.
    if (!best || !best->is_number_unsigned() || best->get<std::uint64_t>() < 1 ||
        best->get<std::uint64_t>() > sent.size())
        return AiError{bad_choice(english) + std::string(answer)};
    // The model counts from 1: answer 2 picks sent[1].
    const std::string& chosen = sent[best->get<std::uint64_t>() - 1];
    // Read as a rating, so a missing or mistyped note shows as 0 and does not void the choice.
    const std::uint8_t note = rating_of(*value, "note");
    // "{reason} (★{note})"
    std::string summary = string_of(*value, "raison") + " (\u2605" + std::to_string(note) + ")";
    return AiBestOfBurst{chosen, std::vector<std::string>(sent.begin(), sent.end()), std::move(summary)};
}

}  // namespace ai
