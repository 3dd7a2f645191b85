// pwhost's inputs and their heads, as a new user feeds them: files of every format, cut,
// damaged or tagged, heads made up, and what each is answered by.

#include "PwhostTestSupport.h"

namespace pwhosttest {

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
    // One frame announced, none held: the words fit the count.
    std::string one = bytes.substr(0, 44);
    for (size_t i = 0; i < 4; ++i)
        one[40 + i] = static_cast<char>(i == 0 ? 2 : 0);
    { std::ofstream(cut, std::ios::binary) << one; }
    const ToolRun empty = pwhost(scratch, {"render", kPlugin, cut, scratch / "out.wav"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.err, "pwhost: warning: '" + cut + "' is cut short: its header announces 1 frame, it holds 0\n");

    // The rate is the 32-bit number at byte 24 of the head, unsigned: libsndfile opens no
    // file of rate 0 or past 2^31 - 1 at all.
    for (uint32_t rate : {0u, 1u, 7999u, 384001u, 4000000u, 2147483647u, 2147483648u, 4000000000u}) {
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

// A file holding samples that are no number or infinite is refused by render as compare
// refuses it, naming how many and the first, before any output is made: the plug-in would
// carry them on, to NaN in a float file and to zeros in FLAC, and never recover. An old file
// in the output's place is kept to the byte, whether the input is named or piped in.
TEST(Pwhost, RendersNoFileHoldingSamplesThatAreNoNumbers)
{
    ScratchFolder scratch;
    const std::string damaged = scratch / "nan.wav";
    writeDamaged(damaged);
    const std::string old = oldBytes(1000);
    { std::ofstream(scratch / "old.wav", std::ios::binary) << old; }
    struct Case
    {
        const char* line;  // $0 pwhost, $1 the plug-in, $2 the input, $3 the output
        const char* output;
        const char* input; // as named on the command line
    };
    const Case cases[] = {
        {"\"$0\" render \"$1\" \"$2\" \"$3\"", "new.wav", ""},
        {"\"$0\" render \"$1\" \"$2\" \"$3\"", "new.flac", ""},
        {"\"$0\" render \"$1\" \"$2\" \"$3\"", "old.wav", ""},
        {"cat \"$2\" | \"$0\" render \"$1\" - \"$3\"", "old.wav", "-"},
        {"cat \"$2\" | \"$0\" render \"$1\" - - > \"$3\"", "piped.wav", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + std::string(" into ") + c.output);
        const std::string out = scratch / c.output;
        const ToolRun run = runTool("/bin/sh", {"-c", c.line, kPwhost, kPlugin, damaged, out}, scratch.path);
        expectRefusal(run, "'" + (*c.input != 0 ? std::string(c.input) : damaged) + "' " + kDamagedSaid);
        EXPECT_TRUE(pwtest::readWhole(scratch / "old.wav") == old) << "the old file was touched";
        EXPECT_EQ(pwtest::readWhole(scratch / "piped.wav"), "") << "sound was sent on";
        std::remove((scratch / "piped.wav").c_str());
        EXPECT_EQ(scratch.names(), (std::vector<std::string>{"nan.wav", "old.wav"}));
    }
}

// A FLAC file with an ID3 tag in front, as taggers write it, renders as the same FLAC file
// without the tag, named or through a pipe.
TEST(Pwhost, AFlacFileBehindAnId3TagRendersAsTheSameFileWithoutIt)
{
    ScratchFolder scratch;
    const std::string plain = scratch / "plain.flac";
    writeSines(plain, 2, 44100, 44100 * 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    const std::string tagged = scratch / "id3.flac";
    { std::ofstream(tagged, std::ios::binary) << id3Tag(300000) << pwtest::readWhole(plain); }
    const std::string reference = scratch / "reference.wav";
    expectSuccess(pwhost(scratch, {"render", kPlugin, plain, reference}));
    const std::string expected = pwtest::readWhole(reference);
    ASSERT_GT(expected.size(), 44100u * 2u * 2u * 4u);
    struct Case
    {
        const char* what;
        const char* line;  // $0 pwhost, $1 the plug-in, $2 the input, $3 the output
    };
    const Case cases[] = {
        {"named", "\"$0\" render \"$1\" \"$2\" \"$3\""},
        {"piped", "cat \"$2\" | \"$0\" render \"$1\" - \"$3\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = scratch / "out.wav";
        const ToolRun run = runTool("/bin/sh", {"-c", c.line, kPwhost, kPlugin, tagged, out}, scratch.path);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(pwtest::readWhole(out) == expected) << "the tagged file renders otherwise than the plain one";
        std::filesystem::remove(out);
    }
}

// An Ogg file cut short before its first whole page of sound renders no frame: the user is
// told, rather than handed an empty file in silence, named or through a pipe.
TEST(Pwhost, AnInputCutShortBeforeItsFirstBlockOfSoundIsWarnedOf)
{
    ScratchFolder scratch;
    const std::string whole = scratch / "whole.ogg";
    writeSines(whole, 2, 48000, 48000 * 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    const std::string bytes = pwtest::readWhole(whole);
    // The pages' starts: the identification header, the comment and setup headers, then sound.
    std::vector<size_t> pages;
    for (size_t at = bytes.find("OggS"); at != std::string::npos; at = bytes.find("OggS", at + 1))
        pages.push_back(at);
    ASSERT_GE(pages.size(), 4u) << "two pages of headers and two of sound";
    // Half way into the first page of sound.
    const size_t cutAt = pages[2] + (pages[3] - pages[2]) / 2;
    const std::string cut = scratch / "cut.ogg";
    { std::ofstream(cut, std::ios::binary) << bytes.substr(0, cutAt); }
    const std::string after = std::to_string(cutAt - pages[2]) + " bytes";
    struct Case
    {
        const char* what;
        const char* line;  // $0 pwhost, $1 the plug-in, $2 the input, $3 the output
        std::string input;
    };
    const Case cases[] = {
        {"named", "\"$0\" render \"$1\" \"$2\" \"$3\"", cut},
        {"piped", "cat \"$2\" | \"$0\" render \"$1\" - \"$3\"", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = scratch / "out.wav";
        const ToolRun run = runTool("/bin/sh", {"-c", c.line, kPwhost, kPlugin, cut, out}, scratch.path);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "pwhost: warning: no frame of '" + c.input + "' could be read, though it holds " + after +
                               " past its head: it may be cut short before its first whole block of sound; the render "
                               "is empty\n");
        EXPECT_EQ(readChannels(out).size(), 2u);
        EXPECT_EQ(readChannels(out).at(0).size(), 0u);
    }
}

// A sound file is not typed: a terminal on standard input is refused at once, as one on
// standard output is, rather than waited on without a word.
TEST(Pwhost, RefusesToReadSoundFromATerminal)
{
    ScratchFolder scratch;
    const TerminalRun run = runOnTerminal(scratch, {"render", kPlugin, "-", scratch / "out.wav"});
    EXPECT_FALSE(run.waited) << "the terminal was waited on";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "pwhost: cannot read '-': standard input is a terminal; redirect a sound file or a pipe into it "
                       "(< in.wav)\n");
    EXPECT_EQ(run.shown, 0u) << "bytes written onto the terminal";
    EXPECT_EQ(scratch.names(), std::vector<std::string>{});
}

// A stream that is no sound file may have no end: its first bytes tell, before it is copied
// into the temporary folder, and it is refused at once. Each run may write no more than 20 MB
// (ulimit -f), so that a stream copied on ends the run rather than filling the disk.
TEST(Pwhost, AStreamThatIsNoSoundFileIsRefusedBeforeItIsCopied)
{
    ScratchFolder scratch;
    const std::string temporary = scratch / "tmp";
    ASSERT_EQ(mkdir(temporary.c_str(), 0700), 0);
    const EnvironmentValue temporaryFolder("TMPDIR", temporary);
    // Bytes that look random, from a fixed seed, as /dev/urandom gives without end.
    const std::string noise = scratch / "noise";
    { std::ofstream(noise, std::ios::binary) << oldBytes(65536); }
    const std::string why = "its first bytes begin no sound file pwhost reads (WAV, FLAC, AIFF, Ogg or another format "
                            "of libsndfile)";
    struct Case
    {
        const char* what;
        const char* line;  // $0 pwhost, $1 the plug-in, $2 the output, $3 the noise
        const char* input; // as named on the command line
    };
    const Case cases[] = {
        {"yes", "yes | \"$0\" render \"$1\" - \"$2\"", "-"},
        {"zeros", "\"$0\" render \"$1\" /dev/zero \"$2\"", "/dev/zero"},
        {"noise without end", "while cat \"$3\"; do :; done | \"$0\" render \"$1\" - \"$2\"", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = runTool("/bin/sh", {"-c", std::string("ulimit -f 40000; ") + c.line, kPwhost, kPlugin,
                                                scratch / "out.wav", noise},
                                    scratch.path);
        expectRefusal(run, std::string("cannot read '") + c.input + "': " + why);
        EXPECT_EQ(namesIn(temporary), std::vector<std::string>{});
        EXPECT_EQ(scratch.names(), (std::vector<std::string>{"noise", "tmp"}));
    }
}

// Heads made up of a true mark and junk, or of ID3 tags and junk, are refused as soon as
// their structure shows, before a copy into a roomy temporary folder grows: each run ends in
// one line, with less than 16 MB ever copied and nothing left.
TEST(Pwhost, AMadeUpHeadIsRefusedBeforeItsCopyGrows)
{
    ScratchFolder scratch;
    PrivateMounts mounts;
    if (!mounts.reason.empty())
        GTEST_SKIP() << mounts.reason;
    // 256 MB: a copy may grow to 192 MB before its file system keeps its margin.
    const std::string temporary = scratch / "tmp";
    ASSERT_TRUE(mounts.tmpfs(temporary, "size=256m,mode=1777")) << mounts.reason;
    const EnvironmentValue temporaryFolder("TMPDIR", temporary);
    const std::string tags = scratch / "tags";
    {
        std::ofstream file(tags, std::ios::binary);
        for (int t = 0; t < 5; ++t)
            file << id3TitleTag(110);
    }
    struct Case
    {
        const char* what;
        std::string line;  // $0 pwhost, $1 the plug-in, $2 the output, $3 five ID3 tags
    };
    const std::string render = " | \"$0\" render \"$1\" - \"$2\"";
    std::vector<Case> cases;
    for (int size = 0; size <= 5; ++size)
        cases.push_back({"an ID3 tag of 10 to 15 bytes",
                         "(printf 'ID3\\004\\000\\000\\000\\000\\000\\00" + std::to_string(size) + "'; yes)" + render});
    cases.push_back({"five ID3 tags and junk", "(cat \"$3\"; yes)" + render});
    for (const char* mark : {"NIST", "caff", "riff", "2BIT", "FRM8", "PVF1"})
        cases.push_back({mark, std::string("yes ") + mark + render});
    cases.push_back({"a WAV head and junk", "(printf 'RIFF\\377\\377\\377\\377WAVEfmt '; yes)" + render});
    cases.push_back({"an Ogg page's head and zeros", "(printf 'OggS\\000\\002'; cat /dev/zero)" + render});
    const std::string out = scratch / "out.wav";
    struct statvfs empty{};
    ASSERT_EQ(statvfs(temporary.c_str(), &empty), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        int64_t leastFree = INT64_MAX;
        const ToolRun run = runTool("/bin/sh", {"-c", c.line, kPwhost, kPlugin, out, tags}, scratch.path, 0,
                                    leastFreeIn(temporary, leastFree));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("pwhost: cannot read '-': ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        const int64_t copied = (static_cast<int64_t>(empty.f_bavail) - leastFree) * static_cast<int64_t>(empty.f_frsize);
        EXPECT_LT(copied, int64_t{16} << 20) << "the copy grew to " << copied << " bytes";
        EXPECT_EQ(namesIn(temporary), std::vector<std::string>{});
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    std::printf("%zu made-up heads piped in\n", cases.size());
}

// Every format and encoding this libsndfile writes, piped in with room for its copy, renders
// what the same file named renders: the head check takes each real head.
TEST(Pwhost, EveryFormatLibsndfileWritesRendersPipedInAsNamed)
{
    ScratchFolder scratch;
    int majors = 0;
    int subtypes = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majors, sizeof majors);
    sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &subtypes, sizeof subtypes);
    const std::string in = scratch / "in";
    const std::string named = scratch / "named.wav";
    const std::string piped = scratch / "piped.wav";
    int tried = 0;
    for (int m = 0; m < majors; ++m) {
        SF_FORMAT_INFO major{};
        major.format = m;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &major, sizeof major);
        // Raw samples carry no head to read them by.
        if (major.format == SF_FORMAT_RAW)
            continue;
        for (int t = 0; t < subtypes; ++t) {
            SF_FORMAT_INFO subtype{};
            subtype.format = t;
            sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &subtype, sizeof subtype);
            SF_INFO info{};
            info.samplerate = 48000;
            info.channels = 1;
            info.format = major.format | subtype.format;
            if (sf_format_check(&info) == SF_FALSE)
                continue;
            SCOPED_TRACE(std::string(major.name) + ", " + subtype.name);
            // Half a second of a sine, where this libsndfile writes the encoding whole.
            std::vector<double> sine(24000);
            for (size_t i = 0; i < sine.size(); ++i)
                sine[i] = 0.25 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 48000.0);
            SNDFILE* file = sf_open(in.c_str(), SFM_WRITE, &info);
            const bool written = file != nullptr && sf_writef_double(file, sine.data(), 24000) == 24000;
            if (file != nullptr)
                sf_close(file);
            if (!written) {
                std::printf("skipped: this libsndfile writes no %s, %s\n", major.name, subtype.name);
                continue;
            }
            const ToolRun reference = pwhost(scratch, {"render", kPlugin, in, named});
            if (reference.status != 0) {
                std::printf("skipped: %s, %s does not render named: %s", major.name, subtype.name, reference.err.c_str());
                continue;
            }
            ++tried;
            const ToolRun run = renderPiped(scratch, in, piped);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(pwtest::readWhole(piped) == pwtest::readWhole(named)) << "'-' renders otherwise than the file";
            std::filesystem::remove(piped);
        }
    }
    std::printf("%d formats and encodings rendered piped in\n", tried);
    EXPECT_GE(tried, 60);
}

// A FLAC file tagged as Debian's id3v2 tool tags it, with an ID3v2 tag in front and an ID3v1
// block in its last 128 bytes, renders as the same FLAC file without them, named or piped.
TEST(Pwhost, AFlacTaggedAtBothEndsRendersAsTheSameFileWithoutItsTags)
{
    ScratchFolder scratch;
    const std::string plain = scratch / "plain.flac";
    writeSines(plain, 2, 44100, 44100 * 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const std::string tagged = scratch / "tagged.flac";
    { std::ofstream(tagged, std::ios::binary) << id3TitleTag(2048) << pwtest::readWhole(plain) << id3v1Block(); }
    const std::string reference = scratch / "reference.wav";
    expectSuccess(pwhost(scratch, {"render", kPlugin, plain, reference}));
    const std::string expected = pwtest::readWhole(reference);
    for (const char* line : {"\"$0\" render \"$1\" \"$2\" \"$3\"", "cat \"$2\" | \"$0\" render \"$1\" - \"$3\""}) {
        SCOPED_TRACE(line);
        const std::string out = scratch / "out.wav";
        const ToolRun run = runTool("/bin/sh", {"-c", line, kPwhost, kPlugin, tagged, out}, scratch.path);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(pwtest::readWhole(out) == expected) << "the tagged file renders otherwise than the plain one";
        std::filesystem::remove(out);
    }
}

} // namespace pwhosttest
