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
#include "pwhost/SoundHead.h"
#include "pwhost/StreamFeeder.h"

namespace pwhost {

namespace {

/// The bytes copied at a time into a scratch file.
constexpr size_t kSpoolBlock = size_t{1} << 20;
/// The bytes of an ID3v1 block, at a file's end.
constexpr int64_t kId3v1Block = 128;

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

/// libsndfile's name of an encoding (SF_FORMAT_... subtype): "32 bit float".
std::string encodingName(int subtype)
{
    SF_FORMAT_INFO named{};
    named.format = subtype & SF_FORMAT_SUBMASK;
    return sf_command(nullptr, SFC_GET_FORMAT_INFO, &named, sizeof named) == 0 && named.name != nullptr
               ? named.name
               : "an encoding it does not name";
}

/// A count of frames no sound file announces (2^40: a month of 384 kHz): libsndfile's count
/// for a stream whose length it takes from a pipe's endless one.
constexpr int64_t kEndlessCount = int64_t{1} << 40;

/// The length of the file or block device fd; -1 where it cannot be told.
int64_t lengthOf(int fd)
{
    struct stat held{};
    if (fstat(fd, &held) != 0)
        return -1;
    if (S_ISREG(held.st_mode))
        return held.st_size;
    const off_t end = lseek(fd, 0, SEEK_END);
    return end < 0 ? -1 : end;
}

/// Reads what the file fd holds from its byte from on, as reader (a SoundHead, a SoundTail)
/// asks for it.
template <typename Reader>
void walkFile(int fd, Reader& head, int64_t from = 0)
{
    std::vector<char> bytes;
    for (SoundHead::Need need; (need = head.need()).count > 0;) {
        bytes.resize(need.count);
        ssize_t got = 0;
        do
            got = pread(fd, bytes.data(), need.count, static_cast<off_t>(from + need.at));
        while (got < 0 && errno == EINTR);
        // Short only at the end: a regular file or device gives what it holds.
        head.give(bytes.data(), got > 0 ? static_cast<size_t>(got) : 0);
    }
}

/// libsndfile's reads of the part of a file that holds its sound file, with the sizes its
/// head left unfilled read as 0xFFFFFFFF.
sf_count_t partLength(void* user)
{
    return static_cast<InputFile::Part*>(user)->length;
}

sf_count_t partSeek(sf_count_t offset, int whence, void* user)
{
    auto* part = static_cast<InputFile::Part*>(user);
    const sf_count_t from = whence == SEEK_CUR ? part->at : whence == SEEK_END ? part->length : 0;
    // A place before the start, or past what a count holds, is none.
    if ((offset < 0 && from + offset < 0) || (offset > 0 && from > INT64_MAX - offset))
        return -1;
    part->at = from + offset;
    return part->at;
}

sf_count_t partRead(void* bytes, sf_count_t count, void* user)
{
    auto* part = static_cast<InputFile::Part*>(user);
    const sf_count_t wanted = std::min(count, std::max<sf_count_t>(0, part->length - part->at));
    auto* to = static_cast<char*>(bytes);
    // The bytes of the part as read lie in the file past its start, and past its gap from
    // the gap's place on.
    const auto gapAt = part->gap.count > 0 ? part->gap.at : INT64_MAX;
    const auto gapCount = static_cast<int64_t>(part->gap.count);
    sf_count_t got = 0;
    while (got < wanted) {
        const int64_t at = part->at + got;
        const int64_t inFile = at < gapAt ? at : at + gapCount;
        const int64_t most = at < gapAt ? std::min<int64_t>(wanted - got, gapAt - at) : wanted - got;
        const ssize_t n = pread(part->fd, to + got, static_cast<size_t>(most), static_cast<off_t>(part->start + inFile));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    for (const int64_t size : part->unfilled)
        for (int64_t i = std::max<int64_t>(size, part->at); i < size + 4 && i < part->at + got; ++i)
            to[i - part->at] = static_cast<char>(0xFF);
    for (const SoundHead::Field& field : part->mends)
        for (int64_t i = std::max<int64_t>(field.at, part->at); i < field.at + 4 && i < part->at + got; ++i)
            to[i - part->at] = static_cast<char>(field.bytes[i - field.at]);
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

/// Whether libsndfile reads part to its end without an error. Read from its start: a FLAC
/// decoder sought near the end passes over the bytes it cannot sync on without a word.
bool readsToItsEnd(InputFile::Part part)
{
    part.at = 0;
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&kPartIo, SFM_READ, &info, &part);
    if (file == nullptr)
        return false;
    std::vector<float> block(static_cast<size_t>(4096 * std::max(1, info.channels)));
    bool whole = true;
    while (whole && sf_readf_float(file, block.data(), 4096) > 0)
        whole = sf_error(file) == SF_ERR_NO_ERROR;
    whole = whole && sf_error(file) == SF_ERR_NO_ERROR;
    sf_close(file);
    return whole;
}

} // namespace

/// A stream on its way into a scratch file: its head as it is read, what is copied, what was
/// read past the room its file system keeps, and where the stream ended.
struct InputFile::Spool
{
    int given = -1;  // the stream
    brv::OutputTarget::ScratchFile scratch;
    SoundHead head;
    int64_t read = 0;  // the bytes of the stream read, its tags included
    int64_t copied = 0;
    int64_t kept = 0;
    int64_t room = 0;  // the size of the scratch file's file system
    // Once the copy came to the room its file system keeps free, what was read goes on as the
    // stream comes, with what was read past the copy first.
    bool full = false;
    std::string readPast;
    bool ended = false;  // the stream's end was read
};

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

ssize_t InputFile::readStream(Spool& spool, char* bytes, size_t count)
{
    ssize_t got = 0;
    do
        got = ::read(spool.given, bytes, count);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        throw Failure("cannot read '" + path + "': " + std::strerror(errno));
    spool.read += got;
    spool.ended = spool.ended || got == 0;
    return got;
}

void InputFile::keep(Spool& spool, int64_t from, const char* bytes, size_t count)
{
    // The tags in front of the sound file are no part of it: they are passed over as they
    // come, neither copied nor held. The head has found where the sound file starts before
    // it passes a byte of it.
    const int64_t start = spool.head.soundFileStart();
    if (start < 0 || start >= from + static_cast<int64_t>(count))
        return;
    const auto skipped = static_cast<size_t>(std::max<int64_t>(0, start - from));
    bytes += skipped;
    count -= skipped;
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
    std::vector<char> block(kSpoolBlock);
    // The bytes read, the first used of them passed by the head, the next at windowAt: its
    // next step may read some of them again (a mark's first chunk and a chunk's body lie
    // within what was read before them), and it is given the many small structures of a head
    // from them, not a read each. What it passed is kept a block at a time.
    std::string window;
    size_t used = 0;
    int64_t windowAt = 0;
    auto keepPassed = [&] {
        keep(spool, windowAt - static_cast<int64_t>(used), window.data(), used);
        window.erase(0, used);
        used = 0;
    };
    // The head is read as it comes, each byte of the stream once: the format is told from the
    // first bytes, before the copy goes on, as a stream that is no sound file may have no end.
    for (SoundHead::Need need; (need = spool.head.need()).count > 0;) {
        const int64_t passed = std::clamp<int64_t>(need.at - windowAt, 0, static_cast<int64_t>(window.size() - used));
        used += static_cast<size_t>(passed);
        windowAt += passed;
        if (used == window.size() || used >= kSpoolBlock)
            keepPassed();
        // Past the bytes read: up to need.at, never beyond it, as they may all be a tag's.
        while (windowAt < need.at && !spool.ended) {
            const auto count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block.size()), need.at - windowAt));
            const ssize_t got = readStream(spool, block.data(), count);
            keep(spool, windowAt, block.data(), static_cast<size_t>(got));
            windowAt += got;
        }
        while (window.size() - used < need.count && !spool.ended) {
            const ssize_t got = readStream(spool, block.data(), block.size());
            window.append(block.data(), static_cast<size_t>(got));
        }
        spool.head.give(window.data() + used, std::min(window.size() - used, need.count));
    }
    if (spool.head.status() == SoundHead::State::Refused)
        throw Failure("cannot read '" + path + "': " + spool.head.refusal());
    // The rest is the sound file's, kept on.
    windowAt += static_cast<int64_t>(window.size() - used);
    used = window.size();
    keepPassed();
}

void InputFile::copyOn(Spool& spool)
{
    std::vector<char> block(kSpoolBlock);
    while (!spool.ended && !spool.full && spool.scratch.fd >= 0) {
        const int64_t from = spool.read;
        const ssize_t got = readStream(spool, block.data(), block.size());
        keep(spool, from, block.data(), static_cast<size_t>(got));
    }
}

int InputFile::readTheRest(Spool& spool)
{
    if (spool.ended && !spool.full && spool.scratch.fd >= 0) {
        close(spool.given);
        spool.given = -1;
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
    // Refused at its head, before libsndfile reads a byte of it: the open of some formats
    // from a pipe never ends.
    const SoundHead& head = spool.head;
    const int format = head.format();
    const bool chunked = format == SF_FORMAT_WAV || format == SF_FORMAT_AIFF || format == SF_FORMAT_W64 ||
                         format == SF_FORMAT_AU;
    if (!(format == SF_FORMAT_OGG || (chunked && head.plainSamples())))
        throw Failure(refusedAsItComes(format | (chunked ? head.encoding() : 0)));
    sound = head;
    feeder = std::make_unique<StreamFeeder>(spool.scratch.fd, spool.copied, std::move(spool.readPast), spool.given, head);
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

SNDFILE* InputFile::openSoundFile(SF_INFO& opened)
{
    if (streamed)
        return sf_open_fd(source, SFM_READ, &opened, SF_FALSE);
    part.at = 0;
    return sf_open_virtual(&kPartIo, SFM_READ, &opened, &part);
}

void InputFile::openPart()
{
    // The sound file alone, as the named file, its copy and the stream read as it comes all
    // give it: past the tags in front, its unfilled sizes read as "to the end". Its head is
    // read as a stream's is, and what follows a real mark and is no sound is refused alike.
    sound = SoundHead();
    walkFile(source, sound);
    if (sound.status() == SoundHead::State::Refused)
        throw Failure("cannot read '" + path + "': " + sound.refusal());
    SoundTail after(sound);
    walkFile(source, after, std::max<int64_t>(0, sound.soundFileStart()));
    if (after.secondSound() >= 0)
        throw Failure("cannot read '" + path + "': " + after.refusal());
    const int64_t length = lengthOf(source);
    part.fd = source;
    part.start = std::max<int64_t>(0, sound.soundFileStart());
    part.length = std::max<int64_t>(0, length - part.start);
    if (sound.status() == SoundHead::State::Sound) {
        part.unfilled = sound.unfilledSizes();
        sound.sizeUnfilledDs64(part.length);
        part.mends = sound.mendedFields();
        // A head written again before the samples is passed over, and once more after them
        // left out.
        const SoundHead::Need repeat = sound.repeatedHead();
        if (repeat.count > 0 && part.length >= repeat.at + static_cast<int64_t>(repeat.count)) {
            part.gap = repeat;
            // What the head written again says is passed over with it.
            part.mends.erase(std::remove_if(part.mends.begin(), part.mends.end(),
                                            [&](const SoundHead::Field& field) { return field.at + 4 > repeat.at; }),
                             part.mends.end());
            part.length -= static_cast<int64_t>(repeat.count);
            std::vector<char> last(repeat.count);
            if (part.length - repeat.at >= static_cast<int64_t>(repeat.count) &&
                readAt(source, last.data(), last.size(), static_cast<off_t>(part.start + part.length)) &&
                sound.isTrailingHead(last.data(), last.size()))
                part.length -= static_cast<int64_t>(repeat.count);
        }
    }
    // An ID3v1 block in the last 128 bytes is the tag's only where the file reads to its end
    // without it and not with it: a frame's own bytes may begin "TAG" too.
    char tail[3];
    if (part.length >= kId3v1Block && readAt(source, tail, sizeof tail, static_cast<off_t>(part.start + part.length - kId3v1Block)) &&
        std::memcmp(tail, "TAG", 3) == 0 && !readsToItsEnd(part)) {
        Part cut = part;
        cut.length -= kId3v1Block;
        if (readsToItsEnd(cut))
            part = cut;
    }
}

InputFile::InputFile(const std::string& path) : path(path)
{
    auto refuseRate = [&](int64_t rate) {
        throw Failure("'" + path + "' has a rate of " + std::to_string(rate) + " Hz; pwhost renders rates " +
                      rateRange());
    };
    source = openSource();
    if (!streamed)
        openPart();
    file = openSoundFile(info);
    if (file == nullptr) {
        close(source);
        source = -1;
        // libsndfile opens no file of rate 0 or past 2^31 - 1, and says only that its own
        // description of the file is incomplete.
        if (sound.formatRate() >= 0 && (sound.formatRate() < kLowestRate || sound.formatRate() > kHighestRate))
            refuseRate(sound.formatRate());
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
    if (sound.frameBytes() > 0 && sound.soundStart() >= 0) {
        // The head's own word on its samples, read alike named and as it comes: a size no
        // writer filled in, or a placeholder beyond what comes, announces nothing.
        const int64_t present =
            streamed ? -1 : std::max<int64_t>(0, part.length - (sound.soundStart() - static_cast<int64_t>(part.gap.count)));
        const int64_t size = sound.soundSize();
        const bool toTheEnd = size < 0 || (sound.soundSizeIsPlaceholder() && (streamed || size > present));
        if (!toTheEnd)
            announced = size / sound.frameBytes();
        afterHead = streamed ? -1 : toTheEnd ? present : std::min(size, present);
    } else {
        // What opening read is the head; a file that holds more, yet gives no frame, is cut
        // short before its first whole block of sound (an Ogg page, a FLAC frame).
        // An Ogg stream's head ends where its first page of sound begins.
        if (!streamed)
            afterHead = std::max<int64_t>(0, part.length - (sound.firstPageOfSound() >= 0 ? sound.firstPageOfSound() : part.at));
        // libsndfile answers SF_COUNT_MAX for a file whose length it cannot know, and for a
        // stream a count taken from a pipe's endless length.
        if (!streamed && info.frames >= 0 && info.frames < SF_COUNT_MAX && info.frames < kEndlessCount)
            announced = info.frames;
    }
    map.resize(static_cast<size_t>(info.channels));
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) != SF_TRUE)
        map.clear();
    if (map.empty() && sound.channelMap().size() == static_cast<size_t>(info.channels))
        map = sound.channelMap();
    checkAgainstHead();
}

void InputFile::checkAgainstHead()
{
    // Where the head names its encoding, channels and rate, libsndfile's reading of them is
    // the head's, or the input is refused rather than rendered as what it is not.
    const int major = sound.format();
    if (sound.status() != SoundHead::State::Sound ||
        !(major == SF_FORMAT_WAV || major == SF_FORMAT_W64 || major == SF_FORMAT_RF64 || major == SF_FORMAT_AU ||
          major == SF_FORMAT_AIFF))
        return;
    std::string what;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    if (sound.plainSamples() && sound.encoding() != 0 && subtype != sound.encoding())
        what = "its samples as " + encodingName(subtype) + " where its head says " + encodingName(sound.encoding());
    else if (sound.headChannels() > 0 && info.channels != sound.headChannels())
        what = std::to_string(info.channels) + " channels where its head says " + std::to_string(sound.headChannels());
    else if (sound.formatRate() > 0 && info.samplerate != sound.formatRate())
        what = "a rate of " + std::to_string(info.samplerate) + " Hz where its head says " +
               std::to_string(sound.formatRate()) + " Hz";
    if (what.empty())
        return;
    sf_close(file);
    file = nullptr;
    close(source);
    source = -1;
    throw Failure("cannot read '" + path + "': libsndfile reads " + what + ", and pwhost renders no reading its head contradicts");
}

std::pair<int64_t, int64_t> InputFile::soundPastTheEnd() const
{
    if (sound.soundStart() < 0)
        return {-1, -1};
    const int64_t length = streamed ? (feeder != nullptr ? feeder->sentBytes() : -1)
                                    : part.length + static_cast<int64_t>(part.gap.count);
    if (length < 0 || sound.soundStart() <= length)
        return {-1, -1};
    // Counted in the input's bytes, its tags included.
    const int64_t tags = std::max<int64_t>(0, sound.soundFileStart());
    return {tags + sound.soundStart(), tags + length};
}

void InputFile::readTheTail()
{
    // libsndfile has read the sound chunk: the chunks after it are read on, past it, up to
    // where the feeder has seen whether one is a second sound chunk, as a named file's are.
    std::vector<char> passed(size_t{64} << 10);
    while (!feeder->tailRead()) {
        const ssize_t got = ::read(source, passed.data(), passed.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
    }
    if (feeder->secondSound().secondSound() >= 0)
        throw Failure("cannot read '" + path + "': " + feeder->secondSound().refusal());
}

InputFile::~InputFile()
{
    if (file != nullptr)
        sf_close(file);
    if (source >= 0)
        close(source);
}

int64_t InputFile::bytesAfterHead() const
{
    if (streamed && feeder != nullptr && sound.firstPageOfSound() >= 0)
        return std::max<int64_t>(0, feeder->sentBytes() - sound.firstPageOfSound());
    if (!streamed || feeder == nullptr || sound.frameBytes() == 0 || sound.soundStart() < 0)
        return afterHead;
    // Read as it comes, the samples that came are known once the stream has ended.
    const int64_t came = std::max<int64_t>(0, feeder->sentBytes() - sound.soundStart());
    return sound.soundSize() < 0 || sound.soundSizeIsPlaceholder() ? came : std::min(came, sound.soundSize());
}

void InputFile::rewind()
{
    // Opened again rather than sought back: libsndfile cannot seek back to the start of some
    // files it reads through. The source is a file (named, or the scratch copy of a stream),
    // read again from its first byte.
    if (streamed)
        throw Failure("cannot read '" + path + "' again from its start: it is read as it comes");
    sf_close(file);
    file = nullptr;
    SF_INFO again{};
    file = openSoundFile(again);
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
    // The pipe a stream comes through as it comes ends where reading the stream failed.
    if (got < frames && feeder != nullptr && feeder->error() != 0)
        throw Failure("cannot read '" + path + "' to its end: " + std::strerror(feeder->error()));
    if (got < frames && feeder != nullptr)
        readTheTail();
    for (size_t c = 0; c < width; ++c)
        for (sf_count_t i = 0; i < got; ++i)
            samples[c][static_cast<size_t>(i)] = interleaved[static_cast<size_t>(i) * width + c];
    return static_cast<int32_t>(got);
}

} // namespace pwhost
