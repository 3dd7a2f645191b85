#include "Audio/FilterDesign/CAudioFilterGenArray.h"

#include <gtest/gtest.h>

#include "Audio/FilterDesign/FilterDesignTestSupport.h"

using namespace brv;
using filtertest::Tree;

namespace {

TEST(CAudioFilterGenArray, PlacesItemsByIndexAndSelectsNothingElsewhere)
{
    Tree tree;
    auto* bypass = tree.make<CAudioFilterBypassGen>(nullptr, "audio:fltgen-bypass", "bypass", {});
    auto* lp = tree.make<CAudioFilterLPHP1Gen>(nullptr, "audio:fltgen-lphp1", "lp", {});
    auto* hp = tree.make<CAudioFilterLPHP1Gen>(nullptr, "audio:fltgen-lphp1", "hp", {{"type", "1"}});
    auto* array = tree.make<CAudioFilterGenArray>(nullptr, "audio:fltgen-array", "array", {});
    ASSERT_NE(array, nullptr);
    // Items are children of the array, so the array's set-up ran before they existed: run its
    // initChilds again once they do, as the document builder runs it after its children.
    tree.make<CAudioFilterGenArrayItem>(array, "audio:fltgen-array-item", "i", {{"index", "0"}, {"fltgen", "bypass"}});
    tree.make<CAudioFilterGenArrayItem>(array, "audio:fltgen-array-item", "i", {{"index", "2"}, {"fltgen", "lp"}});
    tree.make<CAudioFilterGenArrayItem>(array, "audio:fltgen-array-item", "i", {{"index", "-1"}, {"fltgen", "hp"}});
    tree.make<CAudioFilterGenArrayItem>(array, "audio:fltgen-array-item", "i", {{"index", "2"}, {"fltgen", "hp"}});
    tree.make<CObject>(array, "core:object", "not-an-item", {});
    ASSERT_EQ(array->initChilds(), nullptr);

    struct Case
    {
        int32_t index;
        CAudioFilterGen* expected;
    };
    const Case cases[] = {
        {0, bypass}, {1, nullptr}, {2, hp}, {3, nullptr}, {-1, nullptr},
    };
    EXPECT_EQ(array->items.count(), 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(array->getGenerator(c.index), c.expected);
    }
    (void)lp;
}

TEST(CAudioFilterGenArray, ItemsFailWithTheObjectModelsMessagesAndTheArrayLocation)
{
    struct Case
    {
        const char* what;
        bool underArray;
        const char* fltgen;
        const char* message;
    };
    const Case cases[] = {
        {"empty fltgen", true, "", "Object name attribute 'fltgen' cannot be empty."},
        {"no such object", true, "nothing",
         "Name attribute 'fltgen' refers to a non-existent object 'nothing' ('.nothing')"},
        {"not a generator", true, "plain", "Name attribute 'fltgen' refers to object 'plain' ('plain') of incompatible type."},
        {"parent of another type", false, "gen", "CAudioFilterGenArray class parent expected."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        tree.make<CAudioFilterBypassGen>(nullptr, "audio:fltgen-bypass", "gen", {});
        tree.make<CObject>(nullptr, "core:object", "plain", {});
        CObject* parent = c.underArray ? static_cast<CObject*>(tree.make<CAudioFilterGenArray>(
                                             nullptr, "audio:fltgen-array", "array", {}))
                                       : tree.make<CObject>(nullptr, "core:object", "holder", {});
        std::vector<std::string> lines;
        EXPECT_EQ(tree.tryMake<CAudioFilterGenArrayItem>(parent, "audio:fltgen-array-item", "item",
                                                         {{"fltgen", c.fltgen}}, &lines),
                  nullptr);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        bool namesArray = false;
        for (const std::string& line : lines)
            namesArray |= line.rfind("Sources/Audio/FilterDesign/CAudioFilterGenArray( ", 0) == 0;
        EXPECT_TRUE(namesArray) << lines.back();
        auto* item = dynamic_cast<CAudioFilterGenArrayItem*>(parent->findChild(CString("item")));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->generator, nullptr);
    }
}

} // namespace
