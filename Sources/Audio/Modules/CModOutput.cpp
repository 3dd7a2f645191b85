#include "Audio/Modules/CModOutput.h"

#include "Audio/Params/CAudioEnv.h"

namespace brv {

void CModOutput::prepare()
{
    if (rescheduled && audioEnv != nullptr)
        audioEnv->latency = maxLatency;
}

} // namespace brv
