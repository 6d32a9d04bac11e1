#pragma once
// Model download: the thread body that asks the local server to pull a model and turns its
// streamed progress into short text lines for the UI, ending with exactly one closing line.
#include <atomic>
#include <string>
#include <string_view>

#include "ai/ollama_client.hpp"
#include "base/channel.hpp"

namespace ai {

// The closing lines. Every download ends with exactly one line that is kPullDone, begins with
// kPullEndPrefix (the stream ended without the status "success") or begins with
// kPullErrorPrefix (nothing was downloaded: no connection, an error status or error line, a
// broken or stalled stream, a cancel).
inline constexpr std::string_view kPullDone = "Terminé ✓";
inline constexpr std::string_view kPullEndPrefix = "Fin: ";
inline constexpr std::string_view kPullErrorPrefix = "[ERREUR] ";
inline constexpr std::string_view kPullClientError = "[ERREUR] Client HTTP";
inline constexpr std::string_view kPullConnectionError = "[ERREUR] Connexion Ollama";
inline constexpr std::string_view kPullStreamError = "[ERREUR] Flux interrompu";
inline constexpr std::string_view kPullTimeoutError = "[ERREUR] Ollama ne répond plus";
inline constexpr std::string_view kPullCancelled = "[ERREUR] Annulé";

// The line of one progress report: "{status} — {percent}%" (U+2014, the percentage rounded
// to a whole number, halves to even) when the report has a non-zero total, else the status.
std::string pull_progress_text(const PullProgress& progress);

// The closing line of a finished exchange; `last` is the line of the last progress report.
std::string pull_closing_text(const PullReply& reply, const std::string& last);

// One line of a download for the UI. The closing line is told by its kind, never by its text:
// a server status may read like one ("Fin: …", "[ERREUR] …", "Terminé ✓") while the download
// goes on.
struct PullLine {
    std::string text;
    bool closing = false;
};

// A name the pull field accepts: 1 to 200 characters among ASCII letters, digits and . _ : / -
bool is_valid_model_name(std::string_view name);

// The download thread's body: sends one line per progress report, then the closing line, on
// `lines`; returns when the exchange has ended. A failed send (nobody listening) is ignored.
// `cancel`, when given, ends the exchange as soon as it is raised.
void pull_model_worker(const OllamaClient& client, const std::string& model, const base::Sender<PullLine>& lines,
                       const std::atomic<bool>* cancel = nullptr);

}  // namespace ai
