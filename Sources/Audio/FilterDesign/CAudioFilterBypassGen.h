#pragma once

#include "Audio/FilterDesign/CAudioFilterGen.h"

namespace brv {

struct CTypeHandlers;

/// The generator that designs nothing ("audio:fltgen-bypass"): an array entry that switches a
/// filter off. Threads and ownership as CAudioFilterGen.
class CAudioFilterBypassGen : public CAudioFilterGen
{
public:
    static CObject* create(CTypeHandlers* handlers);

    CAudioFilterBypassGen() = default;

    /// Leaves design as it is.
    void generate(CAudioFilterDesign& design, double sampleRate, const double* values, int32_t valueCount,
                  const CStringMap<int32_t>* valueNames, QWELTContext* context, void* extra) const override;
};

} // namespace brv
