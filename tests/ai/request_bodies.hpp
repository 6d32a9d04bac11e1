/*
 * Holds the expected wire text that the AI tests compare against, as compile-time string views
 * with no code to run. Four of the constants are complete JSON requests, which kTaskBodies pairs
 * with the task and model that must produce them, so a test can loop over the table instead of
 * naming each body. The burst prompt stands apart as plain text, because its request also depends
 * on the images sent. The JSON keys stand in alphabetical order, and a different order would fail
 * the byte comparison.
 */
#pragma once
// The chat request bodies of the four photo tasks, byte for byte, with the prompts typed out as
// the model is to read them: model "llava:7b" for Describe and "qwen2.5vl:7b" for the others,
// and the image text kImage.
#include <string_view>

#include "ai/types.hpp"

namespace request_bodies {

// The four bodies repeat this text literally in their "images" arrays, so a change here must be
// made in each of them too.
inline constexpr std::string_view kImage = "/9j/4AAQSkZJRg==";

inline constexpr std::string_view kDescribe =
    R"J({"messages":[{"content":"Décris cette photo en 2 à 3 phrases concises en français. Identifie le sujet principal, l'ambiance, et les éléments visuels marquants. Réponds directement et immédiatement, sans raisonnement préalable, uniquement avec la description.","images":["/9j/4AAQSkZJRg=="],"role":"user"}],"model":"llava:7b","options":{"temperature":0.2},"stream":true})J";

// In a raw string, \n and \" stay as two characters each, which is the JSON escape itself. The
// adjacent pieces join without a separator. The runs of spaces before the colons belong to the
// expected bytes.
inline constexpr std::string_view kRate =
    R"J({"format":"json","messages":[{"content":"Note cette photo de 1 à 5 étoiles selon deux critères en français.\n)J"
    R"J(Réponds UNIQUEMENT avec ce JSON (valeurs entières 1-5), sans raisonnement préalable :\n)J"
    R"J({\"artistique\": 0, \"technique\": 0, \"global\": 0, \"commentaire\": \"\"}\n)J"
    R"J(- artistique : composition, originalité, impact émotionnel\n)J"
    R"J(- technique  : netteté, exposition, bruit, balance des blancs\n)J"
    R"J(- global     : note d'ensemble\n)J"
    R"J(- commentaire: phrase courte en français justifiant la note","images":["/9j/4AAQSkZJRg=="],"role":"user"}],"model":"qwen2.5vl:7b","options":{"temperature":0.1},"stream":true})J";

// The JSON sample in this prompt is a single line without spaces, unlike the one in kAll; both
// spellings must stay as they are.
inline constexpr std::string_view kDevelop =
    R"J({"format":"json","messages":[{"content":"Analyse cette photo et propose des corrections de développement photographique.\n)J"
    R"J(Réponds UNIQUEMENT avec ce JSON (Exposure2012 entre -1.0 et +1.0, les autres entre -100 et +100), sans raisonnement préalable :\n)J"
    R"J({\"Exposure2012\":0.0,\"Contrast2012\":0,\"Highlights2012\":0,\"Shadows2012\":0,\"Whites2012\":0,\"Blacks2012\":0,\"Clarity2012\":0,\"Texture2012\":0,\"Dehaze\":0,\"Vibrance\":0,\"Saturation\":0,\"Temperature\":0,\"Tint\":0}\n)J"
    R"J(Propose des valeurs qui améliorent naturellement la photo.","images":["/9j/4AAQSkZJRg=="],"role":"user"}],"model":"qwen2.5vl:7b","options":{"temperature":0.1},"stream":true})J";

// Combines the rating keys, a description and the thirteen develop keys, one per line. "Tint"
// comes last and so has no comma.
inline constexpr std::string_view kAll =
    R"J({"format":"json","messages":[{"content":"Analyse cette photo et réponds UNIQUEMENT avec ce JSON (en français pour les textes), sans raisonnement préalable :\n)J"
    R"J({\n)J"
    R"J(\"description\": \"2 à 3 phrases décrivant le sujet, l'ambiance et les éléments visuels\",\n)J"
    R"J(\"artistique\": 0,\n)J"
    R"J(\"technique\": 0,\n)J"
    R"J(\"global\": 0,\n)J"
    R"J(\"commentaire\": \"phrase courte justifiant la note\",\n)J"
    R"J(\"Exposure2012\": 0.0,\n)J"
    R"J(\"Contrast2012\": 0,\n)J"
    R"J(\"Highlights2012\": 0,\n)J"
    R"J(\"Shadows2012\": 0,\n)J"
    R"J(\"Whites2012\": 0,\n)J"
    R"J(\"Blacks2012\": 0,\n)J"
    R"J(\"Clarity2012\": 0,\n)J"
    R"J(\"Texture2012\": 0,\n)J"
    R"J(\"Dehaze\": 0,\n)J"
    R"J(\"Vibrance\": 0,\n)J"
    R"J(\"Saturation\": 0,\n)J"
    R"J(\"Temperature\": 0,\n)J"
    R"J(\"Tint\": 0\n)J"
    R"J(}\n)J"
    R"J(Règles : notes artistique/technique/global de 1 à 5 ; Exposure2012 entre -1.0 et +1.0 ; autres corrections entre -100 et +100.","images":["/9j/4AAQSkZJRg=="],"role":"user"}],"model":"qwen2.5vl:7b","options":{"temperature":0.1},"stream":true})J";

// The burst prompt for two photos sent.
inline constexpr std::string_view kBurstPromptForTwo =
    "Voici 2 photos d'une même rafale, numérotées de 1 à 2.\n"
    "Compare-les sur les critères suivants : netteté, exposition, composition, expressions (si portrait), "
    "instants décisifs.\n"
    "Réponds UNIQUEMENT avec ce JSON, sans raisonnement préalable :\n"
    "{\"meilleure\": 0, \"note\": 0, \"raison\": \"\"}\n"
    "- meilleure : numéro de la meilleure photo (entier entre 1 et 2)\n"
    "- note      : ta note globale de 1 à 5 pour cette photo\n"
    "- raison    : explication courte en français";

// The pointer and the view refer to string literals, so entries can be copied freely and stay
// valid for the whole run.
struct TaskBody {
    ai::AiTask task;
    const char* model;
    std::string_view body;
};
// A row added here is picked up by the tests that loop over this table, both those that build
// bodies and those that send them.
inline constexpr TaskBody kTaskBodies[] = {
    {ai::AiTask::Describe, "llava:7b", kDescribe},
    {ai::AiTask::Rate, "qwen2.5vl:7b", kRate},
    {ai::AiTask::Develop, "qwen2.5vl:7b", kDevelop},
    {ai::AiTask::All, "qwen2.5vl:7b", kAll},
};

}  // namespace request_bodies
