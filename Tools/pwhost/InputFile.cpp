#include "pwhost/InputFile.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>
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

uint32_t bigEndian32(const unsigned char* bytes)
{
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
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
    /// Where the data chunk's size lies, from the file's start (-1 where no data chunk was
    /// found), and what it holds.
    int64_t dataSizeAt = -1;
    uint32_t dataSize = 0;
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

/// The head of a RIFF WAVE file, its bytes got by readBytes(bytes, count, offset) from its
/// start: a file read without moving its place, or the first bytes of a stream.
template <typename Reader>
WaveHead parseWaveHead(const Reader& readBytes)
{
    WaveHead wave;
    unsigned char head[12];
    if (!readBytes(head, sizeof head, 0) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return wave;
    uint32_t blockAlign = 0;
    off_t at = sizeof head;
    unsigned char chunk[8];
    while (readBytes(chunk, sizeof chunk, at)) {
        at += static_cast<off_t>(sizeof chunk);
        const uint32_t size = littleEndian32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            unsigned char format[16];
            if (!readBytes(format, sizeof format, at))
                break;
            wave.hasFormat = true;
            wave.rate = littleEndian32(format + 4);
            blockAlign = static_cast<uint32_t>(format[12]) | static_cast<uint32_t>(format[13]) << 8;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            wave.dataSizeAt = static_cast<int64_t>(at) - 4;
            wave.dataSize = size;
            if (blockAlign > 0 && size != 0 && size != 0xFFFFFFFFu)
                wave.dataFrames = size / blockAlign;
            break;
        }
        at += static_cast<off_t>(size) + (size & 1);
    }
    return wave;
}

WaveHead readWaveHead(int fd)
{
    return parseWaveHead([fd](void* bytes, size_t count, off_t offset) { return readAt(fd, bytes, count, offset); });
}

WaveHead readWaveHead(const std::string& bytes)
{
    return parseWaveHead([&bytes](void* to, size_t count, off_t offset) {
        if (offset < 0 || static_cast<size_t>(offset) + count > bytes.size())
            return false;
        std::memcpy(to, bytes.data() + offset, count);
        return true;
    });
}

/// A size field of 4 bytes that says "unknown, to the end" to libsndfile, in either order of
/// bytes.
constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;

/// Where the head of a stream's sound file, its first bytes head, holds a size of 0 that
/// libsndfile takes at its word, and that a program writing the stream into a pipe left as it
/// could not go back to it: a RIFF WAVE file's RIFF and data sizes, an AU file's data size.
/// Read as it comes, a stream's end is its sound's end, so these are handed to libsndfile as
/// kUnknownSize, which it reads to the end, rather than as an empty file.
std::vector<int64_t> unknownSizesOf(const std::string& head)
{
    std::vector<int64_t> at;
    auto zeroAt = [&head](size_t offset) {
        return head.size() >= offset + 4 && std::all_of(head.begin() + static_cast<std::ptrdiff_t>(offset),
                                                        head.begin() + static_cast<std::ptrdiff_t>(offset + 4),
                                                        [](char c) { return c == 0; });
    };
    const WaveHead wave = readWaveHead(head);
    if (wave.hasFormat && wave.dataSizeAt >= 0 && wave.dataSize == 0) {
        if (zeroAt(4))
            at.push_back(4);
        at.push_back(wave.dataSizeAt);
    }
    if ((head.rfind(".snd", 0) == 0 || head.rfind("dns.", 0) == 0) && zeroAt(8))
        at.push_back(8);
    return at;
}

/// Whether the head of an AIFF or AIFF-C stream, its first bytes head, announces no length:
/// its sound chunk's size is 0 or kUnknownSize, as a program writing into a pipe leaves it.
/// libsndfile counts the frames of such a size (a billion of them for kUnknownSize), though it
/// reads a stream on to its end.
bool aiffAnnouncesNoLength(const std::string& head)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());
    if (head.size() < 12 || head.rfind("FORM", 0) != 0 || (head.compare(8, 4, "AIFF") != 0 && head.compare(8, 4, "AIFC") != 0))
        return false;
    for (size_t at = 12; at + 8 <= head.size();) {
        const uint32_t size = bigEndian32(bytes + at + 4);
        if (head.compare(at, 4, "SSND") == 0)
            return size == 0 || size == kUnknownSize;
        at += 8 + static_cast<size_t>(size) + (size & 1);
    }
    return false;
}

/// The bytes copied at a time into a scratch file.
constexpr size_t kSpoolBlock = size_t{1} << 20;
/// The first bytes of a stream that tell its format and show the structure of its head:
/// libsndfile tells every format it reads from its first 12, the first chunk of a WAV file
/// begins at byte 12, and an Ogg stream's first page head holds 27 bytes and its first lacing
/// value.
constexpr size_t kHeadBytes = 28;
/// The ID3 tags read past, one after another, before a stream must begin its sound.
constexpr int kMostTags = 8;
/// The bytes of an ID3 tag read to check its first frame: the tag's head, an extended head's
/// size, and a frame's head.
constexpr size_t kTagHeadBytes = 24;

bool startsWith(const unsigned char* head, const char* marker)
{
    return std::memcmp(head, marker, std::strlen(marker)) == 0;
}

/// Whether the four bytes at chunk may name a chunk: letters, digits, spaces, punctuation.
bool namesChunk(const unsigned char* chunk)
{
    return std::all_of(chunk, chunk + 4, [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
}

/// The most bytes a first chunk of a RIFF or IFF file holds before its sound (a format, a
/// broadcast extension, a list of texts): far fewer than endless junk's sizes.
constexpr uint32_t kLongestFirstChunk = uint32_t{16} << 20;

/// Whether the first chunk of a RIFF or IFF file, its name and size at chunk, may be one: a
/// name, a size a head holds, and a format chunk of the size of one.
bool firstChunkIsReal(const unsigned char* chunk, uint32_t size)
{
    if (!namesChunk(chunk) || size > kLongestFirstChunk)
        return false;
    return std::memcmp(chunk, "fmt ", 4) != 0 || (size >= 14 && size <= 1024);
}

/// The bytes of the ID3v2 tag whose head (10 bytes) head begins with, footer included; 0 for
/// a head that is no tag's (its version, flags or size bytes out of their ranges).
int64_t id3TagLength(const unsigned char* head)
{
    if (!startsWith(head, "ID3") || head[3] < 2 || head[3] > 4 || head[4] == 0xFF)
        return 0;
    // The flags each version defines are the top ones; the rest are 0.
    const unsigned char undefined = head[3] == 2 ? 0x3F : head[3] == 3 ? 0x1F : 0x0F;
    if ((head[5] & undefined) != 0)
        return 0;
    int64_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if (head[i] >= 0x80)
            return 0;
        size = size << 7 | head[i];
    }
    return 10 + size + (head[3] == 4 && (head[5] & 0x10) != 0 ? 10 : 0);
}

/// Whether the ID3 tag whose first count bytes (at least 10) tag holds begins as taggers
/// write one: its first frame's head (an identifier of capitals and digits, and a size
/// within the tag), or padding of zeros, or nothing. An extended head is taken on its size.
bool id3TagBeginsRight(const unsigned char* tag, size_t count)
{
    const int64_t length = id3TagLength(tag);
    const int64_t body = length - 10 - (tag[3] == 4 && (tag[5] & 0x10) != 0 ? 10 : 0);
    if (body == 0)
        return true;
    const bool extended = tag[3] > 2 && (tag[5] & 0x40) != 0;
    const size_t available = std::min<size_t>(count - 10, static_cast<size_t>(body));
    const unsigned char* frame = tag + 10;
    if (extended)
        return available >= 4 && bigEndian32(frame) < static_cast<uint32_t>(body);
    if (frame[0] == 0)
        return std::all_of(frame, frame + available, [](unsigned char c) { return c == 0; });
    const size_t idLength = tag[3] == 2 ? 3 : 4;
    const size_t headLength = tag[3] == 2 ? 6 : 10;
    if (available < headLength)
        return false;
    if (!std::all_of(frame, frame + idLength, [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }))
        return false;
    const uint32_t size = tag[3] == 2 ? bigEndian32(frame + 2) & 0xFFFFFF : bigEndian32(frame + 4);
    // Version 4 sizes are of seven bits a byte, though some taggers write them whole.
    const uint32_t sevenBits = (size & 0x7F) | (size >> 8 & 0x7F) << 7 | (size >> 16 & 0x7F) << 14 | (size >> 24 & 0x7F) << 21;
    const int64_t room = body - static_cast<int64_t>(headLength);
    return size <= room || (tag[3] == 4 && sevenBits <= room);
}

/// Whether a stream's first kHeadBytes bytes may begin a sound file libsndfile reads: the
/// marks by which libsndfile itself tells its formats (sndfile.c, guess_file_type), with the
/// structure that follows each (a RIFF file's "WAVE" and first chunk, an IFF file's form and
/// first chunk, an Ogg stream's first page, a FLAC stream's STREAMINFO, the fields of the
/// fixed heads), so that a stream of anything else (`yes`, /dev/zero, /dev/urandom, a mark
/// repeated or followed by junk) is refused before it is copied without end. An ID3 tag
/// (id3TagLength) may stand before any of them, and MPEG audio begins with a frame's head
/// rather than a mark.
bool beginsSoundFile(const unsigned char* head)
{
    const unsigned char* h = head;
    auto little32 = [h](size_t at) { return littleEndian32(h + at); };
    auto big32 = [h](size_t at) { return bigEndian32(h + at); };
    auto zeros = [h](size_t from, size_t to) { return std::all_of(h + from, h + to, [](unsigned char c) { return c == 0; }); };
    if (startsWith(head, "RIFF") || startsWith(head, "RF64") || startsWith(head, "BW64"))
        return std::memcmp(head + 8, "WAVE", 4) == 0 && firstChunkIsReal(head + 12, little32(16));
    if (startsWith(head, "RIFX"))
        return std::memcmp(head + 8, "WAVE", 4) == 0 && firstChunkIsReal(head + 12, big32(16));
    if (startsWith(head, "FORM")) {
        for (const char* form : {"AIFF", "AIFC", "8SVX", "16SV"})
            if (std::memcmp(head + 8, form, 4) == 0)
                return firstChunkIsReal(head + 12, big32(16));
        return false;
    }
    // The first page of a logical stream: version 0, the flag of a first page alone, its
    // granule position and sequence number 0, and its first packet (the codec's head) not
    // empty.
    if (startsWith(head, "OggS"))
        return head[4] == 0 && head[5] == 0x02 && zeros(6, 14) && zeros(18, 22) && head[26] > 0 && head[27] > 0;
    // STREAMINFO: blocks of 16 samples or more, the longest no shorter than the shortest, a rate.
    if (startsWith(head, "fLaC")) {
        const unsigned shortest = static_cast<unsigned>(h[8]) << 8 | h[9];
        const unsigned longest = static_cast<unsigned>(h[10]) << 8 | h[11];
        const unsigned rate = static_cast<unsigned>(h[18]) << 12 | static_cast<unsigned>(h[19]) << 4 | h[20] >> 4;
        return (head[4] & 0x7F) == 0 && head[5] == 0 && head[6] == 0 && head[7] == 34 && shortest >= 16 &&
               longest >= shortest && rate > 0;
    }
    if (startsWith(head, "ID3"))
        return id3TagLength(head) > 0;
    // Wave64: the whole of its RIFF identifier, then its WAVE one after the size.
    if (startsWith(head, "riff"))
        return std::memcmp(head, "riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16) == 0 &&
               std::memcmp(head + 24, "wave", 4) == 0;
    // CAF: version 1, no flags, then its description chunk of 32 bytes.
    if (startsWith(head, "caff"))
        return h[4] == 0 && h[5] == 1 && h[6] == 0 && h[7] == 0 && std::memcmp(head + 8, "desc", 4) == 0 &&
               big32(12) == 0 && big32(16) == 32;
    // AU: a data offset past its 24-byte head, an encoding libsndfile knows, channels.
    if (startsWith(head, ".snd"))
        return big32(4) >= 24 && big32(12) >= 1 && big32(12) <= 27 && big32(20) >= 1;
    if (startsWith(head, "dns."))
        return little32(4) >= 24 && little32(12) >= 1 && little32(12) <= 27 && little32(20) >= 1;
    // PAF: version 0, an order of bytes 0 or 1.
    if (startsWith(head, "fap ") || startsWith(head, " paf"))
        return zeros(4, 8) && (little32(8) <= 1 || big32(8) <= 1);
    // NIST SPHERE: its version line, then the head's length in digits on a line of its own.
    if (startsWith(head, "NIST_1A\n"))
        return h[15] == '\n' && std::all_of(h + 8, h + 15, [](unsigned char c) { return c == ' ' || (c >= '0' && c <= '9'); });
    // AVR: mono (0) or stereo (-1), samples of 8 or 16 bits.
    if (startsWith(head, "2BIT"))
        return (big32(12) >> 16 == 0 || big32(12) >> 16 == 0xFFFF) && ((big32(12) & 0xFFFF) == 8 || (big32(12) & 0xFFFF) == 16);
    // PVF: its mark's line, then the channels in digits.
    if (startsWith(head, "PVF1\n"))
        return h[5] >= '1' && h[5] <= '9';
    for (const char* marker : {"Creative Voice File\x1A", "MATLAB 5.0 MAT-file", "Extended Instrument: ", "ALawSoundFile**",
                               "DiamondWare Digitized"})
        if (std::memcmp(head, marker, std::min<size_t>(kHeadBytes, std::strlen(marker))) == 0)
            return true;
    // TXW ("LM89", "53\0\0"), the two heads of MAT4, and HTK, whose third word is 0x00020000.
    if (startsWith(head, "LM89") || (h[0] == '5' && h[1] == '3' && h[2] == 0 && h[3] == 0) ||
        (big32(0) == 0x3E8 && big32(4) == 1 && big32(8) == 1) || (big32(0) == 0 && big32(4) == 0x01000000 && big32(8) == 0x01000000) ||
        big32(8) == 0x00020000)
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

/// The major format (SF_FORMAT_...) a sound file's first kHeadBytes bytes mark, as libsndfile
/// tells it; 0 for a mark this does not name.
int majorFormatOfMark(const unsigned char* head)
{
    if (startsWith(head, "RIFF") || startsWith(head, "RIFX"))
        return SF_FORMAT_WAV;
    if (startsWith(head, "RF64") || startsWith(head, "BW64"))
        return SF_FORMAT_RF64;
    if (startsWith(head, "FORM"))
        return std::memcmp(head + 8, "AIF", 3) == 0 ? SF_FORMAT_AIFF : SF_FORMAT_SVX;
    if (startsWith(head, "riff"))
        return SF_FORMAT_W64;
    if (startsWith(head, "caff"))
        return SF_FORMAT_CAF;
    if (startsWith(head, "fLaC"))
        return SF_FORMAT_FLAC;
    if (startsWith(head, "OggS"))
        return SF_FORMAT_OGG;
    if (startsWith(head, ".snd") || startsWith(head, "dns."))
        return SF_FORMAT_AU;
    if (startsWith(head, "Creative"))
        return SF_FORMAT_VOC;
    if (head[0] == 0xFF && (head[1] & 0xE0) == 0xE0)
        return SF_FORMAT_MPEG;
    return 0;
}

/// Whether libsndfile's sequential read of format (major and subtype) from a pipe gives the
/// frames the same file named gives: so found, format by format, for the formats in use. RF64,
/// CAF, FLAC and the rarer formats are read right only from a file, as are the codecs that
/// keep state across blocks in AU and AIFF (G.72x, GSM); so is MP3, whose read from a pipe
/// reads past the end of one of libsndfile's buffers (AddressSanitizer shows it), whatever
/// samples it gives.
bool readsRightAsItComes(int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    const int subtype = format & SF_FORMAT_SUBMASK;
    switch (major) {
    case SF_FORMAT_OGG:
        // Before the open, where the subtype is not yet known, the container is.
        return subtype == 0 || subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS;
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_W64:
    case SF_FORMAT_AU:
        for (int plain : std::initializer_list<int>{0, SF_FORMAT_PCM_S8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32, SF_FORMAT_PCM_U8,
                          SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE, SF_FORMAT_ULAW, SF_FORMAT_ALAW})
            if (subtype == plain)
                return true;
        return false;
    default:
        return false;
    }
}

/// libsndfile's name of format's major format, with its subtype's where given ("RF64 (RIFF
/// 64)", "AU (Sun/NeXT) of 32kbs G721 ADPCM").
std::string formatName(int format)
{
    SF_FORMAT_INFO major{};
    major.format = format & SF_FORMAT_TYPEMASK;
    std::string name = sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0 && major.name != nullptr
                           ? major.name
                           : "this format";
    SF_FORMAT_INFO subtype{};
    subtype.format = format & SF_FORMAT_SUBMASK;
    if (subtype.format != 0 && sf_command(nullptr, SFC_GET_FORMAT_INFO, &subtype, sizeof subtype) == 0 &&
        subtype.name != nullptr)
        name += std::string(" of ") + subtype.name;
    return name;
}

/// A count of frames no sound file announces (2^40: a month of 384 kHz): libsndfile's count
/// for a stream whose length it takes from a pipe's endless one.
constexpr int64_t kEndlessCount = int64_t{1} << 40;

/// The bytes of the ID3v2 tags at the start of the file fd holds, one after another.
int64_t tagsAtStart(int fd)
{
    int64_t at = 0;
    unsigned char head[10];
    while (readAt(fd, head, sizeof head, static_cast<off_t>(at))) {
        const int64_t tag = id3TagLength(head);
        if (tag == 0)
            break;
        at += tag;
    }
    return at;
}

/// Whether the file fd holds, of length bytes, is FLAC with an ID3v1 block in its last 128
/// bytes, as taggers leave one: the tag is no part of the stream, whose decoder would lose
/// its sync there.
bool isFlacWithId3v1Block(int fd, int64_t length)
{
    constexpr int64_t kBlock = 128;
    unsigned char mark[4];
    unsigned char tail[3];
    const int64_t start = tagsAtStart(fd);
    return length >= start + 4 + kBlock && readAt(fd, mark, sizeof mark, static_cast<off_t>(start)) &&
           std::memcmp(mark, "fLaC", 4) == 0 && readAt(fd, tail, sizeof tail, static_cast<off_t>(length - kBlock)) &&
           std::memcmp(tail, "TAG", 3) == 0;
}

/// Reads up to count bytes of fd into bytes, on through short reads; the bytes read (fewer
/// only at the end), or -1 with errno set.
ssize_t readUpTo(int fd, char* bytes, size_t count)
{
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd, bytes + got, count - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

/// Writes count bytes to a pipe, whole; false where its reader has gone or it fails.
bool sendWhole(int pipe, const char* bytes, size_t count)
{
    return brv::OutputTarget::writeWhole(pipe, bytes, count);
}

} // namespace

/// Hands a stream on through a pipe, as it comes, after the part of it already copied into a
/// scratch file: the bytes of the copy, then those read past it, then the rest of the stream,
/// less the ID3 tags it begins with (libsndfile would read them as sound of a stream), and with
/// the sizes of its head that a writer into a pipe left at 0 handed on as unknown
/// (unknownSizesOf). libsndfile reads the pipe as it reads any stream. A thread of its own
/// writes the pipe, so that the render reads while it waits on the stream; it takes no signal.
class InputFile::Feeder
{
public:
    Feeder(int copy, int64_t copied, std::string readPast, int stream, int64_t tags, std::vector<int64_t> unknownSizes)
        : copy(copy), copied(copied), readPast(std::move(readPast)), stream(stream), skip(tags),
          unknownSizes(std::move(unknownSizes))
    {
        int data[2] = {-1, -1};
        int wake[2] = {-1, -1};
        if (pipe2(data, O_CLOEXEC) != 0 || pipe2(wake, O_CLOEXEC) != 0) {
            const int error = errno;
            for (int fd : {data[0], data[1], wake[0], wake[1], copy, stream})
                if (fd >= 0)
                    close(fd);
            throw Failure(std::string("cannot make a pipe to read the stream as it comes: ") + std::strerror(error));
        }
        reader = data[0];
        writer = data[1];
        wakeReader = wake[0];
        wakeWriter = wake[1];
        sigset_t all;
        sigset_t kept;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &kept);
        thread = std::thread([this] { run(); });
        pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    }
    ~Feeder()
    {
        // The reader's end is closed first by the file that read it: a write waiting on it
        // fails, and a wait on the stream wakes here.
        (void)sendWhole(wakeWriter, "x", 1);
        thread.join();
        for (int fd : {copy, stream, writer, wakeReader, wakeWriter})
            if (fd >= 0)
                close(fd);
    }
    /// The pipe's end to read, the caller's to close.
    int takeReader()
    {
        const int fd = reader;
        reader = -1;
        return fd;
    }
    /// errno of a failed read of the stream, else 0.
    int error() const { return failed.load(); }

private:
    /// Sends the bytes past the tags yet to skip, the unknown sizes among them marked so;
    /// false where the reader has gone.
    bool send(char* bytes, size_t count)
    {
        const auto skipped = static_cast<size_t>(std::min<int64_t>(skip, static_cast<int64_t>(count)));
        skip -= static_cast<int64_t>(skipped);
        char* sound = bytes + skipped;
        const auto length = static_cast<int64_t>(count - skipped);
        for (const int64_t at : unknownSizes)
            for (int64_t i = std::max<int64_t>(at, sent); i < at + 4 && i < sent + length; ++i)
                sound[i - sent] = static_cast<char>(0xFF);
        sent += length;
        return length == 0 || sendWhole(writer, sound, static_cast<size_t>(length));
    }

    void run()
    {
        std::vector<char> block(kSpoolBlock);
        bool going = true;
        for (int64_t at = 0; going && at < copied;) {
            const ssize_t got = pread(copy, block.data(), static_cast<size_t>(std::min<int64_t>(
                                                              static_cast<int64_t>(block.size()), copied - at)),
                                      static_cast<off_t>(at));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                failed = got < 0 ? errno : EIO;
                going = false;
                break;
            }
            going = send(block.data(), static_cast<size_t>(got));
            at += got;
        }
        // The copy is read: its room goes back to the temporary folder.
        close(copy);
        copy = -1;
        going = going && send(readPast.data(), readPast.size());
        readPast = std::string();
        while (going) {
            pollfd ready[2] = {{stream, POLLIN, 0}, {wakeReader, POLLIN, 0}};
            if (poll(ready, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                failed = errno;
                break;
            }
            if (ready[1].revents != 0)
                break;
            const ssize_t got = ::read(stream, block.data(), block.size());
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got < 0)
                failed = errno;
            if (got <= 0)
                break;
            going = send(block.data(), static_cast<size_t>(got));
        }
        // The end of the pipe is the end of the stream.
        close(writer);
        writer = -1;
    }

    int copy;
    int64_t copied;
    std::string readPast;
    int stream;
    int64_t skip;
    std::vector<int64_t> unknownSizes;  // where they lie in the sound file, past the tags
    int64_t sent = 0;                   // the bytes of the sound file sent
    int reader = -1, writer = -1, wakeReader = -1, wakeWriter = -1;
    std::atomic<int> failed{0};
    std::thread thread;
};

/// A stream on its way into a scratch file: what is copied, what was read past the room its
/// file system keeps, and what its head showed.
struct InputFile::Spool
{
    int given = -1;  // the stream
    brv::OutputTarget::ScratchFile scratch;
    int64_t copied = 0;
    int64_t kept = 0;
    int64_t room = 0;  // the size of the scratch file's file system
    // Once the copy came to the room its file system keeps free, what was read goes on as the
    // stream comes, with what was read past the copy first.
    bool full = false;
    std::string readPast;
    int64_t tags = 0;       // the bytes of the ID3 tags the stream begins with
    std::string soundHead;  // the first bytes past them, up to kSoundHeadBytes
    bool soundBegun = false;
    bool ended = false;  // the stream's end was read
};

namespace {

/// The bytes of a stream's sound file (past its tags) kept to read its head from.
constexpr size_t kSoundHeadBytes = 65536;

} // namespace

std::string InputFile::spoolFailure(const std::string& folder, int error) const
{
    return "cannot read '" + path + "': it is copied whole into the temporary folder '" + folder +
           "' to be read, and writing there failed (" + std::strerror(error) + "); TMPDIR may name a folder with more room";
}

int InputFile::openGiven()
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
    streamed = true;
    return given;
}

void InputFile::keep(Spool& spool, const char* bytes, size_t count)
{
    if (spool.soundBegun && spool.soundHead.size() < kSoundHeadBytes)
        spool.soundHead.append(bytes, std::min(count, kSoundHeadBytes - spool.soundHead.size()));
    if (spool.scratch.fd < 0) {
        spool.readPast.append(bytes, count);
        return;
    }
    if (!spool.full && brv::OutputTarget::wouldCrowd(spool.scratch.fd, static_cast<int64_t>(count), spool.kept, spool.room))
        spool.full = true;
    if (spool.full) {
        spool.readPast.append(bytes, count);
    } else if (brv::OutputTarget::writeWhole(spool.scratch.fd, bytes, count)) {
        spool.copied += static_cast<int64_t>(count);
    } else {
        throw Failure(spoolFailure(spool.scratch.folder, errno));
    }
}

void InputFile::lookAtHead(Spool& spool)
{
    // Bytes read and not yet put into the copy, while their structure is looked at.
    std::string pending;
    auto readUpToLength = [&](size_t length) {
        if (pending.size() >= length)
            return;
        const size_t had = pending.size();
        pending.resize(length);
        const ssize_t got = readUpTo(spool.given, pending.data() + had, length - had);
        if (got < 0)
            throw Failure("cannot read '" + path + "': " + std::strerror(errno));
        pending.resize(had + static_cast<size_t>(got));
    };
    auto keepPending = [&](size_t count) {
        keep(spool, pending.data(), count);
        pending.erase(0, count);
    };
    std::vector<char> block(kSpoolBlock);
    // The format is told from the first bytes, before the copy goes on: a stream that is no
    // sound file may have no end. Behind each ID3 tag, the bytes that follow it tell in turn.
    for (int tags = 0;; ++tags) {
        readUpToLength(kHeadBytes);
        const auto* head = reinterpret_cast<const unsigned char*>(pending.data());
        const std::string what = tags == 0 ? "its first bytes" : "the bytes after its ID3 tags";
        // A stream shorter than a head is told by libsndfile.
        if (pending.size() == kHeadBytes && !beginsSoundFile(head))
            throw Failure("cannot read '" + path + "': " + what +
                          " begin no sound file pwhost reads (WAV, FLAC, AIFF, Ogg or another format of libsndfile)");
        const int64_t tag = pending.size() == kHeadBytes ? id3TagLength(head) : 0;
        if (tag == 0) {
            spool.soundBegun = true;
            keepPending(pending.size());
            return;
        }
        if (tags == kMostTags)
            throw Failure("cannot read '" + path + "': it begins with more than " + std::to_string(kMostTags) +
                          " ID3 tags, which no tagger writes");
        readUpToLength(std::max(kHeadBytes, kTagHeadBytes));
        head = reinterpret_cast<const unsigned char*>(pending.data());
        if (!id3TagBeginsRight(head, pending.size()))
            throw Failure("cannot read '" + path + "': " + what + " begin an ID3 tag whose first frame is none");
        spool.tags += tag;
        const size_t inPending = static_cast<size_t>(std::min<int64_t>(tag, static_cast<int64_t>(pending.size())));
        keepPending(inPending);
        for (int64_t left = tag - static_cast<int64_t>(inPending); left > 0;) {
            const ssize_t part = readUpTo(spool.given, block.data(), static_cast<size_t>(std::min<int64_t>(
                                                                         static_cast<int64_t>(block.size()), left)));
            if (part < 0)
                throw Failure("cannot read '" + path + "': " + std::strerror(errno));
            if (part == 0)
                return;
            keep(spool, block.data(), static_cast<size_t>(part));
            left -= part;
        }
    }
}

void InputFile::copyOn(Spool& spool)
{
    std::vector<char> block(kSpoolBlock);
    // Past the copy, or where no scratch file takes one, the sound file's head is still read
    // here, to tell how the rest is read.
    while ((!spool.full && spool.scratch.fd >= 0) || (spool.soundBegun && spool.soundHead.size() < kSoundHeadBytes)) {
        const ssize_t got = ::read(spool.given, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw Failure("cannot read '" + path + "': " + std::strerror(errno));
        if (got == 0) {
            spool.ended = true;
            return;
        }
        keep(spool, block.data(), static_cast<size_t>(got));
    }
}

int InputFile::readTheRest(Spool& spool)
{
    if (spool.ended && !spool.full && spool.scratch.fd >= 0) {
        close(spool.given);
        spool.given = -1;
        lseek(spool.scratch.fd, 0, SEEK_SET);
        const int fd = spool.scratch.fd;
        spool.scratch.fd = -1;
        streamed = false;
        return fd;
    }
    // The rest is read as it comes: only where libsndfile reads its format right from a pipe.
    if (spool.scratch.fd >= 0) {
        asItComes = "its copy in the temporary folder '" + spool.scratch.folder + "' stopped at " +
                    brv::OutputTarget::sizeText(spool.copied) + ", where its file system " +
                    brv::OutputTarget::keptFreeText(spool.kept, spool.room);
        unspooled = asItComes;
    } else {
        unspooled = "no temporary folder takes a copy of it to read as a file (" + spool.scratch.why + ")";
    }
    unspooled += "; TMPDIR may name a folder with more room";
    if (spool.soundHead.size() >= kHeadBytes) {
        const int format = majorFormatOfMark(reinterpret_cast<const unsigned char*>(spool.soundHead.data()));
        if (format != 0 && !readsRightAsItComes(format))
            throw Failure(refusedAsItComes(format));
    }
    soundHead = std::move(spool.soundHead);
    feeder = std::make_unique<Feeder>(spool.scratch.fd, spool.copied, std::move(spool.readPast), spool.given, spool.tags,
                                      unknownSizesOf(soundHead));
    spool.scratch.fd = -1;
    spool.given = -1;
    return feeder->takeReader();
}

std::string InputFile::refusedAsItComes(int format) const
{
    return "cannot read '" + path + "' as it comes: libsndfile reads " + formatName(format) +
           " right only from a file; " + unspooled;
}

int InputFile::openSource()
{
    const int given = openGiven();
    if (!streamed)
        return given;
    // A pipe, a named pipe, a socket, a character device: read once, from the start, and never
    // again. FLAC and others are read by going back and forth, so the stream is first copied
    // whole into a scratch file, which is read as the same file named would be.
    Spool spool;
    spool.given = given;
    spool.scratch = brv::OutputTarget::openScratchFile();
    try {
        lookAtHead(spool);
        copyOn(spool);
        return readTheRest(spool);
    } catch (...) {
        for (int fd : {spool.given, spool.scratch.fd})
            if (fd >= 0)
                close(fd);
        throw;
    }
}

std::string InputFile::rateRange()
{
    return "from " + std::to_string(kLowestRate) + " to " + std::to_string(kHighestRate) + " Hz";
}

namespace {

/// libsndfile's reads of the part of a file before its end that holds its sound.
sf_count_t partLength(void* user)
{
    return static_cast<InputFile::Part*>(user)->length;
}

sf_count_t partSeek(sf_count_t offset, int whence, void* user)
{
    auto* part = static_cast<InputFile::Part*>(user);
    const sf_count_t from = whence == SEEK_CUR ? part->at : whence == SEEK_END ? part->length : 0;
    if (from + offset < 0)
        return -1;
    part->at = from + offset;
    return part->at;
}

sf_count_t partRead(void* bytes, sf_count_t count, void* user)
{
    auto* part = static_cast<InputFile::Part*>(user);
    const sf_count_t wanted = std::min(count, std::max<sf_count_t>(0, part->length - part->at));
    sf_count_t got = 0;
    while (got < wanted) {
        const ssize_t n = pread(part->fd, static_cast<char*>(bytes) + got, static_cast<size_t>(wanted - got),
                                static_cast<off_t>(part->at + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    part->at += got;
    return got;
}

sf_count_t partWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t partTell(void* user)
{
    return static_cast<InputFile::Part*>(user)->at;
}

SF_VIRTUAL_IO kPartIo{partLength, partSeek, partRead, partWrite, partTell};

} // namespace

SNDFILE* InputFile::openSoundFile(SF_INFO& opened)
{
    if (part.length >= 0) {
        part.at = 0;
        return sf_open_virtual(&kPartIo, SFM_READ, &opened, &part);
    }
    return sf_open_fd(source, SFM_READ, &opened, SF_FALSE);
}

InputFile::InputFile(const std::string& path) : path(path)
{
    auto refuseRate = [&](int64_t rate) {
        throw Failure("'" + path + "' has a rate of " + std::to_string(rate) + " Hz; pwhost renders rates " +
                      rateRange());
    };
    source = openSource();
    const WaveHead wave = streamed ? readWaveHead(soundHead) : readWaveHead(source);
    struct stat held{};
    if (!streamed && fstat(source, &held) == 0 && S_ISREG(held.st_mode) && isFlacWithId3v1Block(source, held.st_size)) {
        part.fd = source;
        part.length = held.st_size - 128;
    }
    file = openSoundFile(info);
    if (file == nullptr) {
        close(source);
        source = -1;
        // libsndfile opens no file of rate 0 or past 2^31 - 1, and says only that its own
        // description of the file is incomplete.
        if (wave.hasFormat && (wave.rate < kLowestRate || wave.rate > kHighestRate))
            refuseRate(wave.rate);
        if (!streamed)
            throw Failure("cannot read '" + path + "': " + sf_strerror(nullptr));
        throw Failure("cannot read '" + path + "': " + libraryClause(oneLine(sf_strerror(nullptr))) +
                      ", read as it comes: " + unspooled);
    }
    if (streamed && !readsRightAsItComes(info.format)) {
        const std::string why = refusedAsItComes(info.format);
        sf_close(file);
        file = nullptr;
        close(source);
        source = -1;
        throw Failure(why);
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
    if (const off_t at = part.length >= 0 ? part.at : lseek(source, 0, SEEK_CUR);
        at >= 0 && fstat(source, &held) == 0 && S_ISREG(held.st_mode))
        afterHead = std::max<int64_t>(0, (part.length >= 0 ? part.length : held.st_size) - at);
    // libsndfile answers SF_COUNT_MAX for a file whose length it cannot know, and for a stream
    // a count taken from a pipe's endless length, or 0 from a head written before its length
    // was known; a WAV stream's own head says what it announces, where a capture's announces
    // nothing, as does an AIFF stream's sound chunk of a size 0 or kUnknownSize, of which
    // libsndfile counts a billion frames.
    if (info.frames >= (streamed ? 1 : 0) && info.frames < (streamed ? kEndlessCount : SF_COUNT_MAX))
        announced = info.frames;
    if (streamed && wave.hasFormat)
        announced = wave.dataFrames;
    if (streamed && aiffAnnouncesNoLength(soundHead))
        announced = -1;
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
    if (streamed)
        throw Failure("cannot read '" + path + "' again from its start: it is read as it comes");
    sf_close(file);
    file = nullptr;
    SF_INFO again{};
    if (lseek(source, 0, SEEK_SET) == 0)
        file = openSoundFile(again);
    if (file == nullptr)
        throw Failure("cannot read '" + path + "' again from its start: " + libraryClause(oneLine(sf_strerror(nullptr))));
    if (again.channels != info.channels || again.samplerate != info.samplerate || again.format != info.format) {
        sf_close(file);
        file = nullptr;
        throw Failure("cannot read '" + path + "' again from its start: it changed while it was read");
    }
}

void InputFile::checkWhole(int64_t framesRead) const
{
    if (!streamed || announced < 0 || framesRead == announced)
        return;
    throw Failure("cannot read '" + path + "' as it comes: its header announces " + std::to_string(announced) +
                  (announced == 1 ? " frame" : " frames") + ", and " + std::to_string(framesRead) + " came; " +
                  (framesRead < announced ? "it is cut short, and " : "") + "no render is made of it");
}

int32_t InputFile::read(std::vector<std::vector<double>>& samples, int32_t frames)
{
    const size_t width = static_cast<size_t>(info.channels);
    interleaved.resize(static_cast<size_t>(frames) * width);
    const sf_count_t got = sf_readf_double(file, interleaved.data(), frames);
    if (sf_error(file) != SF_ERR_NO_ERROR)
        throw Failure("cannot read '" + path + "' to its end: " + sf_strerror(file));
    // The pipe a stream comes through as it comes ends where reading the stream failed.
    if (got < frames && feeder != nullptr && feeder->error() != 0)
        throw Failure("cannot read '" + path + "' to its end: " + std::strerror(feeder->error()));
    for (size_t c = 0; c < width; ++c)
        for (sf_count_t i = 0; i < got; ++i)
            samples[c][static_cast<size_t>(i)] = interleaved[static_cast<size_t>(i) * width + c];
    return static_cast<int32_t>(got);
}

} // namespace pwhost
