// Creating a plug-in instance (what VSTPluginMain does for the host: the wrapper's and the
// adapter's init, which make, wire and prime the process graph) while memory runs out: each
// request of the framework allocator that the creation makes is refused in turn. The host
// then gets no plug-in, the fatal-error window says that memory ran out, and nothing of the
// instance is left behind. Shared by the sampled sweep of the everyday tests and the full
// sweep of the large ones; included by one source file of each program.

#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>

#include "Audio/VST/CAudioWrapperVST.h"
#include "Core/App/Application.h"
#include "Core/Base/CAllocator.h"
#include "Core/Objects/CNotifyServer.h"
#include "Platform/ErrorWindow.h"
#include "Product/ProductApplication.h"

namespace creationsweep {

using namespace brv;
using namespace brv::vst;

// At least as many requests as one creation makes (12,476 since the graph makes its meters in
// the priming): the sweeps refuse each request up to here that the creation reaches, and the
// creation's own count is checked against it.
constexpr int64_t kCreationRequests = 13000;

inline intptr_t plainHost(AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float)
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
inline ShownWindows* g_shown = nullptr;

inline int recordWindow(const CErrorWindowTexts& texts)
{
    ++g_shown->count;
    g_shown->details = texts.details;
    return 0;
}

/// A slice of the sweep: its first request and how many it spans.
struct Slice
{
    int64_t first;
    int64_t span;
};

class InstanceCreationSweep : public testing::TestWithParam<Slice>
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

    /// Refuses request first, first + stride ... within the slice; past the creation's last
    /// request the creation succeeds and the sweep ends.
    void sweep(int64_t stride)
    {
        const Slice slice = GetParam();
        const int64_t last = std::min(slice.first + slice.span - 1, kCreationRequests);
        const std::regex memoryMessage("^(Out of memory|Unable to allocate|Not enough memory|No memory)");
        const int32_t servers = CNotifyServer::registeredServerCount();
        for (int64_t n = slice.first; n <= last; n += stride) {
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
            if (!refused) {
                // The creation made fewer requests: a whole instance, and nothing beyond.
                EXPECT_NE(record, nullptr);
                EXPECT_EQ(shown.count, 0) << shown.details;
                return;
            }
            ASSERT_EQ(record, nullptr) << "an instance made while memory ran out is no instance";
            EXPECT_EQ(shown.count, 1);
            EXPECT_TRUE(std::regex_search(shown.details, memoryMessage)) << shown.details;
            EXPECT_EQ(left, 0) << "bytes the failed creation took and never gave back";
            EXPECT_EQ(CNotifyServer::registeredServerCount(), servers) << "a failed instance's tree left its server";
        }
    }

    ShownWindows shown;
    ErrorWindowShow previous = nullptr;
};

inline std::string sliceName(const testing::TestParamInfo<Slice>& info)
{
    return "From" + std::to_string(info.param.first);
}

/// Slices of span requests covering 1 .. kCreationRequests.
inline std::vector<Slice> slicesOf(int64_t span)
{
    std::vector<Slice> slices;
    for (int64_t first = 1; first <= kCreationRequests; first += span)
        slices.push_back(Slice{first, span});
    return slices;
}

} // namespace creationsweep
