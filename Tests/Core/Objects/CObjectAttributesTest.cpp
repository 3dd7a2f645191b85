/*
 * Checks how CObject stores attributes and runs the handlers attached to them, how a change passes
 * to linked objects, and which lines a failure adds to the error chain. The tests work on recorder
 * objects whose handlers write to a log, so the order of its entries is the order of the calls.
 * With runNow true a setter runs the handler before it returns. With false it puts the value on
 * the pendingHandlers list, which runPendingHandlers, initContent or setAttributes works through
 * later from the front. The number and order of the error lines show which methods a failure
 * passed through.
 */
#include "Core/Objects/CObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Support/TestSupport.h"

using namespace pwtest;

namespace brv {
namespace {

// A location line of the object model that names the object (fullName).
bool isObjectLine(const std::string& line, const std::string& fullName)
{
    const std::string head = "Sources/Core/Objects/CObject( ";
    const std::string tail = " ) // " + fullName;
    // The size must be strictly greater, so at least one character stands between head and tail.
    // The test also keeps the subtraction in compare from wrapping round on a short line.
    return line.size() > head.size() + tail.size() && line.rfind(head, 0) == 0 &&
           line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

// An object whose type has handlers for the attributes "a", "b", "c", "x" and "y". Each
// handler records "name=text" in the shared log, may be told to fail, and may run an extra
// action (to change attributes while it runs).
class CRecorder : public CObject
{
public:
    // The log is held by reference and must outlive the object. The tests declare it before their
    // holders, so it is destroyed after them.
    explicit CRecorder(std::vector<std::string>& log, const char* label = "") : log(log), label(label) {}

    CErrorChain* handled(const char* name, CAttrValue& value)
    {
        // Logged before the failure check, so a handler told to fail still leaves its entry. The
        // label comes first: "follower." with attribute x and text 5 gives "follower.x=5".
        log.push_back(label + name + "=" + str(value.getText()));
        if (failing.count(name) != 0)
            return BRV_ERROR(CString::emptyString, "handler %1 failed", CString(name));
        // Reached only when the handler does not fail, so an action set for a failing name is
        // skipped.
        auto action = actions.find(name);
        if (action != actions.end())
            action->second(*this);
        return nullptr;
    }

    std::vector<std::string>& log;
    std::string label;
    // Attribute names without the label. A name stays in the set until the test removes it, so the
    // handler fails on each call until then.
    std::set<std::string> failing;
    std::map<std::string, std::function<void(CRecorder&)>> actions;
};

// The position in this array ties a name to its handler: onAttr<I> reports kHandled[I], and
// recorderHandlers registers the two under the same index. Reordering is harmless, but a new name
// also needs its own registration there.
const char* const kHandled[] = {"a", "b", "c", "x", "y"};

// The handler table takes plain function pointers that carry no name, so the index is compiled in
// and each attribute gets a function of its own. That also lets a test compare a cached handler
// with &onAttr<0>.
template <int I>
CErrorChain* onAttr(CObject* object, CAttrValue& value)
{
    // The cast is unchecked: this table may be installed only on CRecorder objects, as
    // makeRecorder does.
    CErrorChain* error = static_cast<CRecorder*>(object)->handled(kHandled[I], value);
    // Passing the error on adds a line for this function, which is why a failing handler accounts
    // for three lines in the tests: the message, the line from handled and this one.
    return error != nullptr ? BRV_PASS(error, CString::emptyString) : nullptr;
}

CTypeHandlers& recorderHandlers()
{
    static CTypeHandlers handlers;
    // The table is filled on the first call and then shared by all recorders. The emptiness check
    // keeps later calls from registering the handlers again.
    if (handlers.attrHandlers.isEmpty()) {
        CObject::buildHandlerMap(&handlers);
        handlers.attrHandlers.setAttrHandler(kHandled[0], &onAttr<0>);
        handlers.attrHandlers.setAttrHandler(kHandled[1], &onAttr<1>);
        handlers.attrHandlers.setAttrHandler(kHandled[2], &onAttr<2>);
        handlers.attrHandlers.setAttrHandler(kHandled[3], &onAttr<3>);
        handlers.attrHandlers.setAttrHandler(kHandled[4], &onAttr<4>);
    }
    return handlers;
}

// Lets unique_ptr release an object through destroyObject, which takes down its tree, rather than
// through a plain delete.
struct DestroyTree
{
    void operator()(CObject* object) const { destroyObject(object); }
};
using Holder = std::unique_ptr<CRecorder, DestroyTree>;

Holder makeRecorder(std::vector<std::string>& log, const char* fullName = "ui.panel", const char* label = "")
{
    Holder object(new CRecorder(log, label));
    object->makeRoot();
    object->useTypeHandlers(&recorderHandlers());
    // Set by hand because these objects have no parent to derive a name from. The location lines
    // of the error chain end in this name, and isObjectLine looks for it.
    object->fullName = fullName;
    return object;
}

// target's attribute targetName follows source's sourceName.
void link(CObject* source, const char* sourceName, CObject* target, const char* targetName)
{
    // The outer map is keyed by the linked object and the inner one by the source's attribute
    // name, so a second call for the same pair of objects with another source name adds to the
    // same inner map. Repeating a source name replaces its target name.
    source->linkMap.findOrInsert(target)->value.findOrInsert(CString(sourceName))->value = targetName;
    // The link is entered on both sides: the target also records which object it follows.
    target->linkSources.findOrInsert(source);
}

CAttrValue* valueOf(CObject* object, const char* name)
{
    // Looks up without inserting, so a null result tells an absent attribute from one that is
    // present but empty. The pointer leads into the map's own node, not to a copy.
    CAttrMap::Node* entry = object->attributes.find(CString(name));
    return entry == object->attributes.end() ? nullptr : &entry->value;
}

TEST(CObjectAttributes, ReadOnlyObjectIgnoresEverySetterAndCreatesNothing)
{
    std::vector<std::string> log;
    Holder object = makeRecorder(log);
    // Must come before readOnly is set, or this assignment would be ignored too. It gives the rows
    // below an existing value to leave alone as well as a missing one.
    ASSERT_EQ(object->setAttrText("b", "1", true), nullptr);
    object->readOnly = true;

    CAttrValue real;
    real.setReal(2.5);
    CAttrMap set;
    set.findOrInsertValue("a").setText(CString("5"));

    struct Row
    {
        const char* what;
        std::function<CErrorChain*(CObject&)> call;
    };
    const Row rows[] = {
        {"setAttrText", [](CObject& o) { return o.setAttrText("a", "5", true); }},
        {"setAttrText queued", [](CObject& o) { return o.setAttrText("a", "5", false); }},
        {"setAttrText existing", [](CObject& o) { return o.setAttrText("b", "7", true); }},
        {"setAttrInt", [](CObject& o) { return o.setAttrInt("a", 5, true); }},
        {"setAttrReal", [](CObject& o) { return o.setAttrReal("a", 0.5, true); }},
        {"assignAttribute", [&](CObject& o) { return o.assignAttribute("a", real, true); }},
        {"setAttribute", [&](CObject& o) { return o.setAttribute(nullptr, "a", real); }},
        {"setAttributes", [&](CObject& o) { return o.setAttributes(set, true); }},
    };
    // The rows share one object, so a setter that slipped through would also spoil the rows after
    // it. That is why row.what is traced.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        log.clear();
        // A refused change is reported as success, not as an error.
        EXPECT_EQ(row.call(*object), nullptr);
        // The single attribute is "b" from the set-up, so "a" was not created. Its value must
        // still be 1 even after the row that tries to store 7.
        EXPECT_EQ(object->attributes.size(), 1);
        EXPECT_EQ(object->getAttrInt("b"), 1);
        EXPECT_EQ(object->pendingHandlers, nullptr);
        EXPECT_TRUE(log.empty());
    }
}

TEST(CObjectAttributes, EmptyNameIsIgnoredByEveryNamedSetter)
{
    std::vector<std::string> log;
    Holder object = makeRecorder(log);
    CAttrValue value;
    value.setInt(3);
    EXPECT_EQ(object->setAttrText("", "5", true), nullptr);
    EXPECT_EQ(object->setAttrInt("", 5, true), nullptr);
    EXPECT_EQ(object->setAttrReal("", 5.0, true), nullptr);
    EXPECT_EQ(object->assignAttribute("", value, true), nullptr);
    EXPECT_TRUE(object->attributes.isEmpty());
}

TEST(CObjectAttributes, QueuedHandlersRunMostRecentlyQueuedFirstAndRequeueingKeepsThePlace)
{
    std::vector<std::string> log;
    Holder object = makeRecorder(log);
    ASSERT_EQ(object->setAttrText("a", "1", false), nullptr);
    ASSERT_EQ(object->setAttrText("b", "2", false), nullptr);
    ASSERT_EQ(object->setAttrText("c", "3", false), nullptr);
    // A new value goes to the front of the list, giving c, b, a after three calls. "a" is already
    // queued here, so its content becomes 4 but it stays last. Moving it to the front would log
    // a=4 first.
    ASSERT_EQ(object->setAttrText("a", "4", false), nullptr);
    EXPECT_TRUE(log.empty());

    ASSERT_EQ(object->initContent(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"c=3", "b=2", "a=4"}));
    // initContent sets state 2 here although init was not called first.
    EXPECT_EQ(object->state, 2);
    EXPECT_EQ(object->pendingHandlers, nullptr);
    for (const char* name : {"a", "b", "c"})
        EXPECT_FALSE(valueOf(object.get(), name)->isQueued()) << name;
}

TEST(CObjectAttributes, ValueChangedTwiceBeforeTheRunHasItsHandlerRunOnceWithTheLastContent)
{
    std::vector<std::string> log;
    Holder object = makeRecorder(log);
    ASSERT_EQ(object->setAttrText("a", "1", false), nullptr);
    ASSERT_EQ(object->setAttrText("a", "2", false), nullptr);
    ASSERT_EQ(object->runPendingHandlers(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a=2"}));
    // The value was given as text, but text that spells a whole number is stored with the integer
    // type.
    EXPECT_EQ(valueOf(object.get(), "a")->type(), CAttrValue::kTypeInt);
}

TEST(CObjectAttributes, ReadOnlyObjectRunsNoPendingHandlerAndKeepsTheList)
{
    std::vector<std::string> log;
    Holder object = makeRecorder(log);
    ASSERT_EQ(object->setAttrText("a", "1", false), nullptr);
    CAttrValue* queued = object->pendingHandlers;
    ASSERT_EQ(queued, valueOf(object.get(), "a"));
    // Set after queueing, because a read-only object would have ignored the setter and left the
    // list empty.
    object->readOnly = true;

    ASSERT_EQ(object->initContent(), nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(object->pendingHandlers, queued);
    EXPECT_TRUE(queued->isQueued());
    // The state still advances, so state 2 does not prove that the pending handlers have run.
    EXPECT_EQ(object->state, 2);
}

TEST(CObjectAttributes, HandlerFailingAtOnceKeepsTheNewValueAndTellsNoLinkedObject)
{
    std::vector<std::string> log;
    Holder object = makeRecorder(log);
    Holder follower = makeRecorder(log, "ui.follower", "follower.");
    link(object.get(), "a", follower.get(), "x");
    // The setter stores the value, then runs the handler, then tells linked objects. A failure in
    // the middle step therefore leaves 5 stored in "a" and no "x" on the follower.
    object->failing.insert("a");

    std::vector<std::string> lines = takeLines(object->setAttrText("a", "5", true));

    EXPECT_EQ(object->getAttrInt("a"), 5);
    EXPECT_FALSE(valueOf(object.get(), "a")->isQueued());
    EXPECT_EQ(object->pendingHandlers, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a=5"}));
    EXPECT_EQ(valueOf(follower.get(), "x"), nullptr);

    // The handler's message, its own line and its entry's, then the handler call's line and
    // the setter's, both naming the object.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "handler a failed");
    EXPECT_EQ(lines[2].rfind("Tests/Core/Objects/CObjectAttributesTest( ", 0), 0u) << lines[2];
    EXPECT_TRUE(isObjectLine(lines[3], "ui.panel")) << lines[3];
    EXPECT_TRUE(isObjectLine(lines[4], "ui.panel")) << lines[4];
    // Both lines name the same object, so they must differ in the part between head and tail,
    // which shows that they come from two places.
    EXPECT_NE(lines[3], lines[4]);
}

TEST(CObjectAttributes, EveryTypedSetterRunsItsHandlerAndPassesTheChangeOn)
{
    struct Row
    {
        const char* what;
        std::function<CErrorChain*(CObject&)> set;
        // The expected log entry of the source. Its first two characters are "a=", so seen + 2 is
        // the bare text: "a=31" gives "31", and the follower must log "follower.x=31". The
        // hexadecimal input 0x1F arrives as decimal 31, and a real is written with four decimals.
        const char* seen;
    };
    const Row rows[] = {
        {"text", [](CObject& o) { return o.setAttrText("a", "0x1F", true); }, "a=31"},
        {"integer", [](CObject& o) { return o.setAttrInt("a", -12, true); }, "a=-12"},
        {"real", [](CObject& o) { return o.setAttrReal("a", 1.5, true); }, "a=1.5000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> log;
        Holder object = makeRecorder(log);
        Holder follower = makeRecorder(log, "ui.follower", "follower.");
        link(object.get(), "a", follower.get(), "x");

        ASSERT_EQ(row.set(*object), nullptr);
        // The source's handler runs before the linked object hears of the change.
        EXPECT_EQ(log, (std::vector<std::string>{row.seen, std::string("follower.x=") + (row.seen + 2)}));
    }
}

TEST(CObjectAttributes, TypedSettersStoreNumbersWithoutMakingText)
{
    std::vector<std::string> log;
    Holder object = makeRecorder(log);
    // Starts with real text, so that the checks below show the integer setter dropping the text
    // form and not merely never having had one.
    ASSERT_EQ(object->setAttrText("n", "abc", true), nullptr);
    ASSERT_EQ(object->setAttrInt("n", 7, true), nullptr);
    CAttrValue* value = valueOf(object.get(), "n");
    EXPECT_EQ(value->type(), CAttrValue::kTypeInt);
    EXPECT_EQ(value->flags() & CAttrValue::kFlagText, 0u);

    ASSERT_EQ(object->setAttrReal("n", 2.5, true), nullptr);
    EXPECT_EQ(value->type(), CAttrValue::kTypeReal);
    // The place flags are masked out since they do not describe the content. What is left must be
    // exactly the real flag, with no text or integer form beside it.
    EXPECT_EQ(value->flags() & ~CAttrValue::kPlaceFlags, static_cast<uint32_t>(CAttrValue::kFlagReal));
    // A real is rounded, not cut off: 2.5 reads as 3.
    EXPECT_EQ(object->getAttrInt("n"), 3);
}

TEST(CObjectAttributes, SettingTheSameContentAgainRunsTheHandlerAndPropagatesAgain)
{
    std::vector<std::string> log;
    Holder object = makeRecorder(log);
    Holder follower = makeRecorder(log, "ui.follower", "follower.");
    link(object.get(), "b", follower.get(), "y");
    ASSERT_EQ(object->setAttrText("b", "on", true), nullptr);
    ASSERT_EQ(object->setAttrText("b", "on", true), nullptr);
    // The setter does not compare old and new content. Two equal assignments give two full rounds
    // of handler and follower, so code that relies on a repeated assignment as a trigger keeps
    // working.
    EXPECT_EQ(log, (std::vector<std::string>{"b=on", "follower.y=on", "b=on", "follower.y=on"}));
}

TEST(CObjectAttributes, AttributeWithoutHandlerIsStoredAndPropagatedButNeverQueued)
{
    std::vector<std::string> log;
    Holder object = makeRecorder(log);
    Holder follower = makeRecorder(log, "ui.follower", "follower.");
    link(object.get(), "colour", follower.get(), "x");

    // "colour" is not among the handled names, so there is nothing to queue even with runNow
    // false.
    ASSERT_EQ(object->setAttrText("colour", "red", false), nullptr);
    CAttrValue* value = valueOf(object.get(), "colour");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(object->getAttrString("colour"), CString("red"));
    EXPECT_FALSE(value->isQueued());
    // The failed lookup is remembered as well: looked up with a null handler means that the type
    // has none, as opposed to not having been asked yet.
    EXPECT_TRUE(value->isHandlerLookedUp());
    EXPECT_EQ(value->handler(), nullptr);
    EXPECT_EQ(object->pendingHandlers, nullptr);
    // Linked objects assign with their handler run at once, whatever the source's runNow.
    EXPECT_EQ(log, (std::vector<std::string>{"follower.x=red"}));
}

TEST(CObjectAttributes, HandlerIsLookedUpOnceAndCachedInTheValue)
{
    std::vector<std::string> log;
    Holder object = makeRecorder(log);
    ASSERT_EQ(object->setAttrText("a", "1", true), nullptr);
    CAttrValue* value = valueOf(object.get(), "a");
    EXPECT_TRUE(value->isHandlerLookedUp());
    EXPECT_EQ(value->handler(), &onAttr<0>);

    // The cached handler serves later changes without a new lookup.
    CTypeHandlers empty;
    // The new table has no handler for "a". A second lookup would find nothing and the log would
    // lack "a=2".
    object->useTypeHandlers(&empty);
    ASSERT_EQ(object->setAttrText("a", "2", true), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a=1", "a=2"}));
}

TEST(CObjectAttributes, FailingPendingHandlerStopsTheRunAndKeepsTheRestForTheNextRun)
{
    std::vector<std::string> log;
    Holder object = makeRecorder(log);
    // Brings the object to state 1, so that the check after the failed initContent shows the state
    // standing still.
    ASSERT_EQ(object->init(), nullptr);
    ASSERT_EQ(object->setAttrText("a", "1", false), nullptr);
    ASSERT_EQ(object->setAttrText("b", "2", false), nullptr);
    ASSERT_EQ(object->setAttrText("c", "3", false), nullptr);
    // The list is c, b, a, so failing at b leaves one handler that has run before it and one after
    // it that must survive.
    object->failing.insert("b");
    // c's handler queues x while the list runs: it waits for the next run.
    object->actions["c"] = [](CRecorder& o) { ASSERT_EQ(o.setAttrText("x", "9", false), nullptr); };

    std::vector<std::string> lines = takeLines(object->initContent());

    EXPECT_EQ(log, (std::vector<std::string>{"c=3", "b=2"}));
    EXPECT_EQ(object->state, 1);
    EXPECT_FALSE(valueOf(object.get(), "b")->isQueued()) << "the failing value is off the list";

    // The handler's three lines, then one line of the run and one of initContent.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "handler b failed");
    EXPECT_TRUE(isObjectLine(lines[3], "ui.panel")) << lines[3];
    EXPECT_TRUE(isObjectLine(lines[4], "ui.panel")) << lines[4];

    // "a" was never reached: it waits behind x, which was queued during the run, and a change
    // of it meanwhile keeps its place rather than queueing it twice.
    ASSERT_EQ(object->pendingHandlers, valueOf(object.get(), "x"));
    ASSERT_EQ(object->pendingHandlers->next(), valueOf(object.get(), "a"));
    // Still queued from before the failed run, so only its content changes to 4, and the next run
    // logs x=9 and then a=4.
    ASSERT_EQ(object->setAttrText("a", "4", false), nullptr);
    EXPECT_EQ(object->pendingHandlers, valueOf(object.get(), "x"));
    log.clear();
    object->failing.clear();
    object->actions.clear();
    ASSERT_EQ(object->runPendingHandlers(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"x=9", "a=4"}));
    EXPECT_EQ(object->pendingHandlers, nullptr);
}

TEST(CObjectAttributes, AbsentAttributesReadAsNothingAndAreNotCreated)
{
    std::vector<std::string> log;
    Holder object = makeRecorder(log);
    Holder child = makeRecorder(log, "ui.panel.child");
    // Given to the parent on purpose: a getter that searched upwards would return 5 for the child
    // instead of 0.
    ASSERT_EQ(object->setAttrText("missing-here", "5", true), nullptr);
    child->parent = object.get();

    EXPECT_EQ(child->getAttrInt("missing-here"), 0);
    EXPECT_FALSE(child->getAttrBool("missing-here"));
    // Compares addresses: the getter returns the shared empty string itself, not an equal one.
    EXPECT_EQ(&child->getAttrString("missing-here"), &CString::emptyString);
    EXPECT_EQ(child->getAttrReal("missing-here"), 0.0);
    EXPECT_TRUE(child->attributes.isEmpty());
    // The parent was set by hand and does not list this child, so the tie is cut before the child
    // is destroyed, since a dying child is removed from its parent.
    child->parent = nullptr;
}

TEST(CObjectAttributes, GettersConvertTheStoredForm)
{
    struct Row
    {
        const char* what;
        std::function<CErrorChain*(CObject&)> set;
        int32_t asInt;
        bool asBool;
        const char* asText;
        double asReal;
    };
    // The same number converts differently by stored form. Text 2.5 is no integer and reads as 0,
    // while the real 2.5 rounds to 3. The real 0.5 gives integer 1 but false as a boolean. "true"
    // counts as 1 and true yet is 0.0 as a real, and "1,25" is read with the comma as decimal
    // sign.
    const Row rows[] = {
        {"text 2.5", [](CObject& o) { return o.setAttrText("v", "2.5", true); }, 0, false, "2.5", 2.5},
        {"real 2.5", [](CObject& o) { return o.setAttrReal("v", 2.5, true); }, 3, false, "2.5000", 2.5},
        {"real 0.5", [](CObject& o) { return o.setAttrReal("v", 0.5, true); }, 1, false, "0.5000", 0.5},
        {"text yes", [](CObject& o) { return o.setAttrText("v", "yes", true); }, 0, false, "yes", 0.0},
        {"text 1", [](CObject& o) { return o.setAttrText("v", "1", true); }, 1, true, "1", 1.0},
        {"integer 7", [](CObject& o) { return o.setAttrInt("v", 7, true); }, 7, true, "7", 7.0},
        {"text true", [](CObject& o) { return o.setAttrText("v", "true", true); }, 1, true, "true", 0.0},
        {"text 1,25", [](CObject& o) { return o.setAttrText("v", "1,25", true); }, 0, false, "1,25", 1.25},
        {"empty text", [](CObject& o) { return o.setAttrText("v", "", true); }, 0, false, "", 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> log;
        Holder object = makeRecorder(log);
        ASSERT_EQ(row.set(*object), nullptr);
        // The getters read one object in turn, so a conversion that changed the stored form would
        // show up in the reads after it.
        EXPECT_EQ(object->getAttrInt("v"), row.asInt);
        EXPECT_EQ(object->getAttrBool("v"), row.asBool);
        EXPECT_EQ(str(object->getAttrString("v")), row.asText);
        // Exact comparison works here because the expected reals, such as 2.5 and 1.25, have exact
        // binary forms.
        EXPECT_EQ(object->getAttrReal("v"), row.asReal);
        EXPECT_EQ(object->attributes.size(), 1);
    }
}

TEST(CObjectAttributes, AssignAttributeCopiesTheValueInItsOwnForm)
{
    std::vector<std::string> log;
    Holder object = makeRecorder(log);

    CAttrValue real;
    real.setReal(120.0);
    ASSERT_EQ(object->assignAttribute("r", real, true), nullptr);
    CAttrValue* stored = valueOf(object.get(), "r");
    // 120.0 is a whole number but stays a real, because copying does not go through text and back.
    EXPECT_EQ(stored->type(), CAttrValue::kTypeReal);
    EXPECT_EQ(stored->flags() & CAttrValue::kFlagText, 0u);

    CAttrValue text;
    text.setText(CString("hello"));
    ASSERT_EQ(object->assignAttribute("t", text, true), nullptr);
    EXPECT_EQ(valueOf(object.get(), "t")->type(), CAttrValue::kTypeText);
    EXPECT_EQ(object->getAttrString("t"), CString("hello"));

    // Assigning a value to its own attribute keeps it.
    ASSERT_EQ(object->assignAttribute("t", *valueOf(object.get(), "t"), true), nullptr);
    EXPECT_EQ(object->getAttrString("t"), CString("hello"));

    // Queued like every setter with runNow false.
    CAttrValue number;
    number.setInt(4);
    ASSERT_EQ(object->assignAttribute("a", number, false), nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(object->pendingHandlers, valueOf(object.get(), "a"));
}

TEST(CObjectAttributes, SetAttributesAssignsInNameOrderQueuedAndRunsThemOnRequest)
{
    std::vector<std::string> log;
    Holder object = makeRecorder(log);
    CAttrMap set;
    // Inserted out of order, so the run order checked below follows from the names and not from
    // the order of insertion.
    set.findOrInsertValue("c").setText(CString("3"));
    set.findOrInsertValue("a").setText(CString("1"));
    set.findOrInsertValue("b").setText(CString("2"));

    // Leaves all three handlers queued. The second call assigns the same values again, which keeps
    // their places, and then runs the list once: three entries, not six.
    ASSERT_EQ(object->setAttributes(set, false), nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(object->attributes.size(), 3);
    // Assigned a, b, c: the list runs c, b, a.
    ASSERT_EQ(object->setAttributes(set, true), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"c=3", "b=2", "a=1"}));
}

TEST(CObjectAttributes, SetAttributesWithAFailingPendingHandlerAddsTheRunsLineAndItsOwn)
{
    std::vector<std::string> log;
    Holder object = makeRecorder(log);
    object->failing.insert("a");
    CAttrMap set;
    set.findOrInsertValue("a").setText(CString("1"));
    set.findOrInsertValue("b").setText(CString("2"));

    std::vector<std::string> lines = takeLines(object->setAttributes(set, true));
    // "a" is assigned first and so runs last: b has already run when the failure comes.
    EXPECT_EQ(log, (std::vector<std::string>{"b=2", "a=1"}));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(isObjectLine(lines[3], "ui.panel")) << lines[3];
    EXPECT_TRUE(isObjectLine(lines[4], "ui.panel")) << lines[4];
}

TEST(CObjectAttributes, SetAttributesStopsAtTheFirstFailingAssignmentAndKeepsEarlierOnes)
{
    std::vector<std::string> log;
    Holder object = makeRecorder(log);
    Holder follower = makeRecorder(log, "ui.follower", "follower.");
    link(object.get(), "b", follower.get(), "y");
    // The failure has to come from a linked object. The object's own handlers are only queued
    // during the assignments, so they could not stop setAttributes halfway.
    follower->failing.insert("y");
    CAttrMap set;
    set.findOrInsertValue("a").setText(CString("1"));
    set.findOrInsertValue("b").setText(CString("2"));
    set.findOrInsertValue("c").setText(CString("3"));

    std::vector<std::string> lines = takeLines(object->setAttributes(set, true));
    EXPECT_EQ(object->getAttrInt("a"), 1);
    // "b" was stored before its change was passed on, so it keeps 2 although its assignment
    // reports an error.
    EXPECT_EQ(object->getAttrInt("b"), 2);
    EXPECT_EQ(valueOf(object.get(), "c"), nullptr);
    // Nothing ran on the object itself: the pending list was not reached.
    EXPECT_EQ(log, (std::vector<std::string>{"follower.y=2"}));

    // The follower's handler lines, its call, assignAttribute and setAttribute on the follower;
    // then the propagation, assignAttribute and setAttributes on the object.
    ASSERT_EQ(lines.size(), 9u);
    for (size_t i = 3; i < 6; ++i)
        EXPECT_TRUE(isObjectLine(lines[i], "ui.follower")) << lines[i];
    for (size_t i = 6; i < 9; ++i)
        EXPECT_TRUE(isObjectLine(lines[i], "ui.panel")) << lines[i];
}

TEST(CObjectAttributes, PropagationStopsAtTheFirstFailingLinkedObject)
{
    std::vector<std::string> log;
    Holder object = makeRecorder(log);
    Holder first = makeRecorder(log, "ui.first", "first.");
    Holder second = makeRecorder(log, "ui.second", "second.");
    link(object.get(), "c", first.get(), "x");
    link(object.get(), "c", second.get(), "x");
    // Links are walked in the linked objects' address order.
    CRecorder* earlier = first.get() < second.get() ? first.get() : second.get();
    CRecorder* later = earlier == first.get() ? second.get() : first.get();
    earlier->failing.insert("x");

    std::vector<std::string> lines = takeLines(object->setAttrText("c", "go", true));
    EXPECT_EQ(log, (std::vector<std::string>{"c=go", earlier->label + "x=go"}));
    // The linked object that failed keeps the new value, as the check below shows, while the one
    // after it does not even get the attribute.
    EXPECT_EQ(valueOf(later, "x"), nullptr);
    EXPECT_EQ(earlier->getAttrString("x"), CString("go"));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(isObjectLine(lines.back(), "ui.panel"));
}

TEST(CObjectAttributes, InitAppliesOverridesInNameOrderWithTheirHandlersQueued)
{
    std::vector<std::string> log;
    Holder object = makeRecorder(log);
    CAttrMap overrides;
    overrides.findOrInsertValue("b").setText(CString("2"));
    overrides.findOrInsertValue("a").setText(CString("1"));
    overrides.findOrInsertValue("c").setText(CString("3"));
    // Queued with content 0. The override changes it to 1 in place, then b and c go in front of
    // it, giving the list c, b, a and the log entry a=1 rather than a=0.
    ASSERT_EQ(object->setAttrText("a", "0", false), nullptr);
    // The object is given a pointer, so the map must still exist when init reads it.
    object->overrideAttrs = &overrides;

    ASSERT_EQ(object->init(), nullptr);
    EXPECT_EQ(object->state, 1);
    EXPECT_TRUE(log.empty());
    ASSERT_EQ(object->initContent(), nullptr);
    // "a" was queued before init and keeps its place; b and c follow in name order.
    EXPECT_EQ(log, (std::vector<std::string>{"c=3", "b=2", "a=1"}));
}

TEST(CObjectAttributes, InitOfAReadOnlyObjectSkipsTheOverrides)
{
    std::vector<std::string> log;
    Holder object = makeRecorder(log);
    CAttrMap overrides;
    overrides.findOrInsertValue("a").setText(CString("1"));
    object->overrideAttrs = &overrides;
    object->readOnly = true;

    // Skipping the overrides is no error: init succeeds and the state still reaches 1.
    ASSERT_EQ(object->init(), nullptr);
    EXPECT_EQ(object->state, 1);
    EXPECT_TRUE(object->attributes.isEmpty());
}

TEST(CObjectAttributes, FailingOverrideLeavesStateZeroAndAddsTwoLinesOfInit)
{
    std::vector<std::string> log;
    Holder object = makeRecorder(log);
    Holder follower = makeRecorder(log, "ui.follower", "follower.");
    link(object.get(), "b", follower.get(), "y");
    follower->failing.insert("y");
    CAttrMap overrides;
    overrides.findOrInsertValue("a").setText(CString("1"));
    overrides.findOrInsertValue("b").setText(CString("2"));
    object->overrideAttrs = &overrides;

    std::vector<std::string> lines = takeLines(object->init());
    // The state is raised only once the overrides are in, so a failed init can be told from a
    // finished one.
    EXPECT_EQ(object->state, 0);
    // follower: handler lines, call, assignAttribute, setAttribute; object: propagation,
    // assignAttribute, then the two of init.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_TRUE(isObjectLine(lines[8], "ui.panel")) << lines[8];
    EXPECT_TRUE(isObjectLine(lines[9], "ui.panel")) << lines[9];
    EXPECT_NE(lines[8], lines[9]);
}

} // namespace
} // namespace brv
