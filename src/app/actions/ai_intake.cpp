/*
 * Applies what comes back from the AI worker to the app's state: results change catalogue entries
 * and develop settings, console messages change the rows of the AI console. A result first takes
 * its request's record out of `ai_sent_photos`, which pairs each path as sent with the place the
 * photo has now. The photo found that way must still be in the open folder before anything is
 * stored and marked for saving. Messages, results and notes of one request meet in one console row
 * through its id. Nothing here locks, so the calls must come from the thread that owns `App`.
 */
#include "app/actions/ai_intake.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "base/file_name_text.hpp"
#include "base/utf8.hpp"
#include "i18n.hpp"

namespace app {
namespace {

using SentPhotos = std::vector<std::pair<std::string, Path>>;

// The photo an answer names, where it is now: the worker knows the path the request was sent
// with; a rename since then has moved the request's record along.
Path current_path(const SentPhotos* sent, const std::string& as_sent) {
    // Compared with the text as sent, which stays the key however often the photo was renamed
    // while the request ran.
    if (sent != nullptr)
        for (const auto& [path, now] : *sent)
            if (path == as_sent) return now;
    return Path(as_sent);
}

// Each develop value of an answer, the setting it becomes and the range it is held to.
struct DevelopField {
    float ai::AiDevelopValues::*from;
    float model::AdjustParams::*to;
    float limit;
};
// Exposure feeds `brightness` and is held to ±1; the other values keep their name and are held to
// ±100. So an exposure of 1.7 becomes 1 and a contrast of -130 becomes -100. A new develop value
// needs just a row here.
constexpr DevelopField kDevelopFields[] = {
    {&ai::AiDevelopValues::exposure, &model::AdjustParams::brightness, 1},
    {&ai::AiDevelopValues::highlights, &model::AdjustParams::highlights, 100},
    {&ai::AiDevelopValues::shadows, &model::AdjustParams::shadows, 100},
    {&ai::AiDevelopValues::whites, &model::AdjustParams::whites, 100},
    {&ai::AiDevelopValues::blacks, &model::AdjustParams::blacks, 100},
    {&ai::AiDevelopValues::contrast, &model::AdjustParams::contrast, 100},
    {&ai::AiDevelopValues::temperature, &model::AdjustParams::temperature, 100},
    {&ai::AiDevelopValues::tint, &model::AdjustParams::tint, 100},
    {&ai::AiDevelopValues::vibrance, &model::AdjustParams::vibrance, 100},
    {&ai::AiDevelopValues::saturation, &model::AdjustParams::saturation, 100},
    {&ai::AiDevelopValues::texture, &model::AdjustParams::texture, 100},
    {&ai::AiDevelopValues::clarity, &model::AdjustParams::clarity, 100},
    {&ai::AiDevelopValues::dehaze, &model::AdjustParams::dehaze, 100},
};

model::AdjustParams develop_params(const ai::AiDevelopValues& values) {
    model::AdjustParams p;
    // Settings without a row in the table keep the defaults of `AdjustParams`.
    for (const DevelopField& f : kDevelopFields) {
        const float v = values.*f.from;
        // The finite test comes first because std::clamp would let a NaN through into the
        // settings.
        p.*f.to = std::isfinite(v) ? std::clamp(v, -f.limit, f.limit) : 0.0f;
    }
    return p;
}

// The row of the request, newest first: by id when the message has one, else by name; only an
// open row when `open_only`.
ai::AiConsoleEntry* console_row(App& app, ai::AiRequestId id, const std::string& name, bool open_only) {
    // Walks backwards so that the newest of several matching rows wins. The pointer returned leads
    // into `ai_console`; don't keep it across a row being added or removed.
    for (auto it = app.ai_console.rbegin(); it != app.ai_console.rend(); ++it) {
        if (open_only && !it->streaming) continue;
        // With id 0 the name alone decides, whatever id the row itself has.
        if (id != 0 ? it->id == id : it->name == name) return &*it;
    }
    return nullptr;
}

void keep_console_rows(App& app) {
    auto& rows = app.ai_console;
    // The size test keeps `end() - kAiConsoleRows` from reaching before the start. With 301 rows
    // the first one goes, even if it is still open.
    if (rows.size() > kAiConsoleRows) rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(kAiConsoleRows));
}

// Stores the description unless it is empty: an empty answer never replaces one.
bool store_description(App& app, const Path& photo, const std::string& text) {
    // Text made of white space alone counts as empty, but a stored text keeps its outer spaces.
    // The test stands before `operator[]`, which would create an entry.
    if (base::trim_unicode_space(text).empty()) return false;
    app.catalog_entries[photo].ai_description = text;
    return true;
}

void store_rating(App& app, const Path& photo, std::string comment, std::uint8_t artistic, std::uint8_t technical,
                  std::uint8_t overall) {
    model::ImageMeta& entry = app.catalog_entries[photo];
    entry.ai_rating_artistic = artistic;
    entry.ai_rating_technical = technical;
    entry.ai_rating_overall = overall;
    entry.ai_rating_comment = std::move(comment);
    // Stars already given are kept. Without any, an overall score of 8 gives 5 stars and a score
    // of 3 gives 3; the AI scores above are stored uncapped.
    if (entry.stars == 0) entry.stars = std::min<std::uint8_t>(overall, 5);
}

// Stores the values unless all are zero; every view renders the photo again with them.
bool store_develop(App& app, const Path& photo, const ai::AiDevelopValues& values) {
    const model::AdjustParams params = develop_params(values);
    // Non-finite values were turned into zeros, so an answer made of those alone also ends here
    // and leaves the photo's present settings as they were.
    if (params == model::AdjustParams{}) return false;
    // Replaces the photo's whole set of settings instead of merging into it. The cached renderings
    // must go along with it, or the views would keep showing the old values.
    app.develop_values[photo] = params;
    app.adjusted_hi.erase(photo);
    app.adjusted_hi_recent.erase(photo);
    app.adjusted_lo.erase(photo);
    app.last_develop_change = std::chrono::steady_clock::now();
    return true;
}

void mark_photo(App& app, const Path& photo, bool catalogue) {
    app.mark_sidecar_dirty(photo);
    if (catalogue) app.mark_catalog_dirty();
}

std::string empty_description_note() {
    return orva::tr("Réponse vide : la description reste inchangée.", "Empty answer: the description is kept.");
}

// The note uses the default `error`, so the request's row ends as an error. Its text names the
// photo by its current path, while the row is named from the path as sent.
void drop_for_missing_photo(App& app, const ai::AiResult& result, const Path& photo) {
    add_ai_console_note(app, result.id, ai::console_name_of(result.path),
                        std::string(orva::tr("Réponse ignorée : la photo n'est plus dans le dossier (",
                                             "Answer dropped: the photo is no longer in the folder (")) +
                            base::file_name_text(photo) + ").");
}

void take_burst(App& app, const ai::AiResult& result, const ai::AiBestOfBurst& burst, const SentPhotos* sent) {
    const Path best = current_path(sent, burst.best);
    // Both sides are texts as sent, so this holds before any rename is followed. Without the
    // check, a choice from outside the burst would match no member below and every one still in
    // the folder would be rejected.
    const bool best_shown = std::find(burst.members.begin(), burst.members.end(), burst.best) != burst.members.end();
    if (!best_shown) {
        add_ai_console_note(app, result.id, {},
                            orva::tr("Choix invalide : aucune photo n'est rejetée.",
                                     "Invalid choice: nothing is rejected."));
        return;
    }
    // If the chosen photo is gone, the others are spared too: they would be losing to a photo that
    // is no longer there.
    if (!photo_in_folder(app, best)) {
        drop_for_missing_photo(app, result, best);
        return;
    }
    // Only the photos the model was shown can lose to the chosen one.
    for (const std::string& member : burst.members) {
        const Path photo = current_path(sent, member);
        // Members that left the folder are skipped before `operator[]` could create entries for
        // them. With members A, B, C and B chosen, A and C are rejected.
        if (photo == best || !photo_in_folder(app, photo)) continue;
        app.catalog_entries[photo].reject = true;
        app.mark_sidecar_dirty(photo);
    }
    model::ImageMeta& chosen = app.catalog_entries[best];
    // The burst's summary fills in for a missing comment; one from an earlier rating stays.
    if (!chosen.ai_rating_comment) chosen.ai_rating_comment = burst.summary;
    // One call marks the catalogue for the whole burst; the loop marked just the sidecars of the
    // rejected photos.
    mark_photo(app, best, true);
    app.rebuild_displayed();
}

}  // namespace

// Scans the whole folder list, so the cost grows with the folder on each call.
bool photo_in_folder(const App& app, const Path& photo) {
    return std::find(app.folder_photos.begin(), app.folder_photos.end(), photo) != app.folder_photos.end();
}

void take_ai_console_message(App& app, ai::AiConsoleEntry message) {
    // Looks for open rows alone. A request that waited for its preview already has one under the
    // same id, so the worker's opening update continues it instead of adding a second. A message
    // arriving after its row was closed starts a new row.
    if (ai::AiConsoleEntry* row = console_row(app, message.id, message.name, true)) {
        // A request may say more of itself as it goes (a burst: the count of photos sent).
        if (message.id != 0 && !message.name.empty()) row->name = std::move(message.name);
        if (message.id != 0 && !message.prompt.empty()) row->prompt = std::move(message.prompt);
        row->response = std::move(message.response);
        // The duration and the error mark are taken from the closing message; updates before it
        // change texts only.
        if (!message.streaming) {
            row->streaming = false;
            row->elapsed_ms = message.elapsed_ms;
            row->error = message.error;
        }
        return;
    }
    app.ai_console.push_back(std::move(message));
    keep_console_rows(app);
}

void add_ai_console_note(App& app, ai::AiRequestId id, const std::string& name, const std::string& text,
                         bool error) {
    // A note without an id skips the search and gets a new row, so it can't land on an unrelated
    // row of the same name. With an id, closed rows count too, since a note often follows the
    // request's last message.
    if (ai::AiConsoleEntry* row = id != 0 ? console_row(app, id, name, false) : nullptr) {
        if (!row->response.empty()) row->response += '\n';
        row->response += text;
        // An error mark sticks: a later note with `error` false doesn't clear it.
        row->error = row->error || error;
        row->streaming = false;
        // A measured duration is kept; 0 stands in when the request was closed before it had one.
        if (!row->elapsed_ms) row->elapsed_ms = 0;
        return;
    }
    ai::AiConsoleEntry row;
    row.id = id;
    row.time = ai::console_time_text(std::chrono::system_clock::now());
    row.name = name;
    row.response = text;
    row.elapsed_ms = 0;
    row.error = error;
    app.ai_console.push_back(std::move(row));
    keep_console_rows(app);
}

void take_ai_result(App& app, ai::AiResult result) {
    std::optional<SentPhotos> sent;
    // The record is removed before any early return, so failed and dropped answers don't leave
    // theirs behind. It is moved out first because `sent_ptr` needs it until the end of the
    // function.
    if (auto it = app.ai_sent_photos.find(result.id); it != app.ai_sent_photos.end()) {
        sent = std::move(it->second);
        app.ai_sent_photos.erase(it);
    }
    const SentPhotos* sent_ptr = sent ? &*sent : nullptr;
    const bool failed = std::holds_alternative<ai::AiError>(result.outcome);

    // The request's row is normally closed by its last message; one still open closes here.
    if (ai::AiConsoleEntry* row = console_row(app, result.id, ai::console_name_of(result.path), true)) {
        row->streaming = false;
        row->error = failed;
    }
    // A failed answer was said in the console and changes nothing.
    if (failed) return;

    if (const auto* burst = std::get_if<ai::AiBestOfBurst>(&result.outcome)) {
        take_burst(app, result, *burst, sent_ptr);
        return;
    }
    const Path photo = current_path(sent_ptr, result.path);
    if (!photo_in_folder(app, photo)) {
        drop_for_missing_photo(app, result, photo);
        return;
    }
    if (const auto* d = std::get_if<ai::AiDescription>(&result.outcome)) {
        if (!store_description(app, photo, d->text)) {
            // Nothing else came with this answer, so the note marks the row as an error and the
            // photo isn't marked for saving.
            add_ai_console_note(app, result.id, ai::console_name_of(result.path), empty_description_note());
            return;
        }
        mark_photo(app, photo, true);
    } else if (const auto* r = std::get_if<ai::AiRating>(&result.outcome)) {
        store_rating(app, photo, r->comment, r->artistic, r->technical, r->overall);
        mark_photo(app, photo, true);
    } else if (const auto* dv = std::get_if<ai::AiDevelop>(&result.outcome)) {
        // The catalogue file holds no develop values.
        if (store_develop(app, photo, dv->values)) mark_photo(app, photo, false);
    } else if (const auto* f = std::get_if<ai::AiFull>(&result.outcome)) {
        // Passed as no error, unlike for a description alone: the scores of the same answer are
        // still stored.
        if (!store_description(app, photo, f->description))
            add_ai_console_note(app, result.id, ai::console_name_of(result.path), empty_description_note(), false);
        store_rating(app, photo, f->comment, f->artistic, f->technical, f->overall);
        // The result can be ignored because the rating has already changed the entry, so the photo
        // is marked in either case.
        store_develop(app, photo, f->develop);
        mark_photo(app, photo, true);
    }
}

}  // namespace app
