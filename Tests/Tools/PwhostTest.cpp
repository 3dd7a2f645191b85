// pwhost as a new user meets it: the command lines of the README and the mistakes a user
// makes, run as the user runs them, with the exact lines pwhost answers.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ToolProcess.h"

namespace {

using pwtest::runTool;
using pwtest::ScratchFolder;
using pwtest::ToolRun;

const std::string kPwhost = PW_PWHOST_PATH;
const std::string kPlugin = PW_PLUGIN_PATH;

ToolRun pwhost(const ScratchFolder& scratch, const std::vector<std::string>& args, rlim_t addressSpace = 0)
{
    return runTool(kPwhost, args, scratch.path, addressSpace);
}

/// A sound file of channels channels, each a sine of its own pitch at a quarter of full scale.
void writeSines(const std::string& path, int channels, int rate, int64_t frames, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<double> block(static_cast<size_t>(4096 * channels));
    for (int64_t done = 0; done < frames;) {
        const int64_t n = std::min<int64_t>(4096, frames - done);
        for (int64_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                block[static_cast<size_t>(i * channels + c)] =
                    0.25 * std::sin(2.0 * M_PI * (220.0 + 55.0 * c) * static_cast<double>(done + i) / rate);
        ASSERT_EQ(sf_writef_double(file, block.data(), n), n);
        done += n;
    }
    sf_close(file);
}

/// A file's frames, one vector per channel.
std::vector<std::vector<double>> readChannels(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    std::vector<double> interleaved(static_cast<size_t>(info.frames * info.channels));
    sf_readf_double(file, interleaved.data(), info.frames);
    sf_close(file);
    std::vector<std::vector<double>> channels(static_cast<size_t>(info.channels));
    for (sf_count_t i = 0; i < info.frames; ++i)
        for (int c = 0; c < info.channels; ++c)
            channels[static_cast<size_t>(c)].push_back(interleaved[static_cast<size_t>(i * info.channels + c)]);
    return channels;
}

double peakOf(const std::vector<double>& samples)
{
    double peak = 0.0;
    for (double sample : samples)
        peak = std::max(peak, std::fabs(sample));
    return peak;
}

/// Expects exit 1 and exactly line (with "pwhost: " and a line break) on stderr, nothing on stdout.
void expectRefusal(const ToolRun& run, const std::string& line)
{
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "pwhost: " + line + "\n");
    EXPECT_EQ(run.out, "");
}

void expectSuccess(const ToolRun& run)
{
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

bool holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(Pwhost, RefusesAnOutputThatIsTheInputByAnyName)
{
    ScratchFolder scratch;
    const std::string in = scratch / "in.wav";
    writeSines(in, 2, 48000, 4800);
    const std::string before = pwtest::readWhole(in);
    ASSERT_EQ(symlink(in.c_str(), (scratch / "symlink.wav").c_str()), 0);
    ASSERT_EQ(link(in.c_str(), (scratch / "hardlink.wav").c_str()), 0);
    for (const char* name : {"in.wav", "symlink.wav", "hardlink.wav"}) {
        SCOPED_TRACE(name);
        const std::string out = scratch / name;
        expectRefusal(pwhost(scratch, {"render", kPlugin, in, out}),
                      "'" + out + "' is the input file itself: choose another output");
        EXPECT_EQ(pwtest::readWhole(in), before);
    }
}

TEST(Pwhost, AFailedOrInterruptedRenderLeavesNoFileAndKeepsTheOldOne)
{
    ScratchFolder scratch;
    const std::string in = scratch / "in.wav";
    const std::string out = scratch / "out.wav";
    writeSines(in, 1, 8000, 8000 * 600);
    { std::ofstream(out) << "the user's old file"; }

    // Refused before processing.
    expectRefusal(pwhost(scratch, {"render", kPlugin, in, out, "1TrGain=100"}),
                  "'100' is out of range for '1TrGain': it takes -18.0 to 18.0 dB");
    // Interrupted while the output is being written.
    bool interrupted = false;
    const ToolRun run = runTool(kPwhost, {"render", kPlugin, in, out, "Oversmp=8x"}, scratch.path, 0, [&](pid_t child) {
        for (const std::string& name : scratch.names())
            if (!interrupted && name.rfind(".out.wav.pwhost-", 0) == 0) {
                kill(child, SIGINT);
                interrupted = true;
            }
    });
    EXPECT_TRUE(interrupted) << "no temporary output was seen";
    EXPECT_EQ(run.signal, SIGINT);
    EXPECT_EQ(pwtest::readWhole(out), "the user's old file");
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"in.wav", "out.wav"}));

    // A complete render replaces the old file, with the mode of any new file.
    expectSuccess(pwhost(scratch, {"render", kPlugin, in, out}));
    EXPECT_EQ(readChannels(out).at(0).size(), 8000u * 600u);
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"in.wav", "out.wav"}));
    struct stat made{};
    ASSERT_EQ(stat(out.c_str(), &made), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(made.st_mode & 0777, 0666 & ~mask);
}

TEST(Pwhost, NamesAnOutputFolderItCannotWriteBeforeProcessing)
{
    ScratchFolder scratch;
    const std::string in = scratch / "in.wav";
    writeSines(in, 2, 48000, 4800);
    expectRefusal(pwhost(scratch, {"render", kPlugin, in, scratch / "missing/out.wav"}),
                  "cannot write '" + (scratch / "missing/out.wav") + "': the folder '" + (scratch / "missing") +
                      "' does not exist");
    expectRefusal(pwhost(scratch, {"render", kPlugin, in, scratch.path}),
                  "cannot write '" + scratch.path + "': it is a folder");
    // Who may write where is the system's to say: root writes into any folder.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    const std::string locked = scratch / "locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    expectRefusal(pwhost(scratch, {"render", kPlugin, in, locked + "/out.wav"}),
                  "cannot write '" + locked + "/out.wav': the folder '" + locked + "' is not writable");
}

TEST(Pwhost, ListShowsFullPresetNamesParametersAndRoutingPresets)
{
    ScratchFolder scratch;
    const ToolRun run = pwhost(scratch, {"list", kPlugin});
    expectSuccess(run);
    for (const char* line : {
             "Punchwright by Brelvin (" PW_PLUGIN_PATH "): 8 inputs, 8 outputs, 64-bit processing\n",
             "\n  Acoustic Guitar Presence\n",
             "\n  Bypass   one of Off, On (now Off)\n",
             "\n  Oversmp  one of Auto, 1x, 2x, 4x, 8x (now 1x)\n",
             "\n  Algorit  one of Legacy, Precise (now Precise)\n",
             "\n  1TrGain  -18.0 to 18.0 dB (now 0.0 dB)\n",
             "\n  4DetThr  3.00 to 30.00 (now 11.00)\n",
             "\n  Default Stereo    in 1 2 - - - - - -, out 1 2 - - - - - -\n",
             "\n  5.1 Surround      in 1 2 3 4 5 6 - -, out 1 2 3 4 5 6 - -\n",
             "\n  Stereo Side-Chain in 1 2 3 4 - - - -, out 1 2 - - - - - -\n",
         })
        EXPECT_TRUE(holds(run.out, line)) << "missing: " << line << "\nin:\n" << run.out;
}

TEST(Pwhost, RoutingPresetsReachEveryChannelOfASixChannelFile)
{
    ScratchFolder scratch;
    const std::string in = scratch / "six.wav";
    const std::string out = scratch / "out.wav";
    writeSines(in, 6, 48000, 9600);

    // The default routing processes channels 1 and 2: the user hears why the rest is silent.
    ToolRun run = pwhost(scratch, {"render", kPlugin, in, out});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "pwhost: warning: channels 3, 4, 5 and 6 of '" + in +
                           "' reach no output under the routing in use and are lost; 'pwhost list " + kPlugin +
                           "' shows the routing presets (--routing NAME)\n");
    std::vector<std::vector<double>> channels = readChannels(out);
    ASSERT_EQ(channels.size(), 6u);
    EXPECT_GT(peakOf(channels[1]), 0.1);
    EXPECT_EQ(peakOf(channels[2]), 0.0);

    // Chosen by the start of its name, after a preset, as the editor's list would apply it.
    run = pwhost(scratch, {"render", kPlugin, in, out, "--preset", "Fine Drums", "--routing", "5.1"});
    expectSuccess(run);
    EXPECT_TRUE(holds(run.out, "Preset:    Fine Drums\nRouting:   5.1 Surround\n")) << run.out;
    channels = readChannels(out);
    ASSERT_EQ(channels.size(), 6u);
    for (size_t c = 0; c < 6; ++c)
        EXPECT_GT(peakOf(channels[c]), 0.1) << "channel " << c + 1;

    expectRefusal(pwhost(scratch, {"render", kPlugin, in, out, "--routing", "Mono"}),
                  "routing preset 'Mono' is ambiguous: it could be 'Mono To Stereo', 'Mono Side-Chain'");
    expectRefusal(pwhost(scratch, {"render", kPlugin, in, out, "--routing", "Surround"}),
                  "unknown routing preset 'Surround'; the closest is '5.1 Surround'");
}

TEST(Pwhost, PresetsAreFoundByTheirFullNameOrItsStart)
{
    ScratchFolder scratch;
    const std::string in = scratch / "in.wav";
    const std::string out = scratch / "out.wav";
    writeSines(in, 2, 48000, 4800);
    struct Case
    {
        const char* typed;
        const char* taken;
    };
    // Hosts see program names cut to 23 characters; the user types the name the editor shows.
    const Case found[] = {
        {"Acoustic Guitar Presence", "Acoustic Guitar Presence"},
        {"acoustic guitar presence", "Acoustic Guitar Presence"},
        {"Acoustic Guitar Presenc", "Acoustic Guitar Presence"},
        {"Old", "Old School Drums"},
    };
    for (const Case& c : found) {
        SCOPED_TRACE(c.typed);
        const ToolRun run = pwhost(scratch, {"render", kPlugin, in, out, "--preset", c.typed});
        expectSuccess(run);
        EXPECT_TRUE(holds(run.out, std::string("\nPreset:    ") + c.taken + "\n")) << run.out;
    }
    expectRefusal(pwhost(scratch, {"render", kPlugin, in, out, "--preset", "A"}),
                  "preset 'A' is ambiguous: it could be 'Acoustic Guitar Presence', 'All Transients Boost'");
    expectRefusal(pwhost(scratch, {"render", kPlugin, in, out, "--preset", "Old Scool Drums"}),
                  "unknown preset 'Old Scool Drums'; the closest is 'Old School Drums'");
}

TEST(Pwhost, ParametersTakeTheTextsTheirDisplayShows)
{
    ScratchFolder scratch;
    const std::string in = scratch / "in.wav";
    const std::string out = scratch / "out.wav";
    writeSines(in, 2, 48000, 4800);
    struct Case
    {
        const char* setting;
        const char* reported;
    };
    const Case taken[] = {
        {"Bypass=On", "Bypass = On"},
        {"bypass=off", "Bypass = Off"},
        {"Algorit=Legacy", "Algorit = Legacy"},
        {"Algorit=precise", "Algorit = Precise"},
        {"Oversmp=4x", "Oversmp = 4x"},
        {"1TrGain=6", "1TrGain = 6.0 dB"},
        {"1TrGain=6dB", "1TrGain = 6.0 dB"},
        {"1TrGain=-4.5 DB", "1TrGain = -4.5 dB"},
        {"1TrGain=18", "1TrGain = 18.0 dB"},
        {"1DetDly=75ms", "1DetDly = 75.0 ms"},
        {"1DetDly=1000", "1DetDly = 1000 ms"},
        {"1DetThr=12.5", "1DetThr = 12.50"},
        {"1Mode=LF Focus", "1Mode = LF Focu"},
    };
    for (const Case& c : taken) {
        SCOPED_TRACE(c.setting);
        const ToolRun run = pwhost(scratch, {"render", kPlugin, in, out, c.setting});
        expectSuccess(run);
        EXPECT_TRUE(holds(run.out, std::string("\nParameter: ") + c.reported + "\n")) << run.out;
    }
    const Case refused[] = {
        {"1TrGain=100", "'100' is out of range for '1TrGain': it takes -18.0 to 18.0 dB"},
        {"1TrGain=-18.5dB", "'-18.5dB' is out of range for '1TrGain': it takes -18.0 to 18.0 dB"},
        {"1TrGain=loud", "'loud' is no value of '1TrGain': it takes a number from -18.0 to 18.0 dB"},
        {"1TrGain=6 ms", "'6 ms' is no value of '1TrGain': it takes a number from -18.0 to 18.0 dB"},
        {"Bypass=1", "'1' is no value of 'Bypass': it takes one of Off, On"},
        {"Oversmp=3", "'3' is no value of 'Oversmp': it takes one of Auto, 1x, 2x, 4x, 8x"},
        {"Bypas=On", "unknown parameter 'Bypas'; the closest is 'Bypass'"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.setting);
        expectRefusal(pwhost(scratch, {"render", kPlugin, in, out, c.setting}), c.reported);
    }
}

// Whatever its length, a render holds a few blocks of the file at a time: a file of ten
// minutes takes no more memory than one of five seconds.
TEST(Pwhost, RendersALongFileInTheMemoryOfAShortOne)
{
    // Both renders load the same plug-in and buffers; the old whole-file buffers of ten
    // minutes (4.8 million frames, in and out as doubles) would add 77 MB.
    constexpr long kMostGrowthKiB = 16 * 1024;
    ScratchFolder scratch;
    writeSines(scratch / "short.wav", 1, 8000, 8000 * 5);
    writeSines(scratch / "long.wav", 1, 8000, 8000 * 600);
    const ToolRun shortRun = pwhost(scratch, {"render", kPlugin, scratch / "short.wav", scratch / "out.wav"});
    expectSuccess(shortRun);
    const ToolRun longRun = pwhost(scratch, {"render", kPlugin, scratch / "long.wav", scratch / "out.wav"});
    expectSuccess(longRun);
    EXPECT_LT(longRun.peakKiB - shortRun.peakKiB, kMostGrowthKiB)
        << "short: " << shortRun.peakKiB << " KiB, long: " << longRun.peakKiB << " KiB";
    EXPECT_EQ(readChannels(scratch / "out.wav").at(0).size(), 8000u * 600u);
}

/// The sanitizers reserve terabytes of address space for their shadow memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr rlim_t kAddressSpaceLimit = 0;
#else
/// Room for pwhost, the plug-in and its libraries (about 120 MB), far below what a buffer
/// for a header's claim of 2^28 frames would take.
constexpr rlim_t kAddressSpaceLimit = rlim_t{512} << 20;
#endif

// A FLAC file's header gives its frame count, and libsndfile takes it as it stands: a file
// of a few kilobytes that claims 2^28 or 2^35 frames renders what it holds, under a memory
// limit, with a warning.
TEST(Pwhost, AHeaderClaimingBillionsOfFramesRendersWhatTheFileHolds)
{
    ScratchFolder scratch;
    const std::string flac = scratch / "made.flac";
    constexpr int64_t kHeld = 4800;
    writeSines(flac, 2, 48000, kHeld, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    std::string bytes = pwtest::readWhole(flac);
    ASSERT_EQ(bytes.compare(0, 4, "fLaC"), 0);
    // STREAMINFO: the total sample count is the low 36 bits of the 64 that begin at byte 18.
    constexpr size_t kStreamInfoCounts = 18;
    for (int claim : {28, 35}) {
        SCOPED_TRACE(claim);
        uint64_t counts = 0;
        for (size_t i = 0; i < 8; ++i)
            counts = counts << 8 | static_cast<uint8_t>(bytes[kStreamInfoCounts + i]);
        counts = (counts & ~((uint64_t{1} << 36) - 1)) | (uint64_t{1} << claim);
        for (size_t i = 0; i < 8; ++i)
            bytes[kStreamInfoCounts + i] = static_cast<char>(counts >> (8 * (7 - i)));
        const std::string claiming = scratch / ("claims-2^" + std::to_string(claim) + ".flac");
        { std::ofstream(claiming, std::ios::binary) << bytes; }
        const std::string out = scratch / "out.wav";
        const ToolRun run = pwhost(scratch, {"render", kPlugin, claiming, out}, kAddressSpaceLimit);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "pwhost: warning: '" + claiming + "' is cut short: its header announces " +
                               std::to_string(int64_t{1} << claim) + " frames, it holds " + std::to_string(kHeld) +
                               "\n");
        EXPECT_EQ(readChannels(out).at(0).size(), static_cast<size_t>(kHeld));
    }
}

TEST(Pwhost, WarnsOfACutFileAndRefusesRatesItDoesNotRender)
{
    ScratchFolder scratch;
    const std::string whole = scratch / "whole.wav";
    writeSines(whole, 1, 44100, 44100);
    std::string bytes = pwtest::readWhole(whole);
    ASSERT_EQ(bytes.compare(36, 4, "data"), 0) << "the plain 44-byte head libsndfile writes";
    // The header still announces 44,100 frames; the data holds 22,044.
    const std::string cut = scratch / "cut.wav";
    { std::ofstream(cut, std::ios::binary) << bytes.substr(0, 44 + 22044 * 2); }
    const ToolRun run = pwhost(scratch, {"render", kPlugin, cut, scratch / "out.wav"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "pwhost: warning: '" + cut + "' is cut short: its header announces 44100 frames, it holds 22044\n");
    EXPECT_EQ(readChannels(scratch / "out.wav").at(0).size(), 22044u);

    // The rate is the 32-bit number at byte 24 of the head.
    for (uint32_t rate : {1u, 7999u, 384001u, 4000000u}) {
        SCOPED_TRACE(rate);
        std::string odd = bytes;
        for (size_t i = 0; i < 4; ++i)
            odd[24 + i] = static_cast<char>(rate >> (8 * i));
        const std::string path = scratch / "odd.wav";
        { std::ofstream(path, std::ios::binary) << odd; }
        expectRefusal(pwhost(scratch, {"render", kPlugin, path, scratch / "out.wav"}),
                      "'" + path + "' has a rate of " + std::to_string(rate) +
                          " Hz; pwhost renders rates from 8000 to 384000 Hz");
    }
}

TEST(Pwhost, DrivesA32BitPluginAndRefusesOneItCannotDrive)
{
    ScratchFolder scratch;
    const std::string in = scratch / "in.wav";
    const std::string out = scratch / "out.wav";
    writeSines(in, 2, 48000, 4800, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // Its 64-bit entry aborts: pwhost may use only what the flags offer.
    const ToolRun run = pwhost(scratch, {"render", PW_FAKE_FLOAT_PLUGIN_PATH, in, out});
    expectSuccess(run);
    EXPECT_TRUE(holds(run.out, "blocks of 512, 32-bit)\n")) << run.out;
    EXPECT_EQ(readChannels(out), readChannels(in));
    const ToolRun list = pwhost(scratch, {"list", PW_FAKE_FLOAT_PLUGIN_PATH});
    expectSuccess(list);
    EXPECT_TRUE(holds(list.out, "Fake (" PW_FAKE_FLOAT_PLUGIN_PATH "): 2 inputs, 2 outputs, 32-bit processing\n"))
        << list.out;

    expectRefusal(pwhost(scratch, {"render", PW_FAKE_NONE_PLUGIN_PATH, in, out}),
                  "'" PW_FAKE_NONE_PLUGIN_PATH "' cannot be driven: it processes neither 64-bit nor 32-bit audio "
                  "in place");
    expectRefusal(pwhost(scratch, {"list", PW_FAKE_NONE_PLUGIN_PATH}),
                  "'" PW_FAKE_NONE_PLUGIN_PATH "' cannot be driven: it processes neither 64-bit nor 32-bit audio "
                  "in place");
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

// Long enough at 8x oversampling for a render of more than a second: some 3 s in the Release
// build, where the sanitizers' build takes 50 times as long.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kProgressSeconds = 60;
#else
constexpr int kProgressSeconds = 600;
#endif

// Progress is for a person watching a terminal: `script` gives pwhost one.
TEST(Pwhost, ShowsProgressOnATerminalOnly)
{
    ScratchFolder scratch;
    const std::string in = scratch / "long.wav";
    writeSines(in, 1, 8000, 8000 * kProgressSeconds);
    const std::string command = kPwhost + " render " + kPlugin + " " + in + " " + (scratch / "out.wav") + " Oversmp=8x";
    const ToolRun terminal = runTool("/usr/bin/script", {"-qefc", command, "/dev/null"}, scratch.path);
    EXPECT_EQ(terminal.status, 0) << terminal.out;
    EXPECT_TRUE(holds(terminal.out, "\rpwhost: rendering '" + in + "': ")) << terminal.out;
    EXPECT_TRUE(holds(terminal.out, "%")) << terminal.out;
    EXPECT_TRUE(holds(terminal.out, "Plug-in:   Punchwright")) << terminal.out;
    expectSuccess(pwhost(scratch, {"render", kPlugin, in, scratch / "out.wav", "Oversmp=8x"}));
}

} // namespace
