/*
 * Parses literal node trees into container definitions and checks how the children are distributed
 * over the definition's lists. Each test makes a definition under the root of its own tree and
 * reads the lists straight from the result. The file-local helpers flatten those lists into
 * strings and pairs, so one vector comparison covers membership, grouping and order together.
 */
#include "Audio/Graph/CAudioProcessDef.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/GraphDefTestSupport.h"
#include "Support/TestSupport.h"

using namespace brv;
using graphtest::Node;

namespace {

// An empty state leaves the state-id attribute out instead of passing an empty value, so a caller
// can tell a missing state from an explicit "-1".
Node link(const std::string& name, const std::string& dst, const std::string& state)
{
    graphtest::AttrList attributes = {{"src", "*"}, {"dst", dst}};
    if (!state.empty())
        attributes.emplace_back("state-id", state);
    return {"audio:process-link", name, attributes, {}};
}

// The links by state as (state, link names) pairs in map order.
std::vector<std::pair<int32_t, std::vector<std::string>>> linksOf(const CAudioProcessDef& def)
{
    std::vector<std::pair<int32_t, std::vector<std::string>>> out;
    for (auto* node : def.linksByState) {
        std::vector<std::string> names;
        for (CAudioProcessLinkDef* l : node->value)
            names.push_back(pwtest::str(l->getAttrString(CString("name"))));
        // Names keep the order of the links within their state, which makes the comparison
        // sensitive to that order too.
        out.emplace_back(node->key, names);
    }
    return out;
}

template <class T, int N>
std::vector<std::string> namesOf(const CSmallArray<T*, N>& list)
{
    std::vector<std::string> names;
    for (T* object : list)
        names.push_back(pwtest::str(object->getAttrString(CString("name"))));
    return names;
}

} // namespace

TEST(CAudioProcessDef, AContainerWithoutChildrenHasEmptyLists)
{
    graphtest::Tree tree;
    auto* def = graphtest::make<CAudioProcessDef>(tree.root, {"audio:process-def", "modMain", {}, {}});
    ASSERT_NE(def, nullptr);
    EXPECT_FALSE(def->isAutoLinks);
    EXPECT_TRUE(def->childDefs.isEmpty());
    EXPECT_TRUE(def->linksByState.isEmpty());
    EXPECT_TRUE(def->bypassStates.isEmpty());
    // Its instance is a container, which passes its port 0 through instead of producing.
    CAudioProcessBase* made = def->newProcess();
    // A dynamic_cast of null yields null, so this check also fails when no instance was made; the
    // ASSERT after it stops the test before the dereference.
    EXPECT_NE(dynamic_cast<CAudioProcess*>(made), nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->isProducer, 0);
    delete made;
}

TEST(CAudioProcessDef, ChildrenAreSortedIntoDefinitionsLinksByStateAndBypassStates)
{
    graphtest::Tree tree;
    // The kinds are interleaved on purpose: each expected list below then shows that document
    // order survives within a kind. The core:object child belongs to none of the checked lists.
    Node node{"audio:process-def",
              "modMain",
              {{"is-auto-links", "true"}, {"is-group0", "true"}},
              {
                  {"audio:modTest", "modAbsIn", {}, {}},
                  link("first", "modAbsIn", ""),
                  {"audio:process-bypass-state", "meter-off", {{"id", "50"}, {"param", "^modMeter-enable"}}, {}},
                  link("second", "modGain", "2"),
                  {"audio:modTest", "modProto", {{"is-prototype", "true"}}, {}},
                  {"audio:process-def", "modPunchwright", {{"is-stacked", "true"}}, {{"audio:modTest", "inner", {}, {}}}},
                  link("third", "modGain/1", "-1"),
                  {"core:object", "group", {}, {}},
                  {"audio:process-bypass-state", "other", {{"id", "0"}, {"param", "x"}}, {}},
                  {"audio:param-alloc", "alloc", {{"param-name", "gain"}, {"index", "0"}}, {}},
              }};
    auto* def = graphtest::make<CAudioProcessDef>(tree.root, node);
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(def->isAutoLinks);
    EXPECT_TRUE(def->isGroup0);   // the base's settings are read as for any definition

    // Prototypes and nested containers are listed; grandchildren are not.
    EXPECT_EQ(namesOf(def->childDefs), (std::vector<std::string>{"modAbsIn", "modProto", "modPunchwright"}));
    // "first" has no state-id and "third" says -1, yet both land under key -1, so three links give
    // two map entries.
    EXPECT_EQ(linksOf(*def), (std::vector<std::pair<int32_t, std::vector<std::string>>>{
                                 {-1, {"first", "third"}}, {2, {"second"}}}));
    EXPECT_EQ(namesOf(def->bypassStates), (std::vector<std::string>{"meter-off", "other"}));
    // The parameter children went to the base's bindings.
    EXPECT_EQ(def->paramAllocs.size(), 1);

    // Index 2 is modPunchwright in the order checked above. Its parent sets is-auto-links and it
    // does not, so the false below shows that the setting is not inherited.
    auto* nested = dynamic_cast<CAudioProcessDef*>(def->childDefs[2]);
    ASSERT_NE(nested, nullptr);
    EXPECT_TRUE(nested->isStacked);
    EXPECT_FALSE(nested->isAutoLinks);
    EXPECT_EQ(namesOf(nested->childDefs), (std::vector<std::string>{"inner"}));
}
