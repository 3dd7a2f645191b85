/*
 * Tests how objects live in a tree: construction, becoming a root, numbering by a notify server,
 * attaching, removal, un-initialising and destruction. Trees are built by hand from a root, with
 * treetest::attach hanging named children under it, and are torn down through destroyObject,
 * mostly by the TreeHolder. CTracer writes the teardown calls into a log shared by the whole tree,
 * so a single expected list can pin their order across parents and children. The small string
 * helpers flatten child lists and name maps into vectors that compare in one step.
 */
#include "Core/Objects/CObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Objects/CDocumentStrings.h"
#include "Core/Objects/CTemplateRecord.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Core/Support/TreeTestSupport.h"

namespace brv {
namespace {

using treetest::attach;

std::string str(const CString& s)
{
    std::string out;
    // Narrows each code unit to a char, which loses nothing for the ASCII names compared here; a
    // unit above 255 would be cut.
    for (int32_t i = 0; i < s.length(); ++i)
        out.push_back(static_cast<char>(s.unitAt(i)));
    return out;
}

// A server passed in belongs to the tree from here on: destroying the root deletes it, so callers
// must not delete it themselves. With null the tree has no server and its objects get the number
// -1.
CObject* makeRoot(CNotifyServer* server = nullptr)
{
    CObject* root = new CObject();
    root->makeRoot();
    root->setNotifyServer(server);
    return root;
}

// Destroys through destroyObject instead of plain delete, so the children go with the root. Tests
// can therefore keep raw pointers to attached children and free nothing but what they took out of
// the tree.
struct DestroyTree
{
    void operator()(CObject* object) const { destroyObject(object); }
};
using TreeHolder = std::unique_ptr<CObject, DestroyTree>;

// Records the life-cycle calls the tree teardown makes, in order, into a shared log.
class CTracer : public CObject
{
public:
    // The log is held by reference and written to as late as the destructor, so it must be
    // declared before the tree and outlive it.
    CTracer(std::vector<std::string>& log, const char* label) : log(log), label(label) {}
    ~CTracer() override { log.push_back("delete " + label); }

    void uninit() override
    {
        // Logged before the base call, so that whatever the base triggers appears after this line.
        // The same order in detachFromParent puts "detach C" ahead of "P loses C".
        log.push_back("uninit " + label);
        CObject::uninit();
    }
    void detachFromParent() override
    {
        log.push_back("detach " + label);
        CObject::detachFromParent();
    }
    void childRemoved(CObject* child) override
    {
        // The child is still in the list when its parent is told.
        bool listed = false;
        for (CObject* c : children)
            listed = listed || c == child;
        // Reads the name from the child itself, so the log also shows that its attributes are
        // still there when the parent is told.
        log.push_back(label + " loses " + str(child->getAttrString("name")) + (listed ? " (listed)" : ""));
    }

private:
    std::vector<std::string>& log;
    std::string label;
};

std::vector<std::string> childNames(CObject* parent)
{
    std::vector<std::string> names;
    for (CObject* child : parent->children)
        names.push_back(str(child->getAttrString("name")));
    return names;
}

// Flattens the two-level map of base name and number: children "knob" and "knob#3" give "knob/0"
// and "knob/3". A name without a number stands under 0.
std::vector<std::string> nameMapOf(CObject* parent)
{
    std::vector<std::string> out;
    for (auto* base : parent->childrenByName)
        for (auto* number : base->value)
            out.push_back(str(base->key) + "/" + std::to_string(number->key));
    return out;
}

TEST(CObject, ConstructedObjectIsEmptyWritableAndInheritsThread)
{
    CObject object;
    EXPECT_EQ(object.state, 0);
    EXPECT_FALSE(object.readOnly);
    EXPECT_TRUE(object.inheritsThread);
    EXPECT_EQ(object.parent, nullptr);
    EXPECT_EQ(object.root, nullptr);
    EXPECT_EQ(object.notifyServer, nullptr);
    EXPECT_EQ(object.templateRecord, nullptr);
    EXPECT_EQ(object.templateSource, nullptr);
    EXPECT_EQ(object.eventBridge, nullptr);
    EXPECT_TRUE(object.fullName.isEmpty());
    EXPECT_TRUE(object.typeTag.isEmpty());
    EXPECT_EQ(object.children.count(), 0);
    EXPECT_TRUE(object.attributes.isEmpty());
}

TEST(CObject, MakeRootGivesPlainMapsAndMakesObjectItsOwnRoot)
{
    // The fields that makeRoot must clear are filled first; on a fresh object they are null
    // already and the checks would prove nothing.
    CAttrMap overrides;
    CObject source;
    CObject object;
    object.parent = &source;
    object.templateSource = &source;
    object.overrideAttrs = &overrides;
    object.makeRoot();
    EXPECT_EQ(object.parent, nullptr);
    EXPECT_EQ(object.root, &object);
    EXPECT_EQ(object.templateSource, nullptr);
    EXPECT_EQ(object.overrideAttrs, nullptr);
    // Compares addresses: the root shares the handler maps of the plain object type and has no
    // copies of its own.
    EXPECT_EQ(object.attrHandlers, &plainObjectHandlers().attrHandlers);
    EXPECT_EQ(object.eventHandlers, &plainObjectHandlers().eventHandlers);
    EXPECT_EQ(object.pendingHandlers, nullptr);
}

TEST(CObject, ServerNumbersObjectsFromZeroInAttachOrderAndServersGetConsecutiveIdentifiers)
{
    CNotifyServer* first = new CNotifyServer();
    CNotifyServer* second = new CNotifyServer();
    // Holds because no other server is created between the two; the absolute numbers depend on
    // what ran earlier in the process, so none is expected here.
    EXPECT_EQ(second->getIdentifier(), first->getIdentifier() + 1);
    EXPECT_GT(first->getIdentifier(), 0);

    TreeHolder tree(makeRoot(first));
    CObject* a = attach(tree.get(), new CObject(), "a");
    CObject* b = attach(tree.get(), new CObject(), "b");
    CObject* a1 = attach(a, new CObject(), "a1");
    // The root takes 0 when it is given the server, then a, b and a1 take 1, 2 and 3. The order of
    // attaching counts, not the depth: a1 comes last although it hangs under a.
    EXPECT_EQ(tree->objectId, 0);
    EXPECT_EQ(a->objectId, 1);
    EXPECT_EQ(b->objectId, 2);
    EXPECT_EQ(a1->objectId, 3);
    EXPECT_EQ(a1->notifyServer, first);
    EXPECT_EQ(a1->getNotifyServerId(), first->getIdentifier());

    // Numbers are never reused: a child made after one was destroyed takes the next.
    destroyObject(b);
    // 0 to 3 are used up, and b's number 2 is free again but not handed out, so a recorded number
    // cannot come to mean a later object of the same server.
    EXPECT_EQ(attach(tree.get(), new CObject(), "c")->objectId, 4);

    // The other tree counts on its own.
    TreeHolder other(makeRoot(second));
    EXPECT_EQ(other->objectId, 0);
    EXPECT_EQ(attach(other.get(), new CObject(), "x")->objectId, 1);
}

TEST(CObject, TreeWithoutServerNumbersEveryObjectMinusOne)
{
    TreeHolder tree(makeRoot());
    CObject* child = attach(tree.get(), new CObject(), "child");
    EXPECT_EQ(tree->objectId, -1);
    EXPECT_EQ(child->objectId, -1);
    // 0 cannot be mistaken for a real server, whose identifiers are above 0.
    EXPECT_EQ(child->getNotifyServerId(), 0);
}

TEST(CObject, AppendChildKeepsThreeChildrenInlineAndMovesOutWithTheFourth)
{
    struct Row
    {
        int children;
        int capacity;
        bool inlineRoom;
    };
    // When the list is full, the capacity c becomes 2c + 1: 1, 3, 7, 15. The second child
    // therefore raises it to 3, the third fits, the fourth raises it to 7 and leaves the inline
    // room, and the eighth raises it to 15.
    const Row rows[] = {{1, 1, true}, {2, 3, true}, {3, 3, true}, {4, 7, false}, {8, 15, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.children);
        CObject parent;
        CObject kids[8];
        for (int i = 0; i < row.children; ++i)
            parent.appendChild(&kids[i]);
        EXPECT_EQ(parent.children.count(), row.children);
        EXPECT_EQ(parent.children.capacity(), row.capacity);
        EXPECT_EQ(parent.children.isInline(), row.inlineRoom);
        // Order and pointers must survive the moves between storages.
        for (int i = 0; i < row.children; ++i)
            EXPECT_EQ(parent.children[i], &kids[i]);
    }
}

TEST(CObject, DestroyUninitsFirstThenDestroysChildrenLastToFirstThenDetachesAndDeletes)
{
    // Declared ahead of the objects because their destructors still write to it.
    std::vector<std::string> log;
    CObject* root = makeRoot();
    CObject* parent = attach(root, new CTracer(log, "P"), "P");
    CObject* a = attach(parent, new CTracer(log, "A"), "A");
    attach(parent, new CTracer(log, "B"), "B");
    attach(parent, new CTracer(log, "C"), "C");
    attach(a, new CTracer(log, "A1"), "A1");
    attach(a, new CTracer(log, "A2"), "A2");

    destroyObject(parent);

    // An object is un-initialised before its children are touched, but detached and deleted after
    // they are gone. So "uninit A" stands before A2 and A1, while "detach A" follows them.
    // Siblings go from last to first: C, B, A.
    const std::vector<std::string> expected = {
        "uninit P",
        "uninit C", "detach C", "P loses C (listed)", "delete C",
        "uninit B", "detach B", "P loses B (listed)", "delete B",
        "uninit A",
        "uninit A2", "detach A2", "A loses A2 (listed)", "delete A2",
        "uninit A1", "detach A1", "A loses A1 (listed)", "delete A1",
        "detach A", "P loses A (listed)", "delete A",
        "detach P", "delete P",
    };
    EXPECT_EQ(log, expected);
    // The detaching of P must clear both records the root keeps of it, the child list and the name
    // map.
    EXPECT_EQ(root->children.count(), 0);
    EXPECT_TRUE(root->childrenByName.isEmpty());
    destroyObject(root);
}

TEST(CObject, DestroyingAChildLeavesItsSiblingsInOrder)
{
    TreeHolder tree(makeRoot());
    attach(tree.get(), new CObject(), "a");
    CObject* b = attach(tree.get(), new CObject(), "b");
    attach(tree.get(), new CObject(), "c");
    attach(tree.get(), new CObject(), "d");
    // Gives the destroyed child a subtree, so the test also covers that a nested teardown leaves
    // the outer list alone.
    attach(b, new CObject(), "b1");

    destroyObject(b);
    EXPECT_EQ(childNames(tree.get()), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(nameMapOf(tree.get()), (std::vector<std::string>{"a/0", "c/0", "d/0"}));
}

TEST(CObject, OnlyDestroyingTheRootDeletesTheNotifyServer)
{
    // The count covers the whole process, so the test compares differences and not fixed numbers.
    int32_t before = CNotifyServer::registeredServerCount();
    CNotifyServer* server = new CNotifyServer();
    CObject* root = makeRoot(server);
    CObject* child = attach(root, new CObject(), "child");
    attach(child, new CObject(), "grandchild");
    ASSERT_EQ(CNotifyServer::registeredServerCount(), before + 1);

    destroyObject(child);
    EXPECT_EQ(CNotifyServer::registeredServerCount(), before + 1);
    // Still alive and counting.
    EXPECT_EQ(server->takeObjectId(), 3);

    destroyObject(root);
    EXPECT_EQ(CNotifyServer::registeredServerCount(), before);
}

TEST(CObject, RemoveChildFreesTheNumberOfItsNameOnly)
{
    struct Row
    {
        const char* what;
        std::vector<const char*> names;     // children, in creation order
        int removed;                        // index of the child to remove
        std::vector<std::string> nameMap;   // childrenByName afterwards
        std::vector<std::string> counters;  // nameCounters afterwards
    };
    // Removal parses the name into base and number and frees that entry, whichever child it
    // belongs to. "pad#x" parses as number 0, so removing it also takes the entry that the plain
    // "pad" stands under, and the map ends empty while "pad" is still listed. Counters are not
    // lowered: after "knob#3" has gone, knob stays at 3.
    const Row rows[] = {
        {"numbered name frees its number", {"knob", "knob#3"}, 1, {"knob/0"}, {"knob=3"}},
        {"last number erases the base, counter stays", {"knob#2", "pad"}, 0, {"pad/0"}, {"knob=2", "pad=0"}},
        {"plain name frees number 0", {"knob", "knob#1"}, 0, {"knob/1"}, {"knob=1"}},
        {"no name is looked up as empty base, number 0", {"", "pad"}, 0, {"pad/0"}, {"=0", "pad=0"}},
        {"unparsable number counts as 0", {"pad#x", "pad"}, 0, {}, {"pad=0"}},
        {"negative number", {"pad#-2", "pad"}, 0, {"pad/0"}, {"pad=0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TreeHolder tree(makeRoot());
        std::vector<CObject*> kids;
        for (const char* name : row.names)
            kids.push_back(attach(tree.get(), new CObject(), name));
        CObject* leaving = kids[static_cast<size_t>(row.removed)];

        tree->removeChild(leaving);

        EXPECT_EQ(nameMapOf(tree.get()), row.nameMap);
        std::vector<std::string> counters;
        // Read after the removal, to show that the counter outlives even a base whose last number
        // was freed.
        for (auto* counter : tree->nameCounters)
            counters.push_back(str(counter->key) + "=" + std::to_string(counter->value));
        EXPECT_EQ(counters, row.counters);
        EXPECT_EQ(tree->children.count(), static_cast<int>(row.names.size()) - 1);
        for (CObject* child : tree->children)
            EXPECT_NE(child, leaving);
        // The leaving child keeps its links upward; its owner now destroys it alone.
        EXPECT_EQ(leaving->parent, tree.get());
        EXPECT_EQ(leaving->root, tree.get());
        // Without this, destroyObject would detach the child from the tree a second time, and a
        // removal frees the name even for a child that is no longer listed.
        leaving->parent = nullptr;
        destroyObject(leaving);
    }
}

TEST(CObject, RemoveChildTellsChildRemovedWhileTheChildIsStillListed)
{
    std::vector<std::string> log;
    TreeHolder tree(makeRoot());
    CObject* parent = attach(tree.get(), new CTracer(log, "P"), "P");
    CObject* child = attach(parent, new CObject(), "kid");
    parent->removeChild(child);
    // No "uninit" or "detach" line of P appears: removeChild notifies the parent and takes the
    // child out, but destroys nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"P loses kid (listed)"}));
    EXPECT_EQ(parent->children.count(), 0);
    child->parent = nullptr;
    destroyObject(child);
}

TEST(CObject, RemoveChildOfAStrangerLeavesTheListButStillFreesTheName)
{
    TreeHolder tree(makeRoot());
    attach(tree.get(), new CObject(), "a");
    attach(tree.get(), new CObject(), "b");
    CObject stranger;
    // Written straight into the attributes, so the tree never registered this name for the
    // stranger; it merely equals that of the attached "b".
    stranger.attributes.findOrInsert("name")->value.setText(CString("b"));

    tree->removeChild(&stranger);
    // The list is searched by pointer and finds no stranger, whereas the name map is searched by
    // name and loses the entry of the real "b".
    EXPECT_EQ(childNames(tree.get()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(nameMapOf(tree.get()), (std::vector<std::string>{"a/0"}));
}

// A template record over an empty body, as the tree builder would keep for a template node.
CTemplateRecord* emptyTemplateRecord()
{
    // Static storage keeps the pointer given to the record valid after this function returns.
    static const uint8_t kNoBody[1] = {0};
    CDocumentStrings* strings = new CDocumentStrings();
    CTemplateRecord* record = new CTemplateRecord(CString("core:object"), kNoBody, 0, true, strings);
    // Gives up the reference held here; from now on the strings live through the record.
    strings->release();
    return record;
}

TEST(CObject, RemovingATemplateChildErasesItsTemplateEntryOnly)
{
    TreeHolder tree(makeRoot());
    CObject* button = attach(tree.get(), new CObject(), "ui:button");
    // The template record is what marks the child as a template. It and the parent's templates
    // entry are set by hand here, and the entry's key must equal the child's name for the removal
    // to find it.
    button->templateRecord = emptyTemplateRecord();
    tree->templates.findOrInsert(CString("ui:button"))->value = button;
    CObject* knob = attach(tree.get(), new CObject(), "ui:knob");
    knob->templateRecord = emptyTemplateRecord();
    tree->templates.findOrInsert(CString("ui:knob"))->value = knob;
    CObject* plain = attach(tree.get(), new CObject(), "ui:knob#1");

    // An ordinary child never touches templates, even when a template has its base name.
    destroyObject(plain);
    // "ui:knob#1" has the base "ui:knob", yet without a template record its removal leaves that
    // entry in place.
    EXPECT_EQ(tree->templates.size(), 2);

    destroyObject(button);
    EXPECT_EQ(tree->templates.size(), 1);
    EXPECT_EQ(tree->templates.find(CString("ui:button")), tree->templates.end());
    ASSERT_NE(tree->templates.find(CString("ui:knob")), tree->templates.end());
}

TEST(CObject, UninitWithoutServerEmptiesRegistrationsAndUnlinksBothWays)
{
    TreeHolder tree(makeRoot());
    CObject* source = attach(tree.get(), new CObject(), "source");
    CObject* object = attach(tree.get(), new CObject(), "object");
    CObject* follower = attach(tree.get(), new CObject(), "follower");

    // source.color -> object.tint, object.tint -> follower.shade
    source->linkMap.findOrInsert(object)->value.findOrInsert(CString("color"))->value = "tint";
    // A link has two halves: the source maps the target object to pairs of attribute names, and
    // the target lists the source. Both must be set up, since un-initialising follows linkSources
    // to the sources and linkMap to the followers.
    object->linkSources.findOrInsert(source);
    object->linkMap.findOrInsert(follower)->value.findOrInsert(CString("tint"))->value = "shade";
    follower->linkSources.findOrInsert(object);
    object->listenMap.findOrInsert(CString("ui.knob"))->value.findOrInsert(CString("changed"));
    object->listenMap.findOrInsert(CString("ui.pad"))->value.findOrInsert(CString("tick"));

    // Called directly, not through destroyObject, so the object stays alive and its records can be
    // inspected afterwards.
    object->uninit();

    EXPECT_TRUE(source->linkMap.isEmpty());
    EXPECT_TRUE(follower->linkSources.isEmpty());
    // The object's own records keep their entries until it is deleted; the event maps of
    // each source are emptied.
    EXPECT_EQ(object->linkMap.size(), 1);
    EXPECT_EQ(object->linkSources.size(), 1);
    ASSERT_EQ(object->listenMap.size(), 2);
    for (auto* listened : object->listenMap)
        EXPECT_TRUE(listened->value.isEmpty());

    // A change of the source no longer reaches the object.
    ASSERT_EQ(source->setAttrText("color", "red", true), nullptr);
    EXPECT_EQ(object->attributes.find(CString("tint")), object->attributes.end());

    // The teardown below un-initialises the object once more; an object is un-initialised
    // once in its life, so its kept records must not point at objects gone before it.
    object->linkMap.clear();
    object->linkSources.clear();
}

TEST(CObject, DestroyingALinkedObjectLeavesNoPointerToItInItsSource)
{
    TreeHolder tree(makeRoot());
    CObject* source = attach(tree.get(), new CObject(), "source");
    CObject* linked = attach(tree.get(), new CObject(), "linked");
    source->linkMap.findOrInsert(linked)->value.findOrInsert(CString("color"))->value = "color";
    linked->linkSources.findOrInsert(source);

    destroyObject(linked);
    EXPECT_TRUE(source->linkMap.isEmpty());
    // Setting an attribute walks the link map, so an entry left behind would lead to the deleted
    // object.
    ASSERT_EQ(source->setAttrText("color", "blue", true), nullptr);
}

TEST(CObject, InitChildsMakesObjectReadOnlyExactlyWhenNoSharedRootExists)
{
    {
        treetest::SharedRootScope none(nullptr);
        CObject lonely;
        // A null result means success; the state goes from 0 after construction to 3.
        ASSERT_EQ(lonely.initChilds(), nullptr);
        EXPECT_TRUE(lonely.readOnly);
        EXPECT_EQ(lonely.state, 3);
    }

    CObject* shared = makeRoot();
    {
        treetest::SharedRootScope scope(shared);
        CObject built;
        // Set beforehand, so the check proves that initChilds clears the flag and does not merely
        // leave its default.
        built.readOnly = true;
        ASSERT_EQ(built.initChilds(), nullptr);
        EXPECT_FALSE(built.readOnly);
        EXPECT_EQ(built.state, 3);
    }
    // The inner block has ended the scope by now, so the shared root is no longer installed while
    // it is destroyed.
    destroyObject(shared);
}

TEST(CObject, ChildAddedAcceptsAndChildRemovedDoesNothing)
{
    CObject parent;
    CObject child;
    EXPECT_EQ(parent.childAdded(&child), nullptr);
    parent.childRemoved(&child);
    // Called on their own, the two hooks leave the list as it was; entering and removing children
    // is the work of their callers.
    EXPECT_EQ(parent.children.count(), 0);
}

} // namespace
} // namespace brv
