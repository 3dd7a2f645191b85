/*
 * Checks how a resource reader resolves a name: first against the table of embedded files, matched
 * exactly, and then against the file system. Tests fill the table either through the generated
 * registration or with rows of their own, then open a name and compare the in-place pointer and
 * the bytes read with what was embedded. The last tests cover the wording of failures and the
 * reading of tagged blocks. The table is reached through static functions, so the tests share it
 * and each uses names that do not clash.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CEmbeddedFiles.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Support/StreamTestSupport.h"

namespace brv {
// The table that pwembed generated from Tests/Core/Embedded/Embedded.list.
void registerTestEmbeddedFiles();
} // namespace brv

using namespace brv;
using namespace brv::test;

namespace {

// The once_flag lets every test that needs the table call this first, so each test also works when
// it is run alone or in another order.
void registerGeneratedTable()
{
    static std::once_flag once;
    std::call_once(once, [] { registerTestEmbeddedFiles(); });
}

// Asks for the size first and then reads exactly that many bytes in one call. For an empty
// resource this is a read of 0 bytes, which must succeed too.
Bytes readAll(CResourceReader& reader)
{
    int64_t size = 0;
    EXPECT_EQ(reader.getSize(&size), nullptr);
    Bytes bytes(static_cast<size_t>(size));
    EXPECT_EQ(reader.read(bytes.data(), static_cast<int32_t>(size)), nullptr);
    return bytes;
}

// Holds each byte value once, 0 to 255, so a zero, a line break or a high byte that was lost or
// converted while embedding would show.
Bytes allBytes()
{
    Bytes bytes(256);
    for (int i = 0; i < 256; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    return bytes;
}

const std::string kHello = "Hello from an embedded file.\n";

} // namespace

TEST(CResourceReader, GeneratedTableHoldsEachFileUnderItsExactName)
{
    registerGeneratedTable();
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    // Two names differ only in case and hold different bytes, so a lookup that ignored case would
    // return the wrong content. The last name contains backslashes, quotes and a question mark,
    // which the generator must escape in its C++ output.
    const Case cases[] = {
        {"pwtest/hello.txt", Bytes(kHello.begin(), kHello.end())},
        {"pwtest/HELLO.TXT", allBytes()},
        {"pwtest/all-bytes.bin", allBytes()},
        {"pwtest/empty.bin", {}},
        {"pwtest\\\"quoted\"?\\name", Bytes(kHello.begin(), kHello.end())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CResourceReader reader;
        ASSERT_EQ(reader.open(CString(c.name)), nullptr);
        // Taken before readAll moves the position, so it is compared with the start of the
        // payload. The empty file has no byte to point at and gives null.
        const uint8_t* inPlace = reader.getMemoryPointer();
        EXPECT_EQ(readAll(reader), c.bytes);
        if (c.bytes.empty())
            EXPECT_EQ(inPlace, nullptr);
        else
            EXPECT_EQ(std::memcmp(inPlace, c.bytes.data(), c.bytes.size()), 0);
    }
}

TEST(CResourceReader, ANameInAnotherCaseIsNotEmbeddedAndGoesToTheFileSystem)
{
    registerGeneratedTable();
    CResourceReader reader;
    // Error 2 is the system's "no such file", which shows that the lookup went on to the file
    // system.
    EXPECT_EQ(takeMessage(reader.open(CString("pwtest/Hello.txt"))),
              "Unable to open file 'pwtest/Hello.txt' for reading (error 2, flags 0).");
    uint8_t b;
    // The failed open must not leave the reader usable, so a read reports an error as well.
    EXPECT_NE(takeMessage(reader.read(&b, 1)), "");
}

TEST(CResourceReader, AnEmbeddedNameIsFoundBeforeAFileOfTheSameName)
{
    TempFolder folder;
    std::string path = folder.path("SharedData.xml");
    writeFile(path, "the file on disk");
    // The map keeps a copy of the name; the data block must live as long as the process.
    static const uint8_t block[] = {5, 0, 0, 0, 'b', 'y', 't', 'e', 's'};
    // The null row ends the table. The block starts with its length as four little-endian bytes,
    // here 5, and the payload follows.
    const CEmbeddedFileRow rows[] = {{block, path.c_str()}, {nullptr, nullptr}};
    CEmbeddedFiles::registerRows(rows);

    CResourceReader reader;
    ASSERT_EQ(reader.open(CString(path.c_str())), nullptr);
    // Equality with block + 4 proves that the data is used where it lies, just past the length,
    // and not copied.
    EXPECT_EQ(reader.getMemoryPointer(), block + 4);
    EXPECT_EQ(readAll(reader), (Bytes{'b', 'y', 't', 'e', 's'}));

    // A name that is not embedded is read from its file, not in place.
    std::string other = folder.path("other.bin");
    writeFile(other, "abc");
    // The same reader is opened again without a close, so the pointer into the embedded block must
    // be gone.
    ASSERT_EQ(reader.open(CString(other.c_str())), nullptr);
    EXPECT_EQ(reader.getMemoryPointer(), nullptr);
    EXPECT_EQ(readAll(reader), (Bytes{'a', 'b', 'c'}));
}

TEST(CResourceReader, ALaterRowOfTheSameNameWins)
{
    static const uint8_t first[] = {1, 0, 0, 0, 'a'};
    static const uint8_t second[] = {2, 0, 0, 0, 'b', 'c'};
    // The two blocks differ in address and length (1 and 2), so both checks tell which row won.
    // The row behind the null row must not be registered.
    const CEmbeddedFileRow rows[] = {
        {first, "pwtest/twice"}, {second, "pwtest/twice"}, {nullptr, nullptr}, {first, "pwtest/after-the-end"}};
    CEmbeddedFiles::registerRows(rows);
    CEmbeddedFile file;
    ASSERT_TRUE(CEmbeddedFiles::find(CString("pwtest/twice"), &file));
    EXPECT_EQ(file.data, second + 4);
    EXPECT_EQ(file.size, 2);
    EXPECT_FALSE(CEmbeddedFiles::find(CString("pwtest/after-the-end"), &file));
}

TEST(CResourceReader, FailuresOfTheStreamGetTheReadersLocation)
{
    registerGeneratedTable();
    CResourceReader reader;
    uint8_t b;
    EXPECT_EQ(takeMessage(reader.read(&b, 1)), "Resource not opened.");
    ASSERT_EQ(reader.open(CString("pwtest/empty.bin")), nullptr);
    std::vector<std::string> lines = takeLines(reader.read(&b, 1));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Premature end of memory resource while reading (pos 0, count 1, size 0).");
    // rfind with position 0 finds only a match at the start, so this tests the prefix and leaves
    // the rest of the location open.
    EXPECT_EQ(lines[2].rfind("Sources/Core/Streams/CResourceReader( ", 0), 0u) << lines[2];
}

TEST(CResourceReader, ReadBlockGivesThePayloadAndTreatsAMissingResourceAsAbsentOnlyWhenAsked)
{
    registerGeneratedTable();
    constexpr uint32_t kDstr = 0x72747364;   // "dstr", the tag of the embedded default

    CDataBuffer payload;
    // Starts as true so that the check below proves the call wrote false.
    bool absent = true;
    ASSERT_EQ(CResourceReader::readBlock(CString("AppDataTest_greeting"), kDstr, payload, &absent), nullptr);
    EXPECT_FALSE(absent);
    EXPECT_GT(payload.size(), 0);

    // The caller owns the returned chain and has to delete it.
    CErrorChain* missing = CResourceReader::readBlock(CString("pwtest/no-such-block"), kDstr, payload);
    EXPECT_NE(missing, nullptr) << "without absent, a missing resource fails";
    delete missing;

    // Gives the buffer a size of 4 beforehand; otherwise the size of 0 expected below would prove
    // nothing.
    payload.allocate(4);
    EXPECT_EQ(CResourceReader::readBlock(CString("pwtest/no-such-block"), kDstr, payload, &absent), nullptr);
    EXPECT_TRUE(absent);
    EXPECT_EQ(payload.size(), 0) << "nothing read, nothing kept";

    // absent is still true from the call before, so the call has to reset it even though it fails.
    EXPECT_NE(takeMessage(CResourceReader::readBlock(CString("pwtest/hello.txt"), kDstr, payload, &absent)), "");
    EXPECT_FALSE(absent) << "a resource that is there but not a block is an error, not absent";
}
