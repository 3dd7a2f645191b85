// pwhost: a command-line VST 2.4 host for Punchwright.so (or any plug-in with the same
// entry). It renders a sound file through one plug-in instance, offline, and reports what
// went in and what came out; it also writes the demo's drum loop.
//
//   pwhost drums OUT.wav [RATE]
//   pwhost render PLUGIN.so IN.wav OUT.wav [--preset NAME] [--block FRAMES] [NAME=VALUE ...]
//
// NAME=VALUE sets an exported parameter by the name the host sees ("1TrGain") to a value in
// the parameter's own units ("6" for +6 dB), as the plug-in's converter reads it. Every
// failure prints one line on standard error and exits with status 1.

#include <dlfcn.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Audio/VST/VstAbi.h"
#include "pwhost/DrumLoop.h"

using namespace brv::vst;

namespace {

int fail(const std::string& message)
{
    std::fprintf(stderr, "pwhost: %s\n", message.c_str());
    return 1;
}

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

struct Levels
{
    double peak = 0.0;
    double sumSquares = 0.0;
    int64_t samples = 0;

    void add(double sample)
    {
        peak = std::max(peak, std::fabs(sample));
        sumSquares += sample * sample;
        ++samples;
    }
    static std::string dB(double amplitude)
    {
        if (!(amplitude > 0.0))
            return "-inf dBFS";
        char text[32];
        std::snprintf(text, sizeof text, "%.1f dBFS", 20.0 * std::log10(amplitude));
        return text;
    }
    std::string text() const
    {
        const double rms = samples > 0 ? std::sqrt(sumSquares / static_cast<double>(samples)) : 0.0;
        return "peak " + dB(peak) + ", RMS " + dB(rms);
    }
};

// A user's value text may name the value displayed as shown: both read as the same number,
// or the user gave a number where the display names a state (a state's number), or the texts
// match.
bool sameValueText(const std::string& a, const std::string& b)
{
    char* endA = nullptr;
    char* endB = nullptr;
    const double x = std::strtod(a.c_str(), &endA);
    const double y = std::strtod(b.c_str(), &endB);
    if (endA != a.c_str())
        return endB == b.c_str() || x == y;
    auto trimmed = [](const std::string& t) {
        const size_t first = t.find_first_not_of(' ');
        return first == std::string::npos ? std::string() : t.substr(first, t.find_last_not_of(' ') - first + 1);
    };
    return trimmed(a) == trimmed(b);
}

int writeDrums(int argc, char** argv)
{
    if (argc < 3)
        return fail("usage: pwhost drums OUT.wav [RATE]");
    const int rate = argc > 3 ? std::atoi(argv[3]) : 48000;
    if (rate < 8000 || rate > 384000)
        return fail(std::string("the rate must lie from 8000 to 384000 Hz: '") + (argc > 3 ? argv[3] : "") + "'");
    // Two bars of 4/4 at 120 BPM: four seconds.
    const int32_t frames = rate * 4;
    const std::vector<double> left = pwdemo::drumLoop(rate, frames, 0);
    const std::vector<double> right = pwdemo::drumLoop(rate, frames, 1);
    std::vector<double> interleaved(static_cast<size_t>(frames) * 2);
    for (int32_t i = 0; i < frames; ++i) {
        interleaved[static_cast<size_t>(i) * 2] = left[static_cast<size_t>(i)];
        interleaved[static_cast<size_t>(i) * 2 + 1] = right[static_cast<size_t>(i)];
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(argv[2], SFM_WRITE, &info);
    if (file == nullptr)
        return fail(std::string("cannot write '") + argv[2] + "': " + sf_strerror(nullptr));
    // A peak chunk carries the time of writing: without it the same loop is the same file.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const sf_count_t written = sf_writef_double(file, interleaved.data(), frames);
    sf_close(file);
    if (written != frames)
        return fail(std::string("cannot write '") + argv[2] + "'");
    std::printf("Drum loop: %s (2 bars at 120 BPM, %d Hz, stereo)\n", argv[2], rate);
    return 0;
}

struct Plugin
{
    void* library = nullptr;
    AEffect* effect = nullptr;

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    /// The plug-in's reading of a value text of parameter index, as a normalised value.
    bool textToNormalized(int32_t index, const std::string& value, double& normalized)
    {
        char io[256];
        std::snprintf(io, sizeof io, "%s", value.c_str());
        if (dispatch(effVendorSpecific, effString2Parameter, index, io) == 0)
            return false;
        char* end = nullptr;
        normalized = std::strtod(io, &end);
        return end != io;
    }
    /// The display text of parameter index at a normalised value (the parameter keeps it).
    std::string displayOf(int32_t index, double normalized)
    {
        effect->setParameter(effect, index, static_cast<float>(normalized));
        return text(effGetParamDisplay, index);
    }

    std::string text(int32_t opcode, int32_t index = 0, intptr_t value = 0)
    {
        char buffer[256] = {};
        dispatch(opcode, index, value, buffer);
        buffer[sizeof buffer - 1] = 0;
        return buffer;
    }
    ~Plugin()
    {
        if (effect != nullptr)
            dispatch(effClose);
        if (library != nullptr)
            dlclose(library);
    }
};

int render(int argc, char** argv)
{
    if (argc < 5)
        return fail("usage: pwhost render PLUGIN.so IN.wav OUT.wav [--preset NAME] [--block FRAMES] [NAME=VALUE ...]");
    const char* pluginPath = argv[2];
    const char* inPath = argv[3];
    const char* outPath = argv[4];
    std::string preset;
    int32_t block = 512;
    std::vector<std::pair<std::string, std::string>> settings;
    for (int i = 5; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--preset" && i + 1 < argc) {
            preset = argv[++i];
        } else if (arg == "--block" && i + 1 < argc) {
            block = std::atoi(argv[++i]);
            if (block < 1 || block > 65536)
                return fail("the block length must lie from 1 to 65536 frames: '" + std::string(argv[i]) + "'");
        } else if (const size_t equals = arg.find('='); equals != std::string::npos && equals > 0) {
            settings.emplace_back(arg.substr(0, equals), arg.substr(equals + 1));
        } else {
            return fail("unknown argument '" + arg + "'");
        }
    }

    SF_INFO inInfo{};
    SNDFILE* in = sf_open(inPath, SFM_READ, &inInfo);
    if (in == nullptr)
        return fail(std::string("cannot read '") + inPath + "': " + sf_strerror(nullptr));
    const int32_t fileChannels = inInfo.channels;
    const int64_t frames = inInfo.frames;
    std::vector<double> interleaved(static_cast<size_t>(frames) * static_cast<size_t>(fileChannels));
    const sf_count_t read = sf_readf_double(in, interleaved.data(), frames);
    sf_close(in);
    if (read != frames)
        return fail(std::string("cannot read '") + inPath + "' to its end");

    Plugin plugin;
    plugin.library = dlopen(pluginPath, RTLD_NOW | RTLD_LOCAL);
    if (plugin.library == nullptr)
        return fail(std::string("cannot load '") + pluginPath + "': " + dlerror());
    using Entry = AEffect* (*)(HostCallback);
    auto entry = reinterpret_cast<Entry>(dlsym(plugin.library, "VSTPluginMain"));
    if (entry == nullptr)
        return fail(std::string("'") + pluginPath + "' is no VST 2.4 plug-in (no VSTPluginMain)");
    plugin.effect = entry(hostCallback);
    if (plugin.effect == nullptr || plugin.effect->magic != kEffectMagic)
        return fail(std::string("'") + pluginPath + "' made no instance");
    plugin.dispatch(effOpen);

    const int32_t pluginChannels = std::max(plugin.effect->numInputs, plugin.effect->numOutputs);
    if (fileChannels > pluginChannels)
        return fail("'" + std::string(inPath) + "' has " + std::to_string(fileChannels) +
                    " channels; the plug-in takes at most " + std::to_string(pluginChannels));

    if (!preset.empty()) {
        int32_t found = -1;
        for (int32_t p = 0; p < plugin.effect->numPrograms && found < 0; ++p)
            if (plugin.text(effGetProgramNameIndexed, p, -1) == preset)
                found = p;
        if (found < 0)
            return fail("unknown preset '" + preset + "'");
        plugin.dispatch(effSetProgram, 0, found);
    }
    for (const auto& [name, value] : settings) {
        int32_t index = -1;
        for (int32_t p = 0; p < plugin.effect->numParams && index < 0; ++p)
            if (plugin.text(effGetParamName, p) == name)
                index = p;
        if (index < 0)
            return fail("unknown parameter '" + name + "'");
        double normalized = 0.0;
        if (!plugin.textToNormalized(index, value, normalized))
            return fail("the plug-in cannot convert values of '" + name + "'");
        // A text the plug-in cannot read converts to the parameter's default, like a text no
        // converter reads at all; unless it names that default, the user mistyped it.
        double fallback = 0.0;
        if (!std::isfinite(normalized) ||
            (plugin.textToNormalized(index, "\x7f", fallback) && normalized == fallback &&
             !sameValueText(value, plugin.displayOf(index, fallback))))
            return fail("'" + value + "' is no value of '" + name + "'");
        plugin.effect->setParameter(plugin.effect, index, static_cast<float>(normalized));
    }

    // The plug-in processes as many channels as the file holds, as a host with a bus of that
    // width asks; a plug-in that refuses the layout processes all of its channels.
    VstSpeakerArrangement inLayout{}, outLayout{};
    inLayout.numChannels = fileChannels;
    outLayout.numChannels = fileChannels;
    plugin.dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&inLayout), &outLayout);
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(inInfo.samplerate));
    plugin.dispatch(effSetBlockSize, 0, block);
    plugin.dispatch(effSetProcessPrecision, 0, kPrecision64);
    plugin.dispatch(effMainsChanged, 0, 1);
    const int32_t latency = plugin.effect->initialDelay;

    // The output runs on past the input by the latency, so the file keeps the whole signal.
    const int64_t total = frames + latency;
    const size_t channels = static_cast<size_t>(pluginChannels);
    std::vector<std::vector<double>> inputs(channels, std::vector<double>(static_cast<size_t>(block), 0.0));
    std::vector<std::vector<double>> outputs(channels, std::vector<double>(static_cast<size_t>(block), 0.0));
    std::vector<double*> inPtr(channels), outPtr(channels);
    for (size_t c = 0; c < channels; ++c) {
        inPtr[c] = inputs[c].data();
        outPtr[c] = outputs[c].data();
    }
    std::vector<double> rendered(static_cast<size_t>(frames) * static_cast<size_t>(fileChannels));
    Levels levelsIn, levelsOut;
    for (double sample : interleaved)
        levelsIn.add(sample);

    double seconds = 0.0;
    for (int64_t done = 0; done < total;) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, total - done));
        for (size_t c = 0; c < channels; ++c)
            for (int32_t i = 0; i < n; ++i) {
                const int64_t frame = done + i;
                inputs[c][static_cast<size_t>(i)] =
                    c < static_cast<size_t>(fileChannels) && frame < frames
                        ? interleaved[static_cast<size_t>(frame) * static_cast<size_t>(fileChannels) + c]
                        : 0.0;
            }
        const auto start = std::chrono::steady_clock::now();
        plugin.effect->processDoubleReplacing(plugin.effect, inPtr.data(), outPtr.data(), n);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (int32_t i = 0; i < n; ++i) {
            const int64_t frame = done + i - latency;
            if (frame < 0 || frame >= frames)
                continue;
            for (size_t c = 0; c < static_cast<size_t>(fileChannels); ++c) {
                const double sample = outputs[c][static_cast<size_t>(i)];
                rendered[static_cast<size_t>(frame) * static_cast<size_t>(fileChannels) + c] = sample;
                levelsOut.add(sample);
            }
        }
        done += n;
    }
    plugin.dispatch(effMainsChanged, 0, 0);

    SF_INFO outInfo{};
    outInfo.samplerate = inInfo.samplerate;
    outInfo.channels = fileChannels;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(outPath, SFM_WRITE, &outInfo);
    if (out == nullptr)
        return fail(std::string("cannot write '") + outPath + "': " + sf_strerror(nullptr));
    sf_command(out, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const sf_count_t written = sf_writef_double(out, rendered.data(), frames);
    sf_close(out);
    if (written != frames)
        return fail(std::string("cannot write '") + outPath + "'");

    const double audioSeconds = static_cast<double>(frames) / inInfo.samplerate;
    std::printf("Plug-in:   %s (%s)\n", plugin.text(effGetEffectName).c_str(), pluginPath);
    std::printf("Preset:    %s\n", plugin.text(effGetProgramName).c_str());
    for (const auto& setting : settings)
        std::printf("Parameter: %s = %s\n", setting.first.c_str(), setting.second.c_str());
    std::printf("In:        %s, %s\n", inPath, levelsIn.text().c_str());
    std::printf("Out:       %s, %s\n", outPath, levelsOut.text().c_str());
    std::printf("Latency:   %d frames (%.2f ms)\n", latency, 1000.0 * latency / inInfo.samplerate);
    std::printf("Time:      %.2f ms of processing per second of audio (%d Hz, %d channels, blocks of %d)\n",
                audioSeconds > 0.0 ? 1000.0 * seconds / audioSeconds : 0.0, inInfo.samplerate, fileChannels, block);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "drums")
        return writeDrums(argc, argv);
    if (command == "render")
        return render(argc, argv);
    return fail("usage: pwhost drums OUT.wav [RATE] | pwhost render PLUGIN.so IN.wav OUT.wav [--preset NAME] "
                "[--block FRAMES] [NAME=VALUE ...]");
}
