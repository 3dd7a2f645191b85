// The small views bound to the product's services, in the view tests' trees: the group label
// that names the channels feeding the selected group, and the undo history's buttons and
// change log.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Core/Base/CStringList.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CHandlerMap.h"
#include "ControlsTestSupport.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Support/TestSupport.h"
#include "InterfaceTestSupport.h"
#include "Other/Interface/CAudioInterfaceClient.h"
#include "Other/Interface/CParamInterfaceClientConnector.h"
#include "UI/Controls/CGroupLabel.h"
#include "UI/Controls/CHistory.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/ViewTestTypes.h"

using namespace brv;
using controlstest::makeChild;
using pwtest::str;

namespace {

// Makes the view classes available to makeChild under their type names. The shared view types are
// requested on each call, while the four controls go into the registry once per process, since
// both fixtures call this from SetUp before each of their tests.
void registerTypes()
{
    viewtest::registerViewTypes();
    static std::once_flag once;
    std::call_once(once, [] {
        const CTypeRegistryRow rows[] = {
            {"ui:group-label", &CGroupLabel::create, &CGroupLabel::buildHandlerMap},
            {"ui:history", &CHistory::create, &CHistory::buildHandlerMap},
            {"ui:textview", &CTextView::create, &CTextView::buildHandlerMap},
            {"ui:value-list-manual", &CValueList::create, &CValueList::buildHandlerMap},
        };
        // A row pairs the factory that builds the object with the builder of its handler map, so a
        // type name brings both. The pointer registerCreator returns is deleted at once; deleting
        // null is harmless.
        for (const CTypeRegistryRow& row : rows)
            delete CObject::registerCreator(CString(row.typeName), row.factory, row.builder);
    });
}

std::string textOf(CObject* object, const char* attribute)
{
    return str(object->getAttrString(CString(attribute)));
}

// ---------------------------------------------------------------------------------------
// Group label

/// A group label whose list (unless withList is false) and arrows are made in initContent,
/// as the document makes them before the label's initChilds; the list starts with values.
class CTestGroupLabel : public CGroupLabel
{
public:
    // Static because the factory receives nothing but the handlers: what initContent needs has to
    // be in place before the label is created. make() sets both fields just before it calls
    // makeChild.
    static bool withList;
    static std::vector<const char*> values;
    CErrorChain* initContent() override
    {
        // The base content comes first, and its error is passed on before any child of the test is
        // made.
        if (CErrorChain* error = CGroupLabel::initContent())
            return error;
        if (withList) {
            auto* list = dynamic_cast<CValueList*>(makeChild(this, "ui:value-list-manual", "audio-routing-labels"));
            // The cast gives null both when no child was made and when the child is of another
            // type, so the values are skipped in either case.
            if (list != nullptr)
                for (const char* value : values) {
                    // values and texts are parallel arrays: entry i of one belongs to entry i of
                    // the other, so both get the same string. Appending to them directly sends no
                    // values-changed event.
                    list->values.append(CString(value));
                    list->texts.append(CString(value));
                }
        }
        makeChild(this, "ui:view", "auto-scroll-arrow-left", {{"placement", "overlay"}, {"width", "10"}});
        makeChild(this, "ui:view", "auto-scroll-arrow-right", {{"placement", "overlay"}, {"width", "10"}});
        return nullptr;
    }
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CTestGroupLabel(), handlers); }
};
bool CTestGroupLabel::withList = true;
std::vector<const char*> CTestGroupLabel::values;

class GroupLabel : public ::testing::Test
{
protected:
    // The test label is registered with the handler map of CGroupLabel itself, so the events it
    // answers are the product's and only its content differs. It has its own once flag, separate
    // from the one in registerTypes.
    void SetUp() override
    {
        registerTypes();
        static std::once_flag once;
        std::call_once(once, [] {
            delete CObject::registerCreator(CString("test:group-label"), &CTestGroupLabel::create,
                                            &CGroupLabel::buildHandlerMap);
        });
    }
    // withList outlives the fixture because it is static; without this reset, a test that turned
    // it off would leave its setting behind. values needs no reset, as make() overwrites it on
    // each call.
    void TearDown() override { CTestGroupLabel::withList = true; }

    CGroupLabel* make(const std::vector<const char*>& values, bool withList = true)
    {
        // Both statics have to be written before makeChild, which runs initContent while it
        // creates the label.
        CTestGroupLabel::values = values;
        CTestGroupLabel::withList = withList;
        auto* label = dynamic_cast<CGroupLabel*>(
            makeChild(views.root, "test:group-label", "group-label",
                      {{"width", "100%"}, {"is-read-only", "true"}, {"is-text-wrapped", "false"},
                       {"text-alignment", "left"}, {"timer-tag", "core:timer"},
                       {"audio-routing-labels", ".audio-routing-labels"}}));
        // The list is looked up through the label, by the same relative name the label's attribute
        // uses. It becomes null if there is no label or no list, and after a second make() it
        // refers to the newer label's list.
        list = label != nullptr ? dynamic_cast<CValueList*>(label->findObject(CString(".audio-routing-labels")))
                                : nullptr;
        return label;
    }
    /// Puts values in the list without telling anyone.
    void setValues(const std::vector<const char*>& values)
    {
        // Both arrays are emptied and refilled together to keep their entries paired. This needs a
        // list, so it can't follow make() with withList off.
        list->values.clear();
        list->texts.clear();
        for (const char* value : values) {
            list->values.append(CString(value));
            list->texts.append(CString(value));
        }
    }

    viewtest::ViewTree views;
    CValueList* list = nullptr;
};

TEST_F(GroupLabel, TheTitleJoinsTheListsValuesOrSaysNoActiveChannels)
{
    struct Case
    {
        std::vector<const char*> values;
        const char* title;
    };
    // Names are joined with a comma and a space, without one after the last: "In 1", "In 2", "Side
    // L" gives two separators, and "Only" gives none. The last two rows hold text that could pass
    // for a number or a reference: "007" must not turn into 7, and the braces must come through
    // unresolved.
    const Case cases[] = {
        {{}, "No active channels"},
        {{"X", "Y"}, "X, Y"},
        {{"In 1", "In 2", "Side L"}, "In 1, In 2, Side L"},
        {{"Only"}, "Only"},
        {{"", ""}, ", "},
        {{""}, "No active channels"},
        {{"007"}, "007"},
        {{"{*/ui.x y}", "[B]x"}, "{*/ui.x y}, [B]x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        CGroupLabel* label = make(c.values);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(textOf(label, "title"), c.title) << "shown once the children are ready";
        // Looks at the attribute entry itself, because the string from textOf can't show whether
        // the value was stored as a literal.
        auto* title = label->attributes.find(CString("title"));
        ASSERT_NE(title, nullptr);
        EXPECT_TRUE(title->value.isLiteral()) << "a channel name is never read as a number or a reference";
        // Removes the label so that the next case is built from nothing and can't inherit this
        // title.
        destroyObject(label);
    }
}

TEST_F(GroupLabel, EveryValuesChangedRebuildsTheTitle)
{
    CGroupLabel* label = make({"A"});
    ASSERT_NE(label, nullptr);
    ASSERT_NE(list, nullptr);
    // The arrays now differ from the title on purpose: the next check reads the old "A", and the
    // one after the event reads "B, C".
    setValues({"B", "C"});
    EXPECT_EQ(textOf(label, "title"), "A") << "only the list's event rebuilds it";
    ASSERT_EQ(list->sendEvent(CString("values-changed")), nullptr);
    EXPECT_EQ(textOf(label, "title"), "B, C");
    // The same values again: rebuilt all the same (a title written by hand goes).
    ASSERT_EQ(label->setAttrText(CString("title"), CString("stale"), true), nullptr);
    ASSERT_EQ(list->sendEvent(CString("values-changed")), nullptr);
    EXPECT_EQ(textOf(label, "title"), "B, C");
    // Going from two values to none shows that the fallback text is also chosen on a rebuild, not
    // just when the label is created.
    setValues({});
    ASSERT_EQ(list->sendEvent(CString("values-changed")), nullptr);
    EXPECT_EQ(textOf(label, "title"), "No active channels");
}

TEST_F(GroupLabel, WithoutItsListTheLabelKeepsItsTitleAndTheReferenceLogs)
{
    // The capture starts before the label is made, so it holds what is logged both while the label
    // is created and when the event runs.
    pwtest::LogCapture log;
    CGroupLabel* label = make({}, false);
    ASSERT_NE(label, nullptr);
    // With no list to read, the title is left unset. "No active channels" is reserved for a list
    // that was found and has nothing to show.
    EXPECT_EQ(textOf(label, "title"), "");
    ASSERT_EQ(label->setAttrText(CString("title"), CString("Kept"), true), nullptr);
    // The event is run on the label directly, since there is no list here that could send
    // values-changed.
    ASSERT_EQ(label->runEvent(CString("audio-routing-change")), nullptr);
    EXPECT_EQ(textOf(label, "title"), "Kept");
    bool logged = false;
    for (const std::string& line : log.lines)
        logged = logged || line.find("Target object not found") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(GroupLabel, TheLabelAnswersItsTwoEventsBesidesTheTextViewsAndATextViewAnswersNeither)
{
    CGroupLabel* label = make({"A"});
    ASSERT_NE(label, nullptr);
    // A plain text view serves as the baseline: the two events must be additions of the label, not
    // something it inherits.
    auto* plain = dynamic_cast<CTextView*>(makeChild(views.root, "ui:textview", "plain", {{"title", "t"}}));
    ASSERT_NE(plain, nullptr);
    for (const char* event : {"auto-scroll-timer", "audio-routing-change"}) {
        EXPECT_NE(label->eventHandlers->find(CString(event)), nullptr) << event;
        EXPECT_EQ(plain->eventHandlers->find(CString(event)), nullptr) << event;
    }
    // Everything a text view answers, the label answers too.
    int32_t shared = 0;
    for (CHandlerMap::Node* entry : *plain->eventHandlers) {
        EXPECT_NE(label->eventHandlers->find(entry->key), nullptr) << str(entry->key);
        ++shared;
    }
    // If the text view had no handlers, the loop above would pass without checking anything; this
    // count rules that out.
    EXPECT_GT(shared, 0);
}

// ---------------------------------------------------------------------------------------
// Undo history

/// The connector a history test's client sends through: keeps each request's command and
/// its first 32-bit field.
class RecordingConnector : public CParamInterfaceClientConnector
{
public:
    // Records the request as text and reports success without passing it on. A block that carries
    // the position 3 ends up as "set-undo-history-pos 3", the form the tests compare.
    bool sendToBase(CDataBuffer& block) override
    {
        std::vector<uint8_t> bytes(block.data(), block.data() + block.size());
        const std::string command = interfacetest::commandOf(bytes);
        int32_t field = 0;
        // The number is assembled from the last four bytes of the block, low byte first: 03 00 00
        // 00 gives 3 and FF FF FF FF gives -1. A block shorter than four bytes records 0.
        if (bytes.size() >= 4)
            for (int i = 0; i < 4; ++i)
                field |= static_cast<int32_t>(bytes[bytes.size() - 4 + i]) << (8 * i);
        requests.push_back(command + " " + std::to_string(field));
        return true;
    }
    std::vector<std::string> requests;
};

/// An interface client whose history the test writes: no start-up, no audio side; its
/// requests go to a recording connector.
class CTestHistoryClient : public CAudioInterfaceClient
{
public:
    // Calls CObject::init directly and so passes over the start-up of CAudioInterfaceClient;
    // uninit skips the same class on the way down.
    CErrorChain* init() override { return CObject::init(); }
    void uninit() override
    {
        // The connector belongs to the fixture, so the client just forgets the pointer and doesn't
        // delete it.
        connector = nullptr;
        CObject::uninit();
    }
    /// Takes names and position as a report from the audio side does.
    CErrorChain* report(int32_t count, int32_t position)
    {
        // The names are replaced as a whole, so a shorter history leaves no old entries. report(3,
        // 1) stores "Undo history start", "Change 1" and "Change 2" with position 1.
        undoHistoryNames.clear();
        for (int32_t i = 0; i < count; ++i)
            undoHistoryNames.append(
                CString(i == 0 ? "Undo history start" : (std::string("Change ") + std::to_string(i)).c_str()));
        undoHistoryPosition = static_cast<uint32_t>(position);
        // Sent last, when names and position already agree, because the view reads both while it
        // handles the event. Its error, if there is one, goes back to the test.
        return sendEvent(CString("undo-history-changed"));
    }
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CTestHistoryClient(), handlers); }
};

/// A history view whose children are made in initContent, as the document makes them.
class CTestHistory : public CHistory
{
public:
    CErrorChain* initContent() override
    {
        if (CErrorChain* error = CHistory::initContent())
            return error;
        // The omitted child is matched by name, so one setting can drop the list or any single
        // button. The children have to exist by the time initContent returns, as initChilds looks
        // them up afterwards.
        if (omitted != "history-list")
            makeChild(this, listAsView ? "ui:view" : "ui:value-list-manual", "history-list");
        for (const char* name : {"button-undo", "button-select", "button-redo"})
            if (omitted != name)
                makeChild(this, "ui:view", name);
        return nullptr;
    }
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CTestHistory(), handlers); }
    static std::string omitted;   // a child not made
    static bool listAsView;       // ".history-list" is a plain view
};
// Both settings are static for the same reason as the group label's: they must be known before the
// factory runs. A test that changes them has to put them back, because SetUp builds a complete
// history view from them.
std::string CTestHistory::omitted;
bool CTestHistory::listAsView = false;

class History : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerTypes();
        static std::once_flag once;
        std::call_once(once, [] {
            delete CObject::registerCreator(CString("test:history-client"), &CTestHistoryClient::create,
                                            &CAudioInterfaceClient::buildHandlerMap);
            delete CObject::registerCreator(CString("test:history"), &CTestHistory::create, &CHistory::buildHandlerMap);
        });
        // The client is created before the view, whose interface-client attribute refers to it as
        // "ui.client".
        client = dynamic_cast<CTestHistoryClient*>(makeChild(views.tree.ui, "test:history-client", "client"));
        ASSERT_NE(client, nullptr);
        // The client borrows a pointer to the fixture's connector; from here on its requests land
        // in connector.requests.
        client->connector = &connector;
        history = dynamic_cast<CHistory*>(
            makeChild(views.root, "test:history", "history", {{"interface-client", "ui.client"}}));
        ASSERT_NE(history, nullptr);
    }
    void TearDown() override
    {
        // The check is needed because TearDown also runs after a failed assertion in SetUp, when
        // there may be no client.
        if (client != nullptr)
            client->connector = nullptr;
    }

    bool disabled(CObject* button) { return button->getAttrInt(CString("is-disabled")) != 0; }
    // Hands over the requests recorded so far and leaves the connector empty, so two calls in a
    // row separate what two actions sent.
    std::vector<std::string> take()
    {
        std::vector<std::string> taken;
        taken.swap(connector.requests);
        return taken;
    }

    // Declared before views on purpose of lifetime: members are destroyed in reverse order, so the
    // connector outlives the tree that holds the client pointing at it.
    RecordingConnector connector;
    viewtest::ViewTree views;
    CTestHistoryClient* client = nullptr;
    CHistory* history = nullptr;
};

TEST_F(History, TheButtonsStopAtTheHistorysEndsAndAskForTheNeighbouringPosition)
{
    struct Case
    {
        int32_t count, position;
        bool undoDisabled, redoDisabled;
        std::vector<std::string> undo, redo;   // what a click asks of the audio side
    };
    // Undo asks for position - 1 and redo for position + 1, and a button is disabled when that
    // index isn't in the list. With 5 entries at position 4, redo would need index 5, so it is
    // disabled and undo asks for 3. With a single entry at 0, the neighbours are -1 and 1, and
    // neither exists.
    const Case cases[] = {
        {1, 0, true, true, {}, {}},
        {5, 4, false, true, {"set-undo-history-pos 3"}, {}},
        {5, 0, true, false, {}, {"set-undo-history-pos 1"}},
        {5, 2, false, false, {"set-undo-history-pos 1"}, {"set-undo-history-pos 3"}},
        {0, 0, true, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + "/" + std::to_string(c.position));
        ASSERT_EQ(client->report(c.count, c.position), nullptr);
        EXPECT_EQ(history->historyList->values.count(), c.count);
        EXPECT_EQ(history->selectButton->getAttrInt(CString("selected-item")), c.position);
        EXPECT_EQ(disabled(history->undoButton), c.undoDisabled);
        EXPECT_EQ(disabled(history->redoButton), c.redoDisabled);
        // Drops whatever the report itself may have sent, so that the comparisons below see
        // nothing but the clicks.
        take();
        pwtest::LogCapture log;
        // Running the event directly gets past the disabled state of the button, so the handler
        // has to check the range itself. The client sends no new report in between, which is why
        // redo still starts from the same position.
        ASSERT_EQ(history->runEvent(CString("undo-clicked")), nullptr);
        EXPECT_EQ(take(), c.undo);
        ASSERT_EQ(history->runEvent(CString("redo-clicked")), nullptr);
        EXPECT_EQ(take(), c.redo);
        // A position outside the history is logged, not sent.
        const size_t outside = (c.undo.empty() ? 1 : 0) + (c.redo.empty() ? 1 : 0);
        size_t logged = 0;
        for (const std::string& line : log.lines)
            logged += line.find("outside the history") != std::string::npos ? 1 : 0;
        EXPECT_EQ(logged, outside);
    }
    // The list holds the names in order, each shown as itself.
    ASSERT_EQ(client->report(3, 1), nullptr);
    ASSERT_EQ(history->historyList->values.count(), 3);
    EXPECT_EQ(str(history->historyList->values[0]), "Undo history start");
    EXPECT_EQ(str(history->historyList->texts[2]), "Change 2");
}

TEST_F(History, NoPositionDisablesBothButtons)
{
    ASSERT_EQ(client->report(5, 2), nullptr);
    // With -1 selected, redo would work out as -1 + 1 = 0, which is a valid index in a list of
    // five. Redo must be disabled all the same, so a range check on the neighbour alone isn't
    // enough.
    ASSERT_EQ(history->selectButton->setAttrInt(CString("selected-item"), -1, true), nullptr);
    ASSERT_EQ(history->updateButtons(), nullptr);
    EXPECT_TRUE(disabled(history->undoButton));
    EXPECT_TRUE(disabled(history->redoButton));
}

TEST_F(History, AChangeLogChoiceAsksForItsEntryAndNoIndexAsksForTheStart)
{
    ASSERT_EQ(client->report(5, 4), nullptr);
    take();
    struct Case
    {
        const char* index;   // null: no "index"
        std::vector<std::string> asked;
    };
    // With five entries the valid indexes are 0 to 4: 4 is sent although it is the current
    // position, while 5 and -1 are dropped. A missing index and one that isn't a number both count
    // as 0.
    const Case cases[] = {
        {"2", {"set-undo-history-pos 2"}},
        {nullptr, {"set-undo-history-pos 0"}},
        {"x", {"set-undo-history-pos 0"}},
        {"4", {"set-undo-history-pos 4"}},
        {"5", {}},
        {"-1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index != nullptr ? c.index : "none");
        CAttrMap result;
        // Leaving the key out altogether is a different case from giving it a text that can't be
        // read as a number.
        if (c.index != nullptr)
            result.findOrInsertValue("index").setText(CString(c.index));
        ASSERT_EQ(history->runEvent(CString("popup-result"), result), nullptr);
        EXPECT_EQ(take(), c.asked);
    }
    EXPECT_EQ(history->selectButton->getAttrInt(CString("selected-item")), 4) << "only the audio side moves it";
}

TEST_F(History, WithoutItsClientTheHandlersChangeNothingButTheReferenceLogs)
{
    ASSERT_EQ(client->report(5, 2), nullptr);
    take();
    // The reference is redirected after a good report, so the view still holds five entries and
    // position 2 when its client can no longer be found.
    ASSERT_EQ(history->setAttrText(CString("interface-client"), CString("ui.nobody"), true), nullptr);
    pwtest::LogCapture log;
    for (const char* event : {"undo-clicked", "redo-clicked", "history-change"})
        ASSERT_EQ(history->runEvent(CString(event)), nullptr) << event;
    CAttrMap result;
    // Index 1 is valid in the list of five, so the missing client is the one reason why nothing is
    // sent.
    result.findOrInsertValue("index").setInt(1);
    ASSERT_EQ(history->runEvent(CString("popup-result"), result), nullptr);
    EXPECT_TRUE(take().empty());
    // These are the values from the report made before the client was lost: history-change must
    // not empty the list or move the selection.
    EXPECT_EQ(history->historyList->values.count(), 5);
    EXPECT_EQ(history->selectButton->getAttrInt(CString("selected-item")), 2);
    EXPECT_FALSE(disabled(history->undoButton));
    bool logged = false;
    for (const std::string& line : log.lines)
        logged = logged || line.find("Target object not found") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(History, AMissingChildOrAListOfAnotherTypeStopsInitChilds)
{
    struct Case
    {
        const char* omitted;
        bool listAsView;
        const char* first;
    };
    // The first four rows leave out one child each, and the last makes all of them but gives the
    // list the wrong type. The messages name both the reference as written and the full path it
    // resolved to.
    const Case cases[] = {
        {"button-redo", false, "Unable to find object '.button-redo' ('ui.win.h.button-redo')"},
        {"button-select", false, "Unable to find object '.button-select' ('ui.win.h.button-select')"},
        {"button-undo", false, "Unable to find object '.button-undo' ('ui.win.h.button-undo')"},
        {"history-list", false, "Unable to find object '.history-list' ('ui.win.h.history-list')"},
        {"", true, "Incompatible type of object '.history-list' ('ui.win.h.history-list')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        CTestHistory::omitted = c.omitted;
        CTestHistory::listAsView = c.listAsView;
        CAttrMap initial;
        initial.findOrInsertValue("interface-client").setText(CString("ui.client"));
        CObject* created = nullptr;
        // Calls createChild directly because the test needs the error chain. The view is named
        // "h", apart from the complete "history" view SetUp made under the same root.
        CErrorChain* error = views.root->createChild(&created, CString("test:history"), CString("h"), false, nullptr,
                                                     &initial);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(pwtest::takeLines(error)[0], c.first);
        // A failed creation may still have handed out an object, so it is destroyed here before
        // the next case uses the same name.
        if (created != nullptr)
            destroyObject(created);
    }
    // Restores the defaults that the SetUp of later tests relies on.
    CTestHistory::omitted.clear();
    CTestHistory::listAsView = false;
}

} // namespace
