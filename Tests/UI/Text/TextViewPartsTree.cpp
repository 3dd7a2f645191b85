/*
 * Sets up an object tree around a text view and logs the events that reach the view and its
 * neighbours. The PartsTree constructor registers the types, empties the log and installs palette,
 * font, timer template and window; add and make then create objects by type tag, and run fires an
 * event at one of them. Handlers append to a single list shared by the whole process, which tests
 * read through received or receivedOf. Building another PartsTree therefore discards what an
 * earlier one recorded.
 */
#include "UI/Text/TextViewPartsTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "Core/Objects/CDocumentStrings.h"
#include "Core/Objects/CTemplateRecord.h"
#include "Core/Support/TreeTestSupport.h"
#include "Support/TestSupport.h"
#include "UI/Behaviour/CViewCommand.h"
#include "UI/Text/TextTestFonts.h"

using namespace brv;

namespace partstest {
namespace {

// Gives the text after the last dot, so "ui.popup-1" becomes "popup-1". Without a dot, rfind
// returns npos, adding 1 wraps to 0, and the whole name comes back.
std::string lastPart(const CString& fullName)
{
    const std::string name = pwtest::str(fullName);
    return name.substr(name.rfind('.') + 1);
}

// Values are stored as text copies, so an entry stays valid after the event's attribute map is
// gone. Null attributes leave the entry's map empty.
void record(CObject* object, const char* event, CAttrMap* attributes)
{
    Received entry{lastPart(object->fullName), event, {}};
    if (attributes != nullptr)
        for (CAttrMap::Node* node : *attributes)
            entry.attributes[pwtest::str(node->key)] = pwtest::str(node->value.getText());
    received().push_back(entry);
}

// The position matters: buildHandlerMap pairs each index with a handler form, 0 and 2 with
// attributes, 1, 3 and 4 without. Reordering the names would change which events have their
// attributes recorded.
constexpr const char* kRecorded[] = {"popup-result", "close-window", "change-key-focus", "can-rename",
                                     "reset-auto-click"};

// A handler is not told which event called it, so the template index carries the name. Returning
// null reports no error.
template <int I>
CErrorChain* recordEvent(CObject* object, CAttrMap& attributes)
{
    record(object, kRecorded[I], &attributes);
    return nullptr;
}

template <int I>
CErrorChain* recordPlain(CObject* object)
{
    record(object, kRecorded[I], nullptr);
    return nullptr;
}

// Type registration outlives a single tree, hence the once flag: later trees in the same process
// reuse it.
void registerPartsTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        viewtest::registerViewTypes();
        const CTypeRegistryRow rows[] = {
            {"ui:textview", &CTextView::create, &CTextView::buildHandlerMap},
            {"ui:value-list-manual", &CValueList::create, &CValueList::buildHandlerMap},
            {"test:recorder", &CRecorder::create, &CRecorder::buildHandlerMap},
            {"test:items", &CTestItems::create, &CValueList::buildHandlerMap},
            {"test:dynlist", &CTestDynList::create, &CObject::buildHandlerMap},
            {"test:textview", &CPartsTextView::create, &CTextView::buildHandlerMap},
            {"ui:view-command", &CViewCommand::create, &CViewCommand::buildHandlerMap},
        };
        // A row that is refused returns an error chain, which is freed here while the loop goes on
        // with the next row.
        for (const CTypeRegistryRow& row : rows)
            if (CErrorChain* error = CObject::registerCreator(CString(row.typeName), row.factory, row.builder))
                delete error;
    });
}

} // namespace

std::vector<Received>& received()
{
    static std::vector<Received> list;
    return list;
}

// Returns copies in the order received, so the result survives a later clearing of the log.
std::vector<Received> receivedOf(const char* event)
{
    std::vector<Received> out;
    for (const Received& r : received())
        if (r.event == event)
            out.push_back(r);
    return out;
}

CObject* CRecorder::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CRecorder(), handlers);
}

void CRecorder::buildHandlerMap(CTypeHandlers* handlers)
{
    // The base handlers go in first, so the recorder still behaves as an ordinary object for other
    // events.
    CObject::buildHandlerMap(handlers);
    auto& events = handlers->eventHandlers;
    events.setEventHandlerWithAttrs(CString(kRecorded[0]), &recordEvent<0>);
    events.setEventHandler(CString(kRecorded[1]), &recordPlain<1>);
    events.setEventHandlerWithAttrs(CString(kRecorded[2]), &recordEvent<2>);
    events.setEventHandler(CString(kRecorded[3]), &recordPlain<3>);
    events.setEventHandler(CString(kRecorded[4]), &recordPlain<4>);
}

CErrorChain* CTestItems::collectValues(CStringList& out)
{
    for (const std::string& item : items)
        out.append(CString(item.c_str()));
    return nullptr;
}

CObject* CTestItems::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CTestItems(), handlers);
}

// Only the top list, id 0, has a selection; other lists answer -1.
int32_t CTestDynList::getSelectedItem(int32_t listId)
{
    return listId == 0 ? selected : -1;
}

// Every item of every list gets the same attributes, as both ids are ignored. Clearing first keeps
// entries from a previous call out of the result.
CErrorChain* CTestDynList::getItemAttributes(int32_t, int32_t, CStringMap<CString>& attributes)
{
    attributes.clear();
    for (const auto& [name, value] : itemAttributes)
        attributes.findOrInsert(CString(name.c_str()))->value = CString(value.c_str());
    return nullptr;
}

// Parent -1 asks for the top list, whose id is 0. The sublist of top item i has id i + 1, so item
// 2 leads to list 3 if subLists holds that key, otherwise to -1. Sublists have no children, so
// nesting stops at one level.
int32_t CTestDynList::getChildListId(int32_t parentListId, int32_t index)
{
    if (parentListId == -1)
        return 0;
    return parentListId == 0 && subLists.count(index + 1) != 0 ? index + 1 : -1;
}

void CTestDynList::getItems(int32_t listId, CStringList& out)
{
    const std::vector<std::string>& items = listId == 0 ? top : subLists[listId];
    for (size_t i = 0; i < items.size(); ++i) {
        out.append(CString(items[i].c_str()));
        // flagged holds zero-based positions in the top list: with 1 in it, the second item gets
        // state 1. Sublist items are not marked here.
        if (listId == 0 && std::count(flagged.begin(), flagged.end(), static_cast<int32_t>(i)) != 0)
            itemEntry(listId, static_cast<int32_t>(i)).itemState = 1;
    }
}

CObject* CTestDynList::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CTestDynList(), handlers);
}

// Stands in for opening and closing a popup by changing popupName alone; no popup object is
// created. A non-empty popup-tag counts as opening and takes a fresh number, so with popups at 1
// the next name is "ui.popup-2". A missing or empty tag clears the name.
CErrorChain* CPartsTextView::onPopupToggle(CAttrMap& attributes)
{
    record(this, "popup-toggle", &attributes);
    if (attributes.find(CString("popup-tag")) != nullptr &&
        !attributes.find(CString("popup-tag"))->value.getText().isEmpty()) {
        popupName = CString(("ui.popup-" + std::to_string(++popups)).c_str());
    } else {
        popupName = CString();
    }
    return nullptr;
}

CErrorChain* CPartsTextView::onKeyPress(CAttrMap& attributes)
{
    record(this, "key-press", &attributes);
    return nullptr;
}

CObject* CPartsTextView::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CPartsTextView(), handlers);
}

void fill(CAttrMap& attributes, const std::string& all)
{
    viewtest::addAttributes(attributes, all);
}

// The types must be registered before anything is added by tag, and the palette installed before
// the root names it. The font is attached as "font" because make refers to it as shared::font.
PartsTree::PartsTree() : tree(512, 256)
{
    registerPartsTypes();
    received().clear();
    viewtest::installPalette(tree.shared.root, "Military",
                             viewtest::makePalette({{"Panel", 0x111111}, {"PanelText", 0x777777}}));
    EXPECT_EQ(tree.root->setAttrText(CString("palette"), CString("Military"), true), nullptr);
    treetest::attach(tree.shared.root, texttest::makeFontObject(), "font");
    // The run-time template of the views' timers: a plain timer.
    static const uint8_t kNoBody[9] = {0};
    CDocumentStrings* strings = new CDocumentStrings();
    CObject* timerTemplate = treetest::attachChild(tree.shared.root, new CObject(), "core:timer");
    timerTemplate->templateRecord = new CTemplateRecord(CString("core:timer"), kNoBody, sizeof(kNoBody), true, strings);
    // The key must match the timer-tag value that make gives its views.
    tree.shared.root->templates.findOrInsert(CString("core:timer"))->value = timerTemplate;
    // Gives up the local reference only once the record has been built with it.
    strings->release();
    // Placed under the ui object, which is why the root's window attribute below uses the "ui."
    // prefix.
    window = dynamic_cast<CRecorder*>(add("test:recorder", "window-stand-in", tree.tree.ui));
    EXPECT_EQ(tree.root->setAttrText(CString("window"), CString("ui.window-stand-in"), true), nullptr);
}

// A null parent means the tree's root. Error lines from creation fail the test without stopping
// it, so the returned pointer may still be null.
CObject* PartsTree::add(const char* tag, const char* name, CObject* parent, const std::string& extra)
{
    CAttrMap attributes;
    fill(attributes, extra);
    CObject* created = nullptr;
    std::vector<std::string> lines = pwtest::takeLines(
        (parent != nullptr ? parent : tree.root)->createChild(&created, CString(tag), CString(name), false, nullptr,
                                                              &attributes));
    EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
    return created;
}

// Creates the view with a full set of default attributes followed by extra, then runs a layout so
// its geometry is settled before the test looks at it. The result is null if creation failed.
CPartsTextView* PartsTree::make(const std::string& extra, const char* name, CObject* parent)
{
    auto* view = dynamic_cast<CPartsTextView*>(
        add("test:textview", name, parent,
            "placement=window-overlay;width=128;height=100;font-name=shared::font;text-alignment=left;"
            "text-color=Text;is-read-only=true;selected-paragraph=-1;text-source-single-value=-1;"
            "dynamic-list-parent-id=-1;disabled-paragraph-opacity=0.33;timer-tag=core:timer;"
            "value-list-manual-tag=ui:value-list-manual;virtual-keyboard-tag=ui:virtual-keyboard;" +
                extra));
    layout();
    return view;
}

// Returns the error chain of the event as text lines. The attribute map is local, so anything a
// handler writes into it is lost to the caller.
std::vector<std::string> PartsTree::run(CObject* object, const char* event, const std::string& extra)
{
    CAttrMap attributes;
    fill(attributes, extra);
    return pwtest::takeLines(object->runEvent(CString(event), attributes));
}

} // namespace partstest
