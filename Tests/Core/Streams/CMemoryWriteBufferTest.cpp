#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <zlib.h>

#include "Core/Base/CAllocator.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Support/StreamTestSupport.h"

using namespace brv;
using namespace brv::test;

namespace {

std::vector<int32_t> chunksOf(const CMemoryWriteBuffer& buffer)
{
    int32_t sizes[64];
    int n = buffer.chunkSizes(sizes, 64);
    return std::vector<int32_t>(sizes, sizes + std::min(n, 64));
}

void writeBytes(CMemoryWriteBuffer& buffer, const Bytes& bytes)
{
    ASSERT_EQ(buffer.write(bytes.data(), static_cast<int32_t>(bytes.size())), nullptr);
}

// Caps the process's address space at what it uses now plus headroom (soft limit only, so
// that it can be lifted again); false when the limit cannot be set.
bool capAddressSpace(rlim_t headroom)
{
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    if (!(statm >> pages))
        return false;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

bool liftAddressSpaceCap()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// Runs out of memory on purpose, so it runs in a child process (see the test below): the
// first difference from the expected behaviour, or "" when there is none.
std::string outOfMemoryProblem()
{
    constexpr int32_t kGap = 1 << 26;
    constexpr int32_t kOneGiB = 1 << 30;
    const uint8_t last = 0x5A;
    auto sizeAndPosition = [](CMemoryWriteBuffer& buffer) {
        int64_t position = -1;
        CErrorChain::logAndFree(buffer.getPosition(&position));
        return std::to_string(buffer.size()) + "@" + std::to_string(position);
    };

    // Two chunks, "kept" and one byte 64 MiB further, whose joined copy will not fit.
    CMemoryWriteBuffer joined;
    if (joined.write("kept", 4) != nullptr || joined.setPosition(kGap) != nullptr ||
        joined.write(&last, 1) != nullptr)
        return "the set-up writes failed";
    CMemoryWriteBuffer grown;
    if (grown.write("kept", 4) != nullptr || grown.setPosition(kOneGiB) != nullptr)
        return "the set-up writes failed";
    if (!capAddressSpace(rlim_t{kGap} / 2))
        return "no address-space limit";

    std::string message = takeMessage(grown.write(&last, 1));
    if (message != "Out of memory for a memory stream (pos 1073741824, count 1).")
        return "a write past the memory left gave \"" + message + "\"";
    if (sizeAndPosition(grown) != "4@1073741824" || grown.chunkSizes(nullptr, 0) != 1)
        return "the refused write changed the buffer to " + sizeAndPosition(grown);

    CDataBuffer data;
    data.allocate(3);
    message = takeMessage(joined.takeData(data, true));
    if (message != "Out of memory joining a memory stream (size 67108865).")
        return "taking more than the memory left gave \"" + message + "\"";
    if (data.size() != 0)
        return "the destination kept bytes";
    if (sizeAndPosition(joined) != "67108865@67108865")
        return "the refused take changed the buffer to " + sizeAndPosition(joined);

    // With memory back, both buffers carry on from where they were.
    if (!liftAddressSpaceCap())
        return "the limit could not be lifted";
    if (joined.takeData(data, true) != nullptr || data.size() != kGap + 1 ||
        std::string(reinterpret_cast<const char*>(data.data()), 4) != "kept" || data.data()[kGap] != last)
        return "the buffer did not take its contents afterwards";
    if (grown.write(&last, 1) != nullptr || sizeAndPosition(grown) != "1073741825@1073741825")
        return "the buffer did not write afterwards";
    return "";
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator stops the process when the system refuses memory; the framework
// expects the null that the pool allocator and malloc answer, so the sanitizer must answer it
// too. (The runtime looks the hook up by name, so it must be visible.)
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif

TEST(CMemoryWriteBuffer, ChunksAreSmallForSmallWritesAndExactForOneLargeWrite)
{
    CMemoryWriteBuffer large;
    writeBytes(large, noise(5000, 1));
    EXPECT_EQ(chunksOf(large), (std::vector<int32_t>{5000}));
    EXPECT_EQ(large.nextChunkBytes(), 4096);

    CMemoryWriteBuffer small;
    for (int i = 0; i < 3000; ++i) {
        uint8_t b = static_cast<uint8_t>(i);
        ASSERT_EQ(small.write(&b, 1), nullptr);
    }
    EXPECT_EQ(chunksOf(small), (std::vector<int32_t>{2048, 4096}));
    EXPECT_EQ(small.nextChunkBytes(), 8192);
}

// Growth is geometric: a long run of small writes makes a chain of logarithmic length, and
// what the chunks hold beyond the written bytes stays below the bytes written plus one
// first chunk.
TEST(CMemoryWriteBuffer, ManySmallWritesMakeFewChunks)
{
    constexpr int32_t kTotal = 8 << 20;
    CMemoryWriteBuffer buffer;
    const uint8_t piece[16] = {1, 2, 3};
    for (int32_t at = 0; at < kTotal; at += 16)
        ASSERT_EQ(buffer.write(piece, 16), nullptr);
    std::vector<int32_t> chunks = chunksOf(buffer);
    int64_t held = 0;
    for (int32_t c : chunks)
        held += c;
    EXPECT_EQ(chunks.front(), 2048) << "the first chunk keeps its size";
    EXPECT_EQ(chunks.size(), 13u) << "2048 .. 8 MiB, doubling: 2048 * (2^13 - 1) >= 8 MiB";
    EXPECT_LT(held, 2 * int64_t{kTotal} + 2048);
    EXPECT_EQ(buffer.size(), kTotal);
}

// Chunks are cut and joined from the heap; when it has no more, the operation fails and the
// buffer stays usable as it was, instead of copying into a null block.
TEST(CMemoryWriteBuffer, RunningOutOfMemoryFailsAndKeepsTheBuffer)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string problem = outOfMemoryProblem();
            std::fputs(problem.c_str(), stderr);
            std::_Exit(problem.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CMemoryWriteBuffer, SizeIsTheLargestEndWrittenNotThePosition)
{
    CMemoryWriteBuffer buffer;
    writeBytes(buffer, Bytes(100, 7));
    ASSERT_EQ(buffer.setPosition(0), nullptr);
    writeBytes(buffer, Bytes{1});
    int64_t size = 0;
    int64_t position = 0;
    ASSERT_EQ(buffer.getSize(&size), nullptr);
    ASSERT_EQ(buffer.getPosition(&position), nullptr);
    EXPECT_EQ(size, 100);
    EXPECT_EQ(position, 1);
}

// Any mix of repositioning and writes of any length must read back like a plain byte array.
namespace {

// Writes of up to maxLength bytes (every seventh up to longLength) at random positions of
// buffer, against a plain array: the size, checksum and contents agree.
void checkRandomWrites(CMemoryWriteBuffer& buffer, std::mt19937& generator, size_t maxLength, size_t longLength)
{
    Bytes oracle;
    for (int step = 0; step < 40; ++step) {
        size_t at = oracle.empty() ? 0 : generator() % (oracle.size() + 1);
        size_t length = generator() % (step % 7 == 0 ? longLength : maxLength);
        Bytes bytes = noise(length, generator());
        ASSERT_EQ(buffer.setPosition(static_cast<int64_t>(at)), nullptr);
        writeBytes(buffer, bytes);
        if (at + length > oracle.size())
            oracle.resize(at + length);
        std::copy(bytes.begin(), bytes.end(), oracle.begin() + static_cast<ptrdiff_t>(at));
    }
    ASSERT_EQ(buffer.size(), static_cast<int32_t>(oracle.size()));
    EXPECT_EQ(buffer.getAdler32(), adler32(1, oracle.data(), static_cast<uInt>(oracle.size())));
    EXPECT_EQ(takeBytes(buffer), oracle);
}

} // namespace

TEST(CMemoryWriteBuffer, RandomWritesAndSeeksMatchAPlainArray)
{
    std::mt19937 generator(42);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        CMemoryWriteBuffer buffer;
        checkRandomWrites(buffer, generator, 300, 9000);
    }
}

TEST(CMemoryWriteBuffer, TakeDataCopiesSmallContentsInlineAndHandsOneChunkOver)
{
    struct Case
    {
        const char* what;
        int writes;         // the bytes arrive in this many equal writes
        int32_t total;
        bool inlineResult;
        std::vector<int32_t> chunks;
    };
    const Case cases[] = {
        {"20 bytes go inline", 1, 20, true, {2048}},
        {"one chunk of 3000 is handed over", 1, 3000, false, {3000}},
        {"two chunks are copied into one block", 3000, 3000, false, {2048, 4096}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMemoryWriteBuffer buffer;
        Bytes bytes = noise(static_cast<size_t>(c.total), 3);
        int32_t piece = c.total / c.writes;
        for (int i = 0; i < c.writes; ++i)
            ASSERT_EQ(buffer.write(bytes.data() + i * piece, piece), nullptr);
        EXPECT_EQ(chunksOf(buffer), c.chunks);
        CDataBuffer data;
        ASSERT_EQ(buffer.takeData(data, false), nullptr);
        EXPECT_EQ(data.isInline(), c.inlineResult);
        EXPECT_EQ(bytesOf(data), bytes);
    }
}

TEST(CMemoryWriteBuffer, TakeDataWithResetLeavesAnEmptyBufferReadyForMore)
{
    CMemoryWriteBuffer buffer;
    for (int32_t total : {3000, 5000, 10}) {
        SCOPED_TRACE(total);
        Bytes bytes = noise(static_cast<size_t>(total), static_cast<uint32_t>(total));
        for (uint8_t b : bytes)
            ASSERT_EQ(buffer.write(&b, 1), nullptr);
        EXPECT_EQ(takeBytes(buffer), bytes);
        EXPECT_EQ(buffer.size(), 0);
    }
    CDataBuffer data;
    ASSERT_EQ(buffer.takeData(data, true), nullptr);
    EXPECT_EQ(data.size(), 0);
    EXPECT_EQ(data.data(), nullptr);
}

// A buffer given a room of its caller's (a message on the stack) writes its first bytes
// there: a short message asks the allocator for nothing, a longer one goes on in chunks of
// its own, and the room is never handed over, so it serves again after a reset and the
// caller's stack is never freed. Written at random, it reads back as a plain array.
TEST(CMemoryWriteBuffer, ARoomOfTheCallersTakesTheFirstBytesAndIsNeverHandedOver)
{
    struct Case
    {
        const char* what;
        int32_t total;
        int64_t requests;           // of the writes and takeData
        bool inlineResult;
        std::vector<int32_t> chunks;
    };
    const Case cases[] = {
        {"20 bytes: the room, then inline", 20, 0, true, {64}},
        {"60 bytes: the room, then one block", 60, 1, false, {64}},
        {"3000 bytes: the room and one chunk, joined", 3000, 3, false, {64, 2936}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t room[64];
        CMemoryWriteBuffer buffer(room, sizeof room);
        for (int pass = 0; pass < 2; ++pass) {
            Bytes bytes = noise(static_cast<size_t>(c.total), static_cast<uint32_t>(3 + pass));
            CDataBuffer data;
            CAllocationProbe::start();
            ASSERT_EQ(buffer.write(bytes.data(), c.total), nullptr);
            const std::vector<int32_t> chunks = chunksOf(buffer);
            ASSERT_EQ(buffer.takeData(data, true), nullptr);
            CAllocationProbe::stop();
            if (pass == 0) {
                EXPECT_EQ(chunks, c.chunks);
                EXPECT_EQ(CAllocationProbe::requestCount(), c.requests);
            }
            EXPECT_EQ(data.isInline(), c.inlineResult);
            EXPECT_TRUE(data.data() < room || data.data() >= room + sizeof room) << "the room is never handed over";
            EXPECT_EQ(bytesOf(data), bytes);
            EXPECT_EQ(buffer.size(), 0);
        }
    }

    std::mt19937 generator(7);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        uint8_t room[100];
        CMemoryWriteBuffer buffer(room, sizeof room);
        checkRandomWrites(buffer, generator, 90, 5000);
    }
}

TEST(CMemoryWriteBuffer, EmptyBufferChecksumsToOneAndCopiesNothing)
{
    CMemoryWriteBuffer buffer;
    EXPECT_EQ(buffer.getAdler32(), 1u);
    CFailingOutput target;
    EXPECT_EQ(buffer.copyTo(target), nullptr);
}

TEST(CMemoryWriteBuffer, AdlerMatchesPublishedValue)
{
    // Adler-32 of "Wikipedia" is 0x11E60398 (the worked example of the checksum's article).
    CMemoryWriteBuffer buffer;
    ASSERT_EQ(buffer.write("Wikipedia", 9), nullptr);
    EXPECT_EQ(buffer.getAdler32(), 0x11E60398u);
}

TEST(CMemoryWriteBuffer, CopyToWritesEveryChunkAndPassesTheTargetsFailureOn)
{
    CMemoryWriteBuffer source;
    Bytes bytes = noise(7000, 9);
    for (size_t at = 0; at < bytes.size(); at += 1000)
        ASSERT_EQ(source.write(bytes.data() + at, 1000), nullptr);
    CMemoryWriteBuffer copy;
    ASSERT_EQ(source.copyTo(copy), nullptr);
    EXPECT_EQ(takeBytes(copy), bytes);

    CFailingOutput target;
    std::vector<std::string> lines = takeLines(source.copyTo(target));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "target refuses");
    EXPECT_EQ(lines[2].rfind("Sources/Core/Streams/CMemoryWriteBuffer( ", 0), 0u) << lines[2];
}
