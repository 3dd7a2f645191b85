/*
 * Checks how two parameter definitions are built from their attributes: a remapping, which holds
 * an ordered list of name pairs, and a scope, which holds a parameter name and two optional flags.
 * Tests first make a tree, whose constructor registers the creators, and then create the
 * definition under its root. Content items are tested by adding children to a finished remapping
 * and running its initChilds again. Failing input is judged by the lines of the resulting error
 * chain, the first of which carries the message.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Params/CAudioParamScopeDef.h"
#include "Audio/Support/ParamTestSupport.h"
#include "Support/RootTree.h"
#include "Support/TestSupport.h"

using namespace brv;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

class Tree : public pwtest::RootTree
{
public:
    Tree()
    {
        // Creators are registered once per process, although a new tree is made for each test and
        // for each case in the loops.
        static std::once_flag once;
        std::call_once(once, [] {
            paramtest::registerParamTypes();
            // The pointer that registerCreator returns is released here; deleting a null pointer
            // does nothing.
            delete CObject::registerCreator(CString("audio:param-remap"), &CAudioParamRemapDef::create,
                                            &CObject::buildHandlerMap);
            delete CObject::registerCreator(CString("audio:param-scope"), &CAudioParamScopeDef::create,
                                            &CObject::buildHandlerMap);
            // The documents' "content" nodes are plain objects.
            delete CObject::registerCreator(CString("content"), &CObject::create, &CObject::buildHandlerMap);
        });
    }
};

// Copies the pairs in list order, so comparing the result also checks the order in which they were
// read.
Pairs pairsOf(const CAudioParamRemapDef& remap)
{
    Pairs out;
    for (const CAudioParamNameRemap* pair : remap.remaps)
        out.emplace_back(pwtest::str(pair->from), pwtest::str(pair->to));
    return out;
}

// Rereads a remapping after "content" children with these values were added to it: the
// document builder adds children before initChilds runs.
CErrorChain* rereadWithContent(CAudioParamRemapDef* remap, const std::vector<const char*>& values)
{
    // Numbering gives the children distinct names, content1, content2 and so on. It restarts with
    // each call, so a second call on the same remapping would repeat them.
    int n = 0;
    remap->readOnly = false;   // a finished object takes no more children
    for (const char* value : values) {
        std::string name = "content" + std::to_string(++n);
        paramtest::create<CObject>(remap, "content", name.c_str(), {{"value", value}});
    }
    // The list holds raw pointers, so the pairs are freed before it is emptied. Emptying it
    // matters because creation has already read the attribute pair, and initChilds adds that pair
    // again.
    for (CAudioParamNameRemap* pair : remap->remaps)
        delete pair;
    remap->remaps.resize(0);
    return remap->initChilds();
}

} // namespace

TEST(CAudioParamRemapDef, AttributePairAloneIsTheWholeList)
{
    Tree tree;
    auto* remap = paramtest::create<CAudioParamRemapDef>(
        tree.root, "audio:param-remap", "remap", {{"orig", "index"}, {"new", "/plugin.modMain.lp-oversampling-enable"}});
    ASSERT_NE(remap, nullptr);
    EXPECT_EQ(pairsOf(*remap), (Pairs{{"index", "/plugin.modMain.lp-oversampling-enable"}}));
}

TEST(CAudioParamRemapDef, ContentItemsFollowTheAttributePair)
{
    Tree tree;
    auto* remap = paramtest::create<CAudioParamRemapDef>(tree.root, "audio:param-remap", "remap",
                                                         {{"orig", "routing"}, {"new", "^io-params.in-routing"}});
    ASSERT_NE(remap, nullptr);
    // Blanks separate items, and leading, trailing or doubled ones add nothing. The first value
    // therefore gives two pairs, with "a==b" read as a and b despite the doubled sign. The empty
    // value gives none and "c=d" gives the last. No error lines are expected.
    EXPECT_EQ(pwtest::takeLines(rereadWithContent(remap, {" modGain.gain=transgain  a==b ", "", "c=d"})),
              std::vector<std::string>{});
    EXPECT_EQ(pairsOf(*remap), (Pairs{{"routing", "^io-params.in-routing"}, {"modGain.gain", "transgain"},
                                      {"a", "b"}, {"c", "d"}}));
}

TEST(CAudioParamRemapDef, ItemOfThreeNamesFailsNamingTheWholeValue)
{
    Tree tree;
    auto* remap = paramtest::create<CAudioParamRemapDef>(tree.root, "audio:param-remap", "remap",
                                                         {{"orig", "x"}, {"new", "y"}});
    ASSERT_NE(remap, nullptr);
    // The item "p=q" is complete and is added before "a=b=c", with its three names, stops the
    // reading. The message quotes the whole value, not just the failing item.
    std::vector<std::string> lines = pwtest::takeLines(rereadWithContent(remap, {"p=q a=b=c"}));
    // Stops the test here when there are no lines, since lines[0] on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Invalid remapping string 'p=q a=b=c' defined.");
    EXPECT_TRUE(paramtest::hasLine(lines, "Sources/Audio/Params/CAudioParamRemapDef(", "remap"));
    // The pairs read before the failing item stay.
    EXPECT_EQ(pairsOf(*remap), (Pairs{{"x", "y"}, {"p", "q"}}));
}

TEST(CAudioParamRemapDef, NoPairFailsWithNoRemapsDefined)
{
    // Half a pair counts as no pair: with only one of the two attributes and no content children,
    // the list stays empty and creation yields null.
    struct Case { const char* what; paramtest::Attrs attributes; };
    const Case cases[] = {
        {"orig without new", {{"orig", "index"}}},
        {"new without orig", {{"new", "x"}}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        CErrorChain* error = nullptr;
        EXPECT_EQ(paramtest::tryCreate<CAudioParamRemapDef>(tree.root, "audio:param-remap", "remap", c.attributes,
                                                            &error),
                  nullptr);
        std::vector<std::string> lines = pwtest::takeLines(error);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "No remappings defined.");
    }
}

TEST(CAudioParamScopeDef, FlagsAreGivenWhenNotEmptyAndTrueOnlyForExactTexts)
{
    // The has fields expect whether a text was given at all, the others whether it reads as true.
    // "TRUE" is thus given but false, while an empty text is neither given nor true.
    struct Case { const char* what; const char* group0; const char* element0; bool hasGroup; bool group;
                  bool hasElement; bool element; };
    const Case cases[] = {
        {"product's scope", "", "true", false, false, true, true},
        {"one", "1", "0", true, true, true, false},
        {"capitals are false", "TRUE", "false", true, false, true, false},
        {"anything else", "yes", "", true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        auto* scope = paramtest::create<CAudioParamScopeDef>(
            tree.root, "audio:param-scope", "scope",
            {{"param-name", "count"}, {"is-group0", c.group0}, {"is-element0", c.element0}});
        ASSERT_NE(scope, nullptr);
        EXPECT_EQ(pwtest::str(*scope->paramName), "count");
        EXPECT_EQ(scope->hasGroup0, c.hasGroup);
        EXPECT_EQ(scope->isGroup0, c.group);
        EXPECT_EQ(scope->hasElement0, c.hasElement);
        EXPECT_EQ(scope->isElement0, c.element);
    }
}

TEST(CAudioParamScopeDef, EmptyParamNameFailsEvenWithBothFlags)
{
    Tree tree;
    CErrorChain* error = nullptr;
    // Here param-name is left out altogether, while both flags are valid, so the failure can only
    // come from the name.
    EXPECT_EQ(paramtest::tryCreate<CAudioParamScopeDef>(tree.root, "audio:param-scope", "scope",
                                                        {{"is-group0", "true"}, {"is-element0", "true"}}, &error),
              nullptr);
    std::vector<std::string> lines = pwtest::takeLines(error);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Invalid parameter name specified.");
    EXPECT_TRUE(paramtest::hasLine(lines, "Sources/Audio/Params/CAudioParamScopeDef(", "scope"));
}
