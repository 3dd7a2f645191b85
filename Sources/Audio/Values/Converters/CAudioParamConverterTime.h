#pragma once

#include <cstdint>

#include "Audio/Values/CAudioParamConverter.h"

namespace brv {

struct CTypeHandlers;

/// Type "audio:cvt-time": times, whose text unit is the value unit divided by "scale" (the
/// shared document's converter holds seconds and shows milliseconds: "scale" 0.001, "label"
/// "ms"). Settings, read by init: "is-log" (logarithmic range, both limits positive),
/// "scale" (above 0, required), "is-exact" (linear range and fixed decimals), "is-precise"
/// (one decimal more in the standard texts). Without "is-log" and "is-exact" the range is
/// quadratic. Created by the document builder; see CAudioParamConverter for ownership and
/// threads.
class CAudioParamConverterTime : public CAudioParamConverter
{
public:
    /// The type's factory.
    static CObject* create(CTypeHandlers* handlers);

    /// Runs CObject::init, then reads "is-log", "scale", "is-exact" and "is-precise"; a scale
    /// of 0 or below (absent included) fails (InvalidScale).
    [[nodiscard]] CErrorChain* init() override;

    /// Decimal text times scale, clamped; invalid: the lower limit.
    double textToValueClamped(const CAudioParamInfo& info, int32_t component, const CString& text,
                              bool* ok) const override;
    /// Decimal text times scale; invalid: 0.
    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                       bool* ok) const override;
    /// The value in text units. kModeCompact: 1 decimal below 10, none below 100, from 100
    /// on the thousandfold unit with 1 decimal and a "*". Other modes: from 100 on
    /// isPrecise decimals, from 10 on one more, below 10 (or with is-exact) two more.
    CString& valueToText(const CAudioParamInfo& info, int32_t component, CString& out, double value,
                         const CAudioParamData& data, int32_t mode) const override;
    double normalizedToValue(const CAudioParamInfo& info, int32_t component, double position) const override;
    double valueToNormalized(const CAudioParamInfo& info, int32_t component, double value) const override;
    /// With is-log both limits positive and different; otherwise limits that differ.
    bool acceptsRange(double minimum, double maximum) const override;

    bool isLog = false;
    double scale = 0.0;         // value = text number × scale
    bool isExact = false;
    int32_t isPrecise = 0;      // 0 or 1: decimals added to the standard texts

private:
    CAudioParamConverterTime() = default;
};

} // namespace brv
