#pragma once
// The AI tasks: their prompts and sampling settings, the chat request bodies, and the reading
// of a finished answer into an outcome.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/types.hpp"

namespace ai {

inline constexpr std::string_view PROMPT_DESCRIBE =
    "Décris cette photo en 2 à 3 phrases concises en français. Identifie le sujet principal, "
    "l'ambiance, et les éléments visuels marquants. Réponds directement et immédiatement, sans "
    "raisonnement préalable, uniquement avec la description.";

inline constexpr std::string_view PROMPT_RATE =
    "Note cette photo de 1 à 5 étoiles selon deux critères en français.\n"
    "Réponds UNIQUEMENT avec ce JSON (valeurs entières 1-5), sans raisonnement préalable :\n"
    "{\"artistique\": 0, \"technique\": 0, \"global\": 0, \"commentaire\": \"\"}\n"
    "- artistique : composition, originalité, impact émotionnel\n"
    "- technique  : netteté, exposition, bruit, balance des blancs\n"
    "- global     : note d'ensemble\n"
    "- commentaire: phrase courte en français justifiant la note";

inline constexpr std::string_view PROMPT_DEVELOP =
    "Analyse cette photo et propose des corrections de développement photographique.\n"
    "Réponds UNIQUEMENT avec ce JSON (Exposure2012 entre -1.0 et +1.0, les autres entre -100 et "
    "+100), sans raisonnement préalable :\n"
    "{\"Exposure2012\":0.0,\"Contrast2012\":0,\"Highlights2012\":0,\"Shadows2012\":0,"
    "\"Whites2012\":0,\"Blacks2012\":0,\"Clarity2012\":0,\"Texture2012\":0,\"Dehaze\":0,"
    "\"Vibrance\":0,\"Saturation\":0,\"Temperature\":0,\"Tint\":0}\n"
    "Propose des valeurs qui améliorent naturellement la photo.";

inline constexpr std::string_view PROMPT_ALL =
    "Analyse cette photo et réponds UNIQUEMENT avec ce JSON (en français pour les textes), sans "
    "raisonnement préalable :\n"
    "{\n"
    "\"description\": \"2 à 3 phrases décrivant le sujet, l'ambiance et les éléments visuels\",\n"
    "\"artistique\": 0,\n"
    "\"technique\": 0,\n"
    "\"global\": 0,\n"
    "\"commentaire\": \"phrase courte justifiant la note\",\n"
    "\"Exposure2012\": 0.0,\n"
    "\"Contrast2012\": 0,\n"
    "\"Highlights2012\": 0,\n"
    "\"Shadows2012\": 0,\n"
    "\"Whites2012\": 0,\n"
    "\"Blacks2012\": 0,\n"
    "\"Clarity2012\": 0,\n"
    "\"Texture2012\": 0,\n"
    "\"Dehaze\": 0,\n"
    "\"Vibrance\": 0,\n"
    "\"Saturation\": 0,\n"
    "\"Temperature\": 0,\n"
    "\"Tint\": 0\n"
    "}\n"
    "Règles : notes artistique/technique/global de 1 à 5 ; Exposure2012 entre -1.0 et +1.0 ; "
    "autres corrections entre -100 et +100.";

// The burst prompt; each "{}" takes the number of photos sent.
inline constexpr std::string_view PROMPT_BURST =
    "Voici {} photos d'une même rafale, numérotées de 1 à {}.\n"
    "Compare-les sur les critères suivants : netteté, exposition, composition, expressions (si "
    "portrait), instants décisifs.\n"
    "Réponds UNIQUEMENT avec ce JSON, sans raisonnement préalable :\n"
    "{\"meilleure\": 0, \"note\": 0, \"raison\": \"\"}\n"
    "- meilleure : numéro de la meilleure photo (entier entre 1 et {})\n"
    "- note      : ta note globale de 1 à 5 pour cette photo\n"
    "- raison    : explication courte en français";

// At most this many photos of a burst are shown to the model.
inline constexpr std::size_t kMaxBurstPhotos = 10;
// The highest rating an answer can give.
inline constexpr std::uint8_t kMaxAiRating = 5;

struct TaskSettings {
    std::string_view prompt;
    double temperature;
    bool json_answer;  // the server is asked for a JSON answer
};
TaskSettings task_settings(AiTask task);

// The chat body as compact JSON, keys in byte order; nothing without at least one image, or
// when an image text is empty.
std::optional<std::string> chat_body(std::string_view model, std::string_view prompt, double temperature,
                                     bool json_answer, std::span<const std::string> images);
// The body of a single-photo task.
std::optional<std::string> task_chat_body(AiTask task, std::string_view model, const std::string& image_b64);

// The text from the first "{" to the last "}", both included, when the "}" is not before it.
std::optional<std::string_view> extract_json_object(std::string_view text);

// The thirteen develop values of an object (absent or non-number values give 0); zeros for
// anything else.
AiDevelopValues parse_develop_values(const nlohmann::json& value);

// A rating member: a whole non-negative number, held to 0..5; anything else gives 0.
std::uint8_t rating_of(const nlohmann::json& object, std::string_view key);

// The outcome of a finished answer to a task. An answer that is empty or only white space is
// an error for every task; so is a JSON answer that does not parse. The error texts of this
// program's own are English when `english`.
AiOutcome parse_task_answer(AiTask task, std::string_view answer, bool english = false);

// True when the model name is that of a vision model.
bool is_vision_model(std::string_view name);

// The best-of-burst request: the members (at most the first ten count) with their encoded
// images, an empty text for a member that could not be encoded.
struct BurstRequest {
    std::vector<std::string> members;  // the members that take part, in burst order
    std::vector<std::string> sent;     // those whose image goes with the request
    std::string name;                  // console name, with the count of photos sent
    std::string prompt;
    std::optional<std::string> body;   // nothing when no image could be encoded
};
BurstRequest burst_request(std::string_view model, std::span<const std::string> paths,
                           std::span<const std::string> images);

// "Rafale ({} photos)".
std::string burst_name(std::size_t count);

// The choice in the answer to a burst request. Only a whole "meilleure" from 1 to the number
// sent designates a photo; anything else is an error, so that nothing gets rejected.
AiOutcome parse_burst_answer(std::string_view answer, std::span<const std::string> sent, bool english = false);

}  // namespace ai
