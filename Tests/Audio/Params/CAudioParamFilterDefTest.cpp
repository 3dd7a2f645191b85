/*
 * Builds param filter definitions of the type "audio:param-filter-pw" in a shared object tree and
 * checks how their src and dst texts become name lists, which failure an empty list gives and what
 * filter a definition creates. Each test goes through define(), which makes sure that the type is
 * registered, creates the definition under the root and hands back its failure lines. A filter
 * created from a definition comes out bare, without resolved sources and not attached.
 */
#include "Audio/Params/CAudioParamFilterDef.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Audio/ParamFilters/CAudioParamFilterPW.h"
#include "Audio/ParamFilters/CAudioParamFilterPWDef.h"
#include "Audio/Support/ParamTestSupport.h"
#include "Support/TestSupport.h"

using namespace pwtest;
using paramtest::Attrs;
using paramtest::SharedConverters;

namespace brv {
namespace {

// Registration is for the whole process while each test makes its own tree, so the once flag keeps
// later define() calls from registering the type a second time.
void registerFilterDefType()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The call returns a pointer that is deleted here without being looked at; deleting null
        // does nothing.
        delete CObject::registerCreator(CString("audio:param-filter-pw"), &CAudioParamFilterPWDef::create,
                                        &CObject::buildHandlerMap);
    });
}

// Builds a definition named name under the root; *lines gets the set-up's failure lines.
CAudioParamFilterDef* define(SharedConverters& shared, const std::string& name, Attrs attributes,
                             std::vector<std::string>* lines)
{
    // Has to come before tryCreate, which is given the type by its name alone.
    registerFilterDefType();
    CErrorChain* error = nullptr;
    CAudioParamFilterDef* definition = paramtest::tryCreate<CAudioParamFilterDef>(
        shared.root, "audio:param-filter-pw", name.c_str(), attributes, &error);
    *lines = takeLines(error);
    return definition;
}

TEST(CAudioParamFilterDef, NameListsArePiecesBetweenCommasUnchanged)
{
    struct Case
    {
        const char* what;
        const char* src;
        const char* dst;
        std::vector<std::string> sources;
        std::vector<std::string> destinations;
    };
    // Empty pieces are dropped wherever they stand, so "a,,b" gives two names and not three.
    // Nothing is trimmed: "x, y" gives "x" and " y", and the second is a different name from "y".
    const Case cases[] = {
        {"an empty piece between two commas", "a,,b", "x", {"8:a", "8:b"}, {"8:x"}},
        {"a trailing comma adds nothing", "a,b,", "x,", {"8:a", "8:b"}, {"8:x"}},
        {"blanks stay part of the names", " a,b ", "x, y", {"8: a", "8:b "}, {"8:x", "8: y"}},
        {"leading commas", ",,transgain", ",auto-contour", {"8:transgain"}, {"8:auto-contour"}},
    };
    SharedConverters shared;
    // The definitions of one test share a root, so each case takes a new number to get a name of
    // its own.
    int counter = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines;
        CAudioParamFilterDef* definition =
            define(shared, "filter" + std::to_string(++counter), {{"src", c.src}, {"dst", c.dst}}, &lines);
        ASSERT_NE(definition, nullptr) << lines.front();
        EXPECT_EQ(linesOf(definition->srcNames), c.sources);
        EXPECT_EQ(linesOf(definition->dstNames), c.destinations);
    }
}

TEST(CAudioParamFilterDef, MissingSourcesOrDestinationsFailTheBuild)
{
    struct Case
    {
        const char* what;
        Attrs attributes;
        const char* message;
    };
    // Emptiness is judged after the split, so ",,," is as empty as "" or an absent attribute. The
    // sources are judged before the destinations, which is why the row with neither list names the
    // sources.
    const Case cases[] = {
        {"empty sources, whatever the destinations", {{"src", ""}, {"dst", "x"}}, "No source parameters defined."},
        {"sources of commas only", {{"src", ",,,"}, {"dst", "x"}}, "No source parameters defined."},
        {"neither list: the sources are judged first", {}, "No source parameters defined."},
        {"empty destinations", {{"src", "a"}, {"dst", ""}}, "No destination parameters defined."},
        {"destinations of one comma", {{"src", "a"}, {"dst", ","}}, "No destination parameters defined."},
    };
    SharedConverters shared;
    int counter = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = "bad" + std::to_string(++counter);
        std::vector<std::string> lines;
        EXPECT_EQ(define(shared, name, c.attributes, &lines), nullptr);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.message);
        // The definition sits directly under the root, so its location line ends with the bare
        // name and no parent part.
        EXPECT_TRUE(paramtest::hasLine(lines, "Sources/Audio/Params/CAudioParamFilterDef( ", " ) // " + name));
    }
}

TEST(CAudioParamFilterDef, ProductDefinitionCreatesTheProductFilter)
{
    SharedConverters shared;
    std::vector<std::string> lines;
    CAudioParamFilterDef* definition = define(shared, "filter", {{"src", "a"}, {"dst", "b"}}, &lines);
    ASSERT_NE(definition, nullptr);
    // The caller owns the filter that createFilter() returns. The unique_ptr holds it by its base
    // type, so the cast below is what shows which class was made.
    std::unique_ptr<CAudioParamFilter> filter(definition->createFilter());
    ASSERT_NE(dynamic_cast<CAudioParamFilterPW*>(filter.get()), nullptr);
    // Creating the filter neither resolves names nor attaches it; init and attach remain for the
    // caller to run.
    EXPECT_FALSE(filter->attached);
    EXPECT_EQ(filter->sources.count(), 0);
}

} // namespace
} // namespace brv
