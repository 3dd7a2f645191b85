/*
 * Exercises the event side of objects: listening by source name, sending to listeners through the
 * root's notify server, and running an object's own handler directly. Each test builds an
 * EventTree, whose probes sit under "ui", so a probe made as "knob" is addressed as "ui.knob".
 * Probes record the handlers that ran and the attributes those received, and the assertions read
 * these records. A registration is held twice, in the listener's listenMap and in the server, so
 * several tests check both sides.
 */
#include "Core/Objects/CObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Objects/CAttrMap.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Support/EventTestTypes.h"
#include "Support/TestSupport.h"

namespace brv {
namespace {

using eventtest::CProbe;
using eventtest::EventTree;
using pwtest::endsWith;
using pwtest::LogCapture;
using pwtest::str;
using pwtest::takeLines;

// The registration is bound to the name "ui.knob" and not to an object: it is made before a sender
// exists and outlives the first one. The sender's name reaches the handler as the "sender"
// attribute even though sendEvent was given no attributes.
TEST(CObjectEvents, AListenerWaitsForASenderByNameAndHearsItsSuccessor)
{
    EventTree tree;
    CProbe* listener = tree.probe("listener");
    listener->listenObject(CString("ui.knob"), CString("changed"), CString("ping-attrs"));

    CProbe* first = tree.probe("knob");
    ASSERT_EQ(first->sendEvent(CString("changed")), nullptr);
    ASSERT_EQ(listener->callCount(), 1u);

    // The first knob goes before the second is made, so the name is free again; the assertion on
    // fullName guards that, since another name would not match the registration.
    destroyObject(first);
    CProbe* second = tree.probe("knob");
    ASSERT_EQ(str(second->fullName), "ui.knob");
    ASSERT_EQ(second->sendEvent(CString("changed")), nullptr);
    ASSERT_EQ(listener->callCount(), 2u);
    EXPECT_EQ(listener->calls()[1].attributes.at("sender"), "ui.knob");
}

// A second listenObject for the same source and event is dropped, not added or swapped in: one
// send runs "ping" once, "ping-attrs" not at all, and the server counts one listener.
TEST(CObjectEvents, TheFirstRegistrationForASourceAndEventStays)
{
    EventTree tree;
    CProbe* sender = tree.probe("sender");
    CProbe* listener = tree.probe("listener");
    listener->listenObject(CString("ui.sender"), CString("changed"), CString("ping"));
    listener->listenObject(CString("ui.sender"), CString("changed"), CString("ping-attrs"));
    ASSERT_EQ(sender->sendEvent(CString("changed")), nullptr);
    EXPECT_EQ(listener->handlersCalled(), (std::vector<std::string>{"ping"}));
    EXPECT_EQ(tree.root->notifyServer->listenerCount(CString("ui.sender"), CString("changed")), 1);
}

TEST(CObjectEvents, AnUnknownHandlerIsOnlyLogged)
{
    EventTree tree;
    CProbe* listener = tree.probe("listener");
    // The capture has to exist before the listenObject calls, as their log lines are the only sign
    // of the refusal.
    LogCapture log;
    listener->listenObject(CString("ui.sender"), CString("changed"), CString("nope"));
    tree.root->listenObject(CString("ui.sender"), CString("changed"), CString("nope"));
    // A listener with a name gets it appended after "//"; the root's line ends without that part.
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "Event handler 'nope' not found in listenObject(). // ui.listener",
                             "Event handler 'nope' not found in listenObject().",
                         }));
    // A refused handler leaves no trace on either side, neither in the listener's own map nor on
    // the server.
    EXPECT_TRUE(listener->listenMap.isEmpty());
    EXPECT_EQ(tree.root->notifyServer->listenerCount(CString("ui.sender"), CString("changed")), 0);
}

TEST(CObjectEvents, UnlisteningRemovesTheRegistrationAndNothingRegisteredIsNoError)
{
    EventTree tree;
    CProbe* sender = tree.probe("sender");
    CProbe* listener = tree.probe("listener");
    // Nothing is registered yet, so this checks that unlistening first is harmless.
    listener->unlistenObject(CString("ui.sender"), CString("changed"));
    listener->listenObject(CString("ui.sender"), CString("changed"), CString("ping"));
    listener->listenObject(CString("ui.sender"), CString("other"), CString("ping"));
    // Removal goes by the pair of source and event: "changed" falls silent while "other" from the
    // same sender is still heard.
    listener->unlistenObject(CString("ui.sender"), CString("changed"));
    ASSERT_EQ(sender->sendEvent(CString("changed")), nullptr);
    EXPECT_EQ(listener->callCount(), 0u);
    ASSERT_EQ(sender->sendEvent(CString("other")), nullptr);
    EXPECT_EQ(listener->callCount(), 1u);

    // Listening again after unlistening takes the new handler.
    listener->listenObject(CString("ui.sender"), CString("changed"), CString("ping-attrs"));
    ASSERT_EQ(sender->sendEvent(CString("changed")), nullptr);
    EXPECT_EQ(listener->handlersCalled(), (std::vector<std::string>{"ping", "ping-attrs"}));
}

TEST(CObjectEvents, UninitRemovesEveryRegistrationFromTheServer)
{
    EventTree tree;
    CProbe* sender = tree.probe("sender");
    CProbe* listener = tree.probe("listener");
    listener->listenObject(CString("ui.sender"), CString("a"), CString("ping"));
    listener->listenObject(CString("ui.sender"), CString("b"), CString("ping"));
    listener->listenObject(CString("ui.other"), CString("a"), CString("ping"));
    // The server belongs to the root's side of the tree and is asked again after the listeners
    // have gone.
    CNotifyServer* server = tree.root->notifyServer;

    // Two events of one source and one event of a second source have to be cleared, so both levels
    // of the listener's map are walked. The listener object itself still exists afterwards and
    // must stay silent when "a" is sent.
    listener->uninit();
    EXPECT_EQ(server->listenerCount(CString("ui.sender"), CString("a")), 0);
    EXPECT_EQ(server->listenerCount(CString("ui.sender"), CString("b")), 0);
    EXPECT_EQ(server->listenerCount(CString("ui.other"), CString("a")), 0);
    ASSERT_EQ(sender->sendEvent(CString("a")), nullptr);
    EXPECT_EQ(listener->callCount(), 0u);

    // Destroying the object does the same.
    CProbe* other = tree.probe("other");
    other->listenObject(CString("ui.sender"), CString("a"), CString("ping"));
    destroyObject(other);
    EXPECT_EQ(server->listenerCount(CString("ui.sender"), CString("a")), 0);
}

// A root made without a notify server still accepts listeners below it. The registration is kept
// in the probe's own listenMap, the probe's objectId stays -1, and both forms of sending return
// without an error and without running a handler.
TEST(CObjectEvents, WithoutAServerSendingDoesNothingAndListeningOnlyRecords)
{
    EventTree tree;
    CObject* serverless = new CObject();
    serverless->makeRoot();
    CObject* child = nullptr;
    ASSERT_EQ(serverless->addChild(&child, CString("test:probe"), CString("p"), false), nullptr);
    // The cast relies on the type name "test:probe" producing a CProbe.
    CProbe* probe = static_cast<CProbe*>(child);
    EXPECT_EQ(probe->objectId, -1);
    probe->listenObject(CString("p"), CString("changed"), CString("ping"));
    EXPECT_EQ(probe->listenMap.size(), 1);

    CAttrMap attributes;
    EXPECT_EQ(probe->sendEventWithAttrs(CString("changed"), attributes), nullptr);
    EXPECT_EQ(probe->sendEvent(CString("changed")), nullptr);
    // The caller's set stays empty: no "sender" attribute is written into it when there is nobody
    // to send to.
    EXPECT_EQ(attributes.size(), 0);
    EXPECT_EQ(probe->callCount(), 0u);

    probe->uninit();
    // After uninit the entry for source "p" remains but its map of events is empty. The size is
    // asserted first because the next line dereferences the result of find.
    ASSERT_EQ(probe->listenMap.size(), 1);
    EXPECT_TRUE(probe->listenMap.find(CString("p"))->value.isEmpty());
    destroyObject(serverless);
}

// runEvent looks up a handler of the object itself and bypasses the server, so a listener
// registered for the same event name hears nothing.
TEST(CObjectEvents, RunEventRunsTheObjectsOwnHandlerOrSaysItIsUnknown)
{
    EventTree tree;
    CProbe* probe = tree.probe("probe");
    CProbe* listener = tree.probe("listener");
    listener->listenObject(CString("ui.probe"), CString("ping"), CString("ping"));

    ASSERT_EQ(probe->runEvent(CString("ping")), nullptr);
    EXPECT_EQ(probe->handlersCalled(), (std::vector<std::string>{"ping"}));
    EXPECT_EQ(listener->callCount(), 0u) << "running is not sending";

    CAttrMap attributes;
    // The probe records attributes as text, so the integer 3 is expected back as "3".
    attributes.findOrInsertValue("x").setInt(3);
    ASSERT_EQ(probe->runEvent(CString("ping-attrs"), attributes), nullptr);
    EXPECT_EQ(probe->calls()[1].attributes, (std::map<std::string, std::string>{{"x", "3"}}));
    // The form without a set gives a handler that reads one an empty set.
    ASSERT_EQ(probe->runEvent(CString("ping-attrs")), nullptr);
    EXPECT_TRUE(probe->calls()[2].attributes.empty());

    // An unknown event gives two lines: the message, then the source location with the object's
    // full name at its end.
    std::vector<std::string> lines = takeLines(probe->runEvent(CString("zz")));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Unknown event 'zz'.");
    // rfind with position 0 tests for a prefix; the part between prefix and suffix is left open.
    EXPECT_EQ(lines[1].rfind("Sources/Core/Objects/CObject( ", 0), 0u) << lines[1];
    EXPECT_TRUE(endsWith(lines[1], " ) // ui.probe")) << lines[1];

    // When the handler itself fails, its message stays first and runEvent's location line, with
    // the object's name, comes last.
    lines = takeLines(probe->runEvent(CString("fail")));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "probe failed");
    EXPECT_TRUE(endsWith(lines[2], " ) // ui.probe")) << lines[2];
}

// The listener destroys the sender in the middle of sendEvent and then fails. The last error line
// must still name "ui.sender", so the name cannot be read from the sender once the listeners have
// run.
TEST(CObjectEvents, ASenderDestroyedByAFailingListenerStillGetsItsNameOnTheError)
{
    EventTree tree;
    CProbe* sender = tree.probe("sender");
    CProbe* listener = tree.probe("listener");
    listener->listenObject(CString("ui.sender"), CString("closed"), CString("ping"));
    listener->action = [sender](CProbe*, CAttrMap*) -> CErrorChain* {
        destroyObject(sender);
        return BRV_ERROR(CString::emptyString, "closing failed");
    };
    std::vector<std::string> lines = takeLines(sender->sendEvent(CString("closed")));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(endsWith(lines[3], " ) // ui.sender")) << lines[3];
    // Shows that the sender was really gone by then, so the name on the error did not come from a
    // living object.
    EXPECT_EQ(tree.ui->findObject(CString("ui.sender")), nullptr);
    // The action still holds a pointer to the destroyed sender, so it is dropped before the tree
    // is torn down.
    listener->action = nullptr;
}

} // namespace
} // namespace brv
