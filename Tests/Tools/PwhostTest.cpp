// pwhost as a new user meets it: the command lines of the README and the mistakes a user
// makes, run as the user runs them, with the exact lines pwhost answers.

#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sndfile.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <grp.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ToolProcess.h"
#include "pwhost/OutputFile.h"

namespace {

using pwtest::EnvironmentValue;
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

/// A file at 48 kHz of frames stereo frames, given as left and right in turn.
void writeFrames(const std::string& path, const std::vector<float>& frames)
{
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_writef_float(file, frames.data(), static_cast<sf_count_t>(frames.size() / 2)),
              static_cast<sf_count_t>(frames.size() / 2));
    sf_close(file);
}

/// Two seconds at 48 kHz of a stereo sine holding a NaN at frame 1000 of channel 1, +Inf at
/// frame 5000 of channel 2 and -Inf at frame 7000 of channel 1, in a float WAV file.
void writeDamaged(const std::string& path)
{
    std::vector<float> frames;
    for (int64_t i = 0; i < 96000; ++i) {
        const float sample = static_cast<float>(0.25 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 48000.0));
        frames.push_back(sample);
        frames.push_back(sample);
    }
    frames[2 * 1000] = NAN;
    frames[2 * 5000 + 1] = INFINITY;
    frames[2 * 7000] = -INFINITY;
    writeFrames(path, frames);
}

/// What render says of the file writeDamaged writes, after its name.
const char* const kDamagedSaid = "is damaged: 3 samples are not a number or infinite (NaN or Inf), the first at frame "
                                 "1000 of channel 1; pwhost renders no file with them in it, as the plug-in would carry "
                                 "them on";

/// A file's frames, one vector per channel, read to the end (a stream's head may give no
/// length).
std::vector<std::vector<double>> readChannels(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    std::vector<std::vector<double>> channels(static_cast<size_t>(info.channels));
    std::vector<double> interleaved(static_cast<size_t>(4096 * info.channels));
    for (sf_count_t got; (got = sf_readf_double(file, interleaved.data(), 4096)) > 0;)
        for (sf_count_t i = 0; i < got; ++i)
            for (int c = 0; c < info.channels; ++c)
                channels[static_cast<size_t>(c)].push_back(interleaved[static_cast<size_t>(i * info.channels + c)]);
    sf_close(file);
    return channels;
}

/// What the reference FLAC decoder makes of a file: the frames it decoded, the errors it
/// reported on the way (lost sync on bytes that belong to no frame), and whether the stream
/// ended whole with its checksum, where it has one, matching.
struct FlacDecoding
{
    int64_t frames = 0;
    int errors = 0;
    bool whole = false;
};

FlacDecoding decodeFlac(const std::string& path)
{
    FlacDecoding result;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return result;
    FLAC__stream_decoder_set_md5_checking(decoder, true);
    auto frame = [](const FLAC__StreamDecoder*, const FLAC__Frame* header, const FLAC__int32* const[], void* user) {
        static_cast<FlacDecoding*>(user)->frames += header->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* user) {
        ++static_cast<FlacDecoding*>(user)->errors;
    };
    if (FLAC__stream_decoder_init_file(decoder, path.c_str(), frame, nullptr, error, &result) ==
        FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        const bool decoded = FLAC__stream_decoder_process_until_end_of_stream(decoder);
        const bool ended = FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_END_OF_STREAM;
        result.whole = FLAC__stream_decoder_finish(decoder) && decoded && ended;
    }
    FLAC__stream_decoder_delete(decoder);
    return result;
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

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

/// The user and group a plain user's runs take when the tests run as root: nobody's.
constexpr uid_t kPlainUser = 65534;
constexpr gid_t kPlainGroup = 65534;
const char* const kSetpriv = "/usr/bin/setpriv";

/// Runs program with args as a plain user: as this one, or as nobody when root runs the tests.
/// whileRunning, when given, is called with the child's id as runTool calls it.
ToolRun runAsPlainUser(const ScratchFolder& scratch, const std::string& program, const std::vector<std::string>& args,
                       const std::function<void(pid_t)>& whileRunning = {})
{
    if (geteuid() != 0)
        return runTool(program, args, scratch.path, 0, whileRunning);
    std::vector<std::string> all{"--reuid=" + std::to_string(kPlainUser), "--regid=" + std::to_string(kPlainGroup),
                                 "--clear-groups", program};
    all.insert(all.end(), args.begin(), args.end());
    // setpriv runs program in its own process: the child is the program.
    return runTool(kSetpriv, all, scratch.path, 0, whileRunning);
}

/// Whether the plain user runAsPlainUser runs as may run pwhost and load the plug-in at the
/// paths given, and enter scratch.
bool plainUserReaches(const ScratchFolder& scratch, const std::string& pwhost, const std::string& plugin)
{
    const ToolRun probe = runAsPlainUser(scratch, "/bin/sh",
                                         {"-c", "test -x \"$0\" && test -r \"$1\" && test -x \"$2\"", pwhost,
                                          plugin, scratch.path});
    return probe.status == 0;
}

/// What a plain user's runs run: pwhost and the plug-in, where that user reaches them.
/// The build lies wherever the checkout does, which may be under a folder only its owner
/// enters (a clone in a temporary folder of mode 700): the runs then take copies in a folder
/// of the scratch folder. reason says why no plain user can run; empty when one can.
struct PlainUserTools
{
    std::string pwhost = kPwhost;
    std::string plugin = kPlugin;
    std::string reason;
};

/// Makes scratch (mode 755) the plain user's to enter; call before the files of a test's
/// plain runs are made there.
PlainUserTools plainUserTools(const ScratchFolder& scratch)
{
    PlainUserTools tools;
    if (geteuid() != 0)
        return tools;
    if (access(kSetpriv, X_OK) != 0) {
        tools.reason = "root writes where a plain user may not, and setpriv is missing to run as a plain user";
        return tools;
    }
    if (chmod(scratch.path.c_str(), 0755) != 0 || plainUserReaches(scratch, tools.pwhost, tools.plugin))
        return tools;
    const std::string folder = scratch / ".tools";
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    tools.pwhost = folder + "/pwhost";
    tools.plugin = folder + "/" + std::filesystem::path(kPlugin).filename().string();
    std::filesystem::copy_file(kPwhost, tools.pwhost, error);
    if (!error)
        std::filesystem::copy_file(kPlugin, tools.plugin, error);
    if (error || chmod(folder.c_str(), 0755) != 0 || chmod(tools.pwhost.c_str(), 0755) != 0 ||
        chmod(tools.plugin.c_str(), 0644) != 0 || !plainUserReaches(scratch, tools.pwhost, tools.plugin))
        tools.reason = "the plain user (" + std::to_string(kPlainUser) + ") cannot reach the build at " + kPwhost +
                       ", nor copies of it in the scratch folder " + scratch.path +
                       ": a folder above them is closed to other users";
    return tools;
}

/// Gives path to the plain user runAsPlainUser runs as (the link itself for a link).
void giveToPlainUser(const std::string& path)
{
    if (geteuid() == 0) {
        ASSERT_EQ(lchown(path.c_str(), kPlainUser, kPlainGroup), 0) << path << ": " << std::strerror(errno);
    }
}

/// Whether the file system of folder makes files without a name (O_TMPFILE).
bool offersUnnamedFiles(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

/// The size of a file that child has open for writing in folder (named or not yet), other
/// than the names ignored; -1 while it has none.
off_t sizeOfFileBeingWritten(pid_t child, const std::string& folder, const std::vector<std::string>& ignored)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(child) + "/fd", error)) {
        char target[4096];
        const ssize_t length = readlink(entry.path().c_str(), target, sizeof target);
        if (length <= 0)
            continue;
        const std::string to(target, static_cast<size_t>(length));
        if (to.rfind(folder + "/", 0) != 0)
            continue;
        const std::string name = to.substr(folder.size() + 1);
        if (std::find(ignored.begin(), ignored.end(), name) != ignored.end())
            continue;
        struct stat file{};
        if (stat(entry.path().c_str(), &file) == 0 && S_ISREG(file.st_mode))
            return file.st_size;
    }
    return -1;
}

/// Reads a named pipe to its end on a thread of its own, as a program reading the output
/// would. It holds the pipe open for writing too until finish, so that its reading neither
/// waits for a writer to come nor ends before one has: a run that never writes, or replaces
/// the pipe, cannot leave it waiting.
class PipeReader
{
public:
    explicit PipeReader(const std::string& path)
    {
        keeper = open(path.c_str(), O_RDWR);
        const int fd = open(path.c_str(), O_RDONLY);
        thread = std::thread([this, fd] {
            char buffer[65536];
            for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;)
                bytes.append(buffer, static_cast<size_t>(n));
            if (fd >= 0)
                close(fd);
        });
    }
    ~PipeReader() { finish(); }
    /// What came through, once the writer is done.
    const std::string& finish()
    {
        if (keeper >= 0)
            close(keeper);
        keeper = -1;
        if (thread.joinable())
            thread.join();
        return bytes;
    }

private:
    int keeper = -1;
    std::string bytes;
    std::thread thread;
};

mode_t modeOf(const std::string& path)
{
    struct stat file{};
    return lstat(path.c_str(), &file) == 0 ? file.st_mode : 0;
}

mode_t newFileMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

/// Mounts made for one test in a mount namespace of this process's own, which no other
/// process sees, and undone, the newest first, when the test ends. reason says why none can
/// be made (not root, or a system that gives this process no namespace); empty when they can.
class PrivateMounts
{
public:
    PrivateMounts()
    {
        if (geteuid() != 0)
            reason = "only root mounts the small file systems the test needs";
        else if (unshare(CLONE_NEWNS) != 0)
            reason = std::string("this process may make no mount namespace of its own: ") + std::strerror(errno);
        else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            reason = std::string("the mounts cannot be kept private: ") + std::strerror(errno);
    }
    ~PrivateMounts()
    {
        for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
            umount2(folder->c_str(), MNT_DETACH);
    }
    /// Mounts a tmpfs with options ("size=4m,mode=755") at folder, which is made where missing;
    /// false, with reason set, when it cannot.
    bool tmpfs(const std::string& folder, const std::string& options)
    {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        if (mount("pwtest", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            reason = "cannot mount a tmpfs at " + folder + ": " + std::strerror(errno);
            return false;
        }
        made.push_back(folder);
        return true;
    }
    /// Closes the system's temporary folders (/tmp, /var/tmp, /dev/shm) to every user but
    /// root: each is covered by an empty tmpfs of root's. keep, and the folders of the tools
    /// under test (a build may lie in /tmp), where one of them holds them, are bound back in at
    /// their own paths. False, with reason set, when it cannot.
    bool closeTemporaryFolders(const std::string& keep)
    {
        std::vector<std::string> kept{keep, std::filesystem::path(kPwhost).parent_path().string(),
                                      std::filesystem::path(kPlugin).parent_path().string()};
        // A folder inside another one kept is seen through that one's binding.
        std::sort(kept.begin(), kept.end());
        kept.erase(std::unique(kept.begin(), kept.end(),
                               [](const std::string& outer, const std::string& inner) {
                                   return inner == outer || inner.rfind(outer + "/", 0) == 0;
                               }),
                   kept.end());
        for (const std::string folder : {"/tmp", "/var/tmp", "/dev/shm"}) {
            struct stat place{};
            if (stat(folder.c_str(), &place) != 0)
                continue;
            std::vector<std::pair<std::string, int>> held;
            for (const std::string& path : kept) {
                if (path.rfind(folder + "/", 0) == 0)
                    held.emplace_back(path, open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            }
            bool done = tmpfs(folder, "size=1m,mode=755");
            for (const auto& [path, fd] : held) {
                if (!done)
                    break;
                std::error_code ignored;
                std::filesystem::create_directories(path, ignored);
                const std::string source = "/proc/self/fd/" + std::to_string(fd);
                done = fd >= 0 && mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
                if (done)
                    made.push_back(path);
                else
                    reason = "cannot bind " + path + " back in: " + std::strerror(errno);
            }
            for (const auto& entry : held) {
                if (entry.second >= 0)
                    close(entry.second);
            }
            if (!done)
                return false;
        }
        return true;
    }

    std::string reason;

private:
    std::vector<std::string> made;
};

/// What a test of a plain user's runs on file systems of its own needs: the tools that user
/// runs (plainUserTools: scratch becomes that user's to enter) and, where that user can run,
/// mounts private to the test. reason says why the test cannot run here; empty when it can.
struct PlainUserWithMounts : PlainUserTools
{
    explicit PlainUserWithMounts(const ScratchFolder& scratch) : PlainUserTools(plainUserTools(scratch))
    {
        if (reason.empty()) {
            mounts.emplace();
            reason = mounts->reason;
        }
    }

    std::optional<PrivateMounts> mounts;
};

/// Why no temporary folder takes a file, in pwhost's words, where $TMPDIR names missing, a
/// folder that is not there (or nothing, where empty), and the system's own temporary folders
/// are closed to the plain user (PrivateMounts::closeTemporaryFolders).
std::string noTemporaryFolderReasons(const std::string& missing)
{
    std::string reasons = missing.empty() ? "" : "'" + missing + "' ($TMPDIR): No such file or directory";
    for (const std::string folder : {"/tmp", "/var/tmp", "/dev/shm"})
        reasons += (reasons.empty() ? "'" : ", '") + folder + "': " +
                   (access(folder.c_str(), F_OK) == 0 ? "Permission denied" : "No such file or directory");
    return reasons;
}

/// "shut", a folder of the plain user's in scratch that takes no new file (mode 555), holding
/// keep.wav, a file of that user's: one the user may write, but only in place. It is opened
/// again when the test ends, so that the scratch folder can be removed by any user.
class ShutFolder
{
public:
    explicit ShutFolder(const ScratchFolder& scratch) : path(scratch / "shut"), keep(path + "/keep.wav") {}
    ~ShutFolder()
    {
        if (made) {
            EXPECT_EQ(chmod(path.c_str(), 0755), 0) << path << ": " << std::strerror(errno);
        }
    }
    /// Makes the folder, with old in keep.wav (of keepMode, where given), and shuts it. Call
    /// through ASSERT_NO_FATAL_FAILURE.
    void make(const std::string& old, mode_t keepMode = 0)
    {
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        made = true;
        { std::ofstream(keep, std::ios::binary) << old; }
        if (keepMode != 0) {
            ASSERT_EQ(chmod(keep.c_str(), keepMode), 0);
        }
        giveToPlainUser(path);
        giveToPlainUser(keep);
        ASSERT_EQ(chmod(path.c_str(), 0555), 0);
    }

    const std::string path;
    const std::string keep;

private:
    bool made = false;
};

/// The names in folder, sorted.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

/// count bytes that differ from one place to the next, so that a file written over shows.
std::string oldBytes(size_t count)
{
    std::string bytes(count, '\0');
    uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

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

/// Writes in.wav into scratch with a symbolic link to it, symlink.wav; returns its bytes.
std::string writeInputAndLink(const ScratchFolder& scratch)
{
    const std::string in = scratch / "in.wav";
    writeSines(in, 2, 48000, 4800);
    EXPECT_EQ(symlink(in.c_str(), (scratch / "symlink.wav").c_str()), 0) << std::strerror(errno);
    return pwtest::readWhole(in);
}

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
    // Ended while the output is being written: an interrupt pwhost hears, and a kill it
    // cannot, after which only a file without a name leaves nothing behind.
    for (const int signal : {SIGINT, SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        if (signal == SIGKILL && !offersUnnamedFiles(scratch.path)) {
            std::printf("skipped SIGKILL: the file system of %s makes no file without a name\n", scratch.path.c_str());
            continue;
        }
        bool interrupted = false;
        const ToolRun run =
            runTool(kPwhost, {"render", kPlugin, in, out, "Oversmp=8x"}, scratch.path, 0, [&](pid_t child) {
                if (!interrupted && sizeOfFileBeingWritten(child, scratch.path, {"in.wav", ".stdout", ".stderr"}) > 0) {
                    kill(child, signal);
                    interrupted = true;
                }
            });
        EXPECT_TRUE(interrupted) << "no output was seen being written";
        EXPECT_EQ(run.signal, signal);
        EXPECT_EQ(pwtest::readWhole(out), "the user's old file");
        EXPECT_EQ(scratch.names(), (std::vector<std::string>{"in.wav", "out.wav"}));
    }

    // A complete render replaces the old file, which keeps its mode.
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    expectSuccess(pwhost(scratch, {"render", kPlugin, in, out}));
    EXPECT_EQ(readChannels(out).at(0).size(), 8000u * 600u);
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"in.wav", "out.wav"}));
    EXPECT_EQ(modeOf(out) & 07777, 0640u);
    // A new file has the mode of any new file.
    expectSuccess(pwhost(scratch, {"render", kPlugin, in, scratch / "new.wav"}));
    EXPECT_EQ(modeOf(scratch / "new.wav") & 07777, newFileMode());
}

// A signal the run is started ignoring stays ignored: under nohup a hangup, and in a job a
// shell started in the background an interrupt, do not end it, even where the output is built
// under a hidden name that a signal the run hears would remove (here with /proc covered, so
// that no unnamed file can be given its name).
TEST(Pwhost, ASignalIgnoredWhenItStartsStaysIgnored)
{
    ScratchFolder scratch;
    const std::string in = scratch / "in.wav";
    const std::string out = scratch / "out.wav";
    writeSines(in, 1, 8000, 8000 * 120);
    struct Case
    {
        int signal;
        const char* ignoring;  // the command line's start that runs "$0 ..." with the signal ignored
    };
    const Case cases[] = {
        {SIGHUP, "exec nohup \"$0\""},
        {SIGINT, "trap '' INT && exec \"$0\""},
        {SIGTERM, "trap '' TERM && exec \"$0\""},
    };
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime in pwhost reads its options and, at the end, its threads from /proc, "
                    "which this test covers";
#endif
    if (geteuid() != 0)
        GTEST_SKIP() << "only root covers /proc, in a mount namespace of the test's own";
    const ToolRun probe = runTool("/usr/bin/unshare", {"--mount", "/bin/true"}, scratch.path);
    if (probe.status != 0)
        GTEST_SKIP() << "this machine gives the test no mount namespace: " << probe.err;
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        // unshare execs the shell, which execs pwhost: the child is pwhost.
        std::vector<std::string> args{"--mount"};
        const std::vector<std::string> line{
            "/bin/sh", "-c",
            std::string("mount -t tmpfs pwtest /proc && ") + c.ignoring + " render \"$1\" \"$2\" \"$3\" Oversmp=8x",
            kPwhost, kPlugin, in, out};
        args.insert(args.end(), line.begin(), line.end());
        bool sent = false;
        const ToolRun run = runTool("/usr/bin/unshare", args, scratch.path, 0, [&](pid_t child) {
            if (!sent && sizeOfFileBeingWritten(child, scratch.path, {"in.wav", ".stdout", ".stderr"}) > 0) {
                kill(child, c.signal);
                sent = true;
            }
        });
        EXPECT_TRUE(sent) << "no output was seen being written";
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readChannels(out).at(0).size(), 8000u * 120u) << "the render did not end whole";
        std::filesystem::remove(out);
        EXPECT_EQ(scratch.names(), (std::vector<std::string>{"in.wav"}));
    }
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

/// A file's channel map (SF_CHANNEL_MAP_...), empty where it has none; format gets its format.
std::vector<int> channelMapOf(const std::string& path, int* format = nullptr)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    std::vector<int> map(static_cast<size_t>(info.channels));
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) != SF_TRUE)
        map.clear();
    if (format != nullptr)
        *format = info.format;
    sf_close(file);
    return map;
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

/// The level a report line gives after its label ("peak "), as the text it prints.
std::string reportedLevel(const std::string& report, const std::string& line, const std::string& label)
{
    const size_t at = report.find(line);
    const size_t from = at == std::string::npos ? at : report.find(label, at);
    const size_t end = from == std::string::npos ? from : report.find(" dBFS", from);
    return end == std::string::npos ? std::string() : report.substr(from + label.size(), end - from - label.size());
}

std::string dBText(double amplitude)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", 20.0 * std::log10(amplitude));
    return text;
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
    {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(in.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        std::vector<double> interleaved;
        for (size_t i = 0; i < drums[0].size(); ++i)
            for (const std::vector<double>& channel : drums)
                interleaved.push_back(channel[i] * gain);
        ASSERT_EQ(sf_writef_double(file, interleaved.data(), static_cast<sf_count_t>(drums[0].size())),
                  static_cast<sf_count_t>(drums[0].size()));
        sf_close(file);
    }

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
        const ToolRun throughStandardInput = runTool(
            "/bin/sh", {"-c", "cat \"$0\" | \"$1\" render \"$2\" - \"$3\"", in, kPwhost, kPlugin, piped}, scratch.path);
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

extern "C" int fsync(int fd)
{
    struct stat file{};
    struct stat named{};
    if (fstat(fd, &file) == 0)
        g_flushedFiles.push_back({file.st_dev, file.st_ino,
                                  stat(g_watchedName.c_str(), &named) == 0 && named.st_dev == file.st_dev &&
                                      named.st_ino == file.st_ino});
    return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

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

/// Whether child, a render, is underway: it has data in a file of one of folders open (other
/// than the files ignored, such as its input), or, where this process may not see the
/// descriptors of another user's process (root without the right to trace), it has spent
/// half a second of processor time, some five times what loading the plug-in takes.
bool renderUnderway(pid_t child, const std::vector<std::string>& folders, const std::vector<std::string>& ignored = {})
{
    const std::string process = "/proc/" + std::to_string(child);
    if (access((process + "/fd").c_str(), R_OK | X_OK) == 0) {
        for (const std::string& folder : folders) {
            std::vector<std::string> names;
            for (const std::string& path : ignored)
                if (path.rfind(folder + "/", 0) == 0)
                    names.push_back(path.substr(folder.size() + 1));
            if (sizeOfFileBeingWritten(child, folder, names) > 0)
                return true;
        }
        return false;
    }
    std::ifstream stat(process + "/stat");
    std::string line;
    std::getline(stat, line);
    // After the name in parentheses: the state, then fields 4 to 13, then user and system
    // time in clock ticks.
    std::istringstream fields(line.substr(std::min(line.size(), line.rfind(')') + 1)));
    std::string field;
    for (int i = 3; i <= 13; ++i)
        fields >> field;
    long user = 0, system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK)) >= 0.5;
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
    const PlainUserTools tools = plainUserTools(scratch);
    if (!tools.reason.empty())
        GTEST_SKIP() << tools.reason;
    const std::string in = scratch / "in.wav";
    writeSines(in, 1, 8000, 8000 * 600);
    ASSERT_EQ(chmod(in.c_str(), 0644), 0);
    const std::string temporary = scratch / "temporary";
    ASSERT_EQ(mkdir(temporary.c_str(), 0755), 0);
    giveToPlainUser(temporary);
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

// An interrupt that comes once the render is being copied into the old file in place waits
// until the copy is whole, then ends the run: the line pwhost leaves says that the file holds
// the whole new render, and it does.
TEST(Pwhost, AnInterruptDuringTheLastCopyIntoTheOldFileSaysWhatTheFileHolds)
{
    ScratchFolder scratch;
    const PlainUserTools tools = plainUserTools(scratch);
    if (!tools.reason.empty())
        GTEST_SKIP() << tools.reason;
    const std::string in = scratch / "in.wav";
    // Some 19 MB of render: its copy and flush outlast the watch's 10 ms between looks.
    writeSines(in, 1, 8000, 8000 * 600);
    ASSERT_EQ(chmod(in.c_str(), 0644), 0);
    const std::string reference = scratch / "reference.wav";
    expectSuccess(runTool(tools.pwhost, {"render", tools.plugin, in, reference}, scratch.path));
    const std::string rendered = pwtest::readWhole(reference);
    const std::string temporary = scratch / "temporary";
    ASSERT_EQ(mkdir(temporary.c_str(), 0755), 0);
    giveToPlainUser(temporary);
    const EnvironmentValue temporaryFolder("TMPDIR", temporary);
    ShutFolder shut(scratch);
    const std::string old = "the user's old file";
    ASSERT_NO_FATAL_FAILURE(shut.make(old, 0640));
    const std::string& keep = shut.keep;

    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        { std::ofstream(keep, std::ios::binary) << old; }
        // The old file grows only once the copy into it has begun.
        bool interrupted = false;
        const ToolRun run = runAsPlainUser(scratch, tools.pwhost, {"render", tools.plugin, in, keep},
                                           [&](pid_t child) {
                                               struct stat file{};
                                               if (!interrupted && stat(keep.c_str(), &file) == 0 &&
                                                   file.st_size > static_cast<off_t>(old.size())) {
                                                   kill(child, signal);
                                                   interrupted = true;
                                               }
                                           });
        ASSERT_TRUE(interrupted) << "the copy into the old file was never seen begun";
        EXPECT_EQ(run.signal, signal);
        const std::string held = pwtest::readWhole(keep);
        EXPECT_TRUE(held == rendered) << "it holds " << held.size() << " bytes of the render's " << rendered.size();
        EXPECT_EQ(run.err, std::string("pwhost: warning: stopped by ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT") +
                               ": it came while the output was copied into '" + keep +
                               "', so the copy was finished first: the file holds the whole new output\n");
        EXPECT_EQ(namesIn(shut.path), std::vector<std::string>{"keep.wav"});
        EXPECT_EQ(namesIn(temporary), std::vector<std::string>{});
    }
}

} // namespace

namespace {

/// The signal the next reservation of room (fallocate) is interrupted by, once it is made; 0
/// for none.
int g_signalDuringReservation = 0;

} // namespace

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length)
{
    const int made = static_cast<int>(syscall(SYS_fallocate, fd, mode, offset, length));
    if (g_signalDuringReservation != 0)
        raise(std::exchange(g_signalDuringReservation, 0));
    return made;
}

namespace {

// An interrupt that comes while the room of a render in place is reserved on the old file's
// disk ends the run with a line saying what the file holds; the old file keeps its bytes and
// the blocks it took before, for the reservation is given back.
TEST(Pwhost, AnInterruptDuringTheReservationOfTheOldFilesRoomGivesItBack)
{
    ScratchFolder scratch;
    if (geteuid() == 0 && access(kSetpriv, X_OK) != 0)
        GTEST_SKIP() << "root writes where a plain user may not";
    const std::string temporary = scratch / "temporary";
    ASSERT_EQ(mkdir(temporary.c_str(), 0755), 0);
    giveToPlainUser(temporary);
    ASSERT_EQ(chmod(scratch.path.c_str(), 0755), 0);
    const EnvironmentValue temporaryFolder("TMPDIR", temporary);
    ShutFolder shut(scratch);
    const std::string old = oldBytes(12000);
    ASSERT_NO_FATAL_FAILURE(shut.make(old, 0644));
    // Ten seconds of stereo floats: 3.8 MB to reserve where the old file takes 12 KB.
    const int64_t frames = 480000;
    std::vector<std::vector<double>> samples(2, std::vector<double>(static_cast<size_t>(frames), 0.125));
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        struct stat before{};
        ASSERT_EQ(stat(shut.keep.c_str(), &before), 0);
        int said[2];
        ASSERT_EQ(pipe(said), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(said[1], STDERR_FILENO);
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(kPlainGroup, kPlainGroup, kPlainGroup) != 0 ||
                                   setresuid(kPlainUser, kPlainUser, kPlainUser) != 0))
                _exit(3);
            try {
                pwhost::OutputFile file(shut.keep, 48000, 2, frames);
                file.write(samples, 0, static_cast<int32_t>(frames));
                g_signalDuringReservation = signal;
                file.commit();
            } catch (...) {
                _exit(2);
            }
            _exit(0);
        }
        close(said[1]);
        std::string err;
        char buffer[4096];
        for (ssize_t n; (n = read(said[0], buffer, sizeof buffer)) > 0;)
            err.append(buffer, static_cast<size_t>(n));
        close(said[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ(err, std::string("pwhost: warning: stopped by SIG") + sigabbrev_np(signal) +
                           " before the output was copied into '" + shut.keep +
                           "': the file is kept as it was, and the room reserved for the output given back\n");
        struct stat after{};
        ASSERT_EQ(stat(shut.keep.c_str(), &after), 0);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_blocks, before.st_blocks) << "the old file keeps the room reserved for the render";
        EXPECT_TRUE(pwtest::readWhole(shut.keep) == old) << "the old file was written over";
        EXPECT_EQ(namesIn(shut.path), std::vector<std::string>{"keep.wav"});
        EXPECT_EQ(namesIn(temporary), std::vector<std::string>{});
    }
}

/// "4.8 MB": a size as pwhost gives the room a render needs, rounded up to the tenth.
std::string megabytesText(int64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", std::ceil(static_cast<double>(bytes) / 1e5) / 10.0);
    return text;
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
    ASSERT_EQ(mkdir(temporary.c_str(), 0755), 0);
    giveToPlainUser(temporary);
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
        writeSines(in, 1, 8000, int64_t{8000} * c.seconds);
        ASSERT_EQ(chmod(in.c_str(), 0644), 0);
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
    writeSines(in, 1, 8000, 8000 * 30);
    ASSERT_EQ(chmod(in.c_str(), 0644), 0);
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
    const ToolRun piped =
        runTool("/bin/sh", {"-c", "cat \"$0\" | \"$1\" render \"$2\" - \"$3\"", in, kPwhost, kPlugin, out}, scratch.path);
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
    const PlainUserTools tools = plainUserTools(scratch);
    if (!tools.reason.empty())
        GTEST_SKIP() << tools.reason;
    const std::string in = scratch / "in.wav";
    writeSines(in, 1, 8000, 8000 * 600);
    ASSERT_EQ(chmod(in.c_str(), 0644), 0);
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
    writeSines(shorter, 1, 8000, 8000 * 2);
    ASSERT_EQ(chmod(shorter.c_str(), 0644), 0);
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
    writeSines(ogg, 1, 8000, 8000 * 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    ASSERT_EQ(chmod(ogg.c_str(), 0644), 0);
    const std::string open = scratch / "open";
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    giveToPlainUser(open);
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
                                 {"-c", "cat \"$0\" | \"$1\" render \"$2\" - \"$3\"", damaged, tools.pwhost,
                                  tools.plugin, notMade}),
                  std::string("'-' ") + kDamagedSaid);
    EXPECT_FALSE(std::filesystem::exists(notMade));
    // FLAC, which libsndfile reads only by going back and forth, then cannot be read: the line
    // says why no copy was made.
    const std::string flac = scratch / "in.flac";
    writeSines(flac, 1, 8000, 8000 * 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    ASSERT_EQ(chmod(flac.c_str(), 0644), 0);
    expectRefusal(runAsPlainUser(scratch, "/bin/sh",
                                 {"-c", "cat \"$0\" | TMPDIR= \"$1\" render \"$2\" - \"$3\"", flac, tools.pwhost,
                                  tools.plugin, out}),
                  "cannot read '-' as it comes: libsndfile reads FLAC (Free Lossless Audio Codec) right only from a "
                  "file; no temporary folder takes a copy of it to read as a file (" + noTemporaryFolderReasons("") +
                      "); TMPDIR may name a folder with more room");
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
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        const std::string path = scratch / ("in" + std::to_string(channels) + ".wav");
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        std::vector<double> frame(static_cast<size_t>(channels));
        for (int64_t i = 0; i < frames; ++i) {
            const double burst = (i + 3000) % 12000 < 2000 ? 0.9 * std::sin(0.3 * static_cast<double>(i)) : 0.0;
            const double all[] = {drums[0][static_cast<size_t>(i)], burst, burst, drums[1][static_cast<size_t>(i)]};
            std::copy_n(all, channels, frame.begin());
            ASSERT_EQ(sf_writef_double(file, frame.data(), 1), 1);
        }
        sf_close(file);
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

// ---------------------------------------------------------------------------------------------
// The demo: what `make demo` renders shows what the plug-in is for, and what it says of the
// render is what the files hold.

/// The factory preset `make demo` renders with: the Makefile's DEMO_PRESET; empty when the
/// Makefile names none.
std::string demoPreset()
{
    std::ifstream makefile(std::string(PW_SOURCE_DIR) + "/Makefile");
    const std::string key = "DEMO_PRESET := ";
    for (std::string line; std::getline(makefile, line);)
        if (line.rfind(key, 0) == 0)
            return line.substr(key.size());
    return {};
}

/// The power of a file's frames from to to (both channels together).
double powerOf(const std::vector<std::vector<double>>& channels, int64_t from, int64_t to)
{
    double sum = 0.0;
    for (const std::vector<double>& channel : channels)
        for (int64_t i = from; i < to && i < static_cast<int64_t>(channel.size()); ++i)
            sum += channel[static_cast<size_t>(i)] * channel[static_cast<size_t>(i)];
    return sum;
}

double changeDb(const std::vector<std::vector<double>>& in, const std::vector<std::vector<double>>& out, int64_t from,
                int64_t to)
{
    return 10.0 * std::log10(powerOf(out, from, to) / powerOf(in, from, to));
}

// `make demo` writes the loop and renders it with its preset, as here. The loop's kicks and
// snares fall on every quarter note (every 24000 frames at 120 BPM and 48 kHz), and each is
// measured on its own: its attack (the first 10 ms) must come out louder and its ring (60 to
// 200 ms in) softer, by at least 1 dB, the least a listener hears as a change, and no sample
// may pass full scale.
TEST(PwhostDemo, TheDemoRaisesEveryAttackLowersEveryRingAndStaysBelowFullScale)
{
    ScratchFolder scratch;
    const std::string preset = demoPreset();
    ASSERT_FALSE(preset.empty()) << "the Makefile names no DEMO_PRESET";
    const std::string in = scratch / "demo-in.wav";
    const std::string out = scratch / "demo-out.wav";
    expectSuccess(pwhost(scratch, {"drums", in}));
    expectSuccess(pwhost(scratch, {"render", kPlugin, in, out, "--preset", preset}));
    const std::vector<std::vector<double>> dry = readChannels(in);
    const std::vector<std::vector<double>> wet = readChannels(out);
    ASSERT_EQ(dry.size(), 2u);
    ASSERT_EQ(wet.size(), 2u);
    ASSERT_EQ(wet[0].size(), dry[0].size());

    constexpr int64_t kQuarter = 24000;
    constexpr int64_t kAttack = 480, kRingFrom = 2880, kRingTo = 9600;
    constexpr double kAudible = 1.0;
    const int64_t hits = static_cast<int64_t>(dry[0].size()) / kQuarter;
    ASSERT_EQ(hits, 8) << "two bars of four quarter notes";
    for (int64_t hit = 0; hit < hits; ++hit) {
        SCOPED_TRACE("the hit at frame " + std::to_string(hit * kQuarter));
        const int64_t at = hit * kQuarter;
        EXPECT_GE(changeDb(dry, wet, at, at + kAttack), kAudible) << "the attack is not raised";
        EXPECT_LE(changeDb(dry, wet, at + kRingFrom, at + kRingTo), -kAudible) << "the ring is not lowered";
    }
    const double peak = std::max(peakOf(wet[0]), peakOf(wet[1]));
    EXPECT_LT(peak, 1.0) << "the demo's output passes full scale";
}

/// A file at 48 kHz of four hits a second apart (sines of 1 kHz that die away), each scaled
/// in its first 10 ms by attack[hit] and from 60 to 200 ms by ring[hit].
void writeHits(const std::string& path, const std::vector<double>& attack, const std::vector<double>& ring)
{
    const int64_t spacing = 48000;
    std::vector<float> frames;
    for (size_t hit = 0; hit < attack.size(); ++hit)
        for (int64_t i = 0; i < spacing; ++i) {
            const double t = static_cast<double>(i) / 48000.0;
            const double scale = i < 480 ? attack[hit] : i >= 2880 && i < 9600 ? ring[hit] : 1.0;
            const double sample = scale * 0.3 * std::sin(2.0 * M_PI * 1000.0 * t) * std::exp(-t * 8.0);
            frames.push_back(static_cast<float>(sample));
            frames.push_back(static_cast<float>(-sample));
        }
    writeFrames(path, frames);
}

// compare reads the two files and reports what they hold: a render that raised three
// attacks by 6 dB and one by 12 dB (past full scale) and lowered every ring by 6 dB is
// reported so, to the tenth of a dB, with its peaks and its samples past full scale.
TEST(PwhostDemo, CompareReportsEachHitsChangeAndThePeaksTheFilesHold)
{
    ScratchFolder scratch;
    const std::string in = scratch / "in.wav";
    const std::string out = scratch / "out.wav";
    writeHits(in, {1.0, 1.0, 1.0, 1.0}, {1.0, 1.0, 1.0, 1.0});
    writeHits(out, {2.0, 4.0, 2.0, 2.0}, {0.5, 0.5, 0.5, 0.5});
    const std::vector<std::vector<double>> held = readChannels(out);
    ASSERT_EQ(held.size(), 2u);
    int64_t past = 0;
    for (const std::vector<double>& channel : held)
        for (double sample : channel)
            past += std::fabs(sample) > 1.0 ? 1 : 0;
    ASSERT_GT(past, 0) << "the 12 dB attack must pass full scale";

    const ToolRun run = pwhost(scratch, {"compare", in, out});
    expectSuccess(run);
    const double inPeak = peakOf(readChannels(in)[0]);
    const double outPeak = peakOf(held[0]);
    EXPECT_EQ(run.out,
              "In:        " + in + ", 2 channels, peak " + dBText(inPeak) + " dBFS\n" +
              "Out:       " + out + ", 2 channels, peak " + dBText(outPeak) + " dBFS, " + std::to_string(past) +
              " samples past full scale\n"
              "Hits:      4 hits in " + in + " (where its level rises 12 dB within 1 ms)\n"
              "Transient: +6.0 dB median change per hit, 4 of 4 hits louder (from +6.0 dB to +12.0 dB), over the first "
              "10 ms of each hit\n"
              "Sustain:   -6.0 dB median change per hit, 4 of 4 hits softer (from -6.0 dB to -6.0 dB), 60 to 200 ms "
              "into each hit\n");

    // Files that do not line up are refused, as is a wrong command line.
    const std::string shorter = scratch / "short.wav";
    writeHits(shorter, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0});
    expectRefusal(pwhost(scratch, {"compare", in, shorter}),
                  "'" + in + "' holds 192000 frames and '" + shorter +
                      "' 144000: a render lines up with its input and is as long");
    expectRefusal(pwhost(scratch, {"compare", in}), "usage: pwhost compare IN OUT");
    const ToolRun help = pwhost(scratch, {"--help"});
    expectSuccess(help);
    EXPECT_TRUE(holds(help.out, "\n  pwhost compare IN OUT\n")) << help.out;
}

// compare says where an output is silent, in a word rather than a number of dB, and refuses a
// file that holds samples that are no number or infinite, naming the file, how many there
// are and where the first lies.
TEST(PwhostDemo, CompareSaysAnOutputIsSilentAndRefusesSamplesThatAreNoNumbers)
{
    ScratchFolder scratch;
    const std::string in = scratch / "in.wav";
    writeHits(in, {1.0, 1.0, 1.0, 1.0}, {1.0, 1.0, 1.0, 1.0});
    const std::vector<std::vector<double>> held = readChannels(in);
    ASSERT_EQ(held.size(), 2u);
    const size_t frames = held[0].size();
    const std::string inLine = "In:        " + in + ", 2 channels, peak " + dBText(peakOf(held[0])) + " dBFS\n";
    const std::string hitsLine = "Hits:      4 hits in " + in + " (where its level rises 12 dB within 1 ms)\n";

    const std::string silent = scratch / "silent.wav";
    writeFrames(silent, std::vector<float>(frames * 2, 0.0f));
    const ToolRun quiet = pwhost(scratch, {"compare", in, silent});
    expectSuccess(quiet);
    EXPECT_EQ(quiet.out, inLine + "Out:       " + silent + ", 2 channels, silent (every sample is 0)\n" + hitsLine +
                             "Transient: not measured: the output is silent\n"
                             "Sustain:   not measured: the output is silent\n");

    // One hit's attack made silent: the change that has no number of dB is named.
    const std::string gated = scratch / "gated.wav";
    writeHits(gated, {1.0, 0.0, 1.0, 1.0}, {1.0, 1.0, 1.0, 1.0});
    const ToolRun gate = pwhost(scratch, {"compare", in, gated});
    expectSuccess(gate);
    EXPECT_TRUE(holds(gate.out, "\nTransient: 0.0 dB median change per hit, 0 of 4 hits louder (from silent to 0.0 dB), "
                                "1 of 4 hits silent, over the first 10 ms of each hit\n"))
        << gate.out;

    struct Case
    {
        const char* what;
        bool inInput;
        std::vector<std::pair<size_t, float>> damage;  // sample index (frame * 2 + channel), value
        std::string said;                              // after the file's name
    };
    const Case cases[] = {
        {"a NaN in the output", false, {{2 * 100 + 1, NAN}},
         " is damaged: 1 sample is not a number or infinite (NaN or Inf), the first at frame 100 of channel 2; levels "
         "cannot be measured with it in the file"},
        {"infinities and a NaN in the input", true, {{2 * 5000, INFINITY}, {2 * 4000 + 1, -INFINITY}, {2 * 9000, NAN}},
         " is damaged: 3 samples are not a number or infinite (NaN or Inf), the first at frame 4000 of channel 2; levels "
         "cannot be measured with them in the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> samples;
        for (size_t i = 0; i < frames; ++i)
            for (const std::vector<double>& channel : held)
                samples.push_back(static_cast<float>(channel[i]));
        for (const auto& [at, value] : c.damage)
            samples[at] = value;
        const std::string damaged = scratch / "damaged.wav";
        writeFrames(damaged, samples);
        expectRefusal(pwhost(scratch, {"compare", c.inInput ? damaged : in, c.inInput ? in : damaged}),
                      "'" + damaged + "'" + c.said);
    }
}

// Hits of 30 ms that end in digital silence, 500 ms apart: every hit lasts long enough to
// have a sustain, and the input holds no sound where it would be measured. compare says so,
// rather than blame the hits' spacing.
TEST(PwhostDemo, CompareSaysTheInputHasNoSoundWhereTheSustainWouldBeMeasured)
{
    ScratchFolder scratch;
    constexpr int64_t kSpacing = 24000, kBurst = 1440;
    std::vector<float> frames;
    for (int hit = 0; hit < 4; ++hit)
        for (int64_t i = 0; i < kSpacing; ++i) {
            const double t = static_cast<double>(i) / 48000.0;
            const float sample = i < kBurst ? static_cast<float>(0.3 * std::sin(2.0 * M_PI * 1000.0 * t)) : 0.0f;
            frames.push_back(sample);
            frames.push_back(sample);
        }
    const std::string in = scratch / "bursts.wav";
    const std::string out = scratch / "out.wav";
    writeFrames(in, frames);
    for (float& sample : frames)
        sample *= 0.5f;
    writeFrames(out, frames);
    const ToolRun run = pwhost(scratch, {"compare", in, out});
    expectSuccess(run);
    EXPECT_TRUE(holds(run.out, "\nHits:      4 hits in " + in)) << run.out;
    EXPECT_TRUE(holds(run.out, "\nSustain:   not measured: the input has no sound from 60 to 200 ms into any hit\n"))
        << run.out;
}

/// A file at 48 kHz of hits (sines of 1 kHz at 0.3 of full scale that die away) starting at
/// the frames given; a hit with a cut falls to digital silence that many frames in, the others
/// ring on to the next. Every sample is scaled by gain.
void writeHitsAt(const std::string& path, int64_t frames, const std::vector<std::pair<int64_t, int64_t>>& hits,
                 double gain)
{
    std::vector<float> samples(static_cast<size_t>(frames * 2), 0.0f);
    for (size_t h = 0; h < hits.size(); ++h) {
        const auto [start, cut] = hits[h];
        const int64_t end = std::min(h + 1 < hits.size() ? hits[h + 1].first : frames, cut > 0 ? start + cut : frames);
        for (int64_t i = start; i < end; ++i) {
            const double t = static_cast<double>(i - start) / 48000.0;
            const auto sample = static_cast<float>(gain * 0.3 * std::sin(2.0 * M_PI * 1000.0 * t) * std::exp(-t * 8.0));
            samples[static_cast<size_t>(2 * i)] = sample;
            samples[static_cast<size_t>(2 * i + 1)] = sample;
        }
    }
    writeFrames(path, samples);
}

// Where the sustain of only some hits is measured, the line says of how many hits, and why
// each of the others was not: it has no sound there, or the next hit (or the file's end)
// comes too soon. It never calls hits short that are not.
TEST(PwhostDemo, CompareNamesTheHitsWhoseSustainItMeasuredAndWhyNotTheOthers)
{
    ScratchFolder scratch;
    constexpr int64_t kMs = 48;  // frames
    struct Case
    {
        const char* what;
        std::vector<std::pair<int64_t, int64_t>> hits;  // start and cut, in ms
        int64_t length;                                 // ms
        std::string sustain;                            // after "Sustain:   "
    };
    const std::string measured = "-6.0 dB median change per hit, 2 of 2 hits softer (from -6.0 dB to -6.0 dB), 60 to "
                                 "200 ms into each hit; measured in 2 of 4 hits: ";
    const Case cases[] = {
        {"four hits 500 ms apart, the first two dying within 40 ms", {{0, 40}, {500, 40}, {1000, 0}, {1500, 0}}, 2000,
         measured + "2 have no sound in the input there"},
        {"one followed by the next within 60 ms, one dying within 40 ms", {{0, 40}, {60, 0}, {560, 40}, {1060, 0}},
         1600, measured + "1 lasts less than 80 ms before the next, 1 has no sound in the input there"},
        {"one dying within 40 ms, the last cut by the file's end", {{0, 40}, {500, 0}, {1000, 0}, {1500, 0}}, 1560,
         "-6.0 dB median change per hit, 2 of 2 hits softer (from -6.0 dB to -6.0 dB), 60 to 200 ms into each hit; "
         "measured in 2 of 4 hits: 1 lasts less than 80 ms before the next or the file's end, 1 has no sound in the "
         "input there"},
        {"none measured: one followed within 60 ms, one dying within 40 ms", {{0, 40}, {60, 40}}, 600,
         "not measured in any of the 2 hits: 1 lasts less than 80 ms before the next, 1 has no sound in the input from "
         "60 to 200 ms in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<int64_t, int64_t>> hits;
        for (const auto& [start, cut] : c.hits)
            hits.emplace_back(start * kMs, cut * kMs);
        const std::string in = scratch / "in.wav";
        const std::string out = scratch / "out.wav";
        writeHitsAt(in, c.length * kMs, hits, 1.0);
        writeHitsAt(out, c.length * kMs, hits, 0.5);
        const ToolRun run = pwhost(scratch, {"compare", in, out});
        expectSuccess(run);
        EXPECT_TRUE(holds(run.out, "\nHits:      " + std::to_string(c.hits.size()) + " hits in " + in)) << run.out;
        EXPECT_TRUE(holds(run.out, "\nSustain:   " + c.sustain + "\n")) << run.out;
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

/// The bytes of an ID3v2.4 tag of padding bytes of padding alone, as a tagger puts before a
/// FLAC stream.
std::string id3Tag(uint32_t padding)
{
    std::string tag = "ID3";
    tag += std::string{'\x04', '\x00', '\x00'};
    // Its size in four bytes of seven bits each.
    for (int shift : {21, 14, 7, 0})
        tag += static_cast<char>((padding >> shift) & 0x7F);
    return tag + std::string(padding, '\0');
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

// ---------------------------------------------------------------------------------------------
// The command line's rough edges: numbers, options without their value, names a user half
// remembers, the help's example, and a terminal that would be sent the sound.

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

/// What a run of pwhost with its standard output on a terminal did: its status, stderr, and
/// the bytes the terminal received.
struct TerminalRun
{
    int status = -1;
    std::string err;
    size_t shown = 0;
    bool waited = false;  // still running after kWaitedFor, and killed
};

/// How long a run on a terminal may take before it is taken to wait for ever: far longer
/// than any refusal takes.
constexpr auto kWaitedFor = std::chrono::seconds(30);

TerminalRun runOnTerminal(const ScratchFolder& scratch, const std::vector<std::string>& args)
{
    TerminalRun result;
    int terminal = -1, side = -1;
    if (openpty(&terminal, &side, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no terminal to be had: " << std::strerror(errno);
        return result;
    }
    const std::string errPath = scratch / ".stderr";
    std::vector<char*> argv{const_cast<char*>(kPwhost.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        ioctl(side, TIOCSCTTY, 0);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        close(terminal);
        // Descriptor 3 is the terminal too, as a shell's 3>/dev/tty makes it.
        dup2(side, STDIN_FILENO);
        dup2(side, STDOUT_FILENO);
        dup2(side, 3);
        dup2(err, STDERR_FILENO);
        execv(kPwhost.c_str(), argv.data());
        _exit(127);
    }
    close(side);
    // The terminal is read as the child writes, so that a child writing much is never held
    // up by a full terminal; it ends when the child's side is closed.
    char bytes[4096];
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (!result.waited && std::chrono::steady_clock::now() - start > kWaitedFor) {
            kill(child, SIGKILL);
            result.waited = true;
        }
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, 100) > 0) {
            const ssize_t got = read(terminal, bytes, sizeof bytes);
            if (got <= 0)
                break;
            result.shown += static_cast<size_t>(got);
        }
    }
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = pwtest::readWhole(errPath);
    std::remove(errPath.c_str());
    return result;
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

/// A watch for runTool that keeps in least the fewest blocks found free in folder's file
/// system while the run lasts.
std::function<void(pid_t)> leastFreeIn(const std::string& folder, int64_t& least)
{
    return [&folder, &least](pid_t) {
        struct statvfs room{};
        if (statvfs(folder.c_str(), &room) == 0)
            least = std::min(least, static_cast<int64_t>(room.f_bavail));
    };
}

/// The head of a WAV stream of unknown length, as a capture program writes it into a pipe:
/// 48 kHz, stereo, 16-bit, its sizes the largest (read to the end).
std::string captureHead()
{
    std::string head = "RIFF";
    auto little = [&head](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            head += static_cast<char>(value >> (8 * i));
    };
    little(0xFFFFFFFF, 4);
    head += "WAVEfmt ";
    little(16, 4);
    little(1, 2);
    little(2, 2);
    little(48000, 4);
    little(48000 * 4, 4);
    little(4, 2);
    little(16, 2);
    head += "data";
    little(0xFFFFFFFF, 4);
    return head;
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
    PrivateMounts mounts;
    if (!mounts.reason.empty())
        GTEST_SKIP() << mounts.reason;
    // 16 MB: less than the 64 MB kept free, so that the copy stops at once.
    const std::string temporary = scratch / "tmp";
    ASSERT_TRUE(mounts.tmpfs(temporary, "size=16m,mode=1777")) << mounts.reason;
    const std::string wav = scratch / "in.wav";
    writeSines(wav, 2, 48000, 48000 * 3);
    const std::string flac = scratch / "in.flac";
    writeSines(flac, 2, 48000, 48000 * 3, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const std::string reference = scratch / "reference.wav";
    expectSuccess(pwhost(scratch, {"render", kPlugin, wav, reference}));
    const std::string copyStopped = "its copy in the temporary folder '" + temporary +
                                    "' stopped at 0 KB, where its file system keeps all of its 16.8 MB free: a copy "
                                    "leaves a tenth of a file system free, and no less than 64.0 MB";
    const EnvironmentValue temporaryFolder("TMPDIR", temporary);
    const std::string out = scratch / "out.wav";
    const ToolRun rendered =
        runTool("/bin/sh", {"-c", "cat \"$0\" | \"$1\" render \"$2\" - \"$3\"", wav, kPwhost, kPlugin, out}, scratch.path);
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_EQ(rendered.err, "pwhost: warning: '-' is read as it comes: " + copyStopped + "\n");
    EXPECT_EQ(readChannels(out), readChannels(reference));
    std::filesystem::remove(out);

    const ToolRun refused =
        runTool("/bin/sh", {"-c", "cat \"$0\" | \"$1\" render \"$2\" - \"$3\"", flac, kPwhost, kPlugin, out}, scratch.path);
    expectRefusal(refused, "cannot read '-' as it comes: libsndfile reads FLAC (Free Lossless Audio Codec) right only "
                           "from a file; " + copyStopped +
                               "; TMPDIR may name a folder with more room");
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(namesIn(temporary), std::vector<std::string>{});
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

/// libsndfile's name of the major format of format ("RF64 (RIFF 64)"), as pwhost names it.
std::string majorFormatName(int format)
{
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    return sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name != nullptr ? info.name : "";
}

/// The bytes of an ID3v2.3 tag holding a title frame, of length bytes in all (at least 22),
/// as a tagger writes one.
std::string id3TitleTag(size_t length)
{
    const std::string title = "Take 3";
    std::string frames = "TIT2";
    const size_t body = title.size() + 1;
    frames += std::string{'\0', '\0', '\0', static_cast<char>(body), '\0', '\0', '\0'} + title;
    const size_t size = length - 10;
    frames += std::string(size - frames.size(), '\0');
    std::string tag = "ID3";
    tag += std::string{'\x03', '\x00', '\x00'};
    for (int shift : {21, 14, 7, 0})
        tag += static_cast<char>((size >> shift) & 0x7F);
    return tag + frames;
}

/// The 128-byte ID3v1 block a tagger puts at the end of a file.
std::string id3v1Block()
{
    std::string block = "TAG";
    for (const char* field : {"Take 3", "The Band", "The Album"}) {
        std::string text = field;
        text.resize(30, '\0');
        block += text;
    }
    block += "2026";
    block += std::string(30, '\0');
    block += '\x11';
    return block;
}

// A stream read as it comes, piped through a temporary folder too small to hold its copy,
// renders what the same file named renders, sample for sample, or is refused in one line that
// names its format, how far its copy got and that TMPDIR may name a folder with more room,
// leaving no output: libsndfile reads some formats right only from a file.
TEST(Pwhost, AStreamReadAsItComesRendersWhatTheFileHoldsOrIsRefusedInALine)
{
    ScratchFolder scratch;
    PrivateMounts mounts;
    if (!mounts.reason.empty())
        GTEST_SKIP() << mounts.reason;
    // 16 MB: less than the 64 MB kept free, so that every stream is read as it comes.
    const std::string temporary = scratch / "tmp";
    ASSERT_TRUE(mounts.tmpfs(temporary, "size=16m,mode=1777")) << mounts.reason;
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
        {"MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, true},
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
        const EnvironmentValue temporaryFolder("TMPDIR", temporary);
        const ToolRun run =
            runTool("/bin/sh", {"-c", "cat \"$0\" | \"$1\" render \"$2\" - \"$3\"", in, kPwhost, kPlugin, out}, scratch.path);
        const std::string copyStopped = "its copy in the temporary folder '" + temporary +
                                        "' stopped at 0 KB, where its file system keeps all of its 16.8 MB free: a copy "
                                        "leaves a tenth of a file system free, and no less than 64.0 MB";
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
        EXPECT_EQ(namesIn(temporary), std::vector<std::string>{});
        std::filesystem::remove(out);
    }
    std::printf("%d of %zu formats piped in\n", tried, std::size(cases));
    EXPECT_GE(tried, static_cast<int>(std::size(cases)) - 1);
}

// A WAV stream whose head announces more frames than come, read as it comes, is refused in a
// line once its end shows, with no output left: its render would not be what the file holds.
TEST(Pwhost, AStreamReadAsItComesThatEndsBeforeItsHeadSaysIsRefused)
{
    ScratchFolder scratch;
    PrivateMounts mounts;
    if (!mounts.reason.empty())
        GTEST_SKIP() << mounts.reason;
    const std::string temporary = scratch / "tmp";
    ASSERT_TRUE(mounts.tmpfs(temporary, "size=16m,mode=1777")) << mounts.reason;
    const std::string whole = scratch / "whole.wav";
    writeSines(whole, 2, 48000, 96000);
    const std::string bytes = pwtest::readWhole(whole);
    const std::string cut = scratch / "cut.wav";
    // 1,000 frames of 4 bytes short.
    { std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 4000); }
    const EnvironmentValue temporaryFolder("TMPDIR", temporary);
    const std::string out = scratch / "out.wav";
    const ToolRun run =
        runTool("/bin/sh", {"-c", "cat \"$0\" | \"$1\" render \"$2\" - \"$3\"", cut, kPwhost, kPlugin, out}, scratch.path);
    EXPECT_EQ(run.status, 1);
    const size_t line = run.err.find('\n');
    ASSERT_NE(line, std::string::npos) << run.err;
    EXPECT_EQ(run.err.substr(line + 1),
              "pwhost: cannot read '-' as it comes: its header announces 96000 frames, and 95000 came; it is cut short, "
              "and no render is made of it\n");
    EXPECT_FALSE(std::filesystem::exists(out));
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
            const ToolRun run = runTool("/bin/sh", {"-c", "cat \"$0\" | \"$1\" render \"$2\" - \"$3\"", in, kPwhost, kPlugin,
                                                    piped},
                                        scratch.path);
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

} // namespace
