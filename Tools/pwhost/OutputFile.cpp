#include "pwhost/OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "Common/OutputTarget.h"
#include "pwhost/Failure.h"

namespace pwhost {

namespace {

enum class Kind { None, Wav, Flac, Ogg, Aiff };

struct Extension
{
    const char* name;
    Kind kind;
};

const Extension kExtensions[] = {
    {"wav", Kind::Wav}, {"flac", Kind::Flac}, {"ogg", Kind::Ogg}, {"aif", Kind::Aiff}, {"aiff", Kind::Aiff},
};

/// The most sample bytes a plain WAV file holds: its sizes are 32-bit, and its head (some
/// 80 bytes from libsndfile) counts in the outer one.
constexpr int64_t kWavDataLimit = int64_t{0xFFFFFFFF} - 4096;
/// The size a WAV stream's head gives when the length is not known: the largest, which
/// readers of streams take as "read to the end".
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;
/// How much of a file's start holds its head, chunks before the samples included.
constexpr size_t kHeadRoom = 4096;
constexpr int kBytesPerSample = 4;
/// A 24-bit sample's full scale, and its largest value.
constexpr double kFullScale24 = 8388608.0;
constexpr int32_t kLargest24 = 8388607;
/// A FLAC stream opens with "fLaC" and the head of its STREAMINFO block (type 0, 34 bytes
/// long), whose total frame count is the low 36 bits of the big-endian 64 that begin at byte
/// 18: the low half of byte 21 and bytes 22 to 25. 0 there means "unknown".
constexpr uint8_t kFlacStreamInfoHead[8] = {'f', 'L', 'a', 'C', 0, 0, 0, 34};
constexpr size_t kFlacCountsStart = 21;
constexpr size_t kFlacCountsEnd = 26;
constexpr int64_t kFlacMostFrames = (int64_t{1} << 36) - 1;
/// The frames decoded at a time for the report.
constexpr sf_count_t kDecodeBlock = 4096;

/// The extension of the name's last part, in lower case; empty for none.
std::string extensionOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return std::string();
    std::string extension = name.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

/// The format a checked output's name gives: its extension's, or WAV for a stream named
/// without one ("-", /dev/stdout); Kind::None where pwhost writes no such format.
Kind formatOf(const std::string& path)
{
    const std::string extension = extensionOf(path);
    for (const Extension& known : kExtensions)
        if (extension == known.name)
            return known.kind;
    return extension.empty() && brv::OutputTarget::isStreamName(path) ? Kind::Wav : Kind::None;
}

uint32_t readLittle32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void writeLittle32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

/// The offset of the first chunk id in head (from byte 12 of a RIFF or RF64 file) before the
/// samples, or -1.
int64_t findChunk(const uint8_t* head, size_t size, const char* id)
{
    for (size_t at = 12; at + 8 <= size;) {
        if (std::memcmp(head + at, id, 4) == 0)
            return static_cast<int64_t>(at);
        if (std::memcmp(head + at, "data", 4) == 0)
            return -1;
        const uint64_t length = readLittle32(head + at + 4);
        at += 8 + length + (length & 1);
    }
    return -1;
}

/// The place libsndfile's virtual I/O moves to from position in a file of end bytes; -1
/// before the start.
sf_count_t movedTo(sf_count_t position, sf_count_t end, sf_count_t offset, int whence)
{
    const sf_count_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position : end;
    return from + offset < 0 ? -1 : from + offset;
}

/// A file read from its start through a descriptor, for libsndfile's virtual I/O: pread
/// leaves the descriptor's own place to its writer.
struct DescriptorSource
{
    int fd = -1;
    sf_count_t position = 0;
};

DescriptorSource* sourceOf(void* user)
{
    return static_cast<DescriptorSource*>(user);
}

sf_count_t sourceLength(void* user)
{
    struct stat file{};
    return fstat(sourceOf(user)->fd, &file) == 0 ? file.st_size : -1;
}

sf_count_t sourceSeek(sf_count_t offset, int whence, void* user)
{
    DescriptorSource& source = *sourceOf(user);
    const sf_count_t to = movedTo(source.position, sourceLength(user), offset, whence);
    if (to >= 0)
        source.position = to;
    return to;
}

sf_count_t sourceRead(void* bytes, sf_count_t count, void* user)
{
    DescriptorSource& source = *sourceOf(user);
    ssize_t got = -1;
    do
        got = pread(source.fd, bytes, static_cast<size_t>(count), static_cast<off_t>(source.position));
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return 0;
    source.position += got;
    return got;
}

sf_count_t sourceWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t sourceTell(void* user)
{
    return sourceOf(user)->position;
}

/// Decodes the sound file fd holds, from its start, into levels, counting the samples past
/// full scale; returns why it cannot, or empty.
std::string decodeLevels(int fd, Levels& levels, int64_t& pastFullScale)
{
    static SF_VIRTUAL_IO io{sourceLength, sourceSeek, sourceRead, sourceWrite, sourceTell};
    DescriptorSource source{fd};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &source);
    if (file == nullptr)
        return sf_strerror(nullptr);
    levels = Levels();
    pastFullScale = 0;
    std::vector<float> block(static_cast<size_t>(kDecodeBlock * info.channels));
    for (sf_count_t got; (got = sf_readf_float(file, block.data(), kDecodeBlock)) > 0;)
        for (size_t i = 0; i < static_cast<size_t>(got * info.channels); ++i) {
            levels.add(block[i]);
            pastFullScale += std::fabs(block[i]) > 1.0f ? 1 : 0;
        }
    const std::string why = sf_error(file) != SF_ERR_NO_ERROR ? sf_strerror(file) : "";
    sf_close(file);
    return why;
}

} // namespace

/// libsndfile writes a WAV file's head first with no length, then goes back at the end to
/// give it. A stream cannot go back: the head waits here until the first samples come and
/// goes out with the lengths the render announced (or "unknown"); later rewrites of what
/// has gone out are dropped. A FLAC stream goes out as it comes, its head giving from the
/// start the frame count announced (where known) and saying the checksum is unknown; the
/// encoder's rewrite of the head at the end is dropped, never appended. An Ogg stream goes
/// out as it comes, and a copy of it goes to a scratch file, to be decoded for the report.
struct OutputFile::Stream
{
    brv::OutputTarget* target = nullptr;
    int64_t frames = -1;
    int channels = 0;
    int64_t position = 0;       // where libsndfile believes it writes
    int64_t end = 0;            // how long it believes the file is
    std::vector<uint8_t> head;  // the bytes held before the samples
    int64_t sent = 0;           // the bytes that went out
    bool headSent = false;
    int error = 0;              // errno of a failed write, else 0
    bool flac = false;          // a FLAC stream, whose head takes the frame count
    uint8_t flacHead[kFlacCountsEnd] = {};  // its first bytes as they went out
    int copy = -1;              // the scratch file that keeps what went out, owned; or -1
    int copyError = 0;          // errno of a failed write to it, else 0

    ~Stream()
    {
        if (copy >= 0)
            close(copy);
    }

    /// Whether the head ends where the samples begin: it is whole.
    bool headWhole() const
    {
        return head.size() >= 44 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
               std::memcmp(&head[head.size() - 8], "data", 4) == 0;
    }
    /// Sends the head, with the announced lengths when lengths is true.
    bool sendHead(bool lengths)
    {
        headSent = true;
        if (!headWhole()) {
            error = EINVAL;
            return false;
        }
        const size_t size = head.size();
        const int64_t bytes = frames * channels * kBytesPerSample;
        const bool known = frames >= 0 && bytes <= kWavDataLimit;
        if (lengths) {
            writeLittle32(&head[4], known ? static_cast<uint32_t>(size - 8 + static_cast<size_t>(bytes)) : kUnknownSize);
            writeLittle32(&head[size - 4], known ? static_cast<uint32_t>(bytes) : kUnknownSize);
            const int64_t fact = findChunk(head.data(), size, "fact");
            if (fact >= 0 && static_cast<size_t>(fact) + 12 <= size)
                writeLittle32(&head[static_cast<size_t>(fact) + 8], known ? static_cast<uint32_t>(frames) : kUnknownSize);
        }
        return forward(head.data(), size);
    }
    /// Gives the frame count to the STREAMINFO bytes among bytes, which go out at sent.
    void giveFlacLength(uint8_t* bytes, size_t count)
    {
        const bool known = frames > 0 && frames <= kFlacMostFrames;
        const auto counts = static_cast<uint64_t>(frames);
        for (size_t i = 0; i < count && static_cast<size_t>(sent) + i < kFlacCountsEnd; ++i) {
            const size_t at = static_cast<size_t>(sent) + i;
            if (known && at >= kFlacCountsStart &&
                std::memcmp(flacHead, kFlacStreamInfoHead, sizeof kFlacStreamInfoHead) == 0) {
                const auto value = static_cast<uint8_t>(counts >> (8 * (kFlacCountsEnd - 1 - at)));
                // Byte 21's high half is the sample size's.
                bytes[i] = at > kFlacCountsStart ? value : static_cast<uint8_t>((bytes[i] & 0xF0) | (value & 0x0F));
            }
            flacHead[at] = bytes[i];
        }
    }
    bool forward(const void* bytes, size_t count)
    {
        const auto* out = static_cast<const uint8_t*>(bytes);
        std::vector<uint8_t> mended;
        if (flac && sent < static_cast<int64_t>(kFlacCountsEnd)) {
            mended.assign(out, out + count);
            giveFlacLength(mended.data(), count);
            out = mended.data();
        }
        if (!target->writeAll(out, count)) {
            error = errno != 0 ? errno : EIO;
            return false;
        }
        if (copy >= 0 && copyError == 0 && !brv::OutputTarget::writeWhole(copy, out, count))
            copyError = errno != 0 ? errno : EIO;
        sent += static_cast<int64_t>(count);
        return true;
    }
    sf_count_t write(const void* bytes, sf_count_t count)
    {
        const size_t n = static_cast<size_t>(count);
        const auto at = static_cast<size_t>(position);
        if (!headSent && at == head.size() && headWhole()) {
            if (!sendHead(true) || !forward(bytes, n))
                return 0;
        } else if (!headSent && at <= head.size() && at + n <= kHeadRoom) {
            if (head.size() < at + n)
                head.resize(at + n);
            std::memcpy(&head[at], bytes, n);
        } else if (headSent && position + count <= sent) {
            // The lengths written at the end: the head went out with them already.
        } else if (headSent && position == sent) {
            if (!forward(bytes, n))
                return 0;
        } else {
            error = ESPIPE;
            return 0;
        }
        position += count;
        end = std::max(end, position);
        return count;
    }
};

namespace {

OutputFile::Stream* streamOf(void* user)
{
    return static_cast<OutputFile::Stream*>(user);
}

sf_count_t streamLength(void* user)
{
    return streamOf(user)->end;
}

sf_count_t streamSeek(sf_count_t offset, int whence, void* user)
{
    OutputFile::Stream& stream = *streamOf(user);
    const sf_count_t to = movedTo(stream.position, stream.end, offset, whence);
    if (to >= 0)
        stream.position = to;
    return to;
}

sf_count_t streamRead(void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t streamWrite(const void* bytes, sf_count_t count, void* user)
{
    return streamOf(user)->write(bytes, count);
}

sf_count_t streamTell(void* user)
{
    return streamOf(user)->position;
}

} // namespace

std::string OutputFile::formatsText()
{
    return "WAV (.wav), FLAC (.flac), Ogg Vorbis (.ogg) and AIFF (.aif, .aiff)";
}

void OutputFile::checkPlace(const std::string& path, const std::string& inputPath)
{
    const std::string why = brv::OutputTarget::check(path, inputPath);
    if (!why.empty())
        throw Failure(why);
    // A terminal would show the sound's bytes: hundreds of kilobytes of them a second.
    if (const int descriptor = brv::OutputTarget::descriptorOf(path); descriptor >= 0 && isatty(descriptor) == 1) {
        const bool standard = descriptor == STDOUT_FILENO;
        throw Failure("cannot write '" + path + "': " + (standard ? "standard output" : "it") +
                      " is a terminal; redirect it into a file or a pipe" + (standard ? " (> out.wav)" : ""));
    }
    if (formatOf(path) == Kind::None)
        throw Failure("cannot write '" + path + "': pwhost writes " + formatsText() +
                      " files; name the output by one of these");
}

void OutputFile::fail(const std::string& why)
{
    if (file != nullptr)
        sf_close(file);
    file = nullptr;
    throw Failure("cannot write '" + path + "': " + why);
}

void OutputFile::failWriting(const std::string& why)
{
    // Written in place, the render waits in a scratch file until it is whole: a full disk
    // there is the temporary folder's, not the output's.
    const std::string& folder = target->holdingFolder();
    if (folder.empty())
        fail(why);
    fail("the render waits in the temporary folder '" + folder + "' until it is whole, and writing there failed (" +
         libraryClause(why) + "); the old file is kept as it was, and TMPDIR may name a folder with more room");
}

OutputFile::OutputFile(const std::string& path, int rate, int channels, int64_t frames,
                       const std::vector<int>& channelMap)
    : path(path), target(std::make_unique<brv::OutputTarget>()), channels(channels)
{
    const Kind kind = formatOf(path);
    if (kind == Kind::None)
        checkPlace(path, std::string());
    const std::string why =
        target->open(path, [](const std::string& line) { std::fprintf(stderr, "pwhost: warning: %s\n", line.c_str()); },
                     "pwhost: warning: ");
    if (!why.empty())
        throw Failure(why);
    const bool seekable = target->isSeekable();
    // A WAV stream goes out as it comes, its head first, whether or not what takes it could
    // go back: a device, a pipe, standard output.
    // So does a FLAC stream, which libsndfile, taking a pipe for a file, would close with a
    // rewrite of its head appended to it, and an Ogg stream, of which a copy is kept to be
    // decoded.
    const bool streamed = kind != Kind::Aiff && target->isStream();
    const int64_t bytes = frames * channels * kBytesPerSample;
    switch (kind) {
    case Kind::Wav:
        // Below 4 GiB a plain WAV, which every program reads, and which libsndfile writes
        // without a peak chunk and its time of writing when asked.
        // A layout takes WAVE_FORMAT_EXTENSIBLE's channel mask.
        format = (channelMap.empty() ? SF_FORMAT_WAV : SF_FORMAT_WAVEX) | SF_FORMAT_FLOAT;
        // Of a length not known, RF64, which libsndfile turns into a plain WAV on closing
        // where the data ends under 4 GiB.
        if (!streamed && (frames < 0 || bytes > kWavDataLimit))
            format = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
        else if (!streamed)
            dataBytesLeft = kWavDataLimit;
        break;
    case Kind::Flac:
        format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
        break;
    case Kind::Ogg:
        format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        break;
    case Kind::Aiff:
        if (!seekable)
            fail("an AIFF file is written whole, not as a stream; write WAV, FLAC or Ogg Vorbis to it");
        format = SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
        break;
    case Kind::None:
        break;
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    if (streamed) {
        stream = std::make_unique<Stream>();
        stream->target = target.get();
        stream->frames = frames;
        stream->channels = channels;
        stream->headSent = kind != Kind::Wav;
        stream->flac = kind == Kind::Flac;
        if (kind == Kind::Ogg) {
            const brv::OutputTarget::ScratchFile scratch = brv::OutputTarget::openScratchFile();
            stream->copy = scratch.fd;
            copyFolder = scratch.folder;
            if (stream->copy < 0)
                undecoded = "no temporary folder takes a scratch file to decode a copy of the stream (" + scratch.why + ")";
        }
        static SF_VIRTUAL_IO io{streamLength, streamSeek, streamRead, streamWrite, streamTell};
        file = sf_open_virtual(&io, SFM_WRITE, &info, stream.get());
    } else {
        file = sf_open_fd(target->descriptor(), SFM_WRITE, &info, SF_FALSE);
    }
    if (file == nullptr)
        failWriting(sf_strerror(nullptr));
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64 && frames < 0 &&
        sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE) != SF_TRUE)
        fail("libsndfile would write RF64 however short the render");
    if (kind == Kind::Wav || kind == Kind::Aiff) {
        // A peak chunk carries the time of writing: without it one render is one file.
        if (sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE) != SF_FALSE)
            fail("libsndfile would write the time into its peak chunk");
        if (!channelMap.empty() && static_cast<int>(channelMap.size()) == channels &&
            sf_command(file, SFC_SET_CHANNEL_MAP_INFO, const_cast<int*>(channelMap.data()),
                       static_cast<int>(channelMap.size() * sizeof(int))) != SF_TRUE)
            fail("libsndfile does not keep the channel layout");
    }
}

OutputFile::~OutputFile()
{
    if (file != nullptr)
        sf_close(file);
}

void OutputFile::write(const std::vector<std::vector<double>>& samples, int32_t offset, int32_t frames)
{
    const size_t width = static_cast<size_t>(channels);
    if (dataBytesLeft >= 0) {
        dataBytesLeft -= static_cast<int64_t>(frames) * channels * kBytesPerSample;
        if (dataBytesLeft < 0)
            fail("the render passes the 4 GiB a WAV file holds");
    }
    // A render that waits in the temporary folder never fills its file system: it may be the
    // render of a stream without end.
    if (const std::string& folder = target->holdingFolder(); !folder.empty()) {
        int64_t kept = 0;
        int64_t size = 0;
        struct stat held{};
        if (brv::OutputTarget::wouldCrowd(target->descriptor(), static_cast<int64_t>(frames) * channels * kBytesPerSample,
                                          kept, size) &&
            fstat(target->descriptor(), &held) == 0)
            fail("the render waits in the temporary folder '" + folder + "' until it is whole, and it stopped at " +
                 brv::OutputTarget::sizeText(held.st_size) + ", where that folder's file system " +
                 brv::OutputTarget::keptFreeText(kept, size) +
                 "; the old file is kept as it was, and TMPDIR may name a folder with more room");
    }
    sf_count_t written = 0;
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24) {
        // The samples are rounded and clipped here rather than in libsndfile, so that the
        // report can give what the file holds and count what it could not.
        interleavedInts.resize(static_cast<size_t>(frames) * width);
        for (size_t c = 0; c < width; ++c)
            for (int32_t i = 0; i < frames; ++i) {
                const double scaled = samples[c][static_cast<size_t>(offset + i)] * kFullScale24;
                int32_t value = 0;
                if (scaled >= kLargest24 + 0.5 || scaled < -kFullScale24 - 0.5) {
                    value = scaled > 0.0 ? kLargest24 : -kFullScale24;
                    ++clipped;
                } else if (!std::isnan(scaled)) {
                    value = static_cast<int32_t>(std::lrint(scaled));
                }
                held.add(value / kFullScale24);
                // libsndfile takes 24-bit samples in the top bits of an int.
                interleavedInts[static_cast<size_t>(i) * width + c] = static_cast<int>(static_cast<uint32_t>(value) << 8);
            }
        written = sf_writef_int(file, interleavedInts.data(), frames);
    } else {
        interleaved.resize(static_cast<size_t>(frames) * width);
        for (size_t c = 0; c < width; ++c)
            for (int32_t i = 0; i < frames; ++i) {
                const float sample = static_cast<float>(samples[c][static_cast<size_t>(offset + i)]);
                interleaved[static_cast<size_t>(i) * width + c] = sample;
                held.add(sample);
            }
        written = sf_writef_float(file, interleaved.data(), frames);
    }
    if (written != frames)
        failWriting(stream != nullptr && stream->error != 0 ? std::strerror(stream->error) : sf_strerror(file));
}

std::string OutputFile::levelsNote() const
{
    if (!undecoded.empty())
        return "the levels given for '" + path + "' are those fed to the Ogg Vorbis encoder: " + undecoded;
    const bool one = clipped == 1;
    if (clipped > 0 && (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG)
        return std::to_string(clipped) + (one ? " sample passes" : " samples pass") + " full scale when '" + path +
               "' is decoded, and a player that decodes to integers clips " + (one ? "it" : "them") +
               ": the encoder's error adds to peaks near full scale; lower the output level, or write a lossless "
               "WAV (.wav) file";
    if (clipped > 0)
        return std::to_string(clipped) + (one ? " sample passes" : " samples pass") + " full scale and " +
               (one ? "is" : "are") + " clipped in '" + path +
               "': a 24-bit FLAC file holds none louder; a WAV (.wav) file keeps them";
    return std::string();
}

void OutputFile::measureDecoded()
{
    if (!undecoded.empty())
        return;
    int source = target->descriptor();
    if (stream != nullptr) {
        if (stream->copyError != 0) {
            undecoded = "the copy of the stream to decode could not be written in '" + copyFolder + "' (" +
                        std::strerror(stream->copyError) + ")";
            return;
        }
        source = stream->copy;
    }
    Levels decoded;
    int64_t past = 0;
    const std::string why = decodeLevels(source, decoded, past);
    if (!why.empty()) {
        undecoded = "pwhost cannot read it back to decode it (" + why + ")";
        return;
    }
    held = decoded;
    clipped = past;
}

void OutputFile::commit()
{
    const int closed = sf_close(file);
    file = nullptr;
    if (closed != 0)
        failWriting(sf_error_number(closed));
    if (stream != nullptr) {
        // A render of no frames: the head, which libsndfile completed at the end, is all.
        if (!stream->headSent && !stream->sendHead(false))
            fail(std::strerror(stream->error));
        if (stream->error != 0)
            fail(std::strerror(stream->error));
    }
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64)
        hideRf64WritingTime();
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG)
        measureDecoded();
    const std::string why = target->commit();
    if (!why.empty())
        throw Failure(why);
}

void OutputFile::hideRf64WritingTime()
{
    // libsndfile 1.2.0 writes an RF64 file's peak chunk whatever it answers to
    // SFC_SET_ADD_PEAK_CHUNK, with the time of writing after its version, and keeps it when
    // it turns the file into a plain WAV: the time becomes 0.
    uint8_t head[kHeadRoom];
    const int64_t got = target->readAt(0, head, sizeof head);
    if (got < 12 || (std::memcmp(head, "RF64", 4) != 0 && std::memcmp(head, "RIFF", 4) != 0))
        fail("libsndfile wrote no RF64 head");
    const int64_t peak = findChunk(head, static_cast<size_t>(got), "PEAK");
    const uint8_t zero[4] = {};
    if (peak >= 0 && !target->writeAt(peak + 12, zero, sizeof zero))
        failWriting(std::strerror(errno));
}

} // namespace pwhost
