/*
 * Checks the order of static construction: two file-level objects record their order value and try
 * out the empty string and the allocator while being constructed, and the test only reads what
 * they stored.
 */
#include <gtest/gtest.h>

#include "Core/Base/CAllocator.h"
#include "Core/Base/CString.h"
#include "Core/Base/StaticInit.h"

namespace {

// Constant-initialised, so it is usable before any constructor runs.
int g_constructed[4];
int g_constructedCount;

struct Recorder
{
    explicit Recorder(int order)
    {
        g_constructed[g_constructedCount++] = order;
        emptyStringReady = brv::CString::emptyString.text8() != nullptr &&
                           brv::CString::emptyString.length() == 0;
        void* a = brv::allocateBlock(24);
        void* b = brv::allocateBlock(24);
        // Both blocks are held at once, so equal pointers would mean one block handed out twice.
        allocatorReady = a != nullptr && b != nullptr && a != b;
        brv::freeBlock(a);
        brv::freeBlock(b);
    }
    bool emptyStringReady = false;
    bool allocatorReady = false;
};

// Declared against their order: the priorities, not the file, decide.
Recorder g_later BRV_STATIC_ORDER(brv::kStaticApplicationData){brv::kStaticApplicationData};
Recorder g_earlier BRV_STATIC_ORDER(brv::kStaticModulePath){brv::kStaticModulePath};

} // namespace

TEST(StaticInit, ObjectsAreBuiltInTheirFixedOrderAfterAllocatorAndEmptyString)
{
    // Stops the test unless both objects have recorded themselves, since the checks below read
    // both slots.
    ASSERT_EQ(g_constructedCount, 2);
    EXPECT_EQ(g_constructed[0], brv::kStaticModulePath);
    EXPECT_EQ(g_constructed[1], brv::kStaticApplicationData);
    EXPECT_TRUE(g_earlier.emptyStringReady);
    EXPECT_TRUE(g_earlier.allocatorReady);
    EXPECT_TRUE(g_later.allocatorReady);
}
