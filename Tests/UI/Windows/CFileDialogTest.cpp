/*
 * Checks how the dialog's window class name is formed from a prefix, registered and released
 * again. Both tests work on one process-wide class registry and leave none of their names in it,
 * so every init is matched by a shutdown before the next test.
 */
#include "UI/Windows/CFileDialog.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "Platform/UIPump.h"
#include "Support/TestSupport.h"

namespace brv {
namespace {

TEST(CFileDialog, RegistersThePrefixedClassThatDialogTargetsAreMadeFrom)
{
    ASSERT_EQ(CFileDialog::init(CString("Brelvin Punchwright vst ")), nullptr);
    EXPECT_EQ(pwtest::str(CFileDialog::className()), "Brelvin Punchwright vst FileDialog");
    int error = -1;
    PumpTarget target = pumpCreateTarget("Brelvin Punchwright vst FileDialog", &error);
    EXPECT_NE(target, kNoPumpTarget);
    EXPECT_EQ(error, 0);
    pumpDestroyTarget(target);

    // Again: the class exists, which counts as registered.
    EXPECT_EQ(CFileDialog::init(CString("Brelvin Punchwright vst ")), nullptr);

    CFileDialog::shutdown();
    EXPECT_EQ(pumpUnregisterClass("Brelvin Punchwright vst FileDialog"), ENOENT) << "shutdown took it away";
    EXPECT_TRUE(CFileDialog::className().isEmpty());
}

TEST(CFileDialog, AClassThatExistedBeforeIsUsedButNotUnregistered)
{
    // Registered here first, so init finds the class present and must leave it to its owner. The
    // last unregister proves that and cleans up too.
    ASSERT_EQ(pumpRegisterClass("Other FileDialog", &pumpDefaultProc), 0);
    EXPECT_EQ(CFileDialog::init(CString("Other ")), nullptr);
    CFileDialog::shutdown();
    EXPECT_EQ(pumpUnregisterClass("Other FileDialog"), 0) << "still there";
}

} // namespace
} // namespace brv
