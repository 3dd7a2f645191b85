/*
 * Checks that a CAttrDoubler passes its "value" on to the attribute named by "attr" of the objects
 * listed in "targets". The sinks append each "level" they receive to one common log, so the tests
 * can check order, number and text of the writes and not just the final state. Paths are separated
 * by blanks: seen from a doubler at panel.fan, "left" is found from the root, "^right" beside the
 * doubler, and "." is the doubler itself. The fixture builds a new tree for each test and empties
 * the log last.
 */
#include "Core/Objects/CAttrDoubler.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Core/Support/DocumentTestTypes.h"
#include "Support/TestSupport.h"

using namespace brv;

namespace {

// Every write that reached a "test:level-sink" through its "level" handler, as
// "<full name>=<text>", in order.
std::vector<std::string>& writes()
{
    // The handlers are static and know no fixture, so the log lives for the whole process and has
    // to be cleared between tests.
    static std::vector<std::string> log;
    return log;
}

// A target whose "level" handler records the text it gets, and refuses it when the object's
// "refuse" attribute is true.
class CLevelSink : public CObject
{
public:
    static CObject* create(CTypeHandlers* handlers)
    {
        return withTypeHandlers(new CLevelSink(), handlers);
    }
    static void build(CTypeHandlers* handlers)
    {
        CObject::buildHandlerMap(handlers);
        // Only "level" is recorded. A write to another attribute of a sink, such as "value" in the
        // ring test, leaves no entry in the log.
        handlers->attrHandlers.setAttrHandler("level", &onLevel);
    }

private:
    static CErrorChain* onLevel(CObject* object, CAttrValue& value)
    {
        // Recorded before the refusal is decided, so a refused write shows in the log too.
        writes().push_back(pwtest::str(object->fullName) + "=" + pwtest::str(value.getText()));
        // Read at each write, so a test can turn the refusal on after the set-up.
        if (object->getAttrBool("refuse"))
            return BRV_ERROR(object->fullName, "Level refused.");
        return nullptr;
    }
};

void registerDoublerTypes()
{
    // The registry outlives the single test, so the types are registered once however many
    // fixtures are set up.
    static std::once_flag once;
    std::call_once(once, [] {
        doctest::registerTestTypes();
        // The returned pointer is the caller's to delete; deleting null does nothing.
        delete CObject::registerCreator("core:attr-doubler", &CAttrDoubler::create, &CAttrDoubler::buildHandlerMap);
        delete CObject::registerCreator("test:level-sink", &CLevelSink::create, &CLevelSink::build);
    });
}

// A writable instance tree (a shared root object exists for the scope):
//
//   (root)
//     left           test:level-sink
//     panel          core:object
//       right        test:level-sink
//       middle       test:level-sink
//
// Doublers are created under panel.
class DoublerTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerDoublerTypes();
        // A test run before this one in the same process may have left its shared root.
        previousShared = sharedRootObject();
        shared = new CObject();
        shared->makeRoot();
        // Set before the instance tree is built, and kept until TearDown has destroyed that tree.
        setSharedRootObject(shared);

        root = new CObject();
        root->makeRoot();
        root->setNotifyServer(new CNotifyServer());
        left = make(root, "test:level-sink", "left");
        panel = make(root, "core:object", "panel");
        right = make(panel, "test:level-sink", "right");
        middle = make(panel, "test:level-sink", "middle");
        // Drops whatever making the tree may have logged, so a test sees just its own writes.
        writes().clear();
    }

    void TearDown() override
    {
        // The order matters: the tree goes while its shared root is still set, then the earlier
        // root is put back, and only then is this one destroyed, so the global pointer never
        // refers to a dead object.
        destroyObject(root);
        setSharedRootObject(previousShared);
        destroyObject(shared);
    }

    CObject* make(CObject* parent, const char* tag, const char* name)
    {
        CObject* child = nullptr;
        CErrorChain* error = parent->createChild(&child, tag, name, false, nullptr, nullptr);
        // The streamed part is evaluated only when the check fails, so takeLines is not called
        // here with a null chain.
        EXPECT_EQ(error, nullptr) << pwtest::takeLines(error)[0];
        return child;
    }

    // A doubler under panel with these document attributes (null: absent); the chain of its
    // set-up is returned and *doubler set when it was created.
    CErrorChain* makeDoubler(CAttrDoubler** doubler, const char* targets, const char* attr, const char* value)
    {
        CAttrMap initial;
        if (targets != nullptr)
            initial.findOrInsertValue("targets").setText(targets);
        if (attr != nullptr)
            initial.findOrInsertValue("attr").setText(attr);
        if (value != nullptr)
            initial.findOrInsertValue("value").setText(value);
        // The attributes are handed to createChild, so they are present when the child's set-up
        // runs. A failing set-up still leaves the child in the tree: *doubler can be set although
        // an error is returned.
        return panel->createChild(doubler, "core:attr-doubler", "fan", false, nullptr, &initial);
    }

    // Gives an empty text for an object that never got a level.
    std::string level(CObject* object) { return pwtest::str(object->getAttrString("level")); }

    CObject* shared = nullptr;
    CObject* previousShared = nullptr;
    CObject* root = nullptr;
    CObject* left = nullptr;
    CObject* panel = nullptr;
    CObject* right = nullptr;
    CObject* middle = nullptr;
};

} // namespace

TEST_F(DoublerTree, ForwardsTheInitialValueOnceAndEveryLaterChangeAtOnce)
{
    CAttrDoubler* doubler = nullptr;
    ASSERT_EQ(makeDoubler(&doubler, "left  ^right", "level", "7"), nullptr);
    // The writes follow the order of the paths in "targets".
    EXPECT_EQ(writes(), (std::vector<std::string>{"left=7", "panel.right=7"}))
        << "two blanks between the paths give two targets; the set-up forwards once";

    writes().clear();
    // With true the change is applied within the call, so the writes can be checked without
    // running a pump.
    ASSERT_EQ(doubler->setAttrText("value", "-3", true), nullptr);
    EXPECT_EQ(writes(), (std::vector<std::string>{"left=-3", "panel.right=-3"}));
    EXPECT_EQ(level(left), "-3");
    EXPECT_EQ(level(right), "-3");
    EXPECT_EQ(level(middle), "") << "not a target";
}

TEST_F(DoublerTree, ADoublerThatReachesItselfForwardsEachChangeOnceAndLogsTheRing)
{
    // Its own "value" among its targets, next to a sink: the value comes back to it while it
    // is being forwarded.
    CAttrDoubler* doubler = nullptr;
    // With "value" as the attribute and "." as a target, setting 5 writes left's "value", then the
    // doubler's own "value", which enters the forwarding again while it is still running. That
    // second entry must stop there, or the recursion would not end.
    ASSERT_EQ(makeDoubler(&doubler, "left .", "value", nullptr), nullptr);
    pwtest::LogCapture log;
    writes().clear();
    ASSERT_EQ(doubler->setAttrText("value", "5", true), nullptr);
    EXPECT_EQ(doubler->getAttrString("value"), CString("5"));
    // Read from the attribute, as the sink logs "level" only.
    EXPECT_EQ(left->getAttrString("value"), CString("5")) << "the other target got it";
    EXPECT_TRUE(log.has("Attribute doubler 'panel.fan' reached again by its own value; not forwarded again."));
}

TEST_F(DoublerTree, ValueHeldAsANumberReachesTheTargetsAsItsText)
{
    CAttrDoubler* doubler = nullptr;
    ASSERT_EQ(makeDoubler(&doubler, "left", "level", nullptr), nullptr);
    ASSERT_EQ(doubler->setAttrReal("value", 0.5, true), nullptr);
    // The real 0.5 becomes text with four decimals. There is no entry before it, because a doubler
    // without an initial value forwards nothing in its set-up.
    EXPECT_EQ(writes(), (std::vector<std::string>{"left=0.5000"}));
    EXPECT_EQ(left->attributes.find("level")->value.type(), CAttrValue::kTypeText)
        << "set from the text, which parses as text";
}

TEST_F(DoublerTree, ATargetNamedTwiceIsWrittenTwicePerChange)
{
    CAttrDoubler* doubler = nullptr;
    ASSERT_EQ(makeDoubler(&doubler, "left ^right left", "level", nullptr), nullptr);
    ASSERT_EQ(doubler->setAttrInt("value", 4, true), nullptr);
    // The list is walked as written and repeated paths are not merged, so "left" gets the 4 before
    // and after right.
    EXPECT_EQ(writes(), (std::vector<std::string>{"left=4", "panel.right=4", "left=4"}));
}

TEST_F(DoublerTree, WithoutAttrChangesLeaveTheTargetsAlone)
{
    CAttrDoubler* doubler = nullptr;
    ASSERT_EQ(makeDoubler(&doubler, "left ^right", nullptr, "1"), nullptr);
    ASSERT_EQ(doubler->setAttrText("value", "2", true), nullptr);
    // The log was not cleared after the set-up, so this covers the initial "1" as well as the
    // later "2".
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(left->attributes.find(""), left->attributes.end()) << "no attribute without a name";
}

TEST_F(DoublerTree, InitRefusesMissingTargets)
{
    struct Case { const char* what; const char* targets; const char* message; };
    // A list of blanks holds no path and counts as absent. In the last case both neighbours exist,
    // and the message gives the path that failed as it was written.
    const Case cases[] = {
        {"absent", nullptr, "No target objects specified."},
        {"one blank", " ", "No target objects specified."},
        {"second path names nothing", "left nowhere ^right", "Target object 'nowhere' not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAttrDoubler* doubler = nullptr;
        std::vector<std::string> lines = pwtest::takeLines(makeDoubler(&doubler, c.targets, "level", nullptr));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        // The line number is the source's business; the file and the object are not.
        EXPECT_EQ(lines[1].substr(0, lines[1].find('(')), "Sources/Core/Objects/CAttrDoubler");
        EXPECT_TRUE(pwtest::endsWith(lines[1], " ) // panel.fan")) << lines[1];
        ASSERT_NE(doubler, nullptr) << "the child stays after a failing set-up";
        // The next case creates a child of the same name under panel, so this one has to go first.
        destroyObject(doubler);
    }
}

TEST_F(DoublerTree, TargetsFoundBeforeAMissingOneStayInTheList)
{
    CAttrDoubler* doubler = nullptr;
    // The error is expected and checked elsewhere; takeLines is called just to take the chain.
    pwtest::takeLines(makeDoubler(&doubler, "left nowhere ^right", "level", nullptr));
    ASSERT_NE(doubler, nullptr);
    // "left" was added before "nowhere" failed, and the walk ended there, so "^right" is missing
    // although it exists.
    ASSERT_EQ(doubler->targetPaths().count(), 1);
    EXPECT_EQ(pwtest::str(doubler->targetPaths()[0]), "left");
}

TEST_F(DoublerTree, AFailingTargetStopsTheWalkAndReportsThroughTheDoubler)
{
    CAttrDoubler* doubler = nullptr;
    ASSERT_EQ(makeDoubler(&doubler, "left ^middle ^right", "level", nullptr), nullptr);
    // Set after the doubler's set-up, which wrote nothing for want of a value, so the first
    // refusal comes with the 9 below.
    ASSERT_EQ(middle->setAttrText("refuse", "true", true), nullptr);

    std::vector<std::string> lines = pwtest::takeLines(doubler->setAttrText("value", "9", true));
    // middle logs the 9 and then refuses it. left keeps its new value; the write is not taken
    // back.
    EXPECT_EQ(writes(), (std::vector<std::string>{"left=9", "panel.middle=9"})) << "right is not written";
    EXPECT_EQ(level(right), "");
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Level refused.");
    bool throughDoubler = false;
    // The whole chain is searched, since the place of the doubler's lines among the others is not
    // part of the check.
    for (const std::string& line : lines)
        throughDoubler = throughDoubler || line.rfind("Sources/Core/Objects/CAttrDoubler(", 0) == 0;
    EXPECT_TRUE(throughDoubler) << "the doubler adds its location lines";
    bool named = false;
    // Both conditions must hold for the same line: the doubler's source at its start and the
    // doubler's name at its end.
    for (const std::string& line : lines)
        named = named || (line.rfind("Sources/Core/Objects/CAttrDoubler(", 0) == 0 && pwtest::endsWith(line, "// panel.fan"));
    EXPECT_TRUE(named) << "one of them names the doubler";
}

TEST_F(DoublerTree, ADestroyedTargetIsPassedOverAndAReplacementByTheSamePathIsWritten)
{
    CAttrDoubler* doubler = nullptr;
    ASSERT_EQ(makeDoubler(&doubler, "left ^right", "level", nullptr), nullptr);
    destroyObject(left);
    left = nullptr;

    ASSERT_EQ(doubler->setAttrText("value", "5", true), nullptr);
    // The path that finds nothing is skipped without an error, unlike in the set-up, where it is
    // refused.
    EXPECT_EQ(writes(), (std::vector<std::string>{"panel.right=5"}));

    // The doubler keeps paths, not pointers, and looks them up at each change, so a new object
    // under the old path is a target again.
    CObject* newLeft = make(root, "test:level-sink", "left");
    writes().clear();
    ASSERT_EQ(doubler->setAttrText("value", "6", true), nullptr);
    EXPECT_EQ(writes(), (std::vector<std::string>{"left=6", "panel.right=6"}));
    EXPECT_EQ(level(newLeft), "6");
}

TEST_F(DoublerTree, LaterChangesOfTargetsOrAttrHaveNoEffect)
{
    CAttrDoubler* doubler = nullptr;
    ASSERT_EQ(makeDoubler(&doubler, "left", "level", nullptr), nullptr);
    ASSERT_EQ(doubler->setAttrText("targets", "^right", true), nullptr);
    ASSERT_EQ(doubler->setAttrText("attr", "other", true), nullptr);
    ASSERT_EQ(doubler->setAttrText("value", "8", true), nullptr);
    // Both sets succeed but change nothing: the set-up has already read the two attributes, so the
    // 8 still goes to left's "level".
    EXPECT_EQ(writes(), (std::vector<std::string>{"left=8"}));
}

TEST_F(DoublerTree, AReadOnlyTargetIsLeftUnchangedWithoutAnError)
{
    CAttrDoubler* doubler = nullptr;
    ASSERT_EQ(makeDoubler(&doubler, "left ^right", "level", nullptr), nullptr);
    left->readOnly = true;
    ASSERT_EQ(doubler->setAttrText("value", "3", true), nullptr);
    // left's handler did not run at all, and its silence did not end the walk: right still gets
    // the 3.
    EXPECT_EQ(writes(), (std::vector<std::string>{"panel.right=3"}));
}
