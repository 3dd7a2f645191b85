#include "Audio/FilterDesign/CAudioFilterDesign.h"

#include <gtest/gtest.h>

#include "Audio/FilterDesign/FilterDesignTestSupport.h"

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
