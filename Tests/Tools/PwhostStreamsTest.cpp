// pwhost's streams and its temporary folder: an input piped in is copied whole where there is
// room, read as it comes where there is not and libsndfile reads it right so, and refused
// in a line where it does not; the temporary folder's file system is never filled.

#include "PwhostTestSupport.h"

namespace pwhosttest {

// A file sent through a pipe, into standard input ("-") or a named pipe, renders as the same
// file named does, to the byte, in every format pwhost reads from the demo's: FLAC and Ogg
// Vorbis, which are read by going back and forth, and WAV and AIFF, whose length then shows.
TEST(Pwhost, AFilePipedInRendersAsTheSameFileNamed)
{
    ScratchFolder scratch;
    struct Case
    {
        const char* name;
        int format;
    };
    const Case cases[] = {
        {"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    };
    const std::string fifo = scratch / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = scratch / c.name;
        writeSines(in, 2, 44100, 44100 * 2, c.format);
        const std::string named = scratch / "named.wav";
        expectSuccess(pwhost(scratch, {"render", kPlugin, in, named}));
        const std::string expected = pwtest::readWhole(named);
        ASSERT_GT(expected.size(), 44100u * 2u * 2u * 4u);
        const std::string piped = scratch / "piped.wav";
        const ToolRun throughStandardInput = renderPiped(scratch, in, piped);
        EXPECT_EQ(throughStandardInput.status, 0) << throughStandardInput.err;
        EXPECT_TRUE(pwtest::readWhole(piped) == expected) << "'-' renders otherwise than the file named";
        std::filesystem::remove(piped);
        // A reader that opens the pipe twice waits for a writer that never comes: the render
        // is stopped, and fails, long after a render of two seconds ends.
        const ToolRun throughNamedPipe =
            runTool("/bin/sh",
                    {"-c", "cat \"$0\" > \"$4\" & timeout 300 \"$1\" render \"$2\" \"$4\" \"$3\"; status=$?; kill $! 2> /dev/null; exit $status",
                     in, kPwhost, kPlugin, piped, fifo},
                    scratch.path);
        EXPECT_EQ(throughNamedPipe.status, 0) << throughNamedPipe.err;
        EXPECT_TRUE(pwtest::readWhole(piped) == expected) << "a named pipe renders otherwise than the file named";
        std::filesystem::remove(piped);
    }
}

// A temporary folder on a disk all but full, where a render in place waits until it is
// whole: the failure names that folder, not the output, and the old file is kept. A stream
// read in is not copied there, and renders as it comes.
TEST(Pwhost, AFullTemporaryFolderIsNamedAndTheOldFileKept)
{
    ScratchFolder scratch;
    PlainUserWithMounts plain(scratch);
    if (!plain.reason.empty())
        GTEST_SKIP() << plain.reason;
    const std::string full = scratch / "full";
    ASSERT_TRUE(plain.mounts->tmpfs(full, "size=256k,mode=1777")) << plain.mounts->reason;
    const EnvironmentValue temporaryFolder("TMPDIR", full);
    const std::string in = scratch / "in.wav";
    ASSERT_NO_FATAL_FAILURE(writeReadableSine(in, 30));
    const std::string old = oldBytes(1000);
    ShutFolder shut(scratch);
    ASSERT_NO_FATAL_FAILURE(shut.make(old));
    const std::string& keep = shut.keep;

    const ToolRun inPlace = runAsPlainUser(scratch, plain.pwhost, {"render", plain.plugin, in, keep});
    // It stops before the folder's file system is full: with a tenth of it, from 64 MB to
    // 1 GB, still free.
    expectRefusal(inPlace, "cannot write '" + keep + "': the render waits in the temporary folder '" + full +
                               "' until it is whole, and it stopped at 1 KB, where that folder's file system keeps "
                               "all of its 263 KB free: a copy leaves a tenth of a file system free, and no less than "
                               "64.0 MB; the old file is kept as it was, "
                               "and TMPDIR may name a folder with more room");
    EXPECT_TRUE(pwtest::readWhole(keep) == old) << "the old file was written over";
    EXPECT_EQ(namesIn(shut.path), std::vector<std::string>{"keep.wav"});

    // A stream read in is copied into the temporary folder only while its file system keeps
    // its room free: a folder this full takes none of it, and the stream is read as it comes,
    // whole.
    const std::string out = scratch / "out.wav";
    const ToolRun piped = renderPiped(scratch, in, out);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "pwhost: warning: '-' is read as it comes: its copy in the temporary folder '" + full +
                             "' stopped at 0 KB, where its file system keeps all of its 263 KB free: a copy leaves a "
                             "tenth of a file system free, and no less than 64.0 MB\n");
    EXPECT_EQ(readChannels(out).at(0).size(), 8000u * 30u);
    EXPECT_EQ(namesIn(full), std::vector<std::string>{});
}

// A file in a folder that takes no new file is written in place by way of a scratch file.
// Where $TMPDIR names a folder that is missing, the system's own temporary folders hold it,
// and an interrupted render still leaves the old file. Where no temporary folder takes a
// file, the user is told which way the render goes and why, and a render whose input is
// read as it comes, of a length unknown, is a plain WAV file all the same.
TEST(Pwhost, WithoutATemporaryFolderTheUserIsToldTheOldFileIsWrittenAsTheRenderGoes)
{
    ScratchFolder scratch;
    const PlainUserLongRender tools(scratch);
    if (!tools.reason.empty())
        GTEST_SKIP() << tools.reason;
    ASSERT_NO_FATAL_FAILURE(tools.writeInput());
    const std::string& in = tools.in;
    const std::string old = oldBytes(1000);
    ShutFolder shut(scratch);
    ASSERT_NO_FATAL_FAILURE(shut.make(old));
    const std::string& keep = shut.keep;
    const std::string missing = scratch / "missing";
    const EnvironmentValue temporaryFolder("TMPDIR", missing);

    bool interrupted = false;
    const ToolRun stopped = runAsPlainUser(scratch, tools.pwhost, {"render", tools.plugin, in, keep, "Oversmp=8x"},
                                           [&](pid_t child) {
                                               if (!interrupted &&
                                                   renderUnderway(child, {shut.path, "/tmp", "/var/tmp", "/dev/shm"},
                                                                  {in, scratch / ".stdout", scratch / ".stderr"})) {
                                                   kill(child, SIGINT);
                                                   interrupted = true;
                                               }
                                           });
    EXPECT_TRUE(interrupted) << "the render was never seen underway";
    EXPECT_EQ(stopped.signal, SIGINT) << stopped.err;
    EXPECT_EQ(stopped.err, "");
    EXPECT_TRUE(pwtest::readWhole(keep) == old) << "the old file was written before the render was whole";

    PrivateMounts mounts;
    if (!mounts.reason.empty())
        GTEST_SKIP() << mounts.reason;
    const std::string shorter = scratch / "short.wav";
    ASSERT_NO_FATAL_FAILURE(writeReadableSine(shorter, 2));
    const std::string reference = scratch / "reference.wav";
    expectSuccess(runTool(tools.pwhost, {"render", tools.plugin, shorter, reference}, scratch.path));
    ASSERT_TRUE(mounts.closeTemporaryFolders(scratch.path)) << mounts.reason;
    const std::string reasons = noTemporaryFolderReasons(missing);
    const ToolRun warned = runAsPlainUser(scratch, tools.pwhost, {"render", tools.plugin, shorter, keep});
    EXPECT_EQ(warned.status, 0) << warned.err;
    EXPECT_EQ(warned.err, "pwhost: warning: no temporary folder takes a file (" + reasons + "), so '" + keep +
                              "', in a folder that takes no new file, is emptied now and written as the data comes, "
                              "and a run that fails or is stopped leaves it part written; set TMPDIR to a folder you "
                              "may write in to keep it whole until the new data is complete\n");
    EXPECT_TRUE(pwtest::readWhole(keep) == pwtest::readWhole(reference)) << "the file is not the render";

    // An input of a length unknown until its end: Ogg Vorbis through a pipe, which no
    // temporary folder takes a copy of.
    const std::string ogg = scratch / "in.ogg";
    ASSERT_NO_FATAL_FAILURE(writeReadableSine(ogg, 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS));
    const std::string open = scratch / "open";
    ASSERT_NO_FATAL_FAILURE(makePlainUsersFolder(open));
    const std::string out = open + "/out.wav";
    expectSuccess(runAsPlainUser(scratch, "/bin/sh",
                                 {"-c", "cat \"$0\" | \"$1\" render \"$2\" - \"$3\" > /dev/null", ogg, tools.pwhost,
                                  tools.plugin, out}));
    const std::string wav = pwtest::readWhole(out);
    EXPECT_EQ(wav.substr(0, 4), "RIFF") << "a file of some kilobytes is not a plain WAV file";
    EXPECT_EQ(readChannels(out).at(0).size(), 8000u * 2u);
    // Samples that are no number, in an input read as it comes, are found as it is read: the
    // render stops before they reach the output, and counts them all.
    const std::string damaged = scratch / "nan.wav";
    writeDamaged(damaged);
    ASSERT_EQ(chmod(damaged.c_str(), 0644), 0);
    const std::string notMade = open + "/damaged.wav";
    expectRefusal(runAsPlainUser(scratch, "/bin/sh",
                                 {"-c", kPipedRender, damaged, tools.pwhost,
                                  tools.plugin, notMade}),
                  std::string("'-' ") + kDamagedSaid);
    EXPECT_FALSE(std::filesystem::exists(notMade));
    // FLAC, which libsndfile reads only by going back and forth, then cannot be read: the line
    // says why no copy was made.
    const std::string flac = scratch / "in.flac";
    ASSERT_NO_FATAL_FAILURE(writeReadableSine(flac, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    expectRefusal(runAsPlainUser(scratch, "/bin/sh",
                                 {"-c", "cat \"$0\" | TMPDIR= \"$1\" render \"$2\" - \"$3\"", flac, tools.pwhost,
                                  tools.plugin, out}),
                  "cannot read '-' as it comes: libsndfile reads FLAC (Free Lossless Audio Codec) right only from a "
                  "file; no temporary folder takes a copy of it to read as a file (" + noTemporaryFolderReasons("") +
                      "); TMPDIR may name a folder with more room");
}

// A stream read through a pipe is copied into the temporary folder only while its file
// system keeps a tenth of itself, from 64 MB to 1 GB, free: a mark of a sound file repeated
// without end is refused at once, and a capture longer than the copy may grow goes on as it
// comes, so that nothing of it is lost. Each run ends with a line, the temporary folder's
// file system is never full, and nothing is left in it.
TEST(Pwhost, AStreamNeverFillsTheTemporaryFoldersFileSystem)
{
    ScratchFolder scratch;
    PrivateMounts mounts;
    if (!mounts.reason.empty())
        GTEST_SKIP() << mounts.reason;
    const std::string temporary = scratch / "tmp";
    const std::string disk = scratch / "disk";
    ASSERT_TRUE(mounts.tmpfs(temporary, "size=96m,mode=1777")) << mounts.reason;
    ASSERT_TRUE(mounts.tmpfs(disk, "size=24m,mode=755")) << mounts.reason;
    const EnvironmentValue temporaryFolder("TMPDIR", temporary);
    const std::string head = scratch / "head.wav";
    { std::ofstream(head, std::ios::binary) << captureHead(); }
    const std::string out = disk + "/out.wav";
    const std::string notSound = "pwhost: cannot read '-': its first bytes begin no sound file pwhost reads (WAV, "
                                 "FLAC, AIFF, Ogg or another format of libsndfile)\n";
    const std::string asItComes = "pwhost: warning: '-' is read as it comes: its copy in the temporary folder '" +
                                  temporary + "' stopped at ";
    struct Case
    {
        const char* what;
        const char* line;  // $0 pwhost, $1 the plug-in, $2 the output, $3 the WAV head
        std::string said;  // stderr, or its start where it goes on
        bool whole;        // said is the whole of stderr
    };
    const Case cases[] = {
        {"RIFF repeated", "yes RIFF | \"$0\" render \"$1\" - \"$2\"", notSound, true},
        {"ID3 repeated", "yes ID3 | \"$0\" render \"$1\" - \"$2\"", notSound, true},
        {"OggS repeated", "yes OggS | \"$0\" render \"$1\" - \"$2\"", notSound, true},
        {"RIFF and zeros", "(printf RIFF; cat /dev/zero) | \"$0\" render \"$1\" - \"$2\"", notSound, true},
        // The render goes on as the capture comes until the output's disk is full.
        {"a WAV head and zeros without end", "(cat \"$3\"; cat /dev/zero) | \"$0\" render \"$1\" - \"$2\"", asItComes,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t leastFree = INT64_MAX;
        const ToolRun run = runTool("/bin/sh", {"-c", c.line, kPwhost, kPlugin, out, head}, scratch.path, 0,
                                    leastFreeIn(temporary, leastFree));
        EXPECT_EQ(run.status, 1);
        if (c.whole) {
            EXPECT_EQ(run.err, c.said);
        } else {
            EXPECT_EQ(run.err.substr(0, c.said.size()), c.said);
            EXPECT_TRUE(holds(run.err, ", where its file system keeps 64.0 MB of its 100.7 MB free (a tenth of it, "
                                       "from 64.0 MB to 1.0 GB)\npwhost: cannot write '" + out + "': "))
                << run.err;
            EXPECT_TRUE(holds(run.err, "No space left on device")) << run.err;
        }
        EXPECT_GT(leastFree, 0) << "the temporary folder's file system was full";
        EXPECT_EQ(namesIn(temporary), std::vector<std::string>{});
        EXPECT_EQ(namesIn(disk), std::vector<std::string>{});
    }
}

// A capture piped in that its copy cannot hold is rendered whole as it comes, after a warning
// that says how far the copy went and what its file system keeps free. FLAC, which libsndfile
// reads only by going back and forth, is refused in a line that says the same and names
// TMPDIR.
TEST(Pwhost, AStreamLongerThanItsCopyMayGrowIsRenderedAsItComesOrRefusedInALine)
{
    ScratchFolder scratch;
    SmallTemporaryFolder temporary(scratch);
    if (!temporary.mountable())
        GTEST_SKIP() << temporary.reason();
    ASSERT_TRUE(temporary.mounted()) << temporary.reason();
    const std::string wav = scratch / "in.wav";
    writeSines(wav, 2, 48000, 48000 * 3);
    const std::string flac = scratch / "in.flac";
    writeSines(flac, 2, 48000, 48000 * 3, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const std::string reference = scratch / "reference.wav";
    expectSuccess(pwhost(scratch, {"render", kPlugin, wav, reference}));
    const std::string copyStopped = temporary.copyStopped();
    const EnvironmentValue temporaryFolder("TMPDIR", temporary.path);
    const std::string out = scratch / "out.wav";
    const ToolRun rendered = renderPiped(scratch, wav, out);
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_EQ(rendered.err, "pwhost: warning: '-' is read as it comes: " + copyStopped + "\n");
    EXPECT_EQ(readChannels(out), readChannels(reference));
    std::filesystem::remove(out);

    const ToolRun refused = renderPiped(scratch, flac, out);
    expectRefusal(refused, "cannot read '-' as it comes: libsndfile reads FLAC (Free Lossless Audio Codec) right only "
                           "from a file; " + copyStopped +
                               "; TMPDIR may name a folder with more room");
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(namesIn(temporary.path), std::vector<std::string>{});
}

// A stream without end rendered into a file written in place: the render waits in the
// temporary folder, which it may not fill either. The run ends in a line naming that folder,
// its file system is never full, the old file is kept, and nothing is left behind.
TEST(Pwhost, AStreamWithoutEndRenderedInPlaceNeverFillsTheTemporaryFolder)
{
    ScratchFolder scratch;
    PlainUserWithMounts plain(scratch);
    if (!plain.reason.empty())
        GTEST_SKIP() << plain.reason;
    const std::string temporary = scratch / "tmp";
    ASSERT_TRUE(plain.mounts->tmpfs(temporary, "size=96m,mode=1777")) << plain.mounts->reason;
    const EnvironmentValue temporaryFolder("TMPDIR", temporary);
    const std::string head = scratch / "head.wav";
    { std::ofstream(head, std::ios::binary) << captureHead(); }
    ASSERT_EQ(chmod(head.c_str(), 0644), 0);
    const std::string old = oldBytes(1000);
    ShutFolder shut(scratch);
    ASSERT_NO_FATAL_FAILURE(shut.make(old));
    int64_t leastFree = INT64_MAX;
    const ToolRun run = runAsPlainUser(scratch, "/bin/sh",
                                       {"-c", "(cat \"$0\"; cat /dev/zero) | \"$1\" render \"$2\" - \"$3\"", head,
                                        plain.pwhost, plain.plugin, shut.keep},
                                       leastFreeIn(temporary, leastFree));
    EXPECT_EQ(run.status, 1);
    const std::string said = "pwhost: cannot write '" + shut.keep + "': the render waits in the temporary folder '" +
                             temporary + "' until it is whole, and it stopped at ";
    const size_t at = run.err.find("\npwhost: cannot write");
    ASSERT_NE(at, std::string::npos) << run.err;
    EXPECT_EQ(run.err.substr(at + 1, said.size()), said) << run.err;
    const std::string end = ", where that folder's file system keeps 64.0 MB of its 100.7 MB free (a tenth of it, "
                            "from 64.0 MB to 1.0 GB); the old file is kept as it was, and TMPDIR may name a folder with more room\n";
    EXPECT_TRUE(endsWith(run.err, end)) << run.err;
    EXPECT_GT(leastFree, 0) << "the temporary folder's file system was full";
    EXPECT_TRUE(pwtest::readWhole(shut.keep) == old) << "the old file was written over";
    EXPECT_EQ(namesIn(shut.path), std::vector<std::string>{"keep.wav"});
    EXPECT_EQ(namesIn(temporary), std::vector<std::string>{});
}

// A stream read as it comes, piped through a temporary folder too small to hold its copy,
// renders what the same file named renders, sample for sample, or is refused in one line that
// names its format, how far its copy got and that TMPDIR may name a folder with more room,
// leaving no output: libsndfile reads some formats right only from a file.
TEST(Pwhost, AStreamReadAsItComesRendersWhatTheFileHoldsOrIsRefusedInALine)
{
    ScratchFolder scratch;
    SmallTemporaryFolder temporary(scratch);
    if (!temporary.mountable())
        GTEST_SKIP() << temporary.reason();
    ASSERT_TRUE(temporary.mounted()) << temporary.reason();
    struct Case
    {
        const char* what;
        int format;
        bool renders;     // else refused
        int tags = 0;     // ID3 tags of 110 bytes before the file
    };
    const Case cases[] = {
        {"RF64, 16-bit", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, false},
        {"RF64, 24-bit", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, false},
        {"RF64, float", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, false},
        {"CAF", SF_FORMAT_CAF | SF_FORMAT_PCM_16, false},
        {"W64", SF_FORMAT_W64 | SF_FORMAT_PCM_24, true},
        {"AIFF-C", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, true},
        {"Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, true},
        {"Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, true},
        {"MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false},
        {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false},
        {"WAV, 24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, true},
        {"WAV behind four ID3 tags", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true, 4},
        {"FLAC behind an ID3 tag", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false, 1},
    };
    const std::string out = scratch / "out.wav";
    int tried = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = c.format;
        if (sf_format_check(&info) == SF_FALSE) {
            std::printf("skipped: this libsndfile writes no %s file to pipe in\n", c.what);
            continue;
        }
        ++tried;
        const std::string plain = scratch / "plain";
        writeSines(plain, 2, 48000, 96000, c.format);
        const std::string in = scratch / "in";
        {
            std::ofstream file(in, std::ios::binary);
            for (int t = 0; t < c.tags; ++t)
                file << id3TitleTag(110);
            file << pwtest::readWhole(plain);
        }
        const std::string reference = scratch / "reference.wav";
        expectSuccess(pwhost(scratch, {"render", kPlugin, in, reference}));
        const std::vector<std::vector<double>> expected = readChannels(reference);
        ASSERT_EQ(expected.size(), 2u);
        const EnvironmentValue temporaryFolder("TMPDIR", temporary.path);
        const ToolRun run = renderPiped(scratch, in, out);
        const std::string copyStopped = temporary.copyStopped();
        if (c.renders) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err.rfind("pwhost: warning: '-' is read as it comes: " + copyStopped, 0), 0u) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            const std::vector<std::vector<double>> got = readChannels(out);
            EXPECT_EQ(got.size(), 2u);
            EXPECT_EQ(got.empty() ? 0 : got[0].size(), expected[0].size());
            EXPECT_TRUE(got == expected) << "the stream renders other samples than the file named";
        } else {
            EXPECT_EQ(run.status, 1);
            const std::string said = "pwhost: cannot read '-' as it comes: libsndfile reads " +
                                     majorFormatName(c.format) + " right only from a file; " + copyStopped;
            EXPECT_EQ(run.err.substr(0, said.size()), said) << run.err;
            EXPECT_TRUE(endsWith(run.err, "; TMPDIR may name a folder with more room\n")) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_FALSE(std::filesystem::exists(out));
        }
        EXPECT_EQ(namesIn(temporary.path), std::vector<std::string>{});
        std::filesystem::remove(out);
    }
    std::printf("%d of %zu formats piped in\n", tried, std::size(cases));
    EXPECT_GE(tried, static_cast<int>(std::size(cases)) - 1);
}

/// The bytes of a sound file as a program writing into a pipe leaves them, its head written
/// before its length was known: 48 kHz, stereo, 16-bit, frames frames of a sine a tenth of
/// full scale on the left and its negation on the right. format is "wav", "wavex", "aiff" or
/// "au"; size is what each size and count of the head holds (0 or 0xFFFFFFFF), but for an
/// AIFF head's frame count where aiffCount gives one.
std::string headWithoutLength(const std::string& format, uint32_t size, int frames,
                              std::optional<uint32_t> aiffCount = std::nullopt)
{
    std::string bytes;
    const bool bigEndian = format == "aiff" || format == "au";
    auto put = [&bytes, bigEndian](uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bytes += static_cast<char>(value >> (8 * (bigEndian ? count - 1 - i : i)));
    };
    if (format == "wav" || format == "wavex") {
        bytes += "RIFF";
        put(size, 4);
        bytes += "WAVEfmt ";
        const bool extensible = format == "wavex";
        put(extensible ? 40 : 16, 4);
        put(extensible ? 0xFFFE : 1, 2);
        put(2, 2);
        put(48000, 4);
        put(48000 * 4, 4);
        put(4, 2);
        put(16, 2);
        if (extensible) {
            put(22, 2);
            put(16, 2);
            put(3, 4);  // front left and right
            // KSDATAFORMAT_SUBTYPE_PCM
            bytes += std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
        }
        bytes += "data";
        put(size, 4);
    } else if (format == "aiff") {
        bytes += "FORM";
        put(size, 4);
        bytes += "AIFFCOMM";
        put(18, 4);
        put(2, 2);
        put(aiffCount.value_or(size), 4);
        put(16, 2);
        // 48000 as an 80-bit extended number.
        bytes += std::string("\x40\x0E\xBB\x80\x00\x00\x00\x00\x00\x00", 10);
        bytes += "SSND";
        put(size, 4);
        put(0, 4);
        put(0, 4);
    } else {
        bytes += ".snd";
        put(24, 4);
        put(size, 4);
        put(3, 4);  // 16-bit linear
        put(48000, 4);
        put(2, 4);
    }
    for (int i = 0; i < frames; ++i) {
        const auto sample = static_cast<int16_t>(std::lround(3276.7 * std::sin(2.0 * M_PI * 440.0 * i / 48000.0)));
        put(static_cast<uint16_t>(sample), 2);
        put(static_cast<uint16_t>(-sample), 2);
    }
    return bytes;
}

// A stream whose head was written before its length was known, as a capture or a converter
// writing into a pipe leaves it (sizes and counts of 0 or 0xFFFFFFFF), read as it comes
// renders every sample it holds, as the same bytes in a named file render, with no line that
// announces a number of frames it does not hold: the one line says it is read as it comes. A
// size of 0 where the RIFF size is 0 too, or in an AU head, was never filled in: named too, it
// reads to the end.
TEST(Pwhost, AStreamWhoseHeadWasWrittenBeforeItsLengthWasKnownRendersWhatItHolds)
{
    ScratchFolder scratch;
    SmallTemporaryFolder temporary(scratch);
    if (!temporary.mountable())
        GTEST_SKIP() << temporary.reason();
    ASSERT_TRUE(temporary.mounted()) << temporary.reason();
    struct Case
    {
        const char* what;
        const char* format;
        uint32_t size;
        std::optional<uint32_t> aiffCount;
        // Whether the same samples are rendered from a head that announces no length in the
        // other way first, as the reference for these bytes named.
        bool namedWarns;
    };
    const Case cases[] = {
        {"WAV of sizes 0xFFFFFFFF", "wav", 0xFFFFFFFFu, std::nullopt, false},
        {"WAV of sizes 0", "wav", 0, std::nullopt, true},
        {"WAVE_FORMAT_EXTENSIBLE of sizes 0xFFFFFFFF", "wavex", 0xFFFFFFFFu, std::nullopt, false},
        {"WAVE_FORMAT_EXTENSIBLE of sizes 0", "wavex", 0, std::nullopt, true},
        {"AIFF of sizes and a frame count of 0", "aiff", 0, std::nullopt, false},
        {"AIFF of sizes and a frame count of 0xFFFFFFFF", "aiff", 0xFFFFFFFFu, std::nullopt, false},
        {"AIFF of sizes 0xFFFFFFFF and a frame count of 0", "aiff", 0xFFFFFFFFu, 0u, false},
        {"AU of a size 0xFFFFFFFF", "au", 0xFFFFFFFFu, std::nullopt, false},
        {"AU of a size 0", "au", 0, std::nullopt, true},
    };
    const int frames = 4800;
    const std::string copyStopped = temporary.copyStopped();
    const std::string in = scratch / "in";
    const std::string reference = scratch / "reference.wav";
    const std::string out = scratch / "out.wav";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.namedWarns) {
            // The same samples under a head that announces no length in the other way.
            { std::ofstream(in, std::ios::binary) << headWithoutLength(c.format, 0xFFFFFFFFu, frames, c.aiffCount); }
            expectSuccess(pwhost(scratch, {"render", kPlugin, in, reference}));
            { std::ofstream(in, std::ios::binary) << headWithoutLength(c.format, c.size, frames, c.aiffCount); }
            const std::string named = scratch / "named.wav";
            expectSuccess(pwhost(scratch, {"render", kPlugin, in, named}));
            EXPECT_TRUE(readChannels(named) == readChannels(reference)) << "named, it renders other samples";
            std::filesystem::remove(named);
        } else {
            { std::ofstream(in, std::ios::binary) << headWithoutLength(c.format, c.size, frames, c.aiffCount); }
            expectSuccess(pwhost(scratch, {"render", kPlugin, in, reference}));
        }
        const std::vector<std::vector<double>> expected = readChannels(reference);
        ASSERT_EQ(expected.size(), 2u);
        ASSERT_EQ(expected[0].size(), static_cast<size_t>(frames)) << "the named file renders other than it holds";
        ASSERT_GT(peakOf(expected[0]), 0.05);
        const EnvironmentValue temporaryFolder("TMPDIR", temporary.path);
        const ToolRun run = renderPiped(scratch, in, out);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "pwhost: warning: '-' is read as it comes: " + copyStopped + "\n");
        const std::vector<std::vector<double>> got = readChannels(out);
        EXPECT_EQ(got.size(), 2u);
        EXPECT_EQ(got.empty() ? 0 : got[0].size(), static_cast<size_t>(frames));
        EXPECT_TRUE(got == expected) << "the stream renders other samples than the same bytes named";
        EXPECT_EQ(namesIn(temporary.path), std::vector<std::string>{});
        std::filesystem::remove(out);
        std::filesystem::remove(reference);
    }
}

// A WAV stream whose head announces more frames than come, read as it comes, renders what
// came with the warning the same file named gets: it is cut short.
TEST(Pwhost, AStreamReadAsItComesThatEndsBeforeItsHeadSaysRendersWhatCameWithAWarning)
{
    ScratchFolder scratch;
    SmallTemporaryFolder temporary(scratch);
    if (!temporary.mountable())
        GTEST_SKIP() << temporary.reason();
    ASSERT_TRUE(temporary.mounted()) << temporary.reason();
    const std::string whole = scratch / "whole.wav";
    writeSines(whole, 2, 48000, 96000);
    const std::string bytes = pwtest::readWhole(whole);
    const std::string cut = scratch / "cut.wav";
    // 1,000 frames of 4 bytes short.
    { std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 4000); }
    const EnvironmentValue temporaryFolder("TMPDIR", temporary.path);
    const std::string out = scratch / "out.wav";
    const ToolRun run = renderPiped(scratch, cut, out);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "pwhost: warning: '-' is read as it comes: " + temporary.copyStopped() +
                           "\npwhost: warning: '-' is cut short: its header announces 96000 frames, it holds 95000\n");
    const std::vector<std::vector<double>> got = readChannels(out);
    EXPECT_EQ(got.empty() ? 0 : got[0].size(), 95000u);
}

// ID3 tags in front of a stream are skipped as they come, never held in memory: eight tags of
// 64 MB each, piped in where no temporary folder takes a file, render as the same file named,
// the run holding no more than 64 MB beyond what the render of the file named holds.
TEST(Pwhost, LargeTagsInFrontOfAStreamAreSkippedNotHeld)
{
    ScratchFolder scratch;
    PlainUserWithMounts plain(scratch);
    if (!plain.reason.empty())
        GTEST_SKIP() << plain.reason;
    const std::string in = scratch / "in.wav";
    ASSERT_NO_FATAL_FAILURE(writeReadableSine(in, 2));
    const std::string reference = scratch / "reference.wav";
    const ToolRun named = runTool(plain.pwhost, {"render", plain.plugin, in, reference}, scratch.path);
    expectSuccess(named);
    // What the tags may add to what the render of the file named holds (the plug-in's own
    // memory, many times larger under the sanitizers, is in both).
    const long kMostKiB = named.peakKiB + 64 * 1024;
    // The head of an ID3v2.4 tag of 64 MB of padding, which follows it in zeros.
    constexpr uint32_t kTagBody = uint32_t{64} << 20;
    std::string tagHead = std::string("ID3\x04\x00\x00", 6);
    for (int shift : {21, 14, 7, 0})
        tagHead += static_cast<char>((kTagBody >> shift) & 0x7F);
    const std::string head = scratch / "tag-head";
    { std::ofstream(head, std::ios::binary) << tagHead; }
    ASSERT_EQ(chmod(head.c_str(), 0644), 0);
    const std::string open = scratch / "open";
    ASSERT_NO_FATAL_FAILURE(makePlainUsersFolder(open));
    const std::string out = open + "/out.wav";
    const EnvironmentValue temporaryFolder("TMPDIR", scratch / "missing");
    ASSERT_TRUE(plain.mounts->closeTemporaryFolders(scratch.path)) << plain.mounts->reason;
    const ToolRun run = runAsPlainUser(
        scratch, "/bin/sh",
        {"-c",
         "(for t in 1 2 3 4 5 6 7 8; do cat \"$0\"; head -c " + std::to_string(kTagBody) +
             " /dev/zero; done; cat \"$1\") | \"$2\" render \"$3\" - \"$4\"",
         head, in, plain.pwhost, plain.plugin, out});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(readChannels(out) == readChannels(reference)) << "the tagged stream renders otherwise than the file";
    EXPECT_LT(run.peakKiB, kMostKiB) << "the run held " << run.peakKiB << " KiB, the file named " << named.peakKiB
                                     << " KiB";
}

} // namespace pwhosttest
