#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Audio/VST/VstAbi.h"

namespace pwhost {

/// One instance of a VST 2.4 plug-in, loaded from its library (or linked into the program)
/// and driven offline as a host drives it: its programs, parameters and chunks, then, once
/// prepared, blocks of audio in 64-bit floating point where it offers that, else in 32-bit.
///
/// The constructor loads the library, makes and opens the instance and checks that the
/// plug-in processes in place in one of the two precisions, throwing Failure otherwise; the
/// destructor closes the instance and unloads the library. Call order: settings, then
/// prepare, process blocks, finish. One thread.
class HostedPlugin
{
public:
    using Entry = brv::vst::AEffect* (*)(brv::vst::HostCallback);

    explicit HostedPlugin(const std::string& libraryPath);
    /// The plug-in's code linked into the program, started up already: entry is what its
    /// VSTPluginMain calls; name stands for the library in messages.
    HostedPlugin(const std::string& name, Entry entry);
    ~HostedPlugin();

    const std::string& path() const { return libraryPath; }
    /// The instance's record, as the plug-in's entry returned it.
    brv::vst::AEffect* record() const { return effect; }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
    /// A text the plug-in writes into a host buffer for opcode (bounded, terminated).
    std::string text(int32_t opcode, int32_t index = 0, intptr_t value = 0);

    int32_t inputs() const { return effect->numInputs; }
    int32_t outputs() const { return effect->numOutputs; }
    int32_t parameterCount() const { return effect->numParams; }
    int32_t programCount() const { return effect->numPrograms; }
    /// Whether blocks go in 64-bit floating point (else 32-bit).
    bool processesDoubles() const { return useDoubles; }

    /// The programs' names: the full stored names where the plug-in's bank chunk holds them
    /// (hosts see them cut to 23 characters), else the names the plug-in gives hosts.
    std::vector<std::string> programNames();

    /// Parameter index's name, unit and the display of its current value.
    std::string parameterName(int32_t index) { return text(brv::vst::effGetParamName, index); }
    std::string parameterUnit(int32_t index) { return text(brv::vst::effGetParamLabel, index); }
    std::string parameterDisplay(int32_t index) { return text(brv::vst::effGetParamDisplay, index); }
    /// The display of parameter index at a normalised value (0 to 1), the value left as it was.
    std::string displayAt(int32_t index, double normalized);
    /// The plug-in's own reading of a value text as a normalised value; false when the
    /// plug-in offers no such reading.
    bool readValueText(int32_t index, const std::string& value, double& normalized);
    void setNormalized(int32_t index, double normalized);

    /// The current program (program) or the bank as a chunk, borrowed until the next call;
    /// false when the plug-in gives none.
    bool getChunk(bool program, const uint8_t*& data, int32_t& size);
    /// Hands the plug-in a chunk as a host restoring a project does; false when refused.
    bool setChunk(bool program, const uint8_t* data, int32_t size);

    /// Sets the rate (Hz), the longest block (frames) and the channel counts of the input and
    /// output buses, then resumes. Returns the latency the plug-in reports, in frames.
    int32_t prepare(double rate, int32_t block, int32_t inChannels, int32_t outChannels);
    /// Processes frames (at most the prepared block) of in into out; one vector per channel
    /// of the prepared input and output counts, each at least frames long.
    void process(std::vector<std::vector<double>>& in, std::vector<std::vector<double>>& out, int32_t frames);
    /// Suspends.
    void finish();

private:
    /// Makes and opens the instance through entry and checks what it offers.
    void start(Entry entry);
    /// Closes the instance (suspending it first) and unloads the library; harmless twice.
    void release();

    std::string libraryPath;
    void* library = nullptr;
    brv::vst::AEffect* effect = nullptr;
    bool useDoubles = false;
    bool resumed = false;
    std::vector<uint8_t> chunkCopy;
    // The plug-in's buffers: one pointer per channel of its widest bus.
    std::vector<std::vector<double>> doubleIn, doubleOut;
    std::vector<std::vector<float>> floatIn, floatOut;
    std::vector<double*> doubleInPtr, doubleOutPtr;
    std::vector<float*> floatInPtr, floatOutPtr;
    int32_t inCount = 0, outCount = 0;

    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;
};

} // namespace pwhost
