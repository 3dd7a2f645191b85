#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Core/Base/CString.h"

namespace brv {

struct CTypeHandlers;

/// The definition of a meter ("audio:modMeter"): its mode ("is-diff", else
/// "is-compression", else plain), whether its packets carry inverted readings
/// ("is-inverted"), and its packet rate "fps" (a number as text; empty: the environment's
/// "viz-fps"). Its parameters (peak, integration, release and bias times, gains) are read by
/// its modules.
///
/// Owned by the shared document's tree; read by every meter made from it, from any thread.
class CModMeterDef : public CAudioProcessDefBase
{
public:
    /// The type's factory (type "audio:modMeter").
    static CObject* create(CTypeHandlers* handlers);

    /// The base's init, then the four attributes.
    [[nodiscard]] CErrorChain* init() override;
    /// A new CModMeter without items.
    [[nodiscard]] CAudioProcessBase* newProcess() override;

    bool isCompression = false;   // "is-compression"
    bool isDiff = false;          // "is-diff"
    bool isInverted = false;      // "is-inverted"
    CString fps;                  // "fps", as written

private:
    CModMeterDef() = default;
};

} // namespace brv
