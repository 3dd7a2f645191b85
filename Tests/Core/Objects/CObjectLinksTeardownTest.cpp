// An object's links while its tree is destroyed: children go after their parent's uninit,
// and a child's leaving may still change the parent's attributes.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Core/Objects/CObject.h"
#include "Core/Support/TreeTestSupport.h"
#include "Support/TestSupport.h"

namespace brv {
namespace {

/// Changes its parent's "x" as it leaves, as a window leaving its window list does.
class CLeavingSetter : public CObject
{
public:
    void detachFromParent() override
    {
        if (parent != nullptr)
            changed = parent->setAttrText(CString("x"), CString("gone"), true) == nullptr;
        CObject::detachFromParent();
    }
    static bool changed;
};
bool CLeavingSetter::changed = false;

struct DestroyTree
{
    void operator()(CObject* object) const { destroyObject(object); }
};

TEST(CObjectLinksTeardown, AParentChangedAfterItsLinkedChildWentReachesNothingStale)
{
    std::unique_ptr<CObject, DestroyTree> root(new CObject());
    root->makeRoot();
    CObject* parent = treetest::attach(root.get(), new CObject(), "parent");
    ASSERT_EQ(parent->setAttrText(CString("x"), CString("1"), true), nullptr);
    // Destroyed last child first: the follower goes before the setter changes "x".
    treetest::attach(parent, new CLeavingSetter(), "setter");
    CObject* follower = treetest::attach(parent, new CObject(), "follower");
    ASSERT_EQ(follower->setAttrText(CString("x"), CString("{*/parent x}"), true), nullptr);
    ASSERT_EQ(parent->setAttrText(CString("x"), CString("2"), true), nullptr);
    EXPECT_EQ(pwtest::str(follower->getAttrString(CString("x"))), "2");

    CLeavingSetter::changed = false;
    destroyObject(parent);
    EXPECT_TRUE(CLeavingSetter::changed);
}

} // namespace
} // namespace brv
