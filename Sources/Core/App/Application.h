#pragma once

#include <cstddef>
#include <cstdint>

namespace brv {

class CApplication;
class CString;

// The process-wide values that library start-up fills in for the rest of the system. The
// start-up routine itself (AppInit) and the library's attach and detach live with the
// product, which alone knows the window classes and tables it registers; they name this
// source in their error locations.
//
// Threads: start-up and shut-down run on the thread that loads or unloads the library,
// while no other thread of the plug-in exists. Afterwards the values are read-only.

/// Stands for the library's module instance handle: its load address (moduleHandle()) from
/// attach until detach, null otherwise.
extern const void* g_moduleHandle;

/// The application object (CApplication), owned: made by start-up with the framework
/// allocator and cleared again when its initialisation fails; finalised and cleared by the
/// start-up holder at detach. The host wrapper and the editor make their roots through it.
extern CApplication* g_application;

/// The user-interface scale factor, within kUiScaleMin … kUiScaleMax: 1.0 unless "ui-scale"
/// holds a number in that range. Set once by start-up (readUiScale) and fixed for the life of the process; read by
/// the editor's views, layout, fonts, bitmaps and windows.
extern double g_uiScale;

/// The outcome of start-up, kept from attach until detach so that detach has one object to
/// delete and the plug-in entry can tell whether start-up succeeded. Made and deleted by the
/// library's attach and detach.
class CStartupHolder
{
public:
    static constexpr uint8_t kSucceeded = 0;
    static constexpr uint8_t kFailed = 1;

    CStartupHolder() = default;
    /// Finalises the application object (g_application, when set) under a floating-point
    /// guard and clears g_application.
    ~CStartupHolder();

    /// From the framework allocator; null, rather than an exception, when it has no block
    /// (start-up then does not run, and the load counts as refused).
    static void* operator new(size_t n) noexcept;
    static void operator delete(void* block);

    /// kSucceeded or kFailed; a failure until start-up has said otherwise.
    uint8_t outcome = kFailed;

private:
    CStartupHolder(const CStartupHolder&) = delete;
    CStartupHolder& operator=(const CStartupHolder&) = delete;
};

/// The start-up outcome, owned; set by attach, deleted and cleared by detach.
extern CStartupHolder* g_startupHolder;

/// The tag of the "ui-scale" item's block: "dstr", its four characters as a little-endian
/// number.
inline constexpr uint32_t kUiScaleTag =
    uint32_t('d') | uint32_t('s') << 8 | uint32_t('t') << 16 | uint32_t('r') << 24;

/// Reads the item "ui-scale" of the product's store (CLocalData): one stream string in a
/// block tagged "dstr". No item anywhere reads as "1.0"; a string that cannot be read is
/// logged, and what was read of it (nothing) is used. *scale becomes the parsed value when
/// the text is valid and the value within kUiScaleMin … kUiScaleMax, otherwise 1.0. The
/// stored item is outside data: a number outside the range (a stored "1000" would ask for
/// an editor 32767 pixels a side, "0" or "-2" breaks every view that divides by the factor)
/// is logged with the text as read; a text that is no number is not.
void readUiScale(double* scale);

/// The range of interface scales the editor draws at.
inline constexpr double kUiScaleMin = 0.5;
inline constexpr double kUiScaleMax = 2.0;

/// Parses a "ui-scale" text, 8-bit or UTF-16 alike: an optional "-" as the very first
/// character, decimal digits, optionally one "." or "," and more digits, and nothing else.
/// Either digit run may be empty, so "" reads as 0. On success *value is integer part +
/// fraction digits / 10^(number of fraction digits), negated after a leading "-", and the
/// result is true; any other character anywhere (a second separator, a blank, a letter, a
/// "-" elsewhere) gives false and leaves *value alone. No range check.
bool parseUiScaleText(const CString& text, double* value);

} // namespace brv
