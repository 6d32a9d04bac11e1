// How an AI answer lands in the library: the description, the scores and the stars, the develop
// values (held to their ranges, none when all zero), the rejects of a burst, and answers that
// must change nothing (empty, failed, for a photo renamed or gone).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ai_fixture.hpp"
#include "app/actions/ai_intake.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_ai_intake_test {

namespace {

using ai::AiResult;
using ai_fixture::AiApp;
using app::App;
namespace fs = std::filesystem;

// Several cases count on A standing first and D last in folder_photos: one renames entry 0, one
// erases begin() to take A away, and one calls pop_back() to take D away.
const fs::path A = "/shoot/IMG_0001.jpg", B = "/shoot/IMG_0002.jpg", C = "/shoot/IMG_0003.jpg",
               D = "/shoot/IMG_0004.jpg";

// Starts from default values and lets the callback change just the fields a case is about, so the
// rest stay at their defaults. The callback has to hold a function: calling an empty std::function
// throws.
ai::AiDevelopValues develop(std::function<void(ai::AiDevelopValues&)> set) {
    ai::AiDevelopValues v;
    set(v);
    return v;
}

// One row of the answers table: a state to prepare, the answer to take in, and what must hold
// afterwards. Rows are filled by position, so a new field in the middle would shift the others.
struct Case {
    const char* name;
    // May be left empty. What it writes does not count as a change, because the dirty flags are
    // cleared after it has run.
    std::function<void(App&)> before;
    AiResult result;
    // Called without a test for empty, so each row must supply one. It looks at the stored data;
    // the loop compares the two flags itself.
    std::function<void(App&)> check;
    // Kept apart from sidecar_dirty because develop values on their own are expected to mark the
    // sidecar and leave the catalog flag alone.
    bool catalog_dirty;
    bool sidecar_dirty;
};

// GoogleTest builds a new fixture object for each TEST_F, so the tests share no App. The rows of
// one table do share it, which is why the loops reset it by hand.
class AiIntake : public ::testing::Test, public AiApp {};

TEST_F(AiIntake, AnswersTable) {
    const auto old_description = [](App& x) { x.catalog_entries[A].ai_description = "Ancienne description."; };
    const auto keeps_old_description = [](App& x) {
        EXPECT_EQ(x.catalog_entries[A].ai_description, "Ancienne description.");
    };
    // The 1 that opens each answer is the request id, the same key under which some rows fill
    // ai_sent_photos. The type of the last member of the answer selects which kind of result is
    // taken in.
    const std::vector<Case> cases = {
        {"description", {}, {1, A.string(), ai::AiDescription{"Un chat gris."}},
         [](App& x) { EXPECT_EQ(x.catalog_entries[A].ai_description, "Un chat gris."); }, true, true},
        {"empty description keeps the old one", old_description, {1, A.string(), ai::AiDescription{""}},
         keeps_old_description, false, false},
        {"blank description keeps the old one", old_description, {1, A.string(), ai::AiDescription{" \n\t"}},
         keeps_old_description, false, false},
        {"rating gives stars to a photo without", {}, {1, A.string(), ai::AiRating{"Net.", 3, 4, 4}},
         [](App& x) {
             const auto& e = x.catalog_entries[A];
             EXPECT_EQ(e.stars, 4);
             EXPECT_EQ(e.ai_rating_artistic, 3);
             EXPECT_EQ(e.ai_rating_technical, 4);
             EXPECT_EQ(e.ai_rating_overall, 4);
             EXPECT_EQ(e.ai_rating_comment, "Net.");
         },
         true, true},
        {"rating keeps the user's stars", [](App& x) { x.catalog_entries[A].stars = 2; },
         {1, A.string(), ai::AiRating{"", 5, 5, 5}}, [](App& x) { EXPECT_EQ(x.catalog_entries[A].stars, 2); }, true,
         true},
        {"rating 0 gives no stars but a score", {}, {1, A.string(), ai::AiRating{"", 0, 0, 0}},
         [](App& x) {
             // A zero rating still counts as an answer that was stored: this row expects both
             // flags to be set, unlike the row with all-zero develop values.
             EXPECT_EQ(x.catalog_entries[A].stars, 0);
             EXPECT_EQ(x.catalog_entries[A].ai_rating_overall, 0);
             EXPECT_EQ(x.catalog_entries[A].ai_rating_comment, "");
         },
         true, true},
        {"develop held to its ranges",
         [](App& x) {
             // Puts entries in both maps beforehand, so that the check can tell that storing new
             // develop values removes them.
             x.adjusted_lo[A] = {};
             x.adjusted_hi[A] = {};
         },
         {1, A.string(), ai::AiDevelop{develop([](auto& v) {
              // Exposure lands in brightness, where 2.5 is cut to 1; temperature goes from -250 to
              // -100, and contrast 40 is within its range and passes unchanged.
              v.exposure = 2.5f;
              v.temperature = -250;
              v.contrast = 40;
          })}},
         [](App& x) {
             const model::AdjustParams& p = x.develop_values.at(A);
             EXPECT_EQ(p.brightness, 1.0f);
             EXPECT_EQ(p.temperature, -100.0f);
             EXPECT_EQ(p.contrast, 40.0f);
             EXPECT_FALSE(x.adjusted_lo.contains(A));
             EXPECT_FALSE(x.adjusted_hi.contains(A));
         },
         false, true},
        {"develop all zero changes nothing",
         [](App& x) { x.develop_values[A].contrast = 12; }, {1, A.string(), ai::AiDevelop{}},
         [](App& x) { EXPECT_EQ(x.develop_values.at(A).contrast, 12.0f); }, false, false},
        {"develop with only dehaze is stored", {},
         {1, A.string(), ai::AiDevelop{develop([](auto& v) { v.dehaze = 0.5f; })}},
         [](App& x) { EXPECT_EQ(x.develop_values.at(A).dehaze, 0.5f); }, false, true},
        {"full with an empty description keeps the old one", old_description,
         {1, A.string(), ai::AiFull{"", "Bien.", 4, 3, 4, {}}},
         [&](App& x) {
             keeps_old_description(x);
             EXPECT_EQ(x.catalog_entries[A].stars, 4);
             // The answer's develop part is left at its defaults, so no entry may appear.
             // contains() is used since operator[] would create the very entry being ruled out.
             EXPECT_FALSE(x.develop_values.contains(A));
         },
         true, true},
        {"full stores all three", {},
         {1, A.string(), ai::AiFull{"Un port.", "Bien.", 4, 3, 5, develop([](auto& v) { v.shadows = 300; })}},
         [](App& x) {
             EXPECT_EQ(x.catalog_entries[A].ai_description, "Un port.");
             // The scores are 4, 3 and 5, so this tells that the stars follow the last one; taking
             // either of the others would fail here.
             EXPECT_EQ(x.catalog_entries[A].stars, 5);
             EXPECT_EQ(x.develop_values.at(A).shadows, 100.0f);
         },
         true, true},
        {"error changes nothing", old_description, {1, A.string(), ai::AiError{"HTTP 404"}},
         [&](App& x) {
             keeps_old_description(x);
             EXPECT_FALSE(x.catalog_entries.contains(B));
         },
         false, false},
        {"burst rejects only the photos shown, never the chosen one",
         [](App& x) {
             // Four photos were sent but the answer lists A, B and C as shown. D is there to catch
             // code that rejects from the sent list instead of the shown one.
             x.ai_sent_photos[1] = {{A.string(), A}, {B.string(), B}, {C.string(), C}, {D.string(), D}};
             // An empty comment that has been set differs from no comment at all: here the summary
             // must not replace it, while the next row has none and receives the summary.
             x.catalog_entries[B].ai_rating_comment = "";
         },
         {1, B.string(), ai::AiBestOfBurst{B.string(), {A.string(), B.string(), C.string()}, "La plus nette"}},
         [](App& x) {
             EXPECT_TRUE(x.catalog_entries[A].reject);
             EXPECT_FALSE(x.catalog_entries[B].reject);
             EXPECT_TRUE(x.catalog_entries[C].reject);
             EXPECT_FALSE(x.catalog_entries[D].reject);
             EXPECT_EQ(x.catalog_entries[B].ai_rating_comment, "");  // a comment of its own stays
         },
         true, true},
        {"burst gives its summary to a chosen photo without a comment", {},
         {1, A.string(), ai::AiBestOfBurst{A.string(), {A.string(), B.string()}, "La plus nette"}},
         [](App& x) {
             EXPECT_EQ(x.catalog_entries[A].ai_rating_comment, "La plus nette");
             EXPECT_TRUE(x.catalog_entries[B].reject);
         },
         true, true},
        {"burst whose choice was not shown rejects nothing", {},
         {1, D.string(), ai::AiBestOfBurst{D.string(), {A.string(), B.string()}, ""}},
         [](App& x) {
             // D is the choice but is missing from the shown list of A and B, so the whole answer
             // is dropped and neither flag is set.
             EXPECT_FALSE(x.catalog_entries[A].reject);
             EXPECT_FALSE(x.catalog_entries[B].reject);
         },
         false, false},
        {"answer follows a rename",
         [](App& x) {
             x.ai_sent_photos[1] = {{A.string(), A}};
             // The folder list must hold the new path as well, since an answer whose photo is not
             // in the folder is dropped.
             x.folder_photos[0] = "/shoot/Port_0001.jpg";
             // Comes after the sent list is filled, as that is what it has to update. The answer
             // still names the old path and reaches the new one through request 1.
             app::rename_ai_requests(x, {{A, "/shoot/Port_0001.jpg"}});
         },
         {1, A.string(), ai::AiDescription{"Un port."}},
         [](App& x) {
             EXPECT_EQ(x.catalog_entries["/shoot/Port_0001.jpg"].ai_description, "Un port.");
             EXPECT_FALSE(x.catalog_entries.contains(A));
         },
         true, true},
        {"answer for a photo moved away is dropped",
         [](App& x) {
             x.ai_sent_photos[1] = {{A.string(), A}};
             // The sent list still knows A, so the folder list alone shows that the photo is gone.
             x.folder_photos.erase(x.folder_photos.begin());
         },
         {1, A.string(), ai::AiRating{"", 4, 4, 4}},
         [](App& x) { EXPECT_FALSE(x.catalog_entries.contains(A)); }, false, false},
        {"burst member moved away is not rejected",
         [](App& x) { x.folder_photos.pop_back(); },
         {1, A.string(), ai::AiBestOfBurst{A.string(), {A.string(), D.string()}, ""}},
         [](App& x) { EXPECT_FALSE(x.catalog_entries.contains(D)); }, true, true},
    };
    // A copy, not a reference: some rows change folder_photos, and each turn puts the full list
    // back from here.
    const std::vector<fs::path> folder = a.folder_photos;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.catalog_entries.clear();
        a.develop_values.clear();
        a.adjusted_lo.clear();
        a.adjusted_hi.clear();
        a.ai_sent_photos.clear();
        a.ai_console.clear();
        a.folder_photos = folder;
        if (c.before) c.before(a);
        // Must stay between the preparation and the intake, so that the flags show what
        // take_ai_result did and nothing else.
        a.catalog_dirty = a.sidecars_dirty = false;
        a.sidecar_dirty_photos.clear();
        app::take_ai_result(a, c.result);
        c.check(a);
        EXPECT_EQ(a.catalog_dirty, c.catalog_dirty);
        EXPECT_EQ(a.sidecars_dirty, c.sidecar_dirty);
        // Holds for failed and dropped answers too: whatever the outcome, the request's record
        // must be gone from the sent list.
        EXPECT_TRUE(a.ai_sent_photos.empty());
    }
}

// What the console says of an answer that changed nothing: the request's own row, closed.
TEST_F(AiIntake, AnswersThatChangeNothingSaySoInTheirRow) {
    const std::vector<std::pair<AiResult, std::string>> cases = {
        {{7, A.string(), ai::AiDescription{""}}, "Réponse vide : la description reste inchangée."},
        {{7, "/elsewhere/IMG_0009.jpg", ai::AiDescription{"x"}},
         "Réponse ignorée : la photo n'est plus dans le dossier (IMG_0009.jpg)."},
    };
    for (const auto& [result, note] : cases) {
        a.ai_console.clear();
        // The first message opens row 7 as streaming, and the second closes it without an error
        // and with a time of 12 ms. The result then arrives on a row that is already closed.
        app::take_ai_console_message(a, {"10:00:00", "IMG_0001.jpg", "p", "", std::nullopt, false, true, 7});
        app::take_ai_console_message(a, {"10:00:00", "IMG_0001.jpg", "p", "réponse", 12, false, false, 7});
        app::take_ai_result(a, result);
        ASSERT_EQ(a.ai_console.size(), 1u);
        // The note is added on a new line, so the model's own reply stays readable above it, and
        // the row turns into an error although its closing message was not one.
        EXPECT_EQ(a.ai_console[0].response, "réponse\n" + note);
        EXPECT_TRUE(a.ai_console[0].error);
        EXPECT_FALSE(a.ai_console[0].streaming);
    }
}

// Console rows: one per request (found by its id, whatever the name), updated in place (the
// name and prompt too, when a message gives them), at most 300; a result whose row is still open
// closes it.
TEST_F(AiIntake, ConsoleRowsPerRequest) {
    const auto msg = [](std::uint64_t id, const char* name, const char* response, bool streaming,
                        const char* prompt = "prompt") {
        ai::AiConsoleEntry e{"10:00:00", name, prompt, response, std::nullopt, false, streaming, id};
        // Only a finished message carries a duration, so the 40 checked below must come from the
        // closing message of request 1.
        if (!streaming) e.elapsed_ms = 40;
        return e;
    };
    app::take_ai_console_message(a, msg(1, "Rafale (3 photos)", "", true, "Encodage des 3 photos…"));
    app::take_ai_console_message(a, msg(2, "IMG_0001.jpg", "Un", true));
    app::take_ai_console_message(a, msg(1, "Rafale (2 photos)", "{", true, "Voici 2 photos"));
    app::take_ai_console_message(a, msg(2, "IMG_0001.jpg", "Un chat", true));
    // The empty name and prompt leave the row's earlier ones in place, whereas the response
    // replaces the old text instead of being added to it.
    app::take_ai_console_message(a, msg(1, "", "fini", false, ""));
    ASSERT_EQ(a.ai_console.size(), 2u);
    EXPECT_EQ(a.ai_console[0].name, "Rafale (2 photos)");
    EXPECT_EQ(a.ai_console[0].prompt, "Voici 2 photos");
    EXPECT_EQ(a.ai_console[0].response, "fini");
    EXPECT_FALSE(a.ai_console[0].streaming);
    EXPECT_EQ(a.ai_console[0].elapsed_ms, 40u);
    EXPECT_EQ(a.ai_console[1].response, "Un chat");
    EXPECT_TRUE(a.ai_console[1].streaming);

    // Row 2 got no closing message; the failed result alone has to stop its streaming and mark the
    // error.
    app::take_ai_result(a, {2, A.string(), ai::AiError{"Annulé"}});
    EXPECT_FALSE(a.ai_console[1].streaming);
    EXPECT_TRUE(a.ai_console[1].error);

    // Adds 310 rows to the 2 already there, making 312. The 12 oldest go, which are ids 1, 2 and
    // 10 to 19, so the list runs from 20 to 319.
    for (std::uint64_t id = 10; id < 320; ++id) app::take_ai_console_message(a, msg(id, "x", "", true));
    ASSERT_EQ(a.ai_console.size(), 300u);
    EXPECT_EQ(a.ai_console.front().id, 20u);
    EXPECT_EQ(a.ai_console.back().id, 319u);
}

}  // namespace

}  // namespace app_ai_intake_test
