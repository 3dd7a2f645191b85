#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pwhost/SoundHead.h"
#include "pwhost/StreamFeeder.h"

namespace pwhost {

/// The sound file a render reads, block by block through libsndfile, so that memory does
/// not grow with its length whatever its header claims. Opening it checks that pwhost can
/// render it: a rate from kLowestRate to kHighestRate Hz. "-" is standard input.
///
/// One rule reads every input, named, piped or read as it comes: the same bytes give the
/// same samples and the same warnings. Its head is read once, by SoundHead: the ID3 tags in
/// front are passed over (never copied nor held), sizes no writer filled in are read as "to
/// the end", a size filled in is taken at its word, and the sound file alone, so mended, is
/// what libsndfile reads. An ID3v1 block in a file's last 128 bytes is cut only where the
/// file reads to its end without it and not with it. A WAV or AIFF file of two sound chunks
/// is refused in one line: named at its open, read as it comes once its first is read. What
/// is decoded is what the head says: where libsndfile would read it otherwise, the head is
/// mended for it (SoundHead::mendedFields, repeatedHead), and where its reading of the
/// encoding, channels or rate still differs from the head's, the input is refused. A head
/// refused as it comes is refused named in the same line.
///
/// An input that can be read only once (a pipe, a named pipe) is first copied whole into a
/// scratch file, and read as that file. The copy never leaves its file system less free than
/// a tenth of it, from 64 MB to 1 GB: a longer stream goes on as it comes, the copy first
/// (readAsItComes says so), as does one where no temporary folder takes a copy; only in the
/// formats libsndfile reads right from a pipe (WAV, AIFF, W64 and AU of plain samples, Ogg
/// Vorbis, Opus). The others are refused at their head, before libsndfile reads a byte of
/// them. A stream whose first bytes begin no sound file, or whose head is followed by bytes
/// that are no sound, is refused there too, before its copy grows; so is a terminal.
///
/// Owned by the render; one thread.
class InputFile
{
public:
    /// The rates pwhost renders, in Hz: those of sound files in use, from telephone speech
    /// to eight times 48 kHz.
    static constexpr int kLowestRate = 8000;
    static constexpr int kHighestRate = 384000;
    /// "from 8000 to 384000 Hz", for messages.
    static std::string rateRange();

    /// Opens path; throws Failure when it cannot be read or has a rate pwhost does not render.
    explicit InputFile(const std::string& path);
    ~InputFile();

    int rate() const { return info.samplerate; }
    int channels() const { return info.channels; }
    /// The frames the file's header announces (its data chunk's size where libsndfile counts
    /// only the frames present); negative when it announces none (a stream).
    int64_t announcedFrames() const { return announced; }
    /// The bytes of sound the file holds past its head: those its head gives its samples
    /// (WAV, AIFF, AU, W64), else those past what opening read; -1 where unknown. Read as it
    /// comes, those that came so far.
    int64_t bytesAfterHead() const;
    /// Where each channel is heard (SF_CHANNEL_MAP_...), as a WAVE_FORMAT_EXTENSIBLE or AIFF
    /// head says; empty where the file says nothing.
    const std::vector<int>& channelMap() const { return map; }
    /// Where an input's samples begin past its end (an AIFF sound chunk's offset past it):
    /// where its head places them and where it ends, in bytes of the input; {-1, -1} where
    /// not. Read as it comes, known once it has ended.
    std::pair<int64_t, int64_t> soundPastTheEnd() const;

    /// Why a stream is read as it comes, where its copy into the temporary folder stopped
    /// short of filling that folder's file system ("its copy in the temporary folder '/tmp'
    /// stopped at 1.2 GB, ..."); empty where it is not.
    const std::string& readAsItComes() const { return asItComes; }

    /// Reads up to frames frames into channel vectors (each at least frames long); returns the
    /// frames read, fewer only at the end. Throws Failure when the file cannot be read on.
    int32_t read(std::vector<std::vector<double>>& samples, int32_t frames);
    /// Whether rewind() can go back: false for a stream read as it comes.
    bool canRewind() const { return !streamed; }
    /// Goes back to the first frame, where canRewind(); throws Failure when it cannot.
    void rewind();

    /// The part of a file libsndfile reads: the sound file past the tags in front and before
    /// an ID3v1 block, its sizes no writer filled in read as 0xFFFFFFFF; and the place
    /// libsndfile reads at, from the part's start.
    struct Part
    {
        int fd = -1;
        int64_t start = 0;
        int64_t length = 0;
        std::vector<int64_t> unfilled;  // from start, 4 bytes each
        std::vector<SoundHead::Field> mends;  // from start, handed otherwise
        SoundHead::Need gap;  // from start: bytes passed over (a head written again)
        int64_t at = 0;
    };

private:
    struct Spool;

    // The open of the input, step by step.
    /// The descriptor of path as given; streamed tells a stream (a pipe, a socket, a
    /// character device) from a file.
    int openGiven();
    /// The descriptor to read the sound file from: the file itself, or, for a stream, a
    /// scratch file holding what it sent, or the stream itself, read as it comes (unspooled
    /// then says why). Throws Failure when it cannot be opened or copied, or is refused.
    int openSource();
    /// Reads a stream's head through SoundHead, passing over the ID3 tags it begins with and
    /// keeping the rest. Throws Failure where it is no sound file's.
    void lookAtHead(Spool& spool);
    /// Copies the stream on into its scratch file, to its end or the room its file system
    /// keeps free.
    void copyOn(Spool& spool);
    /// What the sound file is read from once the copy has stopped: the whole copy, or the
    /// stream as it comes, where libsndfile reads its format right from a pipe; throws
    /// Failure where it does not.
    int readTheRest(Spool& spool);
    /// Reads the head of the file source holds and sets part to its sound file.
    void openPart();
    /// Opens the sound file from source (part, for a file) into opened.
    SNDFILE* openSoundFile(SF_INFO& opened);

    /// Reads up to count bytes of the stream into bytes; throws Failure where it cannot.
    ssize_t readStream(Spool& spool, char* bytes, size_t count);
    /// Puts count bytes of the stream, read from its byte from on, into its copy or past it,
    /// but for those before the sound file's start.
    void keep(Spool& spool, int64_t from, const char* bytes, size_t count);
    /// Refuses, in a line, a reading of libsndfile that the head contradicts (its encoding,
    /// channels or rate).
    void checkAgainstHead();
    /// Reads a stream read as it comes on past its sound, where the chunks that follow a
    /// sound chunk must be seen; throws Failure where one is a second sound chunk.
    void readTheTail();
    /// The line refusing a stream of format read as it comes.
    std::string refusedAsItComes(int format) const;
    /// Why a stream's copy into a scratch file in folder failed, the system's error given.
    std::string spoolFailure(const std::string& folder, int error) const;

    std::string path;
    std::unique_ptr<StreamFeeder> feeder;  // hands a stream on as it comes, past its copy
    std::string asItComes;
    std::string unspooled;  // why a stream is read as it comes, and what may give it room
    SoundHead sound;        // what its head says
    bool streamed = false;  // read as it comes
    Part part;
    SF_INFO info{};
    SNDFILE* file = nullptr;
    int source = -1;  // what file reads, owned
    int64_t announced = -1;
    int64_t afterHead = -1;
    std::vector<int> map;
    std::vector<double> interleaved;

    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
};

} // namespace pwhost
