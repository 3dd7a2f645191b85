/*
 * Checks that a CUIEventBridge gets a pump target while its class is registered and none once it
 * is gone, and that uninit leaves alone a class that existed before init. The registry outlives a
 * test, so each one ends with its class gone.
 */
#include "UI/Windows/CWindowClass.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "Core/Objects/CObjectEventBridgeHandler.h"
#include "Core/Events/CUIEventBridge.h"
#include "Platform/UIPump.h"
#include "Support/TestSupport.h"

namespace brv {
namespace {

class CNullOwner : public CObjectEventBridgeHandler
{
public:
    CErrorChain* runPostedEvent(CAttrMap&) override { return nullptr; }
};

TEST(CWindowClass, RegistersTheBridgeClassThatBridgesAreMadeFrom)
{
    // The trailing space matters: "Bridge" is appended to the prefix as it stands.
    ASSERT_EQ(CWindowClass::init(CString("Brelvin Punchwright ")), nullptr);
    {
        // The scope destroys this bridge before uninit removes its class.
        CNullOwner owner;
        CUIEventBridge bridge(&owner);
        EXPECT_NE(bridge.window(), kNoPumpTarget);
    }
    EXPECT_EQ(pumpRegisterClass("Brelvin Punchwright Bridge", &pumpDefaultProc), EEXIST);

    // Again: the class exists, which counts as registered.
    EXPECT_EQ(CWindowClass::init(CString("Brelvin Punchwright ")), nullptr);

    CWindowClass::uninit();
    EXPECT_EQ(pumpUnregisterClass("Brelvin Punchwright Bridge"), ENOENT);
    CNullOwner owner;
    CUIEventBridge bridge(&owner);
    EXPECT_EQ(bridge.window(), kNoPumpTarget) << "no class, no target";
}

TEST(CWindowClass, AClassThatExistedBeforeIsUsedButNotUnregistered)
{
    // Registered first, so init finds it and must not claim it.
    ASSERT_EQ(pumpRegisterClass("Other Bridge", &CUIEventBridge::windowProc), 0);
    EXPECT_EQ(CWindowClass::init(CString("Other ")), nullptr);
    CWindowClass::uninit();
    EXPECT_EQ(pumpUnregisterClass("Other Bridge"), 0) << "still there";
}

} // namespace
} // namespace brv
