#include "pwhost/HostedPlugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "pwhost/Failure.h"
#include "pwhost/StoredState.h"

namespace pwhost {

using namespace brv::vst;

namespace {

/// The answer of a plug-in that offers the display and text extensions of effVendorSpecific
/// (0xBEEF): without it, the index and value of those calls mean something else.
constexpr intptr_t kExtensionAnswer = 0xBEEF;
/// Room for any text a plug-in writes into a host buffer: the fields are 8 to 64 bytes,
/// and a plug-in that writes past them still stays inside this one.
constexpr size_t kTextRoom = 256;
/// The characters of the longest answer of text to value ("0.250000").
constexpr size_t kAnswerRoom = 8;

// The host side of the callback: a VST 2.4 host that renders offline.
intptr_t hostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float)
{
    switch (opcode) {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterGetCurrentProcessLevel:
        return kProcessLevelOffline;
    case audioMasterGetProductString:
        std::snprintf(static_cast<char*>(ptr), kProductStringBytes, "%s", "pwhost");
        return 1;
    case audioMasterGetVendorString:
        std::snprintf(static_cast<char*>(ptr), kVendorStringBytes, "%s", "Punchwright");
        return 1;
    default:
        return 0;
    }
}

} // namespace

HostedPlugin::HostedPlugin(const std::string& libraryPath) : libraryPath(libraryPath)
{
    // dlopen searches the library path for a bare name; a user means the file here.
    const std::string openPath = libraryPath.find('/') == std::string::npos ? "./" + libraryPath : libraryPath;
    library = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw Failure("cannot load '" + libraryPath + "': " + dlerror());
    auto entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
    if (entry == nullptr) {
        release();
        throw Failure("'" + libraryPath + "' is no VST 2.4 plug-in (no VSTPluginMain)");
    }
    start(entry);
}

HostedPlugin::HostedPlugin(const std::string& name, Entry entry) : libraryPath(name)
{
    start(entry);
}

void HostedPlugin::start(Entry entry)
{
    effect = entry(hostCallback);
    if (effect == nullptr || effect->magic != kEffectMagic || effect->dispatcher == nullptr) {
        effect = nullptr;
        release();
        throw Failure("'" + libraryPath + "' made no instance");
    }
    dispatch(effOpen);
    // A host may call only the processing the plug-in offers: a 32-bit-only plug-in has no
    // 64-bit entry, or one that is not meant to be called.
    useDoubles = (effect->flags & kFlagCanDoubleReplacing) != 0 && effect->processDoubleReplacing != nullptr;
    const bool floats = (effect->flags & kFlagCanReplacing) != 0 && effect->processReplacing != nullptr;
    const char* lacking = !useDoubles && !floats ? "it processes neither 64-bit nor 32-bit audio in place"
                          : effect->setParameter == nullptr || effect->getParameter == nullptr
                              ? "it has no parameter calls"
                              : nullptr;
    if (lacking != nullptr) {
        release();
        throw Failure("'" + libraryPath + "' cannot be driven: " + lacking);
    }
}

HostedPlugin::~HostedPlugin()
{
    release();
}

void HostedPlugin::release()
{
    if (effect != nullptr) {
        if (resumed)
            dispatch(effMainsChanged, 0, 0);
        dispatch(effClose);
    }
    effect = nullptr;
    if (library != nullptr)
        dlclose(library);
    library = nullptr;
}

intptr_t HostedPlugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

std::string HostedPlugin::text(int32_t opcode, int32_t index, intptr_t value)
{
    char buffer[kTextRoom] = {};
    dispatch(opcode, index, value, buffer);
    buffer[kTextRoom - 1] = 0;
    return buffer;
}

std::vector<std::string> HostedPlugin::programNames()
{
    std::vector<std::string> names;
    const uint8_t* data = nullptr;
    int32_t size = 0;
    brv::CAudioPresetBank bank;
    if ((effect->flags & kFlagProgramChunks) != 0 && getChunk(false, data, size) &&
        StoredState::readBank(data, size, bank) && bank.presets.count() == effect->numPrograms) {
        for (int i = 0; i < bank.presets.count(); ++i)
            names.push_back(StoredState::presetName(bank.presets[i]->name));
        return names;
    }
    for (int32_t p = 0; p < effect->numPrograms; ++p)
        names.push_back(text(effGetProgramNameIndexed, p, -1));
    return names;
}

std::string HostedPlugin::displayAt(int32_t index, double normalized)
{
    char buffer[kTextRoom] = {};
    if (dispatch(effVendorSpecific, effGetParamDisplay, index, buffer, static_cast<float>(normalized)) ==
        kExtensionAnswer) {
        buffer[kTextRoom - 1] = 0;
        return buffer;
    }
    // Without the extension: set, read, and put the value back.
    const float kept = effect->getParameter(effect, index);
    effect->setParameter(effect, index, static_cast<float>(normalized));
    std::string shown = parameterDisplay(index);
    effect->setParameter(effect, index, kept);
    return shown;
}

bool HostedPlugin::readValueText(int32_t index, const std::string& value, double& normalized)
{
    // The plug-in writes its answer back over our text and no further than its end: a short
    // number gains zeros in front (after its sign), which read the same, so that the whole
    // answer fits.
    std::string padded = value;
    const size_t sign = !padded.empty() && padded[0] == '-' ? 1 : 0;
    const bool numeric = padded.size() > sign && (std::isdigit(static_cast<unsigned char>(padded[sign])) != 0 ||
                                                  padded[sign] == '.' || padded[sign] == ',');
    if (numeric && padded.size() < kAnswerRoom)
        padded.insert(sign, kAnswerRoom - padded.size(), '0');
    char io[kTextRoom] = {};
    std::snprintf(io, sizeof io, "%s", padded.c_str());
    if (dispatch(effVendorSpecific, effString2Parameter, index, io) != kExtensionAnswer)
        return false;
    io[kTextRoom - 1] = 0;
    char* end = nullptr;
    normalized = std::strtod(io, &end);
    return end != io && normalized >= 0.0 && normalized <= 1.0;
}

void HostedPlugin::setNormalized(int32_t index, double normalized)
{
    effect->setParameter(effect, index, static_cast<float>(normalized));
}

bool HostedPlugin::getChunk(bool program, const uint8_t*& data, int32_t& size)
{
    void* chunk = nullptr;
    const intptr_t bytes = dispatch(effGetChunk, program ? 1 : 0, 0, &chunk);
    if (chunk == nullptr || bytes <= 0 || bytes > INT32_MAX)
        return false;
    // The plug-in's buffer lasts only until its next call; the copy lasts until ours.
    chunkCopy.assign(static_cast<const uint8_t*>(chunk), static_cast<const uint8_t*>(chunk) + bytes);
    data = chunkCopy.data();
    size = static_cast<int32_t>(bytes);
    return true;
}

bool HostedPlugin::setChunk(bool program, const uint8_t* data, int32_t size)
{
    return dispatch(effSetChunk, program ? 1 : 0, size, const_cast<uint8_t*>(data)) != 0;
}

int32_t HostedPlugin::prepare(double rate, int32_t block, int32_t inChannels, int32_t outChannels)
{
    // The plug-in processes the buses' widths, as a host with buses of those widths asks; a
    // plug-in that refuses the layout processes all of its channels.
    VstSpeakerArrangement inLayout{}, outLayout{};
    inLayout.numChannels = inChannels;
    outLayout.numChannels = outChannels;
    dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&inLayout), &outLayout);
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    dispatch(effSetBlockSize, 0, block);
    dispatch(effSetProcessPrecision, 0, useDoubles ? kPrecision64 : kPrecision32);
    dispatch(effMainsChanged, 0, 1);
    resumed = true;

    inCount = inChannels;
    outCount = outChannels;
    const size_t busChannels =
        static_cast<size_t>(std::max({effect->numInputs, effect->numOutputs, inChannels, outChannels}));
    const size_t frames = static_cast<size_t>(block);
    if (useDoubles) {
        doubleIn.assign(busChannels, std::vector<double>(frames, 0.0));
        doubleOut.assign(busChannels, std::vector<double>(frames, 0.0));
        for (size_t c = 0; c < busChannels; ++c) {
            doubleInPtr.push_back(doubleIn[c].data());
            doubleOutPtr.push_back(doubleOut[c].data());
        }
    } else {
        floatIn.assign(busChannels, std::vector<float>(frames, 0.0f));
        floatOut.assign(busChannels, std::vector<float>(frames, 0.0f));
        for (size_t c = 0; c < busChannels; ++c) {
            floatInPtr.push_back(floatIn[c].data());
            floatOutPtr.push_back(floatOut[c].data());
        }
    }
    return effect->initialDelay;
}

void HostedPlugin::process(std::vector<std::vector<double>>& in, std::vector<std::vector<double>>& out,
                           int32_t frames)
{
    const size_t n = static_cast<size_t>(frames);
    const size_t inputs = static_cast<size_t>(inCount);
    const size_t outputs = static_cast<size_t>(outCount);
    if (useDoubles) {
        for (size_t c = 0; c < inputs; ++c)
            std::copy_n(in[c].begin(), n, doubleIn[c].begin());
        effect->processDoubleReplacing(effect, doubleInPtr.data(), doubleOutPtr.data(), frames);
        for (size_t c = 0; c < outputs; ++c)
            std::copy_n(doubleOut[c].begin(), n, out[c].begin());
    } else {
        for (size_t c = 0; c < inputs; ++c)
            std::transform(in[c].begin(), in[c].begin() + static_cast<ptrdiff_t>(n), floatIn[c].begin(),
                           [](double sample) { return static_cast<float>(sample); });
        effect->processReplacing(effect, floatInPtr.data(), floatOutPtr.data(), frames);
        for (size_t c = 0; c < outputs; ++c)
            std::copy_n(floatOut[c].begin(), n, out[c].begin());
    }
}

void HostedPlugin::finish()
{
    if (resumed)
        dispatch(effMainsChanged, 0, 0);
    resumed = false;
}

} // namespace pwhost
