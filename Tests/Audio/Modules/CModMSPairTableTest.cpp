/*
 * Builds pair tables straight from channel lists and parameter values, with no graph around them.
 * A channel's tag selects its entry in the values, the rounded entry is its pair number, and the
 * first two channels with the same number from 1 to 4 form a pair. All others land in the
 * pass-through list. Pairs and pass-through hold positions in the input list, not tags.
 */
#include "Audio/Modules/CModMSPairTable.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

#include "Audio/Modules/RoutingPresetsTestSupport.h"

using namespace brv;
using routingtest::channelsWithTags;
using routingtest::loadEntry;
using routingtest::setValues;

namespace {

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// Reads only the first pairCount entries, as the table's array may hold more than the last build
// filled. The pair's number is left out, so a test that needs it reads the table itself.
Pairs pairsOf(const CModMSPairTable& table)
{
    Pairs pairs;
    for (int32_t p = 0; p < table.pairCount; ++p)
        pairs.emplace_back(table.pairs[p].first, table.pairs[p].second);
    return pairs;
}

std::vector<int32_t> passOf(const CModMSPairTable& table)
{
    return std::vector<int32_t>(table.passThrough, table.passThrough + table.passCount);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(CModMSPairTable, PairsTheMidSideStereoPresetsChannels)
{
    CAudioParamStorage pairs;
    loadEntry("BVIO:Mid-Side Stereo", "ms-pairs", pairs);
    const auto channels = channelsWithTags({0, 1});
    CModMSPairTable table;
    table.build(channels.data(), 2, &pairs, 0.0);
    EXPECT_EQ(pairsOf(table), (Pairs{{0, 1}}));
    EXPECT_EQ(table.pairs[0].number, 0);
    EXPECT_EQ(passOf(table), std::vector<int32_t>{});

    // Every other routing preset pairs nothing.
    CAudioParamStorage none;
    loadEntry("BVIO:5.1 Surround", "ms-pairs", none);
    const auto six = channelsWithTags({0, 1, 2, 3, 4, 5});
    // The table is used again on purpose: a build must replace the earlier result, so the pair
    // found above may not survive.
    table.build(six.data(), 6, &none, 0.0);
    EXPECT_EQ(table.pairCount, 0);
    EXPECT_EQ(passOf(table), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(CModMSPairTable, PairsChannelsOfEqualNumberInInputOrder)
{
    struct Case
    {
        const char* what;
        std::vector<double> values;
        std::vector<int32_t> tags;
        double bypass;
        Pairs pairs;
        std::vector<int32_t> pass;
    };
    // Tags 3 and 5 read the fourth and sixth value, both 3, yet the pair is {0, 1} because these
    // are their positions. With tags 0, 2, 1 and only two values, tag 2 has no entry of its own
    // and takes the default 0, which leaves position 1 unpaired between the two partners.
    const Case cases[] = {
        {"1, 2, 1, 2 makes two crossed pairs", {1, 2, 1, 2}, {0, 1, 2, 3}, 0.0, {{0, 2}, {1, 3}}, {}},
        {"a third member passes through", {1, 1, 1}, {0, 1, 2}, 0.0, {{0, 1}}, {2}},
        {"a member without partner passes through", {0, 1}, {0, 1}, 0.0, {}, {0, 1}},
        {"bypass 0.5 passes every channel", {1, 1}, {0, 1}, 0.5, {}, {0, 1}},
        {"bypass 0.49 codes", {1, 1}, {0, 1}, 0.49, {{0, 1}}, {}},
        {"entries are read by channel tag", {0, 0, 0, 3, 0, 3}, {3, 5}, 0.0, {{0, 1}}, {}},
        {"a tag past the entries is unpaired", {1, 1}, {0, 2, 1}, 0.0, {{0, 2}}, {1}},
        {"4.4 is pair 4", {4.4, 4.4}, {0, 1}, 0.0, {{0, 1}}, {}},
        {"a fifth pair number is unpaired", {5, 5}, {0, 1}, 0.0, {}, {0, 1}},
        {"negative numbers are unpaired", {-1, -1}, {0, 1}, 0.0, {}, {0, 1}},
        {"not a number is unpaired", {kNaN, kNaN}, {0, 1}, 0.0, {}, {0, 1}},
        {"a huge number is unpaired", {1e300, 1e300}, {0, 1}, 0.0, {}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamStorage pairs;
        setValues(pairs, {0.0}, c.values);
        const auto channels = channelsWithTags(c.tags);
        CModMSPairTable table;
        table.build(channels.data(), static_cast<int32_t>(channels.size()), &pairs, c.bypass);
        EXPECT_EQ(pairsOf(table), c.pairs);
        EXPECT_EQ(passOf(table), c.pass);
    }
}

TEST(CModMSPairTable, MakesAtMostFourPairsFromThirtyTwoChannels)
{
    std::vector<double> values;
    std::vector<int32_t> tags;
    // Each number from 1 to 8 gets four channels: number 1 has 0, 8, 16 and 24, of which the first
    // two pair up.
    for (int32_t k = 0; k < 32; ++k) {
        values.push_back(1 + k % 8);   // numbers 1 to 8, four of them valid
        tags.push_back(k);
    }
    CAudioParamStorage pairs;
    setValues(pairs, {0.0}, values);
    const auto channels = channelsWithTags(tags);
    CModMSPairTable table;
    table.build(channels.data(), 32, &pairs, 0.0);
    EXPECT_EQ(pairsOf(table), (Pairs{{0, 8}, {1, 9}, {2, 10}, {3, 11}}));
    // The 24 are the 16 channels with numbers 5 to 8 and the two left over from each of the four
    // valid numbers.
    EXPECT_EQ(table.passCount, 32 - 2 * 4);
    table.build(channels.data(), 32, nullptr, 0.0);   // a parameter without values pairs nothing
    EXPECT_EQ(table.pairCount, 0);
}
