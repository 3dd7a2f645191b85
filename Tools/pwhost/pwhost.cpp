// pwhost: a command-line VST 2.4 host for Punchwright.so (or any plug-in with the same
// entry). It lists what a plug-in offers, renders a sound file through one plug-in instance,
// offline, and reports what went in and what came out; it also writes the demo's drum loop.
//
//   pwhost drums OUT [RATE]
//   pwhost list PLUGIN.so
//   pwhost render PLUGIN.so IN OUT [--preset NAME] [--routing NAME] [--block FRAMES] [NAME=VALUE ...]
//   pwhost compare IN OUT
//   pwhost --help
//
// OUT's extension names its format (.wav, .flac, .ogg, .aif, .aiff); "-" (or /dev/stdout) is
// standard output, which then takes the sound while the report goes to standard error. The output has the
// channels the routing's outputs carry. A preset is named in full or by the start of its
// name, a routing preset also by the start of any word of it, in any case.
// NAME=VALUE sets an exported parameter by the name the host sees ("1TrGain") to a value
// its display shows ("6", "6 dB", "On"), which the plug-in's own converter reads. Numbers
// (RATE, FRAMES) are whole, with nothing after them. Sound is never sent onto a terminal.
// Every failure prints one line on standard error and exits with status 1.

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "Common/OutputTarget.h"
#include "Common/ToolSupport.h"
#include "pwhost/DamagedSamples.h"
#include "pwhost/DrumLoop.h"
#include "pwhost/Failure.h"
#include "pwhost/HitLevels.h"
#include "pwhost/HostedPlugin.h"
#include "pwhost/InputFile.h"
#include "pwhost/Levels.h"
#include "pwhost/NameChoice.h"
#include "pwhost/OutputFile.h"
#include "pwhost/ParameterText.h"
#include "pwhost/Progress.h"
#include "pwhost/Routing.h"
#include "pwhost/RoutingPresets.h"
#include "pwhost/WholeNumber.h"

using namespace pwhost;

namespace {

const char* const kHelp =
    "pwhost renders a sound file through a VST 2.4 plug-in such as Punchwright.so, offline, and\n"
    "reports what went in and what came out; it also lists what a plug-in offers and writes\n"
    "the demo's drum loop.\n"
    "\n"
    "Commands:\n"
    "  pwhost render PLUGIN.so IN OUT [--preset NAME] [--routing NAME] [--block FRAMES] [NAME=VALUE ...]\n"
    "      Renders the sound file IN through the plug-in into OUT, whose extension names its\n"
    "      format: .wav (32-bit float), .flac (24-bit), .ogg (Ogg Vorbis), .aif or .aiff\n"
    "      (32-bit float). \"-\" or /dev/stdout sends WAV to standard output, and the report\n"
    "      to standard error, unless standard output is a terminal. The output has the\n"
    "      channels the routing's outputs carry. IN \"-\" reads standard input. The same\n"
    "      bytes render the same, named or piped: a size no writer filled in (0 with the\n"
    "      RIFF or FORM size 0 too, 0xFFFFFFFF, or a placeholder of 2 GB or more beyond\n"
    "      what comes, as sox writes into a pipe) reads to the end; a size filled in is\n"
    "      taken at its word, and a file that ends before it renders what it holds, with\n"
    "      a warning. ID3 tags in front are passed over as they come; an ID3v1 block at\n"
    "      the end is cut only where the file reads to its end without it and not with\n"
    "      it. An input read through a pipe is first copied whole into the temporary\n"
    "      folder ($TMPDIR, else /tmp, /var/tmp or /dev/shm), as is a render written\n"
    "      into an old file in place, where its folder takes no new file. Either copy\n"
    "      leaves a tenth of the folder's file system, from 64 MB to 1 GB, free: past\n"
    "      that a render is refused, and an input read as it comes where libsndfile\n"
    "      reads its format right from a pipe: WAV, AIFF, W64 and AU of plain samples,\n"
    "      Ogg Vorbis and Opus. Others (RF64, CAF, FLAC, MP3, ...) are refused at their\n"
    "      head. An input holding a sample that is no number or infinite is refused, as\n"
    "      is an input, named or piped, whose head is no sound file's (each mark is\n"
    "      checked by the structure behind it, each ID3 tag by its first frame), runs\n"
    "      past 64 MB or is followed by no sound, or whose samples libsndfile reads\n"
    "      otherwise than its head says, and a terminal.\n"
"      --preset NAME     the plug-in's preset, by its full name or the start of it\n"
    "      --routing NAME    the routing preset, by its name or the start of any word of it\n"
    "      --block FRAMES    the frames processed at a time, 1 to 65536 (512 unless given)\n"
    "      NAME=VALUE        sets a parameter by the name 'list' shows to a value its display\n"
    "                        shows: 1TrGain=6, \"1TrGain=6 dB\", Oversmp=4x, Bypass=On\n"
    "  pwhost list PLUGIN.so\n"
    "      Lists the plug-in's presets, its parameters with the values they take, and the\n"
    "      routing presets.\n"
    "  pwhost compare IN OUT\n"
    "      Compares a render OUT with its input IN hit by hit: how much louder or softer each\n"
    "      hit's transient and sustain came out, and the peaks of both files (or that one is\n"
    "      silent). A file holding a sample that is no number or infinite is refused.\n"
    "  pwhost drums OUT [RATE]\n"
    "      Writes the demo's drum loop, two bars at 120 BPM in stereo peaking 12.7 dB under\n"
    "      full scale, at RATE Hz (48000 unless given, 8000 to 384000).\n"
    "  pwhost --help\n"
    "      Shows this help (also -h, help, or --help after a command).\n"
    "\n"
    "A failure prints one line on standard error and exits with status 1.\n"
    "\n"
    "Example:\n"
    "  pwhost drums drums.wav\n"
    "  pwhost render ./Punchwright.so drums.wav punched.wav --preset \"Old School Drums\" 1TrGain=3\n"
    "The first line writes the demo's drum loop into drums.wav; the second renders it through\n"
    "the plug-in (here in the current folder; make builds it as build/Punchwright.so) into\n"
    "punched.wav.\n";

/// The longest block --block takes, in frames; the help says so too.
constexpr int64_t kLongestBlock = 65536;

const char* const kUsage =
    "usage: pwhost drums OUT [RATE] | pwhost list PLUGIN.so | pwhost render PLUGIN.so IN OUT "
    "[--preset NAME] [--routing NAME] [--block FRAMES] [NAME=VALUE ...] | pwhost compare IN OUT; "
    "pwhost --help says more";

/// "1 channel", "2 channels".
std::string channelsText(int count)
{
    return std::to_string(count) + (count == 1 ? " channel" : " channels");
}

void warn(const std::string& line)
{
    std::fprintf(stderr, "pwhost: warning: %s\n", line.c_str());
}

int writeDrums(int argc, char** argv)
{
    if (argc < 3 || argc > 4)
        throw Failure("usage: pwhost drums OUT [RATE]");
    const int rate =
        argc > 3 ? static_cast<int>(wholeNumber(argv[3], "rate", InputFile::kLowestRate, InputFile::kHighestRate, "Hz"))
                 : 48000;
    const std::string path = argv[2];
    OutputFile::checkPlace(path, std::string());
    // Two bars of 4/4 at 120 BPM: four seconds.
    const int32_t frames = rate * 4;
    std::vector<std::vector<double>> loop{pwdemo::drumLoop(rate, frames, 0), pwdemo::drumLoop(rate, frames, 1)};
    for (std::vector<double>& channel : loop)
        for (double& sample : channel)
            sample *= pwdemo::kDemoLevel;
    OutputFile out(path, rate, 2, frames);
    out.write(loop, 0, frames);
    out.commit();
    // Standard output carries the sound: the report goes to standard error.
    std::fprintf(brv::OutputTarget::descriptorOf(path) == STDOUT_FILENO ? stderr : stdout,
                 "Drum loop: %s (2 bars at 120 BPM, %d Hz, stereo), %s\n", path.c_str(), rate,
                 out.levels().text().c_str());
    return 0;
}

int list(int argc, char** argv)
{
    if (argc != 3)
        throw Failure("usage: pwhost list PLUGIN.so");
    HostedPlugin plugin(argv[2]);
    const std::string vendor = plugin.text(brv::vst::effGetVendorString);
    std::printf("%s%s (%s): %d inputs, %d outputs, %s processing\n", plugin.text(brv::vst::effGetEffectName).c_str(),
                vendor.empty() ? "" : (" by " + vendor).c_str(), plugin.path().c_str(), plugin.inputs(),
                plugin.outputs(), plugin.processesDoubles() ? "64-bit" : "32-bit");

    std::printf("\nPresets (--preset NAME):\n");
    for (const std::string& name : plugin.programNames())
        std::printf("  %s\n", name.c_str());
    if (plugin.programCount() == 0)
        std::printf("  (none)\n");

    std::printf("\nParameters (NAME=VALUE):\n");
    if (plugin.parameterCount() == 0)
        std::printf("  (none)\n");
    for (const std::string& line : ParameterText::listLines(plugin))
        std::printf("%s\n", line.c_str());

    RoutingPresets routing(plugin.path());
    Routing current;
    if (!RoutingPresets::currentRouting(plugin, current)) {
        std::printf("\nRouting presets: none (the plug-in keeps no program pwhost can read)\n");
        return 0;
    }
    const bool sideChainTaken = RoutingPresets::takesSideChain(plugin);
    std::printf("\nRouting presets (--routing NAME): the group that shapes each input, and the outputs\n");
    const std::string currentName = "(current)";
    int width = static_cast<int>(currentName.size());
    for (const std::string& name : routing.names())
        width = std::max(width, static_cast<int>(name.size()));
    auto print = [&](const std::string& name, const Routing& shown) {
        std::printf("  %-*s  %s\n", width, name.c_str(), shown.summary(plugin.inputs(), plugin.outputs()).c_str());
        for (const std::string& note : shown.notes(plugin.inputs(), plugin.outputs(), sideChainTaken))
            std::printf("  %-*s  %s\n", width, "", note.c_str());
    };
    print(currentName, current);
    for (size_t r = 0; r < routing.names().size(); ++r) {
        Routing preset;
        if (routing.routingOf(static_cast<int>(r), preset))
            print(routing.names()[r], preset);
        else
            std::printf("  %s\n", routing.names()[r].c_str());
    }
    return 0;
}

struct RenderRequest
{
    std::string pluginPath, inPath, outPath, preset, routing;
    bool presetGiven = false, routingGiven = false;
    int32_t block = 512;
    std::vector<std::pair<std::string, std::string>> settings;
};

RenderRequest readRenderArguments(int argc, char** argv)
{
    if (argc < 5)
        throw Failure(kUsage);
    RenderRequest request;
    request.pluginPath = argv[2];
    request.inPath = argv[3];
    request.outPath = argv[4];
    for (int i = 5; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool option = arg == "--preset" || arg == "--routing" || arg == "--block";
        if (option && i + 1 == argc)
            throw Failure("the value of " + arg + " is missing: give " + arg + (arg == "--block" ? " FRAMES" : " NAME"));
        if (arg == "--preset") {
            request.preset = argv[++i];
            request.presetGiven = true;
        } else if (arg == "--routing") {
            request.routing = argv[++i];
            request.routingGiven = true;
        } else if (arg == "--block") {
            request.block = static_cast<int32_t>(wholeNumber(argv[++i], "block length", 1, kLongestBlock, "frames"));
        } else if (const size_t equals = arg.find('='); equals != std::string::npos && equals > 0) {
            request.settings.emplace_back(arg.substr(0, equals), arg.substr(equals + 1));
        } else {
            throw Failure("unknown argument '" + arg + "'");
        }
    }
    return request;
}

/// What render says of an input holding samples that are no number or infinite.
const char* const kDamagedRender = "pwhost renders no file with % in it, as the plug-in would carry % on";

/// The frames read at a time when an input is checked before its render, whatever --block is.
constexpr int32_t kCheckBlock = 16384;

/// Reads input on to its end, frames at a time into samples, counting in damaged the samples
/// that are no number or infinite; the first frame read is frame `from` of the file.
void scanToEnd(InputFile& input, std::vector<std::vector<double>>& samples, int32_t frames, int64_t from,
               DamagedSamples& damaged)
{
    for (int32_t got; (got = input.read(samples, frames)) > 0; from += got)
        damaged.scan(samples, input.channels(), got, from);
}

/// Reads input through for samples that are no number or infinite, then goes back to its
/// start; throws Failure, naming them, where it holds any. An input read as it comes cannot
/// go back: false, and the render checks each block as it reads it instead.
bool refuseDamagedInput(InputFile& input, const std::string& path)
{
    if (!input.canRewind())
        return false;
    std::vector<std::vector<double>> samples(static_cast<size_t>(input.channels()),
                                             std::vector<double>(static_cast<size_t>(kCheckBlock)));
    DamagedSamples damaged;
    scanToEnd(input, samples, kCheckBlock, 0, damaged);
    if (const std::string why = damaged.refusal(path, kDamagedRender); !why.empty())
        throw Failure(why);
    input.rewind();
    return true;
}

int render(int argc, char** argv)
{
    const RenderRequest request = readRenderArguments(argc, argv);
    // Everything a user can get wrong is refused before a frame is processed.
    OutputFile::checkPlace(request.outPath, request.inPath);
    InputFile input(request.inPath);
    if (!input.readAsItComes().empty())
        warn("'" + request.inPath + "' is read as it comes: " + input.readAsItComes());
    // No output is made, nor an old file touched, for an input that would only damage it.
    const bool checked = refuseDamagedInput(input, request.inPath);
    HostedPlugin plugin(request.pluginPath);
    const int channels = input.channels();
    if (channels > plugin.inputs())
        throw Failure("'" + request.inPath + "' has " + std::to_string(channels) + " channels; the plug-in takes at most " +
                      std::to_string(plugin.inputs()));

    std::string presetName;
    if (request.presetGiven) {
        const std::vector<std::string> names = plugin.programNames();
        NameChoice choice(names, "preset", true);
        const int found = choice.find(request.preset);
        if (found < 0)
            throw Failure(choice.failure());
        plugin.dispatch(brv::vst::effSetProgram, 0, found);
        presetName = names[static_cast<size_t>(found)];
    } else {
        const std::vector<std::string> names = plugin.programNames();
        const intptr_t current = plugin.dispatch(brv::vst::effGetProgram);
        if (current >= 0 && static_cast<size_t>(current) < names.size())
            presetName = names[static_cast<size_t>(current)];
    }
    std::string routingName;
    Routing chosen;
    if (request.routingGiven) {
        RoutingPresets routing(request.pluginPath);
        NameChoice choice(routing.names(), "routing preset", true, true);
        const int found = choice.find(request.routing);
        if (found < 0)
            throw Failure(choice.failure());
        routing.apply(plugin, found);
        routingName = routing.names()[static_cast<size_t>(found)];
        (void)routing.routingOf(found, chosen);
    }
    const std::vector<std::string> taken = ParameterText::applyAll(plugin, request.settings);

    // The output has the channels the routing's outputs carry: a mono file made stereo has
    // two, a stereo file made mono one.
    int outChannels = channels;
    // The input's layout holds where the routing keeps each channel in its place.
    std::vector<int> channelMap = input.channelMap();
    Routing inUse;
    if (RoutingPresets::currentRouting(plugin, inUse)) {
        outChannels = inUse.carriedOutputs(channels, plugin.outputs());
        if (!inUse.keepsChannels(channels, plugin.outputs()))
            channelMap.clear();
        if (outChannels == 0)
            throw Failure("no channel of '" + request.inPath + "' reaches an output under the routing in use; 'pwhost list " +
                          request.pluginPath + "' shows the routing presets (--routing NAME)");
        // A side-chain preset on a plug-in without a side-chain: what its side-chain channels
        // do here instead.
        std::vector<int> keyed;
        if (chosen.sideChain && !RoutingPresets::takesSideChain(plugin)) {
            inUse.sideChain = true;
            inUse.sideChainMutes = chosen.sideChainMutes;
            keyed = inUse.sideChainInputs(channels);
            for (const std::string& note : inUse.notes(channels, plugin.outputs(), false))
                if (note.rfind("side-chain ", 0) == 0 || note.rfind("the plug-in takes no side-chain", 0) == 0)
                    warn("under '" + routingName + "', " + note);
        }
        std::vector<int> lost;
        for (int i : inUse.unroutedInputs(channels, plugin.outputs()))
            if (std::find(keyed.begin(), keyed.end(), i) == keyed.end())
                lost.push_back(i);
        if (!lost.empty())
            warn(Routing::counted("channel", lost) + " of '" + request.inPath + "' " +
                 (lost.size() == 1 ? "reaches" : "reach") + " no output under the routing in use and " +
                 (lost.size() == 1 ? "is" : "are") + " lost; 'pwhost list " + request.pluginPath +
                 "' shows the routing presets (--routing NAME)");
    }

    const int32_t block = request.block;
    const int32_t latency = plugin.prepare(input.rate(), block, channels, outChannels);
    const int64_t announced = input.announcedFrames();
    OutputFile output(request.outPath, input.rate(), outChannels, announced, channelMap);
    std::vector<std::vector<double>> in(static_cast<size_t>(channels), std::vector<double>(static_cast<size_t>(block)));
    std::vector<std::vector<double>> out(static_cast<size_t>(outChannels), std::vector<double>(static_cast<size_t>(block)));
    Levels levelsIn;
    DamagedSamples damaged;
    Progress progress(request.inPath, input.announcedFrames());
    double seconds = 0.0;
    // The output runs on past the input by the latency, so the file keeps the whole signal.
    int64_t framesRead = 0, fed = 0;
    bool ended = false;
    for (;;) {
        int32_t got = 0;
        if (!ended) {
            got = input.read(in, block);
            if (!checked) {
                // Read as it comes: refused before the damage reaches the output, which a
                // file never takes its name from, once the rest is read to count it all.
                damaged.scan(in, channels, got, framesRead);
                if (damaged.count() > 0) {
                    scanToEnd(input, in, block, framesRead + got, damaged);
                    throw Failure(damaged.refusal(request.inPath, kDamagedRender));
                }
            }
            framesRead += got;
            ended = got < block;
            levelsIn.add(in, channels, 0, got);
        }
        const int32_t frames =
            ended ? static_cast<int32_t>(std::min<int64_t>(block, framesRead + latency - fed)) : block;
        if (frames <= 0)
            break;
        for (auto& samples : in)
            std::fill(samples.begin() + got, samples.end(), 0.0);
        const auto start = std::chrono::steady_clock::now();
        plugin.process(in, out, frames);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Frames fed before the latency has passed are the plug-in's lead-in, not output.
        const int64_t first = std::max<int64_t>(0, latency - fed);
        const int64_t last = ended ? std::min<int64_t>(frames, framesRead + latency - fed) : frames;
        if (last > first) {
            output.write(out, static_cast<int32_t>(first), static_cast<int32_t>(last - first));
        }
        fed += frames;
        progress.update(fed - latency);
    }
    plugin.finish();
    output.commit();
    progress.clear();

    if (const std::string note = output.levelsNote(); !note.empty())
        warn(note);
    if (input.announcedFrames() > framesRead)
        warn("'" + request.inPath + "' is cut short: its header announces " + std::to_string(input.announcedFrames()) +
             (input.announcedFrames() == 1 ? " frame" : " frames") + ", it holds " + std::to_string(framesRead));
    else if (const auto past = input.soundPastTheEnd(); framesRead == 0 && past.first >= 0)
        warn("no frame of '" + request.inPath + "' could be read: its head places its samples at byte " +
             std::to_string(past.first) + ", past its end at byte " + std::to_string(past.second) +
             "; the render is empty");
    else if (framesRead == 0 && input.bytesAfterHead() > 0)
        warn("no frame of '" + request.inPath + "' could be read, though it holds " +
             std::to_string(input.bytesAfterHead()) + (input.bytesAfterHead() == 1 ? " byte" : " bytes") +
             " past its head: it may be cut short before its first whole block of sound; the render is empty");
    const double audioSeconds = static_cast<double>(framesRead) / input.rate();
    // Standard output carries the sound: the report goes to standard error.
    FILE* report = brv::OutputTarget::descriptorOf(request.outPath) == STDOUT_FILENO ? stderr : stdout;
    std::fprintf(report, "Plug-in:   %s (%s)\n", plugin.text(brv::vst::effGetEffectName).c_str(), request.pluginPath.c_str());
    if (!presetName.empty())
        std::fprintf(report, "Preset:    %s\n", presetName.c_str());
    if (!routingName.empty())
        std::fprintf(report, "Routing:   %s\n", routingName.c_str());
    for (const std::string& line : taken)
        std::fprintf(report, "Parameter: %s\n", line.c_str());
    std::fprintf(report, "In:        %s, %s, %s\n", request.inPath.c_str(), channelsText(channels).c_str(),
                 levelsIn.text().c_str());
    std::fprintf(report, "Out:       %s, %s, %s\n", request.outPath.c_str(), channelsText(outChannels).c_str(),
                 output.levels().text().c_str());
    std::fprintf(report, "Latency:   %d %s (%.2f ms)\n", latency, latency == 1 ? "frame" : "frames",
                 1000.0 * latency / input.rate());
    std::fprintf(report, "Time:      %.2f ms of processing per second of audio (%d Hz, blocks of %d, %s)\n",
                 audioSeconds > 0.0 ? 1000.0 * seconds / audioSeconds : 0.0, input.rate(), block,
                 plugin.processesDoubles() ? "64-bit" : "32-bit");
    return 0;
}

int compare(int argc, char** argv)
{
    if (argc != 4)
        throw Failure("usage: pwhost compare IN OUT");
    const std::string inPath = argv[2], outPath = argv[3];
    const HitLevels levels = HitLevels::measure(inPath, outPath);
    const int64_t over = levels.outputPastFullScale();
    // A file of zeros has no peak to give in dB: it is said to be silent.
    auto peak = [](double amplitude) {
        return amplitude > 0.0 ? "peak " + Levels::dB(amplitude) : std::string("silent (every sample is 0)");
    };
    std::printf("In:        %s, %s, %s\n", inPath.c_str(), channelsText(levels.inputChannels()).c_str(),
                peak(levels.inputPeak()).c_str());
    std::printf("Out:       %s, %s, %s%s\n", outPath.c_str(), channelsText(levels.outputChannels()).c_str(),
                peak(levels.outputPeak()).c_str(),
                !(levels.outputPeak() > 0.0) ? ""
                : over == 0                  ? ", no sample past full scale"
                                             : (", " + std::to_string(over) + (over == 1 ? " sample" : " samples") +
                                                " past full scale").c_str());
    std::printf("%s", levels.text(inPath).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        if (brv::asksForHelp(argc, argv))
            return brv::printHelp(kHelp);
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "drums")
            return writeDrums(argc, argv);
        if (command == "list")
            return list(argc, argv);
        if (command == "render")
            return render(argc, argv);
        if (command == "compare")
            return compare(argc, argv);
        throw Failure(kUsage);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "pwhost: %s\n", oneLine(failure.what()).c_str());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "pwhost: out of memory\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pwhost: %s\n", oneLine(error.what()).c_str());
    }
    return 1;
}
