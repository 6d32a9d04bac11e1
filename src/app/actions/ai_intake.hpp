#pragma once
// Taking the AI worker's answers into the library, and the AI console's rows.
#include <string>

#include "app/state/common.hpp"

#include "ai/types.hpp"
#include "ai/worker.hpp"

namespace app {

class App;

// Most rows the AI console keeps; the oldest go first.
inline constexpr std::size_t kAiConsoleRows = 300;

// Applies one answer to the photo it was asked for, where that photo is now (a rename is
// followed): the description, the AI scores (and the stars when the photo has none), the
// develop values when not all zero, or the rejects of a burst (only among the photos the model
// was shown). An empty or failed answer changes nothing; an answer for a photo no longer in the
// folder is dropped. Either is said in the request's console row.
void take_ai_result(App& app, ai::AiResult result);

// The photo is one of the open folder's.
bool photo_in_folder(const App& app, const Path& photo);

// One console message of a request: it updates the request's open row (found by its id, or by
// its name for a message without one) with its answer so far, and with its name and prompt
// when it has an id and they are given, closing it when final; else it opens a row.
void take_ai_console_message(App& app, ai::AiConsoleEntry message);

// Adds `text` on a line of its own to the request's row and closes it, as an error when
// `error`; a row of its own when the request has none any more.
void add_ai_console_note(App& app, ai::AiRequestId id, const std::string& name, const std::string& text,
                         bool error = true);

}  // namespace app
