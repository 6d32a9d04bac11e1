// AI requests as the user makes them, through the application's frames: each row of a cell's
// context menu sends the task it names, a burst with a photo that cannot be read says how many
// photos it sent, the thirteen develop values of an answer reach the settings of their names,
// and an answer for a photo renamed by the batch rename meanwhile lands on the renamed photo.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ai_fixture.hpp"
#include "app/actions/rename.hpp"
#include "shoot_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_ai_flow_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ai_fixture::AiApp;
using ai_fixture::FakeServer;
using ai_fixture::flat;
using fake_ollama::chat_line;

// Right-clicks the grid cell of the displayed photo `index` and lets its menu settle.
void open_cell_menu(app_ui::AppUi& ui, std::size_t index) {
    const auto cell = ui.h.context().noted_item("cell/" + std::to_string(index));
    ASSERT_TRUE(cell.has_value()) << "no cell " << index;
    ui.h.move_mouse(cell->x + 40, cell->y + 40);
    ui.h.frame();
    ui.h.mouse_button(1, true);
    ui.h.frame();
    ui.h.mouse_button(1, false);
    ui.h.frames(3);
}

void click_row(app_ui::AppUi& ui, const std::string& row) {
    ASSERT_TRUE(ui.h.click_item(row)) << "no row " << row;
    ui.h.frames(2);
}

// The server as the menu sees it: running, a model chosen, and no check due meanwhile (the
// start-up check, made on a closed port, has answered).
void server_ready(app_ui::AppUi& ui) {
    app::App& a = ui.app();
    ASSERT_TRUE(testing_support::wait_until([&] {
        ui.h.frame();
        return !a.ai_check_receiver;
    }));
    a.last_ai_check = std::chrono::steady_clock::now() + 1h;
    a.ollama_status = ai::OllamaStatus::Running;
}

// Each AI row of the menu, with a worker running, sends its own task for the cell's photo; the
// burst row sends the members of the photo's burst.
TEST(AiFromTheMenu, EachRowSendsTheTaskOfItsRow) {
    shoot::Shoot s;
    app::App& a = s.a;
    server_ready(s.ui);
    ai::AiWorkerEnds ends = ai_fixture::hold_worker(a);
    a.group_bursts = true;
    a.rebuild_displayed();
    const fs::path photo = a.displayed.at(0);
    ASSERT_EQ(a.bursts.at(a.burst_index.at(photo)).size(), 2u);
    for (const fs::path& p : a.folder_photos) a.base_images[p] = std::make_shared<decoder::PixelImage>(flat(60, 40));
    s.ui.h.frames(2);

    struct Case {
        const char* row;
        std::optional<ai::AiTask> task;  // none: the best of the burst
    };
    const Case cases[] = {
        {"Décrire la photo", ai::AiTask::Describe},
        {"Noter la photo", ai::AiTask::Rate},
        {"Générer des corrections XMP", ai::AiTask::Develop},
        {"Tout (un seul appel)", ai::AiTask::All},
        {"Choisir la meilleure de la rafale", std::nullopt},
    };
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        a.show_ai_console = false;
        open_cell_menu(s.ui, 0);
        click_row(s.ui, c.row);
        EXPECT_TRUE(a.show_ai_console);
        EXPECT_EQ(a.ai_worker->pending->load(), ++sent);
        std::optional<ai::AiJob> job = ends.jobs.try_recv();
        ASSERT_TRUE(job.has_value());
        EXPECT_FALSE(ends.jobs.try_recv().has_value()) << "one job per click";
        if (c.task) {
            const auto* single = std::get_if<ai::AiSingleJob>(&job->work);
            ASSERT_NE(single, nullptr);
            EXPECT_EQ(single->task, *c.task);
            EXPECT_EQ(single->path, photo.string());
            EXPECT_EQ(single->model, "llava:7b");
            EXPECT_FALSE(single->image_b64.empty());
        } else {
            const auto* burst = std::get_if<ai::AiBurstJob>(&job->work);
            ASSERT_NE(burst, nullptr);
            EXPECT_EQ(burst->paths, (std::vector<std::string>{shoot::Shoot::photo('a').string(),
                                                              shoot::Shoot::photo('b').string()}));
            EXPECT_EQ(burst->model, "llava:7b");
            EXPECT_EQ(burst->max_edge, a.ai_resolution);
        }
    }
}

// A burst whose middle photo cannot be read: the console row opens with the three members, then
// names and prompts the two photos sent, and the choice is among those two.
TEST(AiFromTheMenu, ABurstWithAnUnreadablePhotoSaysHowManyItSent) {
    const char* data = std::getenv("VISTRELO_TESTDATA");
    ASSERT_NE(data, nullptr);
    testing_support::TempDir shoot;
    const fs::path first = shoot / "b1.jpg", broken = shoot / "b2.jpg", last = shoot / "b3.jpg";
    fs::copy_file(fs::path(data) / "samples" / "Canon.jpg", first);
    shoot.write("b2.jpg", "not a photo");
    fs::copy_file(fs::path(data) / "samples" / "Nikon.jpg", last);

    auto fake = ai_fixture::ollama({{chat_line(R"({\"meilleure\": 2, \"note\": 4, \"raison\": \"Plus nette\"})", true)}});
    app_ui::AppUi ui;
    app::App& a = ui.app();
    a.last_save = std::chrono::steady_clock::now() + 1h;
    a.current_folder = shoot.path();
    a.folder_photos = {first, broken, last};
    for (const fs::path& p : a.folder_photos) {
        a.photo_info[p] = {};
        a.burst_index[p] = 0;
    }
    a.bursts = {a.folder_photos};
    a.group_bursts = true;
    a.rebuild_displayed();
    a.ollama_endpoint = fake->endpoint();
    a.ollama_timeouts = fake_ollama::quick();
    app::request_ai_check(a);
    ASSERT_TRUE(testing_support::wait_until([&] {
        ui.h.frame();
        return a.ai_link.has_value() && !a.ai_check_receiver && a.ai_model == "llava:7b";
    }));
    ui.h.frames(2);

    open_cell_menu(ui, 0);
    std::vector<std::pair<std::string, std::string>> seen;  // the row's name and prompt, as drawn
    click_row(ui, "Choisir la meilleure de la rafale");
    ASSERT_TRUE(testing_support::wait_until([&] {
        ui.h.frame();
        if (a.ai_console.size() == 1) {
            std::pair<std::string, std::string> now{a.ai_console[0].name, a.ai_console[0].prompt};
            if (seen.empty() || seen.back() != now) seen.push_back(now);
        }
        return a.ai_worker->pending->load() == 0 && a.ai_sent_photos.empty();
    }));
    ASSERT_EQ(a.ai_console.size(), 1u);
    const ai::AiConsoleEntry& row = a.ai_console[0];
    EXPECT_FALSE(row.streaming);
    EXPECT_FALSE(row.error) << row.response;
    EXPECT_EQ(row.name, "Rafale (2 photos)");
    EXPECT_TRUE(row.prompt.starts_with("Voici 2 photos d'une même rafale, numérotées de 1 à 2.\n")) << row.prompt;
    EXPECT_NE(row.prompt.find("(entier entre 1 et 2)"), std::string::npos) << row.prompt;
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().first, "Rafale (2 photos)");
    // "meilleure" 2 is the second photo sent, the third of the burst; the unread one is left alone.
    EXPECT_TRUE(a.catalog_entries[first].reject);
    EXPECT_FALSE(a.catalog_entries[broken].reject);
    EXPECT_FALSE(a.catalog_entries[last].reject);
    EXPECT_EQ(a.catalog_entries[last].ai_rating_comment, "Plus nette (\u26054)");
}

// Thirteen distinct proposals, each within its range: every one lands in the setting of its name.
TEST(AiFromTheMenu, TheThirteenDevelopValuesReachTheSettingsOfTheirNames) {
    const std::string answer =
        R"({\"Exposure2012\": 0.25, \"Contrast2012\": 11, \"Highlights2012\": -12, \"Shadows2012\": 13,)"
        R"( \"Whites2012\": -14, \"Blacks2012\": 15, \"Clarity2012\": -16, \"Texture2012\": 17, \"Dehaze\": -18,)"
        R"( \"Vibrance\": 19, \"Saturation\": -20, \"Temperature\": 21, \"Tint\": -22})";
    auto fake = ai_fixture::ollama({{chat_line(answer, true)}});
    AiApp x;
    x.connect(*fake);
    x.a.base_images[x.photo] = std::make_shared<decoder::PixelImage>(flat(120, 80));
    app::submit_to_ai(x.a, x.photo, ai::AiTask::Develop);
    ASSERT_TRUE(x.frames_until([&] { return x.pending() == 0 && x.a.ai_sent_photos.empty(); }));
    ASSERT_TRUE(x.a.develop_values.contains(x.photo)) << (x.a.ai_console.empty() ? "" : x.a.ai_console[0].response);
    const model::AdjustParams& p = x.a.develop_values.at(x.photo);
    struct Field {
        const char* name;
        float model::AdjustParams::*field;
        float value;
    };
    const Field fields[] = {
        {"Exposure2012 → brightness", &model::AdjustParams::brightness, 0.25f},
        {"Contrast2012", &model::AdjustParams::contrast, 11},
        {"Highlights2012", &model::AdjustParams::highlights, -12},
        {"Shadows2012", &model::AdjustParams::shadows, 13},
        {"Whites2012", &model::AdjustParams::whites, -14},
        {"Blacks2012", &model::AdjustParams::blacks, 15},
        {"Clarity2012", &model::AdjustParams::clarity, -16},
        {"Texture2012", &model::AdjustParams::texture, 17},
        {"Dehaze", &model::AdjustParams::dehaze, -18},
        {"Vibrance", &model::AdjustParams::vibrance, 19},
        {"Saturation", &model::AdjustParams::saturation, -20},
        {"Temperature", &model::AdjustParams::temperature, 21},
        {"Tint", &model::AdjustParams::tint, -22},
    };
    for (const Field& f : fields) EXPECT_EQ(p.*f.field, f.value) << f.name;
}

// A request sent for p1.jpg; the batch rename then renames the folder through its window; the
// answer, which names the photo as it was sent, lands on p1_x.jpg.
TEST(AiFromTheMenu, AnAnswerFollowsItsPhotoThroughABatchRename) {
    testing_support::TempDir shoot;
    app_ui::AppUi ui;
    app::App& a = ui.app();
    a.last_save = std::chrono::steady_clock::now() + 1h;
    a.current_folder = shoot.path();
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        const fs::path p = shoot.write(name, name);
        a.folder_photos.push_back(p);
        a.photo_info[p] = {};
    }
    a.rebuild_displayed();
    server_ready(ui);
    ai::AiWorkerEnds ends = ai_fixture::hold_worker(a);
    const fs::path photo = shoot / "p1.jpg", renamed = shoot / "p1_x.jpg";
    a.base_images[photo] = std::make_shared<decoder::PixelImage>(flat(60, 40));
    app::submit_to_ai(a, photo, ai::AiTask::Describe);
    std::optional<ai::AiJob> job = ends.jobs.try_recv();
    ASSERT_TRUE(job.has_value());

    a.rename_pattern = "{filename}_x";
    a.show_rename = true;
    ASSERT_TRUE(testing_support::wait_until([&] {
        ui.h.frame();
        return !a.rename_planning && app::current_rename_plan(a) != nullptr;
    }));
    ui.h.frames(2);
    ASSERT_TRUE(ui.h.click_item("Renommer 3 photo(s)"));
    ui.h.frame();
    ASSERT_TRUE(a.file_job.has_value());
    ASSERT_TRUE(testing_support::wait_until([&] {
        ui.h.frame();
        return !a.file_job;
    }));
    ASSERT_TRUE(a.rename_errors.empty());
    ASSERT_TRUE(fs::exists(renamed));

    // The worker answers for the path it was given.
    ends.pending->fetch_sub(1);
    ends.results.send(ai::AiResult{job->id, std::get<ai::AiSingleJob>(job->work).path, ai::AiDescription{"Un port."}});
    ASSERT_TRUE(testing_support::wait_until([&] {
        ui.h.frame();
        return a.ai_sent_photos.empty();
    }));
    EXPECT_EQ(a.catalog_entries[renamed].ai_description, "Un port.");
    EXPECT_FALSE(a.catalog_entries.contains(photo) && a.catalog_entries.at(photo).ai_description);
}

}  // namespace

}  // namespace app_ai_flow_test
