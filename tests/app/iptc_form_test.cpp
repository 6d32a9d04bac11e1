// The inspector's IPTC batch form in real headless frames: the keywords text read as a list,
// the fields written into every photo of the chosen scope (entries and records created when
// absent, filled fields only), the apply button's count and state, and the clear button.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/inspector/sections.hpp"
#include "app/ui/batch_scope.hpp"
#include "i18n.hpp"
#include "view_host.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_iptc_form_test {

namespace {

namespace fs = std::filesystem;
using app::App;
using transfer::BatchScope;
using Strings = std::vector<std::string>;

// Photos a to f of "/shoot":
//   a no entry      b tagged, with an IPTC record   c rejected   d tagged, no IPTC
//   e no entry      f tagged and rejected
// The filter hides the rejects, so the grid shows a b d e; the current photo is b.
class FormHost {
public:
    FormHost() {
        App& a = host.app();
        a.current_folder = "/shoot";
        for (char c = 'a'; c <= 'f'; ++c) a.folder_photos.push_back(photo(c));
        model::IptcData old;
        old.creator = "Ancien";
        old.caption = "Vieille légende";
        old.keywords = {"vieux", "mot"};
        a.catalog_entries[photo('b')].tagged = true;
        a.catalog_entries[photo('b')].iptc = old;
        a.catalog_entries[photo('c')].reject = true;
        a.catalog_entries[photo('d')].tagged = true;
        a.catalog_entries[photo('f')].tagged = true;
        a.catalog_entries[photo('f')].reject = true;
        a.filter.reject_mode = model::RejectMode::HideRejects;
        a.rebuild_displayed();
        a.current_index = 1;
        host.show([](App& app, orva::shell::Context& ctx) { app::iptc_section(app, ctx); });
        host.h.frames(3);
    }

    static fs::path photo(char c) { return fs::path("/shoot") / (std::string(1, c) + ".jpg"); }

    App& app() { return host.app(); }
    bool noted(const std::string& key) { return host.ctx().noted_item(key).has_value(); }
    // Lets the form show its new state, then clicks the item.
    void click(const std::string& key) {
        host.h.frames(2);
        ASSERT_TRUE(host.h.click_item(key)) << "no item noted as " << key;
        host.h.frame();
    }
    const model::ImageMeta* entry(char c) {
        auto it = app().catalog_entries.find(photo(c));
        return it == app().catalog_entries.end() ? nullptr : &it->second;
    }
    std::optional<model::IptcData> iptc(char c) {
        const model::ImageMeta* e = entry(c);
        return e ? e->iptc : std::nullopt;
    }
    // Clears the unsaved-changes marks, as a save would.
    void saved() {
        app().catalog_dirty = app().sidecars_dirty = false;
        app().sidecar_dirty_photos.clear();
    }

    app_ui::ViewHost host{420, 800};
};

TEST(IptcForm, KeywordsAreSplitAtCommasTrimmedAndEmptyPiecesDropped) {
    struct Case {
        std::string text;
        Strings keywords;
    };
    const Case cases[] = {
        {" paysage, , montagne ,neige,", {"paysage", "montagne", "neige"}},
        {"mer", {"mer"}},
        {"a,a,b", {"a", "a", "b"}},  // duplicates and order kept
        {"\u00A0ciel\u00A0,\tnuit\n", {"ciel", "nuit"}},
        {"Lyon, Île-de-France", {"Lyon", "Île-de-France"}},
    };
    for (const Case& c : cases) {
        FormHost f;
        f.app().iptc_scope = BatchScope::Current;
        f.app().iptc_form.keywords = c.text;
        f.click("Appliquer à 1 photo(s)");
        ASSERT_TRUE(f.iptc('b').has_value()) << c.text;
        EXPECT_EQ(f.iptc('b')->keywords, c.keywords) << c.text;
    }
}

TEST(IptcForm, ApplyWritesEveryPhotoOfTheScope) {
    struct Case {
        BatchScope scope;
        const char* button;
        std::string written;  // the photos that get the city, by letter
    };
    const Case cases[] = {
        {BatchScope::Current, "Appliquer à 1 photo(s)", "b"},
        {BatchScope::Displayed, "Appliquer à 4 photo(s)", "abde"},
        {BatchScope::Tagged, "Appliquer à 3 photo(s)", "bdf"},  // f is tagged but hidden
    };
    for (const Case& c : cases) {
        FormHost f;
        f.app().iptc_scope = c.scope;
        f.app().iptc_form.city = "  Lyon ";
        f.saved();
        f.click(c.button);
        for (char p = 'a'; p <= 'f'; ++p) {
            const bool in_scope = c.written.find(p) != std::string::npos;
            const std::optional<model::IptcData> d = f.iptc(p);
            EXPECT_EQ(d && d->city == "Lyon", in_scope) << c.button << " photo " << p;
            EXPECT_EQ(f.app().sidecar_dirty_photos.contains(FormHost::photo(p)), in_scope) << c.button << " photo " << p;
        }
        EXPECT_TRUE(f.app().catalog_dirty);
        EXPECT_TRUE(f.app().sidecars_dirty);
    }
}

TEST(IptcForm, OnlyFilledFieldsAreWrittenAndKeywordsReplacedWhole) {
    FormHost f;
    f.app().iptc_scope = BatchScope::Displayed;
    f.app().iptc_form.city = "Lyon";
    f.click("Appliquer à 4 photo(s)");
    // b keeps its fields; a (no entry before) gets an entry holding just the IPTC record.
    model::IptcData b;
    b.creator = "Ancien";
    b.caption = "Vieille légende";
    b.keywords = {"vieux", "mot"};
    b.city = "Lyon";
    EXPECT_EQ(f.iptc('b'), b);
    model::IptcData city_only;
    city_only.city = "Lyon";
    model::ImageMeta a_entry;
    a_entry.iptc = city_only;
    ASSERT_NE(f.entry('a'), nullptr);
    EXPECT_EQ(*f.entry('a'), a_entry);
    EXPECT_FALSE(f.entry('a')->is_empty()) << "the new entry reaches the catalogue file";
    // d had an entry without a record: its flags stay.
    ASSERT_NE(f.entry('d'), nullptr);
    EXPECT_TRUE(f.entry('d')->tagged);
    EXPECT_EQ(f.iptc('d'), city_only);

    // Every field at once; the keywords replace the old list.
    app::IptcForm& form = f.app().iptc_form;
    form = {" Moi ", "© 2024", "Titre", "Ligne 1\nLigne 2", "neuf", "Paris", "France"};
    f.app().iptc_scope = BatchScope::Current;
    f.click("Appliquer à 1 photo(s)");
    const model::IptcData all{"Moi", "© 2024", "Titre", "Ligne 1\nLigne 2", {"neuf"}, "Paris", "France"};
    EXPECT_EQ(f.iptc('b'), all);
    // The form stays as typed, for another scope.
    EXPECT_EQ(form.creator, " Moi ");
    EXPECT_EQ(form.keywords, "neuf");
}

TEST(IptcForm, ApplyButtonIsDisabledWithoutPhotosOrFields) {
    struct Case {
        const char* what;
        BatchScope scope;
        std::string keywords, caption;
        bool no_current;
        const char* button;
    };
    const Case cases[] = {
        {"empty form", BatchScope::Displayed, "", "", false, "Appliquer à 4 photo(s)"},
        {"only commas and blanks", BatchScope::Displayed, " , ,, ", "   ", false, "Appliquer à 4 photo(s)"},
        {"no current photo", BatchScope::Current, "mot", "", true, "Appliquer à 0 photo(s)"},
    };
    for (const Case& c : cases) {
        FormHost f;
        App& a = f.app();
        a.iptc_scope = c.scope;
        a.iptc_form.keywords = c.keywords;
        a.iptc_form.caption = c.caption;
        if (c.no_current) a.current_index.reset();
        const auto before = a.catalog_entries;
        f.saved();
        f.click(c.button);
        EXPECT_EQ(a.catalog_entries, before) << c.what;
        EXPECT_FALSE(a.catalog_dirty) << c.what;
        EXPECT_FALSE(a.sidecars_dirty) << c.what;
    }
}

TEST(IptcForm, ScopeSelectorShowsCountsAndSetsTheScope) {
    FormHost f;
    EXPECT_TRUE(f.noted("Photo courante"));
    EXPECT_TRUE(f.noted("Photos affichées (4)"));
    EXPECT_TRUE(f.noted("Photos taguées (3)"));
    f.click("scope/2");
    EXPECT_EQ(f.app().iptc_scope, BatchScope::Tagged);
    f.click("scope/0");
    EXPECT_EQ(f.app().iptc_scope, BatchScope::Current);
    orva::set_language(orva::Language::En);
    f.app().iptc_form.headline = "x";
    f.host.h.frames(2);
    EXPECT_TRUE(f.noted("Current photo"));
    EXPECT_TRUE(f.noted("Displayed photos (4)"));
    EXPECT_TRUE(f.noted("Tagged photos (3)"));
    EXPECT_TRUE(f.noted("Apply to 1 photo(s)"));
    EXPECT_TRUE(f.noted("Clear"));
    orva::set_language(orva::Language::Fr);

    // In the Compare view the current photo is the focused compare photo.
    App& a = f.app();
    a.compare_list = {FormHost::photo('e'), FormHost::photo('f')};
    a.compare_focused = 1;
    a.view_mode = model::ViewMode::Compare;
    f.click("Appliquer à 1 photo(s)");
    EXPECT_EQ(f.iptc('f').value_or(model::IptcData{}).headline, "x");
    EXPECT_EQ(f.iptc('b').value_or(model::IptcData{}).headline, "");
}

TEST(IptcForm, TypedTextReachesTheFormAndClearEmptiesIt) {
    FormHost f;
    App& a = f.app();
    f.click("iptc/city");
    f.host.h.type_text("Lyon");
    f.host.h.frames(2);
    EXPECT_EQ(a.iptc_form.city, "Lyon");

    a.iptc_form = {"c", "r", "h", "l", "k", "v", "p"};
    a.iptc_scope = BatchScope::Tagged;
    const auto before = a.catalog_entries;
    f.saved();
    f.click("Vider");
    const app::IptcForm& form = a.iptc_form;
    for (const std::string* text : {&form.creator, &form.copyright, &form.headline, &form.caption, &form.keywords,
                                    &form.city, &form.country})
        EXPECT_EQ(*text, "");
    EXPECT_EQ(a.iptc_scope, BatchScope::Tagged);
    EXPECT_EQ(a.catalog_entries, before);
    EXPECT_FALSE(a.catalog_dirty);
}

}  // namespace

namespace {

// Each field runs from after its 70-wide label cell to the right edge; the caption is the
// taller field of two lines.
TEST(IptcForm, FieldsFillTheRowAfterTheirLabel) {
    FormHost f;
    float y = -1;
    for (const char* id : {"creator", "copyright", "headline", "caption", "keywords", "city", "country"}) {
        const auto r = f.host.ctx().noted_item(std::string("iptc/") + id);
        ASSERT_TRUE(r.has_value()) << id;
        EXPECT_GE(r->x, 70.0f) << id;
        EXPECT_LT(r->x, 90.0f) << id;
        EXPECT_NEAR(r->right(), 420.0f, 0.5f) << id;
        EXPECT_GT(r->y, y) << id;
        y = r->y;
    }
    EXPECT_GT(f.host.ctx().noted_item("iptc/caption")->h, f.host.ctx().noted_item("iptc/city")->h * 1.5f);
}

}  // namespace

}  // namespace app_iptc_form_test
