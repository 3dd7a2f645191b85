#pragma once

#include "Core/Base/CString.h"

namespace brv {

/// One attribute ("opacity", "width" or "height") moving from its value at the start to a
/// state's value along the eased curve of the UI clock (seconds). The values are written as
/// reals, or as percentage texts ("37.5000%") while isStartPercent. A plain record held by
/// the view's state part; user-interface thread only.
struct CViewAttrMorph
{
    CString attrName;               // empty until the first start
    double currentValue = 0.0;      // the value last written
    bool isFinished = true;         // ended: writes nothing more
    bool isStartPercent = false;    // the values are written as percentages
    bool isTargetPercent = false;
    double startValue = 0.0;
    double targetValue = 0.0;
    double startTime = 0.0;         // UI clock
    double endTime = 0.0;
};

} // namespace brv
