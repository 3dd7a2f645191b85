/*
 * Supplies test views and window renderers that answer from attributes set on the objects, and
 * logs the events that reach them. The handler map builders bind event names to handler functions,
 * which append to one of two process-wide lists, received() or windowEvents(); a test then
 * compares those lists with what it expects. EditorTree places such objects beside a window shared
 * data object with its closer and opener, and window() links a root view, its renderer and the
 * shared data. Types have to be registered before an object is created by type name, so the setup
 * code does that first.
 */
#include "WindowTestTypes.h"

#include <gtest/gtest.h>

#include <mutex>
#include <utility>

#include "Core/Objects/CDocumentStrings.h"
#include "Core/Objects/CTemplateRecord.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Support/TestSupport.h"
#include "UI/Windows/CWindowCloser.h"
#include "UI/Windows/CWindowOpener.h"
#include "UI/Windows/CWindowSharedData.h"

using namespace brv;

namespace windowtest {
namespace {

// The position is the template argument of onRecorded: the handler map builders pass 1 to 7 as
// literals, so inserting or reordering names here changes what those handlers log unless the
// literals change too.
const char* const kRecordedEvents[] = {"mouse-enter", "mouse-exit",   "mouse-top-exit", "focus",
                                       "blur",        "popup-created", "popup-changed", "perform-close-window",
                                       "popup-closed"};

// Logs first and fails afterwards, so a test that sets "fail-on" still finds the event in
// received(). With "fail-on" set to "blur", a "focus" is logged and succeeds, while a "blur" is
// logged and returns an error.
CErrorChain* record(CObject* object, const char* event, CAttrMap* attributes)
{
    std::string line = pwtest::str(object->fullName) + ":" + event;
    // A focus line carries the flag in every case, because findOrInsertValue() adds the attribute
    // when the event came without it.
    if (attributes != nullptr && std::string(event) == "focus")
        line += " is-tab=" + pwtest::str(attributes->findOrInsertValue("is-tab").getText());
    received().push_back(line);
    if (object->getAttrString(CString("fail-on")) == CString(event))
        return BRV_ERROR(object->fullName, "handler failed");
    return nullptr;
}

// The position is the template argument of onWindowEvent. There are 13 names, 0 for
// "activate-window" up to 12 for "key-release", and CTestRenderer::buildHandlerMap() passes that
// count as a literal.
const char* const kWindowEvents[] = {"activate-window", "deactivate-window", "focus-lost",  "paint",
                                     "close-app",       "close-window",      "mouse-move",  "mouse-button",
                                     "mouse-xbutton",   "mouse-wheel",       "mouse-exit",  "key-press",
                                     "key-release"};
// An attribute reaches WindowEventRecord::ints only if its name is listed here; an event may carry
// others, which are not copied.
const char* const kWindowAttributes[] = {"x",         "y",          "width",       "height",      "button",
                                         "is-button-down", "is-double-click", "is-button-l", "is-button-r",
                                         "is-alt",    "is-ctrl",    "is-shift",    "is-xbutton1", "is-xbutton2",
                                         "xbutton",   "delta",      "keycode",     "is-special-key"};

// A handler is given the object and the attributes but not the event's name, so the name is fixed
// at compile time: each index makes a separate function that knows its own event.
template <int N>
CErrorChain* onWindowEvent(CObject* object, CAttrMap& attributes)
{
    WindowEventRecord entry;
    entry.object = pwtest::str(object->fullName);
    entry.event = kWindowEvents[N];
    // find() leaves a missing attribute missing, so a test can tell an event without "delta" from
    // one whose "delta" is 0. A value that getInt() cannot read as an integer is left out as well.
    for (const char* name : kWindowAttributes)
        if (CAttrMap::Node* node = attributes.find(CString(name))) {
            int32_t value = 0;
            if (node->value.getInt(value))
                entry.ints[name] = value;
        }
    windowEvents().push_back(entry);
    if (object->getAttrString(CString("fail-on")) == CString(kWindowEvents[N]))
        return BRV_ERROR(object->fullName, "handler failed");
    return nullptr;
}

// The fold expression expands to one registration per index: 0 binds "activate-window" to
// onWindowEvent<0>, 1 binds "deactivate-window" to onWindowEvent<1>, and so on.
template <int... N>
void addWindowEvents(CTypeHandlers* handlers, std::integer_sequence<int, N...>)
{
    (handlers->eventHandlers.setEventHandlerWithAttrs(CString(kWindowEvents[N]), &onWindowEvent<N>), ...);
}

template <int N>
CErrorChain* onRecorded(CObject* object, CAttrMap& attributes)
{
    return record(object, kRecordedEvents[N], &attributes);
}

// "mouse-enter" also asks the shared data for the hover of each view named, ";"-separated,
// in "hover-on-enter", as a control that moves the hover from its handler would.
CErrorChain* onMouseEnter(CObject* object, CAttrMap& attributes)
{
    // A failure chosen by "fail-on" ends the handler here, before any hover is moved.
    if (CErrorChain* error = record(object, "mouse-enter", &attributes))
        return error;
    std::string names = pwtest::str(object->getAttrString(CString("hover-on-enter")));
    auto* shared = dynamic_cast<CWindowSharedData*>(object->findObject(CString("ui.window-shared-data")));
    size_t start = 0;
    // With "a;b" the first pass takes "a" (0 to 1) and sets start to 2; the second finds no
    // separator, takes "b" up to the size 3 and sets start to 4, which ends the loop. An empty
    // list or an object that is not the shared data skips the loop. The first failing
    // updateHover() drops the names after it.
    while (shared != nullptr && start < names.size()) {
        size_t end = names.find(';', start);
        if (end == std::string::npos)
            end = names.size();
        const std::string name = names.substr(start, end - start);
        if (CErrorChain* error = shared->updateHover(object->findObject(CString(name.c_str()))))
            return error;
        start = end + 1;
    }
    return nullptr;
}

// Logs the request whatever the outcome, then picks it from "close-answer". Any value other than
// "fail", "later" and "deny", the unset one included, confirms. After "later" the test can call
// answer() itself with the same queue id and closer.
CErrorChain* onPreClose(CObject* object, CAttrMap& attributes)
{
    received().push_back(pwtest::str(object->fullName) + ":pre-close-window");
    const CString& mode = object->getAttrString(CString("close-answer"));
    int32_t queueId = 0;
    attributes.findOrInsertValue("queue-id").getInt(queueId);
    const CString closer(attributes.findOrInsertValue("window-closer").getText());
    if (mode == CString("fail"))
        return BRV_ERROR(object->fullName, "refused");
    if (mode == CString("later"))
        return nullptr;
    // The cast relies on this handler being bound only in CTestView::buildHandlerMap(). The closer
    // runs the answer before this handler returns, so its error becomes the result of
    // "pre-close-window".
    return static_cast<CTestView*>(object)->answer(mode == CString("deny") ? "deny-close-window" : "confirm-close-window",
                                                   queueId, closer);
}

// Starts at the object itself and climbs until the flag is found or an ancestor is not a test
// view. A root view does not end the climb.
bool flagUp(CObject* object, const char* name)
{
    for (CObject* o = object; o != nullptr && dynamic_cast<CTestView*>(o) != nullptr; o = o->parent)
        if (o->getAttrBool(CString(name)))
            return true;
    return false;
}

} // namespace

// The static local is built on first use and shared by the whole process; EditorTree's constructor
// empties it, so lines from an earlier editor do not carry over.
std::vector<std::string>& received()
{
    static std::vector<std::string> events;
    return events;
}

// Making an EditorTree does not empty this list, unlike received(), so a test that counts entries
// has to clear it first.
std::vector<WindowEventRecord>& windowEvents()
{
    static std::vector<WindowEventRecord> events;
    return events;
}

// A root view has no parent view even when its parent object is a test view, which keeps a window
// nested in another view separate.
CObject* CTestView::parentViewObject()
{
    if (getAttrBool(CString("is-root-view")))
        return nullptr;
    return dynamic_cast<CTestView*>(parent) != nullptr ? parent : nullptr;
}

// Gives null when the chain of test views ends before one marked "is-root-view".
CObject* CTestView::rootViewObject()
{
    for (CObject* o = this; o != nullptr && dynamic_cast<CTestView*>(o) != nullptr; o = o->parent)
        if (o->getAttrBool(CString("is-root-view")))
            return o;
    return nullptr;
}

bool CTestView::isDisabled()
{
    return flagUp(this, "is-disabled");
}

bool CTestView::isFocusable()
{
    return getAttrBool(CString("is-focusable"));
}

const CString& CTestView::hintText()
{
    return getAttrString(CString("hint"));
}

uint64_t CTestView::ownerWindow()
{
    return static_cast<uint64_t>(getAttrInt(CString("owner-window")));
}

// Reports whether there was an error to show: null adds nothing and gives false. Otherwise one
// entry is added per call, empty if the error has no lines, so the size of errorPopups counts the
// popups.
bool CTestView::showErrorPopup(CErrorChain* error, const CString&, bool)
{
    if (error == nullptr)
        return false;
    std::vector<std::string> lines = pwtest::takeLines(error);
    errorPopups.push_back(lines.empty() ? "" : lines[0]);
    return true;
}

// The reply carries the queue id, which tells the closer which request is meant, and this view's
// full name as the window. A closer that cannot be found is an error, so a wrong name shows up in
// the test.
CErrorChain* CTestView::answer(const char* event, int32_t queueId, const CString& closerName)
{
    CObject* closer = findObject(closerName);
    if (closer == nullptr)
        return BRV_ERROR(fullName, "no closer");
    CAttrMap reply;
    reply.findOrInsertValue("queue-id").setInt(queueId);
    reply.findOrInsertValue("window").setText(fullName);
    return closer->runEvent(CString(event), reply);
}

CObject* CTestView::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CTestView(), handlers);
}

void CTestView::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("mouse-enter"), &onMouseEnter);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("mouse-exit"), &onRecorded<1>);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("mouse-top-exit"), &onRecorded<2>);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("focus"), &onRecorded<3>);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("blur"), &onRecorded<4>);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("popup-created"), &onRecorded<5>);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("pre-close-window"), &onPreClose);
}

uint64_t CTestRenderer::windowHandle()
{
    return static_cast<uint64_t>(getAttrInt(CString("handle")));
}

// 0, also the value to use for no separate top-level window, falls back to the renderer's own
// handle.
uint64_t CTestRenderer::topWindowHandle()
{
    const int32_t top = getAttrInt(CString("top"));
    return top != 0 ? static_cast<uint64_t>(top) : windowHandle();
}

CErrorChain* CTestRenderer::updateActualPosition()
{
    // Counted before the failure check, so failed refreshes count too.
    ++positionUpdates;
    if (getAttrBool(CString("position-fails")))
        return BRV_ERROR(fullName, "no position");
    return nullptr;
}

void CTestRenderer::windowOrigin(double& x, double& y)
{
    x = getAttrReal(CString("x"));
    y = getAttrReal(CString("y"));
}

void CTestRenderer::contentSize(double& width, double& height)
{
    width = getAttrReal(CString("width"));
    height = getAttrReal(CString("height"));
}

void CTestRenderer::innerBorders(float& left, float& top, float& right, float& bottom)
{
    left = top = right = bottom = static_cast<float>(getAttrReal(CString("border")));
}

// With this "z" at 1 and the other at 2 the answer is true; with equal values neither is below the
// other. A role that is not a test renderer gives false.
bool CTestRenderer::isBelow(CWindowRole* other)
{
    auto* renderer = dynamic_cast<CTestRenderer*>(other);
    return renderer != nullptr && renderer->getAttrInt(CString("z")) > getAttrInt(CString("z"));
}

// The coordinates play no part: a test moves the view under the pointer by changing the path
// attribute. An empty path gives the parent, which is the root view in windows made by window().
CObject* CTestRenderer::viewAt(double, double, bool forHint)
{
    const CString& path = getAttrString(CString(forHint ? "hint-view-at" : "view-at"));
    return path.isEmpty() ? parent : findObject(path);
}

bool CTestRenderer::isHelperWindow()
{
    return parent != nullptr && parent->getAttrBool(CString("is-helper-window"));
}

// The search begins at the parent and goes outwards, so the nearest one wins; a child of that name
// but another type is passed over. For a window directly under "ui" it checks the root view, then
// finds the object under "ui".
CWindowSharedData* CTestRenderer::windowSharedData()
{
    for (CObject* ancestor = parent; ancestor != nullptr; ancestor = ancestor->parent)
        if (auto* shared = dynamic_cast<CWindowSharedData*>(ancestor->findChild(CString("window-shared-data"))))
            return shared;
    return nullptr;
}

CObject* CTestRenderer::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CTestRenderer(), handlers);
}

void CTestRenderer::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("popup-changed"), &onRecorded<6>);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("perform-close-window"), &onRecorded<7>);
    // The 13 has to equal the number of names in kWindowEvents: a smaller one leaves the last
    // events without a handler, a larger one indexes past the array.
    addWindowEvents(handlers, std::make_integer_sequence<int, 13>());
}

void registerWindowTypes()
{
    eventtest::registerEventTypes();
    static std::once_flag once;
    std::call_once(once, [] {
        const CTypeRegistryRow rows[] = {
            {"test:view", &CTestView::create, &CTestView::buildHandlerMap},
            {"test:renderer", &CTestRenderer::create, &CTestRenderer::buildHandlerMap},
            {"ui:window-shared-data", &CWindowSharedData::create, &CWindowSharedData::buildHandlerMap},
            {"ui:window-closer", &CWindowCloser::create, &CWindowCloser::buildHandlerMap},
            {"ui:window-opener", &CWindowOpener::create, &CWindowOpener::buildHandlerMap},
        };
        for (const CTypeRegistryRow& row : rows)
            if (CErrorChain* error = CObject::registerCreator(CString(row.typeName), row.factory, row.builder))
                delete error;
    });
}

EditorTree::SharedRoot::SharedRoot()
{
    // EditorTree's members are constructed before its constructor body runs, so registration has
    // to happen here to come before the event tree is built.
    registerWindowTypes();
    object = new CObject();
    object->makeRoot();
    // An empty ordinary node: its entry, flag 0, no attributes, no children.
    static const uint8_t kNoBody[9] = {0};
    CDocumentStrings* strings = new CDocumentStrings();
    CObject* timerTemplate = treetest::attachChild(object, new CObject(), "core:timer");
    timerTemplate->templateRecord = new CTemplateRecord(CString("core:timer"), kNoBody, sizeof(kNoBody), true, strings);
    object->templates.findOrInsert(CString("core:timer"))->value = timerTemplate;
    CObject* popupTemplate = treetest::attachChild(object, new CObject(), "test:popup");
    // The lookup name and the type differ on purpose of the record: the template is found as
    // "test:popup", while its record names "test:view".
    popupTemplate->templateRecord = new CTemplateRecord(CString("test:view"), kNoBody, sizeof(kNoBody), true, strings);
    object->templates.findOrInsert(CString("test:popup"))->value = popupTemplate;
    // Gives up this function's own reference, after both records have been handed the string
    // table.
    strings->release();
}

EditorTree::SharedRoot::~SharedRoot()
{
    // Members are destroyed in reverse order of declaration, so the event tree and the scope are
    // gone before the shared root is destroyed.
    destroyObject(object);
}

EditorTree::EditorTree()
{
    registerWindowTypes();
    received().clear();
    CObject* created = nullptr;
    EXPECT_EQ(tree.ui->createChild(&created, CString("ui:window-shared-data"), CString("window-shared-data"), false,
                                   nullptr, nullptr),
              nullptr);
    shared = dynamic_cast<CWindowSharedData*>(created);
    CObject* child = nullptr;
    EXPECT_EQ(shared->createChild(&child, CString("ui:window-closer"), CString("window-closer"), false, nullptr, nullptr),
              nullptr);
    CAttrMap openerAttributes;
    // Has to match the key under which SharedRoot stored the timer template.
    openerAttributes.findOrInsertValue("timer-tag").setText(CString("core:timer"));
    openerAttributes.findOrInsertValue("update-fps").setText(CString("15"));
    openerAttributes.findOrInsertValue("wait-timeout").setText(CString("5"));
    EXPECT_EQ(shared->createChild(&child, CString("ui:window-opener"), CString("window-opener"), false, nullptr,
                                  &openerAttributes),
              nullptr);
}

// The shared data gets the renderer last, once its handle is set and the root view's "window"
// names it. The name "window-renderer" is what rendererOf() looks up.
CObject* EditorTree::window(const char* name, uint64_t handle, bool modal, CObject* parent)
{
    CObject* root = tree.add("test:view", name, parent);
    EXPECT_EQ(root->setAttrInt(CString("is-root-view"), 1, true), nullptr);
    EXPECT_EQ(root->setAttrText(CString("is-modal-window"), CString(modal ? "true" : "false"), true), nullptr);
    CObject* renderer = tree.add("test:renderer", "window-renderer", root);
    // The handle is kept in a 32-bit signed attribute, so windowHandle() returns it unchanged up
    // to 0x7FFFFFFF.
    EXPECT_EQ(renderer->setAttrInt(CString("handle"), static_cast<int32_t>(handle), true), nullptr);
    EXPECT_EQ(root->setAttrText(CString("window"), renderer->fullName, true), nullptr);
    EXPECT_EQ(shared->addWindow(renderer), nullptr);
    return root;
}

CTestView* EditorTree::view(const char* name, CObject* parent)
{
    return static_cast<CTestView*>(tree.add("test:view", name, parent));
}

CObject* EditorTree::rendererOf(CObject* rootView)
{
    return rootView->findObject(CString(".window-renderer"));
}

} // namespace windowtest
