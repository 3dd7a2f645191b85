#pragma once

#include <cstdint>

#include "Core/Objects/CObject.h"

namespace brv {

/// Type "ui:global-settings": the user's input preferences at "ui.global-settings", in the
/// form controls use them. The document links each attribute live to the settings shared by
/// every plug-in of the maker ("{*/ui.global-data.drag-precision drag-precision}"), so a
/// change made in the settings window arrives here as an attribute change and is converted
/// at once; controls read the fields through a CTarget<CGlobalSettings*>.
///
/// The precisions become ready-made multipliers: factor × base^x, computed as
/// exp(x × ln(base) + ln(factor)). The shared settings are written by any plug-in of the
/// maker (and by hand), so a text that is no number, or an x whose result is not a finite
/// number above 0, counts as x = 0.
///
/// Owned by the editor's object tree; user-interface thread only. The handlers never fail
/// and send nothing.
class CGlobalSettings : public CObject
{
public:
    CGlobalSettings() = default;

    /// The attribute handlers, in slot order. Each converts the new value (a value that does
    /// not convert: false, 0, or the x = 0 multiplier), stores its field and succeeds.
    [[nodiscard]] virtual CErrorChain* attrBuiltinRefresh(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrDragPrecision(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrMouseWheelPrecision(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrOversamplingLevel(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrRadialKnobMode(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrShiftKeyPrecision(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrShowKnobLabels(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrShowVirtualKeyboard(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrTabletMode(CAttrValue& value);

    /// The multipliers for a preference x (not clamped: 2 gives more than 1 does).
    static double dragPrecisionFor(double x);        // 0.05 × 0.02^x
    static double mouseWheelPrecisionFor(double x);  // 0.2 × c^x, c the double below 0.025
    static double shiftKeyPrecisionFor(double x);    // 1 / (1.5 × 6.666666666666667^x)

    double dragPrecision = 0.0;           // "drag-precision": value change per pixel dragged
    bool isBuiltinRefresh = false;        // "builtin-refresh": host idle calls draw the frames
    bool isRadialKnobMode = false;        // "radial-knob-mode"
    bool isShowKnobLabels = true;         // "show-knob-labels"
    bool isShowVirtualKeyboard = true;    // "show-virtual-keyboard"
    bool isTabletMode = false;            // "tablet-mode": drags leave the pointer alone
    double mouseWheelPrecision = 0.0;     // "mouse-wheel-precision": value change per step
    int32_t oversamplingLevel = 0;        // "oversampling-level": stored only
    double shiftKeyPrecision = 0.0;       // "shift-key-precision": factor while SHIFT is held

    /// The factory and the handler-map builder of "ui:global-settings".
    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

private:
    CGlobalSettings(const CGlobalSettings&) = delete;
    CGlobalSettings& operator=(const CGlobalSettings&) = delete;
};

} // namespace brv
