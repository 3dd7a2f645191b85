#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Params/CAudioParam.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Product/ProductApplication.h"
#include "Support/TestSupport.h"

using namespace brv;

namespace {

pwtest::TemporaryAppDataFolders& gFolders = pwtest::programAppDataFolders();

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

/// Type "test:tree-param": an object of the tree that is also a parameter, so that an
/// assignment naming it is seen to land in the table. The product's parameters live in the
/// collector and none is in the tree; the table's reading is the same for both.
class CTreeParam : public CObject, public CAudioParam
{
public:
    static void* operator new(size_t n) noexcept { return CObject::operator new(n); }
    static void operator delete(void* block) { CObject::operator delete(block); }
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CTreeParam(), handlers); }
};

void registerTreeParam()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const std::string& line : pwtest::takeLines(CObject::registerCreator(
                 CString("test:tree-param"), &CTreeParam::create, &CObject::buildHandlerMap)))
            ADD_FAILURE() << line;
    });
}

} // namespace

// The table is built in a tree whose "gain" and "mix" are parameters and whose "node" is a
// plain object; each case lists the entries it expects filled, every other entry stays empty.
TEST(CAudioCCTable, LoadsTheControllerMapAndSkipsWhatItCannotHold)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> item;
        std::map<int32_t, const char*> filled;   // controller -> the parameter's name
        std::vector<std::string> logged;         // pieces of log lines expected, in order
    };
    // 4 + (4 + 4 + 4) bytes hold the count and the first assignment to "gain"; the data then
    // ends inside the second assignment's path.
    const Case cases[] = {
        {"no item", {}, {}, {}},
        {"assignments at both ends of the range and a relative path",
         ccmapBytes(3, {{0, "gain"}, {127, "mix"}, {64, "^.gain"}}, -1),
         {{0, "gain"}, {127, "mix"}, {64, "gain"}}, {}},
        {"a later assignment of a controller replaces the earlier", ccmapBytes(2, {{9, "gain"}, {9, "mix"}}, -1),
         {{9, "mix"}}, {}},
        {"paths that name no parameter", ccmapBytes(4, {{5, "."}, {6, "^"}, {7, "node"}, {8, "missing"}}, -1), {}, {}},
        {"controllers outside 0..127", ccmapBytes(3, {{128, "gain"}, {-1, "gain"}, {7, "mix"}}, -1), {{7, "mix"}},
         {"controller 128 of \"ccmap\"", "controller -1 of \"ccmap\""}},
        {"data that ends inside the second assignment", ccmapBytes(2, {{5, "gain"}, {6, "mix"}}, 4 + 12 + 6),
         {{5, "gain"}}, {"Sources/Audio/Params/CAudioCCTable"}},
        {"a count far beyond the data", ccmapBytes(0x7FFFFFFF, {{5, "mix"}}, -1), {{5, "mix"}},
         {"Sources/Audio/Params/CAudioCCTable"}},
    };
    producttest::productApplication();
    registerTreeParam();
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
        std::map<std::string, CAudioParam*> params;
        for (const char* name : {"gain", "mix"}) {
            CTreeParam* param = nullptr;
            ASSERT_EQ(root->createChild(&param, CString("test:tree-param"), CString(name), false, nullptr, nullptr),
                      nullptr);
            params[name] = param;
        }
        CObject* node = nullptr;
        ASSERT_EQ(root->createChild(&node, CString("core:object"), CString("node"), false, nullptr, nullptr), nullptr);
        CAudioCCTable* table = nullptr;
        pwtest::LogCapture log;
        std::vector<std::string> lines = pwtest::takeLines(
            root->createChild(&table, CString("audio:cctable"), CString("cctable"), false, nullptr, nullptr));
        EXPECT_TRUE(lines.empty()) << lines.front();
        ASSERT_NE(table, nullptr);
        for (int32_t k = 0; k < CAudioCCTable::kControllerCount; ++k) {
            const auto expected = c.filled.find(k);
            EXPECT_EQ(table->entry(k), expected != c.filled.end() ? params[expected->second] : nullptr) << k;
        }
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
