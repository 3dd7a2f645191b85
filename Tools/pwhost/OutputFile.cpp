#include "pwhost/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "pwhost/Failure.h"

namespace pwhost {

namespace {

/// The temporary file an interrupt removes; empty while there is none. A fixed array: the
/// signal handler may only read memory that never moves.
char g_pendingPath[4096];
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

void removePending(int signal)
{
    if (g_pendingPath[0] != 0)
        unlink(g_pendingPath);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

void OutputFile::checkPlace(const std::string& path, const std::string& inputPath)
{
    const std::string folder = folderOf(path);
    struct stat place{};
    if (stat(folder.c_str(), &place) != 0 || !S_ISDIR(place.st_mode))
        throw Failure("cannot write '" + path + "': the folder '" + folder + "' does not exist");
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        throw Failure("cannot write '" + path + "': the folder '" + folder + "' is not writable");
    struct stat output{}, input{};
    if (stat(path.c_str(), &output) != 0)
        return;
    if (S_ISDIR(output.st_mode))
        throw Failure("cannot write '" + path + "': it is a folder");
    if (stat(inputPath.c_str(), &input) == 0 && input.st_dev == output.st_dev && input.st_ino == output.st_ino)
        throw Failure("'" + path + "' is the input file itself: choose another output");
}

OutputFile::OutputFile(const std::string& path, int rate, int channels) : path(path), channels(channels)
{
    const std::string folder = folderOf(path);
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = folder + "/." + name + ".pwhost-XXXXXX";
    if (pattern.size() >= sizeof g_pendingPath)
        throw Failure("cannot write '" + path + "': its name is too long");
    for (int signal : kInterrupts)
        std::signal(signal, removePending);
    // mkstemp fills in the name where the handler reads it, so that no interrupt falls
    // between the file's making and the handler's knowing it.
    std::memcpy(g_pendingPath, pattern.c_str(), pattern.size() + 1);
    const int fd = mkstemp(g_pendingPath);
    if (fd < 0) {
        g_pendingPath[0] = 0;
        throw Failure("cannot write '" + path + "': " + std::strerror(errno));
    }
    temporaryPath = g_pendingPath;
    // mkstemp makes the file private; the output gets the mode of any new file.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
    file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (file == nullptr) {
        close(fd);
        const std::string reason = sf_strerror(nullptr);
        discard();
        throw Failure("cannot write '" + path + "': " + reason);
    }
    // Below 4 GB the file is a plain WAV, which every program reads.
    sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    // A peak chunk carries the time of writing: without it one render is one file.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

OutputFile::~OutputFile()
{
    discard();
}

void OutputFile::discard()
{
    if (file != nullptr)
        sf_close(file);
    file = nullptr;
    if (!temporaryPath.empty())
        unlink(temporaryPath.c_str());
    temporaryPath.clear();
    g_pendingPath[0] = 0;
}

void OutputFile::write(const std::vector<std::vector<double>>& samples, int32_t offset, int32_t frames)
{
    const size_t width = static_cast<size_t>(channels);
    interleaved.resize(static_cast<size_t>(frames) * width);
    for (size_t c = 0; c < width; ++c)
        for (int32_t i = 0; i < frames; ++i)
            interleaved[static_cast<size_t>(i) * width + c] =
                static_cast<float>(samples[c][static_cast<size_t>(offset + i)]);
    if (sf_writef_float(file, interleaved.data(), frames) != frames)
        throw Failure("cannot write '" + path + "': " + sf_strerror(file));
}

void OutputFile::commit()
{
    const int closed = sf_close(file);
    file = nullptr;
    if (closed != 0)
        throw Failure("cannot write '" + path + "': " + sf_error_number(closed));
    if (std::rename(temporaryPath.c_str(), path.c_str()) != 0)
        throw Failure("cannot write '" + path + "': " + std::strerror(errno));
    temporaryPath.clear();
    g_pendingPath[0] = 0;
}

} // namespace pwhost
