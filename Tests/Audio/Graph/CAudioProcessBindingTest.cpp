// How processes bind their parameters: private copies, shared ones through the collector's
// links and global definitions, scopes, listeners, aliases and parameter filters.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Audio/Graph/TerminalTestSupport.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamModuleBinding.h"
#include "Support/TestSupport.h"

using namespace brv;
using graphtest::AttrList;
using graphtest::Node;
using termtest::alloc;
using termtest::param;
using termtest::Rig;
using termtest::TestTerminal;

namespace {

/// The value of a terminal's copy of allocation index, for its group and element.
double copyValue(Rig& rig, int index)
{
    // The two fallbacks keep failures apart: -1 means that the slot's copy holds no value at the
    // process's place, -2 that no slot has this index. An expected -1 therefore can't be met by a
    // missing allocation.
    for (const CAudioModuleParamSlot& slot : rig.terminal->paramSlots)
        if (slot.index == index)
            return rig.terminal->getStackValue(*slot.value, -1.0);
    return -2.0;
}

// Yields the address of the parameter that a slot's copy stands for, for comparison only. Null has
// two causes here, a missing slot and a slot without a copy, so a test that must tell them apart
// looks at the slot itself.
const void* identityOf(Rig& rig, int index)
{
    for (const CAudioModuleParamSlot& slot : rig.terminal->paramSlots)
        if (slot.index == index)
            return slot.value != nullptr ? slot.value->param : nullptr;
    return nullptr;
}

// Counts along ownerLink, which joins the listeners of one process across parameters. The chain
// that starts at a parameter's bindings and runs along poolLink is a different one: it joins the
// listeners of one parameter across processes.
int listenerCount(const CAudioProcessBase& process)
{
    int n = 0;
    for (const CAudioParamModuleBinding* b = process.listeners; b != nullptr; b = b->ownerLink)
        ++n;
    return n;
}

} // namespace

TEST(CAudioProcessBinding, ParametersArePrivateUnlessAliasedOrGlobal)
{
    Rig rig({"audio:modTemplateTest",
             "mod",
             {},
             {param("gain", "3"), param("latency", "5", {{"is-global", "true"}}), param("mono", "0"),
              alloc("gain", 0), alloc("latency", 1), alloc("mono", 2),
              {"audio:param-remap", "remap", {{"orig", "mono"}, {"new", "^mono-source"}}, {}}}});
    // The collector knows the private parameter's name; that does not share it.
    CAudioParam* known = rig.param("gain");
    // The parameter gets the definition's own layout and the value 9. As the definition's default
    // is 3, a copy that reads 3 can't have been filled from this parameter.
    valuestest::define(known, rig.def->paramItems[0]->def->info);
    valuestest::write(known, 0, 0, {9.0}, false, 0.0, true);
    rig.wire({{0, 0}});
    rig.run(16);

    // value: the copy's value for the process's group; -1 when it has no layout yet.
    struct Case { const char* what; int index; const char* collectorName; double value; };
    // A null collectorName marks the private row, which is checked by what its identity is not.
    // The other rows expect the address of the collector's entry under the given name;
    // "^mono-source" climbs one level from plugin.mod and so becomes plugin.mono-source.
    const Case cases[] = {
        {"neither aliased nor global: the definition's default", 0, nullptr, 3.0},
        {"global: made under the process's full name", 1, "plugin.mod.latency", 5.0},
        {"aliased: the alias target, which holds no values yet", 2, "plugin.mono-source", -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const void* identity = identityOf(rig, c.index);
        if (c.collectorName != nullptr) {
            auto* node = rig.instance.collector->params.find(CString(c.collectorName));
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(identity, &node->value);
        } else {
            EXPECT_NE(identity, known);
        }
        EXPECT_EQ(copyValue(rig, c.index), c.value);
    }
    // One listener each for latency and mono-source; the private copy of gain adds none.
    EXPECT_EQ(listenerCount(*rig.terminal), 2);

    // Changes reach the shared copies only.
    valuestest::write(known, 0, 0, {11.0}, false, rig.terminal->time, true);
    // The alias target was made by name only and has no layout, which is why its copy read -1
    // above. It is defined with mono's info first, so that the write of 1 has a group and an
    // element to go to.
    valuestest::define(rig.instance.collector->acquireParam(CString("plugin.mono-source")),
                       rig.def->paramItems[2]->def->info);
    valuestest::write(rig.param("latency"), 0, 0, {7.0}, false, rig.terminal->time, true);
    valuestest::write(rig.instance.collector->acquireParam(CString("plugin.mono-source")), 0, 0, {1.0}, false,
                      rig.terminal->time, true);
    // The copies take the writes during a run, so they are compared only after this one.
    rig.run(16);
    EXPECT_EQ(copyValue(rig, 0), 3.0) << "no change reaches a private copy";
    EXPECT_EQ(copyValue(rig, 1), 7.0);
    EXPECT_EQ(copyValue(rig, 2), 1.0);
}

TEST(CAudioProcessBinding, AnAliasChainListensToItsLastName)
{
    Rig rig({"audio:modTemplateTest",
             "mod",
             {},
             {param("a", "2"), alloc("a", 0), {"audio:param-remap", "remap", {{"orig", "a"}, {"new", "^b"}}, {}}}});
    // The second hop is entered by hand before the process exists, with a use count of 1 for a
    // holder outside it. That count keeps the entry in place at the end, when both processes are
    // gone.
    CAudioParamCollector::CLink& link = rig.instance.collector->links.findOrInsert(CString("plugin.b"))->value;
    link.target = CString("plugin.c");
    link.useCount = 1;
    ASSERT_EQ(rig.create(), nullptr);
    // The test never makes plugin.c itself: creating the process followed both hops and made the
    // parameter under the last name.
    CAudioParam* c = &rig.instance.collector->params.find(CString("plugin.c"))->value;
    EXPECT_EQ(identityOf(rig, 0), c) << "a → b → c";
    ASSERT_NE(c->bindings, nullptr);
    // The listener delivers into the queue of the process that bound it, so changes of plugin.c
    // reach the process that asked for plugin.mod.a.
    EXPECT_EQ(c->bindings->queue, &rig.terminal->changeQueue);

    // The stored link holds just the first hop, from plugin.mod.a to plugin.b. The end of the
    // chain is not written back into it.
    auto* a = rig.instance.collector->links.find(CString("plugin.mod.a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(pwtest::str(a->value.target), "plugin.b");
    EXPECT_EQ(a->value.useCount, 1);

    // Each process gives its reference back; the entry goes with the last, the listeners
    // with their process.
    std::unique_ptr<termtest::TestTerminal> first = std::move(rig.terminal);
    // The first process lives on in "first", so the second one, made from the same definition,
    // finds the link entry and adds its reference: 1 + 1 = 2.
    ASSERT_EQ(rig.create(), nullptr);
    EXPECT_EQ(rig.instance.collector->links.find(CString("plugin.mod.a"))->value.useCount, 2);
    // The process that made the entry goes first. The entry must outlive it, with the count
    // falling from 2 to 1, and the parameter must keep the second process's listener.
    first.reset();
    ASSERT_NE(rig.instance.collector->links.find(CString("plugin.mod.a")), nullptr);
    EXPECT_EQ(rig.instance.collector->links.find(CString("plugin.mod.a"))->value.useCount, 1);
    ASSERT_NE(c->bindings, nullptr);
    EXPECT_EQ(c->bindings->poolLink, nullptr) << "one listener left";
    rig.terminal.reset();
    EXPECT_EQ(rig.instance.collector->links.find(CString("plugin.mod.a")), nullptr);
    EXPECT_EQ(c->bindings, nullptr);
    EXPECT_NE(rig.instance.collector->links.find(CString("plugin.b")), nullptr) << "not this process's";
}

TEST(CAudioProcessBinding, ScopesOverrideTheDefinitionsGroupAndElementFlags)
{
    // "is-group0" reads group 0 for every parameter but the one whose scope says otherwise.
    Rig rig({"audio:modTemplateTest",
             "mod",
             {{"is-group0", "true"}},
             {param("gain", "1", {{"is-global", "true"}}), param("latency", "1", {{"is-global", "true"}}),
              alloc("gain", 0), alloc("latency", 1),
              {"audio:param-scope", "scope", {{"param-name", "latency"}, {"is-group0", "false"}}, {}}}});
    // The process is made for group 2, so that its own group can be told from group 0 in the
    // checks below.
    ASSERT_EQ(rig.create(2, 0), nullptr);
    const CAudioModuleParamSlot& gain = rig.terminal->paramSlots[0];
    const CAudioModuleParamSlot& latency = rig.terminal->paramSlots[1];
    EXPECT_TRUE(gain.value->useGroup0);
    EXPECT_FALSE(latency.value->useGroup0);
    // The copy keeps its parameter as an untyped const pointer. Both parameters are global, so it
    // points to a CAudioParam in the collector and the cast back holds.
    CAudioParam* gainParam = static_cast<CAudioParam*>(const_cast<void*>(gain.value->param));
    CAudioParam* latencyParam = static_cast<CAudioParam*>(const_cast<void*>(latency.value->param));
    EXPECT_EQ(gainParam->bindings->group, -1) << "group 0 readers listen to every group";
    EXPECT_EQ(latencyParam->bindings->group, 2) << "the process's own group";
}

TEST(CAudioProcessBinding, ASecondBindingOfOneIdentityFillsNothing)
{
    Rig rig({"audio:modTemplateTest",
             "mod",
             {},
             {param("gain", "1", {{"is-global", "true"}}), alloc("gain", 0), alloc("alias", 1),
              {"audio:param-remap", "remap", {{"orig", "alias"}, {"new", "gain"}}, {}}}});
    ASSERT_EQ(rig.create(), nullptr);
    EXPECT_NE(rig.terminal->paramSlots[0].value, nullptr);
    // The name "alias" resolves to plugin.mod.gain, which index 0 has bound already. Its slot
    // stays in the list with a null value, so code that walks paramSlots has to test value before
    // using it.
    EXPECT_EQ(rig.terminal->paramSlots[1].value, nullptr) << "the same parameter, bound once";
    EXPECT_EQ(rig.terminal->paramValues.size(), 1);
    EXPECT_EQ(listenerCount(*rig.terminal), 1);
}

TEST(CAudioProcessBinding, AFailingFilterFailsWithTheProcessLocation)
{
    Rig rig({"audio:modTemplateTest",
             "mod",
             {},
             {param("gain", "1"), alloc("gain", 0),
              {"audio:param-filter-pw", "filter", {{"src", "gain"}, {"dst", "a,b"}}, {}}}});
    const std::vector<std::string> lines = pwtest::takeLines(rig.create());
    ASSERT_FALSE(lines.empty());
    // The line is matched by its start and its end, which leaves the text between the brackets
    // open. The end carries the process's full name, plugin.mod.
    EXPECT_TRUE(paramtest::hasLine(lines, "Sources/Audio/Graph/CAudioProcessBase( ", " ) // plugin.mod"))
        << lines.back();
    EXPECT_EQ(rig.terminal, nullptr);
}

TEST(CAudioProcessBinding, RouterParamsBindByIndexAndListenersFillTheCallersRecord)
{
    Rig rig({"audio:modTemplateTest",
             "mod",
             {},
             {param("gain", "4", {{"is-global", "true"}}), param("mode", "6"), alloc("gain", 0), alloc("mode", 3)}});
    ASSERT_EQ(rig.create(1, 2), nullptr);
    TestTerminal& process = *rig.terminal;

    // Starting from null lets the check on byIndex[1] show that the call for index 7 wrote
    // nothing.
    CAudioParamValue* byIndex[3] = {};
    int32_t masks[3] = {};
    // The 3 is the allocation index of mode, not its position among the slots: only the indices 0
    // and 3 are allocated here.
    process.registerRouterParams(3, &byIndex[0], &masks[0]);
    process.registerRouterParams(7, &byIndex[1], &masks[1]);
    ASSERT_NE(byIndex[0], nullptr);
    EXPECT_EQ(process.getStackValue(*byIndex[0], -1.0), 6.0) << "the private default of index 3";
    EXPECT_EQ(byIndex[1], nullptr) << "no allocation with index 7: nothing happens";

    // listenParam: the caller's own record, for the process's group and element unless it
    // asks for all of them.
    struct Case { const char* what; bool allElements; bool allGroups; int group; int element; };
    // In a listener -1 stands for all groups or all elements. The process was made for group 1 and
    // element 2, and each flag replaces only its own half: allElements gives group 1 and element
    // -1.
    const Case cases[] = {
        {"own group and element", false, false, 1, 2},
        {"every element", true, false, 1, -1},
        {"every group", false, true, -1, 2},
    };
    CAudioParam* gain = rig.param("gain");
    CAudioParamValue records[3];   // they must outlive their listeners, as a container's do
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamValue& record = records[&c - cases];
        process.listenParam(CString("plugin.mod.gain"), record, c.allElements, c.allGroups);
        EXPECT_EQ(record.param, gain);
        // A new listener goes to the head of the process's chain, so process.listeners is the one
        // just made. The listener from binding gain at creation sits further down.
        ASSERT_EQ(process.listeners->param, gain);
        EXPECT_EQ(process.listeners->moduleValues, &record.storage);
        EXPECT_EQ(process.listeners->group, c.group);
        EXPECT_EQ(process.listeners->element, c.element);
    }
}
