/*
 * Keeps one instance's pointer, button and modifier fields current from a platform poll, pointer
 * events and key events, and records moves the program makes itself. Event attributes pass through
 * two small readers that turn missing values into 0. Paths that set the last position copy it
 * after the new one, so both agree when they return.
 */
#include "UI/Windows/CInputState.h"

#include "Core/Objects/CAttrMap.h"
#include "Platform/Input.h"
#include "UI/Windows/CHIDInfoUpdateHandler.h"

namespace brv {
namespace {

// The attribute through find-or-insert: a missing name joins the event's set without a
// value, and reads as false.
uint8_t flagOf(CAttrMap& attributes, const char* name)
{
    bool value = false;
    attributes.findOrInsertValue(name).getBool(value);
    return value ? 1 : 0;
}

double realOf(CAttrMap& attributes, const char* name)
{
    // A failed read is set back to 0.0, so nothing getReal may have left in value reaches a
    // coordinate.
    double value = 0.0;
    if (!attributes.findOrInsertValue(name).getReal(value))
        value = 0.0;
    return value;
}

} // namespace

void CInputState::updateFromSystem(bool readPointer, bool setPrevious)
{
    PointerState pointer;
    if (!inputReadPointer(pointer))
        return;
    if (readPointer) {
        x = pointer.x;
        y = pointer.y;
    }
    isAlt = pointer.alt ? 1 : 0;
    isCtrl = pointer.ctrl ? 1 : 0;
    isButtonL = pointer.left ? 1 : 0;
    isButtonR = pointer.right ? 1 : 0;
    isShift = pointer.shift ? 1 : 0;
    // setPrevious alone does nothing: without readPointer, x and y are still the earlier point.
    if (readPointer && setPrevious) {
        lastX = x;
        lastY = y;
    }
}

void CInputState::updateFromMouseEvent(CAttrMap& attributes)
{
    x = realOf(attributes, "x");
    y = realOf(attributes, "y");
    isButtonL = flagOf(attributes, "is-button-l");
    isButtonR = flagOf(attributes, "is-button-r");
    isAlt = flagOf(attributes, "is-alt");
    isCtrl = flagOf(attributes, "is-ctrl");
    isShift = flagOf(attributes, "is-shift");
    lastX = x;
    lastY = y;
}

void CInputState::updateFromKeyEvent(CAttrMap& attributes)
{
    isAlt = flagOf(attributes, "is-alt");
    isCtrl = flagOf(attributes, "is-ctrl");
    isShift = flagOf(attributes, "is-shift");
}

void CInputState::notePointerMoved(double newX, double newY)
{
    x = newX;
    y = newY;
    lastX = newX;
    lastY = newY;
    // The count is read again on each pass, so a listener appended during a callback is told too.
    for (int i = 0; i < inputListeners.count(); ++i)
        inputListeners[i]->onPointerWarped();
}

} // namespace brv
