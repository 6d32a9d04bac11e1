#pragma once
// The memory-card watcher: a thread for the life of the program that looks for cards (a
// "DCIM" folder at the root of a removable volume) and reports the list whenever it changes.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "platform/volumes.hpp"

namespace ingest {

// One detected memory card.
struct CardEntry {
    std::filesystem::path path;  // the card's DCIM folder: volume root joined with "DCIM"
    std::string label;           // "Carte {}" with the volume's name, in every language

    bool operator==(const CardEntry&) const = default;
};

using CardList = std::vector<CardEntry>;

// The cards among the roots, in the roots' order: those whose "DCIM" is an existing directory
// (links followed). A root holding a file named DCIM, or an unreadable one, is not a card.
CardList scan_cards(const std::vector<platform::VolumeRoot>& roots);

// The watcher's loop with its source of roots and its period injected. Scans at once and
// sends the first list (even empty); then, once per period, sends only when the list of card
// paths differs from the last one sent. Ends when a send fails or the receiver is gone.
void card_watcher_loop(base::Sender<CardList> tx, const std::function<std::vector<platform::VolumeRoot>()>& roots,
                       std::chrono::milliseconds period);

// Thread body: the loop over the system's volumes every 2 seconds.
void card_watcher(base::Sender<CardList> tx);

// Starts card_watcher on a detached thread of its own. Throws std::system_error when the thread
// cannot be created.
void start_card_watcher(base::Sender<CardList> tx);

}  // namespace ingest
