/*
 * Builds a small preset manager UI for tests, drives it, and reads its state back as plain strings
 * and numbers. ManagerEditor's constructor registers two test types and creates an event recorder
 * and a root view; open() then puts a manager under that view, whose initContent creates the
 * lists, buttons and error commands. Error events travel from those commands to the recorder,
 * where tests collect them with take() and takeReasons(). The free functions at the end click
 * rows, inspect buttons, and convert bank lists to and from stored bytes.
 */
#include "PresetTestSupport.h"

#include <cstring>
#include <mutex>

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/App/CGlobalData.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Platform/UIPump.h"
#include "Support/TestSupport.h"
#include "UI/Text/CTextWrapper.h"

namespace presettest {

using namespace brv;

// The position in this table is the template argument used in CEventRecorder::buildHandlerMap.
// Entries 0 to 5 are recorded by name alone, while 6 to 8 also record a reason, so moving
// "error-limit" to a lower index would lose its reason.
const char* const kErrorEvents[9] = {"error-bank-load",   "error-bank-save",   "error-preset-load",
                                     "error-preset-save", "error-preset-type", "error-store",
                                     "error-limit",       "error-list-damaged", "error-list-unsaved"};

namespace {

// The static_cast has no run-time check. It holds because these handlers are registered only in
// CEventRecorder's own handler map. Returning nullptr reports no error to the sender.
CErrorChain* recordEvent(CObject* object, const char* event)
{
    static_cast<CEventRecorder*>(object)->events.push_back(event);
    return nullptr;
}

// A handler of this form receives the object but not the event's name, so the index is fixed at
// compile time and every event gets its own function.
template <int N>
CErrorChain* recordNth(CObject* object)
{
    return recordEvent(object, kErrorEvents[N]);
}

/// "error-limit" and the damaged list's events: the name, and the reason it forwards after it.
template <int N>
CErrorChain* recordWithReason(CObject* object, CAttrMap& attributes)
{
    auto* recorder = static_cast<CEventRecorder*>(object);
    recorder->events.push_back(kErrorEvents[N]);
    // An event without a title-message still adds an empty string, so each call adds one entry to
    // both vectors. The two do not line up by index, though: "error-store" followed by
    // "error-limit" leaves two events but one reason.
    auto* reason = attributes.find(CString("title-message"));
    recorder->reasons.push_back(reason != nullptr ? pwtest::str(reason->value.getText()) : std::string());
    return nullptr;
}

// Creates one child under parent and returns it, or records a test failure if createChild reports
// an error. The parent is dereferenced at once, so it must not be null.
CObject* make(CObject* parent, const char* tag, const char* name, const Attributes& attributes)
{
    CAttrMap set;
    for (const auto& [key, value] : attributes)
        set.findOrInsertValue(key).setText(CString(value));
    CObject* made = nullptr;
    CErrorChain* error = parent->createChild(&made, CString(tag), CString(name), false, &set, nullptr);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error)[0] : "");
    // The given attributes hold over the run-time template's for good, as the document's
    // own attributes of a node do: some are read at each use, not only at init.
    if (made != nullptr)
        for (const auto& [key, value] : attributes)
            if (made->getAttrString(CString(key)) != CString(value)) {
                EXPECT_EQ(made->setAttrText(CString(key), CString(value), false), nullptr) << key;
            }
    return made;
}

// Builds one column as side, then frame and buttons, with the list inside the frame. The manager
// finds these views by paths such as "c.banks.frame.list" that open() passes in, so a view renamed
// here must be renamed there too.
CErrorChain* makeList(CObject* parent, const char* side, int32_t maxLength, const CString& manager,
                      const char* canRename)
{
    CObject* box = make(parent, "ui:view", side, {{"placement", "left"}, {"width", "200"}, {"height", "full"}});
    CObject* frame = make(box, "ui:view", "frame", {{"placement", "top"}, {"width", "full"}, {"height", "200"}});
    make(frame, "ui:value-list-manual", "values", {});
    // Both strings live in locals because the attribute list takes only their c_str() pointers,
    // which must stay valid while make reads them.
    const std::string length = std::to_string(maxLength);
    const std::string target = pwtest::str(manager);
    make(frame, "ui:textview", "list",
         {{"placement", "full"}, {"width", "full"}, {"height", "full"}, {"text-source", "^values"},
          {"is-paragraph-selectable", "true"}, {"is-paragraph-hoverable", "true"},
          {"allow-no-paragraphs", "true"}, {"no-items-title", "<no items>"}, {"active-paragraph-prefix", "> "},
          {"max-paragraph-length", length.c_str()}, {"editbox-can-rename-event", canRename},
          {"editbox-can-rename-target", target.c_str()}});
    CObject* buttons =
        make(box, "ui:view", "buttons", {{"placement", "bottom"}, {"width", "full"}, {"height", "24"}});
    // The side name also picks the button set: "banks" gets four buttons, and any other name gets
    // the seven for presets.
    const bool banks = std::string(side) == "banks";
    const std::vector<const char*> names =
        banks ? std::vector<const char*>{"add", "delete", "load", "save"}
              : std::vector<const char*>{"add", "delete", "replace", "load", "save", "activate", "set-default"};
    for (const char* name : names)
        make(buttons, "ui:view", name, {{"placement", "left"}, {"width", "20"}, {"height", "full"}});
    return nullptr;
}

} // namespace

// The object and the handler table it is given are joined in withTypeHandlers, which is the shape
// registerCreator expects of a creator function.
CObject* CEventRecorder::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CEventRecorder(), handlers);
}

// The base class fills the table first, then the recorder adds its own entries. The last three use
// the variant that passes attributes, since recordWithReason has to read title-message.
void CEventRecorder::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    CHandlerMap& map = handlers->eventHandlers;
    map.setEventHandler(CString(kErrorEvents[0]), &recordNth<0>);
    map.setEventHandler(CString(kErrorEvents[1]), &recordNth<1>);
    map.setEventHandler(CString(kErrorEvents[2]), &recordNth<2>);
    map.setEventHandler(CString(kErrorEvents[3]), &recordNth<3>);
    map.setEventHandler(CString(kErrorEvents[4]), &recordNth<4>);
    map.setEventHandler(CString(kErrorEvents[5]), &recordNth<5>);
    map.setEventHandlerWithAttrs(CString(kErrorEvents[6]), &recordWithReason<6>);
    map.setEventHandlerWithAttrs(CString(kErrorEvents[7]), &recordWithReason<7>);
    map.setEventHandlerWithAttrs(CString(kErrorEvents[8]), &recordWithReason<8>);
}

// Swapping with an empty vector hands over the events and clears the recorder in one step, so the
// next call returns only what came later. The reasons are left untouched and need takeReasons().
std::vector<std::string> CEventRecorder::take()
{
    std::vector<std::string> taken;
    taken.swap(events);
    return taken;
}

std::vector<std::string> CEventRecorder::takeReasons()
{
    std::vector<std::string> taken;
    taken.swap(reasons);
    return taken;
}

CObject* CTestPresetManager::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CTestPresetManager(), handlers);
}

// The base class runs first and its error ends the set-up before any test view is made. With
// test-routing set, the bank column is left out and only the preset column exists.
CErrorChain* CTestPresetManager::initContent()
{
    if (CErrorChain* error = CPresetManager::initContent())
        return error;
    CObject* c = make(this, "ui:view", "c", {{"placement", "full"}, {"width", "full"}, {"height", "full"}});
    if (!getAttrBool(CString("test-routing")))
        makeList(c, "banks", 15, fullName, "bank-can-rename");
    makeList(c, "presets", 28, fullName, "preset-can-rename");
    // Each command listens for one error event and sends the same name on to "ui.recorder", the
    // object ManagerEditor's constructor creates. The names must agree at both ends, because the
    // recorder's handlers are keyed by them.
    for (const char* event : kErrorEvents)
        make(this, "ui:view-command", event,
             {{"on-event", event}, {"run-event", event}, {"run-event-target", "ui.recorder"},
              {"run-event-forward-params", "title-message"}});
    return nullptr;
}

ManagerEditor::ManagerEditor()
{
    static std::once_flag once;
    // Type registration is shared by the whole process while many editors may be constructed, so
    // it runs once. The pointer registerCreator returns is deleted here; deleting null does
    // nothing.
    std::call_once(once, [] {
        delete CObject::registerCreator(CString("test:event-recorder"), &CEventRecorder::create,
                                        &CEventRecorder::buildHandlerMap);
        delete CObject::registerCreator(CString("test:preset-manager"), &CTestPresetManager::create,
                                        &CPresetManager::buildHandlerMap);
    });
    if (ui == nullptr)
        return;
    recorder = dynamic_cast<CEventRecorder*>(make(ui, "test:event-recorder", "recorder", {}));
    win = make(ui, "ui:view", "win",
               {{"is-root-view", "true"}, {"width", "600"}, {"height", "400"}, {"palette", "Military"}});
    pump();
}

// Opens a manager under win with default attributes, which extra can override or add to. The
// routing flag switches several of them together, among them the parameter registry,
// is-global-data and test-routing, the last of which initContent reads.
CPresetManager* ManagerEditor::open(const char* name, const char* store, bool routing, const Attributes& extra)
{
    Attributes attributes = {
        {"placement", "full"}, {"width", "full"}, {"height", "full"},
        {"interface-client", "ui.interface-client"},
        {"is-check-routing-compatibility", routing ? "true" : "false"},
        {"is-mid-side", "true"}, {"is-sidechain", "false"},
        {"is-global-data", routing ? "true" : "false"},
        {"bank-list-path", "c.banks.frame.list"}, {"preset-list-path", "c.presets.frame.list"},
        {"bank-buttons-path", "c.banks.buttons"}, {"preset-buttons-path", "c.presets.buttons"},
        {"param-registry", routing ? "plugin.param-registry-io" : "plugin.param-registry"},
        {"store-name", store}, {"defbankname", "Bank"}, {"defpresetname", "Preset"},
        {"filename-prefix", routing ? "" : "Punchwright_"}, {"test-routing", routing ? "true" : "false"},
    };
    // An override replaces the default in place, so each key stays in the list once. With two
    // entries, say "store-name" as "a" and then "b", the second loop in make would write "a" to
    // the finished object before writing "b". Keys are compared as text, not as pointers.
    for (const auto& [key, value] : extra) {
        bool replaced = false;
        for (auto& [k, v] : attributes)
            if (std::string(k) == key)
                v = value, replaced = true;
        if (!replaced)
            attributes.emplace_back(key, value);
    }
    auto* manager = dynamic_cast<CPresetManager*>(make(win, "test:preset-manager", name, attributes));
    pump();
    return manager;
}

// Alternates the base class's pump with pumpRun three times, so that work one of them leaves for
// the other can still be handled within the same call.
void ManagerEditor::pump()
{
    for (int i = 0; i < 3; ++i) {
        clienttest::ClientEditor::pump();
        pumpRun();
    }
}

// Returns the text of each paragraph in display order, so an index in the result is also the row
// number for click(). A null view gives an empty result.
std::vector<std::string> rows(CTextView* view)
{
    std::vector<std::string> out;
    if (view == nullptr)
        return out;
    for (int32_t i = 0; i < view->wrapper->paragraphCount(); ++i)
        out.push_back(pwtest::str(view->wrapper->getParagraph(i)->text));
    return out;
}

// Returns zero-based row numbers that match the indexes of rows(). Unlike there, the view must not
// be null.
std::vector<int32_t> disabledRows(CTextView* view)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < view->wrapper->paragraphCount(); ++i)
        if (view->wrapper->getParagraph(i)->isDisabled)
            out.push_back(i);
    return out;
}

// The selection is set before the event is sent, so handlers that look at the view already find
// the new row.
void click(CTextView* view, int32_t row)
{
    view->wrapper->selectParagraph(row);
    EXPECT_EQ(view->sendEvent(CString("selected-paragraph-changed")), nullptr);
}

// The path is relative to the manager, as in "c.banks.buttons.add". The result is null when
// nothing is found there or the object is not a CView.
CView* button(CPresetManager* manager, const char* path)
{
    return dynamic_cast<CView*>(manager->findObject(CString(path)));
}

// Gives one string per name, in the order asked: the bare name if enabled, "-" in front if
// disabled, "?" in front if not found. With add enabled and delete disabled, the result is "add",
// "-delete".
std::vector<std::string> buttonStates(CPresetManager* manager, const char* path, const std::vector<const char*>& names)
{
    std::vector<std::string> out;
    for (const char* name : names) {
        const std::string full = std::string(path) + "." + name;
        CView* view = button(manager, full.c_str());
        if (view == nullptr) {
            out.push_back("?" + std::string(name));
            continue;
        }
        out.push_back((static_cast<CViewBasePlacement*>(view)->isDisabled ? "-" : "") + std::string(name));
    }
    return out;
}

// Produces the bytes of a bank list: the number of banks first, then each bank as
// CAudioPresetBank::save writes it.
std::vector<uint8_t> storedList(const std::vector<std::pair<const char*, std::vector<const char*>>>& banks)
{
    CMemoryWriteBuffer buffer;
    EXPECT_EQ(buffer.writeUInt32(static_cast<uint32_t>(banks.size())), nullptr);
    for (const auto& [name, presets] : banks) {
        CAudioPresetBank bank;
        bank.name = CString(name);
        int32_t index = 0;
        for (const char* presetName : presets) {
            CAudioPreset* preset = bank.addPreset();
            preset->name = CString(presetName);
            CDataBuffer& entry = preset->getEntry(CString("test.value"));
            EXPECT_NE(entry.resize(4), nullptr);
            // All four bytes are set so the output does not depend on what resize leaves in them.
            // The first then holds the preset's position, which restarts at 0 in every bank: the
            // second preset of any bank gets 1, 0, 0, 0.
            std::memset(entry.data(), 0, 4);
            entry.data()[0] = static_cast<uint8_t>(index++);
        }
        EXPECT_EQ(bank.save(buffer), nullptr);
    }
    CDataBuffer data;
    EXPECT_EQ(buffer.takeData(data, true), nullptr);
    return std::vector<uint8_t>(data.data(), data.data() + data.size());
}

// Puts raw bytes under a store name, including damaged ones a test makes up. Empty input skips the
// resize and copy but is still stored, as an empty buffer.
void storeList(const char* name, const std::vector<uint8_t>& bytes, bool global)
{
    CDataBuffer data;
    if (!bytes.empty()) {
        EXPECT_NE(data.resize(static_cast<int32_t>(bytes.size())), nullptr);
    }
    if (!bytes.empty())
        std::memcpy(data.data(), bytes.data(), bytes.size());
    // Both arms are cast to the shared base because a conditional expression needs one common
    // type.
    CApplicationData& store = global ? static_cast<CApplicationData&>(CGlobalData::instance())
                                     : static_cast<CApplicationData&>(CLocalData::instance());
    store.store(CString(name), data, nullptr, CAudioPresetBank::kListBlockTag);
}

// Copies the names out of the manager's userBanks, keeping bank and preset order, so the result
// stays valid after the manager changes or is destroyed.
std::vector<std::pair<std::string, std::vector<std::string>>> banksOf(const CPresetManager& manager)
{
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const auto& bank : manager.userBanks) {
        std::vector<std::string> presets;
        for (const CAudioPreset* preset : bank->presets)
            presets.push_back(pwtest::str(preset->name));
        out.emplace_back(pwtest::str(bank->name), presets);
    }
    return out;
}

} // namespace presettest
