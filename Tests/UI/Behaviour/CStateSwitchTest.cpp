/*
 * Exercises the state switch from the text of its conditions to its effect on other objects. A
 * condition text compiles into groups joined by "or", each a list of conditions joined by "and",
 * which read bridges through ui-params made under the switch. State-data children supply the
 * conditions, the attributes to set and a tag; those without a condition feed the default state.
 * Evaluation then writes attributes to the receivers or replaces the targets by the template that
 * the tag names. Tests add the children between makeSwitch and initChilds, or call the single
 * steps by hand to see what lies between them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "BehaviourTestSupport.h"
#include "Core/Support/EventTestTypes.h"
#include "Core/Support/TreeTestSupport.h"
#include "Support/RootTree.h"
#include "Support/TestSupport.h"
#include "UI/Behaviour/CStateSwitch.h"
#include "UI/Params/CUIParam.h"

using namespace brv;
using pwtest::str;
using pwtest::takeLines;

namespace {

// A switch "ui.switch" built as the document builds it: its attributes, then its children
// (state-data and receivers, attributes given as "name=value;..."), then initChilds. The
// bridges "ui.a", "ui.b" and "ui.c" its conditions read are bound to no parameter (their
// ui-params read 0); "ui" holds the run-time template "ui:ui-param" of the editor's document.
class CStateSwitchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        behaviourtest::registerBehaviourTypes();
        for (const char* name : {"a", "b", "c"})
            add(tree.ui, "ui:param-bridge", name);
        // Brings in the "ui:ui-param" template, without which a condition cannot make the ui-param
        // it reads its bridge through.
        CErrorChain* error = tree.ui->loadDocument(CString("pwtest/value-list-templates.doc"), false);
        ASSERT_EQ(error, nullptr) << takeLines(error)[0];
    }

    // Cuts at the first '=' of each piece, so "if=ui.a=1" sets "if" to "ui.a=1", and
    // "state-target=" sets an empty value. A piece with no '=' fails the test. Values cannot
    // contain ';'.
    static void setAll(CObject* object, const std::string& pairs)
    {
        std::stringstream in(pairs);
        std::string pair;
        while (std::getline(in, pair, ';')) {
            const size_t equals = pair.find('=');
            ASSERT_NE(equals, std::string::npos) << pair;
            ASSERT_EQ(object->setAttrText(CString(pair.substr(0, equals).c_str()),
                                          CString(pair.substr(equals + 1).c_str()), false),
                      nullptr);
        }
    }

    // Adds the child and sets its attributes, but calls no set-up step itself; makeSwitch and the
    // tests do that, so attributes are there before it. After a failed creation the result is
    // null.
    CObject* add(CObject* parent, const char* tag, const char* name, const std::string& pairs = "")
    {
        CObject* child = nullptr;
        EXPECT_EQ(parent->addChild(&child, CString(tag), CString(name), false), nullptr);
        if (child != nullptr && !pairs.empty())
            setAll(child, pairs);
        return child;
    }

    // Stops short of initChilds, so that a test can still add state-data, which initChilds turns
    // into states and applies. The cast is unchecked and relies on the tag. The name is fixed, so
    // a test that wants a second switch destroys the first one before.
    CStateSwitch* makeSwitch(const std::string& pairs = "")
    {
        sw = static_cast<CStateSwitch*>(add(tree.ui, "ui:state-switch", "switch", pairs));
        EXPECT_EQ(sw->init(), nullptr);
        EXPECT_EQ(sw->initContent(), nullptr);
        return sw;
    }

    // Items "(&) ui.a[2]!=1 2" per condition, groups separated by " | ".
    static std::string describe(const CStateSwitchState& state)
    {
        // Writes the compiled form, not the source: "ui.a=!0" and "ui.a != 0" both come out as
        // "ui.a[0]!=0", with the element shown even when the text gave none.
        std::string out;
        for (int g = 0; g < state.groups.count(); ++g) {
            if (g > 0)
                out += " | ";
            const CStateSwitchGroup* group = state.groups[g];
            for (int c = 0; c < group->conditions.count(); ++c) {
                const CStateSwitchCondition* condition = group->conditions[c];
                if (c > 0)
                    out += " & ";
                out += str(condition->bridgeName) + "[" + std::to_string(condition->element) + "]" +
                       (condition->isNegated != 0 ? "!=" : "=");
                for (int v = 0; v < condition->values.count(); ++v)
                    out += (v > 0 ? " " : "") + std::to_string(condition->values[v]);
            }
        }
        return out;
    }

    // The template is an ordinary child of "ui" that is also entered in ui's template map under
    // the same name, the name that a state's tag looks up.
    CObject* makeTemplate(const char* name)
    {
        CObject* body = add(tree.ui, "core:object", name);
        tree.ui->templates.findOrInsert(CString(name))->value = body;
        return body;
    }

    // Destroyed in reverse order: the tree, with the switch in it, goes before the scope and the
    // shared root. The pointer sw owns nothing.
    pwtest::RootTree shared;
    treetest::SharedRootScope sharedScope{shared.root};
    eventtest::EventTree tree;
    CStateSwitch* sw = nullptr;
};

TEST_F(CStateSwitchTest, ConditionsCompileIntoGroupsOfBridgeElementNegationAndValues)
{
    makeSwitch();
    struct Row
    {
        const char* defaultBridge;
        const char* text;
        const char* compiled;
    };
    // Points that are easy to miss: "!=!0" is negated once, the two signs do not cancel; an index
    // that is no number counts as 0; text after the closing bracket is dropped; "0x10" is read as
    // hexadecimal; a list with no name before it takes the default bridge.
    const Row rows[] = {
        {"", "ui.a=1", "ui.a[0]=1"},
        {"", "ui.a==1", "ui.a[0]=1"},
        {"", "ui.a != 0", "ui.a[0]!=0"},
        {"", "ui.a=!0", "ui.a[0]!=0"},
        {"", "ui.a!=!0", "ui.a[0]!=0"},
        {"", "ui.a=1 2  3", "ui.a[0]=1 2 3"},
        {"", "ui.a=0x10", "ui.a[0]=16"},
        {"", "ui.a=-1", "ui.a[0]=-1"},
        {"", "ui.a=1|ui.b=2&ui.c=0", "ui.a[0]=1 | ui.b[0]=2 & ui.c[0]=0"},
        {"", "ui.a[2]=1", "ui.a[2]=1"},
        {"", "ui.a[x]=1", "ui.a[0]=1"},
        {"", "ui.a[2]tail=1", "ui.a[2]=1"},
        {"ui.a", "3", "ui.a[0]=3"},
        {"ui.a", "=3", "ui.a[0]=3"},
        {"ui.a", "!3", "ui.a[0]!=3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Written straight to the field, as buildExpression is called without the set-up of
        // children. The state is new for each row, so no groups carry over.
        sw->defaultBridge = CString(row.defaultBridge);
        CStateSwitchState state;
        ASSERT_EQ(sw->buildExpression(CString(row.text), &state), nullptr);
        EXPECT_EQ(describe(state), row.compiled);
    }
}

TEST_F(CStateSwitchTest, ConditionsThatDoNotCompileFailWithTheirMessage)
{
    makeSwitch();
    struct Row
    {
        const char* defaultBridge;
        const char* text;
        const char* message;
    };
    // With nothing after '=', the text before it is taken as the value list: "ui.a=" fails for
    // want of a default bridge, and with "ui.b" as default it fails because 'ui.a' is no integer.
    // "ui.a=!" does have a right side, so there the list itself is empty. In "1 x !2" the values
    // are read from the left, so 'x' is reported before the misplaced sign.
    const Row rows[] = {
        {"", "ui.a=1=2", "Invalid 'if' attribute syntax."},
        {"", "=", "Invalid 'if' attribute syntax."},
        {"", "|", "Condition group list cannot be empty: '|'"},
        {"", "ui.a=1|&", "Condition list cannot be empty: '&'"},
        {"", "ui.a=1 !2", "The '!' sign is only allowed before the list of values: '1 !2'"},
        {"", "ui.a=!!2", "The '!' sign is only allowed before the list of values: '!2'"},
        {"", "ui.a=1,2", "Invalid integer value '1,2'"},
        {"", "ui.a=1 x !2", "Invalid integer value 'x'"},
        {"", "3", "Default bridge name is not set."},
        {"", "ui.a=", "Default bridge name is not set."},
        {"", "  ", "Default bridge name is not set."},
        {"ui.b", "ui.a=", "Invalid integer value 'ui.a'"},
        {"ui.b", "  ", "Value list cannot be empty: '  '"},
        {"", "ui.a=!", "Value list cannot be empty: 'ui.a=!'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        sw->defaultBridge = CString(row.defaultBridge);
        CStateSwitchState state;
        std::vector<std::string> lines = takeLines(sw->buildExpression(CString(row.text), &state));
        // Exactly two lines: the message, then the place, which names the switch.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], row.message);
        EXPECT_TRUE(pwtest::endsWith(lines[1], "// ui.switch")) << lines[1];
    }
}

// A condition's bridge must be a bridge at its path; its ui-param comes from the run-time
// template, so a tree without the template cannot read its parameters.
TEST_F(CStateSwitchTest, AConditionWhoseBridgeCannotBeReadFailsTheCompilation)
{
    // An object that exists but is no bridge, for the last row's type error.
    add(tree.ui, "test:probe", "x");
    makeSwitch();
    struct Row
    {
        const char* text;
        const char* message;
    };
    // Without a closing bracket "[2" is no index but part of the path, so the lookup fails on the
    // whole of "ui.a[2".
    const Row rows[] = {
        {"ui.a[2=1", "Unable to find object 'ui.a[2' ('ui.a[2')"},
        {"ui.gone=1", "Unable to find object 'ui.gone' ('ui.gone')"},
        {"ui.a=1 & ui.x=1", "Incompatible type of object 'ui.x' ('ui.x')"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        CStateSwitchState state;
        std::vector<std::string> lines = takeLines(sw->buildExpression(CString(row.text), &state));
        ASSERT_GE(lines.size(), 2u);
        // Drops the place that follows " //" on the first line; if there is none, find gives npos
        // and the whole line is compared.
        EXPECT_EQ(lines[0].substr(0, lines[0].find(" //")), row.message);
        EXPECT_TRUE(pwtest::endsWith(lines.back(), "// ui.switch")) << lines.back();
    }

    // The template gone, the first condition on a bridge cannot make its ui-param.
    tree.ui->templates.clear();
    CStateSwitchState state;
    // No row above names ui.b, so there is no ui-param for it yet and the template is needed.
    std::vector<std::string> lines = takeLines(sw->buildExpression(CString("ui.b=1"), &state));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, lines[0].find(" //")), "Run-time template 'ui:ui-param' does not exist.");
}

// Conditions naming one bridge by its full name share one ui-param, made under the switch
// with the switch's group selector and following its "element"; a condition reaching the
// bridge by another path makes a ui-param of its own but finds none under its text.
TEST_F(CStateSwitchTest, ConditionsOnOneBridgeShareOneUIParam)
{
    // Has to exist under the path that the switch's "group-selector" names.
    add(tree.ui, "ui:param-group-selector", "groupsel");
    makeSwitch("group-selector=ui.groupsel;element=3");
    // "^switch" leads from the switch to its parent and back to itself, so the switch is its own
    // receiver and its "x" tells which state was applied: 1, 2, or 0 for the default.
    add(sw, "ui:state-data", "d1", "if=ui.a=1 & ui.b=0;state-attrs=x;x=1;state-target=^switch");
    add(sw, "ui:state-data", "d2", "if=ui.a != 1 | ui.a[1]=5;state-attrs=x;x=2;state-target=^switch");
    add(sw, "ui:state-data", "d3", "state-attrs=x;x=0;state-target=^switch");
    ASSERT_EQ(sw->initChilds(), nullptr);

    // Four conditions name two bridges, so two ui-params are expected among the children; the
    // second one's name is made distinct by "#1".
    std::vector<std::string> made;
    for (int i = 0; i < sw->children.count(); ++i)
        if (auto* uiParam = dynamic_cast<CUIParam*>(sw->children[i]))
            made.push_back(str(uiParam->getAttrString(CString("name"))) + " " + str(uiParam->bridge->fullName));
    EXPECT_EQ(made, (std::vector<std::string>{"ui-param-dynamic ui.a", "ui-param-dynamic#1 ui.b"}));
    ASSERT_EQ(sw->uiParams.size(), 2);
    // The map's key is the bridge's full name.
    CUIParam* a = sw->uiParams.find(CString("ui.a"))->value;
    EXPECT_EQ(str(a->getAttrString(CString("group-selector"))), "ui.groupsel");
    EXPECT_NE(a->groupSelector, nullptr);
    EXPECT_EQ(a->element, 3);
    // The switch's element is not just copied at creation: a later change has to reach the
    // ui-param too.
    ASSERT_EQ(sw->setAttrText(CString("element"), CString("1"), true), nullptr);
    EXPECT_EQ(a->element, 1);

    // Unbound bridges read 0: the first state fails on ui.a, the second holds by its
    // negation, so only it is applied.
    EXPECT_EQ(sw->getAttrInt(CString("x")), 2);

    // "^a" reaches ui.a from the switch: a third ui-param, entered under "ui.a" in place of
    // the first, and nothing under "^a", so the condition is logged and passed over.
    CStateSwitchState* byPath = sw->addState();
    ASSERT_NE(byPath, nullptr);
    ASSERT_EQ(sw->buildExpression(CString("^a=7"), byPath), nullptr);
    // Fills the attribute set by hand, as the state comes from addState and has no state-data
    // behind it.
    byPath->attrSets.findOrInsert(CString("^switch"))->value.findOrInsertValue("x").setInt(3);
    // Three state-data and three ui-params. The map still holds two entries, because the new
    // ui-param took over the key "ui.a".
    EXPECT_EQ(sw->children.count(), 6);
    EXPECT_EQ(sw->uiParams.size(), 2);
    EXPECT_NE(sw->uiParams.find(CString("ui.a"))->value, a);
    pwtest::LogCapture log;
    ASSERT_EQ(sw->updateStates(true), nullptr);
    EXPECT_TRUE(log.has("No UIParam for ^a // ui.switch"));
    // The condition passed over does not hold its state back: x becomes 3, although the second
    // state, which gives 2, is still fulfilled.
    EXPECT_EQ(sw->getAttrInt(CString("x")), 3);
}

TEST_F(CStateSwitchTest, AConditionRoundsTheValueHalfAwayFromZero)
{
    struct Row
    {
        double value;
        int32_t listed;
        bool negated;
        bool holds;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each value is rounded before the comparison: 2.5 becomes 3 and -0.5 becomes -1, while 2.49
    // becomes 2 and misses 3. NaN counts as 0, and values beyond the range of int32_t stop at its
    // ends, so 1e12 matches INT32_MAX.
    const Row rows[] = {
        {2.5, 3, false, true},   {2.49, 3, false, false}, {-2.5, -3, false, true}, {0.49, 0, false, true},
        {-0.5, -1, false, true}, {-0.49, 0, false, true}, {2.5, 3, true, false},   {1.0, 3, true, true},
        {nan, 0, false, true},   {1e12, INT32_MAX, false, true}, {-1e12, INT32_MIN, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.value) + " against " + std::to_string(row.listed));
        CStateSwitchCondition condition;
        // No row rounds to 7, so a match has to come from the second entry. With negation, 1.0
        // holds because 1 is neither 7 nor 3.
        ASSERT_NE(condition.values.append(7), nullptr);
        ASSERT_NE(condition.values.append(row.listed), nullptr);
        condition.isNegated = row.negated ? 1 : 0;
        EXPECT_EQ(condition.holds(row.value), row.holds);
    }
}

TEST_F(CStateSwitchTest, StateDataAtAnyDepthMakeStatesAndTheDefaultStateMergesBySetTarget)
{
    makeSwitch("bridge=ui.b");
    add(sw, "ui:state-data", "d1", "state-attrs=is-visible width;is-visible=true;width=10;state-target=a b");
    CObject* holder = add(sw, "core:object", "holder");
    add(holder, "ui:state-data", "d2", "state-attrs=width;width=20;state-target=a b");
    // "1|2" names no bridge, so both groups use the default one. There is no "state-target"
    // either, so its attributes are filed under the empty target.
    CObject* conditional =
        add(sw, "ui:state-data", "s1", "if=1|2;state-attrs=is-visible ;is-visible=false;state-tag=tpl");
    add(conditional, "ui:state-data", "nested", "if=ui.c=4;state-attrs=x;x=5;state-target=a");
    add(sw, "ui:state-data", "tag-only", "state-tag=other");
    // registerState is called directly here, so the states are collected but not applied, and the
    // receivers "a" and "b" need not exist.
    sw->defaultBridge = CString("ui.b");
    ASSERT_EQ(sw->registerState(sw), nullptr);
    // The state-data inside the conditional one becomes a second state with its own condition
    // alone; the outer "1|2" is not added to it.
    ASSERT_EQ(sw->states.count(), 2);
    EXPECT_EQ(describe(*sw->states[0]), "ui.b[0]=1 | ui.b[0]=2");
    EXPECT_EQ(str(sw->states[0]->tag), "tpl");
    EXPECT_EQ(describe(*sw->states[1]), "ui.c[0]=4");
    EXPECT_EQ(describe(sw->defaultState), "");
    EXPECT_EQ(str(sw->defaultState.tag), "other");

    // The default state's two data with the same target merged, the later value winning.
    ASSERT_EQ(sw->defaultState.attrSets.size(), 2);
    CStringMap<CAttrMap>::Node* merged = sw->defaultState.attrSets.find(CString("a b"));
    ASSERT_NE(merged, sw->defaultState.attrSets.end());
    // The width of 10 from "d1" gives way to the 20 from "d2", which lies deeper but comes later,
    // and "is-visible" is kept from the first.
    EXPECT_EQ(eventtest::attributesOf(merged->value),
              (std::map<std::string, std::string>{{"is-visible", "true"}, {"width", "20"}}));
    // A tag-only state-data gives an empty set under its empty target.
    EXPECT_NE(sw->defaultState.attrSets.find(CString("")), sw->defaultState.attrSets.end());
    // "state-attrs" ending in a blank gives one last empty name, with the empty value.
    CStringMap<CAttrMap>::Node* first = sw->states[0]->attrSets.find(CString(""));
    ASSERT_NE(first, sw->states[0]->attrSets.end());
    EXPECT_EQ(eventtest::attributesOf(first->value),
              (std::map<std::string, std::string>{{"", ""}, {"is-visible", "false"}}));
}

TEST_F(CStateSwitchTest, StateDataWithoutNamesAndTagOrWithAReservedNameFail)
{
    struct Row
    {
        const char* pairs;
        const char* message;
    };
    // One reserved name among the names is enough to fail, as in "width if", even though the other
    // is fine.
    const Row rows[] = {
        {"if=ui.a=1", "Both state-attrs and state-tag are empty in ui.switch.d"},
        {"state-attrs=width if;width=3", "Reserved attribute name specified in state-attrs in ui.switch.d"},
        {"state-attrs=state-target", "Reserved attribute name specified in state-attrs in ui.switch.d"},
        {"state-attrs=full-name", "Reserved attribute name specified in state-attrs in ui.switch.d"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pairs);
        // Each row gets a new switch, destroyed at the end of the pass, because the messages
        // expect the path "ui.switch.d".
        makeSwitch();
        add(sw, "ui:state-data", "d", row.pairs);
        std::vector<std::string> lines = takeLines(sw->initChilds());
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], row.message);
        destroyObject(sw);
    }
}

TEST_F(CStateSwitchTest, SetUpAppliesTheDefaultStateToItsReceiversAndAStateToEachOfItsPaths)
{
    CObject* a = add(tree.ui, "test:probe", "x");
    CObject* b = add(tree.ui, "test:probe", "y");
    makeSwitch();
    add(sw, "ui:state-data", "d1", "state-attrs=is-visible;is-visible=true;state-target=^x  ^y");
    add(sw, "ui:state-data", "d2", "state-attrs=is-visible;is-visible=false;state-target=");
    // Registers the states and also applies them, so the receivers are checked without a separate
    // evaluation.
    ASSERT_EQ(sw->initChilds(), nullptr);
    EXPECT_TRUE(a->getAttrBool(CString("is-visible")));
    EXPECT_TRUE(b->getAttrBool(CString("is-visible")));
    // A set under the empty target reaches nothing.
    EXPECT_EQ(sw->getAttrString(CString("is-visible")).length(), 0);

    // Applied again by every evaluation, whatever changed in between.
    ASSERT_EQ(a->setAttrText(CString("is-visible"), CString("false"), true), nullptr);
    // Unforced is enough here, as initChilds has completed the switch. No state has changed since,
    // yet the value is written again.
    ASSERT_EQ(sw->updateStates(false), nullptr);
    EXPECT_TRUE(a->getAttrBool(CString("is-visible")));
}

TEST_F(CStateSwitchTest, AReceiverThatIsMissingFailsTheApplication)
{
    makeSwitch();
    add(sw, "ui:state-data", "d1", "state-attrs=is-visible;is-visible=true;state-target=^gone");
    // A receiver that cannot be found is an error that reaches the caller of initChilds, unlike a
    // missing swap target, which is logged.
    std::vector<std::string> lines = takeLines(sw->initChilds());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Unable to find object '^gone'", 0), 0u) << lines[0];
}

TEST_F(CStateSwitchTest, AnUnforcedEvaluationWaitsForTheCompleteTree)
{
    CObject* a = add(tree.ui, "test:probe", "x");
    makeSwitch();
    add(sw, "ui:state-data", "d1", "state-attrs=is-visible;is-visible=true;state-target=^x");
    // Collects the state without completing the switch, so its set-up stage stays below 3.
    ASSERT_EQ(sw->registerState(sw), nullptr);
    ASSERT_LT(sw->state, 3);
    // Too early is no error: the call returns null and leaves the receiver untouched. The forced
    // call below applies the state at the same stage.
    ASSERT_EQ(sw->updateStates(false), nullptr);
    EXPECT_EQ(a->getAttrString(CString("is-visible")).length(), 0);
    ASSERT_EQ(sw->updateStates(true), nullptr);
    EXPECT_TRUE(a->getAttrBool(CString("is-visible")));
}

// The swap: "ui.holder" holds the targets, "ui" the run-time templates.
class CStateSwitchSwapTest : public CStateSwitchTest
{
protected:
    void SetUp() override
    {
        // Must come first: it registers the types and loads the document that the rest builds on.
        CStateSwitchTest::SetUp();
        makeTemplate("tpl-a");
        makeTemplate("tpl-b");
        holder = add(tree.ui, "core:object", "holder");
        add(holder, "core:object", "one");
        add(holder, "core:object", "two");
        makeSwitch("target=^holder.one  ^holder.two");
        // With neither condition nor attributes this feeds the default state its tag alone, so
        // initChilds swaps both targets to "tpl-a".
        add(sw, "ui:state-data", "d", "state-tag=tpl-a");
    }

    // Looks the object up anew on each call and gives null if there is none. A swap destroys the
    // old target, so a pointer taken before it must not be used afterwards.
    CObject* at(const char* path) { return tree.ui->findObject(CString("ui.").append(path)); }

    CObject* holder = nullptr;
};

TEST_F(CStateSwitchSwapTest, ATagReplacesEveryTargetUnderItsNameAndTheSameTagAgainRebuildsNothing)
{
    // The number is copied, not the pointer, because this object is gone after initChilds.
    const int32_t oldOne = at("holder.one")->objectId;
    ASSERT_EQ(sw->initChilds(), nullptr);
    CObject* one = at("holder.one");
    CObject* two = at("holder.two");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(str(one->typeTag), "tpl-a");
    EXPECT_EQ(str(two->typeTag), "tpl-a");
    // Still two: the new objects take the place of the old ones instead of being added beside
    // them.
    EXPECT_EQ(holder->children.count(), 2);
    EXPECT_EQ(one->state, 3);
    EXPECT_EQ(str(sw->currentTag), "tpl-a");
    // The switch's reference to its target finds the new object under the old path, which the next
    // swap depends on.
    EXPECT_EQ(sw->targets[0]->find(), one);
    EXPECT_NE(one->objectId, oldOne);

    // Object numbers are never reused: the same numbers mean the same objects.
    const int32_t ids[] = {one->objectId, two->objectId};
    ASSERT_EQ(sw->updateStates(false), nullptr);
    EXPECT_EQ(at("holder.one")->objectId, ids[0]);
    EXPECT_EQ(at("holder.two")->objectId, ids[1]);

    // Called directly with another tag, so the swap is seen apart from the choice of a state.
    ASSERT_EQ(sw->replaceTargets(CString("tpl-b")), nullptr);
    EXPECT_EQ(str(at("holder.one")->typeTag), "tpl-b");
    EXPECT_EQ(sw->targets[1]->find(), at("holder.two"));
}

TEST_F(CStateSwitchSwapTest, AMissingTemplateFailsBeforeAnyTargetIsDestroyed)
{
    ASSERT_EQ(sw->initChilds(), nullptr);
    const int32_t one = at("holder.one")->objectId;
    const int32_t two = at("holder.two")->objectId;
    // The template is looked up before the first target is touched. If it were looked up later, a
    // wrong tag would leave the holder without its children.
    std::vector<std::string> lines = takeLines(sw->replaceTargets(CString("tpl-none")));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Run-time template 'tpl-none' does not exist.");
    ASSERT_NE(at("holder.one"), nullptr);
    ASSERT_NE(at("holder.two"), nullptr);
    EXPECT_EQ(at("holder.one")->objectId, one);
    EXPECT_EQ(at("holder.two")->objectId, two);
    EXPECT_EQ(sw->targets[0]->find(), at("holder.one"));
    // The tag in force changes only with a swap that succeeds, so it still names what the targets
    // were built from.
    EXPECT_EQ(str(sw->currentTag), "tpl-a");
}

TEST_F(CStateSwitchSwapTest, ATargetThatNamesNothingIsLoggedAndLeftAlone)
{
    // Removed after the switch was made but before initChilds, so the swap meets a path that leads
    // to nothing.
    destroyObject(at("holder.one"));
    pwtest::LogCapture log;
    ASSERT_EQ(sw->initChilds(), nullptr);
    EXPECT_EQ(at("holder.one"), nullptr);
    ASSERT_NE(at("holder.two"), nullptr);
    // The missing first target does not end the loop: the second one is still replaced.
    EXPECT_EQ(str(at("holder.two")->typeTag), "tpl-a");
    EXPECT_TRUE(log.has("NULL pointer usage detected!"));
    // The tag counts as applied even though one target was passed over.
    EXPECT_EQ(str(sw->currentTag), "tpl-a");
}

} // namespace
