// The AI console window driven through headless frames: its rows oldest first, the status
// line's badge, the Clear button, and the cancel controls of the running request and the
// running model download.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "app_ui.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_ai_console_test {

namespace {

ai::AiConsoleEntry entry(std::string time, std::string name, bool streaming, bool error = false) {
    ai::AiConsoleEntry e;
    e.time = std::move(time);
    e.name = std::move(name);
    e.prompt = "Décris la photo.\nRéponds en JSON.";
    e.response = error ? "HTTP 404: model not found" : "Un renard";
    e.streaming = streaming;
    e.error = error;
    if (!streaming) e.elapsed_ms = 1500;
    return e;
}

struct Console {
    app_ui::AppUi ui;
    app::App& a = ui.app();
    Console() {
        a.show_ai_console = true;
        ui.h.frames(2);
    }
};

TEST(AiConsole, RowsOldestFirstAndTheStatusLine) {
    Console c;
    EXPECT_TRUE(c.ui.noted("ai_console/idle"));
    EXPECT_FALSE(c.ui.noted("ai_console/row/0"));
    c.a.ai_console = {entry("10:00:00", "IMG_0001.JPG", false), entry("10:00:05", "IMG_0002.JPG", false, true),
                      entry("10:00:09", "IMG_0003.JPG", true)};
    c.a.ai_worker.emplace();
    c.a.ai_worker->pending->store(1);
    c.ui.h.frames(2);
    EXPECT_TRUE(c.ui.noted("ai_console/pending"));
    EXPECT_FALSE(c.ui.noted("ai_console/idle"));
    float last_y = -1;
    for (int i = 0; i < 3; ++i) {
        const auto row = c.ui.h.context().noted_item("ai_console/row/" + std::to_string(i));
        ASSERT_TRUE(row.has_value()) << i;
        EXPECT_GT(row->y, last_y) << i;
        last_y = row->y;
    }
    EXPECT_FALSE(c.ui.noted("ai_console/row/3"));
    c.a.ai_worker->pending->store(0);
    c.ui.click("ai_console/clear");
    c.ui.h.frame();
    EXPECT_TRUE(c.a.ai_console.empty());
    EXPECT_FALSE(c.ui.noted("ai_console/row/0"));
}

TEST(AiConsole, CancelControlsShowWhileARequestOrADownloadRuns) {
    Console c;
    EXPECT_FALSE(c.ui.noted("ai_console/cancel_job"));
    EXPECT_FALSE(c.ui.noted("ai_console/cancel_pull"));

    c.a.ai_console = {entry("10:00:00", "IMG_0001.JPG", true)};
    c.ui.h.frames(2);
    EXPECT_TRUE(c.ui.noted("ai_console/cancel_job"));
    c.a.ai_console = {entry("10:00:00", "IMG_0001.JPG", false)};
    c.ui.h.frames(2);
    EXPECT_FALSE(c.ui.noted("ai_console/cancel_job"));
    // A request waiting for its photo's image is cancelled from the same control.
    c.a.ai_waiting.push_back(app::AiWaitingRequest{7, "/shoot/IMG_0001.JPG", ai::AiTask::Rate});
    c.ui.h.frames(2);
    c.ui.click("ai_console/cancel_job");
    EXPECT_TRUE(c.a.ai_waiting.empty());

    auto cancel = std::make_shared<std::atomic<bool>>(false);
    c.a.ai_pull_text = "llava:7b";
    c.a.pull_status = "pulling 1703 \u2014 33%";
    c.a.pull_cancel = cancel;
    c.ui.h.frames(2);
    c.ui.click("ai_console/cancel_pull");
    EXPECT_TRUE(cancel->load());
}

}  // namespace

}  // namespace app_ai_console_test
