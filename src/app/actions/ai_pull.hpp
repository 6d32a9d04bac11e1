#pragma once
// Starting and cancelling a model download from the local server. One download at a time; its
// lines arrive in `pull_receiver` (taken in by the frame's AI step).
#include <string>

namespace app {

class App;

// Starts downloading `name` on a thread of its own (never joined): `ai_pull_text` names it,
// `pull_status` reads "Démarrage…"/"Starting…" and `pull_receiver` gets the new channel (the
// previous one is dropped). Nothing starts, and false is returned, while a download runs or
// when the name is not a valid model name.
bool start_model_pull(App& app, std::string name);

// Ends the running download: its thread sends its closing line at once. Nothing when none runs.
void cancel_model_pull(App& app);

}  // namespace app
