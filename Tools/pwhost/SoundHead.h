#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pwhost {

/// What an input's first bytes say of it, decided in one place for a file named, a stream
/// copied whole and a stream read as it comes, so that the same bytes render the same:
/// - the ID3v2 tags in front of the sound file, which are no part of it (up to kMostTags);
/// - the sound file's format by its mark, checked by the structure behind it (beginsSoundFile);
/// - its structure up to its first sound: the chunks of RIFF, RF64, IFF, W64 and CAF files,
///   FLAC metadata blocks up to the first frame's sync, Ogg pages up to the first page of
///   sound; an input whose first bytes past its head give no sound (junk behind a real head),
///   or whose head runs on past 64 MB, is refused there, named or before a stream is copied on;
/// - the sizes of its head that no writer filled in (0 where the RIFF or FORM size is 0 too,
///   an AU size of 0), which libsndfile is handed as 0xFFFFFFFF, "to the end" (unfilledSizes);
///   and whether the sound's size is filled in, a writer's placeholder (the most whole frames
///   under 0x7F000000 or more: sox writes 0x7FFFEFFC into a pipe, a capture 0x7FFFFFFF), or
///   unknown;
/// - what a reader from a pipe must be handed otherwise than the file holds it (pipedFields,
///   pipedGap): an AIFF sound chunk's offset to its first sample, which libsndfile reads as
///   sound from a pipe, is left out.
///
/// It asks for the bytes it reads, in order (need), and is given them (give): pread for a
/// file, a stream's next bytes for a stream, whose bytes before need().at it passes over. It
/// holds no more than a structure's head at a time. Owned by one reader; one thread.
class SoundHead
{
public:
    /// The ID3 tags read past, one after another, before an input must begin its sound file:
    /// far more than any tagger stacks, few enough that a tag repeated without end is refused
    /// within its first kilobytes.
    static constexpr int kMostTags = 64;

    enum class State { Reading, Sound, Refused };

    /// The bytes read next: count bytes at at, from the input's first byte (its tags
    /// included); count 0 once no more are needed.
    struct Need
    {
        int64_t at = 0;
        size_t count = 0;
    };
    Need need() const { return state == State::Reading ? wanted : Need{}; }
    /// Takes the bytes at need().at, count of them: need().count, fewer only where the input
    /// ends there.
    void give(const char* bytes, size_t count);

    State status() const { return state; }
    /// Why the input is no sound file pwhost reads, for "cannot read 'x': ..."; empty unless
    /// Refused.
    const std::string& refusal() const { return why; }

    /// Where the sound file begins past the ID3 tags in front, in bytes; -1 until known.
    int64_t soundFileStart() const { return fileStart; }
    /// The major format (SF_FORMAT_...) its mark names; 0 for one this does not name.
    int format() const { return major; }
    /// The encoding (SF_FORMAT_... subtype) the head of a WAV, W64, AU or AIFF-C file names,
    /// where it is one libsndfile reads right from a pipe or one this names; 0 where it does
    /// not tell. plainSamples() says whether it is plain samples (integers, floats, u-law,
    /// A-law), as a stream read as it comes must hold in those formats.
    int encoding() const { return subtype; }
    bool plainSamples() const { return plain; }

    /// Where the sizes of the head that no writer filled in lie, from the sound file's start:
    /// 4 bytes each, to be read as 0xFFFFFFFF.
    const std::vector<int64_t>& unfilledSizes() const { return unfilled; }

    /// Where the sound chunk's samples begin, from the sound file's start, past any offset the
    /// chunk gives them; -1 where the head has none this reads (FLAC, Ogg, ...).
    int64_t soundStart() const { return samplesAt; }
    /// Where an Ogg stream's first page of sound begins, or where the page its head ended in
    /// does, from the sound file's start: what follows is past its head. -1 for other formats.
    int64_t firstPageOfSound() const { return soundPageAt; }
    /// Where a WAV or AIFF file's sound chunk ends, padded, where its size is filled in: the
    /// chunks after it begin there (SoundTail). -1 where it reads to the end.
    int64_t soundChunkEnd() const { return chunkEnd; }
    /// Whether the chunks of the head are of IFF (AIFF) rather than RIFF (WAV).
    bool iffChunks() const { return iffHead; }
    bool bigEndianSizes() const { return bigEndian; }

    /// A field of 4 bytes of the head handed to a reader from a pipe as bytes rather than as
    /// the file holds it, from the sound file's start.
    struct Field
    {
        int64_t at = 0;
        unsigned char bytes[4] = {0, 0, 0, 0};
    };
    /// The fields of the head a reader from a pipe is handed otherwise: the unfilled sizes as
    /// 0xFFFFFFFF, and where an AIFF sound chunk's samples are offset, its sizes without the
    /// offset and an offset of 0.
    const std::vector<Field>& pipedFields() const { return fields; }
    /// The bytes a reader from a pipe is not handed, from the sound file's start: an AIFF
    /// sound chunk's offset before its first sample. Empty (count 0) where none.
    Need pipedGap() const { return gap; }
    /// The fields of the head handed to libsndfile otherwise than the file holds them, named
    /// or piped alike (among pipedFields() too), where its reader takes the head for what it
    /// does not say: a W64 WAVE_FORMAT_EXTENSIBLE format of floats, u-law or A-law named by
    /// its sub-format's own tag, which libsndfile's W64 reader takes for integers; an RF64
    /// `ds64` chunk of sizes no writer filled in (0 under sizes of 0xFFFFFFFF) read as those
    /// of a file whose samples run to its end (sizeUnfilledDs64).
    const std::vector<Field>& mendedFields() const { return mends; }
    /// The bytes no reader is handed, named or piped, from the sound file's start: a W64 head
    /// that its writer wrote again before its samples (sox, into a pipe, where its data chunk
    /// is smaller than its own head). Empty (count 0) where none.
    Need repeatedHead() const { return repeat; }
    /// Whether the last bytes of an input, repeatedHead().count of them, are the head its
    /// writer wrote once more at its end (sox's W64 into a pipe): a W64 head whose last chunk
    /// head is a data chunk's, which is left out, named or piped.
    bool isTrailingHead(const char* bytes, size_t count) const;
    /// Gives an RF64 ds64 chunk of sizes no writer filled in (mendedFields) the sizes of a
    /// sound file of length bytes whose samples read to its end; nothing for other heads. An
    /// RF64 file is read named or copied, never as it comes: its length is known.
    void sizeUnfilledDs64(int64_t length);
    /// Where each channel is heard (SF_CHANNEL_MAP_...) as a WAVE_FORMAT_EXTENSIBLE head's
    /// channel mask says, where libsndfile is handed the format by another tag; empty else.
    const std::vector<int>& channelMap() const { return map; }
    /// The channels a WAV, W64 or AIFF head gives; 0 where none was read.
    int headChannels() const { return channelCount; }
    /// The bytes the head gives the samples, where filled in or a placeholder; -1 where it
    /// says "to the end".
    int64_t soundSize() const { return samplesSize; }
    /// Whether soundSize() is a size writers put before they know one (2 GB or more): it
    /// means "to the end" where fewer bytes come.
    bool soundSizeIsPlaceholder() const { return placeholder; }
    /// The bytes of a frame of the samples, where the head tells; 0 where not.
    int frameBytes() const { return blockAlign; }
    /// The rate a WAV or W64 format chunk gives, in Hz (kept for a file libsndfile refuses
    /// to open over it); -1 where none was read.
    int64_t formatRate() const { return rate; }

private:
    enum class Step
    {
        Mark,
        RiffChunk,
        IffChunk,
        W64Chunk,
        CafChunk,
        WaveFormat,
        W64Format,
        AiffCommon,
        FlacBlock,
        FlacFrame,
        OggPage,
        OggSegments,
        AiffSound,
        Ds64,
        W64Repeat,
        OggCodec,
    };
    void ask(Step step, int64_t at, size_t count);
    void refuse(const std::string& reason);
    void takeMark(const unsigned char* head, size_t count);
    void takeChunk(const unsigned char* head, size_t count);
    void takeFormat(const unsigned char* body, size_t count);
    void takeOgg(const unsigned char* head, size_t count);
    void takeFlac(const unsigned char* head, size_t count);
    void takeAiffSound(const unsigned char* head, size_t count);
    void takeDs64(const unsigned char* body, size_t count);
    void takeW64Repeat(const unsigned char* head, size_t count);
    void takeOggCodec(const unsigned char* packet, size_t count);
    /// Hands libsndfile, named or piped, the 4-byte field at as value.
    void mendField(int64_t at, uint32_t value);
    /// Counts a chunk or block of the head; false, refused, past the most a head holds.
    bool countPart();
    /// Hands a reader from a pipe the 4-byte field at as value, in the file's order of bytes.
    void pipeField(int64_t at, uint32_t value);
    /// The samples begin at start (from the sound file's start) with size bytes as the head
    /// gives them (unfilled: "to the end").
    void soundAt(int64_t start, uint64_t size, bool unfilledSize);

    State state = State::Reading;
    Step step = Step::Mark;
    Need wanted{0, 28};
    std::string why;
    int tags = 0;
    int64_t fileStart = -1;
    int major = 0;
    int subtype = 0;
    bool plain = false;
    bool bigEndian = false;         // a RIFX or IFF file's sizes
    uint64_t outerSize = 0;         // the RIFF or FORM size
    int64_t outerSizeAt = -1;       // where it lies, from the sound file's start
    std::vector<int64_t> unfilled;
    int64_t samplesAt = -1;
    int64_t samplesSize = -1;
    bool placeholder = false;
    int blockAlign = 0;
    int64_t rate = -1;
    int64_t chunkBodyAt = 0;         // the body of the chunk whose head was read last
    uint64_t chunkBodySize = 0;
    int64_t headBytes = 0;           // bytes of chunks, blocks or pages read past so far
    std::vector<unsigned char> page; // an Ogg page's head while its segments are read
    int64_t pageAt = -1;             // where it begins
    int64_t soundPageAt = -1;
    int64_t chunkEnd = -1;
    bool iffHead = false;
    bool flacInfo = false;           // STREAMINFO was read: no other block is one
    int parts = 0;                   // chunks or blocks read past
    std::vector<Field> fields;
    Need gap;
    std::vector<Field> mends;
    Need repeat;
    int64_t firstDataAt = -1;        // a W64 data chunk's body smaller than its head, before a repeat
    std::vector<int> map;
    int channelCount = 0;
    // A RF64 file's ds64 chunk: where its RIFF and data sizes lie, and what they are.
    int64_t ds64At = -1;
    uint64_t ds64Riff = 0;
    uint64_t ds64Data = 0;
    size_t ds64Mends = SIZE_MAX;     // where its sizes' mends begin among mends, where unfilled
    bool oggCodecRead = false;       // the first Ogg page's packet was looked at
};

/// The chunks that follow a WAV or AIFF file's sound chunk, read as they come, for a second
/// sound chunk: a file holds one, and libsndfile refuses one of two, named, while it reads the
/// first alone from a pipe. They are read as SoundHead reads a head (need, give), up to
/// kLongestTail bytes past the sound, and no further than bytes that are no chunk's.
class SoundTail
{
public:
    /// The bytes past a sound chunk read for a second one: a stream's junk after its sound is
    /// read no further.
    static constexpr int64_t kLongestTail = int64_t{64} << 20;

    /// After the sound chunk head found; reads nothing where that chunk reads to the end.
    explicit SoundTail(const SoundHead& head);

    SoundHead::Need need() const { return wanted; }
    /// Takes the bytes at need().at, fewer where the input ends there.
    void give(const char* bytes, size_t count);
    /// Where a second sound chunk begins, from the sound file's start; -1 where none was found.
    int64_t secondSound() const { return found; }
    /// The line that refuses an input of a second sound chunk.
    std::string refusal() const;

private:
    bool bigEndian = false;
    bool iff = false;
    int64_t fileStart = 0;
    int64_t from = 0;
    SoundHead::Need wanted;
    int64_t found = -1;
};

} // namespace pwhost
