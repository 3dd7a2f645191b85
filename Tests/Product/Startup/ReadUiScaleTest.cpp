// readUiScale through the product's real store, from files in this program's temporary user
// folder. (The store keeps its folders for the life of the process, so these tests live in
// the start-up program, whose folders are its own.)

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Core/App/Application.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CFileWriter.h"
#include "Core/App/CLocalData.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Base/CString.h"
#include "StartupTestSupport.h"
#include "Support/TestSupport.h"

using namespace brv;

namespace {

// Writes the item "ui-scale" as the store keeps it: one compressed block tagged "dstr" whose
// payload is payloadBytes.
void storeItem(CMemoryWriteBuffer& payloadBytes)
{
    CDataBuffer payload;
    ASSERT_EQ(payloadBytes.takeData(payload, false), nullptr);
    CFileWriter file;
    const std::string path = startuptest::productUserFolder() + "ui-scale";
    ASSERT_EQ(file.open(CString(path.c_str()), 0, false), nullptr);
    ASSERT_EQ(file.writeCompressedData(payload, kUiScaleTag), nullptr);
    ASSERT_EQ(file.close(), nullptr);

    // The store answers later loads from its cache; a reload takes the new file into it.
    CDataBuffer fresh;
    CLocalData::instance().load(CString("ui-scale"), fresh, kUiScaleTag, true);
    ASSERT_EQ(fresh.size(), payload.size());
}

void storeText(const CString& text)
{
    CMemoryWriteBuffer payload;
    ASSERT_EQ(payload.writeString(text), nullptr);
    storeItem(payload);
}

} // namespace

// One test, in this order: the store caches an item once it was read, and nothing brings
// back the state of "no item anywhere" afterwards.
TEST(ReadUiScale, AbsentItemGivesOneAndStoredTextsGiveTheirValueWithinTheEditorsRange)
{
    ASSERT_FALSE(std::filesystem::exists(startuptest::productUserFolder() + "ui-scale"));
    double scale = 7.5;
    readUiScale(&scale);
    EXPECT_EQ(scale, 1.0) << "no item and no embedded default read as \"1.0\"";

    struct Case
    {
        const char16_t* text;
        double scale;
        size_t logLines;
    };
    const Case cases[] = {
        {u"1.25", 1.25, 0},
        {u"1,5", 1.5, 0},
        {u"2", 2.0, 0},
        {u"0.75", 0.75, 0},
        {u"0.5", 0.5, 0},        // both ends of the range are in it
        {u"2.0", 2.0, 0},
        {u"1.2.3", 1.0, 0},      // not a number: 1.0, silently
        {u"1.0x", 1.0, 0},
        {u" 1", 1.0, 0},
        {u"1,5\u20AC", 1.0, 0},  // read back as UTF-16, still checked character by character
        {u"1000", 1.0, 1},       // a number outside the range: 1.0, logged
        {u"0.001", 1.0, 1},
        {u"2.01", 1.0, 1},
        {u"0.49", 1.0, 1},
        {u"-2", 1.0, 1},
        {u"0", 1.0, 1},
        {u"", 1.0, 1},           // reads as 0
        {u"99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         u"99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         u"99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         u"99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999",
         1.0, 1},                // infinite
    };
    for (const Case& c : cases) {
        CString text = pwtest::make16(c.text);
        SCOPED_TRACE(pwtest::show(text));
        storeText(text);
        scale = 7.5;
        pwtest::LogCapture log;
        readUiScale(&scale);
        EXPECT_EQ(scale, c.scale);
        EXPECT_EQ(log.lines.size(), c.logLines);
        if (c.logLines == 1 && log.lines.size() == 1) {
            EXPECT_NE(log.lines[0].find("outside 0.5 to 2.0"), std::string::npos) << log.lines[0];
        }
    }
}

TEST(ReadUiScale, AnUnreadableStringIsLoggedAndTheFactorIsOne)
{
    // A byte count far beyond what follows it.
    CMemoryWriteBuffer payload;
    ASSERT_EQ(payload.writeUInt32(1000), nullptr);
    ASSERT_EQ(payload.write("1.5", 3), nullptr);
    storeItem(payload);

    pwtest::LogCapture log;
    double scale = 7.5;
    readUiScale(&scale);
    EXPECT_EQ(scale, 1.0);
    EXPECT_FALSE(log.lines.empty()) << "the read failure goes to the log";
}
