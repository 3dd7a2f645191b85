#pragma once

// Object types and a tree for the event tests: probes whose handlers record each call
// (handler, thread, the attribute set as text) and may run an action, under an editor-like
// tree "root" (with a notify server) > "ui" (a CStdEventBridge anchoring the constructing
// thread). The bridge and timer classes are registered once per process.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Core/Objects/CObject.h"
#include "Support/RootTree.h"

namespace brv {
class CStdEventBridge;
class CTimer;
} // namespace brv

namespace eventtest {

/// What a probe's handler saw.
struct Call
{
    std::string handler;
    uint32_t thread = 0;
    std::map<std::string, std::string> attributes;  // name -> text
};

/// Type "test:probe". Event handlers: "ping" (plain), "ping-attrs" (reads the set),
/// "fail" (returns the chain "probe failed"). Each records its call, then runs action.
class CProbe : public brv::CObject
{
public:
    static brv::CObject* create(brv::CTypeHandlers* handlers);
    static void buildHandlerMap(brv::CTypeHandlers* handlers);

    /// Calls so far; any thread may add, so read them once the threads are done.
    std::vector<Call> calls();
    size_t callCount();
    std::vector<std::string> handlersCalled();

    /// Runs after the call is recorded, with the set (null for "ping"); its result is the
    /// handler's.
    std::function<brv::CErrorChain*(CProbe* self, brv::CAttrMap* attributes)> action;

    void record(const char* handler, brv::CAttrMap* attributes);

private:
    std::mutex callsLock;
    std::vector<Call> recorded;
};

/// The order in which probes were called, as "<full name>:<handler>", all threads.
std::vector<std::string>& callOrder();
void clearCallOrder();

/// Registers "test:probe", "ui:ui-event-bridge" and "core:timer", gives the plain objects
/// "release-child-bridged", and registers the bridge class "Test Bridge" and the timer
/// class "Test Timer" with the pump. Once per process; every test of these types calls it.
void registerEventTypes();

/// The bridge class name the tests use.
const char* bridgeClassName();

/// A tree root (with its own notify server) > "ui" (CStdEventBridge of the calling thread).
/// Destroyed with its subtree when the object goes, unless released.
class EventTree : public pwtest::RootTree
{
public:
    /// withAnchor false: "ui" is a plain object (tag "content"), so nothing below it has a thread anchor.
    explicit EventTree(bool withAnchor = true);

    /// A new child of parent (default "ui") of type tag under name (unique form).
    brv::CObject* add(const char* tag, const char* name, brv::CObject* parent = nullptr);
    CProbe* probe(const char* name, brv::CObject* parent = nullptr);

    brv::CObject* ui = nullptr;
};

/// The attribute set as name -> text.
std::map<std::string, std::string> attributesOf(brv::CAttrMap& attributes);

} // namespace eventtest
