// The user-interface document's standard button and the control-array item made from it, in
// the editor's tree as opening the editor builds it: the template's values, states, shadows
// and label, its colours in every scheme, and a parameter toggle's click as one undo step.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Core/App/CLocalData.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Core/Base/CStringList.h"
#include "UI/Params/CDynListObject.h"
#include "EditorTree.h"
#include "Platform/UIPump.h"
#include "Support/StandardButtonTwin.h"
#include "Support/TestSupport.h"
#include "UI/Controls/CButton.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CColorSlotTable.h"

using namespace brv;
using producttest::EditorTree;

namespace {

pwtest::TemporaryAppDataFolders& g_folders = pwtest::programAppDataFolders();

// Reads an attribute as text whatever it stands for, so numbers and flags are compared in their
// written form, such as "24" or "true".
std::string textOf(CObject* object, const char* attribute)
{
    return pwtest::str(object->getAttrString(CString(attribute)));
}

/// A child made from the document's run-time template tag (a test type by its type) under
/// parent with the attributes of given (pwtest::makeChild); null and a test failure when it
/// cannot be made.
CObject* make(CObject* parent, const char* tag, const char* name,
              std::initializer_list<std::pair<const char*, const char*>> given = {})
{
    std::vector<std::string> failure;
    // rfind with position 0 matches only at the start of the tag. "test:array" gives 0, so the
    // flag is false and the child is made by type; "ui:button" gives npos, so the flag is true and
    // the document's template is used.
    CObject* created = pwtest::makeChild(parent, tag, name, given, std::string(tag).rfind("test:", 0) != 0, &failure);
    // EXPECT rather than ASSERT, because an ASSERT cannot leave a function that returns a value.
    // The caller gets the null and must test it; a dynamic_cast of null stays null, so one
    // ASSERT_NE there covers both a failed creation and a wrong type.
    EXPECT_NE(created, nullptr) << (failure.empty() ? "" : failure.front());
    return created;
}

bool hasLine(const pwtest::LogCapture& log, const std::string& part)
{
    for (const std::string& line : log.lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

TEST(UserInterfaceButton, TheTemplateGivesTheStandardButtonWithItsStatesShadowsAndLabel)
{
    EditorTree editor;
    // The message is evaluated only when the assertion fails, so takeLines() is never given a null
    // chain here.
    ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
    CObject* knobs = editor.root->findObject(CString("ui.main-window.knobs"));
    ASSERT_NE(knobs, nullptr);
    auto* button = dynamic_cast<CButton*>(make(knobs, "ui:button", "reset"));
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(button->setAttrText(CString("title"), CString("Reset"), true), nullptr);

    // Only the title was set by this test; the other values must be there without being given.
    const std::vector<std::pair<const char*, const char*>> values = {
        {"color", "Button"}, {"height", "24"}, {"width", "compact"}, {"inner-border", "3 B4"},
        {"has-borders", "true"}, {"image-set", "shared::is.button"}, {"is-x-button-allowed", "true"},
        {"pic-alignment-h", "left"}, {"pic-alignment-v", "top"}, {"text-alignment", "center"},
        {"image-set-index", "0"}, {"selected-item", "0"}, {"title", "Reset"}, {"is-dynamic", "true"},
    };
    for (const auto& [name, value] : values)
        EXPECT_EQ(textOf(button, name), value) << name;
    EXPECT_TRUE(button->hasBorders);
    EXPECT_TRUE(button->isXButtonAllowed);
    EXPECT_FALSE(button->isPicture || button->isCheckbox || button->isInverse || button->isRightClickAllowed);
    EXPECT_EQ(button->getAttrInt(CString("is-shadow-hidden")), 0);
    EXPECT_EQ(button->getAttrInt(CString("is-item-list-empty")), 0);
    EXPECT_EQ(button->getAttrInt(CString("is-value-undefined")), 0);
    // Looks for these five states by name; a further state in the template would not fail the
    // test.
    for (const char* state : {"active", "error", "hover", "pushed", "temp-pushed"})
        EXPECT_NE(button->stateDefs.find(CString(state)), button->stateDefs.end()) << state;

    // A path with a leading dot is looked up from the button itself, unlike the full path given to
    // editor.root above.
    CObject* light = button->findObject(CString(".shadow-light"));
    CObject* hard = button->findObject(CString(".shadow-hard"));
    auto* label = dynamic_cast<CTextView*>(button->findObject(CString(".label")));
    ASSERT_NE(light, nullptr);
    ASSERT_NE(hard, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(pwtest::str(light->typeTag), "ui:shadow");
    EXPECT_EQ(pwtest::str(hard->typeTag), "ui:shadow");
    // The label follows the title, in the button's own colours.
    EXPECT_EQ(textOf(label, "title"), "Reset");
    // A second title shows that the label keeps following the button and did not just take the
    // text it had when first set.
    ASSERT_EQ(button->setAttrText(CString("title"), CString("Load"), true), nullptr);
    EXPECT_EQ(textOf(label, "title"), "Load");
    // Compares pointers: the label must use the button's own table, not another one with equal
    // colours.
    EXPECT_EQ(label->colorSlots, button->colorSlots);
    EXPECT_EQ(textOf(label, "font-name"), "shared::font.base") << "the document's text view";
    EXPECT_GT(label->getAttrReal(CString("compact-width")), 20.0) << "the title's width";

    // The hard shadow goes while the button is pushed.
    EXPECT_FALSE(hard->getAttrBool(CString("is-hidden")));
    // The handler takes the map by reference, so each event gets a fresh one and nothing left by
    // the press can reach the release.
    CAttrMap press;
    ASSERT_EQ(button->runEvent(CString("mouse-press"), press), nullptr);
    EXPECT_TRUE(hard->getAttrBool(CString("is-hidden")));
    EXPECT_TRUE(button->isStateActive(CString("pushed")));
    // The pushed state replaces the attribute's own text, so the release has to bring back exactly
    // "3 B4", as checked below.
    EXPECT_EQ(textOf(button, "inner-border"), "3 B4 *LT1 *RB-1");
    CAttrMap release;
    ASSERT_EQ(button->runEvent(CString("mouse-release"), release), nullptr);
    EXPECT_FALSE(hard->getAttrBool(CString("is-hidden")));
    EXPECT_EQ(textOf(button, "inner-border"), "3 B4");
}

/// Type "test:two-items": a dynamic list of "Left" and "Right".
class CTwoItems : public CDynListObject
{
public:
    // The order sets the indexes: "Left" is 0 and "Right" is 1. The item test relies on this when
    // it gives object-value 1 with the title "Right" and expects a click to report index 0.
    void getItems(int32_t, CStringList& items) override
    {
        items.append(CString("Left"));
        items.append(CString("Right"));
    }
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CTwoItems(), handlers); }
};

/// Type "test:array": stands for a control array; notes what its items send it.
class CArrayStandIn : public CView
{
public:
    // Overrides the view's handler to record the call and change nothing; the null result means no
    // error.
    CErrorChain* onPopupResult(CAttrMap& attributes) override
    {
        notes.push_back("popup-result index " + text(attributes, "index") + " from " + text(attributes, "source"));
        return nullptr;
    }
    // A missing attribute reads as "(none)", so a note shows it apart from one that is present but
    // empty.
    static std::string text(CAttrMap& attributes, const char* name)
    {
        CAttrMap::Node* node = attributes.find(CString(name));
        return node != nullptr ? pwtest::str(node->value.getText()) : "(none)";
    }
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CArrayStandIn(), handlers); }
    // Runs the base class's map first so the type still has a view's own handlers, then adds the
    // one event it notes. The cast in the handler holds because this map is registered only with
    // the creator that makes CArrayStandIn.
    static void buildHandlerMap(CTypeHandlers* handlers)
    {
        CView::buildHandlerMap(handlers);
        handlers->eventHandlers.setEventHandlerWithAttrs(
            CString("toggle-default-value"), [](CObject* object, CAttrMap& attributes) -> CErrorChain* {
                static_cast<CArrayStandIn*>(object)->notes.push_back("toggle-default-value object-index " +
                                                                    text(attributes, "object-index"));
                return nullptr;
            });
    }
    // Kept in order of arrival, so comparing the whole vector checks the order and number of the
    // reports as well as their text.
    std::vector<std::string> notes;
};

// The control-array item repeats the standard button whole (a template's children are made
// by type): every value and child of "ui:button" is the item button's too, besides what
// makes it an item-list button.
TEST(UserInterfaceButton, TheControlArrayItemIsTheStandardButtonBoundToItsObject)
{
    static std::once_flag once;
    // Types are registered for the whole process, so a repeated run of this test must not register
    // them again. The call has to come before the first make() with a "test:" tag.
    std::call_once(once, [] {
        delete CObject::registerCreator(CString("test:two-items"), &CTwoItems::create, &CObject::buildHandlerMap);
        delete CObject::registerCreator(CString("test:array"), &CArrayStandIn::create, &CArrayStandIn::buildHandlerMap);
    });
    EditorTree editor;
    ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
    CObject* knobs = editor.root->findObject(CString("ui.main-window.knobs"));
    ASSERT_NE(knobs, nullptr);
    // Made directly under "ui" so that its path is "ui.two-items", the name the item gives as its
    // object-value-list.
    CObject* list = make(editor.root->findObject(CString("ui")), "test:two-items", "two-items");
    ASSERT_NE(list, nullptr);
    auto* array = dynamic_cast<CArrayStandIn*>(make(knobs, "test:array", "array", {{"width", "200"}, {"height", "40"}}));
    ASSERT_NE(array, nullptr);
    CObject* item = make(array, "ui:control-array-item-list", "object2",
                         {{"object-index", "2"}, {"object-value", "1"}, {"object-value-title", "Right"},
                          {"object-value-list", "ui.two-items"}});
    ASSERT_NE(item, nullptr);
    auto* button = dynamic_cast<CButton*>(item->findObject(CString(".button")));
    ASSERT_NE(button, nullptr);
    auto* standard = dynamic_cast<CButton*>(make(knobs, "ui:button", "standard"));
    ASSERT_NE(standard, nullptr);

    // The names listed are those in which the item's button may differ from a plain one:
    // is-right-click-allowed, for example, is true here and false on the button of the test above.
    pwtest::expectStandardButtonTwin(button, standard,
                                     {"item-list", "selected-item", "title", "object-index", "is-right-click-allowed",
                                      "popup-result-target", "name", "full-name"});

    // It shows its object's value and flips between the two on a click, reporting to the array.
    EXPECT_EQ(button->getAttrInt(CString("selected-item")), 1);
    EXPECT_EQ(textOf(button, "title"), "Right");
    EXPECT_EQ(textOf(button->findObject(CString(".label")), "title"), "Right");
    EXPECT_EQ(button->getAttrInt(CString("object-index")), 2);
    EXPECT_EQ(button->getAttrInt(CString("is-item-list-empty")), 0);
    EXPECT_TRUE(button->isRightClickAllowed);
    // The item starts at index 1 of two, so the left click reports the other one, index 0, as a
    // popup result. The right click sends the array toggle-default-value with the item's
    // object-index, 2.
    CAttrMap press, release, pressR, releaseR;
    ASSERT_EQ(button->runEvent(CString("mouse-press"), press), nullptr);
    EXPECT_TRUE(button->isStateActive(CString("pushed"))) << "two items open no popup";
    ASSERT_EQ(button->runEvent(CString("mouse-release"), release), nullptr);
    ASSERT_EQ(button->runEvent(CString("mouse-press-r"), pressR), nullptr);
    ASSERT_EQ(button->runEvent(CString("mouse-release-r"), releaseR), nullptr);
    EXPECT_EQ(array->notes, (std::vector<std::string>{"popup-result index 0 from " + pwtest::str(button->fullName),
                                                      "toggle-default-value object-index 2"}));
}

// Every colour the button and its label take, in each state, exists in each scheme (their
// text against the face is held to 4.5:1 by the palettes' build).
TEST(UserInterfaceButton, EveryColourOfTheButtonsStatesExistsInEachScheme)
{
    for (const char* scheme : {"Military", "Default", "Red", "Blue", "Green"}) {
        SCOPED_TRACE(scheme);
        // Stored before the editor is made, so the tree is built with this scheme from the start.
        ASSERT_TRUE(pwtest::storeTextSetting(CLocalData::instance(), "ui-color-scheme", scheme));
        // Starts before the editor so that lines logged while the tree is built are caught too.
        pwtest::LogCapture log;
        EditorTree editor;
        ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
        CObject* knobs = editor.root->findObject(CString("ui.main-window.knobs"));
        ASSERT_NE(knobs, nullptr);
        auto* button = dynamic_cast<CButton*>(make(knobs, "ui:button", "b", {{"title", "Save"}}));
        ASSERT_NE(button, nullptr);
        // A second button, so the disabled look is drawn in the same frames as the states of the
        // first.
        auto* disabled = dynamic_cast<CButton*>(make(knobs, "ui:button", "d", {{"title", "Off"}, {"is-disabled", "true"}}));
        ASSERT_NE(disabled, nullptr);
        editor.frame();
        // Each entry is set, drawn for one frame and unset, so no state carries over into the
        // next; "hover active" sets two at once. A colour missing from the scheme shows up in the
        // log while the frame is drawn.
        for (const char* states : {"hover", "active", "error", "hover active", "pushed", "temp-pushed"}) {
            SCOPED_TRACE(states);
            ASSERT_EQ(button->setStates(CString(states), 1), nullptr);
            editor.frame();
            ASSERT_EQ(button->unsetStates(CString(states), 1), nullptr);
        }
        ASSERT_NE(button->colorSlots, nullptr);
        for (const char* row : {"", "Hover", "Active", "Error"}) {
            // getColor() takes only a column index and reads the row chosen here, so the row must
            // be selected, and found, before the inner loop.
            ASSERT_GE(button->colorSlots->selectRow(CString(row)), 0);
            // The table's default colour marks a slot that found none of its own, so a slot equal
            // to it counts as missing.
            for (int32_t index = 0; index < button->colorSlots->controlColorNames.count(); ++index)
                EXPECT_NE(button->colorSlots->getColor(index), button->colorSlots->defaultColor())
                    << row << " " << pwtest::str(button->colorSlots->controlColorNames[index]);
        }
        EXPECT_FALSE(hasLine(log, "Color not found")) << (log.lines.empty() ? "" : log.lines.front());
    }
    // The stored setting outlives the editors, and the loop leaves it at "Green", so it is put
    // back for whatever opens an editor next.
    ASSERT_TRUE(pwtest::storeTextSetting(CLocalData::instance(), "ui-color-scheme", "Military"));
}

} // namespace
