// The texts file jobs write for the user come in the interface's language: a refused rename
// plan, a journal that cannot be written, journals that cannot be read, a refused move and a
// destination catalogue that cannot be read, run through the real workers in French and in
// English.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "base/language.hpp"
#include "support/temp_dir.hpp"
#include "transfer/move_journal.hpp"
#include "transfer/rename.hpp"
#include "transfer/transfer_worker.hpp"
#include "work/catalog.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace transfer_job_texts_test {

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Sets the interface language for a scope and puts the previous one back.
struct LanguageScope {
    bool before = base::english();
    explicit LanguageScope(bool english) { base::set_english(english); }
    ~LanguageScope() { base::set_english(before); }
};

// The error of a rename job's final record, the job run on this thread.
std::string final_error(std::vector<transfer::RenamePlanItem> items) {
    transfer::RenameJob job;
    job.items = std::move(items);
    auto [tx, rx] = base::channel<transfer::JobProgress>();
    job.progress = std::move(tx);
    transfer::rename_worker(std::move(job));
    std::string last;
    while (auto p = rx.try_recv())
        if (p->finished && p->error) last = *p->error;
    return last;
}

// Two photos given the same name: the rename job ends before any rename, with the plan's text.
std::string refused_rename(const TempDir& dir) {
    dir.write("1.jpg", "a");
    dir.write("2.jpg", "b");
    return final_error({{dir / "1.jpg", "x.jpg"}, {dir / "2.jpg", "x.jpg"}});
}

// A rename whose journal cannot be written (a folder stands under its name): the job ends before
// any rename, with the journal's error.
std::string unwritable_rename_journal(const TempDir& dir) {
    dir.write("1.jpg", "a");
    fs::create_directory(transfer::rename_journal_path(dir.path()));
    std::string error = final_error({{dir / "1.jpg", "2.jpg"}});
    if (!fs::exists(dir / "1.jpg")) error += " (the photo was renamed without its journal)";
    return error;
}

std::string joined(const std::vector<std::string>& messages) {
    std::string out;
    for (const std::string& m : messages) out += m + "\n";
    return out;
}

std::string unreadable_rename_journal(const TempDir& dir) {
    dir.write(transfer::rename_journal_path(dir.path()).filename().string(), "{\"phase\": 2, \"ste");
    return joined(transfer::recover_rename_journal(dir.path()).messages);
}

std::string unreadable_move_journal(const TempDir& dir) {
    dir.write(transfer::move_journal_path(dir.path()).filename().string(), "{\"photo\": ");
    return joined(transfer::recover_move_journal(dir.path()).messages);
}

// The errors of a copy, move or export job's records, the job run on this thread, one a line.
std::string transfer_errors(transfer::TransferMode mode, const fs::path& dest, std::vector<transfer::TransferItem> items) {
    transfer::TransferJob job;
    job.mode = mode;
    job.dest_dir = dest;
    job.items = std::move(items);
    auto [tx, rx] = base::channel<transfer::JobProgress>();
    job.progress = std::move(tx);
    transfer::transfer_worker(std::move(job));
    std::string out;
    while (auto p = rx.try_recv())
        if (p->error) out += *p->error + "\n";
    return out;
}

// A photo moved into its own folder: refused, nothing touched.
std::string move_into_own_folder(const TempDir& dir) {
    dir.write("a.jpg", "a");
    return transfer_errors(transfer::TransferMode::Move, dir.path(), {{dir / "a.jpg", {}}});
}

// A rated photo copied into a folder whose catalogue cannot be read: the copy is made, the
// catalogue left as it is, and the job's last record says so.
std::string unreadable_destination_catalogue(const TempDir& dir) {
    dir.write("a.jpg", "a");
    fs::create_directory(dir / "dest");
    dir.write("dest/" + std::string(work::kCatalogFileName), "{\"entries\": [not json");
    transfer::TransferItem rated{dir / "a.jpg", {}};
    rated.meta.stars = 3;
    return transfer_errors(transfer::TransferMode::Copy, dir / "dest", {rated});
}

// A rename handed to the copy worker by mistake: each photo is refused, nothing touched.
std::string rename_sent_to_copy_worker(const TempDir& dir) {
    dir.write("a.jpg", "a");
    return transfer_errors(transfer::TransferMode::Rename, dir.path(), {{dir / "a.jpg", {}}});
}

struct TextCase {
    const char* what;
    std::function<std::string(const TempDir&)> run;
    const char* french;   // part of the French text, as it has always read
    const char* english;  // the same part in English
};

TEST(JobTexts, FailuresOfFileJobsReadInTheInterfaceLanguage) {
    const std::vector<TextCase> cases = {
        {"refused rename plan", refused_rename, "2.jpg : nom déjà donné à une autre photo du lot",
         "2.jpg : name already given to another photo of the batch"},
        {"rename journal not written", unwritable_rename_journal, "journal du renommage : ", "rename journal: "},
        {"unreadable rename journal", unreadable_rename_journal, "journal de renommage illisible (",
         "rename journal unreadable ("},
        {"unreadable rename journal, what became of it", unreadable_rename_journal,
         ") : rien n'a été changé, il est laissé en place", "): nothing was changed, it is left in place"},
        {"unreadable move journal", unreadable_move_journal, "journal de déplacement illisible (",
         "move journal unreadable ("},
        {"move into the photo's own folder", move_into_own_folder, "a.jpg : déjà dans le dossier de destination",
         "a.jpg : already in the destination folder"},
        {"unreadable destination catalogue", unreadable_destination_catalogue,
         "catalogue de destination illisible : aucune fiche n'y a été ajoutée",
         "destination catalogue unreadable: no entry was added to it"},
        {"rename sent to the copy worker", rename_sent_to_copy_worker, "a.jpg : renommage géré par",
         "a.jpg : rename handled by"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string french, english;
        {
            LanguageScope scope(false);
            TempDir dir;
            french = c.run(dir);
        }
        {
            LanguageScope scope(true);
            TempDir dir;
            english = c.run(dir);
        }
        EXPECT_NE(french.find(c.french), std::string::npos) << french;
        EXPECT_NE(english.find(c.english), std::string::npos) << english;
        EXPECT_EQ(english.find(c.french), std::string::npos) << english;
        EXPECT_EQ(french.find(c.english), std::string::npos) << french;
    }
}

}  // namespace

}  // namespace transfer_job_texts_test
