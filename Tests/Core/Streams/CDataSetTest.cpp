/*
 * Exercises loading a data set from a file, with a small set whose stored form is a single string.
 * Loading goes through the set's own read, and on failure each level adds its location to the
 * error chain, the loader last.
 */
#include <gtest/gtest.h>

#include "Core/Streams/CDataSet.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Support/StreamTestSupport.h"

using namespace brv;
using namespace brv::test;

namespace {

// A set whose stored form is one stream string.
class CTextSet : public CDataSet
{
public:
    uint32_t typeTag() const override { return 0x74786574; }   // "text"
    // Passes a failed read on with its own location added and names no object.
    CErrorChain* read(CInputStream& input) override
    {
        if (CErrorChain* chain = input.readString(text))
            return BRV_PASS(chain, CString::emptyString);
        return nullptr;
    }
    CErrorChain* write(COutputStream& output) override { return output.writeString(text); }

    CString text;
};

} // namespace

TEST(CDataSet, LoadsFromAFileResourceThroughItsOwnReader)
{
    TempFolder folder;
    std::string path = folder.path("set.bin");
    {
        // The set writes itself into memory first, so the file holds exactly what its reader
        // expects.
        CTextSet set;
        set.text = "palette";
        CMemoryWriteBuffer buffer;
        ASSERT_EQ(set.write(buffer), nullptr);
        writeFile(path, takeBytes(buffer));
    }
    CTextSet loaded;
    ASSERT_EQ(loaded.loadFromResource(CString(path.c_str())), nullptr);
    EXPECT_EQ(textOf(loaded.text), "palette");
}

TEST(CDataSet, FailuresCarryTheLoadersLocation)
{
    TempFolder folder;
    std::string path = folder.path("short.bin");
    // The count announces 9 bytes but only one follows, so the read fails inside the text with
    // "required 9, read 1".
    writeFile(path, Bytes{9, 0, 0, 0, 'a'});
    CTextSet set;
    std::vector<std::string> lines = takeLines(set.loadFromResource(CString(path.c_str())));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Unable to read from file '" + path + "' (required 9 bytes, read 1 bytes).");
    // The loader is the outermost caller, so its location is the last line whatever number of
    // levels lie below it.
    EXPECT_EQ(lines.back().rfind("Sources/Core/Streams/CDataSet( ", 0), 0u) << lines.back();

    std::vector<std::string> missing = takeLines(set.loadFromResource(CString(folder.path("none").c_str())));
    ASSERT_GE(missing.size(), 2u);
    EXPECT_EQ(missing.back().rfind("Sources/Core/Streams/CDataSet( ", 0), 0u) << missing.back();
}
