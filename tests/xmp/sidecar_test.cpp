/*
 * Checks XMP sidecars from both ends: the exact text written for a photo's rating, label, IPTC,
 * develop and crop values, and the values taken from such text or from another program's. Round
 * trips then feed the writer's output to the reader and compare it with the input, allowing for
 * rounding and clean-up. The last part works on files: photos whose paths differ only in extension
 * share one sidecar, so planning first decides per sidecar what is written or deleted, and
 * applying a plan then touches the disk. Tests that need real files make their own temporary
 * folder, so no state passes between tests.
 */
#include "xmp/sidecar.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/path_map.hpp"
#include "base/utf8.hpp"
#include "support/temp_dir.hpp"
#include "work/catalog.hpp"
#include "support/names.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace xmp_sidecar_test {

namespace {

namespace fs = std::filesystem;
using model::AdjustParams;
using testing_support::names_in;
using testing_support::read_file;
using testing_support::TempDir;
using model::CropRect;
using model::ImageMeta;
using model::IptcData;

// The start, namespace block and end of the writer's output, kept as exact bytes for the golden
// tests. Indentation and line ends count, so a change to the writer's layout must be made here as
// well. The x:xmptk value is the marker by which a sidecar is later recognised as this program's
// own.
const std::string kHead = R"(<?xml version="1.0" encoding="UTF-8"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="vistrelo">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
)";
const std::string kNamespaces = R"(    xmlns:xmp="http://ns.adobe.com/xap/1.0/"
    xmlns:dc="http://purl.org/dc/elements/1.1/"
    xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/"
    xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/"
    xmlns:photomechanic="http://ns.camerabits.com/photomechanic/1.0/"
)";
const std::string kTail = R"(  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
)";

// Another program's sidecar: the given attributes and elements in one rdf:Description.
std::string described(const std::string& attributes, const std::string& elements = "") {
    // The prefixes used by the tests' attributes and elements must be declared here, since the
    // result is read as XML. The last raw string ends in a space, which separates the caller's
    // attributes from the namespace declarations. The layout differs on purpose from the writer's:
    // all on one line and with another toolkit name.
    return R"(<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Other 1.0">)"
           R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
           R"(<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/")"
           R"( xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/")"
           R"( xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/")"
           R"( xmlns:photomechanic="http://ns.camerabits.com/photomechanic/1.0/" )" +
           attributes + ">" + elements + "</rdf:Description></rdf:RDF></x:xmpmeta>\n";
}

model::ImageMeta full_entry() {
    model::ImageMeta e;
    e.stars = 3;
    e.color = 2;
    e.tagged = true;
    e.iptc = model::IptcData{.creator = "Ann <ann@x>",
                      .copyright = "© 2024 Ann",
                      .headline = "Fish & chips",
                      .caption = "Say \"hi\"",
                      .keywords = {"sea", "boat"},
                      .city = "Brest",
                      .country = "France"};
    return e;
}

// Each develop value is set, and some have fractions to expose rounding: -0.3 is written as "-0",
// 15.6 as "+16", and a temperature of 10.03 as 5700. A round trip therefore gives back the rounded
// values, not these.
AdjustParams full_develop() {
    return AdjustParams{.brightness = 0.5f, .highlights = -20, .shadows = -0.3f, .whites = 15.6f, .blacks = -5,
                        .contrast = 12, .temperature = 10.03f, .tint = -3, .vibrance = 25, .saturation = -10,
                        .texture = 5, .clarity = 30, .dehaze = 7};
}

// ---------------------------------------------------------------------------------------------
// Writer

TEST(SidecarPath, ExtensionBecomesXmp) {
    EXPECT_EQ(xmp::sidecar_path("/p/IMG_0412.CR3"), fs::path("/p/IMG_0412.xmp"));
    // The RAW file and the JPEG of one shot map to the same sidecar. The planning tests further
    // down rest on this.
    EXPECT_EQ(xmp::sidecar_path("/p/IMG_1.JPG"), xmp::sidecar_path("/p/IMG_1.CR3"));
    // Only the last extension is replaced, so a dot inside the name stays.
    EXPECT_EQ(xmp::sidecar_path("/p/a.b.jpeg"), fs::path("/p/a.b.xmp"));
}

// Compares the whole text, so the order of attributes, their number formats and the indentation
// are all fixed. The crop has six decimals, exposure has two with a sign, and the other sliders
// are signed whole numbers. Temperature is in kelvin without a sign and comes with a white balance
// of "Custom".
TEST(SidecarText, FullRecordGoldenBytes) {
    const std::string expected = kHead + "  <rdf:Description rdf:about=\"A&amp;B.CR3\"\n" + kNamespaces +
                                 R"(    xmp:Rating="3"
    xmp:Label="Yellow"
    photomechanic:Tagged="True"
    photoshop:Headline="Fish &amp; chips"
    photoshop:City="Brest"
    photoshop:Country="France"
    crs:HasCrop="True"
    crs:CropLeft="0.100000"
    crs:CropTop="0.200000"
    crs:CropRight="0.900000"
    crs:CropBottom="0.800000"
    crs:CropAngle="0"
    crs:ProcessVersion="11.0"
    crs:Exposure2012="+0.50"
    crs:Highlights2012="-20"
    crs:Shadows2012="-0"
    crs:Whites2012="+16"
    crs:Blacks2012="-5"
    crs:Contrast2012="+12"
    crs:WhiteBalance="Custom"
    crs:Temperature="5700"
    crs:Tint="-3"
    crs:Vibrance="+25"
    crs:Saturation="-10"
    crs:Texture2012="+5"
    crs:Clarity2012="+30"
    crs:Dehaze="+7"
    crs:HasSettings="True"
    >
   <dc:creator>
    <rdf:Seq>
     <rdf:li>Ann &lt;ann@x&gt;</rdf:li>
    </rdf:Seq>
   </dc:creator>
   <dc:rights>
    <rdf:Alt>
     <rdf:li xml:lang="x-default">© 2024 Ann</rdf:li>
    </rdf:Alt>
   </dc:rights>
   <dc:description>
    <rdf:Alt>
     <rdf:li xml:lang="x-default">Say &quot;hi&quot;</rdf:li>
    </rdf:Alt>
   </dc:description>
   <dc:subject>
    <rdf:Bag>
     <rdf:li>sea</rdf:li>
     <rdf:li>boat</rdf:li>
    </rdf:Bag>
   </dc:subject>
)" + kTail;
    EXPECT_EQ(xmp::sidecar_text("A&B.CR3", full_entry(), full_develop(), model::CropRect{0.1f, 0.2f, 0.9f, 0.8f}), expected);
}

TEST(SidecarText, MinimalRecordGoldenBytes) {
    model::ImageMeta scored;
    // An AI rating leaves no trace in the text: the rating stays 0, and without develop values
    // there is neither a crs:HasSettings nor a white balance line.
    scored.ai_rating_overall = 8;
    const std::string expected = kHead + "  <rdf:Description rdf:about=\"IMG_0412.CR3\"\n" + kNamespaces +
                                 "    xmp:Rating=\"0\"\n    crs:ProcessVersion=\"11.0\"\n    >\n" + kTail;
    EXPECT_EQ(xmp::sidecar_text("IMG_0412.CR3", scored, {}, std::nullopt), expected);
    // A name that is not valid Unicode (a POSIX name of bytes) leaves rdf:about empty.
    if (testing_support::kNamesAreBytes) {
        EXPECT_NE(xmp::sidecar_text(std::string("bad\xFF.jpg"), scored, {}, std::nullopt)
                  .find("<rdf:Description rdf:about=\"\"\n"),
              std::string::npos);
    }
}

TEST(SidecarText, ValuesAndTheirFormats) {
    const auto text = [](model::ImageMeta e, AdjustParams d = {}, std::optional<model::CropRect> c = std::nullopt) {
        return xmp::sidecar_text("a.jpg", e, d, c);
    };
    // Looks for a whole line with the writer's four-space indentation. The line breaks on both
    // sides keep a match from being only part of a longer attribute.
    const auto has = [](const std::string& t, std::string_view line) {
        return t.find("\n    " + std::string(line) + "\n") != std::string::npos;
    };
    // A rejected photo is written as -1 whatever its stars; the three stars are set here to show
    // that the rejection wins.
    model::ImageMeta rejected;
    rejected.reject = true;
    rejected.stars = 3;
    EXPECT_TRUE(has(text(rejected), R"(xmp:Rating="-1")"));
    // A star count out of range never turns into a negative rating.
    model::ImageMeta many;
    // 200 would be -56 in a signed 8-bit number; the writer limits it to 5 instead.
    many.stars = 200;
    EXPECT_TRUE(has(text(many), R"(xmp:Rating="5")"));
    model::ImageMeta no_label;
    no_label.color = 0;
    EXPECT_EQ(text(no_label).find("xmp:Label"), std::string::npos);

    // 0.004 rounds to zero at two decimals, yet the line is written, because whether a value is
    // set is judged before rounding.
    EXPECT_TRUE(has(text({}, AdjustParams{.brightness = 0.004f}), R"(crs:Exposure2012="+0.00")"));
    EXPECT_TRUE(has(text({}, AdjustParams{.brightness = -1.0f}), R"(crs:Exposure2012="-1.00")"));
    struct Kelvin {
        float t;
        const char* line;
    };
    // The slider counts steps of 20 K around 5500 K: 10 gives 5500 + 10 * 20 = 5700, and -100
    // gives 3500. 10.03 would be 5700.6 and is written as 5700, not 5701. The result is held to
    // 2000..50000, so -200 (1500 K) ends at 2000 and 5000 (105500 K) at 50000.
    for (const Kelvin& k : {Kelvin{10, R"(crs:Temperature="5700")"}, Kelvin{10.03f, R"(crs:Temperature="5700")"},
                            Kelvin{-100, R"(crs:Temperature="3500")"}, Kelvin{-200, R"(crs:Temperature="2000")"},
                            Kelvin{5000, R"(crs:Temperature="50000")"}}) {
        SCOPED_TRACE(k.t);
        EXPECT_TRUE(has(text({}, AdjustParams{.temperature = k.t}), k.line));
    }
    // A value that is not a number is not written (it would read back as 0 anyway).
    const std::string nan_text = text({}, AdjustParams{.clarity = std::numeric_limits<float>::quiet_NaN()});
    EXPECT_EQ(nan_text.find("crs:Clarity2012"), std::string::npos);
    // A NaN does not count as a setting either, so the line that announces settings is missing
    // too.
    EXPECT_EQ(nan_text.find("crs:HasSettings"), std::string::npos);

    // Within 0.001 of the frame: no crop lines.
    EXPECT_EQ(text({}, {}, model::CropRect{0.0005f, 0.0005f, 0.9995f, 0.9995f}).find("crs:HasCrop"), std::string::npos);
    EXPECT_TRUE(has(text({}, {}, model::CropRect{0, 0, 0.5f, 1}), R"(crs:CropRight="0.500000")"));
}

// The question of whether a photo has anything worth a sidecar uses the same 0.001 crop tolerance
// as the writer: a left edge of 0.0005 is no crop, 0.002 is one. Any develop value counts, even a
// negative one, and so does an AI comment on its own, although the rating lines would say nothing
// of it.
TEST(SidecarText, NeedsSidecar) {
    model::ImageMeta comment_only;
    comment_only.ai_rating_comment = "ok";
    EXPECT_FALSE(xmp::needs_sidecar({}, {}, std::nullopt));
    EXPECT_FALSE(xmp::needs_sidecar({}, {}, model::CropRect{0.0005f, 0.0005f, 0.9995f, 0.9995f}));
    EXPECT_FALSE(xmp::needs_sidecar({}, {}, model::CropRect{}));
    EXPECT_TRUE(xmp::needs_sidecar({}, {}, model::CropRect{0.002f, 0, 1, 1}));
    EXPECT_TRUE(xmp::needs_sidecar({}, AdjustParams{.dehaze = -1}, std::nullopt));
    EXPECT_TRUE(xmp::needs_sidecar(comment_only, {}, std::nullopt));
}

TEST(SidecarText, EscapesAndBlocks) {
    // An ampersand is escaped even where it already starts an entity, so "&amp;" becomes
    // "&amp;amp;" and reads back as the five characters that were put in.
    EXPECT_EQ(xmp::xml_escape(R"(a&b<c>d"e&amp;)"), "a&amp;b&lt;c&gt;d&quot;e&amp;amp;");
    struct Clean {
        std::string raw;
        std::string written;
    };
    // Control characters that XML 1.0 forbids are dropped, while ill-formed UTF-8 becomes U+FFFD.
    // The cut-off two-byte sequence yields one replacement, the surrogate one for each of its
    // three bytes. The length given with "a\0b" keeps the text after the NUL, and the literal
    // before "b" is split because a hex escape would otherwise take the b as another digit.
    for (const Clean& c : std::vector<Clean>{
             {"x\xFFy", "x\xEF\xBF\xBDy"},
             {"cut \xE2\x82", "cut \xEF\xBF\xBD"},
             {std::string("a\0b", 3), "ab"},
             {"\x01\x08\x0B\x0C\x1B\x1F", ""},
             {"tab\tLF\nCR\r", "tab\tLF\nCR\r"},
             {"\x7F \xC2\x85 \xC2\xA0", "\x7F \xC2\x85 \xC2\xA0"},      // allowed by XML, kept
             {"a\xEF\xBF\xBE\xEF\xBF\xBF" "b\xEF\xBF\xBD", "ab\xEF\xBF\xBD"},  // U+FFFE, U+FFFF dropped
             {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},       // a surrogate is ill-formed
             {"\xF0\x9F\x93\xB7 \xF4\x8F\xBF\xBF", "\xF0\x9F\x93\xB7 \xF4\x8F\xBF\xBF"},
             {"\x02&\x03=\"", "&amp;&#61;&quot;"},
         }) {
        SCOPED_TRACE(testing::PrintToString(c.raw));
        EXPECT_EQ(xmp::xml_escape(c.raw), c.written);
    }
    // A text ending in an attribute name and "=" must not pass for that attribute.
    EXPECT_EQ(xmp::xml_escape("a=b"), "a&#61;b");
    // The city ends in what looks like the start of the country attribute. Reading the text back
    // must give city and country unchanged, which ties the escaping of "=" to the reader's
    // decoding of it.
    model::IptcData tricky{"", "", "", "", {}, "Brest photoshop:Country=", "France"};
    model::ImageMeta e;
    e.iptc = tricky;
    EXPECT_EQ(xmp::read_sidecar(xmp::sidecar_text("a.jpg", e, {}, std::nullopt)).iptc, tricky);
    std::string out;
    // The last argument adds xml:lang="x-default" to the item. The text is appended to the string
    // passed in, with the indentation the golden texts expect.
    xmp::write_rdf_list(out, "dc:rights", xmp::ListKind::Alt, {"A & B"}, true);
    EXPECT_EQ(out, "   <dc:rights>\n    <rdf:Alt>\n     <rdf:li xml:lang=\"x-default\">A &amp; B</rdf:li>\n"
                   "    </rdf:Alt>\n   </dc:rights>\n");
}

TEST(SidecarText, EveryTextIsValidXml) {
    // Each field, AI description included, with what XML forbids in it.
    const std::string bad = std::string("x\0\x01\x1B\xEF\xBF\xBE\xEF\xBF\xBF\xFF", 11);
    model::ImageMeta e;
    e.ai_description = "AI " + bad;
    // The caption is left empty so that the AI description is written in its place and goes
    // through the same cleaning.
    e.iptc = model::IptcData{"c" + bad, "r" + bad, "h" + bad, "", {"k" + bad, bad}, "v" + bad, "p" + bad};
    const std::string text = xmp::sidecar_text(testing_support::utf8_path("n\x01\x1B\xEF\xBF\xBE.jpg"), e, {}, std::nullopt);
    EXPECT_NE(text.find(R"(rdf:about="n.jpg")"), std::string::npos);
    for (std::size_t i = 0; i < text.size();) {
        const base::Utf8Char c = base::decode_utf8_at(text, i);
        // Stops at the first invalid byte, since the length used for the next step is only
        // meaningful for a valid character.
        ASSERT_TRUE(c.valid) << "at byte " << i;
        // Of the control characters only the line feed is accepted here. XML would allow tab and
        // carriage return as well, but neither the input nor the writer's layout contains one.
        EXPECT_TRUE(c.cp >= 0x20 ? c.cp != 0xFFFE && c.cp != 0xFFFF : c.cp == '\n')
            << "U+" << std::hex << static_cast<std::uint32_t>(c.cp) << " at byte " << std::dec << i;
        i += c.len;
    }
    const xmp::XmpValues v = xmp::read_sidecar(text);
    ASSERT_TRUE(v.iptc);
    EXPECT_EQ(v.iptc->creator, "cx\xEF\xBF\xBD");
    EXPECT_EQ(v.iptc->caption, "AI x\xEF\xBF\xBD");
    EXPECT_EQ(v.iptc->keywords, (std::vector<std::string>{"kx\xEF\xBF\xBD", "x\xEF\xBF\xBD"}));
    EXPECT_EQ(v.iptc->country, "px\xEF\xBF\xBD");
}

// ---------------------------------------------------------------------------------------------
// Reader

TEST(SidecarRead, AttributesAndLists) {
    struct Attr {
        std::string attrs;
        std::optional<std::string> value;
    };
    // Values are trimmed and entities are decoded once only: "&amp;lt;" gives "&lt;" and not "<".
    // A label of nothing but spaces counts as absent rather than as an empty string.
    for (const Attr& a : std::vector<Attr>{
             {R"(xmp:Label="Red")", "Red"},
             {R"(xmp:Label=" Blue  ")", "Blue"},
             {"xmp:Label=\"\xE2\x80\x83Green\n\"", "Green"},  // Unicode white space trimmed
             {R"(xmp:Label="   ")", std::nullopt},
             {R"(xmp:Label="&quot;a&quot; &amp;lt; &gt; &#61; &amp;#61;")", "\"a\" &lt; > = &#61;"},
         }) {
        SCOPED_TRACE(a.attrs);
        EXPECT_EQ(xmp::read_sidecar(described(a.attrs)).label, a.value);
    }
    // Not well-formed: nothing is read.
    EXPECT_EQ(xmp::parse_sidecar(described(R"(xmp:Label="unclosed)")), std::nullopt);

    // Blank and empty items are skipped, and an xml:lang on an item does not matter, so four items
    // give two keywords.
    const std::string subject = R"(<dc:subject><rdf:Bag>
      <rdf:li>sea</rdf:li><rdf:li>  </rdf:li><rdf:li></rdf:li>
      <rdf:li xml:lang="x-default"> fish &amp; chips </rdf:li>
    </rdf:Bag></dc:subject>)";
    EXPECT_EQ(xmp::read_sidecar(described("", subject)).iptc->keywords,
              (std::vector<std::string>{"sea", "fish & chips"}));
}

TEST(SidecarRead, DevelopRatingAndTag) {
    const auto read = [](const std::string& attrs) { return xmp::read_sidecar(described(attrs)); };
    struct Temp {
        const char* value;
        float expected;
    };
    // The reverse of the writer's formula: (5700 - 5500) / 20 = 10. 2000 K would give -175 and is
    // limited to -100. Small numbers such as 150 or -40 are not kelvin but slider values taken as
    // they are and limited in the same way, so 150 gives 100.
    for (const Temp& t : {Temp{"5700", 10}, Temp{"150", 100}, Temp{"2000", -100}, Temp{"-40", -40},
                          Temp{"+5500", 0}, Temp{"nope", 0}}) {
        SCOPED_TRACE(t.value);
        EXPECT_EQ(read(std::string("crs:Temperature=\"") + t.value + "\"").develop.temperature, t.expected);
    }
    struct Num {
        const char* value;
        float expected;
    };
    // The whole value must be a finite decimal number, with a leading plus allowed; otherwise the
    // slider stays 0. So "12px", "1e" and the hexadecimal form are refused, and 1e50 is too, as it
    // does not fit a float. 250 passes unchanged: sliders other than temperature are not limited
    // on reading.
    for (const Num& n : {Num{"+12", 12}, Num{"-3.5", -3.5f}, Num{"2.5e1", 25}, Num{".5", 0.5f}, Num{"250", 250},
                         Num{"nan", 0}, Num{"inf", 0}, Num{"1e50", 0}, Num{"0x10", 0}, Num{"12px", 0}, Num{"", 0},
                         Num{"+", 0}, Num{"1e", 0}}) {
        SCOPED_TRACE(n.value);
        EXPECT_EQ(read(std::string("crs:Dehaze=\"") + n.value + "\"").develop.dehaze, n.expected);
    }
    // Each slider gets a different number, so two attributes mixed up in the reader would show.
    // The temperature of 12 is read as a slider value, not as kelvin.
    const xmp::XmpValues all = read(
        R"(crs:Exposure2012="+0.00" crs:Highlights2012="1" crs:Shadows2012="2" crs:Whites2012="3" crs:Blacks2012="4"
           crs:Contrast2012="5" crs:Tint="6" crs:Vibrance="7" crs:Saturation="8" crs:Texture2012="9"
           crs:Clarity2012="10" crs:Dehaze="11" crs:Temperature="12")");
    // The values follow the declared order of the fields, in which temperature comes seventh,
    // hence the 12 between 5 and 6. A new or moved field changes what this line means.
    EXPECT_EQ(all.develop, (AdjustParams{0, 1, 2, 3, 4, 5, 12, 6, 7, 8, 9, 10, 11}));

    struct Rating {
        const char* value;
        int expected;
    };
    // Fractions are cut towards zero, so 3.7 gives 3 and -2.9 gives -2. The result is then held to
    // -128..127, the range of a signed 8-bit number.
    for (const Rating& r : {Rating{"3", 3}, Rating{"-1", -1}, Rating{"3.7", 3}, Rating{"-2.9", -2}, Rating{"1000", 127},
                            Rating{"-300", -128}, Rating{"x", 0}}) {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(read(std::string("xmp:Rating=\"") + r.value + "\"").rating, r.expected);
    }
    EXPECT_EQ(read("").rating, 0);
    // The tag compares without regard to case and after trimming, but only the word "true" sets
    // it.
    EXPECT_TRUE(read(R"(photomechanic:Tagged="TRUE")").tagged);
    EXPECT_TRUE(read(R"(photomechanic:Tagged=" tRuE ")").tagged);
    EXPECT_FALSE(read(R"(photomechanic:Tagged="yes")").tagged);
    EXPECT_EQ(read(R"(xmp:Label="Green")").label, "Green");
    EXPECT_FALSE(read("").label);
}

TEST(SidecarRead, Crop) {
    struct Case {
        const char* attrs;
        std::optional<model::CropRect> crop;
    };
    // Edges are first limited to 0..1, and then the crop must have an area: a left of 1.5 and a
    // right of 2 both become 1, which leaves none. One missing or unreadable edge discards the
    // whole crop, and the full frame, within the writer's tolerance, is no crop. crs:HasCrop is
    // not needed for a crop to be read.
    for (const Case& c : std::vector<Case>{
             {R"(crs:CropLeft="0.1" crs:CropTop="0.2" crs:CropRight="0.9" crs:CropBottom="0.8")",
              model::CropRect{0.1f, 0.2f, 0.9f, 0.8f}},
             {R"(crs:CropLeft="-1" crs:CropTop="0" crs:CropRight="0.5" crs:CropBottom="7")", model::CropRect{0, 0, 0.5f, 1}},
             {R"(crs:CropLeft="0.1" crs:CropTop="0.2" crs:CropBottom="0.8")", std::nullopt},
             {R"(crs:CropLeft="0.1" crs:CropTop="0.2" crs:CropRight="x" crs:CropBottom="0.8")", std::nullopt},
             {R"(crs:CropLeft="0.6" crs:CropTop="0.2" crs:CropRight="0.5" crs:CropBottom="0.8")", std::nullopt},
             {R"(crs:CropLeft="1.5" crs:CropTop="0.2" crs:CropRight="2" crs:CropBottom="0.8")", std::nullopt},
             {R"(crs:CropLeft="0" crs:CropTop="0" crs:CropRight="1" crs:CropBottom="1")", std::nullopt},
             {R"(crs:CropLeft="0.0005" crs:CropTop="0" crs:CropRight="0.9995" crs:CropBottom="1")", std::nullopt},
         }) {
        SCOPED_TRACE(c.attrs);
        EXPECT_EQ(xmp::read_sidecar(described(c.attrs)).crop, c.crop);
    }
}

TEST(SidecarRead, WrittenValuesReadBack) {
    const std::string text = xmp::sidecar_text("A&B.CR3", full_entry(), full_develop(), model::CropRect{0.1f, 0.2f, 0.9f, 0.8f});
    const xmp::XmpValues v = xmp::read_sidecar(text);
    EXPECT_EQ(v.rating, 3);
    EXPECT_EQ(v.label, "Yellow");
    EXPECT_TRUE(v.tagged);
    // The IPTC block must return exactly, which shows that escaping and decoding cancel out for
    // the characters in full_entry.
    EXPECT_EQ(v.iptc, full_entry().iptc);
    EXPECT_EQ(v.crop, (model::CropRect{0.1f, 0.2f, 0.9f, 0.8f}));
    // The expected values are the written ones: whites 16 for 15.6 and temperature 10 for 10.03.
    // The "-0" for the shadows reads as minus zero, which compares equal to zero.
    EXPECT_EQ(v.develop, (AdjustParams{.brightness = 0.5f, .highlights = -20, .shadows = -0.0f, .whites = 16,
                                       .blacks = -5, .contrast = 12, .temperature = 10, .tint = -3, .vibrance = 25,
                                       .saturation = -10, .texture = 5, .clarity = 30, .dehaze = 7}));

    model::ImageMeta rejected;
    rejected.reject = true;
    rejected.stars = 3;
    EXPECT_EQ(xmp::read_sidecar(xmp::sidecar_text("a.jpg", rejected, {}, std::nullopt)).rating, -1);
    // The written "+0.00" reads as exactly zero, so a brightness this small does not survive a
    // save and a reopen.
    EXPECT_EQ(xmp::read_sidecar(xmp::sidecar_text("a.jpg", {}, AdjustParams{.brightness = 0.004f}, std::nullopt))
                  .develop.brightness,
              0.0f);
}

TEST(SidecarRead, IptcFromListsAndAttributes) {
    // A keyword list with nothing but a blank item does not create an IPTC block.
    const xmp::XmpValues none =
        xmp::read_sidecar(described("", R"(<dc:subject><rdf:Bag><rdf:li> </rdf:li></rdf:Bag></dc:subject>)"));
    EXPECT_FALSE(none.iptc);
    const xmp::XmpValues v = xmp::read_sidecar(described(R"(photoshop:Country="FR")", R"(
        <dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li></rdf:Seq></dc:creator>
        <dc:description><rdf:Alt><rdf:li xml:lang="fr">Un chat</rdf:li></rdf:Alt></dc:description>)"));
    // Only the first creator is kept. The description is taken whatever its language, not only
    // from an x-default item.
    EXPECT_EQ(v.iptc, (model::IptcData{"Ann", "", "", "Un chat", {}, "", "FR"}));
}

TEST(SidecarRead, TextThatIsNotUtf8GivesNothing) {
    EXPECT_EQ(xmp::read_sidecar(described(R"(xmp:Rating="4")") + " \xFF"), xmp::XmpValues{});
    TempDir dir;
    // No sidecar and a sidecar with invalid UTF-8 both load as no result, while an empty file
    // loads as default values. Code that must know whether a sidecar could be read has to test the
    // optional, not the values.
    EXPECT_FALSE(xmp::load_sidecar(dir / "a.jpg"));
    dir.write("a.xmp", described(R"(xmp:Rating="4")") + "\xC3");
    EXPECT_FALSE(xmp::load_sidecar(dir / "a.jpg"));
    dir.write("a.xmp", "");
    EXPECT_EQ(xmp::load_sidecar(dir / "a.jpg"), xmp::XmpValues{});
    dir.write("a.xmp", described(R"(xmp:Rating="4")"));
    // Both photos of one shot read the one sidecar.
    EXPECT_EQ(xmp::load_sidecar(dir / "a.JPG")->rating, 4);
    EXPECT_EQ(xmp::load_sidecar(dir / "a.CR3")->rating, 4);
}

// ---------------------------------------------------------------------------------------------
// Files

TEST(CatalogFile, WriteReplacesThroughATemporaryFile) {
    TempDir dir;
    const fs::path sidecar = dir.write("IMG_1.xmp", "old");
    // The second name points to the same file as the sidecar. Writing in place would change what
    // both names show; putting a new file in its place leaves the old content under the other
    // name.
    fs::create_hard_link(sidecar, dir / "other-name");
    EXPECT_EQ(xmp::write_sidecar(sidecar, "new"), "");
    EXPECT_EQ(read_file(sidecar), "new");
    EXPECT_EQ(read_file(dir / "other-name"), "old");
    // The listing also shows that no temporary file is left behind.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"IMG_1.xmp", "other-name"}));
    // An empty string means success. In a folder that does not exist the result must be a
    // non-empty message.
    EXPECT_NE(xmp::write_sidecar(dir / "missing" / "IMG_2.xmp", "new"), "");
}

// Decides what deletion may remove, as a sidecar without our marker is left in place. The marker
// has to be the toolkit attribute of the root element: the same characters as the text of a list
// item do not count.
TEST(CatalogFile, ToolkitMarker) {
    const std::string ours = xmp::sidecar_text("a.jpg", full_entry(), {}, std::nullopt);
    EXPECT_TRUE(xmp::sidecar_written_by_us(ours));
    EXPECT_FALSE(xmp::sidecar_written_by_us(
        R"(<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Adobe XMP Core 7.0"><rdf:RDF/></x:xmpmeta>)"));
    EXPECT_FALSE(xmp::sidecar_written_by_us(
        R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:li>x:xmptk="vistrelo"</rdf:li></x:xmpmeta>)"));
    EXPECT_FALSE(xmp::sidecar_written_by_us(R"(<x:xmpmeta x:xmptk="vistrelo-ish">)"));
    EXPECT_FALSE(xmp::sidecar_written_by_us(""));
}

TEST(AiDescription, StandsInForAMissingCaption) {
    // The text holds what looks like a develop attribute, quotes included, to show that it ends up
    // as plain content of the description.
    const std::string ai = R"(Un "chat" & <b> crs:Dehaze="9")";
    model::ImageMeta described;
    described.ai_description = ai;
    const std::string expected = kHead + "  <rdf:Description rdf:about=\"a.jpg\"\n" + kNamespaces +
                                 "    xmp:Rating=\"0\"\n    crs:ProcessVersion=\"11.0\"\n    >\n" +
                                 R"(   <dc:description>
    <rdf:Alt>
     <rdf:li xml:lang="x-default">Un &quot;chat&quot; &amp; &lt;b&gt; crs:Dehaze&#61;&quot;9&quot;</rdf:li>
    </rdf:Alt>
   </dc:description>
)" + kTail;
    EXPECT_EQ(xmp::sidecar_text("a.jpg", described, {}, std::nullopt), expected);
    EXPECT_EQ(xmp::read_sidecar(expected).develop.dehaze, 0.0f);  // the answer's text is no attribute

    struct Case {
        const char* name;
        std::optional<model::IptcData> iptc;
        std::optional<std::string> ai;
        std::optional<std::string> written;  // the dc:description item read back
    };
    const model::IptcData captioned{"", "", "", "Mon chat", {"k"}, "", ""};
    const model::IptcData uncaptioned{"Ann", "", "", "", {"k"}, "", ""};
    const model::IptcData blank_caption{"", "", "", " \t", {}, "", ""};
    // This caption is not blank as stored. It becomes blank only once the writer has dropped the
    // control characters, so the choice between caption and AI description has to be made on the
    // cleaned text.
    const model::IptcData control_caption{"", "", "", "\x01 \x02", {}, "", ""};
    for (const Case& c : std::vector<Case>{
             {"the user's caption is never replaced", captioned, ai, "Mon chat"},
             {"no caption: the AI description", uncaptioned, ai, ai},
             {"a caption of white space only counts as none", blank_caption, ai, ai},
             {"a caption the writer cleans to nothing counts as none", control_caption, ai, ai},
             {"an empty AI description writes nothing", std::nullopt, "", std::nullopt},
             {"an AI description of controls only writes nothing", std::nullopt, "\x01\x02", std::nullopt},
             {"the caption alone", captioned, std::nullopt, "Mon chat"},
         }) {
        SCOPED_TRACE(c.name);
        model::ImageMeta e;
        e.iptc = c.iptc;
        e.ai_description = c.ai;
        const std::string text = xmp::sidecar_text("a.jpg", e, {}, std::nullopt);
        const xmp::XmpValues back = xmp::read_sidecar(text);
        const std::string caption = back.iptc ? back.iptc->caption : "";
        // A missing IPTC block and an empty caption are treated alike, so the cases only say which
        // description, if any, was written.
        EXPECT_EQ(caption.empty() ? std::nullopt : std::optional(caption), c.written);
        std::size_t items = 0;  // the cases carry no copyright: every language item is the caption's
        for (std::size_t at = text.find("xml:lang"); at != std::string::npos; at = text.find("xml:lang", at + 1)) ++items;
        // Caption and AI description share one element; writing both would give two items here.
        EXPECT_LE(items, 1u);
    }
}

TEST(AiDescription, SurvivesSavesAndIsNotReadAsACaption) {
    TempDir dir;
    const fs::path photo = dir / "IMG_1.JPG";
    // Saves the way a folder is saved, plan first and then apply, with the photo marked as changed
    // because an unchanged one gets no plan. A result that tests false means that applying the
    // plan met no error.
    const auto save = [&](const model::ImageMeta& entry) {
        const std::vector<xmp::SidecarSource> src{{photo, &entry, nullptr, nullptr, true}};
        for (const xmp::SidecarPlan& p : xmp::plan_sidecars(src)) ASSERT_FALSE(xmp::apply_sidecar_plan(p));
    };
    // What opening the folder makes of the catalogue's entry and the sidecar.
    const auto reopen = [&](const model::ImageMeta& from_catalogue) {
        base::PathMap<model::ImageMeta> entries{{photo, from_catalogue}};
        base::PathMap<model::AdjustParams> develop;
        base::PathMap<model::CropRect> crops;
        const std::optional<xmp::XmpValues> values = xmp::load_sidecar(photo);
        // An ASSERT cannot be used in a lambda that returns a value, so the check is an EXPECT and
        // the dereference is guarded separately.
        EXPECT_TRUE(values);
        if (values) work::merge_sidecar(photo, *values, entries, develop, crops);
        return entries.at(photo);
    };

    struct Case {
        const char* name;
        std::string ai;
        std::optional<model::IptcData> iptc;
    };
    for (const Case& c : std::vector<Case>{
             {"plain", "Un chat sur un mur", std::nullopt},
             {"white space and controls around", " \x01Un chat\x1F\n", std::nullopt},
             {"entities and invalid UTF-8", "A & B \"C\" = D \xFF", std::nullopt},
             {"with other IPTC fields", "Un chat", model::IptcData{"Ann", "", "Titre", "", {"k"}, "", ""}},
         }) {
        SCOPED_TRACE(c.name);
        model::ImageMeta entry;
        entry.stars = 2;
        entry.ai_description = c.ai;
        entry.iptc = c.iptc;
        save(entry);
        const std::string first = read_file(xmp::sidecar_path(photo));
        // Reading back alters the AI text: it is trimmed, loses its control characters and gets
        // U+FFFD for bad bytes. read_back_form gives that form, and only against it can a caption
        // in the sidecar be recognised as the AI description.
        EXPECT_EQ(xmp::read_sidecar(first).iptc->caption, xmp::read_back_form(c.ai));

        // The catalogue keeps the AI description but no IPTC block when the photo had none.
        const model::ImageMeta opened = reopen(entry);
        // Had the merge taken the description for a caption, the entry would now hold it as the
        // user's own, and a later AI description could no longer replace it.
        EXPECT_EQ(opened, entry);
        save(opened);
        // Saving what was reopened must give the same bytes, so repeated opening and saving does
        // not make the sidecar drift.
        EXPECT_EQ(read_file(xmp::sidecar_path(photo)), first);
    }

    // A caption another program wrote into the sidecar stays the user's caption.
    model::ImageMeta described;
    described.ai_description = "Un chat";
    model::ImageMeta captioned;
    captioned.iptc = model::IptcData{"", "", "", "Mon chat", {}, "", ""};
    // The sidecar holds a caption that differs from the entry's AI description, so the merge has
    // to take it over.
    save(captioned);
    EXPECT_EQ(reopen(described).iptc, captioned.iptc);
}

// ---------------------------------------------------------------------------------------------
// Saving a folder's sidecars

struct Photo {
    const char* name;
    model::ImageMeta entry;
    AdjustParams develop;
    std::optional<model::CropRect> crop;
    bool changed;
};

// The sources point into the given photos, so that vector must outlive them and must not be
// resized while they are in use. A photo without a crop gets a null pointer.
std::vector<xmp::SidecarSource> sources(const fs::path& folder, const std::vector<Photo>& photos) {
    std::vector<xmp::SidecarSource> out;
    for (const Photo& p : photos)
        out.push_back({folder / p.name, &p.entry, &p.develop, p.crop ? &*p.crop : nullptr, p.changed});
    return out;
}

TEST(SidecarPlan, OnlyChangedPhotosAndSharedSidecarsDecidedTogether) {
    const model::CropRect crop{0.1f, 0.1f, 0.9f, 0.9f};
    const model::ImageMeta three = [] {
        model::ImageMeta e;
        e.stars = 3;
        return e;
    }();
    struct Expect {
        std::string sidecar;
        std::optional<std::string> writer;  // file name the text is written from; none: delete
    };
    struct Case {
        const char* name;
        std::vector<Photo> photos;
        std::vector<Expect> plans;
    };
    // A sidecar gets a plan only if one of its photos changed. Among its photos a changed one with
    // data decides, and the later of two such photos wins. If the changed photo has no data,
    // another photo's data is written instead, so its crop is not lost. Only when none has data is
    // the sidecar to be deleted.
    const std::vector<Case> cases = {
        {"unchanged photos are left alone", {{"a.jpg", three, {}, crop, false}, {"b.jpg", {}, {}, {}, false}}, {}},
        {"changed photo with data is written", {{"a.jpg", three, {}, {}, true}, {"b.jpg", three, {}, {}, false}},
         {{"a.xmp", "a.jpg"}}},
        {"changed photo without data is deleted", {{"a.jpg", {}, {}, {}, true}}, {{"a.xmp", std::nullopt}}},
        {"shared sidecar keeps the other photo's crop",
         {{"IMG_1.CR3", {}, {}, {}, true}, {"IMG_1.JPG", {}, {}, crop, false}}, {{"IMG_1.xmp", "IMG_1.JPG"}}},
        {"shared sidecar: the changed photo decides",
         {{"IMG_1.CR3", three, {}, {}, true}, {"IMG_1.JPG", {}, {.dehaze = 4}, {}, false}},
         {{"IMG_1.xmp", "IMG_1.CR3"}}},
        {"shared sidecar, both changed: the later photo decides",
         {{"IMG_1.CR3", three, {}, {}, true}, {"IMG_1.JPG", three, {}, {}, true}}, {{"IMG_1.xmp", "IMG_1.JPG"}}},
        {"shared sidecar, nobody has data: deleted",
         {{"IMG_1.CR3", {}, {}, {}, false}, {"IMG_1.JPG", {}, {}, {}, true}}, {{"IMG_1.xmp", std::nullopt}}},
    };
    const fs::path folder = "/shoot";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<xmp::SidecarSource> src = sources(folder, c.photos);
        const std::vector<xmp::SidecarPlan> plans = xmp::plan_sidecars(src);
        // The loop below indexes both lists together, so a wrong number of plans has to end the
        // test here.
        ASSERT_EQ(plans.size(), c.plans.size());
        for (std::size_t i = 0; i < plans.size(); ++i) {
            EXPECT_EQ(plans[i].sidecar, folder / c.plans[i].sidecar);
            if (!c.plans[i].writer) {
                EXPECT_FALSE(plans[i].text);
                continue;
            }
            const Photo& w = *std::find_if(c.photos.begin(), c.photos.end(),
                                           [&](const Photo& p) { return p.name == *c.plans[i].writer; });
            // The text names the photo by its file name alone, not by its path in the folder.
            EXPECT_EQ(plans[i].text, xmp::sidecar_text(w.name, w.entry, w.develop, w.crop));
        }
    }
    // Default pointers stand for the default entry, no develop value and no crop.
    const std::vector<xmp::SidecarSource> bare{{"/shoot/a.jpg", nullptr, nullptr, nullptr, true}};
    const std::vector<xmp::SidecarPlan> plans = xmp::plan_sidecars(bare);
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_FALSE(plans[0].text);
    // A plan refers to its photos by their position in the list of sources.
    EXPECT_EQ(plans[0].photos, std::vector<std::size_t>{0});
}

TEST(SidecarPlan, DeletesOnlyThisProgramsSidecars) {
    TempDir dir;
    const std::string foreign =
        R"(<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Adobe XMP Core 7.0"><rdf:RDF/></x:xmpmeta>)";
    dir.write("foreign.xmp", foreign);
    dir.write("ours.xmp", xmp::sidecar_text("ours.jpg", full_entry(), {}, std::nullopt));
    // All three deletions succeed: the foreign file is left as it is, our own is removed, and a
    // sidecar that is already gone is not an error.
    for (const char* name : {"foreign.xmp", "ours.xmp", "absent.xmp"})
        EXPECT_FALSE(xmp::apply_sidecar_plan({dir / name, std::nullopt, {0}, {}}));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"foreign.xmp"});
    EXPECT_EQ(read_file(dir / "foreign.xmp"), foreign);

    EXPECT_FALSE(xmp::apply_sidecar_plan({dir / "new.xmp", "text", {0}, {}}));
    EXPECT_EQ(read_file(dir / "new.xmp"), "text");
}

TEST(SidecarPlan, SharedSidecarSurvivesAPhotoWithNothingToRecord) {
    TempDir dir;
    const model::CropRect crop{0.2f, 0.2f, 0.8f, 0.8f};
    const AdjustParams develop{.brightness = 0.3f};
    // The RAW file holds the crop and develop values; the JPEG of the same shot, later in path
    // order, has just lost its only value.
    dir.write("IMG_1.xmp", xmp::sidecar_text("IMG_1.CR3", {}, develop, crop));
    const std::vector<Photo> photos = {{"IMG_1.CR3", {}, develop, crop, false}, {"IMG_1.JPG", {}, {}, {}, true}};
    for (const xmp::SidecarPlan& p : xmp::plan_sidecars(sources(dir.path(), photos)))
        EXPECT_FALSE(xmp::apply_sidecar_plan(p));
    std::optional<xmp::XmpValues> v = xmp::load_sidecar(dir / "IMG_1.CR3");
    // rdf:about must still name the RAW file, which shows that the text was written from that
    // photo's values and not from the JPEG that caused the save.
    EXPECT_NE(read_file(dir / "IMG_1.xmp").find("rdf:about=\"IMG_1.CR3\""), std::string::npos);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->crop, crop);
    EXPECT_EQ(v->develop.brightness, 0.3f);
}

}  // namespace

}  // namespace xmp_sidecar_test
