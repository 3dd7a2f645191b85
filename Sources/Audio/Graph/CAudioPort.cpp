/*
 * Hands out a port's inputs, preferring reuse to allocation: a drained one still in the list, then
 * the last spare, then a new one. Inputs in either list belong to the port and are deleted with
 * it.
 */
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
    for (CAudioPortInput* input : spareInputs)
        delete input;
}

CAudioPortInput* CAudioPort::addInput(QWELTContext* context, double timeOffset, int32_t sourcePort)
{
    active = true;
    // An input whose connection is gone and which holds nothing more is taken up where it
    // stands: the scheduler would only have retired it.
    for (CAudioPortInput* drained : inputs) {
        // The context must match because reopen is given only a time offset and a source port.
        if (drained->isDrained() && drained->context == context) {
            drained->reopen(timeOffset, sourcePort);
            return drained;
        }
    }
    CAudioPortInput* input = nullptr;
    // Only the last spare is tried; if it has another context, a new input is made.
    if (!spareInputs.isEmpty() && spareInputs[spareInputs.count() - 1]->context == context) {
        input = spareInputs[spareInputs.count() - 1];
        spareInputs.removeAt(spareInputs.count() - 1);
        input->reopen(timeOffset, sourcePort);
    } else {
        input = new CAudioPortInput(context, &inputEvents);
        // Deleting null does nothing, so one branch serves both failures.
        if (input == nullptr || !input->isWhole()) {
            delete input;
            return nullptr;
        }
        input->timeOffset = timeOffset;
        input->sourcePort = sourcePort;
    }
    // An input that could not be listed has no owner, so it is deleted here.
    if (inputs.append(input) == nullptr) {
        delete input;
        return nullptr;
    }
    return input;
}

void CAudioPort::retireInput(CAudioPortInput* input)
{
    if (input == nullptr)
        return;
    // The caller must take the input out of inputs itself, or the destructor would delete it
    // twice.
    if (spareInputs.count() >= kSpareInputs) {
        delete input;
        return;
    }
    input->drain();
    spareInputs.append(input);
}

CAudioPortInput* CAudioPort::findInput(const CAudioPortInput* input) const
{
    for (CAudioPortInput* candidate : inputs)
        if (candidate == input)
            return candidate;
    return nullptr;
}

} // namespace brv
