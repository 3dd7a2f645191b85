/*
 * Checks how a type name is bound to a factory and a record of handler maps, and how an object
 * made from that binding uses them. Most tests register a name, look it up with findCreator, and
 * inspect the maps its builder filled or the object its factory returned. A null error chain means
 * success throughout. Handlers are mostly compared by address; only the last test calls one
 * through its map entry, to show that the call reaches a virtual override.
 */
#include "Core/Objects/CTypeRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CObject.h"
#include "Support/TestSupport.h"

using namespace pwtest;

namespace brv {
namespace {

// The creator map is process-wide and has no removal: every test registers names of its
// own, prefixed "test:".

int g_builderRuns = 0;
// Fills the maps exactly as the plain builder does, so the record stays usable while the counter
// shows how often registration ran a builder.
void countingBuilder(CTypeHandlers* handlers)
{
    ++g_builderRuns;
    CObject::buildHandlerMap(handlers);
}

// The two factories do the same work. They are separate functions so that the address stored in an
// entry tells which registration it came from.
CObject* firstFactory(CTypeHandlers* handlers)
{
    return CObject::create(handlers);
}
CObject* secondFactory(CTypeHandlers* handlers)
{
    return CObject::create(handlers);
}

TEST(CTypeRegistry, SecondRegistrationOfANameFailsAndTheFirstFactoryKeepsServingIt)
{
    // Other tests in the same process may already have added records, so the test counts from the
    // present size rather than from zero.
    int recordsBefore = typeHandlerRecords().count();
    g_builderRuns = 0;

    ASSERT_EQ(CObject::registerCreator("test:dup", &firstFactory, &countingBuilder), nullptr);
    std::vector<std::string> lines =
        takeLines(CObject::registerCreator("test:dup", &secondFactory, &countingBuilder));

    // One line for the message and one for the place that raised it; the size is asserted because
    // both are indexed below.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Creator for 'test:dup' has already been registered.");
    // The location line names the object model's source and no object.
    EXPECT_EQ(lines[1].rfind("Sources/Core/Objects/CObject( ", 0), 0u) << lines[1];
    // The rfind at position 0 is a prefix test, which leaves the line number after the bracket
    // free to change.
    EXPECT_EQ(lines[1].find(" // "), std::string::npos) << lines[1];

    const CCreatorEntry* entry = findCreator("test:dup");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->factory, &firstFactory);
    // Both records were built and kept; the creator map holds the first.
    EXPECT_EQ(g_builderRuns, 2);
    // The refused registration still adds a record, hence two. This is asserted because the next
    // line indexes the list at recordsBefore, the slot of the first new record.
    ASSERT_EQ(typeHandlerRecords().count(), recordsBefore + 2);
    EXPECT_EQ(entry->handlers, typeHandlerRecords()[recordsBefore]);
}

// An unknown name gives a null entry rather than an error chain, so a caller has to test the
// result before using it.
TEST(CTypeRegistry, UnknownTypeHasNoCreator)
{
    EXPECT_EQ(findCreator("test:never-registered"), nullptr);
    EXPECT_EQ(findCreator(""), nullptr);
}

TEST(CTypeRegistry, PlainTypesEachGetARecordOfTheirOwnHoldingOnlyReleaseChildBridged)
{
    // All three names share one factory and one builder, so any difference between their records
    // comes from registration itself.
    const char* names[] = {"test:object", "test:param-data", "test:state-data"};
    // These pointers are kept across later registrations and dereferenced again, so the test
    // relies on entries staying where they are as the map grows.
    std::vector<const CCreatorEntry*> entries;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ(CObject::registerCreator(name, &CObject::create, &CObject::buildHandlerMap), nullptr);
        const CCreatorEntry* entry = findCreator(name);
        ASSERT_NE(entry, nullptr);
        for (const CCreatorEntry* earlier : entries)
            EXPECT_NE(entry->handlers, earlier->handlers);
        entries.push_back(entry);

        EXPECT_TRUE(entry->handlers->attrHandlers.isEmpty());
        // With the size fixed at one, finding the release entry below also proves that nothing
        // else was added.
        ASSERT_EQ(entry->handlers->eventHandlers.size(), 1);
        CHandlerMap::Node* release = entry->handlers->eventHandlers.find(CString("release-child-bridged"));
        // A missing key gives end(), which must not be dereferenced, so the checks below depend on
        // this assertion.
        ASSERT_NE(release, entry->handlers->eventHandlers.end());
        // The selector says which of the two function pointers is in use; the other one stays
        // null.
        EXPECT_EQ(release->value.selector, CHandlerEntry::kSelectWithAttrs);
        EXPECT_EQ(release->value.handlerWithAttrs, &CObject::onReleaseChildBridged);
        EXPECT_EQ(release->value.eventHandler, nullptr);
    }
}

TEST(CTypeRegistry, FactoryMakesAnUnattachedObjectWithItsTypesMaps)
{
    ASSERT_EQ(CObject::registerCreator("test:plain", &CObject::create, &CObject::buildHandlerMap), nullptr);
    const CCreatorEntry* entry = findCreator("test:plain");
    ASSERT_NE(entry, nullptr);

    CObject* object = entry->factory(entry->handlers);
    ASSERT_NE(object, nullptr);
    // Comparing addresses shows that the object points into its type's record instead of holding
    // copies, so the record has to outlive the object.
    EXPECT_EQ(object->attrHandlers, &entry->handlers->attrHandlers);
    EXPECT_EQ(object->eventHandlers, &entry->handlers->eventHandlers);
    // The check above would also pass if registration had handed out the shared plain record; this
    // one rules that out.
    EXPECT_NE(object->eventHandlers, &plainObjectHandlers().eventHandlers);
    EXPECT_EQ(object->pendingHandlers, nullptr);
    EXPECT_EQ(object->parent, nullptr);
    EXPECT_EQ(object->state, 0);
    EXPECT_TRUE(object->typeTag.isEmpty());
    destroyObject(object);
}

// A small class chain for the builder rules: a base type with handlers of its own and a
// derived type that replaces one of each kind.
CErrorChain* baseX(CObject*, CAttrValue&) { return nullptr; }
CErrorChain* baseY(CObject*, CAttrValue&) { return nullptr; }
CErrorChain* derivedY(CObject*, CAttrValue&) { return nullptr; }
// The base ping takes only the object while the derived one also takes attributes, so replacing it
// must change the kind of the entry as well as the function.
CErrorChain* basePing(CObject*) { return nullptr; }
CErrorChain* derivedPing(CObject*, CAttrMap&) { return nullptr; }
// This goes the other way: the inherited release handler takes attributes and its replacement does
// not.
CErrorChain* derivedRelease(CObject*) { return nullptr; }

void baseBuilder(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler("x", &baseX);
    handlers->attrHandlers.setAttrHandler("y", &baseY);
    handlers->eventHandlers.setEventHandler("ping", &basePing);
}

// The base builder has to run first because a later set replaces an earlier one under the same
// name. Run last, it would put baseY and basePing back.
void derivedBuilder(CTypeHandlers* handlers)
{
    baseBuilder(handlers);
    handlers->attrHandlers.setAttrHandler("y", &derivedY);
    handlers->eventHandlers.setEventHandlerWithAttrs("ping", &derivedPing);
    handlers->eventHandlers.setEventHandler("release-child-bridged", &derivedRelease);
}

TEST(CTypeRegistry, DerivedBuilderReplacesTheBaseEntriesItNamesAndKeepsTheOthers)
{
    ASSERT_EQ(CObject::registerCreator("test:base", &CObject::create, &baseBuilder), nullptr);
    ASSERT_EQ(CObject::registerCreator("test:derived", &CObject::create, &derivedBuilder), nullptr);
    // The lookups are dereferenced unchecked because the assertions above already established that
    // both names were registered.
    CTypeHandlers* base = findCreator("test:base")->handlers;
    CTypeHandlers* derived = findCreator("test:derived")->handlers;

    // The base sets x and y and the derived builder sets y again, which gives two entries, not
    // three.
    ASSERT_EQ(derived->attrHandlers.size(), 2);
    EXPECT_EQ(derived->attrHandlers.find(CString("x"))->value.attrHandler, &baseX);
    EXPECT_EQ(derived->attrHandlers.find(CString("y"))->value.attrHandler, &derivedY);

    ASSERT_EQ(derived->eventHandlers.size(), 2);
    // Switching from the plain form to the form with attributes must also clear the old pointer,
    // or the entry would hold two handlers.
    const CHandlerEntry& ping = derived->eventHandlers.find(CString("ping"))->value;
    EXPECT_EQ(ping.selector, CHandlerEntry::kSelectWithAttrs);
    EXPECT_EQ(ping.handlerWithAttrs, &derivedPing);
    EXPECT_EQ(ping.eventHandler, nullptr);
    const CHandlerEntry& release = derived->eventHandlers.find(CString("release-child-bridged"))->value;
    EXPECT_EQ(release.selector, CHandlerEntry::kSelectPlain);
    EXPECT_EQ(release.eventHandler, &derivedRelease);
    EXPECT_EQ(release.handlerWithAttrs, nullptr);

    // The base type's own record is untouched by the derived builder.
    EXPECT_EQ(base->attrHandlers.find(CString("y"))->value.attrHandler, &baseY);
    const CHandlerEntry& basePingEntry = base->eventHandlers.find(CString("ping"))->value;
    EXPECT_EQ(basePingEntry.selector, CHandlerEntry::kSelectPlain);
    EXPECT_EQ(basePingEntry.eventHandler, &basePing);
    EXPECT_EQ(base->eventHandlers.find(CString("release-child-bridged"))->value.handlerWithAttrs,
              &CObject::onReleaseChildBridged);
}

// The entry function calls the object's virtual operation, so a class that overrides it is
// served through CObject's entry.
class CRefusingParent : public CObject
{
public:
    // Keeps the sender it was given, then fails, so the test can see both that the arguments
    // arrived and that the error travels back through the entry function.
    CErrorChain* releaseChildBridged(CAttrMap& attributes) override
    {
        seenSender = str(attributes.findOrInsertValue("sender").getText());
        return BRV_ERROR(fullName, "refused");
    }
    std::string seenSender;
};

TEST(CTypeRegistry, ReleaseEntryCallsTheOverriddenOperationAndAddsOneUnnamedLocation)
{
    // Declared before the parent so that it is destroyed after the object that uses its maps.
    CTypeHandlers handlers;
    CObject::buildHandlerMap(&handlers);
    CRefusingParent parent;
    parent.useTypeHandlers(&handlers);
    parent.fullName = "ui.panel";

    CAttrMap event;
    event.findOrInsertValue("sender").setText(CString("ui.panel.popup"));
    const CHandlerEntry& entry = parent.eventHandlers->find(CString("release-child-bridged"))->value;
    // The stored handler is called with the object as its first argument, and it must end up in
    // the override even though CObject's builder registered it.
    std::vector<std::string> lines = takeLines(entry.handlerWithAttrs(&parent, event));

    EXPECT_EQ(parent.seenSender, "ui.panel.popup");
    // The message, the location added by the override, and the location added by CObject's entry
    // function, in that order.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "refused");
    EXPECT_EQ(lines[2].rfind("Sources/Core/Objects/CObject( ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[2].find(" // "), std::string::npos) << lines[2];
}

} // namespace
} // namespace brv
