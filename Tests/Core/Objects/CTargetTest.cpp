/*
 * Tests CTarget, a reference that an owner object holds to another object by path. A path, fixed
 * or read from an attribute of the owner, is looked up at use; when the result differs from the
 * last one, a change event runs on the owner or on a given notify object. The reference can also
 * forward events of the target to handlers of the owner, registered with the notify server under
 * the target's full name. TargetTree supplies the objects, CWatcher counts the events that reach
 * it, and LogCapture collects the diagnostics. References are declared after their tree, so they
 * go while the owner and server still exist.
 */
#include "Core/Objects/CTarget.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/Objects/CAttrMap.h"
#include "Core/Base/CDebugLog.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Events/CStdEventBridge.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Core/Support/TreeTestSupport.h"

namespace brv {
namespace {

std::string str(const CString& s)
{
    std::string out;
    // The paths and messages compared in these tests are ASCII, so one char for each unit is
    // enough.
    for (int32_t i = 0; i < s.length(); ++i)
        out.push_back(static_cast<char>(s.unitAt(i)));
    return out;
}

// Collects the diagnostic log's lines while it lives.
class LogCapture : public CDebugLogHook
{
public:
    // Takes the place of the current hook and puts it back at the end, so captures must end in the
    // reverse order of their creation. Lines are not passed on to the previous hook.
    LogCapture() : previous(debugLogHook) { debugLogHook = this; }
    ~LogCapture() override { debugLogHook = previous; }
    void logLine(const CString& line) override { lines.push_back(str(line)); }

    std::vector<std::string> lines;

private:
    CDebugLogHook* previous;
};

// An object whose type has the events "changed" (counted, with an optional action),
// "changed-attrs" (records how many attributes it was given) and
// "request-view-area-updates" (counted).
class CWatcher : public CObject
{
public:
    static CErrorChain* onChanged(CObject* object)
    {
        // The cast is checked by nothing. attach gives these handler maps to plain objects too, so
        // these events may be sent only to objects that really are a CWatcher.
        CWatcher* self = static_cast<CWatcher*>(object);
        ++self->changes;
        // Runs after the count is raised, so an action that causes the event again finds this run
        // already counted.
        if (self->action)
            self->action();
        return nullptr;
    }
    static CErrorChain* onChangedAttrs(CObject* object, CAttrMap& attributes)
    {
        // Keeps just the size, because the set belongs to the sender of the event.
        static_cast<CWatcher*>(object)->attributeCounts.push_back(attributes.size());
        return nullptr;
    }
    static CErrorChain* onRequestUpdates(CObject* object)
    {
        ++static_cast<CWatcher*>(object)->updateRequests;
        return nullptr;
    }

    int changes = 0;
    int updateRequests = 0;
    std::vector<int> attributeCounts;
    std::function<void()> action;
};

CTypeHandlers& watcherHandlers()
{
    static CTypeHandlers handlers;
    // Filled on the first call and shared afterwards. The entries added below make the map
    // non-empty, so later calls skip the setup.
    if (handlers.eventHandlers.isEmpty()) {
        // The base handlers go in first, and the three watcher events are added on top of them.
        CObject::buildHandlerMap(&handlers);
        handlers.eventHandlers.setEventHandler(CString("changed"), &CWatcher::onChanged);
        handlers.eventHandlers.setEventHandlerWithAttrs(CString("changed-attrs"), &CWatcher::onChangedAttrs);
        handlers.eventHandlers.setEventHandler(CString("request-view-area-updates"), &CWatcher::onRequestUpdates);
    }
    return handlers;
}

// A watcher that is always built in the same storage, as an allocator may do for a new
// object of the same size right after the old one went.
alignas(std::max_align_t) unsigned char g_recycledStorage[sizeof(CWatcher) + 64];

class CRecycled : public CWatcher
{
public:
    static void* operator new(size_t size)
    {
        // An EXPECT, since the ASSERT macros return without a value and cannot stand in a function
        // that returns a pointer.
        EXPECT_LE(size, sizeof g_recycledStorage);
        return g_recycledStorage;
    }
    // Nothing to free, as the storage is static; the destructor has run by then, and the next
    // operator new hands out the same address.
    static void operator delete(void* /*block*/) {}
};

// An interface that objects carry beside CObject.
class CListInterface
{
public:
    virtual ~CListInterface() = default;
};

// The interface is a second base, at another address than the CObject part. Getting from a CObject
// pointer to it takes a run-time cast, because the two bases are unrelated.
class CListObject : public CObject, public CListInterface
{
};

// Hangs child under parent as the child creation does, with the watchers' handler maps.
template <class T>
T* attach(CObject* parent, T* child, const char* name)
{
    // Set before the child goes into the tree, so it is never there with other handler maps.
    child->useTypeHandlers(&watcherHandlers());
    // The qualified name matters: a plain attach would find this template again and call itself
    // without end.
    return treetest::attach(parent, child, name);
}

// root (with a notify server)
//   ui
//     owner (the holder), a, b (watchers), plain (a CObject), list (a CListObject)
class TargetTree
{
public:
    TargetTree() : root(new CObject())
    {
        root->makeRoot();
        // Installed before the children are attached, so they get numbers: root 0, ui 1, owner 2,
        // a 3, b 4, plain 5, list 6. The root deletes the server at its own destruction.
        root->setNotifyServer(new CNotifyServer());
        // The thread anchor of the tree, so that forwarded events are delivered.
        ui = attach(root.get(), new CStdEventBridge(), "ui");
        owner = attach(ui, new CWatcher(), "owner");
        a = attach(ui, new CWatcher(), "a");
        b = attach(ui, new CWatcher(), "b");
        plain = attach(ui, new CObject(), "plain");
        list = attach(ui, new CListObject(), "list");
    }

    void setSource(const char* path)
    {
        // A failure here ends this function but not the calling test, which goes on with the old
        // path.
        ASSERT_EQ(owner->setAttrText(CString("source"), CString(path), true), nullptr);
    }

    struct DestroyTree
    {
        void operator()(CObject* object) const { destroyObject(object); }
    };
    std::unique_ptr<CObject, DestroyTree> root;
    CObject* ui = nullptr;
    CWatcher* owner = nullptr;
    CWatcher* a = nullptr;
    CWatcher* b = nullptr;
    CObject* plain = nullptr;
    CListObject* list = nullptr;
};

TEST(CTarget, LooksThePathUpAtEveryUseAndRunsTheChangeEventForEachNewTarget)
{
    TargetTree tree;
    tree.setSource("ui.a");
    CTarget<CWatcher*> target;
    // The arguments are the owner, the fixed path, the change event, the object to run it on (null
    // means the owner) and the name of the owner's attribute that holds the path.
    target.init(tree.owner, CString::emptyString, CString("changed"), nullptr, CString("source"));
    EXPECT_EQ(tree.owner->changes, 1);     // init always runs it
    EXPECT_EQ(str(target.targetFullName), "ui.a");

    EXPECT_EQ(target.find(), tree.a);
    // The first lookup goes from no target to a, which counts as a change. getChecked looks up as
    // well, but finds the same object and runs nothing.
    EXPECT_EQ(tree.owner->changes, 2);
    EXPECT_EQ(target.getChecked(), tree.a);
    EXPECT_EQ(tree.owner->changes, 2);

    // A changed attribute needs no new binding; the full name stays the bound one.
    tree.setSource("^b");
    // "^b" is relative: seen from ui.owner it names the sibling ui.b.
    EXPECT_EQ(target.find(), tree.b);
    EXPECT_EQ(tree.owner->changes, 3);
    EXPECT_EQ(str(target.targetFullName), "ui.a");
    // The targets are not told; the change event goes to the owner's side alone.
    EXPECT_EQ(tree.a->changes + tree.b->changes, 0);
}

TEST(CTarget, DestroyedTargetGivesNullAndOneChangeEvent)
{
    TargetTree tree;
    tree.setSource("ui.a");
    CTarget<CWatcher*> target;
    target.init(tree.owner, CString::emptyString, CString("changed"), nullptr, CString("source"));
    ASSERT_EQ(target.find(), tree.a);
    const int before = tree.owner->changes;

    destroyObject(tree.a);
    EXPECT_EQ(target.find(), nullptr);
    // Going from a to nothing is one change. The lookups after it find nothing again, which equals
    // the last result, so the count stands still.
    EXPECT_EQ(tree.owner->changes, before + 1);
    EXPECT_EQ(target.find(), nullptr);
    EXPECT_EQ(target.find(), nullptr);
    EXPECT_EQ(tree.owner->changes, before + 1);
}

TEST(CTarget, NoticesANewTargetEvenInTheStorageOfTheOldOne)
{
    TargetTree tree;
    CWatcher* first = attach(tree.ui, new CRecycled(), "recycled");
    CTarget<CWatcher*> target;
    target.init(tree.owner, CString("ui.recycled"), CString("changed"), nullptr, CString::emptyString);
    ASSERT_EQ(target.find(), first);
    const int before = tree.owner->changes;

    destroyObject(first);
    CWatcher* second = attach(tree.ui, new CRecycled(), "recycled");
    ASSERT_EQ(second, first) << "the replacement must take the old storage for this test";
    // With equal addresses, the object number is what tells the two apart. The tree used 0 to 6,
    // so the first has 7 and the second 8.
    ASSERT_NE(second->objectId, target.targetObjectId);

    EXPECT_EQ(target.find(), second);
    // No lookup happened while the path named nothing, so the replacement shows up as a single
    // change and not as a loss followed by a find.
    EXPECT_EQ(tree.owner->changes, before + 1);
    EXPECT_EQ(target.find(), second);
    EXPECT_EQ(tree.owner->changes, before + 1);

    // A replacement elsewhere in memory is noticed as well.
    destroyObject(second);
    CWatcher* third = attach(tree.ui, new CWatcher(), "recycled");
    EXPECT_EQ(target.find(), third);
    EXPECT_EQ(tree.owner->changes, before + 2);
}

// A reference that keeps what it found (a window's every-frame lookups) still follows every
// change of what its path names: the target destroyed, replaced, an object above it replaced,
// a target appearing where there was none, a new binding; an attribute's path is read afresh.
TEST(CTarget, AKeptTargetFollowsEveryChangeOfWhatThePathNames)
{
    TargetTree tree;
    CObject* box = attach(tree.ui, new CObject(), "box");
    CWatcher* item = attach(box, new CWatcher(), "item");
    CTarget<CWatcher*> target;
    target.init(tree.owner, CString("ui.box.item"), CString("changed"), nullptr, CString::emptyString);
    // Set after init, as at each binding in this test.
    target.keepsFound = true;
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_EQ(target.find(), item);
    // 2 at this point, one from init and one from the first lookup. Each expected step below adds
    // one: destroyed 3, appeared 4, replaced 5.
    int changes = tree.owner->changes;

    destroyObject(item);
    EXPECT_EQ(target.find(), nullptr) << "the target destroyed";
    EXPECT_EQ(tree.owner->changes, ++changes);
    EXPECT_EQ(target.find(), nullptr);

    item = attach(box, new CWatcher(), "item");
    EXPECT_EQ(target.find(), item) << "a target appeared";
    EXPECT_EQ(target.find(), item);
    EXPECT_EQ(tree.owner->changes, ++changes);

    // Destroys the item inside as well, so the item pointer is dead from here on. What the
    // reference kept must be dropped although nothing happened to the path's text.
    destroyObject(box);
    box = attach(tree.ui, new CObject(), "box");
    CWatcher* replaced = attach(box, new CWatcher(), "item");
    EXPECT_EQ(target.find(), replaced) << "the object above it replaced";
    EXPECT_EQ(target.find(), replaced);
    EXPECT_EQ(tree.owner->changes, ++changes);

    target.init(tree.owner, CString("ui.a"), CString("changed"), nullptr, CString::emptyString);
    target.keepsFound = true;
    EXPECT_EQ(target.find(), tree.a) << "bound anew";
    EXPECT_EQ(target.find(), tree.a);

    // An attribute's path is kept only while it reads the same: a changed attribute is
    // followed at once.
    tree.setSource("ui.a");
    target.init(tree.owner, CString::emptyString, CString("changed"), nullptr, CString("source"));
    target.keepsFound = true;
    EXPECT_EQ(target.find(), tree.a);
    EXPECT_EQ(target.find(), tree.a);
    // No object was created or destroyed here, so the changed attribute text alone must make the
    // reference look again.
    tree.setSource("ui.b");
    EXPECT_EQ(target.find(), tree.b);
}

TEST(CTarget, ObjectOfAnotherClassCountsAsNothing)
{
    TargetTree tree;
    LogCapture log;
    // The first path names an object that is no CWatcher, the second names nothing. Both must give
    // the same null and the same messages. The "attr" part is empty because the path is a fixed
    // one.
    for (const char* path : {"ui.plain", "ui.nothing"}) {
        SCOPED_TRACE(path);
        CTarget<CWatcher*> target;
        target.init(tree.owner, CString(path), CString::emptyString, nullptr, CString::emptyString);
        target.logIfMissing = true;
        log.lines.clear();
        EXPECT_EQ(target.find(), nullptr);
        EXPECT_EQ(log.lines, (std::vector<std::string>{"Target object not found: " + std::string(path) + " (attr: )",
                                                        "Owner: ui.owner"}));
    }

    // The untyped reference takes any object.
    CTarget<CObject*> any;
    any.init(tree.owner, CString("ui.plain"), CString::emptyString, nullptr, CString::emptyString);
    EXPECT_EQ(any.find(), tree.plain);
}

TEST(CTarget, FindsAnInterfaceThatTheObjectCarriesBesideCObject)
{
    TargetTree tree;
    tree.setSource("ui.list");
    CTarget<CListInterface*> target;
    target.init(tree.owner, CString::emptyString, CString("changed"), nullptr, CString("source"));
    // The lookup must return the address of the interface part, while targetObject keeps that of
    // the CObject part.
    EXPECT_EQ(target.find(), static_cast<CListInterface*>(tree.list));
    EXPECT_EQ(target.targetObject, tree.list);

    tree.setSource("ui.plain");
    EXPECT_EQ(target.find(), nullptr);
    // An object without the interface is not even recorded as the target.
    EXPECT_EQ(target.targetObject, nullptr);
}

TEST(CTarget, MissingTargetIsLoggedOnlyWhenAsked)
{
    TargetTree tree;
    tree.setSource("ui.none");
    CTarget<CWatcher*> target;
    // The attribute name wins over the fixed path, which is why "unused" appears in no message
    // below.
    target.init(tree.owner, CString("unused"), CString::emptyString, nullptr, CString("source"));

    LogCapture log;
    EXPECT_EQ(target.find(), nullptr);
    EXPECT_TRUE(log.lines.empty());

    EXPECT_EQ(target.getChecked(), nullptr);
    // getChecked reports the null result whether or not logIfMissing is set; that flag adds the
    // two lines of the lookup itself.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"NULL pointer usage detected!", "Owner: ui.owner",
                                                    "ObjectName: ui.none"}));

    log.lines.clear();
    target.logIfMissing = true;
    EXPECT_EQ(target.getChecked(), nullptr);
    // The first two lines come from the lookup, the other three from getChecked, which reports
    // after the lookup has returned.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Target object not found: ui.none (attr: source)",
                                                    "Owner: ui.owner", "NULL pointer usage detected!",
                                                    "Owner: ui.owner", "ObjectName: ui.none"}));

    // Binding again clears the request.
    log.lines.clear();
    target.init(tree.owner, CString("unused"), CString::emptyString, nullptr, CString("source"));
    EXPECT_FALSE(target.logIfMissing);
    EXPECT_EQ(target.find(), nullptr);
    EXPECT_TRUE(log.lines.empty());
}

TEST(CTarget, UnboundReferenceLooksNothingUp)
{
    CTarget<CObject*> target;
    // The fields are filled directly and init is never called, so there is no owner to start a
    // lookup from or to read "attr" on.
    target.fixedName = "ui.fixed";
    target.attrName = "attr";
    LogCapture log;
    EXPECT_EQ(target.find(), nullptr);
    EXPECT_TRUE(log.lines.empty());

    EXPECT_EQ(target.getChecked(), nullptr);
    // Without an owner its line is left out, and the name shown falls back to the fixed path.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"NULL pointer usage detected!", "ObjectName: ui.fixed"}));

    log.lines.clear();
    target.logIfMissing = true;
    EXPECT_EQ(target.getChecked(), nullptr);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Target object not found: ui.fixed (attr: attr)",
                                                    "NULL pointer usage detected!", "ObjectName: ui.fixed"}));
    EXPECT_EQ(target.targetObject, nullptr);
}

TEST(CTarget, InitForgetsTheTargetAndRunsTheChangeEventOnTheNotifyObject)
{
    TargetTree tree;
    CTarget<CWatcher*> target;
    // Empty path: the event runs all the same, and no full name is noted.
    target.init(tree.owner, CString::emptyString, CString("changed"), tree.b, CString::emptyString);
    EXPECT_EQ(tree.b->changes, 1);
    EXPECT_EQ(tree.owner->changes, 0);
    EXPECT_TRUE(target.targetFullName.isEmpty());
    EXPECT_EQ(target.find(), nullptr);
    // The lookup found nothing and nothing was recorded before, so this is no change. Only init
    // runs the event without comparing.
    EXPECT_EQ(tree.b->changes, 1);

    // A fixed path is used while the attribute name is empty.
    target.init(tree.owner, CString("ui.a"), CString("changed"), tree.b, CString::emptyString);
    EXPECT_EQ(tree.b->changes, 2);
    EXPECT_EQ(target.find(), tree.a);
    EXPECT_EQ(tree.b->changes, 3);

    // Binding again forgets the target: the same object counts as new.
    target.init(tree.owner, CString("ui.a"), CString("changed"), tree.b, CString::emptyString);
    EXPECT_EQ(target.targetObject, nullptr);
    EXPECT_EQ(target.find(), tree.a);
    // The sum is three times init and two lookups that found a: the first init and its empty
    // lookup make 1, the second pair makes 3, the last pair 5.
    EXPECT_EQ(tree.b->changes, 5);

    // The full name is noted whether or not the target exists yet.
    target.init(tree.owner, CString("ui.later.x"), CString::emptyString, nullptr, CString::emptyString);
    EXPECT_EQ(str(target.targetFullName), "ui.later.x");
    // With no notify object given, the owner takes that place.
    EXPECT_EQ(target.notifyObject, tree.owner);
}

TEST(CTarget, ChangeEventsThatFailAreLoggedAndTheLookupGoesOn)
{
    TargetTree tree;
    LogCapture log;
    CTarget<CObject*> target;
    target.init(tree.owner, CString("ui.a"), CString("nope"), tree.plain, CString::emptyString);
    // A failed event gives two lines, the error and the place it came from. Init runs the event
    // once and the first lookup once more, hence four lines after find.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "Unknown event 'nope'.");
    EXPECT_NE(log.lines[1].find("// ui.plain"), std::string::npos) << log.lines[1];
    EXPECT_EQ(target.find(), tree.a);
    EXPECT_EQ(log.lines.size(), 4u);

    // A handler that reads attributes gets an empty set.
    CTarget<CObject*> withAttrs;
    withAttrs.init(tree.owner, CString("ui.a"), CString("changed-attrs"), nullptr, CString::emptyString);
    // One entry, because init alone has run the event; no lookup follows. Its value 0 is the size
    // of the set passed.
    EXPECT_EQ(tree.owner->attributeCounts, (std::vector<int>{0}));
}

TEST(CTarget, ForwardingViewAreaUpdatesAsksEachNewTargetForThem)
{
    TargetTree tree;
    tree.setSource("ui.a");
    CTarget<CWatcher*> target;
    target.init(tree.owner, CString::emptyString, CString::emptyString, nullptr, CString("source"));
    target.forwardEvent(CString("values-changed"), CString("first"));
    // Forwarding the same event again replaces its handler, so one entry remains with the later
    // name.
    target.forwardEvent(CString("values-changed"), CString("second"));
    EXPECT_FALSE(target.requestViewAreaUpdates);
    ASSERT_EQ(target.forwardedEvents.size(), 1);
    EXPECT_EQ(str(target.forwardedEvents.find(CString("values-changed"))->value), "second");

    // This event name is a special case: it makes the reference send "request-view-area-updates"
    // to a target when it is first found.
    target.forwardEvent(CString("view-area-update"), CString("update-ruler"));
    EXPECT_TRUE(target.requestViewAreaUpdates);
    EXPECT_EQ(target.find(), tree.a);
    EXPECT_EQ(target.find(), tree.a);
    // Two lookups but one request, since the second finds the same object.
    EXPECT_EQ(tree.a->updateRequests, 1);

    // forwardEvent notes the full name the path gives now.
    tree.setSource("ui.b");
    target.forwardEvent(CString("tick"), CString("on-tick"));
    EXPECT_EQ(str(target.targetFullName), "ui.b");
    EXPECT_EQ(target.find(), tree.b);
    EXPECT_EQ(tree.b->updateRequests, 1);
    EXPECT_EQ(tree.a->updateRequests, 1);
}

TEST(CTarget, ChangeHandlerThatLooksTheTargetUpDuringInitSeesItAsNew)
{
    TargetTree tree;
    tree.setSource("ui.a");
    CTarget<CWatcher*> target;
    // Registered while still unbound, so the wish for updates is already set when init runs the
    // change event.
    target.forwardEvent(CString("view-area-update"), CString("update-ruler"));
    CWatcher* seen = nullptr;
    tree.owner->action = [&] { seen = target.find(); };

    // Init runs "changed", whose handler looks the target up and so runs "changed" once more,
    // nested. The handler's second lookup finds the target already recorded and runs nothing,
    // which ends the recursion. This depends on the target being stored before its change event
    // runs.
    target.init(tree.owner, CString::emptyString, CString("changed"), nullptr, CString("source"));
    EXPECT_EQ(seen, tree.a);
    // Once from init, once nested from the lookup in the handler.
    EXPECT_EQ(tree.owner->changes, 2);
    // Once by the nested lookup, once at the end of init.
    EXPECT_EQ(tree.a->updateRequests, 2);
    // The action refers to local variables of this test, so it is dropped before they go.
    tree.owner->action = nullptr;
}

TEST(CTarget, ForwardedEventsOfTheTargetRunTheOwnersHandlerWithTheirAttributes)
{
    TargetTree tree;
    tree.setSource("ui.a");
    CTarget<CWatcher*> target;
    target.init(tree.owner, CString::emptyString, CString::emptyString, nullptr, CString("source"));
    target.forwardEvent(CString("values-changed"), CString("changed-attrs"));
    EXPECT_EQ(target.forwardedEvents.size(), 1);

    CAttrMap attributes;
    attributes.findOrInsertValue("count").setInt(2);
    // Sent by the target itself; the owner's handler runs because the names match the forwarding,
    // with no lookup through find beforehand.
    ASSERT_EQ(tree.a->sendEventWithAttrs(CString("values-changed"), attributes), nullptr);
    // "count", "sender" and "event-name".
    EXPECT_EQ(tree.owner->attributeCounts, (std::vector<int>{3}));
    ASSERT_EQ(tree.b->sendEvent(CString("values-changed")), nullptr);
    EXPECT_EQ(tree.owner->attributeCounts.size(), 1u) << "only the target's events";
}

TEST(CTarget, ARegistrationMadeBeforeTheTargetExistsServesItAndItsReplacement)
{
    TargetTree tree;
    CTarget<CWatcher*> target;
    // No object has this name yet. The registration hangs on the full name and not on an object,
    // so it can precede the target and outlast it.
    target.init(tree.owner, CString("ui.later"), CString::emptyString, nullptr, CString::emptyString);
    target.forwardEvent(CString("tick"), CString("changed"));

    CWatcher* first = attach(tree.ui, new CWatcher(), "later");
    ASSERT_EQ(first->sendEvent(CString("tick")), nullptr);
    EXPECT_EQ(tree.owner->changes, 1);
    destroyObject(first);
    CWatcher* second = attach(tree.ui, new CWatcher(), "later");
    ASSERT_EQ(second->sendEvent(CString("tick")), nullptr);
    EXPECT_EQ(tree.owner->changes, 2) << "no new binding needed";
}

TEST(CTarget, BindingAgainMovesTheForwardedEventsEvenAfterThePathChanged)
{
    TargetTree tree;
    tree.setSource("ui.a");
    CTarget<CWatcher*> target;
    target.init(tree.owner, CString::emptyString, CString::emptyString, nullptr, CString("source"));
    target.forwardEvent(CString("values-changed"), CString("changed"));

    // A changed attribute keeps the events on the bound full name until the next binding.
    tree.setSource("ui.b");
    // Both objects send, but just one handler run is expected: the owner still listens at "ui.a"
    // and does not yet hear "ui.b".
    ASSERT_EQ(tree.a->sendEvent(CString("values-changed")), nullptr);
    ASSERT_EQ(tree.b->sendEvent(CString("values-changed")), nullptr);
    EXPECT_EQ(tree.owner->changes, 1);

    // Binding again leaves "ui.a", where the owner listened, though the path now says "ui.b".
    target.init(tree.owner, CString::emptyString, CString::emptyString, nullptr, CString("source"));
    ASSERT_EQ(tree.a->sendEvent(CString("values-changed")), nullptr);
    EXPECT_EQ(tree.owner->changes, 1);
    ASSERT_EQ(tree.b->sendEvent(CString("values-changed")), nullptr);
    EXPECT_EQ(tree.owner->changes, 2);
    // The silence of the handler could have other reasons, so the server is asked directly whether
    // the old registration is gone.
    EXPECT_EQ(tree.root->notifyServer->listenerCount(CString("ui.a"), CString("values-changed")), 0);

    // A binding with an empty path listens nowhere.
    target.init(tree.owner, CString::emptyString, CString::emptyString, nullptr, CString::emptyString);
    ASSERT_EQ(tree.b->sendEvent(CString("values-changed")), nullptr);
    EXPECT_EQ(tree.owner->changes, 2);
    EXPECT_EQ(tree.root->notifyServer->listenerCount(CString("ui.b"), CString("values-changed")), 0);
    // listenedAt holds the name the owner listens at; leaving it empty means a later binding has
    // nothing to undo.
    EXPECT_EQ(target.listenedAt.size(), 0);
}

TEST(CTarget, TheOwnerStopsListeningWhenTheReferenceGoes)
{
    TargetTree tree;
    {
        // The inner block ends the reference while owner, target and server live on, so the
        // registration can be removed by nothing but its destructor.
        CTarget<CWatcher*> target;
        target.init(tree.owner, CString("ui.a"), CString::emptyString, nullptr, CString::emptyString);
        target.forwardEvent(CString("values-changed"), CString("changed"));
        ASSERT_EQ(tree.a->sendEvent(CString("values-changed")), nullptr);
        EXPECT_EQ(tree.owner->changes, 1);
    }
    ASSERT_EQ(tree.a->sendEvent(CString("values-changed")), nullptr);
    EXPECT_EQ(tree.owner->changes, 1);
    EXPECT_EQ(tree.root->notifyServer->listenerCount(CString("ui.a"), CString("values-changed")), 0);
}

TEST(CTarget, AnUnboundReferenceRecordsForwardedEventsAndListensOnceBound)
{
    TargetTree tree;
    CTarget<CWatcher*> target;
    target.forwardEvent(CString("values-changed"), CString("changed"));
    // The pair is kept in the reference, but no listener exists, as neither an owner nor a full
    // name is known.
    EXPECT_EQ(target.listenedAt.size(), 0);
    // Init must go through the events recorded earlier and register them under the new full name;
    // no second forwardEvent is made.
    target.init(tree.owner, CString("ui.a"), CString::emptyString, nullptr, CString::emptyString);
    ASSERT_EQ(tree.a->sendEvent(CString("values-changed")), nullptr);
    EXPECT_EQ(tree.owner->changes, 1);
}

} // namespace
} // namespace brv
