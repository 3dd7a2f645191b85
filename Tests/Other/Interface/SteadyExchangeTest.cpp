// A value written from an editor again and again, as a drag writes it, and its echo: once
// the first writes have grown the rooms the messages and the queue keep (and made the change
// records the collector keeps), the messages, the queue and the records take nothing from the
// framework allocator nor from the C library.

#define PW_LIBC_HOOKS_ELSEWHERE
#include "Support/LibcCountingHooks.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdint>

#include "Audio/Values/CAudioParamChange.h"
#include "ClientTestSupport.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CString.h"
#include "Other/Interface/CParamInterfaceClient.h"

namespace {

using namespace brv;

// Keeps the last value echoed, and nothing else.
class LastValue : public CParamInterfaceParamListener
{
public:
    [[nodiscard]] CErrorChain* readParamInfo(CInputStream& /*input*/) override { return nullptr; }
    void applyParamChange(const CAudioParamChange& change) override
    {
        if (change.groupIndex >= 0 && change.elementCount > 0 && change.values != nullptr)
            last = change.values[0];
        ++echoes;
    }
    double last = -1.0;
    int echoes = 0;
};

TEST(SteadyExchange, AWritesMessagesAndItsEchoTakeNothingFromEitherAllocatorOnceTheRoomsHaveGrown)
{
    clienttest::WiredInstance instance;
    CAudioParam* param = clienttest::defineGrouped(instance);
    ASSERT_NE(param, nullptr);
    clienttest::ClientEditor editor(instance);
    LastValue listener;
    const int32_t id = editor.client->listenParam(CString("plugin.test.grouped"), &listener);
    clienttest::ClientEditor::pump();
    double value = 0.0;
    CAudioParamChange change;
    change.elementCount = 1;
    change.layout = param->infoLayout();
    change.values = &value;
    const auto write = [&](int round) {
        value = 1.0 + static_cast<double>(round % 100) / 100.0;
        editor.client->changeParam(id, change, CParamInterfaceClient::kNoUndo);
    };
    for (int round = 0; round < 20; ++round)
        write(round);
    const int echoesBefore = listener.echoes;

    pwtest::startCountingThread(pthread_self());
    CAllocationProbe::startOnThisThread();
    for (int round = 20; round < 220; ++round)
        write(round);
    const int64_t requests = CAllocationProbe::requestCount();
    CAllocationProbe::stop();
    pwtest::stopCountingThread();

    // The messages both ways, the editor's queue and the change records the collector queues
    // for the audio thread (kept between writes) take nothing.
    EXPECT_EQ(requests, 0) << "framework allocator requests in 200 writes and echoes";
#if PW_COUNTS_LIBC
    EXPECT_EQ(pwtest::libcAllocations.load(), 0) << "C library allocations in 200 writes and echoes";
#endif
    // Each write came back before it returned, with the value written.
    EXPECT_EQ(listener.echoes - echoesBefore, 200);
    EXPECT_EQ(listener.last, 1.0 + 19.0 / 100.0);
    editor.client->unlistenParam(id);
}

} // namespace
