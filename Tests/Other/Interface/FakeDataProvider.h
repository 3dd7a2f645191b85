/*
 * Stands in for the host's side of an instance: it answers the queries from plain fields and logs
 * each edit or import request as one line of text. Requests pass through note, which appends under
 * a lock that calls also takes, so a test can read the log while another thread adds to it.
 */
#pragma once

// A host wrapper as the interface base sees it: fixed counts and rate the tests set, and a
// record of the edits and imports asked of it.

#include <mutex>
#include <string>
#include <vector>

#include "Audio/Params/CAudioInterfaceDataProvider.h"

namespace interfacetest {

class FakeDataProvider : public brv::CAudioInterfaceDataProvider
{
public:
    int32_t getInternalChannelCount() override { return internalChannels; }
    int32_t getGroupCount() override { return groups; }
    int32_t getInChannelCount() override { return inputs; }
    int32_t getOutChannelCount() override { return outputs; }
    int32_t getSidechainChannelCount() override { return sidechains; }
    double getCurrentSampleRate() override { return sampleRate; }
    void beginParamEdit(brv::CAudioParam* param, int32_t group, int32_t element) override
    {
        note("begin", param, group, element);
    }
    void endParamEdit(brv::CAudioParam* param, int32_t group, int32_t element) override
    {
        note("end", param, group, element);
    }
    void importChannelLabels() override { note("import", nullptr, 0, 0); }

    // Returns a copy, so the caller's list does not change when more requests arrive.
    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> guard(callsLock);
        return recorded;
    }

    // These fields are read without the lock, so set them before other threads start asking.
    int32_t internalChannels = 8;
    int32_t groups = 8;
    int32_t inputs = 2;
    int32_t outputs = 2;
    int32_t sidechains = 0;
    double sampleRate = 48000.0;

private:
    void note(const char* what, brv::CAudioParam* param, int32_t group, int32_t element)
    {
        std::lock_guard<std::mutex> guard(callsLock);
        // An edit of group 2, element 1 gives "begin param 2 1"; an import has no parameter and
        // gives "import 0 0".
        recorded.push_back(std::string(what) + (param != nullptr ? " param" : "") + " " + std::to_string(group) +
                           " " + std::to_string(element));
    }

    std::mutex callsLock;
    std::vector<std::string> recorded;
};

} // namespace interfacetest
