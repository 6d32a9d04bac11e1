// The About body: its licence list scrolls inside at most 150 points, its online-services
// section shows only with rows, and its logo is decoded once into the caller's slot.
#include <gtest/gtest.h>

#include "about.hpp"
#include "fonts.hpp"
#include "scroll_area.hpp"
#include "imgui_internal.h"
#include "shell/headless.hpp"

using namespace orva::shell;

namespace {

// Runs the About body in a headless application and checks its layout, textures and link clicks
// from outside. host installs this application in a Headless; each frame calls update, which draws
// from info, lets about_window fill the logo slot and stores the address it returns. Tests then
// read these fields, the noted items or ImGui's own window records, so frames must have run first.
struct AboutHost : Application {
    orva::AboutInfo info;
    std::optional<Texture> logo;
    // Overwritten each frame, so it tells only what the last frame returned.
    std::optional<std::string> clicked;
    void update(Context& ctx) override {
        // A fixed place and size make item positions comparable between two separate hosts.
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(460, 860));
        ImGui::Begin("about_host", nullptr, ImGuiWindowFlags_NoSavedSettings);
        clicked = orva::about_window(ctx, info, logo);
        ImGui::End();
    }
};

AboutHost& host(Headless& h, orva::AboutInfo info) {
    // The factory moves from host's own parameter by reference, which is sound because create must
    // have run it to return the application.
    auto& app = h.create([&](Context& ctx) {
        orva::register_fonts(ctx);
        auto a = std::make_unique<AboutHost>();
        a->info = std::move(info);
        a->info.maker_link_text = "maker.example.com";
        a->info.maker_link_address = "https://maker.example.com";
        a->info.sibling_link_text = "sibling.example.org";
        a->info.sibling_link_address = "https://sibling.example.org";
        return a;
    });
    return static_cast<AboutHost&>(app);
}

// The licence list's scroll area in the last frame.
ImGuiWindow* licence_area() {
    // ImGui keeps windows that are no longer drawn, so Active picks those of the current frame.
    // The name is searched, since a child window's full name also holds its parent's.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::string_view(w->Name).find("orva_about_licences") != std::string_view::npos) return w;
    return nullptr;
}

}  // namespace

TEST(AboutBody, ManyRowsScrollInside150AndTheRestStaysInPlace) {
    Headless few_h;
    host(few_h, {});
    // ImGui measures a window's content from what an earlier frame drew, so sizes need more than
    // one frame to settle.
    few_h.frames(3);
    ASSERT_NE(licence_area(), nullptr);
    // Read before the second Headless exists, because licence_area looks at whichever ImGui
    // context is current.
    const float few_content = licence_area()->ContentSize.y;
    const auto few_link = few_h.context().noted_item("https://sibling.example.org");

    orva::AboutInfo many;
    for (int i = 0; i < 30; ++i) many.extra_shipped_rows.push_back({"component " + std::to_string(i), "MIT"});
    Headless many_h;
    host(many_h, many);
    many_h.frames(3);
    ASSERT_NE(licence_area(), nullptr);
    EXPECT_FLOAT_EQ(licence_area()->Size.y, 150);
    // Thirty rows of at least 24 points add 720 or more to the scrolled content, while the visible
    // height stays at 150.
    EXPECT_GE(licence_area()->ContentSize.y, few_content + 30 * 24);
    const auto many_link = many_h.context().noted_item("https://sibling.example.org");
    ASSERT_TRUE(few_link && many_link);
    EXPECT_EQ(few_link->y, many_link->y);
}

TEST(AboutBody, OnlineServicesSectionOnlyWithRows) {
    Headless h1;
    host(h1, {});
    h1.frames(3);
    const float without = licence_area()->ContentSize.y;
    orva::AboutInfo with;
    with.online_service_rows.push_back({"Map tiles", "Terms of use"});
    Headless h2;
    host(h2, with);
    h2.frames(3);
    // Its gap, its heading and its row.
    EXPECT_GE(licence_area()->ContentSize.y, without + 6 + 24 + ImGui::GetTextLineHeight());
}

TEST(ScrollArea, ShrinksToItsContent) {
    Headless h;
    float height = 0;
    struct Host : Application {
        // A local class cannot use the test's local variables, so the result leaves through this
        // pointer, set before the first frame.
        float* height;
        void update(Context&) override {
            ImGui::SetNextWindowSize(ImVec2(300, 400));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoSavedSettings);
            {
                // The inner braces end the area before ImGui::End closes the window around it.
                orva::ScrollArea area("small", 150);
                // 40 points is under the limit of 150, so the area must take the content's height.
                ImGui::Dummy(ImVec2(100, 40));
                *height = area.height();
            }
            ImGui::End();
        }
    };
    h.create([&](Context&) {
        auto a = std::make_unique<Host>();
        a->height = &height;
        return a;
    });
    h.frames(3);
    EXPECT_FLOAT_EQ(height, 40);
}

TEST(AboutBody, LogoIsDecodedOnceIntoTheSlot) {
    Headless h;
    AboutHost& a = host(h, {});
    h.frame();
    ASSERT_TRUE(a.logo.has_value());
    EXPECT_EQ(a.logo->name(), orva::ABOUT_LOGO_TEXTURE);
    EXPECT_EQ(a.logo->width(), 600);
    EXPECT_EQ(a.logo->height(), 132);
    // An unchanged id shows the slot was not refilled, and an unchanged live count that no further
    // texture was made and kept.
    void* id = a.logo->id();
    const std::size_t live = h.context().live_textures();
    h.frames(2);
    EXPECT_EQ(a.logo->id(), id);
    EXPECT_EQ(h.context().live_textures(), live);
}

TEST(AboutBody, HyperlinksReturnTheirAddress) {
    Headless h;
    AboutHost& a = host(h, {});
    h.frames(3);
    for (const char* address : {"https://maker.example.com", "https://sibling.example.org"}) {
        ASSERT_TRUE(h.click_item(address)) << address;
        EXPECT_EQ(a.clicked, address);
        // A frame without a click must clear the address, or a caller would open the link again on
        // each frame.
        h.frame();
        EXPECT_FALSE(a.clicked.has_value());
    }
}
