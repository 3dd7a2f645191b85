/*
 * Checks the ordered map both from outside, through lookup, iteration and size, and from inside,
 * by walking the links of its red-black tree. checkTree() does the walk and reports through an
 * assertion result, which isRedBlack() wraps for use after each change. The tests also compare
 * node addresses, because callers may hold node pointers while other keys come and go. A random
 * run is measured against std::map, and fixed sequences cover sorted input, erasure of an inner
 * node and copying.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "Core/Base/COrderedMap.h"

using brv::CIntMap;
using brv::CMapLinks;
using brv::CString;
using brv::CStringMap;

namespace {

// Checks every red-black rule and the parent links; returns the black height of the tree.
template <typename Map>
int checkTree(const Map& map, ::testing::AssertionResult& result)
{
    const CMapLinks* sentinel = map.sentinelLinks();
    const CMapLinks* root = map.rootLinks();
    // In an empty map the root is the sentinel itself, which gives black height 0.
    if (root == sentinel)
        return 0;
    // Colour 0 is black and 1 is red. The root's parent is null and not the sentinel.
    if (root->colour != 0 || root->parent != nullptr)
        result = ::testing::AssertionFailure() << "root not black or has a parent";
    int nodes = 0;
    // The result and the node count are references, so what the recursion finds ends up in the
    // variables of checkTree().
    struct Walker
    {
        const CMapLinks* sentinel;
        ::testing::AssertionResult& result;
        int& nodes;
        // Returns the number of black nodes on a path down from this node, with the sentinel
        // counted as one: a single black root gives 2, a red node adds nothing to its children's
        // height.
        int walk(const CMapLinks* node)
        {
            if (node == sentinel)
                return 1;
            ++nodes;
            for (const CMapLinks* child : {node->left, node->right}) {
                // The sentinel stands for all absent children, so it cannot point back to one
                // parent and is left out of the link check.
                if (child == sentinel)
                    continue;
                if (child->parent != node)
                    result = ::testing::AssertionFailure() << "broken parent link";
                if (node->colour == 1 && child->colour == 1)
                    result = ::testing::AssertionFailure() << "red node with a red child";
            }
            int left = walk(node->left);
            int right = walk(node->right);
            // The walk goes on after a mismatch with the left height. A later failure replaces an
            // earlier one, so the message tells of the last one found.
            if (left != right)
                result = ::testing::AssertionFailure() << "black heights differ";
            return left + (node->colour == 0 ? 1 : 0);
        }
    } walker{sentinel, result, nodes};
    int height = walker.walk(root);
    // Catches a size that drifted from the tree, for example when a node was lost in a rotation.
    if (nodes != map.size())
        result = ::testing::AssertionFailure() << "count " << map.size() << " but " << nodes << " nodes";
    // The sentinel is shared by the whole tree, so a change that an erasure left behind in it
    // would affect later operations.
    if (sentinel->colour != 0 || sentinel->parent != nullptr)
        result = ::testing::AssertionFailure() << "sentinel no longer black with a null parent";
    return height;
}

template <typename Map>
::testing::AssertionResult isRedBlack(const Map& map)
{
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    checkTree(map, result);
    return result;
}

template <typename Map>
std::vector<int> keysInOrder(const Map& map)
{
    std::vector<int> keys;
    for (auto* node : map)
        keys.push_back(node->key);
    return keys;
}

} // namespace

TEST(COrderedMap, StringKeysFollowCharacterCodeOrderAcrossWidths)
{
    CStringMap<int> map;
    map.findOrInsert("b", 2);
    map.findOrInsert("a", 1);
    map.findOrInsert("c", 3);
    // "B" sorts before "a" because its code, 0x42, is lower than 0x61; there is no case folding.
    map.findOrInsert("B", 0);
    EXPECT_EQ(map.findOrInsert("b", 99)->value, 2) << "an existing key keeps its value";
    EXPECT_EQ(map.size(), 4);
    EXPECT_EQ(map.rootLinks()->colour, 0);

    std::vector<std::string> keys;
    for (auto* node : map)
        keys.push_back(node->key.text8());
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "b", "c"}));

    // The same character in 16-bit form must find the key stored in 8 bits.
    CString wideKey("c");
    wideKey.widen();
    ASSERT_NE(map.find(wideKey), map.end());
    EXPECT_EQ(map.find(wideKey)->value, 3);
    EXPECT_EQ(map.find("d"), nullptr);
}

TEST(COrderedMap, EmptyMapHasNoFirstNodeAndErasingTheLastNodeEmptiesIt)
{
    CIntMap<int> map;
    EXPECT_EQ(*map.begin(), nullptr);
    auto* node = map.findOrInsert(7, 70);
    map.erase(node);
    EXPECT_EQ(map.size(), 0);
    // Erasing the last node has to bring back the state of a new map, with the sentinel as root.
    EXPECT_EQ(map.rootLinks(), map.sentinelLinks());
    EXPECT_EQ(*map.begin(), nullptr);
}

// 1000 random inserts and erasures against std::map as the oracle: the tree stays
// red-black after every step, iteration matches, and surviving nodes never move.
TEST(COrderedMap, RandomInsertsAndErasuresKeepTheTreeValidAndNodesInPlace)
{
    // The fixed seed gives the same sequence in each run, so a reported step can be reached again.
    std::mt19937 random(20261213);
    CIntMap<int> map;
    std::map<int, CIntMap<int>::Node*> oracle;
    for (int step = 0; step < 1000; ++step) {
        // Gives keys from -200 to 199. With 1000 steps over 400 keys, many inserts meet a key that
        // is already there.
        int key = static_cast<int>(random() % 400) - 200;
        // About two steps in three insert, so the tree grows on average while erasures keep
        // interrupting it.
        if (random() % 3 != 0) {
            auto* node = map.findOrInsert(key, key * 10);
            auto found = oracle.find(key);
            if (found != oracle.end()) {
                ASSERT_EQ(found->second, node) << "existing key must return its node";
            }
            oracle[key] = node;
        } else if (!oracle.empty()) {
            // Picks an entry by its position in the oracle. The map erases the node first, while
            // the iterator that holds its address is still valid.
            auto victim = oracle.begin();
            std::advance(victim, static_cast<long>(random() % oracle.size()));
            map.erase(victim->second);
            oracle.erase(victim);
        }
        ASSERT_TRUE(isRedBlack(map)) << "after step " << step;
    }
    std::vector<int> expected;
    for (auto& [key, node] : oracle) {
        expected.push_back(key);
        // Comparing addresses shows that erasing relinks nodes instead of moving a key and value
        // from one node into another.
        EXPECT_EQ(map.find(key), node) << "node of key " << key << " moved";
        EXPECT_EQ(node->value, key * 10);
    }
    EXPECT_EQ(keysInOrder(map), expected);
}

TEST(COrderedMap, IncreasingKeysStayWithinTwiceTheBlackHeight)
{
    // Sorted input is the hard case: without rebalancing it would make a chain 1000 nodes deep.
    CIntMap<int> map;
    for (int key = 0; key < 1000; ++key)
        map.findOrInsert(key, key);
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    int blackHeight = checkTree(map, result);
    ASSERT_TRUE(result);
    struct Depth
    {
        const CMapLinks* sentinel;
        // Counts the nodes on the longest path, the sentinel as 0.
        int of(const CMapLinks* n) const { return n == sentinel ? 0 : 1 + std::max(of(n->left), of(n->right)); }
    } depth{map.sentinelLinks()};
    // A red node has no red child and the root is black, so a path holds at most one red node for
    // each black one.
    EXPECT_LE(depth.of(map.rootLinks()), 2 * blackHeight);

    // Erase from the middle outwards: a different shape of repairs than insertion made.
    std::vector<int> order(1000);
    // Gives 500, 499, 501, 498 and so on to 999 and 0, each key once, so the find() below has a
    // node to return each time.
    for (int i = 0; i < 1000; ++i)
        order[static_cast<size_t>(i)] = (i % 2 == 0) ? 500 + i / 2 : 499 - i / 2;
    for (int key : order) {
        map.erase(map.find(key));
        ASSERT_TRUE(isRedBlack(map)) << "after erasing " << key;
    }
    EXPECT_EQ(map.size(), 0);
}

TEST(COrderedMap, ErasingANodeWithTwoChildrenLeavesOtherNodesUntouched)
{
    CStringMap<CString> map;
    // Inserted in this order the keys form a balanced tree with "m" on top, so its erasure is the
    // case with two children. The assertions below make sure of that.
    const char* keys[] = {"m", "f", "t", "c", "h", "p", "w"};
    std::vector<CStringMap<CString>::Node*> nodes;
    for (const char* k : keys)
        nodes.push_back(map.findOrInsert(k, CString(k).append("-value")));
    auto* middle = map.find("m");
    ASSERT_NE(middle->left, map.sentinelLinks());
    ASSERT_NE(middle->right, map.sentinelLinks());
    map.erase(middle);
    // Starts at 1 because nodes[0] is the erased "m", whose pointer must not be used any more.
    for (size_t i = 1; i < nodes.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        EXPECT_EQ(map.find(keys[i]), nodes[i]);
        EXPECT_EQ(nodes[i]->value, CString(keys[i]).append("-value"));
    }
    EXPECT_TRUE(isRedBlack(map));
}

TEST(COrderedMap, CopyIsIndependentOfItsSource)
{
    CStringMap<CString> source;
    for (const char* k : {"one", "two", "three", "four", "five"})
        source.findOrInsert(k, CString(k));
    CStringMap<CString> copy;
    // An entry from before the copy shows that copyFrom() replaces the content and does not merge.
    copy.findOrInsert("stale", CString("x"));
    copy.copyFrom(source);
    EXPECT_EQ(copy.size(), 5);
    EXPECT_EQ(copy.find("stale"), nullptr);
    EXPECT_TRUE(isRedBlack(copy));
    copy.find("two")->value = "changed";
    EXPECT_EQ(source.find("two")->value, CString("two"));
    // Same keys but different node addresses: neither map may hold a node of the other.
    for (auto* node : source)
        EXPECT_NE(copy.find(node->key), node);
}
