#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Support/LibcCountingHooks.h"
#include "Support/TestSupport.h"

using namespace brv;

namespace {

int slotAllocations = 0;
void* countedSlotAllocate(size_t bytes)
{
    ++slotAllocations;
    return std::malloc(bytes);
}

// Every kernel once, on buffers of 512 frames (1024 for the double-rate side).
void runEveryKernel(QWELTContext& context, QWELTBufferHandle* b, QWELTBufferHandle state, QWELTBufferHandle wide,
                    QWELTBufferHandle dynamics)
{
    const QWELTKernelDesc* elementwise[] = {
        &kQWELT_copy, &kQWELT_addcid, &kQWELT_add2, &kQWELT_add2i, &kQWELT_add3, &kQWELT_add4, &kQWELT_add2mul1c,
        &kQWELT_max2, &kQWELT_max3, &kQWELT_max4, &kQWELT_min2, &kQWELT_min3, &kQWELT_min4, &kQWELT_mix,
        &kQWELT_mixb, &kQWELT_mixbc, &kQWELT_add2mul, &kQWELT_add3mul, &kQWELT_mulc, &kQWELT_mul2,
        &kQWELT_mul2addi, &kQWELT_abs, &kQWELT_fill0, &kQWELT_fillc, &kQWELT_filld, &kQWELT_msenc, &kQWELT_msdec,
    };
    for (const QWELTKernelDesc* d : elementwise)
        EXPECT_TRUE(context.run(*d, 512, 0.5, b[0], b[1], b[2], b[3], b[4])) << d->name;
    EXPECT_TRUE(context.run(kQWELT_interp2, 512, 0.0, wide, b[1]));
    EXPECT_TRUE(context.run(kQWELT_decim2, 512, 0.0, b[0], wide));
    EXPECT_TRUE(context.run(kQWELT_decim2s, 512, 0.0, b[0], wide));
    EXPECT_TRUE(context.run(kQWELT_xfadei, 512, 0.0, state));
    EXPECT_TRUE(context.run(kQWELT_xfade, 512, 0.0, b[0], state, b[1], b[2]));
    EXPECT_TRUE(context.run(kQWELT_sinei, 0, 48000.0, state));
    EXPECT_TRUE(context.run(kQWELT_sine, 512, 0.0, b[0], state));
    EXPECT_TRUE(context.run(kQWELT_denorm, 512, 0.0, b[0], state, b[1]));
    EXPECT_TRUE(context.run(kQWELT_denormn, 512, 0.0, b[0], state));
    // The dynamics kernels' vector steps keep their padded tails and runs of exponentials on
    // the stack: 509 frames leave a tail in every build. The curve's coefficients and the
    // damper's state share the state buffer, rewritten first each round.
    double* k = context.resolve(dynamics);
    k[0] = -12.0; k[1] = 0.25; k[2] = 6.0;
    EXPECT_TRUE(context.run(kQWELT_alphacompi, 0, 0.0, dynamics));
    for (const QWELTKernelDesc* d : {&kQWELT_alphacomp, &kQWELT_alphacompe, &kQWELT_alphacompd, &kQWELT_alphacompde})
        EXPECT_TRUE(context.run(*d, 509, 0.0, b[0], dynamics, b[1])) << d->name;
    EXPECT_TRUE(context.run(kQWELT_alphatr, 509, 0.0, b[0], b[1], b[2]));
    k[0] = 0.0001; k[1] = 0.001;
    EXPECT_TRUE(context.run(kQWELT_alphatrdamperi, 0, 48000.0, dynamics));
    EXPECT_TRUE(context.run(kQWELT_alphatrdamper, 509, 0.0, b[0], dynamics, b[1]));
}

// Every kernel, and a buffer taken, used and given back as the graph does for a block.
void runRound(QWELTContext& context, QWELTBufferHandle* b, QWELTBufferHandle state, QWELTBufferHandle wide,
              QWELTBufferHandle dynamics)
{
    runEveryKernel(context, b, state, wide, dynamics);
    QWELTBufferHandle temp = context.acquireBuffer(512 * 8);
    EXPECT_TRUE(context.run(kQWELT_copy, 512, 0.0, temp, b[0]));
    context.releaseBuffer(temp);
}

} // namespace

TEST(QWELTKernels, RepeatedCallsNeverAllocateLockOrLog)
{
    std::unique_ptr<QWELTContext> context(new QWELTContext());
    context->slotAllocate = &countedSlotAllocate;
    QWELTBufferHandle b[5];
    for (QWELTBufferHandle& h : b) {
        h = context->acquireBuffer(512 * 8);
        double* p = context->resolve(h);
        for (int i = 0; i < 512; ++i)
            p[i] = 0.001 * i;
    }
    QWELTBufferHandle state = context->acquireBuffer(6 * 8);
    double* s = context->resolve(state);
    s[0] = 1000.0;
    s[1] = 0.5;
    QWELTBufferHandle wide = context->acquireBuffer(1024 * 8);
    QWELTBufferHandle dynamics = context->acquireBuffer(kQWELTAlphaCompElements * 8);

    // The first round makes the one call record every later call reuses and sizes the
    // slot of the passing buffer.
    runRound(*context, b, state, wide, dynamics);
    const int records = context->callRecords;
    const int slots = slotAllocations;
    EXPECT_EQ(records, 1);

    pwtest::LogCapture log;
    pwtest::libcAllocations = 0;
    pwtest::libcLocks = 0;
    pwtest::libcCounting = true;
    for (int round = 0; round < 50; ++round)
        runRound(*context, b, state, wide, dynamics);
    pwtest::libcCounting = false;

    EXPECT_EQ(context->callRecords, records);
    EXPECT_EQ(slotAllocations, slots);
    EXPECT_TRUE(log.lines.empty());
#if PW_COUNTS_LIBC
    EXPECT_EQ(pwtest::libcAllocations.load(), 0);
    EXPECT_EQ(pwtest::libcLocks.load(), 0);

    // The counters see what they are meant to see.
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pwtest::libcCounting = true;
    void* volatile block = std::malloc(24);
    pthread_mutex_lock(&mutex);
    pwtest::libcCounting = false;
    pthread_mutex_unlock(&mutex);
    std::free(block);
    EXPECT_EQ(pwtest::libcAllocations.load(), 1);
    EXPECT_EQ(pwtest::libcLocks.load(), 1);
#endif
}

TEST(QWELTKernels, ChainedFollowerLanesNeverAllocateLockOrLog)
{
    // Two followers feeding two each in one lanes call, as the bands' envelopes chain, over
    // long and short blocks (a short one runs only the lagged call's ends).
    std::unique_ptr<QWELTContext> context(new QWELTContext());
    context->slotAllocate = &countedSlotAllocate;
    constexpr int kLanes = 6;
    QWELTBufferHandle handles[kLanes * 3];
    QWELTBufferHandle in[2];
    for (QWELTBufferHandle& h : in) {
        h = context->acquireBuffer(512 * 8);
        double* p = context->resolve(h);
        for (int i = 0; i < 512; ++i)
            p[i] = 0.3 + 0.001 * (i % 97);
    }
    for (int l = 0; l < kLanes; ++l) {
        QWELTBufferHandle* h = handles + 3 * l;
        h[0] = context->acquireBuffer(512 * 8);
        h[1] = context->acquireBuffer(kQWELTAlphaEnvStateElements * 8);
        h[2] = l < 2 ? in[l] : handles[3 * (l % 2)];
        double* s = context->resolve(h[1]);
        for (int e = 0; e < kQWELTAlphaEnvStateElements; ++e)
            s[e] = 0.0;
        s[0] = 0.001 * (l + 1);
        s[1] = 0.05;
        s[5] = 0.5;
        if (l == 3)
            std::memset(&s[6], 1, 1);   // feedback on one fed lane: the frame-by-frame form
        EXPECT_TRUE(context->run(kQWELT_alphaenvi, 0, 48000.0, h[1]));
    }
    int records = 0, slots = 0;
    pwtest::LogCapture log;
    // Round 0 makes the call records every later round reuses.
    [[maybe_unused]] const pwtest::CountedThreadRun run = pwtest::runCountedThread(51, 1, [&](int round) {
        for (int32_t frames : {512, 3, 200})
            EXPECT_TRUE(context->runLanes(kQWELT_alphaenvlanes, frames, 0.0, handles, kLanes));
        if (round == 0) {
            records = context->callRecords;
            slots = slotAllocations;
        }
    });

    EXPECT_EQ(context->callRecords, records);
    EXPECT_EQ(slotAllocations, slots);
    EXPECT_TRUE(log.lines.empty());
#if PW_COUNTS_LIBC
    EXPECT_EQ(run.allocations, 0);
    EXPECT_EQ(run.waits, 0);
#endif
}
