/*
 * Checks the catalogue that records per-photo metadata in a folder's `.vistrelo.json`: its text
 * form, its strict reader, and the saving, loading and changing of the file. Text tests fix the
 * exact bytes written and feed hand-made JSON to the parser, mostly through a one-entry wrapper.
 * File tests work in a temporary folder and follow entries from a path map to disk and back,
 * looking at the names left behind as well as the contents. Merge tests then fill catalogue
 * entries from sidecar values, and a last one bounds the JSON parser by its number of values. Many
 * tests are tables whose case name is put in the trace, so a failure tells which row broke.
 */
#include "work/catalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/strict_json.hpp"
#include "support/temp_dir.hpp"
#include "xmp/sidecar.hpp"
#include "support/names.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace work_catalog_test {

namespace {

namespace fs = std::filesystem;
using testing_support::names_in;
using testing_support::read_file;
using testing_support::TempDir;
using model::ImageMeta;
using model::IptcData;
using work::CatalogFile;

// Leaves every other field at its default, so comparing with stars(n) also proves that nothing
// else was set.
model::ImageMeta stars(std::uint8_t n) {
    model::ImageMeta e;
    e.stars = n;
    return e;
}

// ---------------------------------------------------------------------------------------------
// Writer

TEST(CatalogText, FullAndMinimalRecordsGoldenBytes) {
    model::ImageMeta full;
    full.stars = 5;
    full.color = 3;
    full.reject = true;
    full.iptc = model::IptcData{.creator = "x\b\t\n\f\r\x01\x1f\x7f é \"q\" \\",
                         .copyright = "",
                         .headline = "",
                         .caption = "",
                         .keywords = {"a\"b", "c\\d"},
                         .city = "",
                         .country = ""};
    full.ai_description = "";
    full.ai_rating_artistic = 7;
    full.ai_rating_technical = 8;
    full.ai_rating_overall = 9;
    full.ai_rating_comment = "ok";
    model::ImageMeta colour_zero;
    // Colour 0 is a set value and must be written as 0; an unset colour is written as null, as the
    // z.jpg record shows. Treating 0 as unset would lose the label.
    colour_zero.color = 0;
    model::ImageMeta empty_iptc;
    // A block that is present but blank is still written in full, whereas an absent one gives no
    // "iptc" member at all. The difference matters when a sidecar is merged later, because even a
    // blank block keeps the sidecar's out.
    empty_iptc.iptc = model::IptcData{};

    CatalogFile file;
    file.entries["IMG_1.CR3"] = full;
    file.entries["sub/IMG_2.JPG"] = colour_zero;
    file.entries["z.jpg"] = empty_iptc;
    // The first four members are written even at their defaults; iptc and the ai_ members appear
    // only when set, an empty ai_description included. The raw literal is broken around \x7f
    // because escapes are not processed inside a raw string. No newline follows the last brace.
    const std::string expected = R"({
  "entries": {
    "IMG_1.CR3": {
      "stars": 5,
      "color": 3,
      "reject": true,
      "tagged": false,
      "iptc": {
        "creator": "x\b\t\n\f\r\u0001\u001f)"
                                 "\x7f"
                                 R"( é \"q\" \\",
        "copyright": "",
        "headline": "",
        "caption": "",
        "keywords": [
          "a\"b",
          "c\\d"
        ],
        "city": "",
        "country": ""
      },
      "ai_description": "",
      "ai_rating_artistic": 7,
      "ai_rating_technical": 8,
      "ai_rating_overall": 9,
      "ai_rating_comment": "ok"
    },
    "sub/IMG_2.JPG": {
      "stars": 0,
      "color": 0,
      "reject": false,
      "tagged": false
    },
    "z.jpg": {
      "stars": 0,
      "color": null,
      "reject": false,
      "tagged": false,
      "iptc": {
        "creator": "",
        "copyright": "",
        "headline": "",
        "caption": "",
        "keywords": [],
        "city": "",
        "country": ""
      }
    }
  }
})";
    EXPECT_EQ(work::catalog_text(file), expected);
    // Reading the golden text back must give an equal value, so the writer and the reader have to
    // be changed together.
    EXPECT_EQ(work::parse_catalog(expected), file);

    // The tagged four-star photo with a creator and two keywords.
    model::ImageMeta tagged = stars(4);
    tagged.tagged = true;
    tagged.iptc = model::IptcData{"Ann", "", "", "", {"sea", "boat"}, "", ""};
    CatalogFile one;
    one.entries["IMG_0412.CR3"] = tagged;
    EXPECT_EQ(work::catalog_text(one), R"({
  "entries": {
    "IMG_0412.CR3": {
      "stars": 4,
      "color": null,
      "reject": false,
      "tagged": true,
      "iptc": {
        "creator": "Ann",
        "copyright": "",
        "headline": "",
        "caption": "",
        "keywords": [
          "sea",
          "boat"
        ],
        "city": "",
        "country": ""
      }
    }
  }
})");
    // An empty object stays on one line as {}, like the empty keywords array above, instead of
    // being opened over two lines.
    EXPECT_EQ(work::catalog_text(CatalogFile{}), "{\n  \"entries\": {}\n}");
}

// 0xC3 announces a second byte but a space follows, and 0xFF can't occur in UTF-8; each becomes
// U+FFFD, the bytes EF BF BD. Written raw, they would make the reader refuse the whole file, and
// one bad comment would cost all the folder's entries.
TEST(CatalogText, IllFormedUtf8IsWrittenAsReplacementSoTheFileStaysReadable) {
    model::ImageMeta e;
    e.ai_rating_comment = std::string("bad \xC3 byte \xFF");
    CatalogFile file;
    file.entries["a.jpg"] = e;
    std::optional<CatalogFile> back = work::parse_catalog(work::catalog_text(file));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->entries.at("a.jpg").ai_rating_comment, "bad \xEF\xBF\xBD byte \xEF\xBF\xBD");
}

// ---------------------------------------------------------------------------------------------
// Reader

std::string wrap(const std::string& entry) { return R"({"entries": {"a.jpg": )" + entry + "}}"; }

TEST(CatalogRead, AcceptedForms) {
    model::ImageMeta four_tagged = stars(4);
    four_tagged.tagged = true;
    model::ImageMeta colour_zero;
    colour_zero.color = 0;
    model::ImageMeta iptc_partial;
    iptc_partial.iptc = model::IptcData{"Ann", "", "", "", {"k"}, "", ""};
    model::ImageMeta described;
    described.ai_description = "d";
    model::ImageMeta later = stars(2);

    struct Case {
        const char* name;
        std::string text;
        std::optional<model::ImageMeta> entry;  // the one entry "a.jpg"; none: no entry at all
    };
    // An entry given as an array lists its values in the order the writer uses, and may stop
    // early: [4, null, false, true] is four stars, no colour, not rejected, tagged. An unknown
    // member may even be repeated, and a repeated photo key is tolerated, unlike a repeated known
    // member. Stars of 200 still fit in eight bits and are lowered to 5; 300 doesn't fit and is
    // refused in the next test.
    const std::vector<Case> cases = {
        {"entry as array", wrap("[4, null, false, true]"), four_tagged},
        {"members in any order, unknown skipped", wrap(R"({"tagged": true, "x": [1, {"y": 2}], "x": 3, "stars": 4})"),
         four_tagged},
        {"root array holding the entries", R"([{"a.jpg": {"stars": 4, "tagged": true}}])", four_tagged},
        {"other root members skipped", R"({"v": 2, "entries": {"a.jpg": [4, null, false, true]}, "w": null})",
         four_tagged},
        {"colour zero is a colour", wrap(R"({"color": 0})"), colour_zero},
        {"null colour and options", wrap(R"({"color": null, "iptc": null, "ai_description": null, "ai_rating_overall": null})"),
         model::ImageMeta{}},
        {"iptc object with missing members", wrap(R"({"iptc": {"keywords": ["k"], "creator": "Ann"}})"), iptc_partial},
        {"iptc as array", wrap(R"({"iptc": ["Ann", "", "", "", ["k"]]})"), iptc_partial},
        {"description", wrap(R"({"ai_description": "d"})"), described},
        {"same key twice: the later wins", R"({"entries": {"a.jpg": {"stars": 1}, "a.jpg": {"stars": 2}}})", later},
        {"white space around the root", " \n\t" + wrap("{}") + " \r\n", model::ImageMeta{}},
        {"no entry at all", R"({"entries": {}})", std::nullopt},
        {"stars above five read as five", wrap(R"({"stars": 200})"), stars(5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<CatalogFile> file = work::parse_catalog(c.text);
        ASSERT_TRUE(file);
        // A catalogue without entries is a successful parse with an empty map, which is not the
        // same as the failed parse that gives no value.
        if (!c.entry) {
            EXPECT_TRUE(file->entries.empty());
            continue;
        }
        // The size is asserted first because at() throws when the key is missing, which would end
        // the test without a clear message.
        ASSERT_EQ(file->entries.size(), 1u);
        EXPECT_EQ(file->entries.at("a.jpg"), *c.entry);
    }
}

TEST(CatalogRead, OneBadPartDiscardsTheWholeFile) {
    // Each text departs from an acceptable one in a single way. An entry has ten members, so the
    // array of eleven is too long; iptc has seven, so eight are too many. 4.0 and 4e0 are refused
    // although they equal 4, since only plain integers count. The deep nesting sits in an unknown
    // member, which shows that skipped values are held to the limit too.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no entries member", R"({"other": {}})"},
        {"entries twice", R"({"entries": {}, "entries": {}})"},
        {"empty root array", "[]"},
        {"root array with two elements", R"([{}, {}])"},
        {"root not a container", "3"},
        {"entries as array", R"({"entries": []})"},
        {"entry a string", wrap(R"("x")")},
        {"entry array too long", wrap("[0, null, false, false, null, null, null, null, null, null, 1]")},
        {"member twice", wrap(R"({"stars": 1, "stars": 1})")},
        {"stars as text", wrap(R"({"stars": "4"})")},
        {"stars 300", wrap(R"({"stars": 300})")},
        {"stars negative", wrap(R"({"stars": -1})")},
        {"stars with fraction", wrap(R"({"stars": 4.0})")},
        {"stars with exponent", wrap(R"({"stars": 4e0})")},
        {"stars null", wrap(R"({"stars": null})")},
        {"stars beyond 64 bits", wrap(R"({"stars": 184467440737095516160})")},
        {"colour 256", wrap(R"({"color": 256})")},
        {"reject as number", wrap(R"({"reject": 1})")},
        {"tagged null", wrap(R"({"tagged": null})")},
        {"score as text", wrap(R"({"ai_rating_artistic": "7"})")},
        {"comment as number", wrap(R"({"ai_rating_comment": 7})")},
        {"iptc as text", wrap(R"({"iptc": "x"})")},
        {"iptc text null", wrap(R"({"iptc": {"city": null}})")},
        {"keyword not a string", wrap(R"({"iptc": {"keywords": ["a", 1]}})")},
        {"iptc array too long", wrap(R"({"iptc": ["", "", "", "", [], "", "", ""]})")},
        {"text after the root", wrap("{}") + " x"},
        {"byte-order mark", "\xEF\xBB\xBF" + wrap("{}")},
        {"ill-formed UTF-8", std::string(R"({"entries": {"a)") + "\xFF" + R"(.jpg": {}}})"},
        {"nesting past the limit", R"({"x": )" + std::string(200, '[') + std::string(200, ']') + R"(, "entries": {}})"},
        {"cut short", R"({"entries": {"a.jpg": {"stars": 1})"},
        {"empty text", ""},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(work::parse_catalog(text));
    }
}

// ---------------------------------------------------------------------------------------------
// The empty-entry test

TEST(ImageMetaIsEmpty, EveryRecordedValueCounts) {
    // Emptiness decides whether an entry is saved, so a value wrongly taken as empty would vanish
    // from disk. A blank iptc block counts as empty.
    EXPECT_TRUE(model::ImageMeta{}.is_empty());
    model::ImageMeta empty_iptc;
    empty_iptc.iptc = model::IptcData{};
    EXPECT_TRUE(empty_iptc.is_empty());

    struct Case {
        const char* name;
        void (*set)(model::ImageMeta&);
    };
    // Presence counts for the optional fields: colour 0, an overall score of 0 and an empty
    // description each make the entry worth keeping. For iptc the content counts instead, and a
    // keyword list holding one empty string is already content.
    const std::vector<Case> cases = {
        {"stars", [](model::ImageMeta& e) { e.stars = 1; }},
        {"colour 0", [](model::ImageMeta& e) { e.color = 0; }},
        {"reject", [](model::ImageMeta& e) { e.reject = true; }},
        {"tagged", [](model::ImageMeta& e) { e.tagged = true; }},
        {"iptc city", [](model::ImageMeta& e) { e.iptc = model::IptcData{"", "", "", "", {}, "Brest", ""}; }},
        {"iptc empty keyword", [](model::ImageMeta& e) { e.iptc = model::IptcData{"", "", "", "", {""}, "", ""}; }},
        {"empty description", [](model::ImageMeta& e) { e.ai_description = ""; }},
        {"overall score", [](model::ImageMeta& e) { e.ai_rating_overall = 0; }},
        // The catalogue file is the only store of these: an entry holding only them is kept.
        {"artistic score", [](model::ImageMeta& e) { e.ai_rating_artistic = 6; }},
        {"technical score", [](model::ImageMeta& e) { e.ai_rating_technical = 4; }},
        {"comment", [](model::ImageMeta& e) { e.ai_rating_comment = "sharp"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh entry for each case, so that the one field just set is the only reason it isn't
        // empty.
        model::ImageMeta e;
        c.set(e);
        EXPECT_FALSE(e.is_empty());
    }
}

// ---------------------------------------------------------------------------------------------
// Files

TEST(CatalogFile, SaveAndLoadKeepEntriesUnderTheFolder) {
    TempDir dir;
    const fs::path folder = dir / "shoot";
    fs::create_directories(folder);
    model::ImageMeta scores;
    scores.ai_rating_artistic = 6;
    scores.ai_rating_comment = "soft";
    base::PathMap<model::ImageMeta> entries;
    entries[folder / "IMG_1.CR3"] = stars(3);
    entries[folder / "day2" / "IMG_9.JPG"] = stars(1);
    entries[folder / "IMG_2.JPG"] = scores;
    entries[folder / "IMG_3.JPG"] = model::ImageMeta{};                      // empty: left out
    entries[dir / "elsewhere" / "IMG_4.JPG"] = stars(2);              // outside the folder
    // The text "shoot2" begins with "shoot", so comparing paths as plain strings would wrongly
    // take this photo in; the folder has to match as a whole path component.
    entries[dir / "shoot2" / "IMG_5.JPG"] = stars(2);                 // only a name prefix
    // Not UTF-8: escaped (names are bytes on POSIX only).
    const bool bytes = testing_support::kNamesAreBytes;
    if (bytes) entries[folder / std::string("bad\xFF.jpg")] = stars(4);

    // The folder is passed with a trailing slash, which gives the path an empty last component.
    // The keys must still come out relative to the folder, as without the slash.
    EXPECT_EQ(work::save_catalog(fs::path(folder.string() + "/"), entries), "");
    // Just the catalogue may remain: a leftover temporary file would show up here. The photos
    // themselves don't exist, so saving doesn't depend on them.
    EXPECT_EQ(names_in(folder), std::vector<std::string>{".vistrelo.json"});
    std::optional<CatalogFile> file = work::parse_catalog(read_file(folder / ".vistrelo.json"));
    ASSERT_TRUE(file);
    std::vector<std::string> keys;
    for (const auto& [k, v] : file->entries) keys.push_back(k);
    // Keys come in byte order, capitals before small letters, and "bad" before "day2".
    std::vector<std::string> want{"IMG_1.CR3", "IMG_2.JPG"};
    // The byte 0xFF is stored as a NUL followed by its two hex digits. A POSIX file name can't
    // contain a NUL, so the escape can't be confused with a real name. The length 10 is needed
    // because a plain C string would end at that NUL.
    if (bytes) want.push_back(std::string("bad\0ff.jpg", 10));
    want.push_back("day2/IMG_9.JPG");
    EXPECT_EQ(keys, want);

    base::PathMap<model::ImageMeta> loaded = work::load_catalog(folder);
    // Of the seven entries put in, the empty one and the two outside the folder are dropped, which
    // leaves four, or three where the non-UTF-8 name isn't used. Loading joins the keys to the
    // folder again, so the map is looked up by full path.
    ASSERT_EQ(loaded.size(), bytes ? 4u : 3u);
    if (bytes) {
        EXPECT_EQ(loaded.at(folder / std::string("bad\xFF.jpg")), stars(4));
    }
    EXPECT_EQ(loaded.at(folder / "IMG_1.CR3"), stars(3));
    EXPECT_EQ(loaded.at(folder / "day2" / "IMG_9.JPG"), stars(1));
    EXPECT_EQ(loaded.at(folder / "IMG_2.JPG"), scores);
}

TEST(CatalogFile, NothingToRecordDeletesTheFile) {
    TempDir dir;
    base::PathMap<model::ImageMeta> only_empty;
    only_empty[dir / "a.jpg"] = model::ImageMeta{};
    // With no file there yet, saving only empty entries succeeds and creates nothing; the second
    // half repeats it with a file to remove.
    EXPECT_EQ(work::save_catalog(dir.path(), only_empty), "");
    EXPECT_TRUE(names_in(dir.path()).empty());

    base::PathMap<model::ImageMeta> one;
    one[dir / "a.jpg"] = stars(2);
    EXPECT_EQ(work::save_catalog(dir.path(), one), "");
    EXPECT_EQ(work::save_catalog(dir.path(), only_empty), "");
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(CatalogFile, MissingOrInvalidFileLoadsEmpty) {
    TempDir dir;
    EXPECT_TRUE(work::load_catalog(dir.path()).empty());
    // The entry for a.jpg is fine by itself, but the text value in b.jpg discards both: loading
    // gives all of a file or none of it.
    dir.write(".vistrelo.json", R"({"entries": {"a.jpg": {"stars": 4}, "b.jpg": {"stars": "4"}}})");
    EXPECT_TRUE(work::load_catalog(dir.path()).empty());
    fs::remove(dir / ".vistrelo.json");
    // A directory under the catalogue's name can't be read as a file; loading must come back empty
    // here as well, without throwing.
    fs::create_directory(dir / ".vistrelo.json");
    EXPECT_TRUE(work::load_catalog(dir.path()).empty());
}

TEST(CatalogFile, ReplacedThroughARenameNotRewrittenInPlace) {
    TempDir dir;
    const fs::path file = dir.write(".vistrelo.json", R"({"entries": {"a.jpg": {"stars": 1}}})");
    // A second name for the same file shows whether the old file was truncated and rewritten.
    fs::create_hard_link(file, dir / "other-name");
    base::PathMap<model::ImageMeta> entries;
    entries[dir / "a.jpg"] = stars(4);
    EXPECT_EQ(work::save_catalog(dir.path(), entries), "");
    // Both names began as one file. Writing in place would change the text seen through the second
    // name too; a rename only moves the catalogue's name to a new file, so the second name keeps
    // the old text and a reader never meets a half-written catalogue.
    EXPECT_EQ(read_file(dir / "other-name"), R"({"entries": {"a.jpg": {"stars": 1}}})");
    EXPECT_EQ(work::load_catalog(dir.path()).at(dir / "a.jpg"), stars(4));
    // Neither a temporary file nor a backup is left, since the replaced text was readable.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{".vistrelo.json", "other-name"}));
}

// A file the reader refuses may still hold someone's ratings, so it is moved to a free backup name
// before the new one takes its place. With .bak taken the first goes to .bak1, and the next to
// .bak2; an existing backup is not overwritten.
TEST(CatalogFile, UnreadableFileIsKeptAsideBeforeItIsReplaced) {
    TempDir dir;
    const std::string bad1 = R"({"entries": {"a.jpg": {"stars": 4}, "b.jpg": {"stars": 300}}})";
    const std::string bad2 = "\xEF\xBB\xBF{\"entries\": {}}";
    const std::string earlier_backup = "kept by the user";
    dir.write(".vistrelo.json.bak", earlier_backup);
    dir.write(".vistrelo.json", bad1);

    base::PathMap<model::ImageMeta> entries;
    entries[dir / "c.jpg"] = stars(2);
    EXPECT_EQ(work::save_catalog(dir.path(), entries), "");
    EXPECT_EQ(read_file(dir / ".vistrelo.json.bak"), earlier_backup);
    EXPECT_EQ(read_file(dir / ".vistrelo.json.bak1"), bad1);
    // The new file holds c.jpg alone: the readable-looking a.jpg of the refused text is not
    // carried over, it survives only in the backup.
    EXPECT_EQ(work::load_catalog(dir.path()).size(), 1u);

    // A readable file is simply replaced: no new backup.
    EXPECT_EQ(work::save_catalog(dir.path(), entries), "");
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{".vistrelo.json", ".vistrelo.json.bak", ".vistrelo.json.bak1"}));

    // Nothing to record: an unreadable file is kept aside, not deleted.
    dir.write(".vistrelo.json", bad2);
    EXPECT_EQ(work::save_catalog(dir.path(), base::PathMap<model::ImageMeta>{}), "");
    EXPECT_EQ(read_file(dir / ".vistrelo.json.bak2"), bad2);
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{".vistrelo.json.bak", ".vistrelo.json.bak1", ".vistrelo.json.bak2"}));
}

TEST(CatalogFile, FailedWriteIsReported) {
    TempDir dir;
    base::PathMap<model::ImageMeta> entries;
    // The folder was never created, so the write has nowhere to go. The entry must be non-empty
    // and inside that folder, otherwise there would be nothing to write and no failure to report.
    entries[dir / "gone" / "a.jpg"] = stars(2);
    EXPECT_NE(work::save_catalog(dir / "gone", entries), "");
}

// ---------------------------------------------------------------------------------------------
// Sidecar merge at folder opening

// Changes made to one catalogue from two threads at once (a job's worker and the writer of what
// a job brings to a folder not open) all reach it: none is written over by the other's.
TEST(CatalogFile, ChangesFromTwoThreadsAtOnceAreAllKept) {
    // Each change has to read the file, alter one entry and write it back as one step. If two
    // threads both read the same version, the later write would drop the other's entry, and the
    // final count would fall short.
    TempDir dir;
    constexpr int kEach = 60;
    const auto changes_of = [&](char who) {
        for (int i = 0; i < kEach; ++i) {
            model::ImageMeta e;
            // Gives 1 to 5 and never 0, because an entry with zero stars and nothing else is empty
            // and might not be counted at the end.
            e.stars = static_cast<std::uint8_t>(i % 5 + 1);
            const std::vector<work::CatalogChange> one{{dir / (std::string(1, who) + std::to_string(i) + ".jpg"), e}};
            EXPECT_EQ(work::change_catalog(dir.path(), one), "");
        }
    };
    std::thread first(changes_of, 'a');
    std::thread second(changes_of, 'b');
    // Both threads use the temporary folder by reference, so they must end before it goes, and
    // before the count is read.
    first.join();
    second.join();
    EXPECT_EQ(work::load_catalog(dir.path()).size(), 2u * kEach) << "a change was written over";
}

// Stars, colour and reject act as one group: if the entry has one of them, the sidecar's rating
// and label are both ignored. So two stars against rating 5 and "Green" stay two stars with no
// colour. The tag is outside that group: a tagged-only entry still takes both, and a sidecar can
// set the tag but not clear it.
TEST(MergeSidecar, CatalogueWinsSidecarOnlyAdds) {
    model::ImageMeta tagged_only;
    tagged_only.tagged = true;
    model::ImageMeta labelled;
    labelled.color = 4;
    model::ImageMeta rejected;
    rejected.reject = true;
    model::ImageMeta with_empty_iptc;
    with_empty_iptc.iptc = model::IptcData{};
    const model::IptcData sidecar_iptc{"", "", "From the sidecar", "", {}, "", ""};

    struct Case {
        const char* name;
        model::ImageMeta entry;
        std::int8_t rating;
        std::optional<std::string> label;
        bool tagged;
        std::optional<model::IptcData> iptc;
        model::ImageMeta expected;
    };
    // Takes the entry by value and returns the altered copy, so shared starting points such as
    // tagged_only stay as they were for the other rows.
    const auto with = [](model::ImageMeta e, auto change) {
        change(e);
        return e;
    };
    // Rating -1 means rejected, values above 5 are lowered to 5, and those below -1 are ignored.
    // Labels must match exactly, case included: "Green" is colour 3 and "Purple" 5, while "green"
    // sets nothing.
    const std::vector<Case> cases = {
        {"stars in the entry win", stars(2), 5, "Green", false, {}, stars(2)},
        {"colour in the entry wins", labelled, 3, "Red", false, {}, labelled},
        {"reject in the entry wins", rejected, 4, "Red", false, {}, rejected},
        {"rating -1 rejects", {}, -1, {}, false, {}, with(model::ImageMeta{}, [](model::ImageMeta& e) { e.reject = true; })},
        {"rating 3", {}, 3, {}, false, {}, stars(3)},
        {"rating above 5 gives 5 stars", {}, 9, {}, false, {}, stars(5)},
        {"rating below -1 changes nothing", {}, -5, {}, false, {}, model::ImageMeta{}},
        {"label Green", {}, 0, "Green", false, {}, with(model::ImageMeta{}, [](model::ImageMeta& e) { e.color = 3; })},
        {"label in lower case is no label", {}, 0, "green", false, {}, model::ImageMeta{}},
        {"a tagged-only entry takes rating and label", tagged_only, 2, "Purple", false, {},
         with(tagged_only, [](model::ImageMeta& e) {
             e.stars = 2;
             e.color = 5;
         })},
        {"tagged sets the tag", stars(1), 0, {}, true, {}, with(stars(1), [](model::ImageMeta& e) { e.tagged = true; })},
        {"untagged sidecar keeps the tag", tagged_only, 0, {}, false, {}, tagged_only},
        {"iptc taken by an entry without one", {}, 0, {}, false, sidecar_iptc,
         with(model::ImageMeta{}, [&](model::ImageMeta& e) { e.iptc = sidecar_iptc; })},
        {"an entry's empty iptc block is kept", with_empty_iptc, 0, {}, false, sidecar_iptc, with_empty_iptc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmp::XmpValues v;
        v.rating = c.rating;
        v.label = c.label;
        v.tagged = c.tagged;
        v.iptc = c.iptc;
        model::ImageMeta e = c.entry;
        work::merge_sidecar(e, v);
        EXPECT_EQ(e, c.expected);
    }
}

TEST(MergeSidecar, DevelopAndCropComeFromTheSidecar) {
    const fs::path photo = "/p/IMG_1.CR3";
    base::PathMap<model::ImageMeta> entries;
    base::PathMap<model::AdjustParams> develop;
    base::PathMap<model::CropRect> crops;

    // An empty sidecar: a default entry and nothing else.
    work::merge_sidecar(photo, xmp::XmpValues{}, entries, develop, crops);
    EXPECT_EQ(entries.at(photo), model::ImageMeta{});
    EXPECT_TRUE(develop.empty());
    EXPECT_TRUE(crops.empty());

    xmp::XmpValues v;
    v.develop.dehaze = 12;
    v.crop = model::CropRect{0.1f, 0.1f, 0.9f, 0.9f};
    entries[photo] = stars(3);
    work::merge_sidecar(photo, v, entries, develop, crops);
    // The develop and crop values go to their own maps under the photo's path; the entry's three
    // stars are untouched.
    EXPECT_EQ(entries.at(photo), stars(3));
    EXPECT_EQ(develop.at(photo), v.develop);
    EXPECT_EQ(crops.at(photo), *v.crop);
}

// The count of values bounds the tree whatever the text's length: "[1,[2,3]]" holds five.
TEST(StrictJson, ValuesBeyondTheLimitMakeTheTextInvalid) {
    // Containers count as well as the values in them: "[1,[2,3]]" is two arrays and three numbers,
    // exactly the limit. Adding a 4 makes six, and so do five empty arrays inside one, although
    // that text is short.
    base::json::ParseOptions options;
    options.max_nodes = 5;
    EXPECT_TRUE(base::json::parse_strict("[1,[2,3]]", options));
    EXPECT_TRUE(base::json::parse_strict(R"({"a":[{},null]})", options));
    EXPECT_FALSE(base::json::parse_strict("[1,[2,3],4]", options));
    EXPECT_FALSE(base::json::parse_strict("[[],[],[],[],[]]", options));
    EXPECT_TRUE(base::json::parse_strict("[[],[],[],[],[]]"));  // no limit by default
}


}  // namespace

}  // namespace work_catalog_test
