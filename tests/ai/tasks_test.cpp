/*
 * Checks the AI task functions on plain strings, with no server or thread involved. The tests
 * follow a request's path: prompts and bodies first, then the parsing of answers, then the same
 * two steps for a burst of photos. A parsed answer is a variant, so tests either look for the
 * expected alternative with std::get_if or go through rating() and error_of(), which turn a wrong
 * alternative into a value that fails the comparison. For bursts, the list of photos sent that
 * burst_request returns must be the one given to parse_burst_answer, since the answer's photo
 * number refers to that list.
 */
#include "ai/tasks.hpp"

#include "request_bodies.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace ai_tasks_test {

namespace {

using ai::AiTask;

// Counts the UTF-8 bytes that are not continuation bytes (0x80 to 0xBF), so each character counts
// once. For "é", bytes C3 A9, only C3 is counted.
std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// The prompts as JSON strings: they hold no character that needs escaping but quotes and line feeds.
std::string as_json_string(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out + "\"";
}

// Bytes and characters are both checked because accented letters take two bytes: PROMPT_DESCRIBE
// has 8 of them, hence 241 bytes for 233 characters.
TEST(AiPrompts, HaveTheirExactLengthsAndLines) {
    struct Case { std::string_view prompt; std::size_t bytes, chars, lines; };
    const Case cases[] = {
        {ai::PROMPT_DESCRIBE, 241, 233, 1},
        {ai::PROMPT_RATE, 441, 430, 7},
        {ai::PROMPT_DEVELOP, 469, 465, 4},
        {ai::PROMPT_ALL, 661, 652, 22},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.prompt.size(), c.bytes) << c.prompt;
        EXPECT_EQ(code_points(c.prompt), c.chars) << c.prompt;
        // Line feeds separate lines, so 6 of them make the 7 lines of PROMPT_RATE. This holds only
        // while the prompt does not end with one, which the next check ensures.
        EXPECT_EQ(std::count(c.prompt.begin(), c.prompt.end(), '\n') + 1, static_cast<long>(c.lines));
        EXPECT_FALSE(c.prompt.ends_with('\n'));
    }
    // The total lengths would not notice padding moved from one line to another, so the aligned
    // labels are searched for directly. Rating labels are padded to 11 characters, the length of
    // "commentaire", and burst labels to 10.
    EXPECT_NE(ai::PROMPT_RATE.find("\n- technique  : netteté"), std::string_view::npos);
    EXPECT_NE(ai::PROMPT_RATE.find("\n- global     : note d'ensemble\n"), std::string_view::npos);
    EXPECT_NE(ai::PROMPT_BURST.find("\n- note      : ta note"), std::string_view::npos);
    EXPECT_NE(ai::PROMPT_BURST.find("\n- raison    : explication"), std::string_view::npos);
}

// The bodies are compared with the bytes typed out in request_bodies.hpp, prompts included.
TEST(AiRequestBody, EveryTaskGivesItsExactBytes) {
    // The result is an optional, and an empty one does not equal any text, so a body that was not
    // built fails here as well.
    for (const request_bodies::TaskBody& c : request_bodies::kTaskBodies)
        EXPECT_EQ(ai::task_chat_body(c.task, c.model, std::string(request_bodies::kImage)), c.body)
            << static_cast<int>(c.task);
}

// An empty string stands for an image that is missing. No images at all, or one empty entry among
// good ones, is enough to get no body.
TEST(AiRequestBody, IsNeverBuiltWithoutItsImage) {
    EXPECT_FALSE(ai::task_chat_body(AiTask::Describe, "llava", "").has_value());
    EXPECT_FALSE(ai::chat_body("llava", "x", 0.1, true, {}).has_value());
    const std::vector<std::string> one_missing{"QUJD", ""};
    EXPECT_FALSE(ai::chat_body("llava", "x", 0.1, true, one_missing).has_value());
}

// Text around the object is dropped while nested braces stay inside it. In "} puis {" both braces
// are present, but in the wrong order, so there is no object.
TEST(AiAnswer, ExtractJsonObject) {
    EXPECT_EQ(ai::extract_json_object("Voici : {\"a\": {\"b\": 1}} fin"), "{\"a\": {\"b\": 1}}");
    EXPECT_EQ(ai::extract_json_object("```json\n{}\n```"), "{}");
    EXPECT_FALSE(ai::extract_json_object("} puis {").has_value());
    EXPECT_FALSE(ai::extract_json_object("rien").has_value());
    EXPECT_FALSE(ai::extract_json_object("").has_value());
}

ai::AiRating rating(const ai::AiOutcome& o) {
    const auto* r = std::get_if<ai::AiRating>(&o);
    return r ? *r : ai::AiRating{"<not a rating>", 99, 99, 99};
}

// The fallback text matches none of the expected errors, so a successful outcome fails the
// comparison.
std::string error_of(const ai::AiOutcome& o) {
    const auto* e = std::get_if<ai::AiError>(&o);
    return e ? e->text : "<no error>";
}

// Whole numbers above 5 become 5 without wrapping: 257 would turn into 1 if cut to 8 bits. The
// largest unsigned 64-bit value still gives 5, but one more no longer fits and gives 0. Numbers
// written with a fraction or an exponent give 0 even when their value is whole, as do negatives
// and other types.
TEST(AiAnswer, RatingsAreWholeNumbersHeldToFive) {
    struct Case { const char* global; int expected; };
    const Case cases[] = {
        {"4", 4}, {"0", 0}, {"5", 5}, {"6", 5}, {"300", 5}, {"257", 5}, {"18446744073709551615", 5},
        {"4.0", 0}, {"4.5", 0}, {"4e0", 0}, {"\"4\"", 0}, {"-1", 0}, {"null", 0}, {"true", 0},
        {"18446744073709551616", 0},
    };
    // The valid "artistique" shows that a bad field does not spoil its neighbours; the two keys
    // left out show the defaults, 0 and an empty comment.
    for (const Case& c : cases) {
        const std::string answer = std::string("{\"global\": ") + c.global + ", \"artistique\": 3}";
        const ai::AiRating r = rating(ai::parse_task_answer(AiTask::Rate, answer));
        EXPECT_EQ(r.overall, c.expected) << c.global;
        EXPECT_EQ(r.artistic, 3) << c.global;
        EXPECT_EQ(r.technical, 0) << c.global;
        EXPECT_EQ(r.comment, "") << c.global;
    }
}

// The rating is found inside prose and a code fence, and "technique" 9 is held to 5. The comment
// keeps its outer spaces, whereas a description is trimmed.
TEST(AiAnswer, RateReadsCommentAndToleratesOtherShapes) {
    const ai::AiRating r = rating(ai::parse_task_answer(
        AiTask::Rate, "Voici ma note :\n```json\n{\"artistique\": 2, \"technique\": 9, \"global\": 3, "
                      "\"commentaire\": \"  Belle lumière \"}\n```"));
    EXPECT_EQ(r.artistic, 2);
    EXPECT_EQ(r.technical, 5);
    EXPECT_EQ(r.overall, 3);
    EXPECT_EQ(r.comment, "  Belle lumière ");  // unchanged

    // An array is valid JSON but has no fields to read, so it gives a rating of zeros and not an
    // error.
    const ai::AiRating arr = rating(ai::parse_task_answer(AiTask::Rate, "[1, 2]"));
    EXPECT_EQ(arr.overall, 0);
    EXPECT_EQ(arr.comment, "");
    EXPECT_EQ(rating(ai::parse_task_answer(AiTask::Rate, "{\"commentaire\": 3}")).comment, "");
}

// Two objects in a row, a trailing comma and a missing closing brace all fail to parse. The
// message quotes the complete answer, including the prose around the braces.
TEST(AiAnswer, UnparsableJsonIsAnErrorWithTheWholeAnswer) {
    const char* answers[] = {"", "pas de JSON", "} avant { seulement", "{\"global\": 4} {\"x\": 1}",
                             "{\"global\": 4,}", "Note: {\"global\": 4"};
    for (AiTask task : {AiTask::Rate, AiTask::Develop, AiTask::All})
        for (const char* a : answers)
            EXPECT_EQ(error_of(ai::parse_task_answer(task, a)), std::string("Parse JSON échoué: ") + a) << a;
}

// Unlike ratings, these values may have a fraction or an exponent, and they are not held to the
// range the prompt asks for: -250 stays and 1e1 gives 10. Null, booleans, arrays and strings give
// 0. Keys are case-sensitive, so "exposure2012": 9 does not replace the 0.35.
TEST(AiAnswer, DevelopValuesAreTakenUnclampedAndDefaultToZero) {
    const ai::AiOutcome outcome = ai::parse_task_answer(
        AiTask::Develop, R"({"Exposure2012": 0.35, "Contrast2012": -250, "Highlights2012": 1e1, "Shadows2012": 3,
            "Whites2012": null, "Blacks2012": true, "Clarity2012": [1], "Texture2012": 12.5, "Dehaze": -0.0,
            "Vibrance": 18446744073709551615, "Saturation": 7, "Temperature": -40, "Tint": "5", "exposure2012": 9})");
    const auto* d = std::get_if<ai::AiDevelop>(&outcome);
    // ASSERT ends the test here, since the lines below would dereference a null pointer. The
    // pointer refers into outcome, which must outlive it.
    ASSERT_NE(d, nullptr);
    const ai::AiDevelopValues& v = d->values;
    EXPECT_EQ(v.exposure, 0.35f);
    EXPECT_EQ(v.contrast, -250.0f);
    EXPECT_EQ(v.highlights, 10.0f);
    EXPECT_EQ(v.shadows, 3.0f);
    EXPECT_EQ(v.whites, 0.0f);
    EXPECT_EQ(v.blacks, 0.0f);
    EXPECT_EQ(v.clarity, 0.0f);
    EXPECT_EQ(v.texture, 12.5f);
    // Negative zero equals zero, so the sign is not checked.
    EXPECT_EQ(v.dehaze, 0.0f);
    // A float cannot hold this integer exactly; the parsed value and the literal both round to
    // 2^64, so the exact comparison works.
    EXPECT_EQ(v.vibrance, 18446744073709551615.0f);
    EXPECT_EQ(v.saturation, 7.0f);
    EXPECT_EQ(v.temperature, -40.0f);
    EXPECT_EQ(v.tint, 0.0f);

    // Whatever parses as JSON but is not an object, even a lone number or string, gives all zeros,
    // the same as an empty object.
    for (const char* zeros : {"[1, 2]", "{}", "\"texte\"", "42", "{\"Exposure2012\": 0.0, \"Tint\": 0}"}) {
        const ai::AiOutcome zo = ai::parse_task_answer(AiTask::Develop, zeros);
        const auto* z = std::get_if<ai::AiDevelop>(&zo);
        ASSERT_NE(z, nullptr) << zeros;
        EXPECT_EQ(z->values, ai::AiDevelopValues{}) << zeros;
    }
}

// One answer feeds all the readers, each with its own rules: the description is trimmed, no-break
// space included, "technique" 300 becomes 5, "global" 4.0 becomes 0 and the absent contrast stays
// 0.
TEST(AiAnswer, AllReadsEverything) {
    const auto outcome = ai::parse_task_answer(
        AiTask::All, "Bien sûr ! {\"description\": \"\\n Un chat au soleil. \\u00a0\", \"artistique\": 4, "
                     "\"technique\": 300, \"global\": 4.0, \"commentaire\": \"Net\", \"Exposure2012\": -0.5, "
                     "\"Tint\": 12}");
    const auto* f = std::get_if<ai::AiFull>(&outcome);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->description, "Un chat au soleil.");
    EXPECT_EQ(f->comment, "Net");
    EXPECT_EQ(f->artistic, 4);
    EXPECT_EQ(f->technical, 5);
    EXPECT_EQ(f->overall, 0);
    EXPECT_EQ(f->develop.exposure, -0.5f);
    EXPECT_EQ(f->develop.tint, 12.0f);
    EXPECT_EQ(f->develop.contrast, 0.0f);

    // A description that is not a string becomes empty without an error, whereas an empty answer
    // to Describe is one.
    const ai::AiOutcome no_text = ai::parse_task_answer(AiTask::All, "{\"description\": 5}");
    const auto* none = std::get_if<ai::AiFull>(&no_text);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->description, "");
}

// Trimming covers Unicode spaces such as U+2003 and works at the two ends only, so the inner line
// break stays. Braces have no meaning here: "{x}" is kept as text.
TEST(AiAnswer, DescribeIsTrimmedAndAnEmptyAnswerIsAnError) {
    const ai::AiOutcome outcome =
        ai::parse_task_answer(AiTask::Describe, "\n\u2003 Un port au lever du jour.\r\n {x} \t\n");
    const auto* d = std::get_if<ai::AiDescription>(&outcome);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->text, "Un port au lever du jour.\r\n {x}");
    for (const char* empty : {"", "  \n\r\n\t ", "\u00a0\u3000"})
        EXPECT_EQ(error_of(ai::parse_task_answer(AiTask::Describe, empty)), "Réponse vide") << empty;
    // The third argument selects English messages; it is left out for French.
    EXPECT_EQ(error_of(ai::parse_task_answer(AiTask::Describe, " ", true)), "Empty answer");
    // The parse error is given in French alone.
    EXPECT_EQ(error_of(ai::parse_task_answer(AiTask::Rate, "pas de JSON", true)), "Parse JSON échoué: pas de JSON");
}

// Case is ignored, even next to a non-ASCII letter as in "ÉVISION". The letters "vl" count after a
// hyphen or a colon, so "x-vl:7b" and "model:vl" match while "vl-model" does not. The family's
// version matters too: gemma3 matches and gemma2 does not.
TEST(AiModels, VisionModelsAreKnownByName) {
    struct Case { const char* name; bool vision; };
    const Case cases[] = {
        {"LLaVA:13b", true},      {"qwen2.5:7b", true},       {"mistral-small", false},
        {"some-model-vl", true},  {"granite3.2-vision:2b", true}, {"x-vl:7b", true},
        {"model:vl", true},       {"GEMMA3:4b", true},        {"gemma2:9b", false},
        {"llama3.1:8b", false},   {"vl-model", false},        {"ÉVISION", true},
        {"", false},              {"MiniCPM-V", true},        {"phi-3v", true},
    };
    for (const Case& c : cases) EXPECT_EQ(ai::is_vision_model(c.name), c.vision) << c.name;
}

// The JSON flag agrees with the expected bodies, where Describe alone lacks "format":"json". The
// temperatures can be compared exactly because the same decimal literal gives the same double.
TEST(AiTaskSettings, TemperatureAndJsonFlag) {
    EXPECT_EQ(ai::task_settings(AiTask::Describe).temperature, 0.2);
    EXPECT_FALSE(ai::task_settings(AiTask::Describe).json_answer);
    for (AiTask t : {AiTask::Rate, AiTask::Develop, AiTask::All}) {
        EXPECT_EQ(ai::task_settings(t).temperature, 0.1);
        EXPECT_TRUE(ai::task_settings(t).json_answer);
    }
    EXPECT_EQ(ai::task_settings(AiTask::All).prompt, ai::PROMPT_ALL);
}

// --- best of burst ---------------------------------------------------------------------------

std::vector<std::string> paths(int n) {
    std::vector<std::string> out;
    // Numbering starts at 1, like the photo numbers in the answers, so index 0 holds IMG_1.jpg.
    for (int i = 1; i <= n; ++i) out.push_back("/photos/IMG_" + std::to_string(i) + ".jpg");
    return out;
}

// Images match the burst by index, and an empty one drops its photo from what is sent. Here IMG_1
// and IMG_3 remain, so the name and the prompt speak of 2 photos, while members still lists all 3.
TEST(AiBurst, RequestCarriesOnlyTheEncodedMembers) {
    const std::vector<std::string> burst = paths(3);
    const std::vector<std::string> images{"QUFB", "", "Q0ND"};
    const ai::BurstRequest r = ai::burst_request("llava", burst, images);
    EXPECT_EQ(r.members, burst);
    EXPECT_EQ(r.sent, (std::vector<std::string>{burst[0], burst[2]}));
    EXPECT_EQ(r.name, "Rafale (2 photos)");
    const std::string prompt(request_bodies::kBurstPromptForTwo);
    EXPECT_EQ(r.prompt, prompt);
    EXPECT_EQ(r.body, R"({"format":"json","messages":[{"content":)" + as_json_string(prompt) +
                          R"(,"images":["QUFB","Q0ND"],"role":"user"}],"model":"llava","options":{"temperature":0.1},)"
                          R"("stream":true})");
}

// The limit cuts members as well as sent: of 12 photos, the last one kept is burst[9], IMG_10.jpg.
TEST(AiBurst, AtMostTenMembersAndNoBodyWithoutImages) {
    const std::vector<std::string> burst = paths(12);
    const std::vector<std::string> images(12, "QUFB");
    const ai::BurstRequest r = ai::burst_request("m", burst, images);
    EXPECT_EQ(r.members.size(), 10u);
    EXPECT_EQ(r.sent.size(), 10u);
    EXPECT_EQ(r.members.back(), burst[9]);

    // Three empty strings mean that nothing was encoded. The members are still listed, but there
    // is no body, and parsing an answer against the empty sent list is an error even though it
    // names photo 1.
    const ai::BurstRequest none = ai::burst_request("m", paths(3), std::vector<std::string>(3));
    EXPECT_EQ(none.members.size(), 3u);
    EXPECT_TRUE(none.sent.empty());
    EXPECT_FALSE(none.body.has_value());
    EXPECT_EQ(error_of(ai::parse_burst_answer("{\"meilleure\": 1}", none.sent)), "Aucune image encodée");
}

// The number counts from 1 within the photos sent. With the second photo skipped, 2 means
// burst[2], not burst[1].
TEST(AiBurst, ChoiceDesignatesASentPhotoAndRejectsOnlySentOnes) {
    const std::vector<std::string> burst = paths(3);
    const ai::BurstRequest r = ai::burst_request("m", burst, std::vector<std::string>{"QUFB", "", "Q0ND"});
    const auto outcome = ai::parse_burst_answer("{\"meilleure\": 2, \"note\": 4, \"raison\": \"Plus nette\"}", r.sent);
    const auto* b = std::get_if<ai::AiBestOfBurst>(&outcome);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->best, burst[2]);
    // The member that could not be encoded was never shown: it is not among those to reject.
    EXPECT_EQ(b->members, (std::vector<std::string>{burst[0], burst[2]}));
    EXPECT_EQ(b->summary, "Plus nette (★4)");
}

// The note follows the rule for ratings: 300 gives 5, while 4.5 and -2 give 0. A reason that is
// absent or not a string is left empty, so the summary begins with the space before the
// parenthesis.
TEST(AiBurst, NoteAndReasonTable) {
    const std::vector<std::string> sent = paths(3);
    struct Case { const char* answer; const char* summary; };
    const Case cases[] = {
        {"{\"meilleure\": 1, \"note\": 3}", " (★3)"},
        {"{\"meilleure\": 3, \"note\": 300, \"raison\": \"Nette\"}", "Nette (★5)"},
        {"{\"meilleure\": 3, \"note\": 4.5, \"raison\": 7}", " (★0)"},
        {"Mon choix : {\"meilleure\": 2, \"note\": -2, \"raison\": \"Regard\"} voilà", "Regard (★0)"},
    };
    for (const Case& c : cases) {
        const auto outcome = ai::parse_burst_answer(c.answer, sent);
        const auto* b = std::get_if<ai::AiBestOfBurst>(&outcome);
        ASSERT_NE(b, nullptr) << c.answer;
        EXPECT_EQ(b->summary, c.summary) << c.answer;
    }
}

// The choice is not clamped as notes are, because a corrected number would pick a photo the model
// did not name. With 3 photos sent, 0, 9 and -1 are refused, and so are 2.0 and "2".
TEST(AiBurst, InvalidChoiceIsAnErrorThatRejectsNothing) {
    const std::vector<std::string> sent = paths(3);
    for (const char* answer : {"{\"note\": 4}", "{\"meilleure\": 0}", "{\"meilleure\": 9}", "{\"meilleure\": 2.0}",
                               "{\"meilleure\": \"2\"}", "{\"meilleure\": -1}", "[2]"}) {
        const std::string text = error_of(ai::parse_burst_answer(answer, sent));
        EXPECT_EQ(text, std::string("Choix de la meilleure photo invalide: ") + answer) << answer;
    }
    EXPECT_EQ(error_of(ai::parse_burst_answer("pas de JSON", sent)), "Parse JSON échoué: pas de JSON");
    EXPECT_EQ(error_of(ai::parse_burst_answer("", sent)), "Parse JSON échoué: ");
    EXPECT_EQ(error_of(ai::parse_burst_answer("[2]", sent, true)), "Invalid choice of the best photo: [2]");
    EXPECT_EQ(error_of(ai::parse_burst_answer("", sent, true)), "Parse JSON échoué: ");
    // With nothing sent, that error comes ahead of the invalid choice that "{}" would otherwise
    // give, and its text stays French even when English is asked for.
    EXPECT_EQ(error_of(ai::parse_burst_answer("{}", {}, true)), "Aucune image encodée");
}

}  // namespace

}  // namespace ai_tasks_test
