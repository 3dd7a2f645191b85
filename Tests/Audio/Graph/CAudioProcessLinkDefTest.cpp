/*
 * Parses link definitions from attribute lists and checks the endpoints, the state and the bypass
 * state ids that come out. The tests are table-driven: each row becomes a node made under one
 * shared tree, and a scoped trace names the row in a failure. One table covers well-formed
 * endpoints, one the errors and which of several is reported, and one the optional ids, where much
 * of what does not parse is skipped instead of failing.
 */
#include "Audio/Graph/CAudioProcessLinkDef.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/Graph/GraphDefTestSupport.h"
#include "Support/TestSupport.h"

using namespace brv;
using graphtest::AttrList;
using graphtest::Node;

namespace {

// Copies the ids into a standard vector so that a comparison covers order and duplicates as well
// as membership.
std::vector<int32_t> idsOf(const CAudioProcessLinkDef& link)
{
    return std::vector<int32_t>(link.bypassStateIds.begin(), link.bypassStateIds.end());
}

} // namespace

TEST(CAudioProcessLinkDef, EndpointsGiveNameAndPortInTheFrameworksIntegerSyntax)
{
    struct Case
    {
        const char* src;
        const char* dst;
        const char* srcName;
        int32_t srcPort;
        const char* dstName;
        int32_t dstPort;
    };
    // The prefixes 0x, 0X, # and $ all select hexadecimal: "#10" gives 16 and "$1f" gives 16 + 15
    // = 31. Without a slash the port is 0, and "*" is kept as the name.
    const Case cases[] = {
        {"modA", "modB", "modA", 0, "modB", 0},
        {"modA/1", "modB/2", "modA", 1, "modB", 2},
        {"modA/0x10", "modB/#10", "modA", 16, "modB", 16},
        {"modA/$1f", "modB/0X0A", "modA", 31, "modB", 10},
        {"modA/010", "*", "modA", 10, "*", 0},   // a leading 0 stays decimal
        {"*", "modGlissEnv/1", "*", 0, "modGlissEnv", 1},
    };
    graphtest::Tree tree;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dst);
        // The counter gives each link its own name, link1, link2 and so on, since all rows share
        // one tree.
        auto* link = graphtest::make<CAudioProcessLinkDef>(
            tree.root, {"audio:process-link", "link" + std::to_string(++n), {{"src", c.src}, {"dst", c.dst}}, {}});
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(pwtest::str(link->srcName), c.srcName);
        EXPECT_EQ(link->srcPort, c.srcPort);
        EXPECT_EQ(pwtest::str(link->dstName), c.dstName);
        EXPECT_EQ(link->dstPort, c.dstPort);
        // No row sets a state or bypass states, so these two lines check the defaults.
        EXPECT_EQ(link->stateId, -1);
        EXPECT_TRUE(link->bypassStateIds.isEmpty());
    }
}

TEST(CAudioProcessLinkDef, MalformedEndpointsFailInTheOrderOfTheChecks)
{
    struct Case
    {
        const char* what;
        AttrList attributes;
        const char* message;
    };
    // Rows with two faults pin the order of the checks: the first lacks both endpoints but reports
    // only src, and "/1" is reported before the bad port in "modB/x". In "a/b/1" the port text is
    // "b/1", which is no integer.
    const Case cases[] = {
        {"no src, even with no dst", {}, "No 'src' attribute defined."},
        {"no dst", {{"src", "modA"}}, "No 'dst' attribute defined."},
        {"an empty port does not parse", {{"src", "modA/"}, {"dst", "modB"}},
         "Invalid port in the 'src' attribute value 'modA/' specified."},
        {"a negative port", {{"src", "modA/-2"}, {"dst", "modB"}},
         "Invalid port in the 'src' attribute value 'modA/-2' specified."},
        {"the port is everything after the first slash", {{"src", "a/b/1"}, {"dst", "modB"}},
         "Invalid port in the 'src' attribute value 'a/b/1' specified."},
        {"no name before the slash", {{"src", "/1"}, {"dst", "modB"}},
         "Invalid process in the 'src' attribute value '/1' specified."},
        {"the source is checked before the destination", {{"src", "/1"}, {"dst", "modB/x"}},
         "Invalid process in the 'src' attribute value '/1' specified."},
        {"destination port", {{"src", "modA"}, {"dst", "modB/0xZ"}},
         "Invalid port in the 'dst' attribute value 'modB/0xZ' specified."},
        {"destination name", {{"src", "modA"}, {"dst", "/3"}},
         "Invalid process in the 'dst' attribute value '/3' specified."},
        {"a state below -1", {{"src", "modA"}, {"dst", "modB"}, {"state-id", "-2"}},
         "Invalid state identifier '-2' specified."},
    };
    graphtest::Tree tree;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "bad" + std::to_string(++n);
        std::vector<std::string> lines =
            graphtest::failureOf(tree.root, {"audio:process-link", name, c.attributes, {}});
        // The message comes first and at least one trace line follows; the ASSERT also guards the
        // access to lines[0].
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        // Only the start and end of the trace line are given, leaving the text between them open.
        // The name at the end ties the failure to this row's node.
        EXPECT_TRUE(paramtest::hasLine(lines, "Sources/Audio/Graph/CAudioProcessLinkDef( ", " ) // " + name));
    }
}

TEST(CAudioProcessLinkDef, StateAndBypassStateIdsTakeWhatParsesAndSkipTheRest)
{
    struct Case
    {
        const char* what;
        AttrList extra;
        int32_t stateId;
        std::vector<int32_t> bypass;
    };
    // In "1  -1 x 2" the empty piece, the negative number and the letter all drop out, leaving 1
    // and 2. In "1,2 3" the first piece is "1,2", which does not parse as a whole, so only 3
    // remains. A state-id of "x" falls back to -1, whereas "-2" parses and is an error in the test
    // above.
    const Case cases[] = {
        {"nothing given", {}, -1, {}},
        {"an empty state", {{"state-id", ""}}, -1, {}},
        {"a state that is no integer", {{"state-id", "x"}}, -1, {}},
        {"state -1", {{"state-id", "-1"}}, -1, {}},
        {"another state is kept", {{"state-id", "3"}}, 3, {}},
        {"one bypass state", {{"bypass-state-id", "0"}}, -1, {0}},
        {"two bypass states", {{"bypass-state-id", "1 50"}}, -1, {1, 50}},
        {"negative and unparsable pieces are skipped", {{"bypass-state-id", "1  -1 x 2"}}, -1, {1, 2}},
        {"commas do not separate", {{"bypass-state-id", "1,2 3"}}, -1, {3}},
        {"duplicates stay", {{"bypass-state-id", "4 4 0x10"}}, -1, {4, 4, 16}},
        {"an empty list", {{"bypass-state-id", ""}}, -1, {}},
    };
    graphtest::Tree tree;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AttrList attributes = {{"src", "modGlissEnvRls"}, {"dst", "modMeter"}};
        // The row's attributes are added to two valid endpoints, so only the ids under test vary.
        attributes.insert(attributes.end(), c.extra.begin(), c.extra.end());
        auto* link = graphtest::make<CAudioProcessLinkDef>(
            tree.root, {"audio:process-link", "link" + std::to_string(++n), attributes, {}});
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->stateId, c.stateId);
        EXPECT_EQ(idsOf(*link), c.bypass);
    }
}
