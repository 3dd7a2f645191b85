#pragma once

#include <cstdint>

#include "Core/Base/CSmallArray.h"

namespace brv {

class CAttrMap;
class CHIDInfoUpdateHandler;

/// The pointer and button state of one editor instance, held by its window shared data and
/// read by the renderer, the placement and the views' pointer services. Filled from the
/// system (updateFromSystem) and from the attributes of pointer and key events.
///
/// No lock: only the editor's user-interface thread reads and writes it.
struct CInputState
{
    double x = 0.0;         // pointer, screen pixels
    double y = 0.0;
    double lastX = 0.0;     // copy of x, y at the last stored event, frame or program move
    double lastY = 0.0;
    uint8_t isAlt = 0;
    uint8_t isCtrl = 0;
    uint8_t isCursorVisible = 1;    // changed only by the view service that shows the cursor
    uint8_t isButtonL = 0;
    uint8_t isButtonR = 0;
    uint8_t isShift = 0;
    /// Set when the program warps the pointer to (skipX, skipY) and wants the move the
    /// system reports for it dropped: the first "mouse-move" or "mouse-wheel" of this
    /// instance at that point is dropped and clears it. Per instance, and matched by
    /// position, since a warp may give no motion at all, or several.
    uint8_t skipNextMove = 0;
    double skipX = 0.0;
    double skipY = 0.0;
    /// Told when the program moves the pointer, in registration order; not owned.
    CSmallArray<CHIDInfoUpdateHandler*, 4> inputListeners;

    /// Refreshes buttons and modifier keys from the system; with readPointer also x and y,
    /// and with both flags lastX and lastY = x and y. A system that cannot say changes
    /// nothing.
    void updateFromSystem(bool readPointer, bool setPrevious);
    /// From a pointer event: x, y ("x", "y"), the buttons ("is-button-l", "is-button-r")
    /// and modifiers ("is-alt", "is-ctrl", "is-shift"), then lastX, lastY = x, y. A missing
    /// attribute is added to attributes without a value and reads as 0 or false.
    void updateFromMouseEvent(CAttrMap& attributes);
    /// From a key event: the modifiers only, read as updateFromMouseEvent reads them.
    void updateFromKeyEvent(CAttrMap& attributes);
    /// The program moved the pointer to (newX, newY): x, y, lastX, lastY take it and every
    /// listener is told, in order.
    void notePointerMoved(double newX, double newY);
};

} // namespace brv
