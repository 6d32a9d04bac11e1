// Sidecars other programs wrote: read in either RDF form, updated in place (only this program's
// properties change, as exiftool sees the file), a read-only one left alone, and hostile or
// oversized documents refused within bounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/file_id.hpp"
#include "support/temp_dir.hpp"
#include "work/catalog.hpp"
#include "xmp/sidecar.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace xmp_foreign_sidecar_test {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::names_in;
using testing_support::read_file;
using testing_support::TempDir;

// The first line of a test that reads sidecars back through exiftool, which runs here through a
// POSIX shell (popen with quoted paths).
#ifdef _WIN32
#define EXIFTOOL_OR_SKIP() GTEST_SKIP() << "exiftool is run through a POSIX shell, which Windows has not"
#else
#define EXIFTOOL_OR_SKIP() static_cast<void>(0)
#endif

// What exiftool makes of a sidecar: every tag by group, structures kept.
json exiftool_tags(const fs::path& file) {
    const std::string command = "exiftool -j -G1 -struct -q '" + file.string() + "' 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    const json all = json::parse(out, nullptr, false);
    return all.is_array() && !all.empty() ? all[0] : json::object();
}

// Makes `file` with exiftool from one tag assignment per line.
void exiftool_write(const TempDir& dir, const fs::path& file, const std::string& assignments) {
    const fs::path args = dir.write("args.txt", assignments);
    const std::string command = "exiftool -q -q -o '" + file.string() + "' -@ '" + args.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_TRUE(fs::exists(file));
}

// The tags this program owns, and those that describe the file rather than its content.
bool owned_or_file_tag(const std::string& key) {
    static const std::set<std::string> owned = {
        "XMP-xmp:Rating", "XMP-xmp:Label", "XMP-photomech:Tagged", "XMP-photoshop:Headline", "XMP-photoshop:City",
        "XMP-photoshop:Country", "XMP-dc:Creator", "XMP-dc:Rights", "XMP-dc:Description", "XMP-dc:Subject",
        "XMP-crs:HasCrop", "XMP-crs:CropLeft", "XMP-crs:CropTop", "XMP-crs:CropRight", "XMP-crs:CropBottom",
        "XMP-crs:CropAngle", "XMP-crs:ProcessVersion", "XMP-crs:Exposure2012", "XMP-crs:Highlights2012",
        "XMP-crs:Shadows2012", "XMP-crs:Whites2012", "XMP-crs:Blacks2012", "XMP-crs:Contrast2012",
        "XMP-crs:WhiteBalance", "XMP-crs:ColorTemperature", "XMP-crs:Tint", "XMP-crs:Vibrance", "XMP-crs:Saturation",
        "XMP-crs:Texture2012", "XMP-crs:Clarity2012", "XMP-crs:Dehaze", "XMP-crs:HasSettings"};
    // A language alternative of a text this program owns is part of it.
    for (const char* alt : {"XMP-dc:Description-", "XMP-dc:Rights-"})
        if (key.starts_with(alt)) return true;
    return owned.count(key) || key == "SourceFile" || key.starts_with("System:") || key.starts_with("File:") ||
           key.starts_with("ExifTool:");
}

json others(const json& tags) {
    json out = json::object();
    for (const auto& [key, value] : tags.items())
        if (!owned_or_file_tag(key)) out[key] = value;
    return out;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

const char* const kElementForm = R"(-XMP-dc:Title=Harbour at dawn
-XMP-xmp:Rating=2
-XMP-crs:Exposure2012=+1.25
-XMP-crs:HueAdjustmentRed=-12
-XMP-crs:ToneCurvePV2012=0, 0
-XMP-crs:ToneCurvePV2012+=128, 140
-XMP-crs:ToneCurvePV2012+=255, 255
-XMP-lr:HierarchicalSubject=Places|France|Brest
-XMP-dc:Subject=Brest
-XMP-dc:Subject+=harbour
-XMP-exif:GPSLatitude=48.38
-XMP-exif:GPSLongitude=-4.49
)";

const std::string kRdfOpen = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Adobe XMP Core 7.0-c000">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
)";
const std::string kRdfClose = " </rdf:RDF>\n</x:xmpmeta>\n";

// A raw developer's attribute form: develop values beside tone curves, HSL, a lens profile and
// masks whose nested descriptions hold values of the same names that are not the photo's.
const std::string kAttributeForm = kRdfOpen + R"xmp(  <rdf:Description rdf:about=""
    xmlns:xmp="http://ns.adobe.com/xap/1.0/"
    xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/"
    xmp:Rating="3" xmp:Label="Red" xmp:CreatorTool="Raw Developer 13.1"
    crs:Version="16.0" crs:ProcessVersion="15.4" crs:WhiteBalance="As Shot" crs:Exposure2012="+0.40"
    crs:Contrast2012="-8" crs:HueAdjustmentRed="+5" crs:SaturationAdjustmentOrange="-12"
    crs:LuminanceAdjustmentBlue="+3" crs:LensProfileEnable="1" crs:LensProfileName="Adobe (Canon RF 24-70mm)"
    crs:LensManualDistortionAmount="0" crs:HasSettings="True">
   <crs:ToneCurvePV2012>
    <rdf:Seq>
     <rdf:li>0, 0</rdf:li>
     <rdf:li>64, 58</rdf:li>
     <rdf:li>255, 255</rdf:li>
    </rdf:Seq>
   </crs:ToneCurvePV2012>
   <crs:ToneCurvePV2012Red>
    <rdf:Seq>
     <rdf:li>0, 0</rdf:li>
     <rdf:li>255, 250</rdf:li>
    </rdf:Seq>
   </crs:ToneCurvePV2012Red>
   <crs:MaskGroupBasedCorrections>
    <rdf:Seq>
     <rdf:li>
      <rdf:Description crs:What="Correction" crs:CorrectionAmount="1" crs:LocalExposure2012="0.35"
        crs:Exposure2012="+3.00">
       <crs:CorrectionMasks>
        <rdf:Seq>
         <rdf:li crs:What="Mask/Gradient" crs:MaskValue="1" crs:ZeroX="0.5" crs:ZeroY="0.1" crs:FullX="0.5"
           crs:FullY="0.6"/>
        </rdf:Seq>
       </crs:CorrectionMasks>
      </rdf:Description>
     </rdf:li>
    </rdf:Seq>
   </crs:MaskGroupBasedCorrections>
  </rdf:Description>
)xmp" + kRdfClose;

// One program's blocks beside another's, each with its own namespaces.
const std::string kSeveralBlocks = kRdfOpen + R"(  <rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/"
    xmp:Rating="1" xmp:ModifyDate="2024-05-01T10:00:00"/>
  <rdf:Description rdf:about="" xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/"
    xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/" photoshop:City="Paris"
    photoshop:DateCreated="2024-05-01" crs:Dehaze="+9"/>
  <rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"
    xmlns:Iptc4xmpCore="http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/">
   <dc:subject><rdf:Bag><rdf:li>Seine</rdf:li><rdf:li>bridge</rdf:li></rdf:Bag></dc:subject>
   <dc:description><rdf:Alt><rdf:li xml:lang="x-default">Pont Neuf</rdf:li><rdf:li xml:lang="en">New Bridge</rdf:li></rdf:Alt></dc:description>
   <Iptc4xmpCore:Location>Ile de la Cite</Iptc4xmpCore:Location>
  </rdf:Description>
)" + kRdfClose;

// This program's properties twice, once as attributes and once as elements (the first counts).
const std::string kTwice = kRdfOpen + R"(  <rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/"
    xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/" xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/"
    xmp:Rating="1" crs:Exposure2012="-0.50" photoshop:City="Lyon" xmp:Nickname="twice">
   <xmp:Rating>5</xmp:Rating>
   <crs:Exposure2012>+2.00</crs:Exposure2012>
  </rdf:Description>
  <rdf:Description rdf:about="" xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/">
   <photoshop:City>Nice</photoshop:City>
  </rdf:Description>
)" + kRdfClose;

// A packet wrapper, a byte order mark, comments inside and out, CRLF line ends.
const std::string kWrapped = "\xEF\xBB\xBF<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\r\n"
                             "<!-- written by a cataloguer -->\r\n"
                             "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Cataloguer 2\">\r\n"
                             " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\r\n"
                             "  <!-- ratings below -->\r\n"
                             "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\r\n"
                             "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmp:Rating=\"2\">\r\n"
                             "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Quai &amp; phare</rdf:li>"
                             "</rdf:Alt></dc:title>\r\n"
                             "   <!-- keep me -->\r\n"
                             "  </rdf:Description>\r\n"
                             " </rdf:RDF>\r\n"
                             "</x:xmpmeta>\r\n"
                             "<?xpacket end=\"w\"?>";

struct Shape {
    const char* name;
    std::string text;        // empty: made by exiftool from kElementForm
    bool read_only = false;
    int rating;              // what the opening reads
    float exposure;
    std::optional<std::string> label;
    std::vector<std::string> keywords;
    std::string city;
    bool twice = false;      // holds some of our properties twice
};

}  // namespace

// Each shape: the values read at the opening, then a rating, a crop and an IPTC change saved;
// exiftool sees every tag this program does not own as before, and the new values in its own.
TEST(ForeignSidecar, RealWorldShapesKeepEverythingButOurValues) {
    EXIFTOOL_OR_SKIP();
    const std::vector<Shape> shapes = {
        {"exiftool's element form", "", false, 2, 1.25f, std::nullopt, {"Brest", "harbour"}, ""},
        {"attribute form with extra crs values", kAttributeForm, false, 3, 0.4f, "Red", {}, ""},
        {"several rdf:Description blocks", kSeveralBlocks, false, 1, 0, std::nullopt, {"Seine", "bridge"}, "Paris"},
        {"our properties twice in the two forms", kTwice, false, 1, -0.5f, std::nullopt, {}, "Lyon", true},
        {"comments and an xpacket wrapper", kWrapped, false, 2, 0, std::nullopt, {}, ""},
        {"read-only", "", true, 2, 1.25f, std::nullopt, {"Brest", "harbour"}, ""},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        TempDir dir;
        const fs::path photo = dir / "IMG_0101.JPG", sidecar = dir / "IMG_0101.xmp";
        if (shape.text.empty()) exiftool_write(dir, sidecar, kElementForm);
        else dir.write("IMG_0101.xmp", shape.text);
        if (shape.read_only) fs::permissions(sidecar, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const std::string before_text = read_file(sidecar);
        const json before = exiftool_tags(sidecar);
        ASSERT_FALSE(before.empty());

        // The opening.
        const std::optional<xmp::XmpValues> read = xmp::load_sidecar(photo);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->rating, shape.rating);
        EXPECT_EQ(read->develop.brightness, shape.exposure);
        EXPECT_EQ(read->label, shape.label);
        EXPECT_EQ(read->iptc ? read->iptc->keywords : std::vector<std::string>{}, shape.keywords);
        EXPECT_EQ(read->iptc ? read->iptc->city : "", shape.city);
        model::ImageMeta entry;
        work::merge_sidecar(entry, *read);

        // A rating, a crop and an IPTC change, saved.
        entry.stars = 4;
        if (!entry.iptc) entry.iptc.emplace();
        entry.iptc->city = "Brest";
        entry.iptc->caption = "Quai";
        const model::CropRect crop{0.1f, 0.15f, 0.9f, 0.85f};
        const std::vector<xmp::SidecarSource> sources{{photo, &entry, &read->develop, &crop, true}};
        const std::vector<xmp::SidecarPlan> plans = xmp::plan_sidecars(sources);
        ASSERT_EQ(plans.size(), 1u);
        const std::optional<xmp::SidecarFailure> failure = xmp::apply_sidecar_plan(plans[0]);

        if (shape.read_only) {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->kind, xmp::SidecarFailure::Kind::ReadOnly);
            EXPECT_EQ(read_file(sidecar), before_text);
            EXPECT_EQ(fs::status(sidecar).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"IMG_0101.xmp", "args.txt"}));
            continue;
        }
        ASSERT_FALSE(failure) << failure->detail;
        const std::string after_text = read_file(sidecar);
        const json after = exiftool_tags(sidecar);
        EXPECT_EQ(others(after), others(before)) << after_text;
        EXPECT_EQ(after.value("XMP-xmp:Rating", 0), 4);
        EXPECT_EQ(after.value("XMP-photoshop:City", ""), "Brest");
        EXPECT_EQ(after.value("XMP-dc:Description", ""), "Quai");
        EXPECT_EQ(after.value("XMP-crs:HasCrop", false), true);
        EXPECT_DOUBLE_EQ(after.value("XMP-crs:CropLeft", 0.0), 0.1);
        EXPECT_DOUBLE_EQ(after.value("XMP-crs:CropBottom", 0.0), 0.85);
        // The values nobody changed keep the file's own spelling.
        for (const char* kept : {"XMP-crs:Exposure2012", "XMP-dc:Subject", "XMP-xmp:Label", "XMP-crs:ProcessVersion"})
            if (before.contains(kept) && !shape.twice) {
                EXPECT_EQ(after[kept], before[kept]) << kept;
            }
        // One value per property: a property held in both forms is replaced, not doubled.
        EXPECT_EQ(occurrences(after_text, "xmp:Rating=\"") + occurrences(after_text, "<xmp:Rating>"), 1u);
        EXPECT_EQ(occurrences(after_text, "photoshop:City=\"") + occurrences(after_text, "<photoshop:City>"), 1u);
        // (a mask's own exposure, nested deeper, is no property of the photo)
        EXPECT_EQ(occurrences(after_text, "crs:Exposure2012=\"") + occurrences(after_text, "<crs:Exposure2012>") -
                      occurrences(after_text, "crs:Exposure2012=\"+3.00"),
                  shape.exposure != 0 ? 1u : 0u);
        EXPECT_EQ(occurrences(after_text, "<!--"), occurrences(before_text, "<!--"));
        EXPECT_EQ(after_text.rfind("\xEF\xBB\xBF", 0) == 0, before_text.rfind("\xEF\xBB\xBF", 0) == 0);

        // Read back as the next opening does.
        const std::optional<xmp::XmpValues> back = xmp::load_sidecar(photo);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->rating, 4);
        EXPECT_EQ(back->crop, crop);
        EXPECT_EQ(back->develop, read->develop);
        EXPECT_EQ(back->label, read->label);
        ASSERT_TRUE(back->iptc);
        EXPECT_EQ(back->iptc->keywords, shape.keywords);
        EXPECT_EQ(back->iptc->city, "Brest");

        // Saved again with nothing new: the file is not even rewritten.
        const std::optional<base::FileId> first = base::file_id(sidecar);
        EXPECT_FALSE(xmp::apply_sidecar_plan(plans[0]));
        const std::optional<base::FileId> second = base::file_id(sidecar);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->inode, second->inode);
        EXPECT_EQ(read_file(sidecar), after_text);
    }
}

// A photo left with nothing to record keeps another program's sidecar, without the values
// this program took back.
TEST(ForeignSidecar, NothingToRecordRemovesOnlyOurValues) {
    EXIFTOOL_OR_SKIP();
    TempDir dir;
    const fs::path photo = dir / "a.jpg", sidecar = dir / "a.xmp";
    dir.write("a.xmp", kAttributeForm);
    const json before = exiftool_tags(sidecar);
    const std::vector<xmp::SidecarSource> sources{{photo, nullptr, nullptr, nullptr, true}};
    for (const xmp::SidecarPlan& p : xmp::plan_sidecars(sources)) ASSERT_FALSE(xmp::apply_sidecar_plan(p));
    ASSERT_TRUE(fs::exists(sidecar));
    const json after = exiftool_tags(sidecar);
    EXPECT_EQ(others(after), others(before));
    EXPECT_FALSE(after.contains("XMP-xmp:Rating"));
    EXPECT_FALSE(after.contains("XMP-xmp:Label"));
    EXPECT_FALSE(after.contains("XMP-crs:Exposure2012"));
    EXPECT_EQ(after.value("XMP-crs:ProcessVersion", 0.0), 15.4);
    EXPECT_EQ(xmp::load_sidecar(photo)->rating, 0);
}

// An AI description reaches another program's sidecar through the same merge: as the caption
// of a photo without one, the rest of the file kept, and not read back as the user's caption.
TEST(ForeignSidecar, AiDescriptionIsMergedLikeACaption) {
    TempDir dir;
    const fs::path photo = dir / "a.jpg", sidecar = dir / "a.xmp";
    dir.write("a.xmp", kAttributeForm);
    model::ImageMeta entry;
    work::merge_sidecar(entry, *xmp::load_sidecar(photo));
    entry.ai_description = "Un chat sur un mur";
    const std::vector<xmp::SidecarSource> sources{{photo, &entry, nullptr, nullptr, true}};
    for (const xmp::SidecarPlan& p : xmp::plan_sidecars(sources)) ASSERT_FALSE(xmp::apply_sidecar_plan(p));
    const std::string text = read_file(sidecar);
    EXPECT_NE(text.find("<rdf:li>64, 58</rdf:li>"), std::string::npos);
    EXPECT_NE(text.find("crs:LensProfileName=\"Adobe (Canon RF 24-70mm)\""), std::string::npos);
    EXPECT_EQ(xmp::load_sidecar(photo)->iptc->caption, "Un chat sur un mur");
    model::ImageMeta reopened;
    reopened.ai_description = entry.ai_description;
    work::merge_sidecar(reopened, *xmp::load_sidecar(photo));
    EXPECT_FALSE(reopened.iptc);
}

// Keywords and texts beyond the bounds stay in the file and out of the catalogue; a change of
// keywords keeps the file's extra ones after the new ones.
TEST(ForeignSidecar, LongListsAreBoundedInTheCatalogueAndKeptInTheFile) {
    TempDir dir;
    const fs::path photo = dir / "a.jpg", sidecar = dir / "a.xmp";
    std::string items;
    for (int i = 0; i < 5000; ++i) items += "<rdf:li>k" + std::to_string(i) + "</rdf:li>";
    const std::string long_caption(200000, 'c');
    dir.write("a.xmp", kRdfOpen + R"(<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">)" +
                           "<dc:subject><rdf:Bag>" + items + "</rdf:Bag></dc:subject><dc:description><rdf:Alt>" +
                           "<rdf:li xml:lang=\"x-default\">" + long_caption + "</rdf:li></rdf:Alt></dc:description>" +
                           "</rdf:Description>" + kRdfClose);
    const std::optional<xmp::XmpValues> read = xmp::load_sidecar(photo);
    ASSERT_TRUE(read && read->iptc);
    ASSERT_EQ(read->iptc->keywords.size(), xmp::kMaxKeywords);
    EXPECT_EQ(read->iptc->keywords.back(), "k" + std::to_string(xmp::kMaxKeywords - 1));
    EXPECT_EQ(read->iptc->caption.size(), xmp::kMaxFieldBytes);

    model::ImageMeta entry;
    work::merge_sidecar(entry, *read);
    entry.stars = 3;
    const auto save = [&] {
        const std::vector<xmp::SidecarSource> sources{{photo, &entry, nullptr, nullptr, true}};
        for (const xmp::SidecarPlan& p : xmp::plan_sidecars(sources)) ASSERT_FALSE(xmp::apply_sidecar_plan(p));
    };
    save();
    std::string text = read_file(sidecar);
    EXPECT_EQ(occurrences(text, "<rdf:li>k"), 5000u);
    EXPECT_EQ(occurrences(text, long_caption), 1u);

    entry.iptc->keywords.insert(entry.iptc->keywords.begin(), "new");
    save();
    text = read_file(sidecar);
    EXPECT_EQ(occurrences(text, "<rdf:li>"), 5001u);
    EXPECT_LT(text.find("<rdf:li>new</rdf:li>"), text.find("<rdf:li>k4999</rdf:li>"));
    EXPECT_EQ(xmp::load_sidecar(photo)->iptc->keywords.front(), "new");
}

// A namespace declared under a name that is no prefix (a second colon, a digit first) is not
// written with, nor is a prefix declared empty: the merge declares its own rather than write
// what the next opening cannot read, and a second merge changes nothing.
TEST(ForeignSidecar, MergedValuesReadBackWhateverTheDeclarations) {
    for (const std::string& declaration : {std::string(R"(xmlns:c:xmp="http://ns.adobe.com/xap/1.0/")"),
                                           std::string(R"(xmlns:0rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#")"),
                                           std::string(R"(xmlns:dc="")"), std::string(R"(xmlns:xmp="")")}) {
        SCOPED_TRACE(declaration);
        const std::string text = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description rdf:about=\"\" " +
                                 declaration + "/></rdf:RDF></x:xmpmeta>";
        model::ImageMeta entry;
        entry.stars = 3;
        entry.color = 4;
        entry.iptc = model::IptcData{.keywords = {"sea"}};
        const std::optional<std::string> merged =
            xmp::merge_sidecar_text(text, xmp::owned_values(entry, {}, std::nullopt));
        ASSERT_TRUE(merged);
        const std::optional<xmp::XmpValues> back = xmp::parse_sidecar(*merged);
        ASSERT_TRUE(back) << *merged;
        EXPECT_EQ(back->rating, 3) << *merged;
        EXPECT_EQ(back->label, "Blue");
        EXPECT_EQ(back->iptc, entry.iptc) << *merged;
        EXPECT_NE(merged->find(declaration), std::string::npos);
        EXPECT_EQ(xmp::merge_sidecar_text(*merged, xmp::owned_values(entry, {}, std::nullopt)), merged);
    }
}

// A prefix the file uses without declaring it stays the file's: declaring it for one of our
// namespaces would turn the file's names into ours, and the next save would drop them.
TEST(ForeignSidecar, APrefixUsedUndeclaredIsNotTakenForOurs) {
    const std::string text = kRdfOpen +
                             R"(<rdf:Description rdf:about="" xmlns:crs="http://ns.adobe.com/camera-raw-settings/2.0/" )"
                             R"(crs:Temperature="4850" crs1:Exposure2012="-0.35"/>)" +
                             kRdfClose;
    model::ImageMeta entry;
    entry.stars = 2;
    model::AdjustParams develop;
    develop.brightness = 0.5f;
    const xmp::OwnedValues owned = xmp::owned_values(entry, develop, std::nullopt);
    const std::optional<std::string> merged = xmp::merge_sidecar_text(text, owned);
    ASSERT_TRUE(merged);
    EXPECT_NE(merged->find(R"(crs1:Exposure2012="-0.35")"), std::string::npos) << *merged;
    EXPECT_EQ(merged->find("xmlns:crs1="), std::string::npos) << *merged;
    const std::optional<xmp::XmpValues> back = xmp::parse_sidecar(*merged);
    ASSERT_TRUE(back) << *merged;
    EXPECT_EQ(back->rating, 2);
    EXPECT_EQ(back->develop.brightness, 0.5f);
    EXPECT_EQ(xmp::merge_sidecar_text(*merged, owned), merged);
}

// Documents that would take unbounded time, memory or stack, or that declare entities, are
// unreadable: nothing is taken from them and a save leaves them as they are.
TEST(ForeignSidecar, HostileDocumentsAreRefused) {
    const std::string deep_open = [] {
        std::string s;
        for (int i = 0; i < 100000; ++i) s += "<a>";
        return s;
    }();
    std::string keywords = kRdfOpen + R"(<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">)" +
                           "<dc:subject><rdf:Bag>";
    keywords.reserve(2000000 * 17 + 1000);
    for (int i = 0; i < 2000000; ++i) keywords += "<rdf:li>k</rdf:li>";
    keywords += "</rdf:Bag></dc:subject></rdf:Description>" + kRdfClose;
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"50 MB", kRdfOpen + "<!--" + std::string(50 << 20, ' ') + "-->" + kRdfClose},
        {"nested 100,000 deep", kRdfOpen + R"(<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:Rating="3">)" +
                                    deep_open + "</rdf:Description>" + kRdfClose},
        {"closed 100,000 deep", kRdfOpen + deep_open + [] {
             std::string s;
             for (int i = 0; i < 100000; ++i) s += "</a>";
             return s;
         }() + kRdfClose},
        {"entities declared", R"(<?xml version="1.0"?><!DOCTYPE x [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]>)" +
                                  kRdfOpen + R"(<rdf:Description xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:Label="&b;"/>)" +
                                  kRdfClose},
        {"an external entity", R"(<!DOCTYPE x [<!ENTITY e SYSTEM "file:///etc/passwd">]><x>&e;</x>)"},
        {"2,000,000 keywords", keywords},
        {"not XML", "xmp:Rating=\"4\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xmp::parse_sidecar(c.text), std::nullopt);
        EXPECT_EQ(xmp::read_sidecar(c.text), xmp::XmpValues{});
        EXPECT_EQ(xmp::merge_sidecar_text(c.text, {}), std::nullopt);

        TempDir dir;
        dir.write("a.xmp", c.text);
        model::ImageMeta entry;
        entry.stars = 2;
        const std::vector<xmp::SidecarSource> sources{{dir / "a.jpg", &entry, nullptr, nullptr, true}};
        const std::vector<xmp::SidecarPlan> plans = xmp::plan_sidecars(sources);
        ASSERT_EQ(plans.size(), 1u);
        const std::optional<xmp::SidecarFailure> failure = xmp::apply_sidecar_plan(plans[0]);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, xmp::SidecarFailure::Kind::Unreadable);
        EXPECT_EQ(read_file(dir / "a.xmp"), c.text);
    }
    // Only XML's own entities and character references are decoded, in one pass.
    std::string many;
    for (int i = 0; i < 10000; ++i) many += "&amp;";
    const std::optional<xmp::XmpValues> w = xmp::parse_sidecar(
        kRdfOpen + R"(<rdf:Description xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/" photoshop:City=")" + many +
        R"(&#65;&apos;&unknown;"/>)" + kRdfClose);
    ASSERT_TRUE(w && w->iptc);
    EXPECT_EQ(w->iptc->city, std::string(10000, '&') + "A'&unknown;");
}

}  // namespace xmp_foreign_sidecar_test
