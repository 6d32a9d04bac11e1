/*
 * Gathers the product's facts into one record and draws the About content from it. The record is
 * rebuilt on each call, so its translated texts follow the current language. The header and the
 * framework's body share a scroll area sized so that the start-up checkbox still fits below it. A
 * link picked in the body comes back as a value and is opened once the area is closed.
 */
#include "app/windows/about_window.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "app/windows/windows.hpp"
#include "app/core/product.hpp"
#include "app/ui/layout.hpp"
#include "i18n.hpp"
#include "imgui.h"
#include "imgui_internal.h"
#include "platform/open_url.hpp"
#include "scroll_area.hpp"
#include "theme.hpp"
#include "third_party_list.hpp"  // generated from licences/THIRD-PARTY.md

namespace app {

using orva::tr;

std::size_t third_party_count() { return third_party::kCount; }
const char* third_party_licences() { return third_party::kLicenceIds; }

orva::AboutInfo about_info() {
    orva::AboutInfo info;
    info.product_name = product::kName;
    info.version = product::kVersion;
    info.tagline = tr("Capture, tri et préparation d'images.", "Capture, culling and preparation of images.");
    info.notice = product::kNotice;
    info.maker_link_text = product::kMakerLinkText;
    info.maker_link_address = product::kMakerLinkAddress;
    info.sibling_link_text = product::kSiblingLinkText;
    info.sibling_link_address = product::kSiblingLinkAddress;
    const std::string count = std::to_string(third_party::kCount);
    // One row holds a label and the licence identifiers; with a count of 12 the English label
    // starts "12 open-source packages: " and ends with the list file's name.
    info.extra_shipped_rows.push_back(
        {count + tr(" paquets libres : ", " open-source packages: ") + third_party::kListFile, third_party::kLicenceIds});
    return info;
}

void about_header(const orva::AboutInfo& info) {
    ui::label(info.product_name, orva::slot_color(23), "Geist-SemiBold", 18);
    ui::label("v" + info.version, orva::slot_color(21), "Geist", 11);
    std::string framework(orva::FRAMEWORK_NAME);  // appended piece by piece: GCC 12 misreads the sum
    framework += ' ';
    framework += orva::FRAMEWORK_VERSION;
    ui::label(framework, orva::slot_color(21), "Geist", 10);
    if (!info.tagline.empty()) {
        ui::gap(4);
        ImGui::TextUnformatted(info.tagline.c_str());
    }
}

namespace {

// Height of the central area: what the panels left free.
float free_height(orva::shell::Context& ctx) {
    // The lookup gives null until a window of that name has been created, hence the fallback to
    // the whole available rectangle.
    if (ImGuiWindow* central = ImGui::FindWindowByName("orva_central")) return central->Size.y;
    return ctx.available_rect().h;
}

}  // namespace

bool show_about(App& app, orva::shell::Context& ctx) {
    const orva::AboutInfo info = about_info();
    std::optional<std::string> link;
    // The start-up option below the scroll area stays in view whatever the window's size.
    const ImGuiStyle& style = ImGui::GetStyle();
    // Mirrors what is drawn after the area: the gap of 5, a separator of 1, two item spacings and
    // the checkbox's frame. With a spacing of 4 and a frame of 19 that is 33. A change to those
    // rows must be made here too.
    const float footer = 5 + 1 + style.ItemSpacing.y * 2 + ImGui::GetFrameHeight();
    // A free height of 800 asks for 660; below 420 the floor of 280 takes over.
    const float wanted = std::max(280.0f, free_height(ctx) - 140.0f);
    {
        orva::ScrollArea area("orva_about_scroll", std::min(wanted, ImGui::GetContentRegionAvail().y - footer));
        about_header(info);
        ui::gap(10);
        ImGui::Separator();
        ui::gap(8);
        link = orva::about_window(ctx, info, app.about_logo);
    }
    if (link) platform::open_url(*link);
    ui::gap(5);
    ImGui::Separator();
    // ImGui takes the ID from "###" onwards, so the checkbox keeps its identity when the language
    // changes the visible text.
    std::string label = std::string(tr("Ne plus afficher au démarrage", "Do not show at startup")) + "###about_hide";
    const bool changed = ImGui::Checkbox(label.c_str(), &app.hide_about_checkbox);
    ctx.note_item("about_hide");
    // True only in the frame of the toggle. The new value is already in app, and nothing is saved
    // here.
    return changed;
}

}  // namespace app
