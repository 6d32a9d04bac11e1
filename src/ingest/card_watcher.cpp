#include "ingest/card_watcher.hpp"

#include <optional>
#include <system_error>
#include <thread>

#include "base/log.hpp"

namespace ingest {

namespace {

std::vector<std::filesystem::path> paths_of(const CardList& cards) {
    std::vector<std::filesystem::path> out;
    out.reserve(cards.size());
    for (const auto& c : cards) out.push_back(c.path);
    return out;
}

}  // namespace

CardList scan_cards(const std::vector<platform::VolumeRoot>& roots) {
    CardList cards;
    for (const auto& volume : roots) {
        std::filesystem::path dcim = volume.root / "DCIM";
        std::error_code ec;
        if (!std::filesystem::is_directory(dcim, ec) || ec) continue;
        cards.push_back({std::move(dcim), "Carte " + volume.name});
    }
    return cards;
}

void card_watcher_loop(base::Sender<CardList> tx, const std::function<std::vector<platform::VolumeRoot>()>& roots,
                       std::chrono::milliseconds period) {
    std::optional<std::vector<std::filesystem::path>> last_sent;
    for (;;) {
        std::optional<CardList> cards;
        try {
            cards = scan_cards(roots());
        } catch (...) {
            // A pass that could not list the volumes is skipped: reporting an empty list would
            // look like every card removed and then inserted again.
            base::log_current_exception("listing the memory cards");
        }
        if (cards) {
            auto paths = paths_of(*cards);
            if (!last_sent || paths != *last_sent) {
                if (!tx.send(std::move(*cards))) return;
                last_sent = std::move(paths);
            }
        }
        // Nobody listens any more: end now rather than at the next change.
        if (!tx.receiver_alive()) return;
        std::this_thread::sleep_for(period);
    }
}

void card_watcher(base::Sender<CardList> tx) {
    try {
        card_watcher_loop(std::move(tx), [] { return platform::volume_roots(); }, std::chrono::seconds(2));
    } catch (...) {
        // The channel carries card lists only: a failure here ends the watcher.
        base::log_current_exception("the memory-card watcher ended");
    }
}

void start_card_watcher(base::Sender<CardList> tx) { std::thread(card_watcher, std::move(tx)).detach(); }

}  // namespace ingest
