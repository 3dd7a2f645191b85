// The control array: clones of a template, one per object, told their index, title, value
// and value title; the values written back through a values ui-param or kept in the array's
// own "object-value"; the count from a title list, a count ui-param or "object-count".
// The arrays and their clones come from the run-time templates of the tests' document
// "pwtest/control-array.doc", in an editor of the ui-parameter tests whose bridges reach an
// instance of the product's "plugin" template.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Support/ParamValuesTestSupport.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Support/TestSupport.h"
#include "UI/Controls/CControlArray.h"
#include "UI/Params/CDynListObject.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Params/UIParamTestSupport.h"
#include "UI/Views/ViewTestTypes.h"

namespace brv {
void registerTestEmbeddedFiles();
}

using brv::CAttrMap;
using brv::CControlArray;
using brv::CElementValue;
using brv::CObject;
using brv::CString;
using brv::CView;

namespace {

/// Type "test:items": a dynamic list whose list 0 holds texts, with values when given.
class TestItems : public brv::CDynListObject
{
public:
    static CObject* create(brv::CTypeHandlers* handlers) { return withTypeHandlers(new TestItems(), handlers); }
    void getItems(int32_t listId, brv::CStringList& items) override
    {
        for (size_t i = 0; i < texts.size(); ++i) {
            items.append(CString(texts[i].c_str()));
            if (i < values.size())
                itemEntry(listId, static_cast<int32_t>(i)).itemValue = values[i];
        }
    }
    std::vector<std::string> texts;
    std::vector<int32_t> values;
};

/// Type "test:titles": a value list whose items are texts the test gives, taken as they are.
class TestTitles : public brv::CValueList
{
public:
    static CObject* create(brv::CTypeHandlers* handlers) { return withTypeHandlers(new TestTitles(), handlers); }
    brv::CErrorChain* collectValues(brv::CStringList& items) override
    {
        for (const std::string& text : texts)
            items.append(CString(text.c_str()));
        return nullptr;
    }
    std::vector<std::string> texts;
};

std::string text(CObject* object, const char* name)
{
    return pwtest::str(object->getAttrString(CString(name)));
}

CElementValue element(double first)
{
    CElementValue value;
    value.v[0] = first;
    return value;
}

/// The editor: the tests' document under "ui", a root view "ui.win", and the lists and
/// bridges each test adds.
struct ArrayEditor : uiparamtest::ParamEditor
{
    ArrayEditor()
    {
        viewtest::registerViewTypes();
        static std::once_flag once;
        std::call_once(once, [] {
            brv::registerTestEmbeddedFiles();
            delete CObject::registerCreator(CString("test:items"), &TestItems::create, &CObject::buildHandlerMap);
            delete CObject::registerCreator(CString("test:titles"), &TestTitles::create,
                                            &brv::CValueList::buildHandlerMap);
        });
        brv::CErrorChain* error = ui->loadDocument(CString("pwtest/control-array.doc"), false);
        EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error)[0] : "");
        child(ui, "test:dynamic-palette", "palette", {});
        child(ui, "ui:window-shared-data", "window-shared-data", {});
        win = dynamic_cast<CView*>(
            child(ui, "ui:view", "win", {{"is-root-view", "true"}, {"width", "300"}, {"height", "200"}}));
    }

    /// A real parameter "plugin.test.<name>" of one component per element between minimum
    /// and 100, its elements' defaults values, and its bridge "ui.<name>".
    void realParam(const char* name, const std::vector<double>& values, double minimum)
    {
        const std::string path = std::string("plugin.test.") + name;
        brv::CAudioParam* param = instance.params->acquireParam(CString(path.c_str()));
        brv::CAudioParamInfo info;
        info.paramName = CString(path.c_str());
        info.elementSize = 1;
        info.dataType = brv::CAudioParamInfo::kDataTypeNumeric;
        info.isSingleGroup = true;
        info.minValues.append(minimum);
        info.maxValues.append(100);
        brv::CAudioParamInfo::CDefGroup* group = info.appendDefGroup();
        for (double v : values)
            group->values.append(v);
        info.converterNames.append(CString("shared::audio.paramcvt.real"));
        delete info.parseConverterNames();
        valuestest::define(param, info);
        bridge(name, path.c_str());
        pump();
    }

    TestItems* items(const char* name, const std::vector<std::string>& texts, const std::vector<int32_t>& values = {})
    {
        auto* list = dynamic_cast<TestItems*>(child(ui, "test:items", name, {}));
        if (list != nullptr) {
            list->texts = texts;
            list->values = values;
        }
        return list;
    }

    TestTitles* titles(const char* name, const std::vector<std::string>& texts)
    {
        auto* list = dynamic_cast<TestTitles*>(child(ui, "test:titles", name, {}));
        if (list != nullptr)
            setTitles(list, texts);
        return list;
    }

    void setTitles(TestTitles* list, const std::vector<std::string>& texts)
    {
        list->texts = texts;
        EXPECT_EQ(list->updateValues(), nullptr);
    }

    /// An array "ui.win.<name>" from the run-time template tag, with attributes that win
    /// over the template's; lines: where a failing creation's lines go (else a failure).
    CControlArray* array(const char* tag, const char* name, const std::vector<std::pair<const char*, const char*>>& set,
                         std::vector<std::string>* lines = nullptr)
    {
        CAttrMap overrides;
        for (const auto& [key, value] : set)
            overrides.findOrInsertValue(key).setText(CString(value));
        CControlArray* made = nullptr;
        std::vector<std::string> failure =
            pwtest::takeLines(win->createChild(&made, CString(tag), CString(name), true, &overrides, nullptr));
        if (lines != nullptr)
            *lines = failure;
        else
            EXPECT_TRUE(failure.empty()) << testing::PrintToString(failure);
        return made;
    }

    CView* win = nullptr;
};

std::vector<std::string> childNames(CControlArray* array)
{
    std::vector<std::string> names;
    for (CView* clone : array->clones)
        names.push_back(clone != nullptr ? text(clone, "name") : "(none)");
    return names;
}

std::vector<std::string> valueTitles(CControlArray* array)
{
    std::vector<std::string> titles;
    for (CView* clone : array->clones)
        titles.push_back(clone != nullptr ? text(clone, "object-value-title") : "(none)");
    return titles;
}

std::vector<bool> errors(CControlArray* array)
{
    std::vector<bool> states;
    for (CView* clone : array->clones)
        states.push_back(clone != nullptr && clone->isStateActive(CString("error")));
    return states;
}

void popup(CAttrMap& attributes, int32_t index, const std::string& source, bool combine = false)
{
    attributes.findOrInsertValue("index").setInt(index);
    if (!source.empty())
        attributes.findOrInsertValue("source").setText(CString(source.c_str()));
    if (combine)
        attributes.findOrInsertValue("combine-changes").setInt(1);
}

bool disabled(CControlArray* array)
{
    return static_cast<brv::CViewBasePlacement*>(array)->isDisabled;
}

bool logged(const pwtest::LogCapture& log, const std::string& part)
{
    for (const std::string& line : log.lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

std::vector<double> elements(brv::CUIParam* uiParam, int32_t count)
{
    std::vector<double> values;
    for (int32_t i = 0; i < count; ++i)
        values.push_back(uiParam->getValue(i).v[0]);
    return values;
}

} // namespace

// "object-count" makes the clones once, named "object" and the index, each told its index,
// the index from 1 and "?" for a title; -1 and an absent count make none, a count no array
// can show is held and logged.
TEST(CControlArray, ObjectCountMakesNumberedClonesAndIsHeldWithinItsRange)
{
    ArrayEditor editor;
    CControlArray* three = editor.array("test:array", "three", {{"object-count", "3"}});
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(childNames(three), (std::vector<std::string>{"object0", "object1", "object2"}));
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        CView* clone = three->clones[i];
        EXPECT_EQ(clone->parent, three);
        EXPECT_EQ(clone->getAttrInt(CString("object-index")), i);
        EXPECT_EQ(clone->getAttrInt(CString("object-index-incr")), i + 1);
        EXPECT_EQ(text(clone, "object-title"), "?");
    }
    EXPECT_EQ(editor.array("test:array", "none", {{"object-count", "-1"}})->clones.count(), 0);
    EXPECT_EQ(editor.array("test:array", "absent", {})->clones.count(), 0);

    struct Case { const char* count; int32_t made; bool logged; };
    const Case cases[] = {{"256", 256, false}, {"257", 256, true}, {"-2", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        pwtest::LogCapture log;
        CControlArray* array = editor.array("test:array", "held", {{"object-count", c.count}});
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(array->clones.count(), c.made);
        EXPECT_EQ(logged(log, "objects asked for"), c.logged);
        brv::destroyObject(array);
    }
}

// A title list gives the count and the titles: grown, every title is told again; shrunk,
// the leaving clones are hidden and released while the others keep their identity. Titles
// stay the texts the list holds.
TEST(CControlArray, TheTitleListGrowsAndShrinksTheClonesAndTheirTitlesStayText)
{
    ArrayEditor editor;
    TestTitles* titles = editor.titles("titles", {"a", "007", "{*/ui.win name}", "true"});
    CControlArray* array = editor.array("test:array", "array", {{"object-title-list", "ui.titles"}});
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->clones.count(), 4);
    std::vector<std::string> made;
    for (CView* clone : array->clones)
        made.push_back(text(clone, "object-title"));
    EXPECT_EQ(made, (std::vector<std::string>{"a", "007", "{*/ui.win name}", "true"}));
    CView* kept[2] = {array->clones[0], array->clones[1]};
    CView* leaving[2] = {array->clones[2], array->clones[3]};

    editor.setTitles(titles, {"a", "b", "c", "d", "007", "{*/ui.win name}"});
    ASSERT_EQ(array->clones.count(), 6);
    std::vector<std::string> shown;
    for (CView* clone : array->clones)
        shown.push_back(text(clone, "object-title"));
    EXPECT_EQ(shown, (std::vector<std::string>{"a", "b", "c", "d", "007", "{*/ui.win name}"}));

    editor.setTitles(titles, {"x", "y"});
    ASSERT_EQ(array->clones.count(), 2);
    EXPECT_EQ(array->clones[0], kept[0]);
    EXPECT_EQ(array->clones[1], kept[1]);
    EXPECT_EQ(text(kept[1], "object-title"), "y");
    for (CView* clone : leaving)
        EXPECT_TRUE(clone->getAttrBool(CString("is-hidden"))) << "hidden at once, released later";
    // The event bridge releases them on its next delivery.
    editor.pump();
    int32_t objects = 0;
    for (CObject* child : array->children)
        objects += dynamic_cast<CView*>(child) != nullptr ? 1 : 0;
    EXPECT_EQ(objects, 2);
}

// Attribute mode: every clone shows the item of the array's "object-value"; an item's N/A
// mark shows at creation and is stripped at a refresh, which also cuts at the value
// separator; a value without an item, or an item "?", puts the clone in "error" — at
// creation by the range, at a refresh by the title.
TEST(CControlArray, ValueTitlesAtCreationAndAtARefresh)
{
    ArrayEditor editor;
    editor.items("values", {"[N/A]007", "left;l", "?"});
    CControlArray* array = editor.array("test:array", "array",
                                        {{"object-count", "2"}, {"is-attr-mode", "true"}, {"object-value", "0"},
                                         {"object-value-list", "ui.values"}, {"value-separator-char", ";"}});
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(valueTitles(array), (std::vector<std::string>{"[N/A]007", "[N/A]007"})) << "unchanged at creation";
    EXPECT_EQ(text(array->clones[0], "object-value-list"), "ui.values");

    struct Case { int32_t value; const char* title; bool error; };
    const Case cases[] = {{0, "007", false}, {1, "left", false}, {2, "?", true}, {3, "?", true}, {-1, "?", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(array->setAttrInt(CString("object-value"), c.value, true), nullptr);
        ASSERT_EQ(array->updateObjectValues(), nullptr);
        EXPECT_EQ(valueTitles(array), (std::vector<std::string>{c.title, c.title}));
        EXPECT_EQ(errors(array), (std::vector<bool>{c.error, c.error}));
        EXPECT_EQ(array->clones[1]->getAttrInt(CString("object-value")), c.value);
    }

    // At creation the range decides: the item "?" is no error there.
    CControlArray* made = editor.array("test:array", "made",
                                       {{"object-count", "1"}, {"is-attr-mode", "true"}, {"object-value", "2"},
                                        {"object-value-list", "ui.values"}, {"object-tag", "test:array-item-labelled"}});
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->clones.count(), 1);
    auto* label = dynamic_cast<CView*>(made->clones[0]->findObject(CString(".label")));
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->isStateActive(CString("error")));
    ASSERT_EQ(made->updateObjectValues(), nullptr);
    EXPECT_TRUE(label->isStateActive(CString("error"))) << "the state view named by object-state-path";
    EXPECT_FALSE(made->clones[0]->isStateActive(CString("error")));
}

// A value list that tells a change ("dynamic-list-updated") has its new texts shown; one
// that changes without telling keeps showing the texts it gave last.
TEST(CControlArray, AChangeTheValueListTellsReachesTheClones)
{
    ArrayEditor editor;
    TestItems* items = editor.items("items", {"one", "two"});
    CControlArray* array = editor.array("test:array", "array",
                                        {{"object-count", "2"}, {"is-attr-mode", "true"}, {"object-value", "1"},
                                         {"object-value-list", "ui.items"}});
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->updateObjectValues(), nullptr);
    EXPECT_EQ(valueTitles(array), (std::vector<std::string>{"two", "two"}));
    items->texts = {"uno", "dos"};
    ASSERT_EQ(array->updateObjectValues(), nullptr);
    EXPECT_EQ(valueTitles(array), (std::vector<std::string>{"two", "two"}));
    ASSERT_EQ(items->notifyUpdated(), nullptr);
    EXPECT_EQ(valueTitles(array), (std::vector<std::string>{"dos", "dos"}));
}

// Parameter mode with a minimum of 1 and an identity map: picking position 2 for object 1
// writes 3.0 into element 1, and the clones then show item 2 for it. Unique values zero the
// others; a disabled update writes nothing; no source is object 0; an object index below 0
// changes nothing.
TEST(CControlArray, APickInParameterModeWritesTheMappedValueOfTheSourcesObject)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, const char*>> extra;
        const char* source;       // "" for none
        std::vector<double> after;
    };
    const Case cases[] = {
        {"the source's object", {}, "object1", {1, 3, 3}},
        {"unique values", {{"is-unique-values-only", "true"}}, "object1", {1, 3, 0}},
        {"values not updated", {{"is-disable-values-update", "true"}}, "object1", {1, 1, 3}},
        {"no source", {}, "", {3, 1, 3}},
        {"a source below object 0", {}, "negative", {1, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArrayEditor editor;
        editor.realParam("values", {1, 1, 3}, 1);
        editor.items("items", {"zero", "one", "two", "three"}, {0, 1, 2, 3});
        std::vector<std::pair<const char*, const char*>> set = {{"object-count", "3"},
                                                                {"object-value-list", "ui.items"}};
        set.insert(set.end(), c.extra.begin(), c.extra.end());
        CControlArray* array = editor.array("test:values-array", "array", set);
        ASSERT_NE(array, nullptr);
        ASSERT_NE(array->valuesParam, nullptr);
        ASSERT_EQ(array->clones.count(), 3);
        EXPECT_EQ(valueTitles(array), (std::vector<std::string>{"zero", "zero", "two"}));
        editor.child(array, "core:object", "negative", {{"object-index", "-1"}});

        std::string source;
        if (std::string(c.source) == "object1")
            source = pwtest::str(array->clones[1]->fullName);
        else if (!std::string(c.source).empty())
            source = std::string(".") + c.source;
        CAttrMap result;
        popup(result, 2, source);
        ASSERT_EQ(array->runEvent(CString("popup-result"), result), nullptr);
        editor.pump();
        EXPECT_EQ(elements(array->valuesParam, 3), c.after);
        if (std::string(c.what) == "the source's object") {
            EXPECT_EQ(valueTitles(array), (std::vector<std::string>{"zero", "two", "two"}));
        }
    }
}

// A pick writes one undo entry: the ui-param's own change, or with "combine-changes" the
// change group's, named after the group.
TEST(CControlArray, APickIsOneUndoEntryAlsoWhenCombined)
{
    for (bool combine : {false, true}) {
        SCOPED_TRACE(combine);
        ArrayEditor editor;
        editor.realParam("values", {1, 1}, 1);
        editor.items("items", {"zero", "one", "two"});
        CControlArray* array = editor.array("test:values-array", "array",
                                            {{"object-count", "2"}, {"object-value-list", "ui.items"},
                                             {"interface-client", "ui.interface-client"}});
        ASSERT_NE(array, nullptr);
        const int32_t before = editor.client->undoHistoryNames.count();
        CAttrMap result;
        popup(result, 1, pwtest::str(array->clones[1]->fullName), combine);
        ASSERT_EQ(array->runEvent(CString("popup-result"), result), nullptr);
        editor.pump();
        EXPECT_EQ(elements(array->valuesParam, 2), (std::vector<double>{1, 2}));
        EXPECT_EQ(editor.client->undoHistoryNames.count(), before + 1);
    }
}

// Without a value list the picked position cannot be mapped: the pick is dropped and logged.
TEST(CControlArray, APickWithoutAValueListIsDroppedAndLogged)
{
    ArrayEditor editor;
    editor.realParam("values", {1, 1}, 1);
    CControlArray* array = editor.array("test:values-array", "array", {{"object-count", "2"}});
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(valueTitles(array), (std::vector<std::string>{"?", "?"}));
    pwtest::LogCapture log;
    CAttrMap result;
        popup(result, 1, pwtest::str(array->clones[1]->fullName));
    ASSERT_EQ(array->runEvent(CString("popup-result"), result), nullptr);
    editor.pump();
    EXPECT_TRUE(logged(log, "without a value list is dropped"));
    EXPECT_EQ(elements(array->valuesParam, 2), (std::vector<double>{1, 1}));
}

// Attribute mode: a pick sets the array's "object-value" to the mapped value, refreshes the
// clones, and runs the array's "popup-result" commands with "object-value" and
// "object-value-string" added.
TEST(CControlArray, APickInAttributeModeSetsTheValueAndRunsTheCommands)
{
    ArrayEditor editor;
    editor.items("items", {"a", "b", "007"}, {0, 2, 1});
    CControlArray* array = editor.array("test:array", "array",
                                        {{"object-count", "2"}, {"is-attr-mode", "true"},
                                         {"object-value-list", "ui.items"}});
    ASSERT_NE(array, nullptr);
    CObject* target = editor.child(editor.ui, "core:object", "target", {});
    editor.child(array, "ui:view-command", "forward",
                 {{"on-event", "popup-result"}, {"set-attr", "seen"}, {"set-attr-target", "ui.target"},
                  {"set-attr-value", "picked"}});
    CAttrMap result;
        popup(result, 1, "");
    ASSERT_EQ(array->runEvent(CString("popup-result"), result), nullptr);
    EXPECT_EQ(array->getAttrInt(CString("object-value")), 2) << "item 1 maps to 2";
    EXPECT_EQ(valueTitles(array), (std::vector<std::string>{"007", "007"}));
    EXPECT_EQ(result.find(CString("object-value"))->value.getText(), CString("2"));
    EXPECT_EQ(pwtest::str(result.find(CString("object-value-string"))->value.getText()), "007");
    EXPECT_EQ(text(target, "seen"), "picked");
}

// A text is looked up among the items: the first exact match gives "object-value" its
// position; no match leaves it and still refreshes.
TEST(CControlArray, AValueIsSetByItsText)
{
    ArrayEditor editor;
    editor.items("items", {"Left", "Right", "right", "", "Right"});
    CControlArray* array = editor.array("test:array", "array",
                                        {{"object-count", "1"}, {"is-attr-mode", "true"}, {"object-value", "4"},
                                         {"object-value-list", "ui.items"}});
    ASSERT_NE(array, nullptr);
    struct Case { const char* string; int32_t value; };
    const Case cases[] = {{"Right", 1}, {"RIGHT", 1}, {"Left", 0}, {"nowhere", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.string);
        CAttrMap attributes;
        attributes.findOrInsertValue("string").setText(CString(c.string));
        ASSERT_EQ(array->runEvent(CString("set-object-value-by-string"), attributes), nullptr);
        EXPECT_EQ(array->getAttrInt(CString("object-value")), c.value);
        EXPECT_EQ(text(array->clones[0], "object-value-title"), c.value == 1 ? "Right" : "Left");
    }
}

// A toggle moves an element to its reference value and remembers the value; a second toggle
// brings it back. Each "element" keeps remembered values of its own.
TEST(CControlArray, ToggleTwiceRestoresTheValueRememberedPerElement)
{
    ArrayEditor editor;
    editor.realParam("values", {5, 6, 7}, 1);
    editor.items("items", {"a"});
    CControlArray* array = editor.array("test:values-array", "array", {{"object-count", "3"}});
    ASSERT_NE(array, nullptr);
    brv::CUIParam* values = array->valuesParam;
    ASSERT_NE(values, nullptr);
    // The references are the defaults (5, 6, 7); the values move away from them.
    values->setValue(2, element(9), -1);
    values->setValue(1, element(8), -1);
    editor.pump();
    ASSERT_EQ(elements(values, 3), (std::vector<double>{5, 8, 9}));

    auto toggle = [&](int32_t index) {
        CAttrMap attributes;
        attributes.findOrInsertValue("object-index").setInt(index);
        ASSERT_EQ(array->runEvent(CString("toggle-default-value"), attributes), nullptr);
        editor.pump();
    };
    toggle(2);
    EXPECT_EQ(elements(values, 3), (std::vector<double>{5, 8, 7}));
    ASSERT_EQ(array->setAttrInt(CString("element"), 1, true), nullptr);
    toggle(1);
    EXPECT_EQ(elements(values, 3), (std::vector<double>{5, 6, 7}));
    ASSERT_EQ(array->setAttrInt(CString("element"), 0, true), nullptr);
    toggle(2);
    EXPECT_EQ(elements(values, 3), (std::vector<double>{5, 6, 9})) << "element 0's remembered value";
    ASSERT_EQ(array->setAttrInt(CString("element"), 1, true), nullptr);
    toggle(1);
    EXPECT_EQ(elements(values, 3), (std::vector<double>{5, 8, 9})) << "element 1's remembered value";
    toggle(-1);
    toggle(1000000);
    EXPECT_EQ(elements(values, 3), (std::vector<double>{5, 8, 9})) << "an index without an element";
}

// The count ui-param rounds halves away from zero; a count that is no number, below zero or
// beyond the limit is held and logged.
TEST(CControlArray, TheCountUIParamIsRoundedAndHeld)
{
    ArrayEditor editor;
    editor.realParam("count", {1}, -1000);
    CControlArray* array = editor.array("test:count-array", "array", {{"object-count", "5"}});
    ASSERT_NE(array, nullptr);
    ASSERT_NE(array->countParam, nullptr);
    EXPECT_EQ(array->clones.count(), 1) << "the count ui-param wins over object-count";
    struct Case { double count; int32_t made; bool logged; };
    const Case cases[] = {{2.5, 3, false}, {2.4, 2, false}, {-3, 0, true}, {4, 4, false}, {99, 99, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        pwtest::LogCapture log;
        array->countParam->setValue(0, element(c.count), -1);
        editor.pump();
        EXPECT_EQ(array->clones.count(), c.made);
        EXPECT_EQ(logged(log, "objects asked for"), c.logged);
    }
    pwtest::LogCapture log;
    ASSERT_EQ(array->changeObjectCount(100000), nullptr);
    EXPECT_EQ(array->clones.count(), CControlArray::kMaxObjects);
    EXPECT_TRUE(logged(log, "objects asked for"));
}

// Only ui-params of the three names bind; the array is disabled while a bound one is
// inactive, and while "is-disabled" holds whatever the ui-params do.
TEST(CControlArray, UIParamsBindByNameAndTheirActivityDisablesTheArray)
{
    ArrayEditor editor;
    editor.realParam("values", {1, 1}, 1);
    CControlArray* misnamed = editor.array("test:misnamed-array", "misnamed", {{"object-count", "1"}});
    ASSERT_NE(misnamed, nullptr);
    EXPECT_EQ(misnamed->valuesParam, nullptr);
    CControlArray* array = editor.array("test:values-array", "array", {{"object-count", "2"}});
    ASSERT_NE(array, nullptr);
    ASSERT_NE(array->valuesParam, nullptr);
    EXPECT_FALSE(disabled(array));
    ASSERT_EQ(array->valuesParam->setAttrInt(CString("element"), -1, true), nullptr);
    EXPECT_TRUE(disabled(array)) << "a negative element makes the ui-param inactive";
    ASSERT_EQ(array->valuesParam->setAttrInt(CString("element"), 0, true), nullptr);
    EXPECT_FALSE(disabled(array));
    ASSERT_EQ(array->setAttrText(CString("is-disabled"), CString("true"), true), nullptr);
    EXPECT_TRUE(disabled(array));
    ASSERT_EQ(array->valuesParam->setAttrInt(CString("element"), -1, true), nullptr);
    ASSERT_EQ(array->valuesParam->setAttrInt(CString("element"), 0, true), nullptr);
    EXPECT_TRUE(disabled(array));
}

// A clone that is not a view fails the grow and leaves its slot empty; refreshes and a
// shrink pass over empty slots.
TEST(CControlArray, AGrowThatFailsLeavesEmptySlotsThatLaterPassesSkip)
{
    ArrayEditor editor;
    editor.items("items", {"a"});
    std::vector<std::string> lines;
    CControlArray* array = editor.array("test:array", "array",
                                        {{"object-count", "2"}, {"object-tag", "test:array-no-view"},
                                         {"is-attr-mode", "true"}, {"object-value-list", "ui.items"}},
                                        &lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Object is not a view.");
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(childNames(array), (std::vector<std::string>{"(none)", "(none)"}));
    EXPECT_EQ(array->updateObjectValues(), nullptr);
    EXPECT_EQ(array->changeObjectCount(0), nullptr);
    EXPECT_EQ(array->clones.count(), 0);
}

// Without "object-tag" the array refuses to start.
TEST(CControlArray, AnArrayWithoutAnObjectTagFails)
{
    ArrayEditor editor;
    std::vector<std::string> lines;
    editor.array("test:array", "array", {{"object-tag", ""}}, &lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Object tag not defined.");
}
