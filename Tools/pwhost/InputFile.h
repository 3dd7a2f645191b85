#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pwhost {

/// The sound file a render reads, block by block through libsndfile, so that memory does
/// not grow with its length whatever its header claims. Opening it checks that pwhost can
/// render it: a rate from kLowestRate to kHighestRate Hz. "-" is standard input; an input
/// that can be read only once (a pipe, a named pipe) is first copied whole into a scratch
/// file, so that every format reads as the same file named does, and its length is known
/// (where no temporary folder takes one, it is read as it comes, as libsndfile can). The copy
/// never leaves its file system less free than a tenth of it, from 64 MB to 1 GB: a stream
/// longer than that allows goes on as it comes, the copy first (readAsItComes says so), past
/// the ID3 tags it begins with; only in the formats libsndfile reads right from a pipe (WAV,
/// AIFF, W64 and AU of plain samples, Ogg Vorbis, Opus), where it must end where its head
/// says (checkWhole), or, where its head announces no length (a size of 0 or 0xFFFFFFFF, as a
/// writer into a pipe leaves it), is read to its end. The others (RF64, CAF, FLAC, MP3, ...) are refused naming where the copy
/// stopped. Before the copy goes on, a stream's first bytes must begin a sound file, and a
/// terminal is refused, as neither would ever end. A FLAC file's ID3v1 block, in its last 128
/// bytes, is no part of its sound.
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
    /// The bytes the file holds past what opening it read (its head); -1 where unknown (a
    /// stream read as it comes).
    int64_t bytesAfterHead() const { return afterHead; }
    /// Where each channel is heard (SF_CHANNEL_MAP_...), as a WAVE_FORMAT_EXTENSIBLE or AIFF
    /// head says; empty where the file says nothing.
    const std::vector<int>& channelMap() const { return map; }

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

    /// The part of a file libsndfile reads, where its end holds no sound (an ID3v1 block):
    /// the file, the bytes of its sound, and the place libsndfile reads at.
    struct Part
    {
        int fd = -1;
        int64_t length = -1;  // -1: the whole file is read
        int64_t at = 0;
    };

    /// Throws Failure where a stream read as it comes gave framesRead frames, other than its
    /// head announces: its render would not be what the file holds.
    void checkWhole(int64_t framesRead) const;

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
    /// Reads a stream's head: the ID3 tags it begins with, and the first bytes of its sound
    /// file, each of which must be what it says it is. Throws Failure where they are not.
    void lookAtHead(Spool& spool);
    /// Copies the stream on into its scratch file, to its end or the room its file system
    /// keeps free, and reads the sound file's head on.
    void copyOn(Spool& spool);
    /// What the sound file is read from once the copy has stopped: the whole copy, or the
    /// stream as it comes, where libsndfile reads its format right from a pipe; throws
    /// Failure where it does not.
    int readTheRest(Spool& spool);
    /// Opens the sound file from source into opened.
    SNDFILE* openSoundFile(SF_INFO& opened);

    /// Puts count bytes of the stream into its copy, or past it.
    void keep(Spool& spool, const char* bytes, size_t count);
    /// The line refusing a stream of format read as it comes.
    std::string refusedAsItComes(int format) const;
    /// Why a stream's copy into a scratch file in folder failed, the system's error given.
    std::string spoolFailure(const std::string& folder, int error) const;

    class Feeder;

    std::string path;
    std::unique_ptr<Feeder> feeder;  // hands a stream on as it comes, past its copy
    std::string asItComes;
    std::string unspooled;  // why a stream is read as it comes, and what may give it room
    std::string soundHead;  // a stream's first bytes of sound, past its tags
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
