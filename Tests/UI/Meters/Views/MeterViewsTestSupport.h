#pragma once

// Rulers and scroller bars in the controls tests' canvas: their types, the range, list and
// timer types they use, and run-time templates of a timer and of a plain label view.

#include <string>
#include <vector>

#include "UI/Controls/ControlsTestSupport.h"

namespace meterviewstest {

/// Registers "ui:ruler", "ui:level-meter", "ui:level-meter-base", "ui:level-meter-listener",
/// "ui:scroller-bar", "ui:min-max", "ui:value-list-manual" and
/// "core:timer" beside the controls tests' types, and the timer class.
void registerMeterViewTypes();

/// A canvas with the templates "core:timer" and "test:label" (a plain "ui:view").
class MeterCanvas : public controlstest::Canvas
{
public:
    MeterCanvas(double width = 300, double height = 200);

    /// An object of type under parent (null: the root view), attributes "name=value;...";
    /// failure lines go to failure (else expected none).
    brv::CObject* add(brv::CObject* parent, const char* type, const char* name, const std::string& extra,
                      std::vector<std::string>* failure = nullptr);
};

} // namespace meterviewstest
