#include "Audio/Graph/CAudioPort.h"

namespace brv {

CAudioPort::CAudioPort(int32_t portId) : id(portId)
{
    feeders.reserve(1);
}

CAudioPort::~CAudioPort()
{
    for (CAudioPortInput* input : inputs)
        delete input;
}

CAudioPortInput* CAudioPort::addInput(QWELTContext* context, double timeOffset, int32_t sourcePort)
{
    active = true;
    CAudioPortInput* input = new CAudioPortInput(context, &inputEvents);
    input->timeOffset = timeOffset;
    input->sourcePort = sourcePort;
    inputs.append(input);
    return input;
}

CAudioPortInput* CAudioPort::findInput(const CAudioPortInput* input) const
{
    for (CAudioPortInput* candidate : inputs)
        if (candidate == input)
            return candidate;
    return nullptr;
}

} // namespace brv
