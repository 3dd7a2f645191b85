#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pwhost/Levels.h"

namespace brv {
class OutputTarget;
}

namespace pwhost {

/// The sound file a render writes, in the format its name's extension names: WAV (.wav,
/// 32-bit float; RF64 where the data passes 4 GiB), FLAC (.flac, 24-bit), Ogg Vorbis
/// (.ogg) or AIFF (.aif, .aiff, 32-bit float). "-", a descriptor's name, a character device
/// or a named pipe is written straight through, as WAV unless its name says otherwise (a
/// WAV stream's head gives the length announced, or "unknown"; a FLAC stream's gives the
/// length announced, where known, and says its checksum is unknown; AIFF is refused); a
/// file is built unnamed and put in place only when complete (brv::OutputTarget). The
/// bytes depend on the samples alone, never on the time of writing, so that one render is
/// one file (Ogg excepted: libsndfile draws each stream's serial number at random).
///
/// checkPlace runs before any processing; then one OutputFile per render. One thread.
class OutputFile
{
public:
    /// Throws Failure when the output cannot be written where or as it is named: see
    /// brv::OutputTarget::check; a terminal, which would show the sound's bytes; and an
    /// extension that names no format pwhost writes.
    static void checkPlace(const std::string& path, const std::string& inputPath);

    /// Opens the output for channels channels at rate Hz. frames: the frames the render
    /// will write where known, else negative; it chooses plain WAV or RF64 (for a length not
    /// known, RF64 that becomes plain WAV where it ends under 4 GiB) and fills in the head of
    /// a WAV or FLAC stream. Where the old file can only be written in place and no temporary
    /// folder holds the render meanwhile, standard error says so first. channelMap, where not empty, is where each channel is
    /// heard (SF_CHANNEL_MAP_...): a WAV file keeps it as WAVE_FORMAT_EXTENSIBLE, RF64 and
    /// AIFF in their own way; FLAC and Ogg Vorbis hold none. Throws Failure when it cannot.
    OutputFile(const std::string& path, int rate, int channels, int64_t frames,
               const std::vector<int>& channelMap = std::vector<int>());
    /// Drops the output unless commit() put it in place.
    ~OutputFile();

    /// Appends frames frames of channel vectors starting at frame offset; throws Failure.
    void write(const std::vector<std::vector<double>>& samples, int32_t offset, int32_t frames);
    /// Completes the file and puts it in place; throws Failure.
    void commit();

    /// The levels of the samples as the file holds them: as floats, clipped and rounded to
    /// 24 bits in FLAC, as decoded in Ogg Vorbis (decoded by commit; as fed to the encoder
    /// where the file cannot be read back, which levelsNote says).
    const Levels& levels() const { return held; }
    /// What the format did to the levels, as a warning's line ("12 samples pass full scale
    /// and are clipped in 'out.flac': ...", "3 samples pass full scale when 'out.ogg' is
    /// decoded ..."), or why they are not the file's; empty when there is nothing to say.
    std::string levelsNote() const;

    /// The formats pwhost writes and the extensions that name them, for messages.
    static std::string formatsText();

    /// The head of a WAV stream that cannot go back to it, and its writes, for libsndfile's
    /// virtual I/O (public for its callbacks only).
    struct Stream;

private:
    /// Closes the file and throws Failure: "cannot write 'path': why".
    [[noreturn]] void fail(const std::string& why);
    /// As fail, for a write that failed: naming the temporary folder where the render waits
    /// to be copied into the old file, if it does.
    [[noreturn]] void failWriting(const std::string& why);
    void hideRf64WritingTime();
    /// Decodes what an Ogg Vorbis output holds (the file, or a stream's copy) into held.
    void measureDecoded();

    std::string path;
    std::unique_ptr<brv::OutputTarget> target;
    std::unique_ptr<Stream> stream;
    SNDFILE* file = nullptr;
    int channels = 0;
    int format = 0;
    int64_t dataBytesLeft = -1;  // for a plain WAV file: what the format may still hold
    std::vector<float> interleaved;
    std::vector<int> interleavedInts;  // FLAC's 24-bit samples, in the top bits
    Levels held;
    int64_t clipped = 0;     // samples clipped in FLAC, or past full scale once Ogg is decoded
    std::string undecoded;   // why an Ogg output's levels are those fed to the encoder, if so
    std::string copyFolder;  // the temporary folder of an Ogg stream's copy

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
};

} // namespace pwhost
