// pwhost's outputs: each kind of place written as what it is, each format as its name says,
// the report true to the file, and a render in place that keeps the old file until it is whole.

#include "PwhostTestSupport.h"

namespace pwhosttest {
namespace {

// The files the writer flushed to disk (fsync below stands in for the C library's within
// this program), as device and inode, and whether g_watchedName named the file already.
struct Flush
{
    dev_t device;
    ino_t inode;
    bool named;
};
std::vector<Flush> g_flushedFiles;
std::string g_watchedName;

} // namespace
} // namespace pwhosttest

extern "C" int fsync(int fd)
{
    struct stat file{};
    struct stat named{};
    if (fstat(fd, &file) == 0)
        pwhosttest::g_flushedFiles.push_back({file.st_dev, file.st_ino,
                                              stat(pwhosttest::g_watchedName.c_str(), &named) == 0 &&
                                                  named.st_dev == file.st_dev && named.st_ino == file.st_ino});
    return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace pwhosttest {

TEST(Pwhost, RefusesAnOutputThatIsTheInputByAnyName)
{
    ScratchFolder scratch;
    const std::string in = scratch / "in.wav";
    const std::string before = writeInputAndLink(scratch);
    ASSERT_EQ(link(in.c_str(), (scratch / "hardlink.wav").c_str()), 0);
    for (const char* name : {"in.wav", "symlink.wav", "hardlink.wav"}) {
        SCOPED_TRACE(name);
        const std::string out = scratch / name;
        expectRefusal(pwhost(scratch, {"render", kPlugin, in, out}),
                      "'" + out + "' is the input file itself: choose another output");
        EXPECT_EQ(pwtest::readWhole(in), before);
    }
}

// Standard input that the shell opened on a file ("< in.wav") is that file as much as its
// name is: the output, named or standard output however it was opened, may not be it.
TEST(Pwhost, RefusesAnOutputThatIsTheFileStandardInputReads)
{
    ScratchFolder scratch;
    const std::string in = scratch / "in.wav";
    const std::string before = writeInputAndLink(scratch);
    struct Case
    {
        const char* line;  // $0 pwhost, $1 the plug-in, $2 the input, $3 the output named
        const char* output;
        bool standard;     // refused as standard output rather than by the name
    };
    const Case cases[] = {
        {"\"$0\" render \"$1\" - \"$3\" < \"$2\"", "in.wav", false},
        {"\"$0\" render \"$1\" - \"$3\" < \"$2\"", "symlink.wav", false},
        {"\"$0\" render \"$1\" - - < \"$2\" >> \"$2\"", "", true},
        {"\"$0\" render \"$1\" - - < \"$2\" 1<> \"$2\"", "", true},
        {"\"$0\" render \"$1\" - /dev/stdout < \"$2\" 1<> \"$2\"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + std::string(" with ") + c.output);
        const std::string out = *c.output != 0 ? scratch / c.output : "";
        const ToolRun run = runTool("/bin/sh", {"-c", c.line, kPwhost, kPlugin, in, out}, scratch.path);
        const std::string said = c.standard ? std::string("standard output")
                                 : *c.output != 0 ? "'" + out + "'"
                                                  : std::string("'/dev/stdout'");
        expectRefusal(run, said + " is the input file itself: choose another output");
        EXPECT_TRUE(pwtest::readWhole(in) == before) << "the input was written over";
    }
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"in.wav", "symlink.wav"}));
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
    // A path through a regular file, where no user, root included, makes a file.
    expectRefusal(pwhost(scratch, {"render", kPlugin, in, in + "/out.wav"}),
                  "cannot write '" + in + "/out.wav': '" + in + "' is not a folder");
    expectRefusal(pwhost(scratch, {"render", kPlugin, in, in + "/deeper/out.wav"}),
                  "cannot write '" + in + "/deeper/out.wav': '" + in + "/deeper' is not a folder");

    // Who may write where is the system's to say: root writes into any folder, so a plain
    // user tries a read-only one.
    const PlainUserTools tools = plainUserTools(scratch);
    if (!tools.reason.empty())
        GTEST_SKIP() << tools.reason;
    ASSERT_EQ(chmod(in.c_str(), 0644), 0);
    const std::string locked = scratch / "locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    expectRefusal(runAsPlainUser(scratch, tools.pwhost, {"render", tools.plugin, in, locked + "/out.wav"}),
                  "cannot write '" + locked + "/out.wav': the folder '" + locked + "' is not writable");
    EXPECT_TRUE(std::filesystem::is_empty(locked));
}

// Whatever already holds the output's name stays what it was: a device or a named pipe gets
// the sound straight through, as does standard output ("-"), a link leads to its file, a
// file the user may not write is refused as cp refuses it, and a file is replaced whole with
// its mode and owner. Each row runs as this user and, when that is root, as a plain user.
TEST(Pwhost, WritesEachKindOfExistingOutputAsWhatItIs)
{
    ScratchFolder scratch;
    ASSERT_EQ(chmod(scratch.path.c_str(), 0755), 0);
    const std::string in = scratch / "in.wav";
    writeSines(in, 2, 48000, 4800);
    ASSERT_EQ(chmod(in.c_str(), 0644), 0);
    // What every row's output must hold, byte for byte: a render into a new file.
    expectSuccess(pwhost(scratch, {"render", kPlugin, in, scratch / "reference.wav"}));
    const std::string reference = pwtest::readWhole(scratch / "reference.wav");
    ASSERT_GT(reference.size(), size_t{4800 * 2 * 4});

    enum class Kind {
        New,
        Writable,
        WritableInReadOnlyFolder,
        OthersFileInStickyFolder,
        ReadOnly,
        Link,
        DanglingLink,
        Pipe,
        Device,
        StandardOutputFile,
        StandardOutputPipe,
        StandardOutputByName,
        DescriptorByName,
        ProcessSubstitution,
    };
    struct Case
    {
        const char* what;
        Kind kind;
    };
    const Case cases[] = {
        {"a new file", Kind::New},
        {"a file the user may write", Kind::Writable},
        {"a file the user may write, in a read-only folder", Kind::WritableInReadOnlyFolder},
        {"another user's file open to all, in a sticky folder open to all", Kind::OthersFileInStickyFolder},
        {"a read-only file", Kind::ReadOnly},
        {"a link to a file, from a read-only folder", Kind::Link},
        {"a link to a file yet to be made", Kind::DanglingLink},
        {"a named pipe", Kind::Pipe},
        {"a character device", Kind::Device},
        {"standard output into a file", Kind::StandardOutputFile},
        {"standard output into a pipe", Kind::StandardOutputPipe},
        {"standard output named /dev/stdout", Kind::StandardOutputByName},
        {"a descriptor named /dev/fd/3", Kind::DescriptorByName},
        {"a process substitution", Kind::ProcessSubstitution},
    };
    const bool root = geteuid() == 0;
    struct Runner
    {
        const char* name;
        bool plain;
    };
    std::vector<Runner> runners{{"this user", !root}};
    const PlainUserTools tools = plainUserTools(scratch);
    if (root && tools.reason.empty())
        runners.push_back({"a plain user", true});

    for (const Runner& runner : runners) {
        const std::string folder = scratch / (runner.plain ? "plain" : "self");
        const std::string links = folder + "/links";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(links.c_str(), 0755), 0);
        const bool asNobody = root && runner.plain;
        auto own = [&](const std::string& path) {
            if (asNobody)
                giveToPlainUser(path);
        };
        own(folder);
        own(folder + "/sub");
        own(links);
        auto run = [&](const std::string& program, const std::vector<std::string>& args) {
            return runner.plain ? runAsPlainUser(scratch, program, args) : runTool(program, args, scratch.path);
        };
        const std::string& tool = runner.plain ? tools.pwhost : kPwhost;
        const std::string& plugin = runner.plain ? tools.plugin : kPlugin;
        auto render = [&](const std::string& out) { return run(tool, {"render", plugin, in, out}); };
        // A render a shell's line runs ($0 pwhost, $1 the plug-in, $2 the input), whose sound
        // arrives on the shell's standard output (or error), and the report, holding
        // reportPart, on the other.
        auto throughShell = [&](const char* shell, const char* line, bool soundOnError, const std::string& reportPart) {
            const ToolRun result = run(shell, {"-c", line, tool, plugin, in});
            EXPECT_EQ(result.status, 0) << result.err;
            const std::string& sound = soundOnError ? result.err : result.out;
            const std::string& report = soundOnError ? result.out : result.err;
            EXPECT_TRUE(sound == reference) << sound.size() << " bytes";
            EXPECT_TRUE(holds(report, reportPart)) << report;
        };
        auto oldFile = [&](const std::string& path, mode_t mode) {
            { std::ofstream(path) << "the user's old file"; }
            ASSERT_EQ(chmod(path.c_str(), mode), 0);
            own(path);
        };
        const uid_t owner = asNobody ? kPlainUser : geteuid();
        // A render into an old file, which keeps its mode and owner.
        auto expectRendered = [&](const std::string& out, mode_t mode, uid_t fileOwner) {
            expectSuccess(render(out));
            EXPECT_EQ(pwtest::readWhole(out), reference);
            EXPECT_EQ(modeOf(out), S_IFREG | mode);
            struct stat made{};
            ASSERT_EQ(stat(out.c_str(), &made), 0);
            EXPECT_EQ(made.st_uid, fileOwner);
        };

        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(runner.name) + ": " + c.what);
            switch (c.kind) {
            case Kind::New: {
                const std::string out = folder + "/new.wav";
                expectSuccess(render(out));
                EXPECT_EQ(pwtest::readWhole(out), reference);
                EXPECT_EQ(modeOf(out) & 07777, newFileMode());
                break;
            }
            case Kind::Writable: {
                const std::string out = folder + "/old.wav";
                oldFile(out, 0640);
                expectRendered(out, 0640, owner);
                break;
            }
            case Kind::WritableInReadOnlyFolder: {
                // The folder lets no file be renamed into it: the file is written in place,
                // as cp writes it.
                const std::string shut = folder + "/shut";
                const std::string out = shut + "/old.wav";
                ASSERT_EQ(mkdir(shut.c_str(), 0755), 0);
                oldFile(out, 0644);
                own(shut);
                ASSERT_EQ(chmod(shut.c_str(), 0555), 0);
                expectRendered(out, 0644, owner);
                EXPECT_EQ(std::filesystem::directory_iterator(shut)->path().filename(), "old.wav");
                ASSERT_EQ(chmod(shut.c_str(), 0755), 0);
                break;
            }
            case Kind::OthersFileInStickyFolder: {
                // The sticky bit lets only a file's owner, or the folder's, rename it: a plain
                // user writes root's file in place. Only root makes a file of another user.
                if (!root) {
                    std::printf("skipped %s: only root makes a file of another user\n", c.what);
                    break;
                }
                const std::string shared = folder + "/shared";
                const std::string out = shared + "/others.wav";
                ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
                ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
                { std::ofstream(out) << "the other user's old file"; }
                ASSERT_EQ(chmod(out.c_str(), 0666), 0);
                const uid_t other = runner.plain ? 0 : kPlainUser;
                ASSERT_EQ(chown(out.c_str(), other, other), 0);
                expectRendered(out, 0666, other);
                break;
            }
            case Kind::ReadOnly: {
                // Root may write any file, as cp does; a plain user may not.
                const std::string out = folder + "/read-only.wav";
                oldFile(out, 0444);
                const ToolRun result = render(out);
                if (runner.plain) {
                    expectRefusal(result, "cannot write '" + out + "': Permission denied");
                    EXPECT_EQ(pwtest::readWhole(out), "the user's old file");
                } else {
                    expectSuccess(result);
                    EXPECT_EQ(pwtest::readWhole(out), reference);
                }
                EXPECT_EQ(modeOf(out), S_IFREG | 0444);
                break;
            }
            case Kind::Link:
            case Kind::DanglingLink: {
                // The file is made in its own folder: the link's is read-only.
                const bool dangling = c.kind == Kind::DanglingLink;
                const std::string target = folder + "/sub/" + (dangling ? "made.wav" : "target.wav");
                const std::string link = links + "/" + (dangling ? "dangling.wav" : "link.wav");
                const std::string to = dangling ? "../sub/made.wav" : "../sub/target.wav";
                if (!dangling)
                    oldFile(target, 0644);
                ASSERT_EQ(chmod(links.c_str(), 0755), 0);
                ASSERT_EQ(symlink(to.c_str(), link.c_str()), 0);
                own(link);
                ASSERT_EQ(chmod(links.c_str(), 0555), 0);
                expectSuccess(render(link));
                EXPECT_TRUE(S_ISLNK(modeOf(link)));
                EXPECT_EQ(std::filesystem::read_symlink(link).string(), to);
                EXPECT_EQ(pwtest::readWhole(target), reference);
                break;
            }
            case Kind::Pipe: {
                const std::string out = folder + "/pipe.wav";
                ASSERT_EQ(mkfifo(out.c_str(), 0644), 0);
                own(out);
                PipeReader reader(out);
                expectSuccess(render(out));
                EXPECT_EQ(reader.finish(), reference);
                EXPECT_TRUE(S_ISFIFO(modeOf(out)));
                break;
            }
            case Kind::Device: {
                // Root tries a device node of its own, never the system's /dev/null.
                std::string out = "/dev/null";
                if (root) {
                    out = folder + "/null";
                    ASSERT_EQ(mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
                    ASSERT_EQ(chmod(out.c_str(), 0666), 0);
                    own(out);
                    const int fd = open(out.c_str(), O_WRONLY);
                    if (fd < 0) {
                        std::printf("skipped %s: the file system of %s opens no device (%s)\n", c.what,
                                    folder.c_str(), std::strerror(errno));
                        break;
                    }
                    close(fd);
                }
                expectSuccess(render(out));
                EXPECT_TRUE(S_ISCHR(modeOf(out)));
                break;
            }
            case Kind::StandardOutputFile: {
                // The sound takes standard output, the report standard error.
                const ToolRun result = run(tool, {"render", plugin, in, "-"});
                EXPECT_EQ(result.status, 0) << result.err;
                EXPECT_TRUE(result.out == reference) << result.out.size() << " bytes";
                EXPECT_TRUE(holds(result.err, "\nOut:       -, 2 channels, peak ")) << result.err;
                break;
            }
            case Kind::StandardOutputPipe:
                throughShell("/bin/sh", "\"$0\" render \"$1\" \"$2\" - 2>/dev/null | cat", false, "");
                break;
            case Kind::StandardOutputByName:
                // Taken as "-" is: the sound on standard output, the report on standard error.
                throughShell("/bin/sh", "\"$0\" render \"$1\" \"$2\" /dev/stdout | cat", false,
                             "\nOut:       /dev/stdout, 2 channels, peak ");
                break;
            case Kind::DescriptorByName:
                // Another descriptor of the process: standard output keeps the report.
                throughShell("/bin/sh", "\"$0\" render \"$1\" \"$2\" /dev/fd/3 3>&1 >&2 | cat", false,
                             "\nOut:       /dev/fd/3, 2 channels, peak ");
                break;
            case Kind::ProcessSubstitution:
                throughShell("/bin/bash", "\"$0\" render \"$1\" \"$2\" >(cat >&2) && wait $!", true,
                             "\nOut:       /dev/fd/");
                break;
            }
        }
        // Nothing is left beside the outputs.
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.path().filename().string()[0] == '.')
                left.push_back(entry.path().string());
        EXPECT_EQ(left, std::vector<std::string>{});
        ASSERT_EQ(chmod(links.c_str(), 0755), 0);
    }
    if (root && !tools.reason.empty())
        GTEST_SKIP() << "the rows ran as root only: " << tools.reason;
}

// A named pipe cannot go back to what went through it: each format pwhost sends into one
// arrives as a file a decoder takes whole, holding the samples the same render writes into a
// file. AIFF, whose head must give its length before the samples, is refused before any
// processing.
TEST(Pwhost, WritesEachFormatIntoANamedPipeAsADecoderTakesIt)
{
    ScratchFolder scratch;
    const std::string in = scratch / "in.wav";
    writeSines(in, 2, 48000, 48000);
    for (const std::string extension : {"wav", "flac", "ogg"}) {
        SCOPED_TRACE(extension);
        const std::string file = scratch / ("file." + extension);
        expectSuccess(pwhost(scratch, {"render", kPlugin, in, file}));
        const std::string pipe = scratch / ("pipe." + extension);
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        PipeReader reader(pipe);
        expectSuccess(pwhost(scratch, {"render", kPlugin, in, pipe}));
        const std::string got = scratch / ("got." + extension);
        { std::ofstream(got, std::ios::binary) << reader.finish(); }
        const std::vector<std::vector<double>> channels = readChannels(got);
        ASSERT_EQ(channels.size(), 2u);
        EXPECT_EQ(channels[0].size(), 48000u);
        if (extension != "ogg") {
            EXPECT_EQ(channels, readChannels(file));
        }
        if (extension == "flac") {
            const FlacDecoding decoded = decodeFlac(got);
            EXPECT_EQ(decoded.errors, 0);
            EXPECT_TRUE(decoded.whole);
            EXPECT_EQ(decoded.frames, 48000);
        }
    }
    const std::string pipe = scratch / "pipe.aiff";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    PipeReader reader(pipe);
    expectRefusal(pwhost(scratch, {"render", kPlugin, in, pipe}),
                  "cannot write '" + pipe + "': an AIFF file is written whole, not as a stream; write WAV, FLAC or Ogg "
                  "Vorbis to it");
    EXPECT_EQ(reader.finish(), "");
}

// A FLAC stream cannot go back to its head at the end, so the head gives from the start the
// frame count a render of a file of known length writes. Its readers then know the length:
// libsndfile reads the whole file in one read, the reference decoder takes it whole, and
// pwhost takes it back as a file of that length, into a plain WAV file rather than RF64.
TEST(Pwhost, AFlacStreamsHeadGivesTheLengthOfTheRender)
{
    ScratchFolder scratch;
    const std::string in = scratch / "in.wav";
    constexpr int64_t kFrames = 48000 + 17;
    writeSines(in, 2, 48000, kFrames);
    const std::string pipe = scratch / "pipe.flac";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    PipeReader reader(pipe);
    expectSuccess(pwhost(scratch, {"render", kPlugin, in, pipe}));
    const std::string bytes = reader.finish();
    const std::string got = scratch / "got.flac";
    { std::ofstream(got, std::ios::binary) << bytes; }

    // STREAMINFO, the first block after "fLaC": the total sample count is the low 36 bits of
    // the 64 that begin at byte 18.
    ASSERT_GT(bytes.size(), 42u);
    ASSERT_EQ(bytes.compare(0, 4, "fLaC"), 0);
    uint64_t counts = 0;
    for (size_t i = 18; i < 26; ++i)
        counts = counts << 8 | static_cast<uint8_t>(bytes[i]);
    EXPECT_EQ(counts & ((uint64_t{1} << 36) - 1), static_cast<uint64_t>(kFrames));
    // The rest of the field as the encoder wrote it: the rate, the channels and the bits.
    EXPECT_EQ(counts >> 44, 48000u);
    EXPECT_EQ((counts >> 41 & 7) + 1, 2u);
    EXPECT_EQ((counts >> 36 & 31) + 1, 24u);

    SF_INFO info{};
    SNDFILE* file = sf_open(got.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, kFrames);
    std::vector<double> all(static_cast<size_t>(kFrames * 2));
    EXPECT_EQ(sf_readf_double(file, all.data(), kFrames), kFrames) << sf_strerror(file);
    sf_close(file);
    const FlacDecoding decoded = decodeFlac(got);
    EXPECT_EQ(decoded.errors, 0);
    EXPECT_TRUE(decoded.whole);
    EXPECT_EQ(decoded.frames, kFrames);

    const std::string back = scratch / "back.wav";
    expectSuccess(pwhost(scratch, {"render", kPlugin, got, back}));
    EXPECT_EQ(pwtest::readWhole(back).compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(readChannels(back).at(0).size(), static_cast<size_t>(kFrames));
}

// The output's name says its format; a name that says none pwhost writes is refused before
// any processing.
TEST(Pwhost, WritesTheFormatItsNameSays)
{
    ScratchFolder scratch;
    // The drum loop, with the transients raised past full scale.
    const std::string in = scratch / "drums.wav";
    expectSuccess(pwhost(scratch, {"drums", in}));
    const std::string wav = scratch / "reference.wav";
    expectSuccess(pwhost(scratch, {"render", kPlugin, in, wav, "1TrGain=18"}));
    const std::vector<std::vector<double>> reference = readChannels(wav);
    ASSERT_EQ(reference.size(), 2u);
    ASSERT_GT(peakOf(reference[0]), 1.0) << "the clipping rows need samples past full scale";

    struct Case
    {
        const char* name;
        int major;
        double tolerance;  // of a sample within full scale; negative: lossy, only the length counts
    };
    const Case written[] = {
        {"out.wav", SF_FORMAT_WAV, 0.0},         {"OUT.WAV", SF_FORMAT_WAV, 0.0},
        {"out.flac", SF_FORMAT_FLAC, 1.0 / (1 << 22)}, {"out.ogg", SF_FORMAT_OGG, -1.0},
        {"out.aif", SF_FORMAT_AIFF, 0.0},        {"out.aiff", SF_FORMAT_AIFF, 0.0},
    };
    for (const Case& c : written) {
        SCOPED_TRACE(c.name);
        const std::string out = scratch / c.name;
        const ToolRun run = pwhost(scratch, {"render", kPlugin, in, out, "1TrGain=18"});
        EXPECT_EQ(run.status, 0) << run.err;
        // Only the 24-bit format clips, and Ogg Vorbis passes full scale once decoded: each
        // says so.
        EXPECT_EQ(run.err.empty(), c.major != SF_FORMAT_FLAC && c.major != SF_FORMAT_OGG) << run.err;
        SF_INFO info{};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        sf_close(file);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.major);
        const std::vector<std::vector<double>> channels = readChannels(out);
        ASSERT_EQ(channels.size(), 2u);
        ASSERT_EQ(channels[0].size(), reference[0].size());
        if (c.tolerance < 0.0)
            continue;
        // Within full scale the samples are the float ones to the format's precision; past
        // it, an integer format holds full scale with the sample's sign.
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < reference[ch].size(); ++i) {
                const double want = reference[ch][i];
                const double got = channels[ch][i];
                if (std::fabs(want) < 1.0 - c.tolerance || c.major != SF_FORMAT_FLAC) {
                    ASSERT_NEAR(got, want, c.tolerance) << "channel " << ch + 1 << ", frame " << i;
                } else {
                    ASSERT_GT(got * (want > 0 ? 1.0 : -1.0), 1.0 - 2.0 * c.tolerance)
                        << "channel " << ch + 1 << ", frame " << i << ": " << want << " became " << got;
                }
            }
    }
    for (const char* name : {"out.mp3", "out", "out.wav.part"}) {
        SCOPED_TRACE(name);
        const std::string out = scratch / name;
        expectRefusal(pwhost(scratch, {"render", kPlugin, in, out}),
                      "cannot write '" + out + "': pwhost writes WAV (.wav), FLAC (.flac), Ogg Vorbis (.ogg) and AIFF "
                      "(.aif, .aiff) files; name the output by one of these");
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// The report gives the levels the file holds: a 24-bit FLAC file clips what passes full
// scale, and says how many samples it clipped; a float WAV file holds them as they are.
TEST(Pwhost, TheReportGivesThePeakTheFileHolds)
{
    ScratchFolder scratch;
    const std::string in = scratch / "drums.wav";
    expectSuccess(pwhost(scratch, {"drums", in}));
    const std::string wav = scratch / "out.wav";
    const ToolRun wavRun = pwhost(scratch, {"render", kPlugin, in, wav, "1TrGain=18"});
    expectSuccess(wavRun);
    const std::vector<std::vector<double>> floats = readChannels(wav);
    ASSERT_EQ(floats.size(), 2u);
    const double wavPeak = std::max(peakOf(floats[0]), peakOf(floats[1]));
    ASSERT_GT(wavPeak, 1.0) << "the render must pass full scale";
    EXPECT_EQ(reportedLevel(wavRun.out, "\nOut:", "peak "), dBText(wavPeak)) << wavRun.out;

    // What 24 bits cannot hold: the samples that round past the largest step either way.
    int64_t clipped = 0;
    for (const std::vector<double>& channel : floats)
        for (double sample : channel)
            if (sample * 8388608.0 >= 8388607.5 || sample * 8388608.0 < -8388608.5)
                ++clipped;
    ASSERT_GT(clipped, 0);
    const std::string flac = scratch / "out.flac";
    const ToolRun flacRun = pwhost(scratch, {"render", kPlugin, in, flac, "1TrGain=18"});
    EXPECT_EQ(flacRun.status, 0);
    EXPECT_EQ(flacRun.err, "pwhost: warning: " + std::to_string(clipped) + " samples pass full scale and are clipped in '" +
                               flac + "': a 24-bit FLAC file holds none louder; a WAV (.wav) file keeps them\n");
    const std::vector<std::vector<double>> held = readChannels(flac);
    ASSERT_EQ(held.size(), 2u);
    const double flacPeak = std::max(peakOf(held[0]), peakOf(held[1]));
    EXPECT_LE(flacPeak, 1.0);
    EXPECT_EQ(reportedLevel(flacRun.out, "\nOut:", "peak "), dBText(flacPeak)) << flacRun.out;
}

// An Ogg Vorbis file holds what a decoder makes of it, and the encoder's error adds to peaks:
// a render fed at 0.1 dB below full scale decodes past it. The report gives the levels of the
// decoded file, written into a file or through a named pipe, and warns of the samples past
// full scale, which a player that decodes to integers clips.
TEST(Pwhost, TheOggReportGivesTheLevelsOfTheDecodedFile)
{
    ScratchFolder scratch;
    expectSuccess(pwhost(scratch, {"drums", scratch / "drums.wav"}));
    const std::vector<std::vector<double>> drums = readChannels(scratch / "drums.wav");
    ASSERT_EQ(drums.size(), 2u);
    // The loop at 0.1 dB below full scale in 16 bits, as a mastered track stands.
    const double gain = std::pow(10.0, -0.1 / 20.0) / std::max(peakOf(drums[0]), peakOf(drums[1]));
    const std::string in = scratch / "st16.wav";
    std::vector<double> interleaved;
    for (size_t i = 0; i < drums[0].size(); ++i)
        for (const std::vector<double>& channel : drums)
            interleaved.push_back(channel[i] * gain);
    ASSERT_NO_FATAL_FAILURE(writeInterleaved(in, 2, interleaved, SF_FORMAT_WAV | SF_FORMAT_PCM_16));

    struct Case
    {
        const char* what;
        const char* name;
        bool pipe;
        std::vector<std::string> settings;
        int passesFullScale;  // 1 as the case is chosen to, 0 not, -1 as the encoder has it
    };
    const Case cases[] = {
        {"a file", "n.ogg", false, {}, -1},
        {"a named pipe", "pipe.ogg", true, {}, -1},
        {"a loud render", "loud.ogg", false, {"1TrGain=18"}, 1},
        {"a quiet render", "quiet.ogg", false, {"1OGain=-12"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = scratch / c.name;
        std::vector<std::string> args{"render", kPlugin, in, out};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        std::string bytes;
        ToolRun run;
        if (c.pipe) {
            ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
            PipeReader reader(out);
            run = pwhost(scratch, args);
            bytes = reader.finish();
        } else {
            run = pwhost(scratch, args);
            bytes = pwtest::readWhole(out);
        }
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string got = scratch / "got.ogg";
        { std::ofstream(got, std::ios::binary) << bytes; }
        const std::vector<std::vector<double>> decoded = readChannels(got);
        ASSERT_EQ(decoded.size(), 2u);
        ASSERT_EQ(decoded[0].size(), drums[0].size());
        double peak = 0.0, sumSquares = 0.0;
        int64_t past = 0;
        for (const std::vector<double>& channel : decoded)
            for (double sample : channel) {
                peak = std::max(peak, std::fabs(sample));
                sumSquares += sample * sample;
                past += std::fabs(sample) > 1.0 ? 1 : 0;
            }
        if (c.passesFullScale >= 0) {
            ASSERT_EQ(past > 0, c.passesFullScale == 1) << past << " samples past full scale";
        }
        EXPECT_EQ(reportedLevel(run.out, "\nOut:", "peak "), dBText(peak)) << run.out;
        EXPECT_EQ(reportedLevel(run.out, "\nOut:", "RMS "), dBText(std::sqrt(sumSquares / (2.0 * decoded[0].size()))))
            << run.out;
        const std::string warning =
            past == 0 ? std::string()
                      : "pwhost: warning: " + std::to_string(past) +
                            (past == 1 ? " sample passes" : " samples pass") + " full scale when '" + out +
                            "' is decoded, and a player that decodes to integers clips " + (past == 1 ? "it" : "them") +
                            ": the encoder's error "
                            "adds to peaks near full scale; lower the output level, or write a lossless WAV (.wav) "
                            "file\n";
        EXPECT_EQ(run.err, warning);
    }

    // A stream is decoded from a copy in a temporary folder: where none takes one ($TMPDIR
    // missing, and the system's own closed to the user), the report gives the levels fed to
    // the encoder, those of a float WAV file, and says so.
    const std::string wav = scratch / "fed.wav";
    const ToolRun wavRun = pwhost(scratch, {"render", kPlugin, in, wav});
    expectSuccess(wavRun);
    PlainUserWithMounts plain(scratch);
    if (!plain.reason.empty())
        GTEST_SKIP() << "the stream without a copy: " << plain.reason;
    ASSERT_EQ(chmod(in.c_str(), 0644), 0);
    const std::string pipe = scratch / "undecoded.ogg";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
    ASSERT_EQ(chmod(pipe.c_str(), 0666), 0);
    ASSERT_TRUE(plain.mounts->closeTemporaryFolders(scratch.path)) << plain.mounts->reason;
    PipeReader reader(pipe);
    const std::string missing = scratch / "missing";
    const std::string reasons = noTemporaryFolderReasons(missing);
    ToolRun run;
    {
        const EnvironmentValue temporaryFolder("TMPDIR", missing);
        run = runAsPlainUser(scratch, plain.pwhost, {"render", plain.plugin, in, pipe});
    }
    EXPECT_GT(reader.finish().size(), 1000u);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "pwhost: warning: the levels given for '" + pipe +
                           "' are those fed to the Ogg Vorbis encoder: no temporary folder takes a scratch file to "
                           "decode a copy of the stream (" + reasons + ")\n");
    EXPECT_EQ(reportedLevel(run.out, "\nOut:", "peak "), reportedLevel(wavRun.out, "\nOut:", "peak ")) << run.out;
}

// Nothing of the moment of writing goes into a file: two renders a second apart, and two
// drum loops, are the same files to the byte. An Ogg stream's serial number is libsndfile's
// random choice: there the sound is the same.
TEST(Pwhost, TwoRendersAreTheSameFile)
{
    ScratchFolder scratch;
    const std::string in = scratch / "in.wav";
    writeSines(in, 2, 48000, 48000);
    const std::vector<std::string> names{"out.wav", "out.flac", "out.aiff", "out.ogg"};
    for (const char* round : {"1-", "2-"}) {
        expectSuccess(pwhost(scratch, {"drums", scratch / (std::string(round) + "drums.wav")}));
        for (const std::string& name : names)
            expectSuccess(pwhost(scratch, {"render", kPlugin, in, scratch / (round + name), "--preset", "Fine Drums"}));
        // A file that held the time would hold another one in the second round.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    for (const std::string& name : {std::string("drums.wav"), names[0], names[1], names[2]}) {
        SCOPED_TRACE(name);
        const std::string first = pwtest::readWhole(scratch / ("1-" + name));
        EXPECT_GT(first.size(), 1000u);
        EXPECT_TRUE(first == pwtest::readWhole(scratch / ("2-" + name)));
    }
    EXPECT_EQ(readChannels(scratch / "1-out.ogg"), readChannels(scratch / "2-out.ogg"));
}

// Past 4 GiB a WAV file is RF64, whose peak chunk libsndfile writes whatever it is told, with
// the time in it: the file holds none all the same. A render whose length is not known
// beforehand is begun as RF64 and ends as a plain WAV file where it stays under 4 GiB, which
// holds no time either.
TEST(Pwhost, AnRf64FileHoldsNoTimeEither)
{
    ScratchFolder scratch;
    const std::vector<std::vector<double>> samples{{0.5, -0.25, 0.125}, {-1.5, 0.0, 0.75}};
    struct Case
    {
        const char* what;
        int64_t frames;  // announced
        const char* head;
    };
    const Case cases[] = {
        {"announced past 4 GiB", int64_t{1} << 30, "RF64"},
        {"of a length unknown", -1, "RIFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"a.wav", "b.wav"}) {
            pwhost::OutputFile file(scratch / name, 48000, 2, c.frames);
            file.write(samples, 0, 3);
            file.commit();
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        }
        const std::string first = pwtest::readWhole(scratch / "a.wav");
        EXPECT_EQ(first.substr(0, 4), c.head);
        EXPECT_TRUE(first == pwtest::readWhole(scratch / "b.wav"));
        std::vector<std::vector<double>> back = readChannels(scratch / "a.wav");
        EXPECT_EQ(back, samples);
    }
}

// A new file is on the disk before it takes the old one's name, and a file written in place
// before the writer is done: a crash never leaves an empty file where the user's was.
TEST(Pwhost, AFileIsOnTheDiskBeforeItTakesItsName)
{
    ScratchFolder scratch;
    const std::vector<std::vector<double>> samples{{0.5, -0.25, 0.125}, {-1.5, 0.0, 0.75}};
    for (const char* name : {"out.wav", "out.flac"}) {
        SCOPED_TRACE(name);
        const std::string path = scratch / name;
        { std::ofstream(path) << "the user's old file"; }
        g_flushedFiles.clear();
        g_watchedName = path;
        pwhost::OutputFile file(path, 48000, 2, 3);
        file.write(samples, 0, 3);
        file.commit();
        struct stat made{};
        ASSERT_EQ(stat(path.c_str(), &made), 0);
        const auto flush = std::find_if(g_flushedFiles.begin(), g_flushedFiles.end(), [&](const Flush& f) {
            return f.device == made.st_dev && f.inode == made.st_ino;
        });
        ASSERT_NE(flush, g_flushedFiles.end()) << "the file was never flushed";
        EXPECT_FALSE(flush->named) << "the file took its name before it was flushed";
    }
    g_watchedName.clear();
}

// A file the user may write in a folder that takes no new name can only be written in place.
// The render goes first to a file in the temporary folder ($TMPDIR) and into the old file only
// when whole: a render interrupted or killed on the way leaves the old file as it was and
// nothing in either folder. Where the temporary folder takes no file, the old file is written
// in place as the data comes, as before.
TEST(Pwhost, ARenderWrittenInPlaceKeepsTheOldFileUntilItIsWhole)
{
    ScratchFolder scratch;
    // Root writes into any folder: a plain user meets the closed one.
    const PlainUserLongRender tools(scratch);
    if (!tools.reason.empty())
        GTEST_SKIP() << tools.reason;
    ASSERT_NO_FATAL_FAILURE(tools.writeInput());
    const std::string& in = tools.in;
    const std::string temporary = scratch / "temporary";
    ASSERT_NO_FATAL_FAILURE(makePlainUsersFolder(temporary));
    ShutFolder shut(scratch);
    ASSERT_NO_FATAL_FAILURE(shut.make("the user's old file", 0640));
    const std::string& keep = shut.keep;
    struct stat old{};
    ASSERT_EQ(stat(keep.c_str(), &old), 0);
    const EnvironmentValue temporaryFolder("TMPDIR", temporary);

    for (const int signal : {SIGINT, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        bool interrupted = false;
        const ToolRun run = runAsPlainUser(scratch, tools.pwhost, {"render", tools.plugin, in, keep, "Oversmp=8x"},
                                           [&](pid_t child) {
                                               if (!interrupted && renderUnderway(child, {shut.path, temporary})) {
                                                   kill(child, signal);
                                                   interrupted = true;
                                               }
                                           });
        EXPECT_TRUE(interrupted) << "the render was never seen underway";
        EXPECT_EQ(run.signal, signal) << run.err;
        const std::string kept = pwtest::readWhole(keep);
        EXPECT_TRUE(kept == "the user's old file") << "it holds " << kept.size() << " bytes";
        EXPECT_EQ(namesIn(shut.path), std::vector<std::string>{"keep.wav"});
        EXPECT_EQ(namesIn(temporary), std::vector<std::string>{});
    }

    // A whole render goes into the old file itself, which keeps its inode, mode and owner.
    for (const std::string& folder : {temporary, scratch / "missing"}) {
        SCOPED_TRACE("the temporary folder " + folder);
        const EnvironmentValue temporaryFolder("TMPDIR", folder);
        { std::ofstream(keep) << "the user's old file"; }
        expectSuccess(runAsPlainUser(scratch, tools.pwhost, {"render", tools.plugin, in, keep}));
        EXPECT_EQ(readChannels(keep).at(0).size(), 8000u * 600u);
        struct stat made{};
        ASSERT_EQ(stat(keep.c_str(), &made), 0);
        EXPECT_EQ(made.st_ino, old.st_ino);
        EXPECT_EQ(made.st_mode, old.st_mode);
        EXPECT_EQ(made.st_uid, old.st_uid);
        EXPECT_EQ(namesIn(shut.path), std::vector<std::string>{"keep.wav"});
        EXPECT_EQ(namesIn(temporary), std::vector<std::string>{});
    }
}

// A render in place onto a small disk, as a plain user whose file lies in root's folder there:
// before the old file is written over, the render's length is reserved on its disk. Where
// there is no room, the old file stays to the byte and the user is told how much room the
// render needs and where; where there is, the old file becomes the render to the byte,
// whether it was the longer or the shorter.
TEST(Pwhost, ARenderInPlaceOntoADiskWithoutRoomKeepsTheOldFile)
{
    ScratchFolder scratch;
    PlainUserWithMounts plain(scratch);
    if (!plain.reason.empty())
        GTEST_SKIP() << plain.reason;
    // Root's folder: the plain user may write the file there, but make no new one.
    const std::string disk = scratch / "disk";
    ASSERT_TRUE(plain.mounts->tmpfs(disk, "size=4m,mode=755")) << plain.mounts->reason;
    const std::string temporary = scratch / "temporary";
    ASSERT_NO_FATAL_FAILURE(makePlainUsersFolder(temporary));
    const EnvironmentValue temporaryFolder("TMPDIR", temporary);
    const std::string in = scratch / "in.wav";
    const std::string reference = scratch / "reference.wav";
    const std::string keep = disk + "/keep.wav";

    struct Case
    {
        const char* what;
        size_t oldSize;
        int seconds;  // of mono at 8000 Hz: 32 KB of 32-bit floats a second
        bool fits;
    };
    const Case cases[] = {
        {"a render of 4.8 MB onto a disk of 4 MB", 384000, 150, false},
        {"a render longer than the old file", 384000, 60, true},
        {"a render shorter than the old file", 3000000, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(writeReadableSine(in, c.seconds));
        expectSuccess(runTool(plain.pwhost, {"render", plain.plugin, in, reference}, scratch.path));
        const std::string rendered = pwtest::readWhole(reference);
        const std::string old = oldBytes(c.oldSize);
        { std::ofstream(keep, std::ios::binary) << old; }
        ASSERT_EQ(chmod(keep.c_str(), 0644), 0);
        giveToPlainUser(keep);
        struct statvfs before{};
        ASSERT_EQ(statvfs(disk.c_str(), &before), 0);

        struct stat kept{};
        ASSERT_EQ(stat(keep.c_str(), &kept), 0);
        const std::string oldTakes = std::to_string((kept.st_blocks * 512 + 999) / 1000) + " KB";

        const ToolRun run = runAsPlainUser(scratch, plain.pwhost, {"render", plain.plugin, in, keep});
        const std::string held = pwtest::readWhole(keep);
        if (c.fits) {
            expectSuccess(run);
            EXPECT_EQ(held.size(), rendered.size());
            EXPECT_TRUE(held == rendered) << "the file is not the render";
        } else {
            ASSERT_GT(rendered.size(), size_t{4} << 20) << "the render must not fit the disk";
            EXPECT_EQ(run.status, 1);
            const std::string said = "pwhost: cannot write '" + keep + "': its file system has no room for it: it needs " +
                                     megabytesText(static_cast<int64_t>(rendered.size())) + " in '" + disk +
                                     "', where the old file takes " + oldTakes + ", ";
            EXPECT_EQ(run.err.substr(0, said.size()), said) << run.err;
            const std::string end = " of which are free; the old file is kept as it was\n";
            EXPECT_TRUE(endsWith(run.err, end)) << run.err;
            EXPECT_EQ(held.size(), old.size());
            EXPECT_TRUE(held == old) << "the old file was written over";
            struct statvfs after{};
            ASSERT_EQ(statvfs(disk.c_str(), &after), 0);
            EXPECT_EQ(after.f_bfree, before.f_bfree) << "the room reserved was not given back";
        }
        EXPECT_EQ(namesIn(disk), std::vector<std::string>{"keep.wav"});
        EXPECT_EQ(namesIn(temporary), std::vector<std::string>{});
    }
}

// The output has the channels the routing's outputs carry, and each warning says what
// becomes of the channels that reach none, in words that fit their number. The side-chain
// presets meet a plug-in without a side-chain: their side-chain channels are shaped like any
// other, steering what shares their group.
TEST(Pwhost, TheOutputHasTheChannelsTheRoutingCarries)
{
    ScratchFolder scratch;
    // Channel 1 the drum loop's left, 2 bursts of a tone, 3 the same bursts, 4 the loop's right.
    expectSuccess(pwhost(scratch, {"drums", scratch / "drums.wav"}));
    const std::vector<std::vector<double>> drums = readChannels(scratch / "drums.wav");
    ASSERT_EQ(drums.size(), 2u);
    const int64_t frames = static_cast<int64_t>(drums[0].size());
    for (int channels : {1, 2, 4}) {
        std::vector<double> samples;
        for (int64_t i = 0; i < frames; ++i) {
            const double burst = (i + 3000) % 12000 < 2000 ? 0.9 * std::sin(0.3 * static_cast<double>(i)) : 0.0;
            const double all[] = {drums[0][static_cast<size_t>(i)], burst, burst, drums[1][static_cast<size_t>(i)]};
            samples.insert(samples.end(), all, all + channels);
        }
        ASSERT_NO_FATAL_FAILURE(writeInterleaved(scratch / ("in" + std::to_string(channels) + ".wav"), channels, samples,
                                                 SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    }
    auto lost = [](const std::string& what) {
        return "pwhost: warning: " + what + " under the routing in use and " +
               (holds(what, "channels ") ? "are" : "is") + " lost; 'pwhost list " + kPlugin +
               "' shows the routing presets (--routing NAME)\n";
    };
    struct Case
    {
        int channels;
        const char* routing;  // null: the preset's own
        size_t outputs;
        std::string warnings;  // with the input's path for %
    };
    const Case cases[] = {
        {1, nullptr, 1, ""},
        {1, "Mono To Stereo", 2, ""},
        {1, "Mid-Side Stereo", 1, ""},
        {2, "Default Stereo", 2, ""},
        {2, "Dual Mono", 2, ""},
        {2, "Force Mono", 1, lost("channel 2 of '%' reaches no output")},
        {2, "Mono To Stereo", 2, lost("channel 2 of '%' reaches no output")},
        {2, "Mono Side-Chain", 1,
         "pwhost: warning: under 'Mono Side-Chain', side-chain input 2: the plug-in takes no side-chain, so it is "
         "shaped with input 1 in group 1, steers its shaping as a linked channel does and reaches no output\n"},
        {2, "Stereo Side-Chain", 2,
         "pwhost: warning: under 'Stereo Side-Chain', the plug-in takes no side-chain: the side-chain settings are "
         "ignored\n"},
        {4, "Default Stereo", 2, lost("channels 3 and 4 of '%' reach no output")},
        {4, "Stereo Side-Chain", 2,
         "pwhost: warning: under 'Stereo Side-Chain', side-chain inputs 3 and 4: the plug-in takes no side-chain, so "
         "they are shaped in group 2, reach no output and steer nothing\n"},
    };
    std::map<std::string, std::vector<std::vector<double>>> made;
    for (const Case& c : cases) {
        const std::string routing = c.routing != nullptr ? c.routing : "(the preset's)";
        const std::string key = std::to_string(c.channels) + " " + routing;
        SCOPED_TRACE(key);
        const std::string in = scratch / ("in" + std::to_string(c.channels) + ".wav");
        const std::string out = scratch / "out.wav";
        std::vector<std::string> args{"render", kPlugin, in, out, "--preset", "Old School Drums"};
        if (c.routing != nullptr)
            args.insert(args.end(), {"--routing", c.routing});
        const ToolRun run = pwhost(scratch, args);
        EXPECT_EQ(run.status, 0) << run.err;
        std::string warnings = c.warnings;
        if (const size_t at = warnings.find('%'); at != std::string::npos)
            warnings.replace(at, 1, in);
        EXPECT_EQ(run.err, warnings);
        const std::string channelsText = std::to_string(c.outputs) + (c.outputs == 1 ? " channel" : " channels");
        EXPECT_TRUE(holds(run.out, "\nOut:       " + out + ", " + channelsText + ", peak ")) << run.out;
        made[key] = readChannels(out);
        ASSERT_EQ(made[key].size(), c.outputs);
        for (const std::vector<double>& channel : made[key])
            EXPECT_GT(peakOf(channel), 0.1);
    }
    // A mono file made stereo carries its one channel on both outputs.
    EXPECT_EQ(made["1 Mono To Stereo"][0], made["1 Mono To Stereo"][1]);
    // The side-chain input steers the shaping of the channel it shares a group with, as in
    // the default stereo routing; alone, that channel is shaped otherwise.
    EXPECT_EQ(made["2 Mono Side-Chain"][0], made["2 Default Stereo"][0]);
    EXPECT_NE(made["2 Force Mono"][0], made["2 Default Stereo"][0]);
    EXPECT_EQ(made["2 Force Mono"][0], made["2 Dual Mono"][0]);
    // Side-chain channels in a group of their own steer nothing.
    EXPECT_EQ(made["4 Stereo Side-Chain"], made["4 Default Stereo"]);
}

// Sound sent to a terminal would fill it with the bytes of a WAV file: pwhost refuses, before
// any work, whichever name leads to the terminal, and writes nothing there.
TEST(Pwhost, RefusesToWriteSoundOntoATerminal)
{
    ScratchFolder scratch;
    const std::string in = scratch / "in.wav";
    writeSines(in, 2, 48000, 4800);
    const std::string why = "standard output is a terminal; redirect it into a file or a pipe (> out.wav)";
    struct Case
    {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"render", kPlugin, in, "-"}, "cannot write '-': " + why},
        {{"render", kPlugin, in, "/dev/stdout"}, "cannot write '/dev/stdout': " + why},
        {{"render", kPlugin, in, "/proc/self/fd/1"}, "cannot write '/proc/self/fd/1': " + why},
        {{"render", kPlugin, in, "/dev/fd/3"},
         "cannot write '/dev/fd/3': it is a terminal; redirect it into a file or a pipe"},
        {{"drums", "-"}, "cannot write '-': " + why},
        {{"drums", "/dev/stdout", "44100"}, "cannot write '/dev/stdout': " + why},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.at(c.args.front() == "drums" ? 1 : 3));
        const TerminalRun run = runOnTerminal(scratch, c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "pwhost: " + c.said + "\n");
        EXPECT_EQ(run.shown, 0u) << "bytes written onto the terminal";
    }
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"in.wav"});
}

} // namespace pwhosttest
