/*
 * Builds the object tree and the probe objects that the event tests send events to. A probe's
 * handler first records the call, in the probe's own list and in an order list shared by all
 * probes, and then returns the result of the test's action or an error. Registration has to come
 * before the tree adds its children, because they are created by type name; the tree's constructor
 * sees to that.
 */
#include "EventTestTypes.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "Core/Objects/CAttrMap.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Events/CStdEventBridge.h"
#include "Core/Events/CTimer.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Core/Events/CUIEventBridge.h"
#include "Platform/Thread.h"
#include "Support/TestSupport.h"

namespace eventtest {

using namespace brv;

namespace {

// Guards the list behind callOrder(), which probes on several threads append to.
std::mutex g_orderLock;

// Recording comes first, so the call is on record even if the action fails. Without an action the
// handler succeeds.
CErrorChain* onPing(CObject* object)
{
    CProbe* probe = static_cast<CProbe*>(object);
    probe->record("ping", nullptr);
    return probe->action ? probe->action(probe, nullptr) : nullptr;
}

CErrorChain* onPingAttrs(CObject* object, CAttrMap& attributes)
{
    CProbe* probe = static_cast<CProbe*>(object);
    probe->record("ping-attrs", &attributes);
    return probe->action ? probe->action(probe, &attributes) : nullptr;
}

// Returns its own error and does not run the probe's action, unlike the two ping handlers.
CErrorChain* onFail(CObject* object)
{
    CProbe* probe = static_cast<CProbe*>(object);
    probe->record("fail", nullptr);
    return BRV_ERROR(CString::emptyString, "probe failed");
}

} // namespace

CObject* CProbe::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CProbe(), handlers);
}

void CProbe::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandler(CString("ping"), &onPing);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("ping-attrs"), &onPingAttrs);
    handlers->eventHandlers.setEventHandler(CString("fail"), &onFail);
}

// Runs on the thread that calls the handler and notes its id. The attributes are turned into text
// at once, so later changes to the set do not alter the record. The two locks are taken one after
// the other and not nested, so their order cannot cause a deadlock.
void CProbe::record(const char* handler, CAttrMap* attributes)
{
    Call call;
    call.handler = handler;
    call.thread = currentThreadId();
    if (attributes != nullptr)
        call.attributes = attributesOf(*attributes);
    {
        std::lock_guard<std::mutex> scope(callsLock);
        recorded.push_back(call);
    }
    std::lock_guard<std::mutex> scope(g_orderLock);
    callOrder().push_back(pwtest::str(fullName) + ":" + handler);
}

// Returns a copy made under the lock, so the caller can go through it while other threads still
// add calls.
std::vector<Call> CProbe::calls()
{
    std::lock_guard<std::mutex> scope(callsLock);
    return recorded;
}

size_t CProbe::callCount()
{
    std::lock_guard<std::mutex> scope(callsLock);
    return recorded.size();
}

std::vector<std::string> CProbe::handlersCalled()
{
    std::vector<std::string> names;
    // Takes no lock here because calls() does; std::mutex must not be locked twice by one thread.
    for (const Call& call : calls())
        names.push_back(call.handler);
    return names;
}

// Hands out the list without locking. record() and clearCallOrder() hold g_orderLock when they use
// it, so a test should read it once its threads are done.
std::vector<std::string>& callOrder()
{
    static std::vector<std::string> order;
    return order;
}

void clearCallOrder()
{
    std::lock_guard<std::mutex> scope(g_orderLock);
    callOrder().clear();
}

const char* bridgeClassName()
{
    return "Test Bridge";
}

void registerEventTypes()
{
    static std::once_flag once;
    // Only the handler map and the type names are limited to one run; the window and timer classes
    // below are registered on every call.
    std::call_once(once, [] {
        CObject::buildHandlerMap(&plainObjectHandlers());
        const CTypeRegistryRow rows[] = {
            {"test:probe", &CProbe::create, &CProbe::buildHandlerMap},
            {"ui:ui-event-bridge", &CStdEventBridge::create, &CObject::buildHandlerMap},
            {"core:timer", &CTimer::create, &CTimer::buildHandlerMap},
        };
        for (const CTypeRegistryRow& row : rows) {
            if (CErrorChain* error = CObject::registerCreator(CString(row.typeName), row.factory, row.builder))
                delete error;
        }
    });
    // Tests may unregister the classes; every tree starts with them registered.
    const int registered = CUIEventBridge::registerWindowClass(CString(bridgeClassName()));
    // EEXIST means that the class is still there from an earlier call, which is as good as a new
    // registration.
    EXPECT_TRUE(registered == 0 || registered == EEXIST) << registered;
    if (CErrorChain* error = CTimerClass::init(CString("Test "))) {
        ADD_FAILURE() << pwtest::takeLines(error)[0];
    }
}

EventTree::EventTree(bool withAnchor) : RootTree(Notify::Own)
{
    registerEventTypes();
    // The parent is given as root because ui, the default parent, is still null here.
    ui = add(withAnchor ? "ui:ui-event-bridge" : "content", "ui", root);
}

CObject* EventTree::add(const char* tag, const char* name, CObject* parent)
{
    CObject* child = nullptr;
    // A null parent stands for ui. If addChild fails, the test is marked as failed and the child
    // pointer, null at the start, is returned.
    CErrorChain* error = (parent != nullptr ? parent : ui)->addChild(&child, CString(tag), CString(name), false);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error)[0] : "");
    return child;
}

CProbe* EventTree::probe(const char* name, CObject* parent)
{
    // The cast is valid because "test:probe" is registered with CProbe::create.
    return static_cast<CProbe*>(add("test:probe", name, parent));
}

std::map<std::string, std::string> attributesOf(CAttrMap& attributes)
{
    // The map sorts by name, so tests can compare sets without depending on the order of their
    // entries.
    std::map<std::string, std::string> out;
    for (CAttrMap::Node* entry : attributes)
        out[pwtest::str(entry->key)] = pwtest::str(entry->value.getText());
    return out;
}

} // namespace eventtest
