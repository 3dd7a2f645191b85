/*
 * Runs data through the compressing output stream and the decompressing input stream and checks
 * their errors. An output stream is opened on a target, written to and closed; compressed bytes
 * may stay in its buffer until close, so the target is complete only after that. The input stream
 * is opened on a reader over those bytes and must return the same payload. The last test compares
 * an output stream that is reused with new ones.
 */
#include <gtest/gtest.h>

#include "Core/Streams/CInputZipStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/COutputZipStream.h"
#include "Core/Support/StreamTestSupport.h"

using namespace brv;
using namespace brv::test;

TEST(CZipStreams, OutputAndInputRoundTripAcrossManyBufferRefills)
{
    // Incompressible data larger than several 32768-byte buffers, written in odd pieces.
    Bytes payload = noise(150001, 11);
    CMemoryWriteBuffer compressed;
    {
        COutputZipStream zip;
        ASSERT_EQ(zip.open(compressed, COutputZipStream::kDefaultLevel), nullptr);
        // The piece size does not divide the payload or the buffer size: 19 pieces of 7777 bytes
        // make 147763, and the last write has the remaining 2238.
        for (size_t at = 0; at < payload.size(); at += 7777) {
            int32_t n = static_cast<int32_t>(std::min<size_t>(7777, payload.size() - at));
            ASSERT_EQ(zip.write(payload.data() + at, n), nullptr);
        }
        // Has to come before takeBytes, because the end of the compressed stream is written here.
        ASSERT_EQ(zip.close(), nullptr);
    }
    Bytes stream = takeBytes(compressed);
    CMemoryReader reader(stream.data(), static_cast<int32_t>(stream.size()));
    CInputZipStream zip;
    ASSERT_EQ(zip.open(reader), nullptr);
    Bytes back(payload.size());
    // Reads in other pieces than were written, since the piece borders are not part of the stream.
    // The 31st read is for a single byte.
    for (size_t at = 0; at < back.size(); at += 5000) {
        int32_t n = static_cast<int32_t>(std::min<size_t>(5000, back.size() - at));
        ASSERT_EQ(zip.read(back.data() + at, n), nullptr);
    }
    EXPECT_EQ(back, payload);
    uint8_t more;
    // Reading past the end is an error and not a short read; closing afterwards still succeeds.
    EXPECT_EQ(takeMessage(zip.read(&more, 1)), "Premature end of file.");
    EXPECT_EQ(zip.close(), nullptr);
}

// Streams that were never opened refuse to read and write with a message, yet close succeeds, so
// clean-up code may call it without knowing the state.
TEST(CZipStreams, ClosedStreamsAndConsumeFail)
{
    CInputZipStream input;
    uint8_t byte = 0;
    EXPECT_EQ(takeMessage(input.read(&byte, 1)), "Input stream not specified.");
    EXPECT_EQ(takeMessage(input.consume(1)), "Consuming is not supported in zip streams.");
    EXPECT_EQ(input.close(), nullptr);

    COutputZipStream output;
    EXPECT_EQ(takeMessage(output.write(&byte, 1)), "Output stream not specified.");
    EXPECT_EQ(output.close(), nullptr);
}

TEST(CZipStreams, AnInvalidLevelFailsToOpen)
{
    CMemoryWriteBuffer target;
    COutputZipStream zip;
    // zlib accepts levels from -1 to 9, so 12 is refused by deflateInit, and open passes that on.
    EXPECT_EQ(takeMessage(zip.open(target, 12)), "zlib deflateInit error -2 (stream error).");
}

TEST(CZipStreams, ATargetFailureAtCloseIsPassedOn)
{
    CFailingOutput target;
    COutputZipStream zip;
    ASSERT_EQ(zip.open(target, COutputZipStream::kDefaultLevel), nullptr);
    ASSERT_EQ(zip.write("abc", 3), nullptr);   // held in the buffer until close
    // The three bytes were accepted before, so this is the first point at which the target's
    // refusal can reach the caller.
    std::vector<std::string> lines = takeLines(zip.close());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "target refuses");
    EXPECT_EQ(zip.close(), nullptr);            // closed now, even after the failure
}

// A stream object that keeps zlib's state starts each stream from a reset: every stream it
// writes, after large or small ones, at another level, or after one that failed, is byte for
// byte what a fresh stream writes.
TEST(CZipStreams, AKeptStateWritesWhatAFreshStreamWrites)
{
    // Writes one whole stream and returns its compressed bytes. It uses EXPECT because gtest's
    // ASSERT macros return without a value and do not compile in a function that returns one.
    auto compressed = [](COutputZipStream& zip, const Bytes& payload, int32_t level) {
        CMemoryWriteBuffer out;
        EXPECT_EQ(zip.open(out, level), nullptr);
        EXPECT_EQ(zip.write(payload.data(), static_cast<int32_t>(payload.size())), nullptr);
        EXPECT_EQ(zip.close(), nullptr);
        return takeBytes(out);
    };
    // The phrase has 22 characters, so the index modulo 22 stays clear of the terminating zero.
    Bytes text;
    for (int i = 0; i < 4000; ++i)
        text.push_back(static_cast<uint8_t>("0.8316 drag precision "[i % 22]));
    struct Case { const char* what; Bytes payload; int32_t level; };
    // The order matters, because the kept stream goes through the cases one after the other: each
    // one would reveal data or a level left over from the case before.
    const Case cases[] = {
        {"incompressible, several buffers", noise(150001, 3), COutputZipStream::kDefaultLevel},
        {"repetitive text after it", text, COutputZipStream::kDefaultLevel},
        {"a short setting", Bytes{6, 0, 0, 0, '0', '.', '9', '0', '0', '0'}, COutputZipStream::kDefaultLevel},
        {"empty", Bytes{}, COutputZipStream::kDefaultLevel},
        {"another level", text, 9},
        {"back to the default level", noise(7000, 5), COutputZipStream::kDefaultLevel},
    };
    // Lives across the whole loop, while the stream it is compared with is made anew for each
    // case.
    COutputZipStream kept;
    kept.keepStateBetweenStreams();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        COutputZipStream fresh;
        EXPECT_EQ(compressed(kept, c.payload, c.level), compressed(fresh, c.payload, c.level));
    }

    // A stream whose target failed, then one abandoned mid-way: the next is whole again.
    CFailingOutput failing;
    ASSERT_EQ(kept.open(failing, COutputZipStream::kDefaultLevel), nullptr);
    ASSERT_EQ(kept.write(text.data(), static_cast<int32_t>(text.size())), nullptr);
    // The 4000 repetitive bytes were accepted by write, and the target's failure is expected from
    // close.
    EXPECT_NE(takeLines(kept.close()).size(), 0u);
    CMemoryWriteBuffer dropped;
    ASSERT_EQ(kept.open(dropped, COutputZipStream::kDefaultLevel), nullptr);
    ASSERT_EQ(kept.write(text.data(), 100), nullptr);
    // Abandons the stream after 100 bytes without a close, so neither the unfinished input nor the
    // old target may affect the next open.
    kept.discard();
    COutputZipStream fresh;
    EXPECT_EQ(compressed(kept, text, COutputZipStream::kDefaultLevel),
              compressed(fresh, text, COutputZipStream::kDefaultLevel));
}
