#pragma once

// A tree for the text view's sources, pointer, edit box, tab groups, popups and keyboard: the
// view tests' window (its "window" names a recorder standing for the window renderer), the
// synthetic fonts at "shared::font", a "core:timer" run-time template, lists whose items a
// test sets, and a text view type that records its popup toggles and key presses.

#include <map>
#include <string>
#include <vector>

#include "Core/Objects/CAttrMap.h"
#include "UI/Params/CDynListObject.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/ViewTestTypes.h"

namespace partstest {

/// One event a recorder or a recording text view received: its last name part, the event
/// and its attributes as texts.
struct Received
{
    std::string object;
    std::string event;
    std::map<std::string, std::string> attributes;
};
/// Every event received so far, in order; each tree starts it empty.
std::vector<Received>& received();
/// The events of received() named event.
std::vector<Received> receivedOf(const char* event);

/// Type "test:recorder": records "popup-result", "close-window", "change-key-focus",
/// "can-rename" and "reset-auto-click" with their attributes.
class CRecorder : public brv::CObject
{
public:
    static brv::CObject* create(brv::CTypeHandlers* handlers);
    static void buildHandlerMap(brv::CTypeHandlers* handlers);
};

/// Type "test:items": a value list whose items are `items` (set, then updateValues()).
class CTestItems : public brv::CValueList
{
public:
    brv::CErrorChain* collectValues(brv::CStringList& out) override;
    std::vector<std::string> items;
    static brv::CObject* create(brv::CTypeHandlers* handlers);
};

/// Type "test:dynlist": list id 0 holds `top`; item i of list 0 opens list i + 1 when
/// `subLists` names it, holding those items. `flagged` items of list 0 are unavailable,
/// `selected` is its current item, `itemAttributes` its items' extra attributes.
class CTestDynList : public brv::CDynListObject
{
public:
    int32_t getSelectedItem(int32_t listId) override;
    brv::CErrorChain* getItemAttributes(int32_t listId, int32_t index,
                                        brv::CStringMap<brv::CString>& attributes) override;
    int32_t getChildListId(int32_t parentListId, int32_t index) override;
    void getItems(int32_t listId, brv::CStringList& out) override;
    std::vector<std::string> top;
    std::map<int32_t, std::vector<std::string>> subLists;
    std::vector<int32_t> flagged;
    int32_t selected = -1;
    std::map<std::string, std::string> itemAttributes;
    static brv::CObject* create(brv::CTypeHandlers* handlers);
};

/// Type "test:textview": a text view whose popup toggles and key presses are recorded (as
/// "popup-toggle" and "key-press") instead of carried out; a toggle with a "popup-tag"
/// stands for an opened popup "popup-<n>" (popupName).
class CPartsTextView : public brv::CTextView
{
public:
    brv::CErrorChain* onPopupToggle(brv::CAttrMap& attributes) override;
    brv::CErrorChain* onKeyPress(brv::CAttrMap& attributes) override;
    static brv::CObject* create(brv::CTypeHandlers* handlers);
    int32_t popups = 0;
};

class PartsTree
{
public:
    PartsTree();
    /// A text view of tag under parent (the root view by default) with the document's usual
    /// set-up, then extra ("name=value;..."), laid out.
    CPartsTextView* make(const std::string& extra, const char* name = "t", brv::CObject* parent = nullptr);
    /// Any object of type tag under parent with the attributes of extra, through its set-up.
    brv::CObject* add(const char* tag, const char* name, brv::CObject* parent, const std::string& extra = "");
    /// Runs event on object with the attributes of extra; the failure lines (empty: none).
    std::vector<std::string> run(brv::CObject* object, const char* event, const std::string& extra = "");
    void layout() { tree.layout(); }

    viewtest::ViewTree tree;
    CRecorder* window = nullptr;    // what the root view's "window" names
};

/// The attributes of extra ("name=value;..."), each stored as the document reader stores it.
void fill(brv::CAttrMap& attributes, const std::string& extra);

} // namespace partstest
