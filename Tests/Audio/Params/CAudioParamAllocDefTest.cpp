/*
 * Checks how an allocation definition reads its attributes when it is built under a shared root. A
 * parameter name is required and its absence fails the build with an error chain, while a missing
 * or unreadable index quietly becomes slot 0. The links to other definitions stay null at this
 * stage.
 */
#include "Audio/Params/CAudioParamAllocDef.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Audio/Support/ParamTestSupport.h"
#include "Support/TestSupport.h"

using namespace pwtest;
using paramtest::Attrs;
using paramtest::SharedConverters;

namespace brv {
namespace {

void registerAllocType()
{
    // Both tests call this, and the flag keeps the second call from registering the creator again.
    static std::once_flag once;
    std::call_once(once, [] {
        delete CObject::registerCreator(CString("audio:param-alloc"), &CAudioParamAllocDef::create,
                                        &CObject::buildHandlerMap);
    });
}

TEST(CAudioParamAllocDef, ReadsNameAndSlotAndLeavesTheDefinitionsUnset)
{
    struct Case
    {
        const char* what;
        Attrs attributes;
        const char* name;
        int32_t slot;
    };
    const Case cases[] = {
        {"name and index", {{"param-name", "freq"}, {"index", "5"}}, "freq", 5},
        {"no index gives slot 0", {{"param-name", "count"}}, "count", 0},
        {"an index that is no integer gives slot 0", {{"param-name", "power"}, {"index", "six"}}, "power", 0},
        {"the document's extra attributes change nothing",
         {{"param-name", "latency"}, {"index", "2"}, {"use-all-groups", "true"}, {"use-all-elements", "true"}},
         "latency",
         2},
    };
    registerAllocType();
    SharedConverters shared;
    int counter = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases build under the same root, so the counter gives each definition a name of its
        // own.
        std::string name = "alloc" + std::to_string(++counter);
        CAudioParamAllocDef* definition =
            paramtest::create<CAudioParamAllocDef>(shared.root, "audio:param-alloc", name.c_str(), c.attributes);
        ASSERT_NE(definition, nullptr);
        EXPECT_EQ(str(definition->paramName), c.name);
        EXPECT_EQ(definition->slotIndex, c.slot);
        // Building only reads texts and looks nothing up, so code that uses paramDef or scopeDef
        // must expect null on a definition fresh from here.
        EXPECT_EQ(definition->paramDef, nullptr);
        EXPECT_EQ(definition->scopeDef, nullptr);
    }
}

TEST(CAudioParamAllocDef, AnEmptyOrMissingParameterNameFailsTheBuild)
{
    struct Case
    {
        const char* what;
        Attrs attributes;
    };
    // Both cases carry a valid index, so the name alone can be the reason for the failure.
    const Case cases[] = {
        {"empty name with an index", {{"param-name", ""}, {"index", "3"}}},
        {"no name at all", {{"index", "1"}}},
    };
    registerAllocType();
    SharedConverters shared;
    int counter = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = "bad" + std::to_string(++counter);
        CErrorChain* error = nullptr;
        // Unlike create, this hands the error chain back, so the expected failure can be examined.
        CAudioParamAllocDef* definition = paramtest::tryCreate<CAudioParamAllocDef>(
            shared.root, "audio:param-alloc", name.c_str(), c.attributes, &error);
        EXPECT_EQ(definition, nullptr);
        std::vector<std::string> lines = takeLines(error);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "Invalid parameter name specified.");
        // The line that gives the place ends with the object's name, which tells the failing
        // definition apart from others of its type.
        EXPECT_TRUE(paramtest::hasLine(lines, "Sources/Audio/Params/CAudioParamAllocDef( ", " ) // " + name));
    }
}

} // namespace
} // namespace brv
