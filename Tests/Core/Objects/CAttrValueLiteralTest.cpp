// Literal texts: what users type, paste or pick from lists is stored as it stands, with
// no number parsing and no brace references, and stays so through copies and links.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Support/TreeTestSupport.h"
#include "Support/TestSupport.h"

using namespace pwtest;

namespace brv {
namespace {

struct DestroyTree
{
    void operator()(CObject* object) const { destroyObject(object); }
};

TEST(CAttrValueLiteral, ALiteralTextIsNeitherParsedNorLostInACopy)
{
    struct Row { const char* text; };
    for (const Row& row : {Row{"007"}, Row{"true"}, Row{"{*/ui.x y}"}, Row{"0x10"}}) {
        SCOPED_TRACE(row.text);
        CAttrValue value;
        value.setLiteralText(CString(row.text));
        EXPECT_EQ(value.type(), CAttrValue::kTypeText);
        EXPECT_TRUE(value.isLiteral());
        EXPECT_EQ(str(value.getText()), row.text);
        const CAttrValue copy(value);
        EXPECT_TRUE(copy.isLiteral());
        CAttrValue assigned;
        assigned.assign(value);
        EXPECT_EQ(str(assigned.getText()), row.text);
        // A parsed store forgets it.
        assigned.setText(CString("007"));
        EXPECT_FALSE(assigned.isLiteral());
        EXPECT_EQ(assigned.type(), CAttrValue::kTypeInt);
    }
}

TEST(CAttrValueLiteral, AnObjectStoresItWithoutReplacingBracesAndLinksPassItOnUnchanged)
{
    std::unique_ptr<CObject, DestroyTree> root(new CObject());
    root->makeRoot();
    ASSERT_EQ(root->setAttrText(CString("y"), CString("expanded"), true), nullptr);
    CObject* source = treetest::attach(root.get(), new CObject(), "source");
    CObject* follower = treetest::attach(root.get(), new CObject(), "follower");
    // The follower's "title" follows the source's.
    ASSERT_EQ(follower->setAttrText(CString("title"), CString("{*/source title}"), true), nullptr);

    ASSERT_EQ(source->setAttrLiteralText(CString("title"), CString("{y}"), true), nullptr);
    EXPECT_EQ(str(source->getAttrString(CString("title"))), "{y}");
    EXPECT_EQ(str(follower->getAttrString(CString("title"))), "{y}");
    ASSERT_EQ(source->setAttrLiteralText(CString("title"), CString("007"), true), nullptr);
    EXPECT_EQ(str(follower->getAttrString(CString("title"))), "007");

    // The parsed form, for contrast: the reference is replaced, the number read.
    ASSERT_EQ(source->setAttrText(CString("title"), CString("{y}"), true), nullptr);
    EXPECT_EQ(str(source->getAttrString(CString("title"))), "expanded");
    ASSERT_EQ(source->setAttrText(CString("title"), CString("007"), true), nullptr);
    EXPECT_EQ(str(source->getAttrString(CString("title"))), "7");
}

} // namespace
} // namespace brv
