#pragma once

#include "Core/Objects/CObject.h"

namespace brv {

class CAudioFilterGen;
struct CTypeHandlers;

/// One stage of a serial chain ("audio:fltgen-serial-item"): the generator its "fltgen" path
/// names (relative paths such as "^^lp1" are usual) and its value factors, "adjust", a
/// comma-separated list applied by position (empty pieces skipped; a piece that is not a
/// decimal number counts as 1). Read-only after init.
class CAudioFilterSerialGenItem : public CObject
{
public:
    static CObject* create(CTypeHandlers* handlers);

    CAudioFilterSerialGenItem() = default;

    /// Resolves "fltgen" (required; the generator must exist already) and reads "adjust".
    [[nodiscard]] CErrorChain* init() override;

    CAudioFilterGen* generator = nullptr;   // borrowed: an object of the document
    CSmallArray<double, 4> adjust;          // the value factors, by position

private:
    CAudioFilterSerialGenItem(const CAudioFilterSerialGenItem&) = delete;
    CAudioFilterSerialGenItem& operator=(const CAudioFilterSerialGenItem&) = delete;
};

} // namespace brv
