#include "Audio/FilterDesign/CAudioFilterDesign.h"

#include <gtest/gtest.h>

#include "Audio/FilterDesign/FilterDesignTestSupport.h"
#include "Core/Base/CAllocator.h"

using namespace brv;

namespace {

TEST(CAudioFilterDesign, SectionsReleaseTheBuffersTheyKeepWhenTheDesignGoes)
{
    QWELTContext context;
    auto design = std::make_unique<CAudioFilterDesign>();
    design->delay = 12;
    CAudioFilterSection* kept = design->appendSection();
    CAudioFilterSection* plain = design->appendSection();
    ASSERT_TRUE(kept != nullptr && plain != nullptr);
    EXPECT_EQ(plain->kernels, nullptr);
    EXPECT_EQ(plain->buffer.handle, kQWELTNoBuffer);
    kept->buffer = {&context, context.acquireBuffer(64), 8};
    const int32_t slot = handleSlot(kept->buffer.handle);
    EXPECT_EQ(context.slots[slot].refCount, 1);

    design->clear();
    EXPECT_EQ(design->delay, 0);
    EXPECT_TRUE(design->sections.isEmpty());
    // The slot is back at the head of the free list: the next buffer is that slot again.
    EXPECT_EQ(context.freeSlot, slot);
    design.reset();
}

TEST(CAudioFilterDesign, ARedesignTakesItsSectionsBackEmptyWithoutTheAllocator)
{
    QWELTContext context;
    CAudioFilterDesign design;
    ASSERT_TRUE(design.reserveSections(2));
    static const QWELTFilterKernels kernels{};
    constexpr int kTaps = 40;   // past the lists' inline room
    // A design as a generator leaves it: coefficients, a kernel set, a kept buffer.
    auto fill = [&](CAudioFilterSection* section) {
        ASSERT_NE(section, nullptr);
        section->kernels = &kernels;
        ASSERT_TRUE(section->forward.resize(kTaps));
        section->feedback.append(0.5);
        section->buffer = {&context, context.acquireBuffer(64), 8};
    };
    CAllocationProbe::start();
    fill(design.appendSection());
    fill(design.appendSection());
    const int64_t firstDesign = CAllocationProbe::requestCount();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        design.clear();
        CAllocationProbe::start();
        for (int s = 0; s < 2; ++s) {
            CAudioFilterSection* section = design.appendSection();
            ASSERT_NE(section, nullptr);
            // Back as a new section is: nothing of the last design shows through.
            EXPECT_EQ(section->kernels, nullptr);
            EXPECT_TRUE(section->forward.isEmpty());
            EXPECT_TRUE(section->feedback.isEmpty());
            EXPECT_EQ(section->buffer.handle, kQWELTNoBuffer);
            EXPECT_EQ(section->buffer.context, nullptr);
            fill(section);
        }
        EXPECT_EQ(CAllocationProbe::requestCount(), 0);
        EXPECT_EQ(design.sections.count(), 2);
    }
    // A cleared section gives its kept buffer back, the last section first: the first
    // section's slot heads the context's free list and the second's follows it.
    const int32_t first = handleSlot(design.sections[0]->buffer.handle);
    const int32_t second = handleSlot(design.sections[1]->buffer.handle);
    design.clear();
    EXPECT_EQ(context.freeSlot, first);
    EXPECT_EQ(context.slots[first].refCount, second);
    // The first design grew the lists past their inline room; a third section has no spare.
    EXPECT_GT(firstDesign, 0);
    CAllocationProbe::start();
    for (int s = 0; s < 3; ++s)
        ASSERT_NE(design.appendSection(), nullptr);
    EXPECT_GT(CAllocationProbe::requestCount(), 0);
    CAllocationProbe::stop();
}

TEST(CQWELTFilterWorkspace, OnePerContextAndTheFirstRegistrationOfAKeyWins)
{
    QWELTContext context;
    EXPECT_EQ(CQWELTFilterWorkspace::of(nullptr), nullptr);
    EXPECT_EQ(CQWELTFilterWorkspace::kernelSet(nullptr, 11, {}), nullptr);
    CQWELTFilterWorkspace* workspace = CQWELTFilterWorkspace::of(&context);
    ASSERT_NE(workspace, nullptr);
    EXPECT_EQ(workspace->context, &context);
    EXPECT_EQ(context.findWorkspace(QWELTContext::kFilterWorkspaceKey), workspace);
    EXPECT_EQ(CQWELTFilterWorkspace::of(&context), workspace);

    const QWELTFilterKernels first = {&kQWELT_fltbiqi, &kQWELT_fltbiqu, &kQWELT_fltbiqlp, 200};
    const QWELTFilterKernels second = {&kQWELT_fltlphp1i, &kQWELT_fltlphp1u, &kQWELT_fltlp1, 104};
    const QWELTFilterKernels* registered = CQWELTFilterWorkspace::kernelSet(&context, 12, first);
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(CQWELTFilterWorkspace::kernelSet(&context, 12, second), registered);
    EXPECT_EQ(registered->process, &kQWELT_fltbiqlp);
    EXPECT_EQ(registered->stateSize, 200);
    // Another context keeps its own records.
    QWELTContext other;
    const QWELTFilterKernels* elsewhere = CQWELTFilterWorkspace::kernelSet(&other, 12, second);
    EXPECT_NE(elsewhere, registered);
    EXPECT_EQ(elsewhere->process, &kQWELT_fltlp1);
}

} // namespace
