// pwhost and the bytes real writers stream: the same bytes render the same samples with the
// same warnings named, piped with room for their copy, and read as they come through a small
// temporary folder, or are refused at their head in a line.

#include "PwhostTestSupport.h"

namespace pwhosttest {
namespace {

const char* const kSox = "/usr/bin/sox";

/// Appends value to bytes in count little-endian bytes.
void putLittle(std::string& bytes, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes += static_cast<char>(value >> (8 * i));
}

/// A RIFF chunk: its id, its size and its body, padded to an even length.
std::string riffChunk(const std::string& id, const std::string& body)
{
    std::string chunk = id;
    putLittle(chunk, body.size(), 4);
    chunk += body;
    if (body.size() % 2 != 0)
        chunk += '\0';
    return chunk;
}

/// A RIFF size or data size a writer filled in: the true one.
constexpr std::optional<uint32_t> kFilledIn = std::nullopt;

/// The fmt chunk's body of 48 kHz stereo 16-bit PCM.
std::string stereo16Format()
{
    std::string format;
    putLittle(format, 1, 2);
    putLittle(format, 2, 2);
    putLittle(format, 48000, 4);
    putLittle(format, 48000 * 4, 4);
    putLittle(format, 4, 2);
    putLittle(format, 16, 2);
    return format;
}

/// The bytes of a 48 kHz stereo 16-bit WAV file holding frames frames of a sine, with the
/// chunks before and after its data chunk given, and its RIFF and data sizes as a writer
/// left them (kFilledIn for the true ones).
std::string waveBytes(std::optional<uint32_t> riffSize, std::optional<uint32_t> dataSize, int frames,
                      const std::string& before = "", const std::string& after = "")
{
    const std::string format = stereo16Format();
    std::string samples;
    for (int i = 0; i < frames; ++i) {
        const auto sample = static_cast<int16_t>(std::lround(3276.7 * std::sin(2.0 * M_PI * 440.0 * i / 48000.0)));
        putLittle(samples, static_cast<uint16_t>(sample), 2);
        putLittle(samples, static_cast<uint16_t>(-sample), 2);
    }
    std::string data = "data";
    putLittle(data, dataSize.value_or(static_cast<uint32_t>(samples.size())), 4);
    const std::string body = "WAVE" + riffChunk("fmt ", format) + before + data + samples + after;
    std::string bytes = "RIFF";
    putLittle(bytes, riffSize.value_or(static_cast<uint32_t>(body.size())), 4);
    return bytes + body;
}

/// What one render of a stream's bytes gave: its run and the samples of its output.
struct Rendered
{
    ToolRun run;
    std::vector<std::vector<double>> samples;
};

/// stderr with each "'name'" said as "'-'", as a stream's lines name it.
std::string saidOfAStream(std::string err, const std::string& name)
{
    const std::string quoted = "'" + name + "'";
    for (size_t at; (at = err.find(quoted)) != std::string::npos;)
        err.replace(at, quoted.size(), "'-'");
    return err;
}

/// Renders in named, piped with room for its copy in roomy, and piped through the small
/// temporary folder, and expects the same samples and warnings from each, or the same refusal;
/// read as it comes, a format libsndfile reads right only from a file may be refused at its
/// head instead, in one line naming it, and no output. Returns the named render.
Rendered expectTheSameNamedOrPiped(const ScratchFolder& scratch, const std::string& in, const std::string& roomy,
                                   const SmallTemporaryFolder& small)
{
    Rendered named;
    const std::string out = scratch / "out.wav";
    named.run = pwhost(scratch, {"render", kPlugin, in, out});
    named.samples = readChannels(out);
    std::filesystem::remove(out);
    const bool refused = named.run.status != 0;
    const std::string said = saidOfAStream(named.run.err, in);
    {
        SCOPED_TRACE("piped with room");
        const EnvironmentValue temporaryFolder("TMPDIR", roomy);
        const ToolRun run = renderPiped(scratch, in, out);
        EXPECT_EQ(run.status, named.run.status) << run.err;
        EXPECT_EQ(run.err, said);
        EXPECT_TRUE(readChannels(out) == named.samples) << "piped with room, it renders other samples than named";
        std::filesystem::remove(out);
    }
    {
        SCOPED_TRACE("read as it comes");
        const EnvironmentValue temporaryFolder("TMPDIR", small.path);
        const ToolRun run = renderPiped(scratch, in, out);
        const std::string asItComes = "pwhost: warning: '-' is read as it comes: " + small.copyStopped() + "\n";
        if (refused) {
            // Refused at its head, or where its sound has come.
            EXPECT_EQ(run.status, named.run.status);
            EXPECT_TRUE(run.err == said || run.err == asItComes + said) << run.err;
            EXPECT_FALSE(std::filesystem::exists(out));
        } else if (run.status == 0) {
            EXPECT_EQ(run.err, asItComes + said);
            EXPECT_TRUE(readChannels(out) == named.samples) << "read as it comes, it renders other samples than named";
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err.rfind("pwhost: cannot read '-' as it comes: libsndfile reads ", 0), 0u) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_FALSE(std::filesystem::exists(out));
        }
        std::filesystem::remove(out);
        EXPECT_EQ(namesIn(small.path), std::vector<std::string>{});
    }
    return named;
}

/// The bytes of a 48 kHz stereo 16-bit AIFF file holding frames frames of the sine waveBytes
/// holds, its samples offset bytes into its sound chunk, as writers align them to a block.
std::string aiffBytes(int frames, uint32_t offset)
{
    std::string bytes;
    auto put = [&bytes](uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bytes += static_cast<char>(value >> (8 * (count - 1 - i)));
    };
    const uint32_t samples = static_cast<uint32_t>(frames) * 4;
    bytes += "FORM";
    put(4 + 26 + 16 + offset + samples, 4);
    bytes += "AIFFCOMM";
    put(18, 4);
    put(2, 2);
    put(static_cast<uint32_t>(frames), 4);
    put(16, 2);
    // 48000 as an 80-bit extended number.
    bytes += std::string("\x40\x0E\xBB\x80\x00\x00\x00\x00\x00\x00", 10);
    bytes += "SSND";
    put(8 + offset + samples, 4);
    put(offset, 4);
    put(0, 4);
    bytes += std::string(offset, '\x5A');
    for (int i = 0; i < frames; ++i) {
        const auto sample = static_cast<int16_t>(std::lround(3276.7 * std::sin(2.0 * M_PI * 440.0 * i / 48000.0)));
        put(static_cast<uint16_t>(sample), 2);
        put(static_cast<uint16_t>(-sample), 2);
    }
    return bytes;
}

/// An ID3v2.3 tag of length bytes: no frame at 10, else one title frame of length - 20 bytes
/// and no padding, as a tagger writes a short one.
std::string id3ShortTag(size_t length)
{
    std::string tag = "ID3";
    tag += std::string{'\x03', '\x00', '\x00'};
    const size_t size = length - 10;
    for (int shift : {21, 14, 7, 0})
        tag += static_cast<char>((size >> shift) & 0x7F);
    if (size == 0)
        return tag;
    const size_t body = size - 10;
    tag += "TIT2";
    tag += std::string{'\0', '\0', '\0', static_cast<char>(body), '\0', '\0', '\0'};
    return tag + std::string(body - 1, 'T');
}

/// The bytes of a sound file libsndfile writes: frames frames of the stereo sines writeSines
/// writes, in format.
std::string writtenBytes(const ScratchFolder& scratch, int format, int64_t frames = 4800)
{
    const std::string path = scratch / "written";
    writeSines(path, 2, 48000, frames, format);
    const std::string bytes = pwtest::readWhole(path);
    std::filesystem::remove(path);
    return bytes;
}

/// Where each Ogg page of bytes begins.
std::vector<size_t> oggPages(const std::string& bytes)
{
    std::vector<size_t> pages;
    for (size_t at = bytes.find("OggS"); at != std::string::npos; at = bytes.find("OggS", at + 1))
        pages.push_back(at);
    return pages;
}

/// The 16 bytes that follow a W64 chunk's name: its GUID's rest ("riff" has one of its own).
const std::string kW64Guid("\xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A", 12);
const std::string kW64Riff("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16);

/// A W64 chunk: its GUID, its size (its head's 24 bytes included) and its body, padded to 8.
std::string w64Chunk(const std::string& name, const std::string& body)
{
    std::string chunk = name + kW64Guid;
    putLittle(chunk, body.size() + 24, 8);
    chunk += body;
    chunk.resize((chunk.size() + 7) / 8 * 8, '\0');
    return chunk;
}

/// frames frames of channels channels, each a sine of its own pitch at a quarter of full
/// scale, in little-endian samples of bits bits, floats or integers, as WAV and W64 hold them.
std::string waveSamples(int channels, int bits, bool floats, int frames)
{
    std::string samples;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double value = 0.25 * std::sin(2.0 * M_PI * (220.0 + 55.0 * c) * i / 48000.0);
            if (floats && bits == 32) {
                const float sample = static_cast<float>(value);
                uint32_t word = 0;
                std::memcpy(&word, &sample, 4);
                putLittle(samples, word, 4);
            } else if (floats) {
                uint64_t word = 0;
                std::memcpy(&word, &value, 8);
                putLittle(samples, word, 8);
            } else {
                const auto most = static_cast<double>((int64_t{1} << (bits - 1)) - 1);
                putLittle(samples, static_cast<uint64_t>(std::llround(value * most)), bits / 8);
            }
        }
    }
    return samples;
}

/// A 48 kHz WAV or W64 file of the samples waveSamples makes, or where law names u-law (7) or
/// A-law (6) of 8-bit codes of a fixed pattern, its format chunk of WAVE_FORMAT_EXTENSIBLE (a
/// sub-format naming the encoding, a channel mask of the first places) or of the encoding's own
/// tag.
std::string waveFileBytes(bool w64, int channels, int bits, bool floats, bool extensible, int frames, int law = 0)
{
    if (law != 0)
        bits = 8;
    const int tag = law != 0 ? law : floats ? 3 : 1;
    const int align = channels * bits / 8;
    std::string format;
    putLittle(format, extensible ? 0xFFFE : static_cast<uint64_t>(tag), 2);
    putLittle(format, static_cast<uint64_t>(channels), 2);
    putLittle(format, 48000, 4);
    putLittle(format, static_cast<uint64_t>(48000 * align), 4);
    putLittle(format, static_cast<uint64_t>(align), 2);
    putLittle(format, static_cast<uint64_t>(bits), 2);
    if (extensible) {
        putLittle(format, 22, 2);
        putLittle(format, static_cast<uint64_t>(bits), 2);
        putLittle(format, (uint64_t{1} << channels) - 1, 4);
        putLittle(format, static_cast<uint64_t>(tag), 2);
        format += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    std::string samples = waveSamples(channels, bits, floats, frames);
    if (law != 0) {
        samples.resize(static_cast<size_t>(frames * channels));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<char>(i * 7);
    }
    if (!w64) {
        const std::string body = "WAVE" + riffChunk("fmt ", format) + riffChunk("data", samples);
        std::string bytes = "RIFF";
        putLittle(bytes, body.size(), 4);
        return bytes + body;
    }
    const std::string body = "wave" + kW64Guid + w64Chunk("fmt ", format) + w64Chunk("data", samples);
    std::string bytes = kW64Riff;
    putLittle(bytes, body.size() + 24, 8);
    return bytes + body;
}

/// The samples of a plain WAV file of waveBytes: the bytes past its 44-byte head.
std::string samplesOf(const std::string& plainWave)
{
    return plainWave.substr(44);
}

/// An RF64 file of the 16-bit stereo samples given, with the chunks before its data chunk
/// given: its sizes filled in, or left as a writer into a pipe leaves them (0xFFFFFFFF above
/// a ds64 chunk of zeros).
std::string rf64Bytes(const std::string& samples, bool filled, const std::string& before = "")
{
    const std::string format = stereo16Format();
    const std::string rest = riffChunk("fmt ", format) + before + "data" + std::string(4, '\xFF') + samples;
    const uint64_t riffSize = 4 + 36 + rest.size();
    std::string ds64;
    putLittle(ds64, filled ? riffSize : 0, 8);
    putLittle(ds64, filled ? samples.size() : 0, 8);
    putLittle(ds64, filled ? samples.size() / 4 : 0, 8);
    putLittle(ds64, 0, 4);
    return "RF64" + std::string(4, '\xFF') + "WAVE" + riffChunk("ds64", ds64) + rest;
}

/// An ID3v2.3 tag of 40 bytes whose first frame is none: bytes that are no frame's head.
std::string id3TagOfNoFrame()
{
    return std::string("ID3\x03\x00\x00\x00\x00\x00\x1E", 10) + std::string("\x01\x02\x03\x04", 4) + std::string(26, '\0');
}

/// A row of the writers' table: bytes a writer leaves, or the sox line that writes them into a
/// pipe, and what they render.
struct WriterCase
{
    std::string what;
    std::string soxLine;  // $0 the source, $1 sox; empty where bytes are given
    std::string bytes;
    size_t frames;
    bool asSource;             // renders what the source renders (no bits were lost)
    std::string warning;       // after "pwhost: warning: ", {in} for the input's name; empty for none
    std::string refusal = {};  // after "pwhost: cannot read 'IN': "; empty where it renders
    std::string sameAs = {};   // bytes it renders as, where given
    size_t channels = 2;       // of its render
};

/// Renders each case named, piped with room in roomy and read as it comes through small
/// (expectTheSameNamedOrPiped), and expects what it says; source is the sox lines' input,
/// sourceRendered its render.
void expectEachAsItSays(const ScratchFolder& scratch, const std::vector<WriterCase>& cases, const std::string& roomy,
                        const SmallTemporaryFolder& small, const std::string& source,
                        const std::vector<std::vector<double>>& sourceRendered)
{
    const std::string in = scratch / "in";
    const std::string like = scratch / "like";
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.soxLine.empty()) {
            std::ofstream(in, std::ios::binary) << c.bytes;
        } else {
            // Through cat, so that sox writes into a pipe, as it cannot go back in one.
            const ToolRun sox = runTool("/bin/sh", {"-c", c.soxLine + " | cat > \"$2\"", source, kSox, in}, scratch.path);
            EXPECT_EQ(sox.status, 0) << sox.err;
            if (sox.status != 0)
                continue;
        }
        const Rendered named = expectTheSameNamedOrPiped(scratch, in, roomy, small);
        if (!c.refusal.empty()) {
            expectRefusal(named.run, "cannot read '" + in + "': " + c.refusal);
            continue;
        }
        std::string warning = c.warning;
        if (const size_t at = warning.find("{in}"); at != std::string::npos)
            warning.replace(at, 4, "'" + in + "'");
        EXPECT_EQ(named.run.status, 0) << named.run.err;
        EXPECT_EQ(named.run.err, warning.empty() ? "" : "pwhost: warning: " + warning + "\n");
        // Every row is tried, whichever fails.
        EXPECT_EQ(named.samples.size(), c.channels);
        if (named.samples.size() != c.channels)
            continue;
        EXPECT_EQ(named.samples[0].size(), c.frames);
        if (c.asSource) {
            EXPECT_TRUE(named.samples == sourceRendered) << "it renders other samples than the source";
        }
        if (!c.sameAs.empty()) {
            std::ofstream(like, std::ios::binary) << c.sameAs;
            const std::string out = scratch / "like.wav";
            const ToolRun likeRun = pwhost(scratch, {"render", kPlugin, like, out});
            EXPECT_EQ(likeRun.status, 0) << likeRun.err;
            EXPECT_TRUE(named.samples == readChannels(out)) << "it renders other samples than the file it holds";
            std::filesystem::remove(out);
        }
    }
}

} // namespace

// What real writers put into a pipe, where they cannot go back to fill in their head, and the
// heads other writers leave: sox writing WAV, W64, AIFF and AIFF-C from a stream of raw samples
// (a placeholder of 2 GB or so for each size, the largest whole number of frames under it in
// AIFF), captures' heads of sizes 0, 0xFFFFFFFF and 0x7FFFFFFF, a file cut short, files whose
// sizes are all filled in with a LIST chunk after their data or a long one before it, AIFF
// samples offset into their chunk, short and many ID3 tags in front, sox's W64 with its head
// written again before and after its samples, RF64 with a ds64 chunk of zeros. Each renders the
// frames it holds, with the same warnings, named or piped: a size no writer filled in, or none
// could mean, reads to the end, a size filled in is taken at its word, and what follows it is
// no sound. Heads that give no one sound (two sound chunks, a real head followed by junk, 65 ID3
// tags, a tag whose first frame is none, an Ogg stream of FLAC) are refused in the same line.
TEST(Pwhost, WhatRealWritersStreamRendersTheSameNamedOrPiped)
{
    ScratchFolder scratch;
    SmallTemporaryFolder small(scratch);
    if (!small.mountable())
        GTEST_SKIP() << small.reason();
    ASSERT_TRUE(small.mounted()) << small.reason();
    ASSERT_EQ(access(kSox, X_OK), 0) << "sox, which scripts/install-deps.sh installs, is missing";
    const std::string roomy = scratch / "roomy";
    ASSERT_EQ(mkdir(roomy.c_str(), 0700), 0);
    const std::string source = scratch / "source.wav";
    writeSines(source, 2, 48000, 96000);
    const std::string reference = scratch / "reference.wav";
    expectSuccess(pwhost(scratch, {"render", kPlugin, source, reference}));
    const std::vector<std::vector<double>> sourceRendered = readChannels(reference);
    // Two seconds of raw 16-bit samples, piped into sox, which cannot know their length.
    const std::string soxPiped = "\"$1\" \"$0\" -t raw - | \"$1\" -t raw -r 48000 -e signed -b 16 -c 2 - ";
    const std::string cutWhole = waveBytes(kFilledIn, kFilledIn, 96000);
    const std::string list = riffChunk("LIST", "INFOINAM" + std::string("\x06\0\0\0Take 3", 10));
    std::vector<WriterCase> cases = {
        {"sox, WAV of 8 bits", soxPiped + "-t wav -b 8 -D -", "", 96000, false, ""},
        {"sox, WAV of 16 bits", soxPiped + "-t wav -", "", 96000, true, ""},
        {"sox, WAV of 24 bits", soxPiped + "-t wav -b 24 -", "", 96000, true, ""},
        {"sox, WAV of floats", soxPiped + "-t wav -e float -b 32 -", "", 96000, true, ""},
        {"sox, WAV of 32 bits", soxPiped + "-t wav -b 32 -", "", 96000, true, ""},
        {"sox, WAV of doubles", soxPiped + "-t wav -e float -b 64 -", "", 96000, true, ""},
        // sox writes its W64 head into a pipe at the start, with a data chunk smaller than its
        // own head, again before its samples and once more after them: the samples alone are
        // sound. (Its W64 of doubles holds samples scaled as 32-bit integers, which sox itself
        // reads as noise.)
        {"sox, W64 of 8 bits", soxPiped + "-t w64 -b 8 -", "", 96000, false, ""},
        {"sox, W64 of 16 bits", soxPiped + "-t w64 -", "", 96000, true, ""},
        {"sox, W64 of 24 bits", soxPiped + "-t w64 -b 24 -", "", 96000, true, ""},
        {"sox, W64 of 32 bits", soxPiped + "-t w64 -b 32 -", "", 96000, true, ""},
        {"sox, W64 of floats", soxPiped + "-t w64 -e float -b 32 -", "", 96000, true, ""},
        {"sox, AIFF", soxPiped + "-t aiff -", "", 96000, true, ""},
        {"sox, AIFF-C", soxPiped + "-t aifc -", "", 96000, true, ""},
        {"a capture's head of sizes 0", "", waveBytes(0u, 0u, 4800), 4800, false, ""},
        {"a capture's head of sizes 0xFFFFFFFF", "", waveBytes(0xFFFFFFFFu, 0xFFFFFFFFu, 4800), 4800, false, ""},
        {"a capture's head of sizes 0x7FFFFFFF", "", waveBytes(0x7FFFFFFFu, 0x7FFFFFFFu, 4800), 4800, false, ""},
        {"a WAV cut short, 60 % of it come", "", cutWhole.substr(0, 44 + 57600 * 4), 57600, false,
         "{in} is cut short: its header announces 96000 frames, it holds 57600"},
        {"an empty WAV, then a LIST chunk", "", waveBytes(kFilledIn, kFilledIn, 0, "", list), 0, false, ""},
        {"sound, then a LIST chunk", "", waveBytes(kFilledIn, kFilledIn, 4800, "", list), 4800, false, ""},
        {"a capture's head of sizes 0, its data past a JUNK chunk of 100 KB", "",
         waveBytes(0u, 0u, 144000, riffChunk("JUNK", std::string(100000, '\0'))), 144000, false, ""},
    };
    const std::string plainWave = waveBytes(kFilledIn, kFilledIn, 4800);
    // The sound chunk's samples offset into it, to align them to a block; 2 bytes is half a frame.
    for (uint32_t offset : {2u, 4u, 4096u})
        cases.push_back({"AIFF samples " + std::to_string(offset) + " bytes into their chunk", "", aiffBytes(4800, offset),
                         4800, false, "", "", plainWave});
    // sox's AIFF written into a pipe: the most whole frames under 0x7F000000, plus 8, in SSND.
    for (int bits : {16, 24})
        for (int channels : {1, 2, 6})
            cases.push_back({"sox, AIFF of " + std::to_string(bits) + " bits, " + std::to_string(channels) + " channels",
                             "\"$1\" -n -t raw -r 48000 -e signed -b 16 -c " + std::to_string(channels) +
                                 " - synth 2 sine 440 | \"$1\" -t raw -r 48000 -e signed -b 16 -c " +
                                 std::to_string(channels) + " - -t aiff -b " + std::to_string(bits) + " -",
                             "", 96000, false,
                             // The plug-in's outputs are two.
                             channels > 2 ? "channels 3, 4, 5 and 6 of {in} reach no output under the routing in use "
                                            "and are lost; 'pwhost list " + kPlugin +
                                                "' shows the routing presets (--routing NAME)"
                                          : "",
                             "", "", static_cast<size_t>(std::min(channels, 2))});
    // Short ID3 tags, one or two, before each format that takes them: shorter than the bytes
    // read to tell a format.
    struct Format
    {
        const char* name;
        int format;
    };
    for (const Format& f : {Format{"WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16}, Format{"AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                            Format{"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}, Format{"Ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS}}) {
        const std::string plain = writtenBytes(scratch, f.format);
        for (const std::vector<size_t>& lengths :
             {std::vector<size_t>{10}, {21}, {27}, {40}, {10, 21}, {21, 27}, {40, 10}}) {
            std::string tags;
            std::string named;
            for (size_t length : lengths) {
                tags += id3ShortTag(length);
                named += (named.empty() ? "" : " and ") + std::to_string(length);
            }
            cases.push_back({std::string(f.name) + " behind ID3 tags of " + named + " bytes", "", tags + plain, 4800, false,
                             "", "", plain});
        }
    }
    std::string nineTags;
    for (int t = 0; t < 9; ++t)
        nineTags += id3TitleTag(100);
    cases.push_back({"a WAV behind nine ID3 tags of 100 bytes", "", nineTags + plainWave, 4800, false, "", "", plainWave});
    // A LIST chunk of 20 MB before the data, as a long text or a picture makes it.
    const std::string longList = riffChunk("LIST", "INFOICMT" + std::string("\x00\x00\x40\x01", 4) +
                                                      std::string(20u << 20, 'x'));
    cases.push_back({"a LIST chunk of 20 MB before the data", "", waveBytes(kFilledIn, kFilledIn, 4800, longList), 4800,
                     false, "", "", plainWave});
    // An Ogg file cut half way into its first page of sound.
    const std::string ogg = writtenBytes(scratch, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 96000);
    const std::vector<size_t> pages = oggPages(ogg);
    ASSERT_GE(pages.size(), 4u) << "two pages of headers and two of sound";
    const size_t cutAt = pages[2] + (pages[3] - pages[2]) / 2;
    cases.push_back({"an Ogg file cut before its first whole page of sound", "", ogg.substr(0, cutAt), 0, false,
                     "no frame of {in} could be read, though it holds " + std::to_string(cutAt - pages[2]) +
                         " bytes past its head: it may be cut short before its first whole block of sound; the render "
                         "is empty"});
    // Two sound chunks: which is the sound cannot be told.
    std::string second;
    for (int i = 0; i < 4800; ++i)
        second += std::string("\x10\x00\xF0\xFF", 4);
    const std::string twoChunks = "a second sound chunk follows its first at byte ";
    const std::string twoWaves = waveBytes(kFilledIn, kFilledIn, 4800, "", riffChunk("data", second));
    cases.push_back({"a WAV of two data chunks", "", twoWaves, 0, false, "",
                     twoChunks + std::to_string(44 + 4800 * 4) +
                         ": a file holds one, and which of them is its sound cannot be told"});
    std::string twoAiffs = aiffBytes(4800, 0);
    const size_t firstEnd = twoAiffs.size();
    twoAiffs += "SSND" + std::string("\x00\x00\x4B\x08", 4) + std::string(8, '\0') + second;
    for (int i = 0; i < 4; ++i)
        twoAiffs[4 + i] = static_cast<char>((twoAiffs.size() - 8) >> (8 * (3 - i)));
    cases.push_back({"an AIFF of two SSND chunks", "", twoAiffs, 0, false, "",
                     twoChunks + std::to_string(firstEnd) + ": a file holds one, and which of them is its sound cannot be told"});
    // A real head followed by junk: a FLAC stream's STREAMINFO not marked last, then zeros, or
    // a block of 16 MB and zeros; an Ogg stream's first page, a page of no segments, then noise.
    const std::string flac = writtenBytes(scratch, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    std::string streamInfo = flac.substr(0, 42);
    streamInfo[4] = static_cast<char>(streamInfo[4] & 0x7F);
    const std::string breaksOff = "its FLAC metadata breaks off at byte ";
    const std::string noBlock = " into bytes that are no block's: what follows its head is no sound";
    cases.push_back({"a FLAC STREAMINFO, then zeros", "", streamInfo + std::string(1u << 20, '\0'), 0, false, "",
                     breaksOff + "42" + noBlock});
    const std::string padding = std::string("\x01\xFF\xFF\xFF", 4) + std::string(0xFFFFFF, '\0');
    cases.push_back({"a FLAC STREAMINFO, a block of 16 MB, then zeros", "", streamInfo + padding + std::string(1u << 20, '\0'),
                     0, false, "", breaksOff + std::to_string(42 + padding.size()) + noBlock});
    std::string emptyPage = ogg.substr(pages[1], 27);
    emptyPage[5] = 0;
    emptyPage[26] = 0;
    cases.push_back({"an Ogg page, a page of no segments, then noise", "",
                     ogg.substr(0, pages[1]) + emptyPage + oldBytes(1u << 20), 0, false, "",
                     "its Ogg pages break off at byte " + std::to_string(pages[1] + 27) +
                         " into bytes that are no page's, before any sound: what follows is no sound"});
    // RF64 as a writer into a pipe leaves it (sizes of 0xFFFFFFFF over a ds64 chunk of zeros)
    // and filled in, with and without a LIST chunk before its data.
    for (const bool filled : {false, true})
        for (const bool listed : {false, true})
            cases.push_back({std::string("RF64, its ds64 ") + (filled ? "filled in" : "of zeros") + (listed ? ", a LIST before its data" : ""),
                             "", rf64Bytes(samplesOf(plainWave), filled, listed ? list : ""), 4800, false, "", "", plainWave});
    // 64 ID3 tags are passed over, 65 refused; a tag whose first frame is none is refused,
    // named as piped.
    std::string tags64;
    for (int t = 0; t < 64; ++t)
        tags64 += id3ShortTag(30);
    cases.push_back({"a WAV behind 64 ID3 tags of 30 bytes", "", tags64 + plainWave, 4800, false, "", "", plainWave});
    cases.push_back({"a WAV behind 65 ID3 tags of 30 bytes", "", tags64 + id3ShortTag(30) + plainWave, 0, false, "",
                     "it begins with more than 64 ID3 tags, which no tagger writes"});
    for (const Format& f : {Format{"WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16}, Format{"AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                            Format{"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}})
        cases.push_back({std::string(f.name) + " behind an ID3 tag whose first frame is none", "",
                         id3TagOfNoFrame() + writtenBytes(scratch, f.format), 0, false, "",
                         "its first bytes begin an ID3 tag whose first frame is none"});
    // An Ogg stream of FLAC, which libsndfile does not read, is refused at its head in one line.
    std::string oggFlac = ogg;
    const size_t vorbis = oggFlac.find("\x01vorbis");
    ASSERT_NE(vorbis, std::string::npos);
    oggFlac.replace(vorbis, 7, std::string("\x7F" "FLAC\x01\x00", 7));
    cases.push_back({"an Ogg stream of FLAC", "", oggFlac, 0, false, "",
                     "its Ogg stream holds FLAC, which pwhost does not read in Ogg: it reads Vorbis and Opus there"});
    // An AIFF sound chunk of no size filled in whose samples lie past the input's end.
    std::string offPast = aiffBytes(4800, 0);
    for (const size_t at : {size_t{4}, offPast.find("SSND") + 4})
        offPast.replace(at, 4, std::string(4, '\0'));
    const size_t offsetAt = offPast.find("SSND") + 8;
    offPast.replace(offsetAt, 4, std::string("\x00\x01\x86\xA0", 4));
    cases.push_back({"an AIFF sound chunk of no size whose samples lie past its end", "", offPast, 0, false,
                     "no frame of {in} could be read: its head places its samples at byte " +
                         std::to_string(offsetAt + 8 + 100000) + ", past its end at byte " + std::to_string(offPast.size()) +
                         "; the render is empty"});
    expectEachAsItSays(scratch, cases, roomy, small, source, sourceRendered);
    std::printf("%zu streams of real writers rendered named and piped\n", cases.size());
}

// WAVE_FORMAT_EXTENSIBLE in WAV and W64, of integers and floats at 2 and 6 channels, u-law and
// A-law, renders the samples of the plain WAV of the same encoding, named, piped with room or
// read as it comes.
TEST(Pwhost, WaveFormatExtensibleInWavAndW64RendersItsSamplesNamedOrPiped)
{
    ScratchFolder scratch;
    SmallTemporaryFolder small(scratch);
    if (!small.mountable())
        GTEST_SKIP() << small.reason();
    ASSERT_TRUE(small.mounted()) << small.reason();
    const std::string roomy = scratch / "roomy";
    ASSERT_EQ(mkdir(roomy.c_str(), 0700), 0);
    std::vector<WriterCase> cases;
    // WAVE_FORMAT_EXTENSIBLE in WAV and W64, of integers and floats, whose samples are those of
    // the plain WAV of the same encoding: libsndfile's W64 reader takes its floats for integers.
    const std::string lost = "channels 3, 4, 5 and 6 of {in} reach no output under the routing in use and are lost; "
                             "'pwhost list " + kPlugin + "' shows the routing presets (--routing NAME)";
    for (const bool w64 : {false, true})
        for (const int channels : {2, 6})
            for (const auto& [bits, floats] : {std::pair{16, false}, {24, false}, {32, false}, {32, true}, {64, true}})
                cases.push_back({std::string(w64 ? "W64" : "WAV") + ", WAVE_FORMAT_EXTENSIBLE of " + std::to_string(bits) +
                                     "-bit " + (floats ? "floats" : "integers") + ", " + std::to_string(channels) + " channels",
                                 "", waveFileBytes(w64, channels, bits, floats, true, 4800), 4800, false,
                                 channels > 2 ? lost : "", "", waveFileBytes(false, channels, bits, floats, false, 4800)});
    // u-law and A-law, which libsndfile's W64 reader takes for 8-bit integers there.
    for (const bool w64 : {false, true})
        for (const auto& [law, name] : {std::pair{7, "u-law"}, {6, "A-law"}})
            cases.push_back({std::string(w64 ? "W64" : "WAV") + ", WAVE_FORMAT_EXTENSIBLE of " + name, "",
                             waveFileBytes(w64, 2, 8, false, true, 4800, law), 4800, false, "", "",
                             waveFileBytes(false, 2, 8, false, false, 4800, law)});
    expectEachAsItSays(scratch, cases, roomy, small, "", {});
}

// A head of 63 MB (a LIST chunk before the data, FLAC padding) renders what the file holds,
// one of 65 MB is refused in one line, named, piped with room or read as it comes alike.
TEST(Pwhost, AHeadOf63MbRendersAndOneOf65MbIsRefusedNamedOrPiped)
{
    ScratchFolder scratch;
    SmallTemporaryFolder small(scratch);
    if (!small.mountable())
        GTEST_SKIP() << small.reason();
    ASSERT_TRUE(small.mounted()) << small.reason();
    const std::string roomy = scratch / "roomy";
    ASSERT_EQ(mkdir(roomy.c_str(), 0700), 0);
    const std::string plainWave = waveBytes(kFilledIn, kFilledIn, 4800);
    std::vector<WriterCase> cases;
    // Heads of 63 MB render, of 65 MB are refused, named as piped.
    const std::string tooLong = "its head runs on past 64 MB before any sound, more than pwhost reads of a head: junk "
                                "behind a mark, or chunks or blocks no writer makes so long";
    for (const size_t megabytes : {63u, 65u}) {
        const std::string text = std::string(megabytes << 20, 'x');
        std::string comment = "INFOICMT";
        putLittle(comment, text.size(), 4);
        cases.push_back({"a LIST chunk of " + std::to_string(megabytes) + " MB before the data", "",
                         waveBytes(kFilledIn, kFilledIn, 4800, riffChunk("LIST", comment + text)), 4800, false, "",
                         megabytes < 64 ? "" : tooLong, megabytes < 64 ? plainWave : ""});
        // FLAC padding blocks of 16 MB at most each, after a STREAMINFO no longer last.
        const std::string plainFlac = writtenBytes(scratch, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
        std::string padded = plainFlac.substr(0, 42);
        const bool infoLast = (padded[4] & 0x80) != 0;
        padded[4] = static_cast<char>(padded[4] & 0x7F);
        for (size_t left = megabytes << 20; left > 0;) {
            const size_t block = std::min<size_t>(left, 0xFFFFFF);
            left -= block;
            const bool last = left == 0 && infoLast;
            padded += static_cast<char>(last ? 0x81 : 0x01);
            for (int shift : {16, 8, 0})
                padded += static_cast<char>(block >> shift);
            padded += std::string(block, '\0');
        }
        padded += plainFlac.substr(42);
        cases.push_back({"a FLAC of " + std::to_string(megabytes) + " MB of padding", "", padded, 4800, false, "",
                         megabytes < 64 ? "" : tooLong, megabytes < 64 ? plainFlac : ""});
    }
    expectEachAsItSays(scratch, cases, roomy, small, "", {});
}

// A W64 file of floats under WAVE_FORMAT_EXTENSIBLE, which libsndfile's W64 reader takes for
// integers, renders to the byte as the WAV file of the same head and samples does, its channels'
// places kept, named or piped.
TEST(Pwhost, AW64OfFloatsUnderWaveFormatExtensibleRendersAsTheSameWav)
{
    ScratchFolder scratch;
    const std::string w64 = scratch / "in.w64";
    const std::string wave = scratch / "in.wav";
    const std::string fromWave = scratch / "from-wav.wav";
    const std::string out = scratch / "out.wav";
    for (const int bits : {32, 64}) {
        SCOPED_TRACE(std::to_string(bits) + "-bit floats");
        { std::ofstream(w64, std::ios::binary) << waveFileBytes(true, 2, bits, true, true, 4800); }
        { std::ofstream(wave, std::ios::binary) << waveFileBytes(false, 2, bits, true, true, 4800); }
        expectSuccess(pwhost(scratch, {"render", kPlugin, wave, fromWave}));
        const std::string rendered = pwtest::readWhole(fromWave);
        expectSuccess(pwhost(scratch, {"render", kPlugin, w64, out}));
        EXPECT_TRUE(pwtest::readWhole(out) == rendered) << "named, it renders otherwise than the WAV file";
        std::filesystem::remove(out);
        expectSuccess(renderPiped(scratch, w64, out));
        EXPECT_TRUE(pwtest::readWhole(out) == rendered) << "piped, it renders otherwise than the WAV file";
        std::filesystem::remove(out);
    }
}

// A file behind an ID3 tag, in every format libsndfile writes, renders as the same file
// without the tag, named or piped, or, read as it comes, is refused at its head: libsndfile
// itself takes a tag in front of some formats only.
TEST(Pwhost, EveryFormatBehindAnId3TagRendersAsTheSameFileWithoutIt)
{
    ScratchFolder scratch;
    SmallTemporaryFolder small(scratch);
    if (!small.mountable())
        GTEST_SKIP() << small.reason();
    ASSERT_TRUE(small.mounted()) << small.reason();
    const std::string roomy = scratch / "roomy";
    ASSERT_EQ(mkdir(roomy.c_str(), 0700), 0);
    int majors = 0;
    int subtypes = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majors, sizeof majors);
    sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &subtypes, sizeof subtypes);
    const std::string plain = scratch / "plain";
    const std::string tagged = scratch / "tagged";
    const std::string reference = scratch / "reference.wav";
    int tried = 0;
    for (int m = 0; m < majors; ++m) {
        SF_FORMAT_INFO major{};
        major.format = m;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &major, sizeof major);
        // Raw samples carry no head to read them by, and an MPEG stream begins with its own
        // frames, which decoders find behind a tag on their own.
        if (major.format == SF_FORMAT_RAW)
            continue;
        // The first encoding of each format that this libsndfile writes whole.
        bool written = false;
        std::string name;
        for (int t = 0; t < subtypes && !written; ++t) {
            SF_FORMAT_INFO subtype{};
            subtype.format = t;
            sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &subtype, sizeof subtype);
            SF_INFO info{};
            info.samplerate = 48000;
            info.channels = 1;
            info.format = major.format | subtype.format;
            if (sf_format_check(&info) == SF_FALSE)
                continue;
            std::vector<double> sine(24000);
            for (size_t i = 0; i < sine.size(); ++i)
                sine[i] = 0.25 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 48000.0);
            SNDFILE* file = sf_open(plain.c_str(), SFM_WRITE, &info);
            written = file != nullptr && sf_writef_double(file, sine.data(), 24000) == 24000;
            if (file != nullptr)
                sf_close(file);
            name = std::string(major.name) + ", " + subtype.name;
        }
        if (!written)
            continue;
        SCOPED_TRACE(name);
        const ToolRun untagged = pwhost(scratch, {"render", kPlugin, plain, reference});
        if (untagged.status != 0) {
            std::printf("skipped: %s does not render named: %s", name.c_str(), untagged.err.c_str());
            continue;
        }
        ++tried;
        { std::ofstream(tagged, std::ios::binary) << id3TitleTag(2048) << pwtest::readWhole(plain); }
        const Rendered named = expectTheSameNamedOrPiped(scratch, tagged, roomy, small);
        EXPECT_EQ(named.run.status, 0) << named.run.err;
        std::string warned = untagged.err;
        for (size_t at; (at = warned.find("'" + plain + "'")) != std::string::npos;)
            warned.replace(at, plain.size() + 2, "'" + tagged + "'");
        EXPECT_EQ(named.run.err, warned) << "the tagged file is warned of otherwise than the plain one";
        EXPECT_TRUE(named.samples == readChannels(reference)) << "the tagged file renders otherwise than the plain one";
    }
    std::printf("%d formats rendered behind an ID3 tag\n", tried);
    EXPECT_GE(tried, 20);
}

// A stream of a format pwhost does not read as it comes is refused at its head, in a line
// that names its format and, where its container is read as it comes, its encoding, before
// libsndfile reads a byte of it: an 8-bit MIDI sample dump, whose open from a pipe would never
// end, is refused within seconds (timeout ends a run that hangs).
TEST(Pwhost, AFormatNotReadAsItComesIsRefusedAtItsHead)
{
    ScratchFolder scratch;
    SmallTemporaryFolder small(scratch);
    if (!small.mountable())
        GTEST_SKIP() << small.reason();
    ASSERT_TRUE(small.mounted()) << small.reason();
    const int formats[] = {
        SF_FORMAT_SDS | SF_FORMAT_PCM_S8, SF_FORMAT_HTK | SF_FORMAT_PCM_16,   SF_FORMAT_MAT4 | SF_FORMAT_PCM_16,
        SF_FORMAT_MAT4 | SF_FORMAT_FLOAT, SF_FORMAT_AIFF | SF_FORMAT_DWVW_16, SF_FORMAT_WAV | SF_FORMAT_NMS_ADPCM_16,
    };
    const EnvironmentValue temporaryFolder("TMPDIR", small.path);
    const std::string in = scratch / "in";
    const std::string out = scratch / "out.wav";
    for (const int format : formats) {
        // The encoding is named where the container itself is read as it comes.
        std::string name = majorFormatName(format);
        const int major = format & SF_FORMAT_TYPEMASK;
        if (major == SF_FORMAT_AIFF || major == SF_FORMAT_WAV) {
            SF_FORMAT_INFO subtype{};
            subtype.format = format & SF_FORMAT_SUBMASK;
            ASSERT_EQ(sf_command(nullptr, SFC_GET_FORMAT_INFO, &subtype, sizeof subtype), 0);
            name += std::string(" of ") + subtype.name;
        }
        SCOPED_TRACE(name);
        writeSines(in, 1, 48000, 24000, format);
        const ToolRun run = runTool("/bin/sh", {"-c", "cat \"$0\" | timeout 60 \"$1\" render \"$2\" - \"$3\"", in,
                                                kPwhost, kPlugin, out},
                                    scratch.path);
        expectRefusal(run, "cannot read '-' as it comes: libsndfile reads " + name + " right only from a file; " +
                               small.copyStopped() + "; TMPDIR may name a folder with more room");
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// An AU head that gives more channels than any file holds (2^29 and more, whose frame's bytes
// pass what an int holds) is refused in one line, named or piped.
TEST(Pwhost, AnAuHeadOfMoreChannelsThanAFileHoldsIsRefusedInALine)
{
    ScratchFolder scratch;
    const std::string in = scratch / "in.au";
    const std::string out = scratch / "out.wav";
    for (const uint32_t channels : {uint32_t{1} << 29, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(channels);
        std::string head = ".snd";
        for (const uint32_t word : {24u, 9600u, 5u, 48000u, channels})
            for (int shift : {24, 16, 8, 0})
                head += static_cast<char>(word >> shift);
        { std::ofstream(in, std::ios::binary) << head << std::string(9600, '\x10'); }
        const ToolRun named = pwhost(scratch, {"render", kPlugin, in, out});
        EXPECT_EQ(named.status, 1);
        EXPECT_EQ(std::count(named.err.begin(), named.err.end(), '\n'), 1) << named.err;
        EXPECT_EQ(named.err.rfind("pwhost: cannot read '" + in + "': ", 0), 0u) << named.err;
        const ToolRun piped = renderPiped(scratch, in, out);
        EXPECT_EQ(piped.status, 1);
        EXPECT_EQ(piped.err, saidOfAStream(named.err, in));
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

/// The bytes of path up to the start of its first sound: a WAV, W64, RF64 or CAF file's up to
/// its sound chunk's id, a FLAC file's up to its first frame, an Ogg file's first page.
std::string headBeforeSound(const std::string& bytes, const std::string& format)
{
    if (format == "ogg") {
        const size_t second = bytes.find("OggS", 4);
        return bytes.substr(0, second);
    }
    if (format == "flac") {
        // Metadata blocks, each a byte of type (the top bit marks the last) and 3 of size.
        size_t at = 4;
        for (bool last = false; !last && at + 4 <= bytes.size();) {
            last = (static_cast<unsigned char>(bytes[at]) & 0x80) != 0;
            at += 4 + (static_cast<size_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
                       static_cast<size_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
                       static_cast<unsigned char>(bytes[at + 3]));
        }
        return bytes.substr(0, at);
    }
    const size_t data = bytes.find(format == "caf" ? "data" : "data", 12);
    return bytes.substr(0, data);
}

// A real head followed by junk without end (zeros, yes's lines, noise, FLAC metadata blocks
// of no length) gives no sound: the stream is refused in a line within its first megabytes
// past the head, whether it is copied into a roomy temporary folder or read as it comes, never
// copied to the margin nor read for ever.
TEST(Pwhost, ARealHeadFollowedByJunkIsRefusedWithinItsFirstMegabytes)
{
    ScratchFolder scratch;
    PrivateMounts mounts;
    if (!mounts.reason.empty())
        GTEST_SKIP() << mounts.reason;
    const std::string roomy = scratch / "roomy";
    const std::string small = scratch / "small";
    // 256 MB: a copy may grow to 192 MB before its file system keeps its margin.
    ASSERT_TRUE(mounts.tmpfs(roomy, "size=256m,mode=1777")) << mounts.reason;
    ASSERT_TRUE(mounts.tmpfs(small, "size=16m,mode=1777")) << mounts.reason;
    struct Head
    {
        std::string what;
        std::string bytes;
        int64_t real;  // the bytes of it that are a real head's, a copy of which may be made
    };
    std::vector<Head> heads;
    struct Format
    {
        const char* what;
        int format;
        const char* kind;
    };
    for (const Format& f : {Format{"Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "ogg"},
                            Format{"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac"},
                            Format{"CAF", SF_FORMAT_CAF | SF_FORMAT_PCM_16, "caf"},
                            Format{"W64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, "w64"},
                            Format{"RF64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, "rf64"}}) {
        const std::string bytes = headBeforeSound(writtenBytes(scratch, f.format), f.kind);
        heads.push_back({f.what, bytes, static_cast<int64_t>(bytes.size())});
    }
    // A FLAC stream's STREAMINFO not marked last, alone or before a block of 16 MB; an Ogg
    // stream's first page and a page of no segments.
    std::string streamInfo = writtenBytes(scratch, SF_FORMAT_FLAC | SF_FORMAT_PCM_16).substr(0, 42);
    streamInfo[4] = static_cast<char>(streamInfo[4] & 0x7F);
    heads.push_back({"a FLAC STREAMINFO", streamInfo, 42});
    const std::string padding = std::string("\x01\xFF\xFF\xFF", 4) + std::string(0xFFFFFF, '\0');
    heads.push_back({"a FLAC STREAMINFO and a block of 16 MB", streamInfo + padding,
                     static_cast<int64_t>(streamInfo.size() + padding.size())});
    const std::string ogg = writtenBytes(scratch, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    const std::vector<size_t> pages = oggPages(ogg);
    ASSERT_GE(pages.size(), 2u);
    std::string emptyPage = ogg.substr(pages[1], 27);
    emptyPage[5] = 0;
    emptyPage[26] = 0;
    heads.push_back({"an Ogg page and a page of no segments", ogg.substr(0, pages[1]) + emptyPage,
                     static_cast<int64_t>(pages[1] + 27)});
    const std::string head = scratch / "head";
    const std::string noise = scratch / "noise";
    { std::ofstream(noise, std::ios::binary) << oldBytes(1u << 20); }
    // Metadata blocks of padding of no length, one after another.
    std::string emptyBlocks;
    for (int i = 0; i < 65536; ++i)
        emptyBlocks += std::string("\x01\x00\x00\x00", 4);
    const std::string blocks = scratch / "empty-blocks";
    { std::ofstream(blocks, std::ios::binary) << emptyBlocks; }
    const std::string out = scratch / "out.wav";
    int tried = 0;
    for (const Head& h : heads) {
        { std::ofstream(head, std::ios::binary) << h.bytes; }
        for (const char* junk : {"cat /dev/zero", "yes", "while cat \"$4\"; do :; done", "while cat \"$5\"; do :; done"}) {
            for (const std::string& temporary : {roomy, small}) {
                SCOPED_TRACE(h.what + ", then " + junk + ", through " + temporary);
                ++tried;
                const EnvironmentValue temporaryFolder("TMPDIR", temporary);
                struct statvfs empty{};
                ASSERT_EQ(statvfs(temporary.c_str(), &empty), 0);
                int64_t leastFree = INT64_MAX;
                const ToolRun run = runTool("/bin/sh",
                                            {"-c", std::string("(cat \"$0\"; ") + junk +
                                                       ") | timeout 120 \"$1\" render \"$2\" - \"$3\"",
                                             head, kPwhost, kPlugin, out, noise, blocks},
                                            scratch.path, 0, leastFreeIn(temporary, leastFree));
                EXPECT_EQ(run.status, 1) << run.err;
                const size_t last = run.err.rfind("pwhost: cannot read '-'");
                EXPECT_NE(last, std::string::npos) << run.err;
                EXPECT_EQ(std::count(run.err.begin() + static_cast<std::ptrdiff_t>(std::min(last, run.err.size())),
                                     run.err.end(), '\n'),
                          1)
                    << run.err;
                const int64_t copied =
                    (static_cast<int64_t>(empty.f_bavail) - leastFree) * static_cast<int64_t>(empty.f_frsize);
                EXPECT_LT(copied - h.real, int64_t{16} << 20) << "the copy grew to " << copied << " bytes";
                EXPECT_EQ(namesIn(temporary), std::vector<std::string>{});
                EXPECT_FALSE(std::filesystem::exists(out));
            }
        }
    }
    std::printf("%d real heads followed by junk piped in\n", tried);
    EXPECT_EQ(tried, static_cast<int>(heads.size()) * 8);
}

/// A mono 16-bit FLAC file of white noise, which the encoder keeps verbatim, whose last 128
/// bytes begin "TAG": its samples 63 and 62 from the end are written as those bytes. Call
/// through ASSERT_NO_FATAL_FAILURE.
void writeFlacEndingInTag(const std::string& path, int frames)
{
    std::vector<double> noise(static_cast<size_t>(frames));
    uint32_t state = 2026;
    for (double& sample : noise) {
        state = state * 1103515245u + 12345u;
        sample = (static_cast<int>(state >> 16 & 0xFFFF) - 32768) / 32768.0;
    }
    // The last frame ends in its samples, big-endian, and a CRC of 2 bytes; libsndfile
    // writes a sample x as x * 0x7FFF, rounded.
    noise[noise.size() - 63] = 0x5441 / 32767.0;
    noise[noise.size() - 62] = 0x4720 / 32767.0;
    writeInterleaved(path, 1, noise, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
}

// An ID3v1 block is cut from a file's end only where the file reads to its end without it and
// not with it: a FLAC file whose own last frame holds "TAG" 128 bytes before its end renders
// every frame, named or piped, where one that a tagger gave a block renders without it.
TEST(Pwhost, AnId3v1BlockIsCutOnlyWhereTheFileReadsWithoutIt)
{
    ScratchFolder scratch;
    const int frames = 48000;
    const std::string endsInTag = scratch / "ends-in-tag.flac";
    ASSERT_NO_FATAL_FAILURE(writeFlacEndingInTag(endsInTag, frames));
    const std::string bytes = pwtest::readWhole(endsInTag);
    ASSERT_EQ(bytes.compare(bytes.size() - 128, 3, "TAG"), 0) << "the encoder kept the last frame otherwise";
    const FlacDecoding decoded = decodeFlac(endsInTag);
    ASSERT_TRUE(decoded.whole && decoded.errors == 0 && decoded.frames == frames) << "the made file is no whole FLAC";
    const std::string tagged = scratch / "tagged.flac";
    const std::string plain = scratch / "plain.flac";
    writeSines(plain, 1, 48000, frames, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    { std::ofstream(tagged, std::ios::binary) << pwtest::readWhole(plain) << id3v1Block(); }
    const std::string reference = scratch / "reference.wav";
    expectSuccess(pwhost(scratch, {"render", kPlugin, plain, reference}));
    const std::vector<std::vector<double>> plainRendered = readChannels(reference);
    struct Case
    {
        const char* what;
        std::string in;
        bool likePlain;  // renders what the plain file renders
    };
    const Case cases[] = {
        {"its last frame holds TAG", endsInTag, false},
        {"a tagger's ID3v1 block", tagged, true},
    };
    for (const Case& c : cases) {
        for (const char* line : {"\"$0\" render \"$1\" \"$2\" \"$3\"", "cat \"$2\" | \"$0\" render \"$1\" - \"$3\""}) {
            SCOPED_TRACE(std::string(c.what) + ": " + line);
            const std::string out = scratch / "out.wav";
            const ToolRun run = runTool("/bin/sh", {"-c", line, kPwhost, kPlugin, c.in, out}, scratch.path);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            const std::vector<std::vector<double>> got = readChannels(out);
            EXPECT_EQ(got.empty() ? 0 : got[0].size(), static_cast<size_t>(frames));
            if (c.likePlain) {
                EXPECT_TRUE(got == plainRendered) << "the tagged file renders otherwise than the plain one";
            }
            std::filesystem::remove(out);
        }
    }
}

} // namespace pwhosttest
