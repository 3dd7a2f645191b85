#pragma once

// Helpers of the module tests: parameter copies holding given values, and a log hook that
// keeps the diagnostic lines.

#include <initializer_list>
#include <string>
#include <vector>

#include "Audio/Graph/CAudioParamValue.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Core/Base/CDebugLog.h"
#include "Core/Base/CString.h"

namespace modtest {

/// Lays value out as a real parameter with defaults, then writes each group's row.
inline void fillParamValue(brv::CAudioParamValue& value, std::initializer_list<double> defaults,
                           std::vector<std::vector<double>> groups)
{
    std::vector<double> d(defaults);
    brv::CAudioParamChange reset;
    reset.groupIndex = brv::CAudioParamChange::kResetGroup;
    reset.layout = brv::CAudioParamLayout::real(1);
    reset.elementCount = static_cast<int32_t>(d.size());
    reset.values = d.data();
    value.storage.storeValues(reset);
    // A reset writes the defaults as group 0; the rows given replace it.
    value.storage.setGroupCount(0);
    for (size_t g = 0; g < groups.size(); ++g) {
        brv::CAudioParamChange row;
        row.groupIndex = static_cast<int32_t>(g);
        row.layout = brv::CAudioParamLayout::real(1);
        row.elementCount = static_cast<int32_t>(groups[g].size());
        row.values = groups[g].data();
        row.truncate = true;
        value.storage.setGroupCount(static_cast<int32_t>(g) + 1);
        value.storage.storeValues(row);
    }
}

/// Keeps every diagnostic line while it lives.
class LogCapture : public brv::CDebugLogHook
{
public:
    LogCapture() : previous(brv::debugLogHook) { brv::debugLogHook = this; }
    ~LogCapture() override { brv::debugLogHook = previous; }
    void logLine(const brv::CString& line) override
    {
        brv::CString out;
        line.toUtf8(out);
        lines.emplace_back(out.text8());
    }
    std::vector<std::string> lines;

private:
    brv::CDebugLogHook* previous;
};

} // namespace modtest
