#include "Core/Objects/CKeptAttrEntries.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

using namespace pwtest;

namespace brv {
namespace {

constexpr const char* kNames[2] = {"group", "element-offset"};

/// The entry kept of names[index] must be the set's own entry of that name, holding value.
void expectEntry(CKeptAttrEntries<2>& kept, CAttrMap& set, int index, int32_t value)
{
    CAttrMap::Node* entry = kept.entry(set, index);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry, set.find(kNames[index]));
    EXPECT_EQ(str(entry->key), kNames[index]);
    int32_t read = -1;
    EXPECT_TRUE(entry->value.getInt(read));
    EXPECT_EQ(read, value);
}

// An entry that went, whose room another entry took, and a set made where another was: each
// time the kept entries are found anew. Insertions and changed values keep them.
TEST(CKeptAttrEntries, KeptEntriesFollowTheSetTheyAreAskedOf)
{
    CKeptAttrEntries<2> kept(kNames);
    alignas(CAttrMap) unsigned char room[sizeof(CAttrMap)];
    auto* set = new (room) CAttrMap();
    set->findOrInsertValue("group").setInt(1);
    set->findOrInsertValue("element-offset").setInt(2);
    expectEntry(kept, *set, 0, 1);
    expectEntry(kept, *set, 1, 2);

    {
        SCOPED_TRACE("values changed and names added");
        set->findOrInsertValue("group").setInt(3);
        set->findOrInsertValue("a").setInt(0);
        set->findOrInsertValue("z").setInt(0);
        expectEntry(kept, *set, 0, 3);
    }
    {
        SCOPED_TRACE("an entry taken out, another in its room, the name put back");
        set->erase(set->find("element-offset"));
        set->findOrInsertValue("filler").setInt(77);
        set->findOrInsertValue("element-offset").setInt(5);
        expectEntry(kept, *set, 1, 5);
        expectEntry(kept, *set, 0, 3);
    }
    {
        SCOPED_TRACE("the set cleared and filled again");
        set->clear();
        set->findOrInsertValue("x").setInt(0);
        set->findOrInsertValue("group").setInt(6);
        expectEntry(kept, *set, 0, 6);
    }
    {
        SCOPED_TRACE("another set in the same storage");
        set->~CAttrMap();
        set = new (room) CAttrMap();
        set->findOrInsertValue("y").setInt(0);
        set->findOrInsertValue("group").setInt(8);
        expectEntry(kept, *set, 0, 8);
    }
    {
        SCOPED_TRACE("a name the set lacks goes in, as findOrInsert puts it");
        const int32_t before = set->size();
        CAttrMap::Node* added = kept.entry(*set, 1);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(str(added->key), "element-offset");
        EXPECT_EQ(added->value.type(), CAttrValue::kTypeNone);
        EXPECT_EQ(set->size(), before + 1);
        EXPECT_EQ(kept.entry(*set, 1), added);
    }
    set->~CAttrMap();
}

// A read through the kept entries inserts nothing: an absent name gives null and is looked
// up again at the next read, so that it is found once a write adds it; a kept entry that
// went gives null as well.
TEST(CKeptAttrEntries, AReadInsertsNothingAndFindsANameAddedLater)
{
    CKeptAttrEntries<2> kept(kNames);
    CAttrMap set;
    set.findOrInsertValue("group").setInt(1);
    EXPECT_EQ(kept.found(set, 1), nullptr);
    EXPECT_EQ(set.find("element-offset"), set.end()) << "nothing inserted";
    EXPECT_EQ(set.size(), 1);

    set.findOrInsertValue("element-offset").setInt(2);
    ASSERT_NE(kept.found(set, 1), nullptr) << "added after a read that found nothing";
    EXPECT_EQ(kept.found(set, 1), set.find("element-offset"));
    ASSERT_NE(kept.found(set, 0), nullptr);
    EXPECT_EQ(kept.found(set, 0), set.find("group"));

    set.erase(set.find("element-offset"));
    set.findOrInsertValue("filler").setInt(77);
    EXPECT_EQ(kept.found(set, 1), nullptr) << "the kept entry went";
    EXPECT_EQ(kept.found(set, 0), set.find("group"));
    EXPECT_EQ(set.find("element-offset"), set.end());

    expectEntry(kept, set, 1, 0);
    EXPECT_EQ(kept.found(set, 1), set.find("element-offset")) << "entry and found share what they keep";
}

} // namespace
} // namespace brv
