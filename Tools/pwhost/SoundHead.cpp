#include "pwhost/SoundHead.h"

#include <sndfile.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>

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


/// The first bytes of a stream that tell its format and show the structure of its head:
/// libsndfile tells every format it reads from its first 12, the first chunk of a WAV file
/// begins at byte 12, and an Ogg stream's first page head holds 27 bytes and its first lacing
/// value.
constexpr size_t kHeadBytes = 28;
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

/// The most bytes of chunks, metadata blocks or Ogg pages before the first sound of a stream:
/// a head with long texts or pictures holds some megabytes, and junk's sizes, random or of
/// text, mostly far more; junk behind a real head is refused here at the latest.
constexpr int64_t kLongestHead = int64_t{64} << 20;

/// Whether the first chunk of a RIFF or IFF file, its name and size at chunk, may be one: a
/// name, a size a head holds, and a format chunk of the size of one.
bool firstChunkIsReal(const unsigned char* chunk, uint32_t size)
{
    if (!namesChunk(chunk) || size > kLongestHead)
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
    if (startsWith(head, "NIST_1A\n"))
        return SF_FORMAT_NIST;
    if (startsWith(head, "fap ") || startsWith(head, " paf"))
        return SF_FORMAT_PAF;
    if (startsWith(head, "2BIT"))
        return SF_FORMAT_AVR;
    if (startsWith(head, "PVF1\n"))
        return SF_FORMAT_PVF;
    if (startsWith(head, "MATLAB 5.0 MAT-file"))
        return SF_FORMAT_MAT5;
    if (startsWith(head, "Extended Instrument: "))
        return SF_FORMAT_XI;
    if (startsWith(head, "ALawSoundFile**"))
        return SF_FORMAT_WVE;
    if (head[0] == 0xF0 && head[1] == 0x7E && head[3] == 0x01)
        return SF_FORMAT_SDS;
    if ((head[0] == 0x64 && head[1] == 0xA3) || (head[2] == 0xA3 && head[3] == 0x64))
        return SF_FORMAT_IRCAM;
    if (head[0] == 1 && head[1] == 4)
        return SF_FORMAT_MPC2K;
    // MAT4 begins with its rate, a matrix of one double, in either order of bytes.
    if ((bigEndian32(head) == 0x3E8 && bigEndian32(head + 4) == 1 && bigEndian32(head + 8) == 1) ||
        (bigEndian32(head) == 0 && bigEndian32(head + 4) == 0x01000000 && bigEndian32(head + 8) == 0x01000000))
        return SF_FORMAT_MAT4;
    if (bigEndian32(head + 8) == 0x00020000)
        return SF_FORMAT_HTK;
    return 0;
}


/// The most chunks or metadata blocks before the first sound: a head holds some tens (texts,
/// pictures, cues, padding); endless ones of no size are junk.
constexpr int kMostParts = 1024;
/// Sizes of 2 GB and more beyond what comes are writers' placeholders, not lengths: sox
/// writes 0x7FFFEFFC into a pipe, capture programs 0x7FFFFFFF, and in AIFF sox writes the
/// most whole frames up to this one (0x7EFFFFFC for 24-bit stereo).
constexpr uint64_t kPlaceholderSize = 0x7F000000u;
/// A size of 4 bytes that says "unknown, to the end" to libsndfile.
constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;

uint16_t littleEndian16(const unsigned char* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint16_t bigEndian16(const unsigned char* bytes)
{
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

uint64_t littleEndian64(const unsigned char* bytes)
{
    return static_cast<uint64_t>(littleEndian32(bytes + 4)) << 32 | littleEndian32(bytes);
}

uint64_t bigEndian64(const unsigned char* bytes)
{
    return static_cast<uint64_t>(bigEndian32(bytes)) << 32 | bigEndian32(bytes + 4);
}

/// The encoding a WAV or W64 format tag names, with the bits of its samples.
int waveEncoding(unsigned tag, unsigned bits, bool& plain)
{
    plain = true;
    switch (tag) {
    case 1:
        return bits == 8 ? SF_FORMAT_PCM_U8 : bits == 16 ? SF_FORMAT_PCM_16 : bits == 24 ? SF_FORMAT_PCM_24
                                                      : bits == 32 ? SF_FORMAT_PCM_32 : 0;
    case 3:
        return bits == 64 ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT;
    case 6:
        return SF_FORMAT_ALAW;
    case 7:
        return SF_FORMAT_ULAW;
    default:
        break;
    }
    plain = false;
    switch (tag) {
    case 2:
        return SF_FORMAT_MS_ADPCM;
    case 0x11:
        return SF_FORMAT_IMA_ADPCM;
    case 0x31:
        return SF_FORMAT_GSM610;
    case 0x40:
        return SF_FORMAT_G721_32;
    case 0x55:
        return SF_FORMAT_MPEG_LAYER_III;
    case 0x38:
        // NMS VBX ADPCM names its rate by the bits of a code.
        return bits == 4 ? SF_FORMAT_NMS_ADPCM_32 : bits == 3 ? SF_FORMAT_NMS_ADPCM_24 : SF_FORMAT_NMS_ADPCM_16;
    default:
        return 0;
    }
}

/// The GUIDs of a W64 file's RIFF, WAVE and data chunks.
const unsigned char kW64Riff[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
const unsigned char kW64Wave[16] = {'w', 'a', 'v', 'e', 0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
const unsigned char kW64Data[16] = {'d', 'a', 't', 'a', 0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

/// The bytes of the sound of bits bits a sample, whole.
int bytesOf(unsigned bits)
{
    return static_cast<int>((bits + 7) / 8);
}

} // namespace

void SoundHead::ask(Step next, int64_t at, size_t count)
{
    step = next;
    wanted = {at, count};
    if (fileStart >= 0 && at - fileStart > kLongestHead)
        refuse("its head runs on past " + std::to_string(kLongestHead >> 20) +
               " MB before any sound, more than pwhost reads of a head: junk behind a mark, or chunks or "
               "blocks no writer makes so long");
}

void SoundHead::refuse(const std::string& reason)
{
    state = State::Refused;
    why = reason;
}

void SoundHead::give(const char* bytes, size_t count)
{
    if (state != State::Reading)
        return;
    const auto* head = reinterpret_cast<const unsigned char*>(bytes);
    // An input that ends inside its head is left to libsndfile, which says what it lacks;
    // what came of an Ogg page is past its head.
    if (step == Step::W64Repeat)
        return takeW64Repeat(head, count);
    if (count < wanted.count && step != Step::Mark) {
        if (step == Step::OggPage || step == Step::OggSegments)
            soundPageAt = (step == Step::OggPage ? wanted.at : pageAt) - fileStart;
        state = State::Sound;
        return;
    }
    switch (step) {
    case Step::Mark:
        takeMark(head, count);
        return;
    case Step::RiffChunk:
    case Step::IffChunk:
    case Step::W64Chunk:
    case Step::CafChunk:
        takeChunk(head, count);
        return;
    case Step::WaveFormat:
    case Step::W64Format:
    case Step::AiffCommon:
        takeFormat(head, count);
        return;
    case Step::FlacBlock:
    case Step::FlacFrame:
        takeFlac(head, count);
        return;
    case Step::OggPage:
    case Step::OggSegments:
        takeOgg(head, count);
        return;
    case Step::AiffSound:
        takeAiffSound(head, count);
        return;
    case Step::Ds64:
        takeDs64(head, count);
        return;
    case Step::W64Repeat:
        takeW64Repeat(head, count);
        return;
    case Step::OggCodec:
        takeOggCodec(head, count);
        return;
    }
}

void SoundHead::takeMark(const unsigned char* head, size_t count)
{
    const std::string what = tags == 0 ? "its first bytes" : "the bytes after its ID3 tags";
    // A stream shorter than a head is told by libsndfile.
    if (count < kHeadBytes) {
        fileStart = wanted.at;
        state = State::Sound;
        return;
    }
    if (const int64_t tag = id3TagLength(head); tag > 0) {
        if (tags == kMostTags)
            return refuse("it begins with more than " + std::to_string(kMostTags) + " ID3 tags, which no tagger writes");
        if (!id3TagBeginsRight(head, count))
            return refuse(what + " begin an ID3 tag whose first frame is none");
        ++tags;
        return ask(Step::Mark, wanted.at + tag, kHeadBytes);
    }
    if (!beginsSoundFile(head))
        return refuse(what + " begin no sound file pwhost reads (WAV, FLAC, AIFF, Ogg or another format of libsndfile)");
    fileStart = wanted.at;
    major = majorFormatOfMark(head);
    const int64_t at = fileStart;
    if (startsWith(head, "RIFF") || startsWith(head, "RIFX") || startsWith(head, "RF64") || startsWith(head, "BW64")) {
        bigEndian = startsWith(head, "RIFX");
        outerSize = bigEndian ? bigEndian32(head + 4) : littleEndian32(head + 4);
        outerSizeAt = 4;
        return ask(Step::RiffChunk, at + 12, 8);
    }
    if (startsWith(head, "FORM")) {
        bigEndian = true;
        outerSize = bigEndian32(head + 4);
        outerSizeAt = 4;
        // AIFF-C names its encoding in its common chunk; plain AIFF holds integers.
        plain = std::memcmp(head + 8, "AIFF", 4) == 0;
        iffHead = true;
        return ask(Step::IffChunk, at + 12, 8);
    }
    if (startsWith(head, "riff"))
        return ask(Step::W64Chunk, at + 40, 24);
    if (startsWith(head, "caff"))
        return ask(Step::CafChunk, at + 8, 12);
    if (startsWith(head, "fLaC"))
        return ask(Step::FlacBlock, at + 4, 4);
    if (startsWith(head, "OggS")) {
        wanted.at = fileStart;
        step = Step::OggPage;
        return takeOgg(head, count);
    }
    if (startsWith(head, ".snd") || startsWith(head, "dns.")) {
        const bool big = startsWith(head, ".snd");
        auto word = [&](size_t offset) { return big ? bigEndian32(head + offset) : littleEndian32(head + offset); };
        const uint32_t encoding = word(12);
        const int width = encoding == 1 || encoding == 2 || encoding == 27 ? 1 : encoding == 3 ? 2 : encoding == 4 ? 3
                          : encoding == 5 || encoding == 6                  ? 4
                          : encoding == 7                                   ? 8
                                                                            : 0;
        plain = width > 0;
        subtype = encoding == 1 ? SF_FORMAT_ULAW : encoding == 27 ? SF_FORMAT_ALAW : encoding == 2 ? SF_FORMAT_PCM_S8
                  : encoding == 3 ? SF_FORMAT_PCM_16 : encoding == 4 ? SF_FORMAT_PCM_24 : encoding == 5 ? SF_FORMAT_PCM_32
                  : encoding == 6 ? SF_FORMAT_FLOAT : encoding == 7 ? SF_FORMAT_DOUBLE : encoding == 23 ? SF_FORMAT_G721_32
                  : encoding == 25 ? SF_FORMAT_G723_24 : encoding == 26 ? SF_FORMAT_G723_40 : 0;
        // Channels past any file's, whose frame's bytes pass what an int holds, are libsndfile's
        // to refuse.
        const int64_t align = int64_t{width} * word(20);
        blockAlign = align <= INT_MAX ? static_cast<int>(align) : 0;
        // An AU file holds no chunk after its samples: a size of 0 with bytes after it was never filled in.
        const uint32_t size = word(8);
        if (size == 0) {
            unfilled.push_back(8);
            pipeField(8, kUnknownSize);
        }
        soundAt(word(4), size, size == 0 || size == kUnknownSize);
        return;
    }
    state = State::Sound;
}

void SoundHead::takeChunk(const unsigned char* head, size_t)
{
    const int64_t at = wanted.at;
    const bool w64 = step == Step::W64Chunk;
    const bool caf = step == Step::CafChunk;
    const bool iff = step == Step::IffChunk;
    if (!namesChunk(head))
        return refuse("its head breaks off at byte " + std::to_string(at) +
                      " into bytes that are no chunk's, before any sound: what follows its mark is no sound file's");
    uint64_t size = w64 ? littleEndian64(head + 16) : caf ? bigEndian64(head + 4)
                    : bigEndian ? bigEndian32(head + 4) : littleEndian32(head + 4);
    const int64_t bodyAt = at + (w64 ? 24 : caf ? 12 : 8);
    const int64_t relative = bodyAt - fileStart;
    if (w64)
        size = size >= 24 ? size - 24 : UINT64_MAX;
    const bool isData = iff ? std::memcmp(head, "SSND", 4) == 0 || std::memcmp(head, "BODY", 4) == 0
                            : std::memcmp(head, "data", 4) == 0;
    if (isData) {
        if (major == SF_FORMAT_RF64 && ds64At >= 0 && !bigEndian) {
            const auto size32 = static_cast<uint32_t>(size);
            // A writer that could not go back to fill in its ds64 chunk left its sizes 0
            // under sizes of 0xFFFFFFFF: the sound reads to the end.
            const bool neverFilled = size32 == kUnknownSize && outerSize == kUnknownSize && ds64Data == 0 && ds64Riff == 0;
            if (neverFilled) {
                ds64Mends = mends.size();
                for (const int64_t sizeAt : {ds64At, ds64At + 8}) {
                    mendField(sizeAt, 0);
                    mendField(sizeAt + 4, 0);
                }
            }
            return soundAt(relative, size32 == kUnknownSize ? ds64Data : size32, neverFilled);
        }
        if (major == SF_FORMAT_RF64 || caf || std::memcmp(head, "BODY", 4) == 0) {
            state = State::Sound;
            return;
        }
        if (w64) {
            // A data chunk smaller than its own head was never filled in: sox writes 23 into a
            // pipe, then its head again before its samples, and once more after them.
            const bool tooSmall = littleEndian64(head + 16) < 24;
            if (tooSmall && firstDataAt < 0) {
                firstDataAt = relative;
                return ask(Step::W64Repeat, bodyAt, 40);
            }
            // The head written again holds no size filled in either (sox gives its data chunk
            // 23 or 24 bytes there): the samples read to the end.
            if (firstDataAt >= 0) {
                repeat = {firstDataAt, static_cast<size_t>(relative - firstDataAt)};
                return soundAt(relative, UINT64_MAX, true);
            }
            return soundAt(relative, size, size == UINT64_MAX || size >= (uint64_t{1} << 62));
        }
        const auto size32 = static_cast<uint32_t>(size);
        // A size of 0 is the writer's where the outer size was never filled in either.
        const bool neverFilled = size32 == 0 && outerSize == 0;
        if (neverFilled) {
            for (const int64_t sizeAt : {outerSizeAt, relative - 4}) {
                unfilled.push_back(sizeAt);
                pipeField(sizeAt, kUnknownSize);
            }
        }
        chunkBodyAt = bodyAt;
        chunkBodySize = size32;
        const bool toTheEnd = neverFilled || size32 == kUnknownSize;
        if (!toTheEnd)
            chunkEnd = relative + static_cast<int64_t>(size32) + (size32 & 1);
        // The samples of an AIFF sound chunk lie past its offset and block size.
        if (iff)
            return ask(Step::AiffSound, bodyAt, 8);
        return soundAt(relative, size32, toTheEnd);
    }
    chunkBodyAt = bodyAt;
    chunkBodySize = size;
    if (!countPart())
        return;
    // A size past any file's is read as it stands: the next chunk lies past the head's end.
    const uint64_t padded = size >= (uint64_t{1} << 62) ? size : w64 ? (size + 24 + 7) / 8 * 8 - 24 : caf ? size : size + (size & 1);
    const int64_t next = padded >= static_cast<uint64_t>(INT64_MAX - bodyAt) ? INT64_MAX : bodyAt + static_cast<int64_t>(padded);
    const Step again = step;
    if (major == SF_FORMAT_RF64 && !bigEndian && std::memcmp(head, "ds64", 4) == 0 && size >= 16)
        return ask(Step::Ds64, bodyAt, 16);
    if (!caf && !iff && std::memcmp(head, "fmt ", 4) == 0 && size >= 16)
        return ask(w64 ? Step::W64Format : Step::WaveFormat, bodyAt, static_cast<size_t>(std::min<uint64_t>(size, 40)));
    if (iff && std::memcmp(head, "COMM", 4) == 0 && size >= 18)
        return ask(Step::AiffCommon, bodyAt, static_cast<size_t>(std::min<uint64_t>(size, 22)));
    ask(again, next, w64 ? 24 : caf ? 12 : 8);
}

void SoundHead::takeFormat(const unsigned char* body, size_t count)
{
    const Step was = step;
    if (was == Step::AiffCommon) {
        const unsigned channels = bigEndian16(body);
        channelCount = static_cast<int>(channels);
        const unsigned bits = bigEndian16(body + 6);
        blockAlign = static_cast<int>(channels) * bytesOf(bits);
        if (count >= 22) {
            const std::string compression(reinterpret_cast<const char*>(body) + 18, 4);
            plain = false;
            for (const char* kind : {"NONE", "sowt", "twos", "raw ", "in24", "in32", "42ni", "fl32", "FL32", "fl64", "FL64",
                                     "ulaw", "ULAW", "alaw", "ALAW"})
                plain = plain || compression == kind;
            if (compression == "ulaw" || compression == "ULAW" || compression == "alaw" || compression == "ALAW")
                blockAlign = static_cast<int>(channels);
            if (compression == "fl32" || compression == "FL32")
                blockAlign = static_cast<int>(channels) * 4;
            if (compression == "fl64" || compression == "FL64")
                blockAlign = static_cast<int>(channels) * 8;
            if (!plain)
                blockAlign = 0;
            subtype = compression == "GSM " ? SF_FORMAT_GSM610 : compression == "ima4" ? SF_FORMAT_IMA_ADPCM : 0;
            if (compression == "DWVW")
                subtype = bits == 12 ? SF_FORMAT_DWVW_12 : bits == 16 ? SF_FORMAT_DWVW_16 : bits == 24 ? SF_FORMAT_DWVW_24
                                                                                                 : SF_FORMAT_DWVW_N;
        }
        const int64_t next = chunkBodyAt + static_cast<int64_t>(chunkBodySize + (chunkBodySize & 1));
        return ask(Step::IffChunk, next, 8);
    }
    channelCount = bigEndian ? bigEndian16(body + 2) : littleEndian16(body + 2);
    const unsigned tag = bigEndian ? bigEndian16(body) : littleEndian16(body);
    const unsigned bits = bigEndian ? bigEndian16(body + 14) : littleEndian16(body + 14);
    const unsigned align = bigEndian ? bigEndian16(body + 12) : littleEndian16(body + 12);
    // WAVE_FORMAT_EXTENSIBLE names its encoding by the first two bytes of its sub-format.
    const unsigned named = tag == 0xFFFE && count >= 26 ? (bigEndian ? bigEndian16(body + 24) : littleEndian16(body + 24)) : tag;
    subtype = waveEncoding(named, bits, plain);
    rate = bigEndian ? bigEndian32(body + 4) : littleEndian32(body + 4);
    blockAlign = plain ? static_cast<int>(align) : 0;
    // libsndfile's W64 reader takes every WAVE_FORMAT_EXTENSIBLE format for integers: one of
    // floats, u-law or A-law is handed to it by its sub-format's own tag, and its channels'
    // places taken from the mask it would no longer read.
    if (was == Step::W64Format && tag == 0xFFFE && (named == 3 || named == 6 || named == 7)) {
        mendField(chunkBodyAt - fileStart, named | static_cast<uint32_t>(channelCount) << 16);
        const uint32_t mask = count >= 24 ? littleEndian32(body + 20) : 0;
        static const int kPlaces[] = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
                                      SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT,
                                      SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER, SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER,
                                      SF_CHANNEL_MAP_REAR_CENTER, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT,
                                      SF_CHANNEL_MAP_TOP_CENTER, SF_CHANNEL_MAP_TOP_FRONT_LEFT, SF_CHANNEL_MAP_TOP_FRONT_CENTER,
                                      SF_CHANNEL_MAP_TOP_FRONT_RIGHT, SF_CHANNEL_MAP_TOP_REAR_LEFT,
                                      SF_CHANNEL_MAP_TOP_REAR_CENTER, SF_CHANNEL_MAP_TOP_REAR_RIGHT};
        map.clear();
        for (size_t bit = 0; bit < sizeof kPlaces / sizeof kPlaces[0]; ++bit)
            if ((mask >> bit & 1) != 0)
                map.push_back(kPlaces[bit]);
        if (map.size() != static_cast<size_t>(channelCount))
            map.clear();
    }
    if (was == Step::W64Format) {
        const int64_t next = chunkBodyAt + static_cast<int64_t>((chunkBodySize + 24 + 7) / 8 * 8 - 24);
        return ask(Step::W64Chunk, next, 24);
    }
    return ask(Step::RiffChunk, chunkBodyAt + static_cast<int64_t>(chunkBodySize + (chunkBodySize & 1)), 8);
}

void SoundHead::takeAiffSound(const unsigned char* head, size_t)
{
    const int64_t relative = chunkBodyAt - fileStart;
    const uint32_t size = static_cast<uint32_t>(chunkBodySize);
    const bool toTheEnd = chunkEnd < 0;
    // An offset past the chunk's end leaves it no sample.
    const uint64_t offset = std::min<uint64_t>(bigEndian32(head), toTheEnd || size < 8 ? bigEndian32(head) : size - 8);
    if (offset > 0) {
        // libsndfile reads the offset's bytes as sound from a pipe: a reader from one is
        // handed the chunk without them.
        if (!toTheEnd)
            pipeField(relative - 4, size - static_cast<uint32_t>(offset));
        if (outerSize != 0 && outerSize != kUnknownSize && outerSize >= offset)
            pipeField(outerSizeAt, static_cast<uint32_t>(outerSize - offset));
        pipeField(relative, 0);
        gap = {relative + 8, static_cast<size_t>(offset)};
    }
    soundAt(relative + 8 + static_cast<int64_t>(offset), toTheEnd ? size : size >= 8 + offset ? size - 8 - offset : 0,
            toTheEnd);
}

bool SoundHead::countPart()
{
    if (++parts <= kMostParts)
        return true;
    refuse("its head holds more than " + std::to_string(kMostParts) +
           " chunks or blocks before any sound, which no writer makes: what follows its mark is no sound file's");
    return false;
}

void SoundHead::takeDs64(const unsigned char* body, size_t)
{
    ds64At = chunkBodyAt - fileStart;
    ds64Riff = littleEndian64(body);
    ds64Data = littleEndian64(body + 8);
    const int64_t next = chunkBodyAt + static_cast<int64_t>(chunkBodySize + (chunkBodySize & 1));
    ask(Step::RiffChunk, next, 8);
}

void SoundHead::sizeUnfilledDs64(int64_t length)
{
    if (ds64Mends == SIZE_MAX || samplesAt < 0)
        return;
    const auto riff = static_cast<uint64_t>(std::max<int64_t>(0, length - 8));
    const auto data = static_cast<uint64_t>(std::max<int64_t>(0, length - samplesAt));
    const uint32_t words[4] = {static_cast<uint32_t>(riff), static_cast<uint32_t>(riff >> 32), static_cast<uint32_t>(data),
                               static_cast<uint32_t>(data >> 32)};
    for (size_t i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b)
            mends[ds64Mends + i].bytes[b] = static_cast<unsigned char>(words[i] >> (8 * b));
}

void SoundHead::takeW64Repeat(const unsigned char* head, size_t count)
{
    if (count >= 40 && std::memcmp(head, kW64Riff, 16) == 0 && std::memcmp(head + 24, kW64Wave, 16) == 0) {
        if (!countPart())
            return;
        return ask(Step::W64Chunk, wanted.at + 40, 24);
    }
    // No head again: the samples follow the data chunk's head, to the end.
    soundAt(firstDataAt, UINT64_MAX, true);
    firstDataAt = -1;
}

bool SoundHead::isTrailingHead(const char* bytes, size_t count) const
{
    return repeat.count >= 64 && count == repeat.count && std::memcmp(bytes, kW64Riff, 16) == 0 &&
           std::memcmp(bytes + 24, kW64Wave, 16) == 0 && std::memcmp(bytes + count - 24, kW64Data, 16) == 0;
}

void SoundHead::takeOggCodec(const unsigned char* packet, size_t count)
{
    oggCodecRead = true;
    const std::string first(reinterpret_cast<const char*>(packet), count);
    if (first.compare(0, 7, "\x01vorbis") == 0 || first.compare(0, 8, "OpusHead") == 0)
        return ask(Step::OggPage, chunkBodyAt, 27);
    const std::string codec = first.compare(0, 5, "\x7F" "FLAC") == 0 || first.compare(0, 4, "fLaC") == 0 ? "FLAC"
                              : first.compare(0, 5, "Speex") == 0                                          ? "Speex"
                              : first.compare(0, 3, "PCM") == 0                                            ? "PCM"
                              : first.compare(0, 7, "\x80theora") == 0                                     ? "Theora video"
                                                                                                          : "";
    if (codec.empty())
        return refuse("its Ogg stream holds neither Vorbis nor Opus, the codecs pwhost reads in Ogg");
    refuse("its Ogg stream holds " + codec + ", which pwhost does not read in Ogg: it reads Vorbis and Opus there");
}

void SoundHead::mendField(int64_t at, uint32_t value)
{
    pipeField(at, value);
    mends.push_back(fields.back());
}

void SoundHead::pipeField(int64_t at, uint32_t value)
{
    Field field;
    field.at = at;
    for (int i = 0; i < 4; ++i)
        field.bytes[i] = static_cast<unsigned char>(value >> (8 * (bigEndian ? 3 - i : i)));
    fields.push_back(field);
}

void SoundHead::takeFlac(const unsigned char* head, size_t)
{
    if (step == Step::FlacFrame) {
        // Every frame begins with 14 bits of sync and a reserved 0.
        if (head[0] == 0xFF && (head[1] & 0xFE) == 0xF8) {
            state = State::Sound;
            return;
        }
        return refuse("its FLAC metadata is followed at byte " + std::to_string(wanted.at) +
                      " by bytes that begin no frame: what follows its head is no sound");
    }
    const unsigned type = head[0] & 0x7F;
    // Types 7 to 126 are reserved, and 127 is invalid: junk, not a block; a stream holds one
    // STREAMINFO, its first, and zeros read as more.
    if (type > 6 || (type == 0 && flacInfo))
        return refuse("its FLAC metadata breaks off at byte " + std::to_string(wanted.at) +
                      " into bytes that are no block's: what follows its head is no sound");
    const int64_t length = static_cast<int64_t>(head[1]) << 16 | static_cast<int64_t>(head[2]) << 8 | head[3];
    const int64_t next = wanted.at + 4 + length;
    flacInfo = true;
    if (!countPart())
        return;
    ask((head[0] & 0x80) != 0 ? Step::FlacFrame : Step::FlacBlock, next, (head[0] & 0x80) != 0 ? 2 : 4);
}

void SoundHead::takeOgg(const unsigned char* head, size_t count)
{
    if (step == Step::OggSegments) {
        int64_t body = 0;
        for (size_t i = 0; i < count; ++i)
            body += head[i];
        // The codec's heads lie in pages of granule position 0; the first page of sound has
        // one, and packets: a page of none holds no sound.
        const uint64_t granule = littleEndian64(page.data() + 6);
        if (granule != 0 && granule != UINT64_MAX && count > 0) {
            soundPageAt = pageAt - fileStart;
            state = State::Sound;
            return;
        }
        // The first packet of the first page names the codec.
        if (!oggCodecRead && pageAt == fileStart && count > 0) {
            chunkBodyAt = wanted.at + static_cast<int64_t>(count) + body;
            return ask(Step::OggCodec, wanted.at + static_cast<int64_t>(count), 8);
        }
        return ask(Step::OggPage, wanted.at + static_cast<int64_t>(count) + body, 27);
    }
    if (!startsWith(head, "OggS") || head[4] != 0)
        return refuse("its Ogg pages break off at byte " + std::to_string(wanted.at) +
                      " into bytes that are no page's, before any sound: what follows is no sound");
    page.assign(head, head + 27);
    pageAt = wanted.at;
    ask(Step::OggSegments, wanted.at + 27, head[26]);
    if (head[26] == 0)
        takeOgg(nullptr, 0);
}

void SoundHead::soundAt(int64_t start, uint64_t size, bool unfilledSize)
{
    samplesAt = start;
    samplesSize = unfilledSize ? -1 : static_cast<int64_t>(size);
    // A placeholder is known by its form: no whole frame more fits under kPlaceholderSize.
    const uint64_t frame = blockAlign > 0 ? static_cast<uint64_t>(blockAlign) : 1;
    placeholder = !unfilledSize && size + frame > kPlaceholderSize;
    if (placeholder)
        chunkEnd = -1;
    state = State::Sound;
}

SoundTail::SoundTail(const SoundHead& head)
    : bigEndian(head.bigEndianSizes()), iff(head.iffChunks()), fileStart(std::max<int64_t>(0, head.soundFileStart()))
{
    const int format = head.format();
    if (head.status() != SoundHead::State::Sound || head.soundChunkEnd() < 0 ||
        (format != SF_FORMAT_WAV && format != SF_FORMAT_AIFF))
        return;
    from = head.soundChunkEnd();
    wanted = {from, 8};
}

void SoundTail::give(const char* bytes, size_t count)
{
    const auto* chunk = reinterpret_cast<const unsigned char*>(bytes);
    const int64_t at = wanted.at;
    wanted = {};
    if (count < 8 || !namesChunk(chunk))
        return;
    if (std::memcmp(chunk, iff ? "SSND" : "data", 4) == 0) {
        found = at;
        return;
    }
    const uint32_t size = bigEndian ? bigEndian32(chunk + 4) : littleEndian32(chunk + 4);
    const int64_t next = at + 8 + static_cast<int64_t>(size) + (size & 1);
    if (next - from <= kLongestTail)
        wanted = {next, 8};
}

std::string SoundTail::refusal() const
{
    return "a second sound chunk follows its first at byte " + std::to_string(fileStart + found) +
           ": a file holds one, and which of them is its sound cannot be told";
}

} // namespace pwhost
