#pragma once

// The preset manager's tests: an instance the VST adapter made with the product's editor
// document built for it, and preset manager windows of the tests' own under its "ui": each a
// manager with a bank list (or none, as the routing window has), a preset list, their
// buttons, and the five error messages, "error-store", "error-limit" and the damaged list's
// "error-list-damaged" and "error-list-unsaved" run on a recorder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Objects/CObject.h"
#include "ProductEditor.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Text/CTextView.h"

namespace presettest {

/// Type "test:event-recorder": the names of the error events run on it, in order.
class CEventRecorder : public brv::CObject
{
public:
    static brv::CObject* create(brv::CTypeHandlers* handlers);
    static void buildHandlerMap(brv::CTypeHandlers* handlers);
    /// The events since the last take, then forgotten.
    std::vector<std::string> take();
    /// The reasons "error-limit", "error-list-damaged" and "error-list-unsaved" gave since the
    /// last take, then forgotten.
    std::vector<std::string> takeReasons();
    std::vector<std::string> events;
    std::vector<std::string> reasons;
};

/// The error events a manager may run.
extern const char* const kErrorEvents[9];

/// Type "test:preset-manager": a preset manager whose children are made in initContent as
/// the document makes them: "c.banks.frame.list" (unless "test-routing") over a value list,
/// "c.presets.frame.list", the buttons under "c.banks.buttons" and "c.presets.buttons", and
/// a command per error event that runs it on "ui.recorder".
class CTestPresetManager : public brv::CPresetManager
{
public:
    static brv::CObject* create(brv::CTypeHandlers* handlers);
    brv::CErrorChain* initContent() override;
};

using Attributes = std::vector<std::pair<const char*, const char*>>;

/// The product's editor on a new instance, with "ui.recorder" and a root view "ui.win".
class ManagerEditor : public producteditortest::ProductEditor
{
public:
    ManagerEditor();

    /// A manager "ui.win.<name>" with the main window's attributes (routing: the routing
    /// window's), store "store" of its store, extra attributes over them.
    brv::CPresetManager* open(const char* name, const char* store, bool routing = false,
                              const Attributes& extra = {});
    /// Serves what the audio side sent and the posted events, as the editor's idle does.
    void pump();

    CEventRecorder* recorder = nullptr;
    brv::CObject* win = nullptr;
};

/// The texts of a list's rows.
std::vector<std::string> rows(brv::CTextView* view);
/// The rows of view that are disabled.
std::vector<int32_t> disabledRows(brv::CTextView* view);
/// Selects row of view as a click does: the selection, then its notice.
void click(brv::CTextView* view, int32_t row);
/// The button of manager at path (".c.banks.buttons.add"), or null.
brv::CView* button(brv::CPresetManager* manager, const char* path);
/// Whether each of the named buttons under path is enabled, as "name" or "-name".
std::vector<std::string> buttonStates(brv::CPresetManager* manager, const char* path,
                                      const std::vector<const char*>& names);

/// The payload of a stored bank list ('alst'), each {name, preset full names}; each preset
/// with the entry "test.value" holding its index in its bank.
std::vector<uint8_t> storedList(const std::vector<std::pair<const char*, std::vector<const char*>>>& banks);
/// Writes bytes as item name ('alst') of the product's or the global store.
void storeList(const char* name, const std::vector<uint8_t>& bytes, bool global = false);
/// The banks of a manager as {name, preset full names}.
std::vector<std::pair<std::string, std::vector<std::string>>> banksOf(const brv::CPresetManager& manager);

} // namespace presettest
