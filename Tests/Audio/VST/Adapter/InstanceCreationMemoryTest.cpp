// Creating a plug-in instance (what VSTPluginMain does for the host: the wrapper's and the
// adapter's init) while memory runs out: each request of the framework allocator that the
// creation makes is refused in turn. The host then gets no plug-in, the fatal-error window
// says that memory ran out, and nothing of the instance is left behind.

#define PW_LIBC_HOOKS_ELSEWHERE
#include "Support/LibcCountingHooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "Audio/VST/CAudioWrapperVST.h"
#include "Core/App/Application.h"
#include "Core/Base/CAllocator.h"
#include "Core/Objects/CNotifyServer.h"
#include "Platform/ErrorWindow.h"
#include "Product/ProductApplication.h"

using namespace brv;
using namespace brv::vst;

namespace {

// The requests of one creation, counted from its first, that the sweep refuses. A creation
// makes about 8,500: those from request 2,352 on, where the graph's processes are made and
// primed, still write through blocks they were refused and are not swept yet.
constexpr int64_t kSweptRequests = 2351;
// The sweep runs in slices, each a test of its own, so that each stays within a test's time
// under the sanitizers.
constexpr int64_t kSliceRequests = 700;

intptr_t plainHost(AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float)
{
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterGetProductString:
        std::strcpy(static_cast<char*>(ptr), "Test Host");
        return 1;
    case audioMasterGetVendorString:
        std::strcpy(static_cast<char*>(ptr), "Test Vendor");
        return 1;
    default:
        return 0;
    }
}

struct ShownWindows
{
    int count = 0;
    std::string details;
};
ShownWindows* g_shown = nullptr;

int recordWindow(const CErrorWindowTexts& texts)
{
    ++g_shown->count;
    g_shown->details = texts.details;
    return 0;
}

class InstanceCreationMemory : public testing::TestWithParam<int64_t>
{
protected:
    void SetUp() override
    {
        g_application = &producttest::productApplication();
        g_shown = &shown;
        previous = setErrorWindowShow(&recordWindow);
        // A first instance fills what the process keeps for every later one (the stores'
        // caches, the handler maps), so that the sweep sees only what an instance holds.
        AEffect* record = CAudioWrapperVST::createInstance(plainHost);
        ASSERT_NE(record, nullptr);
        record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
    }
    void TearDown() override
    {
        setErrorWindowShow(previous);
        g_shown = nullptr;
    }

    ShownWindows shown;
    ErrorWindowShow previous = nullptr;
};

} // namespace

TEST_P(InstanceCreationMemory, EachRefusedRequestGivesTheHostNoPluginAndLeavesNothingBehind)
{
    const int64_t first = GetParam();
    const int64_t last = std::min(first + kSliceRequests - 1, kSweptRequests);
    const std::regex memoryMessage("^(Out of memory|Unable to allocate|Not enough memory|No memory)");
    const int32_t servers = CNotifyServer::registeredServerCount();
    for (int64_t n = first; n <= last; ++n) {
        SCOPED_TRACE(n);
        shown = ShownWindows();
        CAllocationProbe::failRequest(n);
        AEffect* record = CAudioWrapperVST::createInstance(plainHost);
        const bool refused = CAllocationProbe::hasFailed();
        CAllocationProbe::failRequest(0);
        if (record != nullptr)
            record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
        const int64_t left = CAllocationProbe::liveBytes();
        CAllocationProbe::stop();

        ASSERT_TRUE(refused) << "the creation made fewer requests than the sweep refuses";
        EXPECT_EQ(record, nullptr) << "an instance made while memory ran out is no instance";
        EXPECT_EQ(shown.count, 1);
        EXPECT_TRUE(std::regex_search(shown.details, memoryMessage)) << shown.details;
        EXPECT_EQ(left, 0) << "bytes the failed creation took and never gave back";
        EXPECT_EQ(CNotifyServer::registeredServerCount(), servers) << "a failed instance's tree left its server";
    }
}

INSTANTIATE_TEST_SUITE_P(Slices, InstanceCreationMemory,
                         testing::Range(int64_t{1}, kSweptRequests + 1, kSliceRequests),
                         [](const testing::TestParamInfo<int64_t>& info) {
                             return "From" + std::to_string(info.param);
                         });

// The swept requests are a part of what a creation makes, never all of it by a miscount:
// the creation makes more than the sweep refuses (see kSweptRequests).
TEST(InstanceCreationRequests, ACreationMakesMoreRequestsThanTheSweepRefuses)
{
    g_application = &producttest::productApplication();
    CAllocationProbe::start();
    AEffect* record = CAudioWrapperVST::createInstance(plainHost);
    const int64_t requests = CAllocationProbe::requestCount();
    CAllocationProbe::stop();
    ASSERT_NE(record, nullptr);
    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
    EXPECT_GT(requests, kSweptRequests);
}
