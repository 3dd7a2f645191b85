/*
 * Checks an ordered map from names to attribute values through its public calls and, for copies,
 * through its raw tree links. The tests fill maps by 8-bit name or by CString, then compare node
 * addresses, so a lookup has to return the very node that an insert made. Later tests copy whole
 * maps and look at order, tree shape, independence of the source and what each value carries
 * along. The stamp test reads entriesStamp before and after operations that remove entries.
 */
#include "Core/Objects/CAttrMap.h"
#include "Support/TestSupport.h"

using namespace pwtest;

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace brv {
namespace {

using V = CAttrValue;

// Lists the keys in iteration order, so comparing two results checks order as well as content. The
// strings carry no width; that has to be checked on the key with isWide.
std::vector<std::string> names(const CAttrMap& map)
{
    std::vector<std::string> out;
    for (CAttrMap::Node* n : map)
        out.push_back(str(n->key));
    return out;
}

TEST(CAttrMap, FindOrInsertAddsANoneValueOnceUnderAnEightBitName)
{
    CAttrMap map;
    CAttrMap::Node* n = map.findOrInsert("font-name");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(str(n->key), "font-name");
    EXPECT_FALSE(n->key.isWide());
    EXPECT_EQ(n->value.type(), V::kTypeNone);
    EXPECT_EQ(n->value.flags(), 0u);
    EXPECT_EQ(map.size(), 1);

    // The text marks the node: the second insert has to return the same node with "Verdana" still
    // in it, not a fresh or reset value.
    n->value.setText(CString("Verdana"));
    EXPECT_EQ(map.findOrInsert("font-name"), n);
    EXPECT_EQ(&map.findOrInsertValue("font-name"), &n->value);
    EXPECT_EQ(str(n->value.getText()), "Verdana");
    EXPECT_EQ(map.size(), 1);
}

TEST(CAttrMap, FindOrInsertStringKeepsTheWidthAndMatchesEitherWidth)
{
    CAttrMap map;
    // A key is kept in the width it came in, but matching goes by character code, so the 8-bit "x"
    // meets the wide one and the size stays 1.
    CString wideName("x");
    wideName.widen();
    CAttrMap::Node* n = map.findOrInsertString(wideName);
    EXPECT_TRUE(n->key.isWide());
    EXPECT_EQ(map.findOrInsert("x"), n);
    EXPECT_EQ(map.find(CString("x")), n);
    EXPECT_EQ(map.size(), 1);
}

TEST(CAttrMap, LookupByEightBitNameFindsTheSameEntryAsByStringAmongMixedWidthsAndHighCodes)
{
    // Keys of both widths, codes above 127 (a signed byte order would misplace them), a code
    // above 255 that no 8-bit name reaches, and names that are prefixes of others.
    CAttrMap map;
    // A hexadecimal escape runs on as long as hexadecimal digits follow. Here it ends at "t", and
    // in "caf\xE9s" further down at "s"; a letter from a to f in that place would be read into the
    // escape.
    const char* eightBit[] = {"element", "element-count", "element-offset", "group", "is-replacing",
                              "\xE9t\xE9", "z"};
    for (const char* name : eightBit)
        map.findOrInsertValue(name).setInt(1);
    // Widened first, then extended with 8-bit text: the byte 0xE9 has to arrive as unit 0xE9, or
    // the lookup of "caf\xE9" below would miss.
    CString wideHigh("caf");
    wideHigh.widen();
    wideHigh.append(CString("\xE9"));
    CString wideName("element-c");
    wideName.widen();
    CString beyondByte;
    beyondByte.widen();
    beyondByte.appendUnit(0x100);
    for (const CString* name : {&wideHigh, &wideName, &beyondByte})
        map.findOrInsertString(*name)->value.setInt(2);
    // Seven 8-bit and three wide keys make 10 entries; the absent names added later bring the size
    // to 19.
    const int32_t before = map.size();

    const char* lookups[] = {"element", "element-count", "element-offset", "group", "is-replacing",
                             "\xE9t\xE9", "z", "caf\xE9", "element-c"};
    for (const char* name : lookups) {
        // The CString lookup is the reference for the two 8-bit calls. It is asserted against
        // end() first, because two misses would otherwise compare equal and pass.
        CAttrMap::Node* expected = map.find(CString(name));
        ASSERT_NE(expected, map.end()) << name;
        EXPECT_EQ(map.find(name), expected) << name;
        EXPECT_EQ(map.findOrInsert(name), expected) << name;
    }
    EXPECT_EQ(map.size(), before);

    // Absent names, below, between and above the keys, go in once each and keep the order;
    // among them the 8-bit readings of the wide keys' first bytes, which no wide key equals.
    const char* absent[] = {"element-", "elemen", "\xFF", "caf", "caf\xE9s", "!", "", "e", "c"};
    for (const char* name : absent)
        EXPECT_EQ(map.find(name), map.end()) << name;
    // The cast selects the const char* form. A null name reads as the empty name, which is not in
    // the map yet, so nothing is found.
    EXPECT_EQ(map.find(static_cast<const char*>(nullptr)), map.end());
    EXPECT_EQ(map.size(), before);
    for (const char* name : absent) {
        CAttrMap::Node* added = map.findOrInsert(name);
        ASSERT_NE(added, nullptr) << name;
        EXPECT_EQ(str(added->key), std::string(name));
        EXPECT_EQ(map.findOrInsert(name), added) << name;
    }
    // The empty name went in with the loop above, so a null name now finds that entry instead of
    // adding one. This is why the size grows by 9 and not by 10.
    EXPECT_FALSE(map.findOrInsert(static_cast<const char*>(nullptr))->key.isWide());
    EXPECT_EQ(map.findOrInsert(static_cast<const char*>(nullptr)), map.find(CString()));
    EXPECT_EQ(map.size(), before + 9);
    for (const char* name : absent)
        EXPECT_EQ(map.find(name), map.find(CString(name))) << name;
    CString previous;
    // The first key is the empty name and previous starts out empty too, so without this flag the
    // strict comparison would fail on the first entry.
    bool first = true;
    for (CAttrMap::Node* n : map) {
        if (!first) {
            // Strictly less, so a key that occurs twice fails as well as one out of order.
            EXPECT_LT(CString::compare(previous, n->key), 0) << str(n->key);
        }
        previous = n->key;
        first = false;
    }
}

// The stamp stands while every entry stays, ends at each way an entry can go, and is never
// given twice, also not to a set made where another was.
TEST(CAttrMap, TheEntriesStampStandsUntilAnEntryMayHaveGoneAndIsNeverGivenTwice)
{
    CAttrMap map;
    map.findOrInsertValue("a").setInt(1);
    const uint64_t first = map.entriesStamp();
    EXPECT_NE(first, 0u);
    // A new name, a value overwritten with another type and an insert that finds its name all
    // leave the existing entries in place, so the stamp has to hold.
    map.findOrInsertValue("b").setInt(2);
    map.findOrInsertValue("a").setText(CString("x"));
    map.findOrInsert("a");
    EXPECT_EQ(map.entriesStamp(), first);

    CAttrMap source;
    source.findOrInsertValue("a").setInt(3);
    struct End { const char* what; void (*run)(CAttrMap& map, CAttrMap& source); };
    const End ends[] = {
        {"erase", [](CAttrMap& m, CAttrMap&) { m.erase(m.find("a")); }},
        {"clear", [](CAttrMap& m, CAttrMap&) { m.clear(); }},
        {"copyFrom", [](CAttrMap& m, CAttrMap& s) { m.copyFrom(s); }},
        {"copyKeepingEntries dropping a name", [](CAttrMap& m, CAttrMap& s) {
             // The source holds only "a", so "b" is the entry this copy has to drop.
             m.findOrInsertValue("b").setInt(0);
             (void)m.entriesStamp();
             EXPECT_TRUE(m.copyKeepingEntries(s));
         }},
    };
    std::vector<uint64_t> seen{first};
    for (const End& end : ends) {
        SCOPED_TRACE(end.what);
        // Puts "a" back after erase or clear took it away, so that each step starts with an entry
        // to lose.
        map.findOrInsertValue("a").setInt(1);
        const uint64_t before = map.entriesStamp();
        end.run(map, source);
        const uint64_t after = map.entriesStamp();
        EXPECT_NE(after, before);
        // seen holds the first stamp and the one after each earlier step, so a stamp that returns
        // later is caught even if it differs from the one just before.
        EXPECT_EQ(std::find(seen.begin(), seen.end(), after), seen.end());
        seen.push_back(after);
    }

    // Both maps are built in the same storage and so share one address; a stamp derived from the
    // address would repeat. Placement new leaves the destructor calls to the test, and the first
    // stamp is read before its map ends.
    alignas(CAttrMap) unsigned char room[sizeof(CAttrMap)];
    auto* one = new (room) CAttrMap();
    const uint64_t stampOfOne = one->entriesStamp();
    one->~CAttrMap();
    auto* two = new (room) CAttrMap();
    EXPECT_NE(two->entriesStamp(), stampOfOne);
    two->~CAttrMap();
}

TEST(CAttrMap, LookupWithoutInsertFindsNothingForAbsentNames)
{
    CAttrMap map;
    map.findOrInsertValue("a").setInt(1);
    // Both lookups have to miss, the second because case counts, and neither may add an entry as
    // findOrInsert would.
    EXPECT_EQ(map.find(CString("b")), map.end());
    EXPECT_EQ(map.find(CString("A")), map.end());
    EXPECT_EQ(map.size(), 1);
}

TEST(CAttrMap, IteratesInCharacterCodeOrder)
{
    // Upper case before lower, a proper prefix first, and bytes above 127 after ASCII
    // (unsigned comparison), with a UTF-16 unit above 255 last.
    CAttrMap map;
    // Inserted first and expected last, so its place can only come from the comparison.
    CString above255;
    above255.appendUnit(0x100);
    map.findOrInsertString(above255);
    for (const char* name : {"b", "a-b", "\xE9", "a", "B", "ab", "Z", "a0"})
        map.findOrInsert(name);
    // After "a" the second character decides: "-" is 0x2D, "0" is 0x30 and "b" is 0x62, which
    // gives "a-b", "a0", "ab".
    std::vector<std::string> expected = {"B", "Z", "a", "a-b", "a0", "ab", "b", "\xE9"};
    std::vector<std::string> got;
    CAttrMap::Node* last = nullptr;
    for (CAttrMap::Node* n : map) {
        got.push_back(str(n->key));
        last = n;
    }
    // Eight byte keys plus the one above 255. That one is taken off the list and compared as a
    // CString, since a byte string cannot hold unit 0x100. The assertion also guards pop_back and
    // the use of last.
    ASSERT_EQ(got.size(), expected.size() + 1);
    got.pop_back();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(last->key, above255);
}

TEST(CAttrMap, ValuesStayAtTheirAddressWhileOtherEntriesComeAndGo)
{
    // The pending-handler list links values directly, so they must never move.
    CAttrMap map;
    V& kept = map.findOrInsertValue("m");
    kept.setText(CString("kept"));
    for (int i = 0; i < 200; ++i)
        map.findOrInsertValue(std::to_string(i).c_str()).setInt(i);
    // Removes every third number from 0 to 198, 67 entries, so nodes leave from many places in the
    // tree around "m".
    for (int i = 0; i < 200; i += 3)
        map.erase(map.find(CString(std::to_string(i).c_str())));
    EXPECT_EQ(&map.findOrInsertValue("m"), &kept);
    EXPECT_EQ(str(kept.getText()), "kept");
}

// Walks source and copy in step: same shape, keys and colours; parents linked inside the
// copy; every missing child of the copy is the copy's own map, never the source's.
void expectSameTree(const CAttrMap& source, const CMapLinks* s, const CAttrMap& copy, const CMapLinks* c,
                    const CMapLinks* expectedParent)
{
    // The sentinel belongs to one map. A link taken over from the source unchanged would lead out
    // of the copy and dangle once the source is gone.
    ASSERT_NE(c, source.sentinelLinks());
    if (s == source.sentinelLinks()) {
        EXPECT_EQ(c, copy.sentinelLinks());
        return;
    }
    // From here on both links are real entries, which the casts to Node below depend on. A failed
    // assertion leaves only this call of the recursion, so other branches are still walked.
    ASSERT_NE(c, copy.sentinelLinks());
    ASSERT_NE(c, s);
    EXPECT_EQ(c->parent, expectedParent);
    EXPECT_EQ(c->colour, s->colour);
    EXPECT_EQ(static_cast<const CAttrMap::Node*>(c)->key, static_cast<const CAttrMap::Node*>(s)->key);
    expectSameTree(source, s->left, copy, c->left, c);
    expectSameTree(source, s->right, copy, c->right, c);
}

TEST(CAttrMap, CopyKeepsTheTreeShapeAndPointsToItsOwnMap)
{
    CAttrMap source;
    // 7 and 100 share no factor, so i * 7 % 100 takes each value from 0 to 99 once: 100 distinct
    // keys, inserted as k0, k7, k14 and so on instead of in a sorted run.
    for (int i = 0; i < 100; ++i)
        source.findOrInsertValue(("k" + std::to_string(i * 7 % 100)).c_str()).setInt(i);
    CAttrMap copy;
    copy.copyFrom(source);
    EXPECT_EQ(copy.size(), source.size());
    EXPECT_EQ(names(copy), names(source));
    expectSameTree(source, source.rootLinks(), copy, copy.rootLinks(), nullptr);
}

TEST(CAttrMap, CopyIsIndependentOfItsSource)
{
    // On the heap so that it can be deleted before the copy is read for the last time; a text
    // block or node still shared would then be gone.
    auto source = new CAttrMap;
    source->findOrInsertValue("text").setText(CString("a text long enough for a heap block"));
    source->findOrInsertValue("int").setText(CString("0x1F"));
    source->findOrInsertValue("gone").setInt(1);

    CAttrMap copy;
    copy.copyFrom(*source);

    copy.findOrInsertValue("text").setText(CString("changed in the copy"));
    copy.erase(copy.find(CString("gone")));
    copy.findOrInsertValue("new").setInt(2);
    EXPECT_EQ(str(source->findOrInsertValue("text").getText()), "a text long enough for a heap block");
    EXPECT_NE(source->find(CString("gone")), source->end());
    EXPECT_EQ(source->find(CString("new")), source->end());
    // Still 3, which also shows that reading "text" through findOrInsertValue met an existing
    // entry and did not add one.
    EXPECT_EQ(source->size(), 3);

    source->findOrInsertValue("int").setText(CString("changed in the source"));
    int32_t i = 0;
    EXPECT_TRUE(copy.findOrInsertValue("int").getInt(i));
    // 0x1F is 31, the number from before the source was changed.
    EXPECT_EQ(i, 31);

    delete source;
    EXPECT_EQ(names(copy), (std::vector<std::string>{"int", "new", "text"}));
    EXPECT_EQ(str(copy.findOrInsertValue("text").getText()), "changed in the copy");
}

// Only its address matters: it gives a value a handler to remember.
CErrorChain* someHandler(CObject*, CAttrValue&)
{
    return nullptr;
}

TEST(CAttrMap, CopiedValuesFollowTheAttributeCopyRule)
{
    CAttrMap source;
    // The references taken here stay usable during the later inserts because values do not move
    // within the map.
    V& text = source.findOrInsertValue("text");
    CString wideText("1,5");
    wideText.widen();
    text.setText(wideText);
    // Reading the real form caches it beside the text, so the copy is expected to have both flags.
    double r = 0;
    ASSERT_TRUE(text.getReal(r));
    V& integer = source.findOrInsertValue("integer");
    integer.setText(CString("#FF"));
    (void)integer.getText();
    V& real = source.findOrInsertValue("real");
    real.setReal(-2.5);
    int32_t i = 0;
    // Caches the rounded integer, which accounts for kFlagInt in the "real" row below.
    ASSERT_TRUE(real.getInt(i));
    int target = 0;
    V& pointer = source.findOrInsertValue("pointer");
    pointer.setPointer(&target);
    // Queued and with its handler looked up, as on an object waiting for initContent.
    integer.markQueued(&text);
    integer.setHandler(someHandler);
    // Ends the list that starts at integer. A null link still counts as queued, so the mark cannot
    // be judged by the link alone.
    text.markQueued(nullptr);

    CAttrMap copy;
    copy.findOrInsertValue("stale").setText(CString("replaced by the copy"));
    copy.copyFrom(source);

    EXPECT_EQ(copy.find(CString("stale")), copy.end());
    struct Case { const char* name; int32_t type; uint32_t flags; const char* text; };
    const Case cases[] = {
        {"text", V::kTypeText, V::kFlagText | V::kFlagReal, "1,5"},
        {"integer", V::kTypeInt, V::kFlagInt, "255"},     // cached text dropped
        {"real", V::kTypeReal, V::kFlagReal | V::kFlagInt, "-2.5000"},
        {"pointer", V::kTypePointer, V::kFlagPointer, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V& v = copy.findOrInsertValue(c.name);
        // Type and flags are read before getText, which caches its result and would add kFlagText.
        EXPECT_EQ(v.type(), c.type);
        EXPECT_EQ(v.flags(), c.flags);     // no queued or handler flag
        EXPECT_EQ(str(v.getText()), c.text);
    }
    EXPECT_TRUE(copy.findOrInsertValue("text").getText().isWide());
    void* p = nullptr;
    EXPECT_TRUE(copy.findOrInsertValue("pointer").getPointer(p));
    EXPECT_EQ(p, &target);
    EXPECT_TRUE(source.findOrInsertValue("integer").isQueued());
}

TEST(CAttrMap, CopyOfAnEmptyMapEmptiesTheDestination)
{
    CAttrMap source;
    CAttrMap copy;
    copy.findOrInsertValue("a").setText(CString("text"));
    copy.copyFrom(source);
    EXPECT_EQ(copy.size(), 0);
    // An empty map has its own sentinel as root, and begin() still dereferences, giving null.
    EXPECT_EQ(copy.rootLinks(), copy.sentinelLinks());
    EXPECT_EQ(*copy.begin(), nullptr);
    // And the emptied map works as a map again.
    copy.findOrInsertValue("b").setInt(1);
    EXPECT_EQ(names(copy), std::vector<std::string>{"b"});
}

} // namespace
} // namespace brv
