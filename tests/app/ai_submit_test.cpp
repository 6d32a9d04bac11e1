// Sending a photo to the AI: which image goes (the full preview, or the small copy only when it
// is large enough), the requests that wait for their preview, and the count of requests sent.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/image_encoding.hpp"
#include "ai_fixture.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_ai_submit_test {

namespace {

using ai_fixture::AiApp;
using ai_fixture::flat;
namespace fs = std::filesystem;

using Image = std::shared_ptr<const decoder::PixelImage>;

class AiSubmit : public ::testing::Test, public AiApp {};

TEST_F(AiSubmit, SendsTheImageAtHandOrWaits) {
    enum class Then { Sent, Waits, Nothing };
    struct Case {
        const char* name;
        bool worker;
        const char* model;
        std::uint32_t full_edge;   // 0: no full preview decoded
        std::uint32_t small_edge;  // 0: no small copy
        std::uint32_t resolution;
        Then then;
        std::uint32_t sent_edge;  // the long edge of the image that goes
    };
    const Case cases[] = {
        {"no worker", false, "llava", 1600, 0, 768, Then::Nothing, 0},
        {"no model", true, "", 1600, 0, 768, Then::Nothing, 0},
        {"full preview", true, "llava", 1600, 400, 768, Then::Sent, 1600},
        {"small copy large enough", true, "llava", 0, 600, 512, Then::Sent, 600},
        {"small copy too small", true, "llava", 0, 400, 768, Then::Waits, 0},
        {"nothing decoded", true, "llava", 0, 0, 1024, Then::Waits, 0},
    };
    // No frame runs here: the decodes asked for are never taken in.
    a.preview_loader = [](const fs::path&) { return std::variant<decoder::PixelImage, std::string>(std::string("-")); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ai::AiWorkerEnds> ends;
        a.ai_link.reset();
        a.ai_worker.reset();
        if (c.worker) ends = hold_worker(c.model);
        a.base_images.clear();
        a.small_base_images.clear();
        a.preview_pending.clear();
        a.ai_console.clear();
        a.ai_waiting.clear();
        a.show_ai_console = false;
        a.ai_resolution = c.resolution;
        Image full = c.full_edge ? std::make_shared<decoder::PixelImage>(flat(c.full_edge, c.full_edge / 2)) : nullptr;
        Image small = c.small_edge ? std::make_shared<decoder::PixelImage>(flat(c.small_edge, c.small_edge / 2, 90))
                                   : nullptr;
        if (full) a.base_images[photo] = full;
        if (small) a.small_base_images[photo] = small;

        app::submit_to_ai(a, photo, ai::AiTask::Rate);

        EXPECT_EQ(a.show_ai_console, c.then != Then::Nothing);
        EXPECT_EQ(pending(), c.then == Then::Sent ? 1u : 0u);
        std::optional<ai::AiJob> job = ends ? ends->jobs.try_recv() : std::nullopt;
        ASSERT_EQ(job.has_value(), c.then == Then::Sent);
        if (job) {
            const auto& single = std::get<ai::AiSingleJob>(job->work);
            EXPECT_EQ(single.path, photo.string());
            EXPECT_EQ(single.task, ai::AiTask::Rate);
            EXPECT_EQ(single.model, c.model);
            const decoder::PixelImage& used = c.sent_edge == c.full_edge ? *full : *small;
            EXPECT_EQ(single.image_b64, ai::encode_image_for_ai(used, c.resolution));
            EXPECT_EQ(a.ai_sent_photos.count(job->id), 1u);
        }
        if (c.then == Then::Waits) {
            ASSERT_EQ(a.ai_waiting.size(), 1u);
            EXPECT_TRUE(a.preview_pending.contains(photo));
            ASSERT_EQ(a.ai_console.size(), 1u);
            EXPECT_EQ(a.ai_console[0].response, "En attente de l'aperçu de la photo…");
            EXPECT_TRUE(a.ai_console[0].streaming);
            EXPECT_EQ(a.ai_console[0].id, a.ai_waiting[0].id);
        } else {
            EXPECT_TRUE(a.ai_console.empty());
        }
    }
    a.ai_waiting.clear();
}

// A photo without a decoded preview: the request waits in the console and goes, under the same
// id and row, once the preview has arrived.
TEST_F(AiSubmit, WaitingRequestGoesWhenItsPreviewArrives) {
    ai::AiWorkerEnds ends = hold_worker();
    a.preview_loader = [](const fs::path&) { return std::variant<decoder::PixelImage, std::string>(flat(900, 600)); };
    app::submit_to_ai(a, photo, ai::AiTask::Describe);
    EXPECT_EQ(pending(), 0u);
    EXPECT_FALSE(ends.jobs.try_recv());

    std::optional<ai::AiJob> job;
    ASSERT_TRUE(frames_until([&] { return (job = ends.jobs.try_recv()).has_value(); }));
    EXPECT_TRUE(a.ai_waiting.empty());
    EXPECT_EQ(pending(), 1u);
    const auto& single = std::get<ai::AiSingleJob>(job->work);
    EXPECT_EQ(single.path, photo.string());
    EXPECT_FALSE(single.image_b64.empty());
    ASSERT_EQ(a.ai_console.size(), 1u);
    EXPECT_EQ(a.ai_console[0].id, job->id);
}

// A waiting request ends, with its reason in its row, when its preview cannot be decoded or its
// photo leaves the folder before the preview came.
TEST_F(AiSubmit, WaitingRequestEndsWithoutItsPhoto) {
    struct Case {
        const char* name;
        const char* decoder_says;
        bool leaves;
        const char* row;
    };
    const Case cases[] = {
        {"preview unreadable", "fichier tronqué", false, "Aperçu illisible : fichier tronqué"},
        {"photo gone", nullptr, true, "Demande abandonnée : la photo n'est plus dans le dossier."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ai::AiWorkerEnds ends = hold_worker();
        a.ai_console.clear();
        a.preview_failures.clear();
        const std::string says = c.decoder_says ? c.decoder_says : "";
        a.preview_loader = [says](const fs::path&) {
            if (says.empty()) return std::variant<decoder::PixelImage, std::string>(flat(900, 600));
            return std::variant<decoder::PixelImage, std::string>(says);
        };
        app::submit_to_ai(a, photo, ai::AiTask::Describe);
        if (c.leaves) a.folder_photos.erase(a.folder_photos.begin());
        ASSERT_TRUE(frames_until([&] { return a.ai_waiting.empty(); }));
        ASSERT_EQ(a.ai_console.size(), 1u);
        EXPECT_EQ(a.ai_console[0].response, std::string("En attente de l'aperçu de la photo…\n") + c.row);
        EXPECT_TRUE(a.ai_console[0].error);
        EXPECT_FALSE(a.ai_console[0].streaming);
        EXPECT_FALSE(ends.jobs.try_recv());
        EXPECT_EQ(pending(), 0u);
        if (c.leaves) a.folder_photos.insert(a.folder_photos.begin(), photo);
    }
}

// Only requests that were sent are counted: a worker gone takes none, and says so.
TEST_F(AiSubmit, CountsOnlyWhatWasSent) {
    {
        ai::AiWorkerEnds ends = hold_worker();
        a.base_images[photo] = std::make_shared<decoder::PixelImage>(flat(64, 48));
        app::submit_burst_to_ai(a, {photo, "/shoot/IMG_0002.jpg"});
        EXPECT_EQ(pending(), 1u);
        std::optional<ai::AiJob> job = ends.jobs.try_recv();
        ASSERT_TRUE(job);
        const auto& burst = std::get<ai::AiBurstJob>(job->work);
        EXPECT_EQ(burst.paths, (std::vector<std::string>{photo.string(), "/shoot/IMG_0002.jpg"}));
        EXPECT_EQ(burst.model, "llava:7b");
        EXPECT_EQ(burst.max_edge, a.ai_resolution);
        EXPECT_EQ(a.ai_sent_photos.at(job->id).size(), 2u);
        a.ai_worker->pending->store(0);
    }
    // The worker's ends are gone now.
    a.ai_sent_photos.clear();
    app::submit_to_ai(a, photo, ai::AiTask::Describe);
    app::submit_burst_to_ai(a, {photo});
    EXPECT_EQ(pending(), 0u);
    EXPECT_TRUE(a.ai_sent_photos.empty());
    ASSERT_EQ(a.ai_console.size(), 2u);
    for (const auto& row : a.ai_console) {
        EXPECT_EQ(row.response, "Le service IA s'est arrêté : la demande n'est pas envoyée.");
        EXPECT_TRUE(row.error);
    }
}

}  // namespace

}  // namespace app_ai_submit_test
