#include "Core/Bridges/CBridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "Core/App/CApplicationDataBridge.h"
#include "Core/Bridges/CBridgeBase.h"
#include "Core/Bridges/CBridgeRegistry.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CObject.h"
#include "Core/Bridges/COwnedBridge.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Events/CStdEventBridge.h"
#include "Core/Events/CUIEventBridge.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Platform/Thread.h"
#include "Platform/UIPump.h"
#include "Support/LatchBridge.h"
#include "Support/RootTree.h"
#include "Support/TestSupport.h"

using namespace brv;

namespace {

// A bridge that records every notice it hears, and optionally runs an action inside the
// call (while the base's lock is held).
class RecordingBridge : public CBridge
{
public:
    void onNotify(const CBridgeNotice* notice) override
    {
        heard.push_back(notice);
        if (action)
            action(this);
    }

    std::vector<const CBridgeNotice*> heard;
    void (*action)(RecordingBridge*) = nullptr;
    RecordingBridge* other = nullptr;   // for actions that touch a second bridge
};

// A bridge whose every call appends itself to a shared list: shows the order of calls.
class OrderBridge : public CBridge
{
public:
    explicit OrderBridge(std::vector<CBridge*>* calls) : calls(calls) {}
    void onNotify(const CBridgeNotice*) override { calls->push_back(this); }
    std::vector<CBridge*>* calls;
};

} // namespace

TEST(CBridgeRegistry, BucketIsTheXorOfFourShiftsOfTheAddressModulo64)
{
    struct Case { uintptr_t address; int bucket; };
    // Each address sets bits that reach the bucket through exactly one of the four shifts,
    // and the last two cancel each other.
    const Case cases[] = {
        {0x0, 0},
        {0x10, 1},                  // >> 4
        {0x3F0, 63},                // >> 4, six bits
        {0x1000, 1},                // >> 12 (and >> 4 gives 0x100, outside the low six bits)
        {0x100000, 1},              // >> 20 (>> 12 gives 0x100, >> 4 0x10000)
        {0x10000000, 1},            // >> 28
        {0x1010, 0},                // >> 4 gives 0x101 (bit 0), >> 12 gives 1: they cancel
        {0xF, 0},                   // the low four bits never count
        {uintptr_t(0x3F) << 28, 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(CBridgeRegistry::bucketIndex(reinterpret_cast<const void*>(c.address)), c.bucket);
    }
}

TEST(CBridgeRegistry, ABaseIsLiveFromItsConstructionToItsDestruction)
{
    CBridgeBase* base = new CBridgeBase();
    EXPECT_TRUE(CBridgeRegistry::isLive(base));
    delete base;
    EXPECT_FALSE(CBridgeRegistry::isLive(base));
}

TEST(CBridge, StartsUnattachedAndAttachingFilesItUnderTheKey)
{
    CBridgeBase base;
    RecordingBridge bridge;
    EXPECT_EQ(bridge.attachedBase(), nullptr);
    EXPECT_EQ(bridge.filedKey(), 0);

    bridge.attach(&base, 42);
    EXPECT_EQ(bridge.attachedBase(), &base);
    EXPECT_EQ(bridge.filedKey(), 42);
    EXPECT_EQ(base.bridgeCount(42), 1);

    CBridgeNotice notice{nullptr, 42};
    base.notify(&notice);
    ASSERT_EQ(bridge.heard.size(), 1u);
    EXPECT_EQ(bridge.heard[0], &notice);
}

TEST(CBridge, AttachingAgainToTheSameBaseAndKeyLeavesItFiledOnce)
{
    CBridgeBase base;
    RecordingBridge bridge;
    bridge.attach(&base, 7);
    bridge.attach(&base, 7);
    EXPECT_EQ(base.bridgeCount(7), 1);
    CBridgeNotice notice{nullptr, 7};
    base.notify(&notice);
    EXPECT_EQ(bridge.heard.size(), 1u);
}

TEST(CBridge, AttachingToAnotherKeyMovesTheBridgeAndDropsAnEntryLeftEmpty)
{
    CBridgeBase base;
    RecordingBridge moving;
    RecordingBridge staying;
    moving.attach(&base, 1);
    staying.attach(&base, 2);
    moving.attach(&base, 2);
    EXPECT_EQ(base.keyCount(), 1) << "the entry of key 1 held only the moving bridge";
    EXPECT_EQ(base.bridgeCount(2), 2);
    EXPECT_EQ(moving.filedKey(), 2);

    CBridgeNotice old{nullptr, 1};
    base.notify(&old);
    EXPECT_TRUE(moving.heard.empty());

    staying.attach(&base, 1);
    moving.attach(&base, 3);
    EXPECT_EQ(base.keyCount(), 2) << "keys 1 and 3; key 2 emptied";
    EXPECT_EQ(base.bridgeCount(2), 0);
}

TEST(CBridge, AttachingToANullBaseDetaches)
{
    CBridgeBase base;
    RecordingBridge bridge;
    bridge.attach(&base, 5);
    bridge.attach(nullptr, 9);
    EXPECT_EQ(bridge.attachedBase(), nullptr);
    EXPECT_EQ(base.keyCount(), 0);
    CBridgeNotice notice{nullptr, 5};
    base.notify(&notice);
    EXPECT_TRUE(bridge.heard.empty());
}

TEST(CBridge, MovingToAnotherBaseLeavesTheFirst)
{
    CBridgeBase first;
    CBridgeBase second;
    RecordingBridge bridge;
    bridge.attach(&first, 5);
    bridge.attach(&second, 5);
    EXPECT_EQ(first.keyCount(), 0);
    EXPECT_EQ(second.bridgeCount(5), 1);
    CBridgeNotice notice{nullptr, 5};
    first.notify(&notice);
    EXPECT_TRUE(bridge.heard.empty());
    second.notify(&notice);
    EXPECT_EQ(bridge.heard.size(), 1u);
}

TEST(CBridgeBase, NotifyCallsOnlyTheBridgesOfTheNoticesKey)
{
    struct Case { const char* what; bool nullNotice; int64_t key; int expectKeyZero; int expectKeyMinus; };
    const Case cases[] = {
        {"a key without bridges calls nothing", false, 99, 0, 0},
        {"a null notice calls the bridges of key 0", true, 0, 1, 0},
        {"key 0", false, 0, 1, 0},
        {"a negative key is a key like any other", false, -1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBridgeBase base;
        RecordingBridge keyZero;
        RecordingBridge keyMinus;
        keyZero.attach(&base, 0);
        keyMinus.attach(&base, -1);
        CBridgeNotice notice{nullptr, c.key};
        base.notify(c.nullNotice ? nullptr : &notice);
        EXPECT_EQ(static_cast<int>(keyZero.heard.size()), c.expectKeyZero);
        EXPECT_EQ(static_cast<int>(keyMinus.heard.size()), c.expectKeyMinus);
        if (c.nullNotice && !keyZero.heard.empty()) {
            EXPECT_EQ(keyZero.heard[0], nullptr) << "the null notice itself is handed on";
        }
        // The entries of the keys are ordered as signed numbers: both stay found.
        EXPECT_EQ(base.keyCount(), 2);
    }
}

TEST(CBridgeBase, BridgesOfOneKeyAreEachCalledOnceInAddressOrderWithTheSameNotice)
{
    CBridgeBase base;
    std::vector<CBridge*> calls;
    // Bridges at addresses in no particular order relative to their attach order.
    std::vector<OrderBridge*> bridges;
    for (int i = 0; i < 6; ++i)
        bridges.push_back(new OrderBridge(&calls));
    for (int i = 5; i >= 0; --i)
        bridges[static_cast<size_t>(i * 5 % 6)]->attach(&base, 3);

    CBridgeNotice notice{nullptr, 3};
    base.notify(&notice);
    ASSERT_EQ(calls.size(), 6u);
    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_LT(reinterpret_cast<uintptr_t>(calls[i - 1]), reinterpret_cast<uintptr_t>(calls[i]));
    for (OrderBridge* bridge : bridges)
        delete bridge;
}

TEST(CBridgeBase, ACallThatDetachesBridgesOfItsKeyIsSafeAndTheDetachedAreNotCalled)
{
    CBridgeBase base;
    RecordingBridge* a = new RecordingBridge();
    RecordingBridge* b = new RecordingBridge();
    RecordingBridge* first = a < b ? a : b;
    RecordingBridge* second = a < b ? b : a;
    first->other = second;
    // The first called detaches itself and the one after it, on the notifying thread.
    first->action = [](RecordingBridge* self) {
        self->attach(nullptr, 0);
        self->other->attach(nullptr, 0);
    };
    first->attach(&base, 1);
    second->attach(&base, 1);

    CBridgeNotice notice{nullptr, 1};
    base.notify(&notice);
    EXPECT_EQ(first->heard.size(), 1u);
    EXPECT_TRUE(second->heard.empty());
    EXPECT_EQ(base.keyCount(), 0);
    delete a;
    delete b;
}

TEST(CBridgeBase, ACallThatDestroysItsOwnBridgeEndsTheWalkCleanly)
{
    CBridgeBase base;
    RecordingBridge* dying = new RecordingBridge();
    dying->action = [](RecordingBridge* self) { delete self; };
    dying->attach(&base, 1);
    CBridgeNotice notice{nullptr, 1};
    base.notify(&notice);
    EXPECT_EQ(base.keyCount(), 0);
}

// Another thread's notify runs a slow bridge: tryNotify calls nobody, of any key, and
// returns at once; once the base is free it calls the bridges as notify does. On the
// thread that already holds the base (inside a bridge's call) it goes in, as notify does.
TEST(CBridgeBase, TryNotifyCallsNobodyWhileAnotherThreadHoldsTheBaseAndAsNotifyOnceItIsFree)
{
    CBridgeBase base;
    RecordingBridge follower;
    follower.attach(&base, 2);
    CBridgeNotice notice{nullptr, 2};
    pwtest::BusyBase busy(&base);
    ASSERT_TRUE(busy.isBusy());
    EXPECT_FALSE(base.tryNotify(&notice));
    EXPECT_TRUE(follower.heard.empty());
    busy.release();

    EXPECT_TRUE(base.tryNotify(&notice));
    ASSERT_EQ(follower.heard.size(), 1u);
    EXPECT_EQ(follower.heard[0], &notice);

    // A bridge's call that tells key 2 in its turn: the base's lock is its own thread's.
    RecordingBridge relay;
    relay.attach(&base, 3);
    relay.action = [](RecordingBridge* self) {
        CBridgeNotice inner{nullptr, 2};
        EXPECT_TRUE(static_cast<CBridgeBase*>(self->attachedBase())->tryNotify(&inner));
    };
    CBridgeNotice toRelay{nullptr, 3};
    EXPECT_TRUE(base.tryNotify(&toRelay));
    EXPECT_EQ(relay.heard.size(), 1u);
    EXPECT_EQ(follower.heard.size(), 2u);
}

TEST(CBridgeBase, DestroyingTheBaseLeavesItsBridgesUnattached)
{
    CBridgeBase* base = new CBridgeBase();
    RecordingBridge a;
    RecordingBridge b;
    a.attach(base, 1);
    b.attach(base, 2);
    delete base;
    EXPECT_EQ(a.attachedBase(), nullptr);
    EXPECT_EQ(b.attachedBase(), nullptr);
    EXPECT_EQ(a.filedKey(), 1) << "the key stays as it was";

    // Attaching elsewhere and destroying touch nothing of the dead base (the sanitizer
    // build catches any access).
    CBridgeBase other;
    a.attach(&other, 4);
    EXPECT_EQ(other.bridgeCount(4), 1);
}

TEST(CBridgeBase, ABridgeAttachedToADeadBaseIsStrandedAndFiledNowhere)
{
    CBridgeBase* dead = new CBridgeBase();
    delete dead;
    CBridgeBase live;
    RecordingBridge* bridge = new RecordingBridge();
    bridge->attach(&live, 3);
    bridge->attach(dead, 8);    // only the address is used: its bucket, where it is missing
    EXPECT_EQ(bridge->attachedBase(), dead);
    EXPECT_EQ(bridge->filedKey(), 3) << "the key of a stranded bridge is left as it was";
    EXPECT_EQ(live.keyCount(), 0);
    delete bridge;              // takes no lock of the dead base
}

namespace {

// A base whose bridges bring the address of an item name; it files them under the name's
// length plus 1000, as an application-data store files them under an item id.
class NameKeyedBase : public CBridgeBase
{
public:
    int64_t getKey(int64_t key) override
    {
        const CString* name = reinterpret_cast<const CString*>(static_cast<intptr_t>(key));
        ++asked;
        return 1000 + name->length();
    }
    int asked = 0;
};

struct ItemOwner
{
    int changes = 0;
};

class ItemBridge : public CApplicationDataBridge<ItemOwner>
{
public:
    explicit ItemBridge(ItemOwner* owner) : CApplicationDataBridge<ItemOwner>(owner) {}
    void onNotify(const CBridgeNotice* notice) override
    {
        if (notice != nullptr && notice->origin == owner)
            return;     // its owner's own change
        ++owner->changes;
    }
};

} // namespace

TEST(CBridgeBase, ABaseMapsTheKeyABridgeBringsToItsClientKey)
{
    NameKeyedBase store;
    ItemOwner owner;
    ItemBridge bridge(&owner);
    CString name("ui-scale");
    bridge.attach(&store, &name);
    EXPECT_EQ(store.asked, 1);
    EXPECT_EQ(bridge.filedKey(), 1008);
    EXPECT_EQ(store.bridgeCount(1008), 1);

    CBridgeNotice notice{nullptr, 1008};
    store.notify(&notice);
    EXPECT_EQ(owner.changes, 1);
    CBridgeNotice own{&owner, 1008};
    store.notify(&own);
    EXPECT_EQ(owner.changes, 1) << "a bridge recognises its owner's own change";
    bridge.attach(nullptr, 0);
}

namespace {

// An object of an instance tree that follows one value of a process-wide base through a
// bridge built into it, as the shared attributes of every instance do.
class Follower : public CObject
{
public:
    class Bridge : public COwnedBridge<Follower>
    {
    public:
        explicit Bridge(Follower* owner) : COwnedBridge<Follower>(owner) {}
        void onNotify(const CBridgeNotice* notice) override
        {
            if (notice != nullptr && notice->origin == owner)
                return;
            owner->heard.fetch_add(1);
        }
    };

    Follower() : bridge(this) {}
    void uninit() override
    {
        bridge.attach(nullptr, 0);
        CObject::uninit();
    }

    Bridge bridge;
    std::atomic<int> heard{0};
};

// A root with a notify server of its own and one Follower child, attached to base.
struct Instance : pwtest::RootTree
{
    explicit Instance(CBridgeBase* base, int64_t key) : RootTree(Notify::Own)
    {
        follower = new Follower();
        follower->useTypeHandlers(&plainObjectHandlers());
        follower->parent = root;
        follower->root = root;
        follower->fullName = "follower";
        root->appendChild(follower);
        follower->bridge.attach(base, key);
    }
    Follower* follower;
};

} // namespace

TEST(CBridge, ABridgeOfAnotherInstanceHearsAChangeExactlyOnce)
{
    pwtest::Watchdog watchdog(10, "a bridge of another instance on its own thread");
    CBridgeBase store;
    Instance first(&store, 11);
    Instance second(&store, 11);
    Instance unrelated(&store, 12);

    // The first instance changes the value on its own behalf.
    CBridgeNotice change{first.follower, 11};
    store.notify(&change);
    EXPECT_EQ(first.follower->heard.load(), 0) << "its own change";
    EXPECT_EQ(second.follower->heard.load(), 1);
    EXPECT_EQ(unrelated.follower->heard.load(), 0) << "another key";

    // The second instance changes it from another thread: the first hears it once, there.
    uint32_t heardOn = 0;
    std::thread other([&] {
        heardOn = currentThreadId();
        CBridgeNotice fromOther{second.follower, 11};
        store.notify(&fromOther);
    });
    other.join();
    EXPECT_NE(heardOn, currentThreadId());
    EXPECT_EQ(first.follower->heard.load(), 1);
    EXPECT_EQ(second.follower->heard.load(), 1);
}

TEST(CBridge, AnInstanceDestroyedFirstLeavesTheOthersFollowing)
{
    CBridgeBase store;
    Instance* first = new Instance(&store, 11);
    Instance second(&store, 11);
    delete first;
    EXPECT_EQ(store.bridgeCount(11), 1);
    CBridgeNotice change{nullptr, 11};
    store.notify(&change);
    EXPECT_EQ(second.follower->heard.load(), 1);
}

namespace {

// An editor object that follows a process-wide value the way shared attributes do: its
// bridge hears the change on whatever thread makes it and posts the event procedure
// "update" to its owner, which runs on the owner's own thread when that thread's pump runs.
class UiFollower : public CObject
{
public:
    class Bridge : public COwnedBridge<UiFollower>
    {
    public:
        explicit Bridge(UiFollower* owner) : COwnedBridge<UiFollower>(owner) {}
        void onNotify(const CBridgeNotice* notice) override
        {
            if (notice != nullptr && notice->origin == owner)
                return;
            CAttrMap attributes;
            postObjectEvent(owner, "store", "update", attributes);
        }
    };

    UiFollower() : bridge(this) {}
    void uninit() override
    {
        bridge.attach(nullptr, 0);
        CObject::uninit();
    }

    static CObject* create(CTypeHandlers* handlers)
    {
        return withTypeHandlers(new UiFollower(), handlers);
    }
    static void build(CTypeHandlers* handlers)
    {
        CObject::buildHandlerMap(handlers);
        handlers->eventHandlers.setEventHandler("update", &onUpdate);
    }

    Bridge bridge;
    std::atomic<int> updates{0};
    std::atomic<uint32_t> updatedOn{0};

private:
    static CErrorChain* onUpdate(CObject* object)
    {
        UiFollower* self = static_cast<UiFollower*>(object);
        self->updates.fetch_add(1);
        self->updatedOn.store(currentThreadId());
        return nullptr;
    }
};

void registerUiTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Another test file of this program may have registered the anchor's type and the
        // queue's message class first; either registration serves.
        CUIEventBridge::registerWindowClass("Bridge Test Queue");
        delete CObject::registerCreator("ui:ui-event-bridge", &CStdEventBridge::create, &CObject::buildHandlerMap);
        delete CObject::registerCreator("test:ui-follower", &UiFollower::create, &UiFollower::build);
    });
}

void waitFor(const std::atomic<int>& step, int value)
{
    while (step.load() < value)
        std::this_thread::yield();
}

} // namespace

// The change is made on one thread (as the audio thread or another instance's editor
// would); the follower of another instance lives under its editor's anchor on a second
// thread and hears it exactly once, on its own thread, when that thread's pump runs.
TEST(CBridge, AFollowerOfAnotherInstanceOnItsOwnThreadRunsItsUpdateOnceThere)
{
    pwtest::Watchdog watchdog(10, "a follower on its own thread");
    registerUiTypes();
    CObject* shared = new CObject();    // a shared root object keeps the trees writable
    shared->makeRoot();
    setSharedRootObject(shared);

    CBridgeBase store;
    std::atomic<int> step{0};
    UiFollower* follower = nullptr;
    uint32_t uiThread = 0;
    int updatesAfterFirstRun = -1;
    uint32_t updatedOn = 0;
    int callsOfSecondRun = -1;
    std::thread ui([&] {
        uiThread = currentThreadId();
        CObject* root = new CObject();
        root->makeRoot();
        root->setNotifyServer(new CNotifyServer());
        CObject* anchor = nullptr;
        EXPECT_EQ(root->createChild(&anchor, "ui:ui-event-bridge", "ui", false, nullptr, nullptr), nullptr);
        if (anchor != nullptr) {
            EXPECT_EQ(anchor->createChild(&follower, "test:ui-follower", "follower", false, nullptr, nullptr),
                      nullptr);
        }
        if (follower != nullptr)
            follower->bridge.attach(&store, 21);
        step.store(1);

        waitFor(step, 2);       // the change has been made on the other thread
        pumpRun();
        updatesAfterFirstRun = follower != nullptr ? follower->updates.load() : -1;
        updatedOn = follower != nullptr ? follower->updatedOn.load() : 0;
        callsOfSecondRun = pumpRun();
        destroyObject(root);    // the tree goes on the thread that runs it
        follower = nullptr;
    });

    waitFor(step, 1);
    ASSERT_NE(follower, nullptr);
    CBridgeNotice change{nullptr, 21};
    store.notify(&change);
    EXPECT_EQ(follower->updates.load(), 0) << "not run on the notifying thread";
    step.store(2);
    ui.join();

    EXPECT_EQ(updatesAfterFirstRun, 1);
    EXPECT_EQ(updatedOn, uiThread);
    EXPECT_NE(uiThread, currentThreadId());
    EXPECT_EQ(callsOfSecondRun, 0) << "nothing more queued";
    EXPECT_EQ(store.keyCount(), 0) << "the follower left the store in its tear-down";

    setSharedRootObject(nullptr);
    destroyObject(shared);
}

// Threads that attach, move and destroy bridges while their bases die and others notify.
// With the locks taken in their order (bridge, bucket, base) nothing deadlocks, no base is
// touched after it died and no bridge after it was freed: the sanitizer build checks the
// latter on every run.
TEST(CBridgeConcurrency, BridgesAndBasesDyingAtOnceTouchNothingFreed)
{
    pwtest::Watchdog watchdog(60, "bridges and bases dying at once");   // long under the sanitizers
    constexpr int kRounds = 300;
    constexpr int kBridges = 8;
    for (int round = 0; round < kRounds; ++round) {
        CBridgeBase* dying = new CBridgeBase();
        CBridgeBase* other = new CBridgeBase();
        RecordingBridge* bridges[kBridges];
        for (int i = 0; i < kBridges; ++i) {
            bridges[i] = new RecordingBridge();
            bridges[i]->attach(dying, i % 2);
        }
        std::atomic<int> ready{0};
        auto start = [&ready] {
            ready.fetch_add(1);
            while (ready.load() < 3) {
            }
        };
        // One thread destroys half the bridges, one moves the other half to another base,
        // and this one destroys the base they were filed at.
        std::thread destroyer([&] {
            start();
            for (int i = 0; i < kBridges; i += 2)
                delete bridges[i];
        });
        std::thread mover([&] {
            start();
            for (int i = 1; i < kBridges; i += 2)
                bridges[i]->attach(other, 5);
        });
        start();
        delete dying;
        destroyer.join();
        mover.join();

        // Every moved bridge is filed at the other base, whatever the order of events: a
        // dying base never clears a bridge that has moved on.
        for (int i = 1; i < kBridges; i += 2) {
            EXPECT_EQ(bridges[i]->attachedBase(), other) << "round " << round;
        }
        EXPECT_EQ(other->bridgeCount(5), kBridges / 2) << "round " << round;
        CBridgeNotice notice{nullptr, 5};
        other->notify(&notice);
        for (int i = 1; i < kBridges; i += 2) {
            EXPECT_EQ(bridges[i]->heard.size(), 1u) << "round " << round;
            delete bridges[i];
        }
        EXPECT_EQ(other->keyCount(), 0);
        delete other;
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(CBridgeConcurrency, ThreadsMovingBridgesBetweenTwoBasesInOppositeDirectionsWhileNotifyingFinish)
{
    pwtest::Watchdog watchdog(10, "threads moving bridges between two bases");
    CBridgeBase left;
    CBridgeBase right;
    constexpr int kBridges = 16;
    constexpr int kMoves = 2000;
    RecordingBridge bridges[kBridges];
    for (int i = 0; i < kBridges; ++i)
        bridges[i].attach(i % 2 == 0 ? &left : &right, 1);

    auto shuffle = [&](int offset) {
        for (int m = 0; m < kMoves; ++m) {
            RecordingBridge& bridge = bridges[(m + offset) % kBridges];
            bridge.attach((m + offset) % 2 == 0 ? &right : &left, 1);
            bridge.attach((m + offset) % 2 == 0 ? &left : &right, 1);
        }
    };
    std::atomic<bool> stop{false};
    std::thread notifier([&] {
        CBridgeNotice notice{nullptr, 1};
        while (!stop.load()) {
            left.notify(&notice);
            right.notify(&notice);
        }
    });
    std::thread a(shuffle, 0);
    std::thread b(shuffle, 1);
    a.join();
    b.join();
    stop.store(true);
    notifier.join();

    EXPECT_EQ(left.bridgeCount(1) + right.bridgeCount(1), kBridges) << "every bridge filed exactly once";
    for (RecordingBridge& bridge : bridges)
        bridge.attach(nullptr, 0);
}
