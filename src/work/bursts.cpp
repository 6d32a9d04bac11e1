#include "work/bursts.hpp"

#include <algorithm>

namespace work {

void sort_by_capture_time(std::vector<std::pair<Path, std::int64_t>>& pairs) {
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
}

BurstGroups group_by_capture_time(std::span<const Path> photos, const base::PathMap<info::PhotoInfo>& infos) {
    std::vector<std::pair<Path, std::int64_t>> pairs;
    for (const Path& p : photos) {
        auto it = infos.find(p);
        if (it != infos.end() && it->second.captured_ms) pairs.emplace_back(p, *it->second.captured_ms);
    }
    sort_by_capture_time(pairs);

    BurstGroups out;
    std::vector<Path> group;
    auto close = [&] {
        const std::size_t position = out.bursts.size();
        for (const Path& p : group) out.index[p] = position;
        out.bursts.push_back(std::move(group));
        group.clear();
    };
    std::int64_t previous = 0;
    for (auto& [path, time] : pairs) {
        // Sorted ascending, so the gap is time - previous; taken in unsigned arithmetic it is
        // exact even for times at the two ends of the range.
        if (!group.empty() &&
            static_cast<std::uint64_t>(time) - static_cast<std::uint64_t>(previous) >=
                static_cast<std::uint64_t>(kBurstGapMs))
            close();
        group.push_back(std::move(path));
        previous = time;
    }
    if (!group.empty()) close();
    return out;
}

}  // namespace work
