#pragma once
// The palette slots the application draws with, by role. Colours are looked up in the current
// palette when drawn (orva::slot_color), never kept across frames.
namespace app::ui {

enum Slot : int {
    kBaseBackground = 8,      // central area, inspector, filmstrip
    kChromeBackground = 9,    // command bar, status bar, sidebar, filter band
    kRaisedBackground = 10,
    kFieldFill = 11,
    kFaintBackground = 12,
    kHoverFill = 13,
    kPressedFill = 14,
    kDivider = 15,
    kBorder = 16,
    kHoverBorder = 17,
    kStrongBorder = 18,
    kText = 19,
    kSecondaryText = 20,
    kMutedText = 21,
    kDisabledText = 22,
    kAccent = 23,
    kAccentHovered = 24,
    kAccentBright = 25,
    kAccentSoftFill = 26,
    kAccentSoftBorder = 27,
    kTextOnAccent = 28,
    kDanger = 29,
    kDangerSoftFill = 30,
    kDangerBorder = 31,
    kTextOnDanger = 32,
    kSuccess = 33,
    kSuccessSoftFill = 34,
    kWarning = 35,
    kWarningSoftFill = 36,
    kWarningBorder = 37,
    kShadow = 38,
};

}  // namespace app::ui
