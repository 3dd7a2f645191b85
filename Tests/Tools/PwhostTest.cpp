// pwhost as a new user meets it: the command lines of the README and the mistakes a user
// makes, run as the user runs them, with the exact lines pwhost answers. The tests by concern
// (inputs, streams, outputs, signals, compare) lie in files of their own.

#include "PwhostTestSupport.h"

namespace pwhosttest {

// Asked for help in any of the ways users ask, pwhost says what it does, its commands and
// their options, and shows an example, on standard output, and succeeds.
TEST(Pwhost, AnswersHelpWithItsCommandsOptionsAndAnExample)
{
    ScratchFolder scratch;
    const std::vector<std::vector<std::string>> asks{
        {"--help"}, {"-h"}, {"help"}, {"render", "--help"}, {"list", "-h"}, {"drums", "--help"}};
    for (const std::vector<std::string>& args : asks) {
        SCOPED_TRACE(args.back());
        const ToolRun run = pwhost(scratch, args);
        expectSuccess(run);
        EXPECT_EQ(run.out.rfind("pwhost renders a sound file through a VST 2.4 plug-in", 0), 0u) << run.out;
        for (const char* part : {"\n  pwhost render PLUGIN.so IN OUT ", "\n  pwhost list PLUGIN.so\n",
                                 "\n  pwhost drums OUT [RATE]\n", "--preset NAME", "--routing NAME", "--block FRAMES",
                                 "NAME=VALUE", "\nExample:\n  pwhost drums drums.wav\n  pwhost render "})
            EXPECT_TRUE(holds(run.out, part)) << "missing: " << part << "\nin:\n" << run.out;
    }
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
         })
        EXPECT_TRUE(holds(run.out, line)) << "missing: " << line << "\nin:\n" << run.out;
    // Each routing preset as what it does, side-chain channels included, for a plug-in
    // that takes no side-chain: those of one group steer each other's shaping.
    EXPECT_TRUE(holds(
        run.out,
        "\nRouting presets (--routing NAME): the group that shapes each input, and the outputs\n"
        "  (current)          inputs 1 and 2 in group 1; outputs 1 and 2\n"
        "  Default Stereo     inputs 1 and 2 in group 1; outputs 1 and 2\n"
        "  2.1 Stereo         inputs 1 and 2 in group 1, input 3 in group 2; outputs 1 and 2\n"
        "                     input 3 reaches no output and steers nothing\n"
        "  5.1 Surround       inputs 1 and 2 in group 1, input 3 in group 2, input 4 in group 3, inputs 5 and 6 in "
        "group 4; outputs 1, 2, 3, 4, 5 and 6\n"
        "  Dual Mono          input 1 in group 1, input 2 in group 2; outputs 1 and 2\n"
        "  Mid-Side Stereo    inputs 1 and 2 as mid in group 1 and side in group 2; outputs 1 and 2\n"
        "  Mono To Stereo     input 1 in group 1; outputs 1 and 2 carry input 1\n"
        "  Stereo Side-Chain  inputs 1 and 2 in group 1, inputs 3 and 4 in group 2; outputs 1 and 2\n"
        "                     side-chain inputs 3 and 4: the plug-in takes no side-chain, so they are shaped in group "
        "2, reach no output and steer nothing\n"
        "  Mono Side-Chain    inputs 1 and 2 in group 1; output 1\n"
        "                     side-chain input 2: the plug-in takes no side-chain, so it is shaped with input 1 in "
        "group 1, steers its shaping as a linked channel does and reaches no output\n"
        "  Force Mono         input 1 in group 1; output 1\n"))
        << run.out;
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
    // The output holds the channels the routing's outputs carry.
    std::vector<std::vector<double>> channels = readChannels(out);
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_GT(peakOf(channels[0]), 0.1);
    EXPECT_GT(peakOf(channels[1]), 0.1);

    // Chosen by the start of its name, after a preset, as the editor's list would apply it.
    run = pwhost(scratch, {"render", kPlugin, in, out, "--preset", "Fine Drums", "--routing", "5.1"});
    expectSuccess(run);
    EXPECT_TRUE(holds(run.out, "Preset:    Fine Drums\nRouting:   5.1 Surround\n")) << run.out;
    channels = readChannels(out);
    ASSERT_EQ(channels.size(), 6u);
    for (size_t c = 0; c < 6; ++c)
        EXPECT_GT(peakOf(channels[c]), 0.1) << "channel " << c + 1;

    // A text that begins words of several names is refused with them, whichever word it is.
    expectRefusal(pwhost(scratch, {"render", kPlugin, in, out, "--routing", "Mono"}),
                  "routing preset 'Mono' is ambiguous: it could be 'Dual Mono', 'Mono To Stereo', 'Mono Side-Chain', "
                  "'Force Mono'");
    expectRefusal(pwhost(scratch, {"render", kPlugin, in, out, "--routing", "stereo"}),
                  "routing preset 'stereo' is ambiguous: it could be 'Default Stereo', '2.1 Stereo', "
                  "'Mid-Side Stereo', 'Mono To Stereo', 'Stereo Side-Chain'");
    expectRefusal(pwhost(scratch, {"render", kPlugin, in, out, "--routing", "side"}),
                  "routing preset 'side' is ambiguous: it could be 'Mid-Side Stereo', 'Stereo Side-Chain', "
                  "'Mono Side-Chain'");
    expectRefusal(pwhost(scratch, {"render", kPlugin, in, out, "--routing", "7.1 Surround"}),
                  "unknown routing preset '7.1 Surround'; the closest is '5.1 Surround'");
    // The one name a word begins.
    run = pwhost(scratch, {"render", kPlugin, in, out, "--routing", "surround"});
    expectSuccess(run);
    EXPECT_TRUE(holds(run.out, "\nRouting:   5.1 Surround\n")) << run.out;
}

// A 5.1 file keeps its layout through a routing that keeps its channels where they are,
// in each format that holds a layout; a routing that moves or drops channels leaves none.
TEST(Pwhost, KeepsTheInputsChannelLayoutWhereTheRoutingKeepsItsChannels)
{
    ScratchFolder scratch;
    const std::string in = scratch / "surround.wav";
    writeSines(in, 6, 48000, 9600, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24);
    const std::vector<int> layout{SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_CENTER,
                                  SF_CHANNEL_MAP_LFE,  SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
    ASSERT_EQ(channelMapOf(in), layout);
    // WAVE_FORMAT_EXTENSIBLE, channel mask 0x3F, at byte 40 of the head.
    ASSERT_EQ(pwtest::readWhole(in).substr(20, 2), std::string("\xFE\xFF", 2));
    ASSERT_EQ(pwtest::readWhole(in).substr(40, 4), std::string("\x3F\0\0\0", 4));
    for (const char* name : {"out.wav", "out.aiff"}) {
        SCOPED_TRACE(name);
        const std::string out = scratch / name;
        expectSuccess(pwhost(scratch, {"render", kPlugin, in, out, "--routing", "surround"}));
        int format = 0;
        EXPECT_EQ(channelMapOf(out, &format), layout);
        if (std::string(name) == "out.wav") {
            EXPECT_EQ(format, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT);
            EXPECT_EQ(pwtest::readWhole(out).substr(40, 4), std::string("\x3F\0\0\0", 4));
        }
    }
    // The default routing carries channels 1 and 2 alone: the file is a plain stereo one.
    const std::string out = scratch / "stereo.wav";
    ASSERT_EQ(pwhost(scratch, {"render", kPlugin, in, out}).status, 0);
    int format = 0;
    EXPECT_EQ(channelMapOf(out, &format), std::vector<int>{});
    EXPECT_EQ(format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(readChannels(out).size(), 2u);
}

// A routing preset list of the user's own, as the plug-in reads it, holding what the plug-in
// takes otherwise than it is stored: a group past its 8 and numbers past an int (kept within
// the entries' ranges), and an entry whose name is too long to pass on once it is a
// program's. Each is described as the plug-in applies it, or refused by its name.
TEST(Pwhost, DescribesARoutingPresetAsThePlugInAppliesIt)
{
    ScratchFolder scratch;
    const std::string longName(61435, 'x');
    const std::string source = scratch / "routing-presets.xml";
    {
        std::ofstream(source) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<bank-list>\n"
                                 "  <bank name=\"\" param-prefix=\"\">\n"
                                 "    <preset name=\"BVIO:Far Groups\">\n"
                                 "      <real name=\"grouping\">0 0 9 2147483647 0 0 0 0 0 0 0 0 0 0 0 5</real>\n"
                                 "      <real name=\"in-routing\">1 2 3 4 2147483647 0 0 0</real>\n"
                                 "      <real name=\"ms-pairs\">0 0 0 0 0 0 0 0</real>\n"
                                 "      <real name=\"out-routing\">1 2 3 4 1e300 0 0 0</real>\n"
                                 "    </preset>\n"
                                 "    <preset name=\"BVIO:Long Names\">\n"
                                 "      <real name=\"in-routing\">1 2 0 0 0 0 0 0</real>\n"
                                 "      <real name=\"out-routing\">1 2 0 0 0 0 0 0</real>\n"
                                 "      <real name=\""
                              << longName
                              << "\">1</real>\n"
                                 "    </preset>\n"
                                 "  </bank>\n"
                                 "</bank-list>\n";
    }
    const std::string store = scratch / "home/.config/Brelvin/Audio Plug-Ins";
    std::filesystem::create_directories(store);
    const ToolRun compiled = runTool(PW_PWPRESET_PATH, {source, store + "/routing-presets"}, scratch.path);
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    EnvironmentValue home("HOME", scratch / "home");
    EnvironmentValue config("XDG_CONFIG_HOME", scratch / "home/.config");

    const ToolRun list = pwhost(scratch, {"list", kPlugin});
    expectSuccess(list);
    EXPECT_TRUE(holds(list.out, "\n  Far Groups  inputs 1 and 2 in group 1, inputs 3 and 4 in group 8, input 5 in group "
                                "6; outputs 1, 2, 3, 4 and 5\n"))
        << list.out;
    const std::string in = scratch / "in.wav";
    writeSines(in, 2, 48000, 4800);
    expectRefusal(pwhost(scratch, {"render", kPlugin, in, scratch / "out.wav", "--routing", "long"}),
                  "the routing preset 'Long Names' cannot be applied: the name of its entry 'xxxxxxxxxxxxxxxx...' is too "
                  "long to pass on to the plug-in");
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

// Every number on the command line is read by one rule: whole, nothing after it, in range.
// A refused run writes nothing.
TEST(Pwhost, RefusesNumbersWithTrailingTextOrFractionsAlike)
{
    ScratchFolder scratch;
    const std::string in = scratch / "in.wav";
    writeSines(in, 2, 48000, 4800);
    const std::string rateWhole = "the rate must be a whole number, from 8000 to 384000 Hz: '";
    const std::string rateRange = "the rate must lie from 8000 to 384000 Hz: '";
    const std::string blockWhole = "the block length must be a whole number, from 1 to 65536 frames: '";
    const std::string blockRange = "the block length must lie from 1 to 65536 frames: '";
    struct Case
    {
        std::string typed;
        bool rate; // the drum loop's rate, else --block
        std::string said;
    };
    const Case cases[] = {
        {"48000x", true, rateWhole},
        {"44100.9", true, rateWhole},
        {"4.8e4", true, rateWhole},
        {"48000 ", true, rateWhole},
        {" 48000", true, rateWhole},
        {"+48000", true, rateWhole},
        {"-48000", true, rateRange},
        {"0x2000", true, rateWhole},
        {"", true, rateWhole},
        {"99999999999999999999", true, rateRange},
        {"7999", true, rateRange},
        {"12x", false, blockWhole},
        {"12.5", false, blockWhole},
        {"512.0", false, blockWhole},
        {"", false, blockWhole},
        {"-1", false, blockRange},
        {"99999999999999999999", false, blockRange},
        {"65537", false, blockRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.typed + (c.rate ? "' as the rate" : "' as the block"));
        const std::string out = scratch / "out.wav";
        const ToolRun run = c.rate ? pwhost(scratch, {"drums", out, c.typed})
                                   : pwhost(scratch, {"render", kPlugin, in, out, "--block", c.typed});
        expectRefusal(run, c.said + c.typed + "'");
        EXPECT_EQ(scratch.names(), std::vector<std::string>{"in.wav"});
    }
    // The ends of each range, and a leading zero, are taken as written.
    expectSuccess(pwhost(scratch, {"drums", scratch / "low.wav", "08000"}));
    EXPECT_EQ(readChannels(scratch / "low.wav").at(0).size(), 4u * 8000u);
    for (const char* block : {"1", "65536"}) {
        SCOPED_TRACE(block);
        const ToolRun run = pwhost(scratch, {"render", kPlugin, in, scratch / "out.wav", "--block", block});
        expectSuccess(run);
        EXPECT_TRUE(holds(run.out, std::string("blocks of ") + block + ",")) << run.out;
    }
}

// An option given last, without its value, is named as one whose value is missing, not as
// an unknown argument.
TEST(Pwhost, SaysWhichOptionLacksItsValue)
{
    ScratchFolder scratch;
    const std::string in = scratch / "in.wav";
    writeSines(in, 2, 48000, 4800);
    struct Case
    {
        const char* option;
        const char* value;
    };
    for (const Case& c : {Case{"--preset", "NAME"}, Case{"--routing", "NAME"}, Case{"--block", "FRAMES"}}) {
        SCOPED_TRACE(c.option);
        expectRefusal(pwhost(scratch, {"render", kPlugin, in, scratch / "out.wav", "1TrGain=3", c.option}),
                      std::string("the value of ") + c.option + " is missing: give " + c.option + " " + c.value);
        EXPECT_EQ(scratch.names(), std::vector<std::string>{"in.wav"});
    }
}

// A word of a preset's name, typed alone, brings up the presets that hold it, all of them in
// the order 'pwhost list' shows, and before any name that only looks alike.
TEST(Pwhost, AnUnknownPresetOffersThePresetsHoldingTheWordTyped)
{
    ScratchFolder scratch;
    const std::string in = scratch / "in.wav";
    writeSines(in, 2, 48000, 4800);
    struct Case
    {
        const char* typed;
        const char* offered;
    };
    const Case cases[] = {
        {"drums", "the closest are 'Old School Drums', 'Fine Drums', 'Ploppy Drums', 'Roomy Drums'"},
        {"DRUM", "the closest are 'Old School Drums', 'Fine Drums', 'Ploppy Drums', 'Roomy Drums'"},
        {"vocals", "the closest is 'Warm Vocals'"},
        {"school drums", "the closest is 'Old School Drums'"},
        {"boost", "the closest are 'Mellow Transient Boost', 'All Transients Boost'"},
        {"transient", "the closest are 'Mellow Transient Boost', 'All Transients Boost'"},
        // No name holds a slip: the names closest by spelling, as before.
        {"Old Scool Drums", "the closest is 'Old School Drums'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        expectRefusal(pwhost(scratch, {"render", kPlugin, in, scratch / "out.wav", "--preset", c.typed}),
                      std::string("unknown preset '") + c.typed + "'; " + c.offered);
    }
}

// The help's example runs as it stands in a folder that holds the plug-in, from its first
// line to its last: what it renders, it makes first.
TEST(Pwhost, TheHelpsExampleRunsAsItStands)
{
    ScratchFolder scratch;
    const ToolRun help = pwhost(scratch, {"--help"});
    expectSuccess(help);
    const size_t example = help.out.find("\nExample");
    ASSERT_NE(example, std::string::npos) << help.out;
    std::vector<std::string> lines;
    std::istringstream text(help.out.substr(help.out.find('\n', example + 1) + 1));
    for (std::string line; std::getline(text, line) && line.rfind("  pwhost ", 0) == 0;)
        lines.push_back(line.substr(2));
    ASSERT_GE(lines.size(), 2u) << "expected the drum loop's line and a render in:\n" << help.out;
    ASSERT_EQ(symlink(kPlugin.c_str(), (scratch / "Punchwright.so").c_str()), 0);
    const std::string tools = kPwhost.substr(0, kPwhost.rfind('/'));
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        const ToolRun run = runTool("/bin/sh", {"-c", "cd \"$0\" && PATH=\"$1:$PATH\" && " + line, scratch.path, tools},
                                    scratch.path);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
    }
    EXPECT_TRUE(holds(lines.back(), "pwhost render ")) << lines.back();
}

} // namespace pwhosttest
