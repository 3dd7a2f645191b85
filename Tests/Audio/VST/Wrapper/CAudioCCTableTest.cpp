#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Audio/Params/CAudioCCTable.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Product/ProductApplication.h"
#include "Support/TestSupport.h"

using namespace brv;

namespace {

pwtest::TemporaryAppDataFolders gFolders("pw-cctable-tests");

struct Assignment
{
    int32_t controller;
    const char* path;
};

/// The "ccmap" item's data: the count, then each assignment; cut to `keep` bytes when keep
/// is not negative.
std::vector<uint8_t> ccmapBytes(uint32_t count, const std::vector<Assignment>& assignments, int keep)
{
    CMemoryWriteBuffer buffer;
    EXPECT_EQ(buffer.writeUInt32(count), nullptr);
    for (const Assignment& a : assignments) {
        EXPECT_EQ(buffer.writeUInt32(static_cast<uint32_t>(a.controller)), nullptr);
        EXPECT_EQ(buffer.writeString(CString(a.path)), nullptr);
    }
    CDataBuffer data;
    EXPECT_EQ(buffer.takeData(data, true), nullptr);
    std::vector<uint8_t> bytes(data.data(), data.data() + data.size());
    if (keep >= 0 && static_cast<size_t>(keep) < bytes.size())
        bytes.resize(static_cast<size_t>(keep));
    return bytes;
}

} // namespace

TEST(CAudioCCTable, LoadsTheControllerMapAndSkipsWhatItCannotHold)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> item;
        std::vector<std::string> logged;   // pieces of log lines expected, in order
    };
    // 4 + (4 + 4 + 1) bytes hold the count and the first assignment to "."; the data then ends
    // inside the second assignment's path.
    const Case cases[] = {
        {"no item", {}, {}},
        {"paths that name no parameter", ccmapBytes(2, {{5, "."}, {127, "^"}}, -1), {}},
        {"controllers outside 0..127", ccmapBytes(3, {{128, "."}, {-1, "."}, {7, "."}}, -1),
         {"controller 128 of \"ccmap\"", "controller -1 of \"ccmap\""}},
        {"data that ends inside the second assignment", ccmapBytes(2, {{5, "."}, {6, "..."}}, 4 + 9 + 6),
         {"Sources/Audio/Params/CAudioCCTable"}},
        {"a count far beyond the data", ccmapBytes(0x7FFFFFFF, {{5, "."}}, -1), {"Sources/Audio/Params/CAudioCCTable"}},
    };
    producttest::productApplication();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDataBuffer data;
        if (!c.item.empty()) {
            uint8_t* room = data.allocate(static_cast<int32_t>(c.item.size()));
            ASSERT_NE(room, nullptr);
            std::memcpy(room, c.item.data(), c.item.size());
        }
        CLocalData::instance().store(CString("ccmap"), data, nullptr, CApplicationData::tagOf("adat"));

        CObject* root = new CObject();
        root->makeRoot();
        CAudioCCTable* table = nullptr;
        pwtest::LogCapture log;
        std::vector<std::string> lines = pwtest::takeLines(
            root->createChild(&table, CString("audio:cctable"), CString("cctable"), false, nullptr, nullptr));
        EXPECT_TRUE(lines.empty()) << lines.front();
        ASSERT_NE(table, nullptr);
        // Nothing in an instance's tree is a parameter, so no entry is ever filled.
        for (int32_t k = 0; k < CAudioCCTable::kControllerCount; ++k)
            EXPECT_EQ(table->entry(k), nullptr) << k;
        EXPECT_EQ(table->entry(128), nullptr);
        EXPECT_EQ(table->entry(-1), nullptr);
        size_t next = 0;
        for (const std::string& piece : c.logged) {
            while (next < log.lines.size() && log.lines[next].find(piece) == std::string::npos)
                ++next;
            EXPECT_LT(next, log.lines.size()) << "no log line with: " << piece;
        }
        if (c.logged.empty()) {
            EXPECT_TRUE(log.lines.empty()) << log.lines.front();
        }
        destroyObject(root);
    }
}
