#pragma once
// The choice row of the views: options side by side, the current one highlighted; a click on
// another option makes it current.
#include <span>
#include <string_view>
#include <vector>

namespace app {

template <class T>
struct Choice {
    T value;
    const char* label;
};

namespace detail {
// Draws the option buttons; `current[i]` marks the highlighted ones. The index clicked, or -1.
int choice_buttons(std::span<const char* const> labels, std::span<const unsigned char> current);
}  // namespace detail

// Buttons at least 24 high, 2 apart, labelled in GeistMono-Medium 12.5: the option equal to
// `current` in slot 19 on slot 26, the others in slot 21 without fill. A click on an option
// other than the current one stores its value. True when `current` changed.
template <class T>
bool choice_list_popup(std::span<const Choice<T>> options, T& current) {
    std::vector<const char*> labels;
    std::vector<unsigned char> marks;
    for (const Choice<T>& o : options) {
        labels.push_back(o.label);
        marks.push_back(o.value == current ? 1 : 0);
    }
    const int clicked = detail::choice_buttons(labels, marks);
    if (clicked < 0 || options[static_cast<std::size_t>(clicked)].value == current) return false;
    current = options[static_cast<std::size_t>(clicked)].value;
    return true;
}

// The segmented choice row of the views: `choice_list_popup` with the changed flag of its
// callers, which it sets on a change and never clears.
template <class T>
void choice_row(std::span<const Choice<T>> options, T& current, bool& changed) {
    if (choice_list_popup(options, current)) changed = true;
}

}  // namespace app
