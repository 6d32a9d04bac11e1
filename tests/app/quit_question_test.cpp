// Closing the window when it would lose work: with the last save failed, or a file job running,
// the close asks whether to try the save again (or let the job finish), quit anyway or go back
// to the window, and each answer does what it says; a job cut short by quitting is named once
// at the next start. Driven through headless frames and the shell's close request.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/actions/file_jobs.hpp"
#include "saving_fixture.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_quit_question_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orva::shell::Key;
using testing_support::TempDir;

constexpr const char* kQuestion = "###vs_quit";
constexpr const char* kRetry = "Réessayer l'enregistrement";
constexpr const char* kLetFinish = "Laisser la tâche se terminer";
constexpr const char* kQuitAnyway = "Quitter quand même";
constexpr const char* kBack = "Revenir à la fenêtre";

// The saving folder with a rating that could not be saved.
struct FailedSave : saving::SavingFolder {
    FailedSave() {
        replace_folder_by_file();
        a.last_save -= 1s;
        press(Key::Num4);
        EXPECT_TRUE(app_ui::autosave_settled(ui.h, a));
        EXPECT_TRUE(a.save_failed && a.catalog_dirty) << "the rating's save must have failed";
    }
    bool asking() { return ui.h.window_shown(kQuestion); }
};

TEST(QuitQuestion, AfterAFailedSaveClosingAsksAndEachAnswerDoesWhatItSays) {
    enum class Answer { RetrySucceeds, RetryFailsAgain, QuitAnyway, Back, Escape };
    for (Answer answer : {Answer::RetrySucceeds, Answer::RetryFailsAgain, Answer::QuitAnyway, Answer::Back,
                          Answer::Escape}) {
        SCOPED_TRACE(static_cast<int>(answer));
        FailedSave f;
        EXPECT_FALSE(f.ui.h.ask_to_close()) << "the window closed over a failed save";
        EXPECT_FALSE(app_ui::quit_settled(f.ui.h, f.a)) << "the window closed over a failed save";
        f.ui.h.frames(2);
        ASSERT_TRUE(f.asking());
        EXPECT_TRUE(f.ui.noted("quit/save_failed"));
        EXPECT_FALSE(f.ui.noted("quit/job"));
        // A second close while it asks keeps the question.
        EXPECT_FALSE(f.ui.h.ask_to_close());
        // Its keys go to nobody else meanwhile.
        f.press(Key::Num1);
        EXPECT_EQ(f.a.catalog_entries[f.A].stars, 4);

        switch (answer) {
            case Answer::RetrySucceeds:
                f.bring_folder_back();
                f.ui.click(kRetry);
                EXPECT_TRUE(app_ui::quit_settled(f.ui.h, f.a));
                EXPECT_EQ(f.saved_stars(f.A), 4);
                break;
            case Answer::RetryFailsAgain:
                f.ui.click(kRetry);
                EXPECT_FALSE(app_ui::quit_settled(f.ui.h, f.a));
                f.ui.h.frame();
                EXPECT_FALSE(f.ui.h.context().close_window_asked());
                EXPECT_TRUE(f.asking());
                EXPECT_TRUE(f.ui.noted("quit/retry_failed"));
                break;
            case Answer::QuitAnyway:
                f.ui.click(kQuitAnyway);
                EXPECT_TRUE(f.ui.h.context().close_window_asked());
                break;
            case Answer::Back:
            case Answer::Escape:
                if (answer == Answer::Back)
                    f.ui.click(kBack);
                else
                    f.ui.h.press(Key::Escape);
                f.ui.h.frames(2);
                EXPECT_FALSE(f.ui.h.context().close_window_asked());
                EXPECT_FALSE(f.asking());
                // The window works again, and the autosave still retries: once the folder is
                // back, the rating is written and the next close does not ask.
                f.press(Key::Num2);
                EXPECT_EQ(f.a.catalog_entries[f.A].stars, 2);
                f.bring_folder_back();
                f.a.save_retry_wait = 10ms;
                EXPECT_TRUE(testing_support::wait_until([&] {
                    f.ui.h.idle_for(20ms);
                    return !f.a.save_failed;
                }));
                EXPECT_EQ(f.saved_stars(f.A), 2);
                EXPECT_TRUE(f.ui.h.ask_to_close());
                break;
        }
    }
}

TEST(QuitQuestion, ClosingWithOnlyUnsavedChangesSavesThemAndAsksOnlyWhenThatFails) {
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        saving::SavingFolder f;
        f.a.last_save = std::chrono::steady_clock::now() + 1h;  // the autosave waits
        f.press(Key::Num3);
        ASSERT_TRUE(f.a.catalog_dirty);
        if (fails) f.replace_folder_by_file();
        if (!fails) {
            EXPECT_TRUE(app_ui::close_settled(f.ui.h, f.a));
            EXPECT_EQ(f.saved_stars(f.A), 3);
            continue;
        }
        EXPECT_FALSE(app_ui::close_settled(f.ui.h, f.a))
            << "the save tried at the close failed, and the window closed all the same";
        f.ui.h.frame();
        EXPECT_TRUE(f.ui.h.window_shown(kQuestion));
        EXPECT_TRUE(f.ui.noted("quit/save_failed"));
    }
}

constexpr int kFiles = 12;
constexpr std::size_t kFileSize = std::size_t{4} << 20;  // a verified copy takes a while

// A copy of twelve large photos into `dest`, running.
std::vector<fs::path> start_copy(app::App& a, const TempDir& sources, const fs::path& dest) {
    std::mt19937 rng(5);
    std::vector<fs::path> files;
    for (int i = 1; i <= kFiles; ++i) {
        std::string bytes(kFileSize, '\0');
        for (char& c : bytes) c = static_cast<char>(rng() & 0xff);
        files.push_back(sources.write("IMG_" + std::to_string(1000 + i) + ".jpg", bytes));
    }
    std::vector<app::ScopeItem> scope;
    for (const fs::path& f : files) scope.push_back({f, model::ImageMeta{}});
    EXPECT_FALSE(app::start_file_job(a, transfer::TransferMode::Copy, scope, dest, true, 0, 85));
    return files;
}

fs::path record_in(const fs::path& profile) { return profile / "Vistrelo" / "interrupted_job.txt"; }

TEST(QuitQuestion, WithAJobRunningTheJobCanFinishOrBeCutShortAndTheNextStartNamesIt) {
    enum class Answer { LetItFinish, QuitAnyway, Back };
    for (Answer answer : {Answer::LetItFinish, Answer::QuitAnyway, Answer::Back}) {
        SCOPED_TRACE(static_cast<int>(answer));
        TempDir profile, sources, dest;
        std::size_t done_at_quit = 0;
        {
            app_ui::AppUi ui(profile.path());
            app::App& a = ui.app();
            const std::vector<fs::path> files = start_copy(a, sources, dest.path());
            EXPECT_FALSE(ui.h.ask_to_close()) << "the window closed over a running copy";
            ui.h.frames(2);
            ASSERT_TRUE(ui.h.window_shown(kQuestion));
            EXPECT_TRUE(ui.noted("quit/job"));
            EXPECT_FALSE(ui.noted("quit/save_failed"));
            switch (answer) {
                case Answer::LetItFinish:
                    ui.click(kLetFinish);
                    EXPECT_TRUE(a.file_job) << "letting the job finish stopped it";
                    EXPECT_TRUE(testing_support::wait_until([&] {
                        ui.h.frame();
                        return ui.h.context().close_window_asked();
                    }, 120s)) << "the window did not close at the job's end";
                    EXPECT_FALSE(a.file_job);
                    EXPECT_EQ(a.job_done, files.size());
                    break;
                case Answer::QuitAnyway:
                    ui.click(kQuitAnyway);
                    EXPECT_TRUE(ui.h.context().close_window_asked());
                    break;
                case Answer::Back:
                    ui.click(kBack);
                    ui.h.frames(2);
                    EXPECT_FALSE(ui.h.window_shown(kQuestion));
                    EXPECT_FALSE(ui.h.context().close_window_asked());
                    EXPECT_TRUE(a.file_job) << "going back to the window stopped the job";
                    // Once it has ended, closing asks nothing.
                    EXPECT_TRUE(testing_support::wait_until([&] {
                        ui.h.frame();
                        return !a.file_job;
                    }, 120s));
                    EXPECT_TRUE(a.may_close(ui.h.context()));
                    break;
            }
            // The run loop ends: the exit hook runs.
            a.on_exit();
            done_at_quit = a.job_done;
        }
        if (answer != Answer::QuitAnyway) {
            EXPECT_EQ(done_at_quit, static_cast<std::size_t>(kFiles));
            EXPECT_FALSE(fs::exists(record_in(profile.path()))) << "a job that ended is recorded as cut short";
            continue;
        }
        ASSERT_LT(done_at_quit, static_cast<std::size_t>(kFiles)) << "the copy had ended before the quit";
        ASSERT_TRUE(fs::exists(record_in(profile.path())));
        {
            // The next start names it once, in the user's language, and removes the record.
            app::Settings english = app_ui::AppUi::about_closed();
            english.lang = orva::Language::En;
            app_ui::AppUi next(profile.path(), english);
            const std::string expected = "Job cut short by quitting: Copy to " + dest.path().string() + ", " +
                                         std::to_string(done_at_quit) + " of 12 photo(s) done; start it again for "
                                         "the rest.";
            EXPECT_EQ(next.app().opening_notes, std::vector<std::string>{expected});
            EXPECT_FALSE(fs::exists(record_in(profile.path())));
            next.h.frame();
            EXPECT_TRUE(next.noted("row/opening_notes"));
        }
        app_ui::AppUi third(profile.path());
        EXPECT_TRUE(third.app().opening_notes.empty()) << "named again at a later start";
    }
}

}  // namespace

}  // namespace app_quit_question_test
