#pragma once

#include <cstdint>

#include "Audio/Values/CAudioParamConverter.h"

namespace brv {

struct CTypeHandlers;

/// Type "audio:cvt-ratio": ratios such as "20:1", held as the quotient of the second number
/// by the first (20:1 is 0.05, 1:2 is 2), never exactly 1. The shared document's limits
/// "1:1" and "20:1" become 0.999 and 0.05, a reversed range. Positions follow an arctangent
/// curve. "decimals" (1 to 10, required) sets the decimals of the texts.
/// Created by the document builder; see CAudioParamConverter for ownership and threads.
class CAudioParamConverterRatio : public CAudioParamConverter
{
public:
    /// The type's factory.
    static CObject* create(CTypeHandlers* handlers);

    /// Reads "p:q", "p" (meaning p:1) or ":"-separated texts whose empty pieces are dropped;
    /// each piece trimmed and read by the decimal text rule, p not 0. True and *value = q / p,
    /// moved to 0.999 or 1.001 when within 0.001 of 1; false for anything else.
    static bool parseRatio(const CString& text, double* value);

    /// Runs CObject::init, then reads "decimals"; outside 1 to 10 (absent included) it fails
    /// (InvalidDecimals).
    [[nodiscard]] CErrorChain* init() override;

    /// parseRatio, clamped; invalid: the lower limit.
    double textToValueClamped(const CAudioParamInfo& info, int32_t component, const CString& text,
                              bool* ok) const override;
    /// parseRatio; invalid: 0.5.
    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                       bool* ok) const override;
    /// "n:1" for values below about 0.9995, else "1:n", with the converter's decimals (1 in
    /// kModeCompact), one fewer once n reaches 10.
    CString& valueToText(const CAudioParamInfo& info, int32_t component, CString& out, double value,
                         const CAudioParamData& data, int32_t mode) const override;
    /// tan(atan a + (atan b - atan a) x).
    double normalizedToValue(const CAudioParamInfo& info, int32_t component, double position) const override;
    /// (atan v - atan a) / (atan b - atan a).
    double valueToNormalized(const CAudioParamInfo& info, int32_t component, double value) const override;
    /// Limits whose arctangents differ.
    bool acceptsRange(double minimum, double maximum) const override;

    int32_t decimals = 0;

private:
    CAudioParamConverterRatio() = default;
};

} // namespace brv
