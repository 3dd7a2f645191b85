// What the tests of pwhost share: running it as a new user or a plain user, the sound files
// they feed it and read back, and the small file systems and folders they make.

#pragma once

#include <FLAC/stream_decoder.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sndfile.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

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
#include <type_traits>
#include <utility>
#include <vector>

#include "ToolProcess.h"
#include "pwhost/OutputFile.h"

namespace pwhosttest {

using pwtest::EnvironmentValue;
using pwtest::runTool;
using pwtest::ScratchFolder;
using pwtest::ToolRun;

const std::string kPwhost = PW_PWHOST_PATH;
const std::string kPlugin = PW_PLUGIN_PATH;

inline ToolRun pwhost(const ScratchFolder& scratch, const std::vector<std::string>& args, rlim_t addressSpace = 0)
{
    return runTool(kPwhost, args, scratch.path, addressSpace);
}

/// A shell line that pipes a file, $0, into the standard input ("-") of $1, pwhost, to render
/// with the plug-in $2 into $3.
const char* const kPipedRender = "cat \"$0\" | \"$1\" render \"$2\" - \"$3\"";

/// Renders in, piped into pwhost's standard input, into out.
inline ToolRun renderPiped(const ScratchFolder& scratch, const std::string& in, const std::string& out)
{
    return runTool("/bin/sh", {"-c", kPipedRender, in, kPwhost, kPlugin, out}, scratch.path);
}

/// A sound file of channels channels, each a sine of its own pitch at a quarter of full scale.
inline void writeSines(const std::string& path, int channels, int rate, int64_t frames, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16)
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

/// A file at 48 kHz of channels channels in format, its samples given a frame at a time, one
/// of each channel in turn. Call through ASSERT_NO_FATAL_FAILURE.
template <typename Sample>
inline void writeInterleaved(const std::string& path, int channels, const std::vector<Sample>& samples, int format)
{
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels));
    if constexpr (std::is_same_v<Sample, float>) {
        ASSERT_EQ(sf_writef_float(file, samples.data(), frames), frames);
    } else {
        ASSERT_EQ(sf_writef_double(file, samples.data(), frames), frames);
    }
    sf_close(file);
}

/// A float WAV file at 48 kHz of frames stereo frames, given as left and right in turn.
inline void writeFrames(const std::string& path, const std::vector<float>& frames)
{
    writeInterleaved(path, 2, frames, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
}

/// A mono sine at 8 kHz, seconds long, that every user may read, as a plain user's runs
/// (runAsPlainUser) do. Call through ASSERT_NO_FATAL_FAILURE.
inline void writeReadableSine(const std::string& path, int64_t seconds, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16)
{
    writeSines(path, 1, 8000, 8000 * seconds, format);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
}

/// Two seconds at 48 kHz of a stereo sine holding a NaN at frame 1000 of channel 1, +Inf at
/// frame 5000 of channel 2 and -Inf at frame 7000 of channel 1, in a float WAV file.
inline void writeDamaged(const std::string& path)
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
inline std::vector<std::vector<double>> readChannels(const std::string& path)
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

inline FlacDecoding decodeFlac(const std::string& path)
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

inline double peakOf(const std::vector<double>& samples)
{
    double peak = 0.0;
    for (double sample : samples)
        peak = std::max(peak, std::fabs(sample));
    return peak;
}

/// Expects exit 1 and exactly line (with "pwhost: " and a line break) on stderr, nothing on stdout.
inline void expectRefusal(const ToolRun& run, const std::string& line)
{
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "pwhost: " + line + "\n");
    EXPECT_EQ(run.out, "");
}

inline void expectSuccess(const ToolRun& run)
{
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

inline bool holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

inline bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

/// The user and group a plain user's runs take when the tests run as root: nobody's.
constexpr uid_t kPlainUser = 65534;
constexpr gid_t kPlainGroup = 65534;
const char* const kSetpriv = "/usr/bin/setpriv";

/// Runs program with args as a plain user: as this one, or as nobody when root runs the tests.
/// whileRunning, when given, is called with the child's id as runTool calls it.
inline ToolRun runAsPlainUser(const ScratchFolder& scratch, const std::string& program, const std::vector<std::string>& args,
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
inline bool plainUserReaches(const ScratchFolder& scratch, const std::string& pwhost, const std::string& plugin)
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
inline PlainUserTools plainUserTools(const ScratchFolder& scratch)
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

/// What a test of a plain user's long render needs: the tools that user runs (plainUserTools:
/// scratch becomes that user's to enter) and its input, in.wav in scratch. reason says why the
/// test cannot run here; empty when it can.
struct PlainUserLongRender : PlainUserTools
{
    explicit PlainUserLongRender(const ScratchFolder& scratch) : PlainUserTools(plainUserTools(scratch)), in(scratch / "in.wav")
    {
    }
    /// Writes the input, ten minutes of a mono sine at 8 kHz that the plain user may read: some
    /// 19 MB of render, whose writing and copying last long enough to be seen and interrupted.
    /// Call through ASSERT_NO_FATAL_FAILURE once the test is known to run.
    void writeInput() const { writeReadableSine(in, 600); }

    const std::string in;
};

/// Gives path to the plain user runAsPlainUser runs as (the link itself for a link).
inline void giveToPlainUser(const std::string& path)
{
    if (geteuid() == 0) {
        ASSERT_EQ(lchown(path.c_str(), kPlainUser, kPlainGroup), 0) << path << ": " << std::strerror(errno);
    }
}

/// Makes a folder (mode 755) that is the plain user's, for that user's runs to write in. Call
/// through ASSERT_NO_FATAL_FAILURE.
inline void makePlainUsersFolder(const std::string& path)
{
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    giveToPlainUser(path);
}

/// Whether the file system of folder makes files without a name (O_TMPFILE).
inline bool offersUnnamedFiles(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

/// The size of a file that child has open for writing in folder (named or not yet), other
/// than the names ignored; -1 while it has none.
inline off_t sizeOfFileBeingWritten(pid_t child, const std::string& folder, const std::vector<std::string>& ignored)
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

inline mode_t modeOf(const std::string& path)
{
    struct stat file{};
    return lstat(path.c_str(), &file) == 0 ? file.st_mode : 0;
}

inline mode_t newFileMode()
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
inline std::string noTemporaryFolderReasons(const std::string& missing)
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
inline std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

/// count bytes that differ from one place to the next, so that a file written over shows.
inline std::string oldBytes(size_t count)
{
    std::string bytes(count, '\0');
    uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

/// Writes in.wav into scratch with a symbolic link to it, symlink.wav; returns its bytes.
inline std::string writeInputAndLink(const ScratchFolder& scratch)
{
    const std::string in = scratch / "in.wav";
    writeSines(in, 2, 48000, 4800);
    EXPECT_EQ(symlink(in.c_str(), (scratch / "symlink.wav").c_str()), 0) << std::strerror(errno);
    return pwtest::readWhole(in);
}

/// A file's channel map (SF_CHANNEL_MAP_...), empty where it has none; format gets its format.
inline std::vector<int> channelMapOf(const std::string& path, int* format = nullptr)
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

/// The sanitizers reserve terabytes of address space for their shadow memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr rlim_t kAddressSpaceLimit = 0;
#else
/// Room for pwhost, the plug-in and its libraries (about 120 MB), far below what a buffer
/// for a header's claim of 2^28 frames would take.
constexpr rlim_t kAddressSpaceLimit = rlim_t{512} << 20;
#endif

// Long enough at 8x oversampling for a render of more than a second: some 3 s in the Release
// build, where the sanitizers' build takes 50 times as long.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kProgressSeconds = 60;
#else
constexpr int kProgressSeconds = 600;
#endif

/// The level a report line gives after its label ("peak "), as the text it prints.
inline std::string reportedLevel(const std::string& report, const std::string& line, const std::string& label)
{
    const size_t at = report.find(line);
    const size_t from = at == std::string::npos ? at : report.find(label, at);
    const size_t end = from == std::string::npos ? from : report.find(" dBFS", from);
    return end == std::string::npos ? std::string() : report.substr(from + label.size(), end - from - label.size());
}

inline std::string dBText(double amplitude)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", 20.0 * std::log10(amplitude));
    return text;
}

/// Whether child, a render, is underway: it has data in a file of one of folders open (other
/// than the files ignored, such as its input), or, where this process may not see the
/// descriptors of another user's process (root without the right to trace), it has spent
/// half a second of processor time, some five times what loading the plug-in takes.
inline bool renderUnderway(pid_t child, const std::vector<std::string>& folders, const std::vector<std::string>& ignored = {})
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

/// "4.8 MB": a size as pwhost gives the room a render needs, rounded up to the tenth.
inline std::string megabytesText(int64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", std::ceil(static_cast<double>(bytes) / 1e5) / 10.0);
    return text;
}

/// The factory preset `make demo` renders with: the Makefile's DEMO_PRESET; empty when the
/// Makefile names none.
inline std::string demoPreset()
{
    std::ifstream makefile(std::string(PW_SOURCE_DIR) + "/Makefile");
    const std::string key = "DEMO_PRESET := ";
    for (std::string line; std::getline(makefile, line);)
        if (line.rfind(key, 0) == 0)
            return line.substr(key.size());
    return {};
}

/// The power of a file's frames from to to (both channels together).
inline double powerOf(const std::vector<std::vector<double>>& channels, int64_t from, int64_t to)
{
    double sum = 0.0;
    for (const std::vector<double>& channel : channels)
        for (int64_t i = from; i < to && i < static_cast<int64_t>(channel.size()); ++i)
            sum += channel[static_cast<size_t>(i)] * channel[static_cast<size_t>(i)];
    return sum;
}

inline double changeDb(const std::vector<std::vector<double>>& in, const std::vector<std::vector<double>>& out, int64_t from,
                int64_t to)
{
    return 10.0 * std::log10(powerOf(out, from, to) / powerOf(in, from, to));
}

/// A file at 48 kHz of four hits a second apart (sines of 1 kHz that die away), each scaled
/// in its first 10 ms by attack[hit] and from 60 to 200 ms by ring[hit].
inline void writeHits(const std::string& path, const std::vector<double>& attack, const std::vector<double>& ring)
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

/// A file at 48 kHz of hits (sines of 1 kHz at 0.3 of full scale that die away) starting at
/// the frames given; a hit with a cut falls to digital silence that many frames in, the others
/// ring on to the next. Every sample is scaled by gain.
inline void writeHitsAt(const std::string& path, int64_t frames, const std::vector<std::pair<int64_t, int64_t>>& hits,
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

/// The bytes of an ID3v2.4 tag of padding bytes of padding alone, as a tagger puts before a
/// FLAC stream.
inline std::string id3Tag(uint32_t padding)
{
    std::string tag = "ID3";
    tag += std::string{'\x04', '\x00', '\x00'};
    // Its size in four bytes of seven bits each.
    for (int shift : {21, 14, 7, 0})
        tag += static_cast<char>((padding >> shift) & 0x7F);
    return tag + std::string(padding, '\0');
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

inline TerminalRun runOnTerminal(const ScratchFolder& scratch, const std::vector<std::string>& args)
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

/// A watch for runTool that keeps in least the fewest blocks found free in folder's file
/// system while the run lasts.
inline std::function<void(pid_t)> leastFreeIn(const std::string& folder, int64_t& least)
{
    return [&folder, &least](pid_t) {
        struct statvfs room{};
        if (statvfs(folder.c_str(), &room) == 0)
            least = std::min(least, static_cast<int64_t>(room.f_bavail));
    };
}

/// The head of a WAV stream of unknown length, as a capture program writes it into a pipe:
/// 48 kHz, stereo, 16-bit, its sizes the largest (read to the end).
inline std::string captureHead()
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

/// A temporary folder of 16 MB, "tmp" in scratch, mounted for one test: less than the 64 MB a
/// copy of a stream leaves free, so that every stream piped in is read as it comes.
class SmallTemporaryFolder
{
public:
    explicit SmallTemporaryFolder(const ScratchFolder& scratch)
        : path(scratch / "tmp"), canMount(mounts.reason.empty()), made(canMount && mounts.tmpfs(path, "size=16m,mode=1777"))
    {
    }
    /// Whether this process may mount file systems of a test's own (PrivateMounts): a test
    /// that needs the folder is skipped where not.
    bool mountable() const { return canMount; }
    bool mounted() const { return made; }
    /// Why it is not mounted; empty where it is.
    const std::string& reason() const { return mounts.reason; }
    /// What pwhost says of a stream's copy there, which stops at once.
    std::string copyStopped() const
    {
        return "its copy in the temporary folder '" + path +
               "' stopped at 0 KB, where its file system keeps all of its 16.8 MB free: a copy leaves a tenth of a "
               "file system free, and no less than 64.0 MB";
    }

    const std::string path;

private:
    PrivateMounts mounts;
    const bool canMount;
    const bool made;
};

/// libsndfile's name of the major format of format ("RF64 (RIFF 64)"), as pwhost names it.
inline std::string majorFormatName(int format)
{
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    return sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name != nullptr ? info.name : "";
}

/// The bytes of an ID3v2.3 tag holding a title frame, of length bytes in all (at least 22),
/// as a tagger writes one.
inline std::string id3TitleTag(size_t length)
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
inline std::string id3v1Block()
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

} // namespace pwhosttest
