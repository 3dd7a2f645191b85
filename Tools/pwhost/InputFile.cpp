#include "pwhost/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "Common/OutputTarget.h"
#include "pwhost/Failure.h"

namespace pwhost {

namespace {

uint32_t littleEndian32(const unsigned char* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

/// What a RIFF WAVE file's head says, read here where libsndfile does not tell it: its
/// format chunk's rate (kept for a file libsndfile refuses to open over it), and the frames
/// its data chunk announces.
struct WaveHead
{
    bool hasFormat = false;
    uint32_t rate = 0;
    /// -1 for a chunk size that announces nothing (0 or 0xFFFFFFFF, written by streaming
    /// recorders) or a head that cannot be read. libsndfile counts only the frames present,
    /// so this is where a cut file shows.
    int64_t dataFrames = -1;
};

/// Reads count bytes at offset of fd, whole; false at the end or on an error.
bool readAt(int fd, void* bytes, size_t count, off_t offset)
{
    auto* next = static_cast<unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t got = pread(fd, next, count, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        next += got;
        count -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

/// The head of the file fd holds, read from its start without moving its place.
WaveHead readWaveHead(int fd)
{
    WaveHead wave;
    unsigned char head[12];
    if (!readAt(fd, head, sizeof head, 0) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return wave;
    uint32_t blockAlign = 0;
    off_t at = sizeof head;
    unsigned char chunk[8];
    while (readAt(fd, chunk, sizeof chunk, at)) {
        at += static_cast<off_t>(sizeof chunk);
        const uint32_t size = littleEndian32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            unsigned char format[16];
            if (!readAt(fd, format, sizeof format, at))
                break;
            wave.hasFormat = true;
            wave.rate = littleEndian32(format + 4);
            blockAlign = static_cast<uint32_t>(format[12]) | static_cast<uint32_t>(format[13]) << 8;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (blockAlign > 0 && size != 0 && size != 0xFFFFFFFFu)
                wave.dataFrames = size / blockAlign;
            break;
        }
        at += static_cast<off_t>(size) + (size & 1);
    }
    return wave;
}

/// The bytes copied at a time into a scratch file.
constexpr size_t kSpoolBlock = size_t{1} << 20;
/// The first bytes of a stream that tell its format: libsndfile tells every format it reads
/// from its first 12.
constexpr size_t kHeadBytes = 12;

bool startsWith(const unsigned char* head, const char* marker)
{
    return std::memcmp(head, marker, std::strlen(marker)) == 0;
}

/// Whether a stream's first kHeadBytes bytes may begin a sound file libsndfile reads: the
/// marks by which libsndfile itself tells its formats (sndfile.c, guess_file_type), so that
/// a stream of anything else (`yes`, /dev/zero, /dev/urandom) is refused before it is copied
/// without end. An ID3 tag may stand before any of them, and MPEG audio begins with a
/// frame's head rather than a mark.
bool beginsSoundFile(const unsigned char* head)
{
    for (const char* marker : {"RIFF", "RIFX", "RF64", "BW64", "riff", "FORM", "FRM8", ".snd", "dns.", "fap ", " paf",
                               "NIST", "Creative", "MATLAB 5", "PVF1", "Extended Ins", "caff", "OggS", "ALawSoundFil",
                               "DiamondWare ", "LM89", "fLaC", "2BIT", "ID3"})
        if (startsWith(head, marker))
            return true;
    const unsigned char* h = head;
    auto bytes = [h](std::initializer_list<int> expected) {
        size_t at = 0;
        for (int byte : expected)
            if (h[at++] != byte)
                return false;
        return true;
    };
    // TXW ("53\0\0"), the two heads of MAT4, and HTK, whose third word is 0x00020000.
    if (bytes({'5', '3', 0, 0}) || bytes({0, 0, 0x03, 0xE8, 0, 0, 0, 1, 0, 0, 0, 1}) ||
        bytes({0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}) || (h[8] == 0 && h[9] == 2 && h[10] == 0 && h[11] == 0))
        return true;
    // IRCAM in either byte order, SDS (a MIDI sample dump), MPC2K.
    if ((h[0] == 0x64 && h[1] == 0xA3 && (h[2] & 0xF8) == 0 && h[3] == 0) ||
        (h[0] == 0 && (h[1] & 0xF8) == 0 && h[2] == 0xA3 && h[3] == 0x64) ||
        (h[0] == 0xF0 && h[1] == 0x7E && (h[2] & 0x80) == 0 && h[3] == 0x01) || (h[0] == 1 && h[1] == 4))
        return true;
    // An MPEG audio frame: 11 bits of sync, a layer, a bit rate and a sample rate that exist.
    return h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && (h[1] & 0x06) != 0 && (h[2] & 0xF0) != 0xF0 &&
           (h[2] & 0x0C) != 0x0C;
}

} // namespace

std::string InputFile::spoolFailure(const std::string& folder, int error) const
{
    return "cannot read '" + path + "': it is copied whole into the temporary folder '" + folder +
           "' to be read, and writing there failed (" + std::strerror(error) + "); TMPDIR may name a folder with more room";
}

int InputFile::openSource(std::string& unspooled)
{
    const int given = path == "-" ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (given < 0)
        throw Failure("cannot read '" + path + "': " + std::strerror(errno));
    struct stat source{};
    if (fstat(given, &source) == 0 && (S_ISREG(source.st_mode) || S_ISBLK(source.st_mode)))
        return given;
    // A terminal would be waited on for a sound file nobody types, as one on standard output
    // would be sent the sound's bytes.
    if (isatty(given) == 1) {
        close(given);
        throw Failure("cannot read '" + path + "': " +
                      (path == "-" ? "standard input is a terminal; redirect a sound file or a pipe into it (< in.wav)"
                                   : "it is a terminal, not a sound file"));
    }
    // A pipe, a named pipe, a socket, a character device: read once, from the start, and never
    // again. FLAC and others are read by going back and forth, so the stream is first copied
    // whole into a scratch file, which is read as the same file named would be.
    const brv::OutputTarget::ScratchFile scratch = brv::OutputTarget::openScratchFile();
    if (scratch.fd < 0) {
        unspooled = "no temporary folder takes a copy of it to read as a file (" + scratch.why + ")";
        return given;
    }
    std::vector<char> block(kSpoolBlock);
    // The format is told from the first bytes, before the copy goes on: a stream that is no
    // sound file may have no end, and would fill the temporary folder's disk first.
    size_t head = 0;
    while (head < kHeadBytes) {
        const ssize_t got = ::read(given, block.data() + head, kHeadBytes - head);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        head += static_cast<size_t>(got);
    }
    if (head == kHeadBytes && !beginsSoundFile(reinterpret_cast<const unsigned char*>(block.data()))) {
        close(given);
        close(scratch.fd);
        throw Failure("cannot read '" + path + "': its first bytes begin no sound file pwhost reads (WAV, FLAC, "
                      "AIFF, Ogg or another format of libsndfile)");
    }
    if (!brv::OutputTarget::writeWhole(scratch.fd, block.data(), head)) {
        const int error = errno;
        close(given);
        close(scratch.fd);
        throw Failure(spoolFailure(scratch.folder, error));
    }
    for (;;) {
        const ssize_t got = ::read(given, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || (got > 0 && !brv::OutputTarget::writeWhole(scratch.fd, block.data(), static_cast<size_t>(got)))) {
            const int error = errno;
            close(given);
            close(scratch.fd);
            throw Failure(got < 0 ? "cannot read '" + path + "': " + std::strerror(error)
                                  : spoolFailure(scratch.folder, error));
        }
        if (got == 0)
            break;
    }
    close(given);
    lseek(scratch.fd, 0, SEEK_SET);
    return scratch.fd;
}

std::string InputFile::rateRange()
{
    return "from " + std::to_string(kLowestRate) + " to " + std::to_string(kHighestRate) + " Hz";
}

InputFile::InputFile(const std::string& path) : path(path)
{
    auto refuseRate = [&](int64_t rate) {
        throw Failure("'" + path + "' has a rate of " + std::to_string(rate) + " Hz; pwhost renders rates " +
                      rateRange());
    };
    std::string unspooled;
    source = openSource(unspooled);
    const WaveHead wave = readWaveHead(source);
    file = sf_open_fd(source, SFM_READ, &info, SF_FALSE);
    if (file == nullptr) {
        close(source);
        source = -1;
        // libsndfile opens no file of rate 0 or past 2^31 - 1, and says only that its own
        // description of the file is incomplete.
        if (wave.hasFormat && (wave.rate < kLowestRate || wave.rate > kHighestRate))
            refuseRate(wave.rate);
        if (unspooled.empty())
            throw Failure("cannot read '" + path + "': " + sf_strerror(nullptr));
        throw Failure("cannot read '" + path + "': " + libraryClause(oneLine(sf_strerror(nullptr))) +
                      ", read as it comes: " + unspooled);
    }
    if (info.samplerate < kLowestRate || info.samplerate > kHighestRate) {
        sf_close(file);
        file = nullptr;
        close(source);
        source = -1;
        refuseRate(info.samplerate);
    }
    // What opening read is the head; a file that holds more, yet gives no frame, is cut short
    // before its first whole block of sound (an Ogg page, a FLAC frame).
    struct stat held{};
    if (const off_t at = lseek(source, 0, SEEK_CUR); at >= 0 && fstat(source, &held) == 0 && S_ISREG(held.st_mode))
        afterHead = std::max<int64_t>(0, held.st_size - at);
    // libsndfile answers SF_COUNT_MAX for a file whose length it cannot know.
    if (info.frames >= 0 && info.frames < SF_COUNT_MAX)
        announced = info.frames;
    announced = std::max<int64_t>(announced, wave.dataFrames);
    map.resize(static_cast<size_t>(info.channels));
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) != SF_TRUE)
        map.clear();
}

InputFile::~InputFile()
{
    if (file != nullptr)
        sf_close(file);
    if (source >= 0)
        close(source);
}

void InputFile::rewind()
{
    // Opened again rather than sought back: libsndfile cannot seek back to the start of some
    // files it reads through, such as FLAC behind an ID3 tag. The source is a file (named, or
    // the scratch copy of a stream), read again from its first byte.
    sf_close(file);
    file = nullptr;
    SF_INFO again{};
    if (lseek(source, 0, SEEK_SET) == 0)
        file = sf_open_fd(source, SFM_READ, &again, SF_FALSE);
    if (file == nullptr)
        throw Failure("cannot read '" + path + "' again from its start: " + libraryClause(oneLine(sf_strerror(nullptr))));
    if (again.channels != info.channels || again.samplerate != info.samplerate || again.format != info.format) {
        sf_close(file);
        file = nullptr;
        throw Failure("cannot read '" + path + "' again from its start: it changed while it was read");
    }
}

int32_t InputFile::read(std::vector<std::vector<double>>& samples, int32_t frames)
{
    const size_t width = static_cast<size_t>(info.channels);
    interleaved.resize(static_cast<size_t>(frames) * width);
    const sf_count_t got = sf_readf_double(file, interleaved.data(), frames);
    if (sf_error(file) != SF_ERR_NO_ERROR)
        throw Failure("cannot read '" + path + "' to its end: " + sf_strerror(file));
    for (size_t c = 0; c < width; ++c)
        for (sf_count_t i = 0; i < got; ++i)
            samples[c][static_cast<size_t>(i)] = interleaved[static_cast<size_t>(i) * width + c];
    return static_cast<int32_t>(got);
}

} // namespace pwhost
