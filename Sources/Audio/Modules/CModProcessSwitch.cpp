#include "Audio/Modules/CModProcessSwitch.h"

#include "Audio/Graph/CAudioParamValue.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Modules/CModProcessSwitchDef.h"
#include "Audio/Modules/ModuleSelectors.h"
#include "Core/Base/CErrorChain.h"

#include <typeinfo>

namespace brv {

namespace {

// Indexes and counts beyond these select nothing: no document comes near them, and they
// keep every sum below in range.
constexpr int32_t kLargestIndex = 1 << 24;

/// [value of the copy] for the process's group and element; fallback when it is no number
/// in range.
int32_t roundedValue(const CAudioProcessBase& process, const CAudioParamValue* value, int32_t fallback)
{
    int32_t rounded = fallback;
    if (value != nullptr)
        selectorValue(process.getStackValue(*value, 0.0), -kLargestIndex, kLargestIndex, &rounded);
    return rounded;
}

} // namespace

CModProcessSwitch::CModProcessSwitch()
{
    isProducer = 0;
}

CModProcessSwitch::~CModProcessSwitch()
{
    for (int32_t i = chain.count() - 1; i >= 0; --i)
        delete chain[i];
    chain.destroy();
    for (int32_t i = parked.count() - 1; i >= 0; --i)
        delete parked[i];
    parked.destroy();
    priming.destroy();
    children.destroy();
}

void CModProcessSwitch::bindParams()
{
    registerRouterParams(0, &indexValue, &indexMask);
    registerRouterParams(1, &countValue, &countMask);
}

void CModProcessSwitch::reset()
{
    CAudioProcessBase::reset();
    for (CAudioProcessBase* child : children)
        child->reset();
    if (alternativesMade) {
        makeAlternatives();
        primeAlternatives();
    }
}

void CModProcessSwitch::primeKeptAgain()
{
    CAudioProcessBase::primeKeptAgain();
    if (!alternativesMade)
        return;
    for (Child* child : parked) {
        child->restartAt(time);
        child->process->primeKeptAgain();
        child->primed = false;
    }
    primeAlternatives();
}

void CModProcessSwitch::disconnectAll()
{
    for (CAudioProcessBase* child : children)
        child->disconnectAll();
    CAudioProcessBase::disconnectAll();
}

void CModProcessSwitch::visitChildren(void (*visit)(CAudioProcessBase* child, void* user), void* user) const
{
    for (CAudioProcessBase* child : children)
        visit(child, user);
}

CString CModProcessSwitch::childNameOf(const CModProcessSwitchDef::Item& item) const
{
    CString childName = name != nullptr ? *name : CString();
    if (!item.childName.isEmpty()) {
        childName.append(".");
        childName.append(item.childName);
    }
    return childName;
}

CModProcessSwitch::Child* CModProcessSwitch::makeChild(const CModProcessSwitchDef::Item* item, int32_t element)
{
    auto* child = new Child;
    if (child == nullptr)
        return nullptr;
    child->item = item;
    child->element = element;
    child->name = childNameOf(*item);
    CErrorChain* failure = item->def->createProcess(&child->process, &child->name, env, time, groupIndex, element,
                                                    false, hasGroupIndex != 0, false);
    if (failure == nullptr && child->process != nullptr && parked.append(child) != nullptr)
        return child;
    // A process whose init failed is left in the slot by createProcess: it goes with the child.
    CErrorChain::logAndFree(BRV_PASS(failure, child->name));
    delete child;
    return nullptr;
}

void CModProcessSwitch::makeAlternatives()
{
    auto* switchDef = dynamic_cast<CModProcessSwitchDef*>(def);
    if (switchDef == nullptr || switchDef->isAllpassBank)
        return;
    for (auto* node : switchDef->items) {
        const CModProcessSwitchDef::Item* item = node->value;
        if (item == nullptr || item->def == nullptr)
            continue;
        bool made = false;
        for (const Child* child : chain)
            made = made || child->item == item;
        for (const Child* child : parked)
            made = made || child->item == item;
        if (!made)
            (void)makeChild(item, elementIndex);
    }
}

CModProcessSwitch::Child* CModProcessSwitch::takeParked(const CModProcessSwitchDef::Item* item, int32_t element)
{
    for (int32_t i = 0; i < parked.count(); ++i) {
        Child* child = parked[i];
        if (child->item != item || child->element != element)
            continue;
        parked.removeAt(i);
        for (int32_t k = 0; k < priming.count(); ++k) {
            if (priming[k] != child)
                continue;
            removeForward(0, child->process, 0);
            priming.removeAt(k);
            break;
        }
        return child;
    }
    return nullptr;
}

void CModProcessSwitch::parkChain()
{
    if (chain.isEmpty())
        return;
    removeForward(0, children[0], 0);
    for (int32_t i = 0; i + 1 < children.count(); ++i)
        children[i]->disconnectOutput(children[i + 1], 0, 0);
    removeOutputChild(children[children.count() - 1]);
    for (Child* child : chain) {
        child->primed = true;
        child->park();
        parked.append(child);
    }
    chain.resize(0);
    children.resize(0);
}

void CModProcessSwitch::build()
{
    auto* switchDef = dynamic_cast<CModProcessSwitchDef*>(def);
    if (switchDef == nullptr)
        return;
    const CModProcessSwitchDef::Item* item = switchDef->findItem(currentIndex);
    if (item == nullptr)
        item = switchDef->findItem(switchDef->defIndex);
    const int32_t n = switchDef->isAllpassBank ? currentCount - elementIndex - 1 : 1;
    const int32_t firstElement = elementIndex + (switchDef->isAllpassBank ? 1 : 0);
    for (int32_t i = 0; item != nullptr && item->def != nullptr && i < n; ++i) {
        Child* child = takeParked(item, firstElement + i);
        // An alternative that could not be made is made again at a reset, not here; an
        // all-pass bank's children of a count not asked for before are made now.
        if (child == nullptr && switchDef->isAllpassBank) {
            child = makeChild(item, firstElement + i);
            if (child != nullptr)
                child = takeParked(item, firstElement + i);
        }
        if (child == nullptr)
            continue;
        child->wake(time);
        chain.append(child);
        children.append(child->process);
    }
    if (!chain.isEmpty()) {
        addForward(0, children[0], 0);
        for (int32_t i = 0; i + 1 < children.count(); ++i)
            children[i]->connectOutput(children[i + 1], 0, 0);
        addOutputChild(children[children.count() - 1]);
    }
    primeAlternatives();
}

void CModProcessSwitch::primeAlternatives()
{
    for (Child* child : parked) {
        if (child->primed)
            continue;
        bool fed = false;
        for (const Child* other : priming)
            fed = fed || other == child;
        if (fed)
            continue;
        addForward(0, child->process, 0);
        priming.append(child);
    }
}

void CModProcessSwitch::finishPriming()
{
    for (Child* child : priming) {
        child->process->run();
        removeForward(0, child->process, 0);
        // Its output, laid out now, is linked to the switch's consumers once, so that taking
        // it into service later makes no input there.
        rehearseOutputChild(child->process);
        child->primed = true;
        child->park();
    }
    priming.resize(0);
}

void CModProcessSwitch::prepare()
{
    if (indexMask == 0 && countMask == 0 && !rescheduled)
        return;
    // An index that is no number names no item (the "def-index" item runs); a count that is
    // none builds no all-pass child.
    const int32_t index = roundedValue(*this, indexValue, -1);
    const int32_t count = roundedValue(*this, countValue, 0);
    if (index == currentIndex && count == currentCount)
        return;
    currentIndex = index;
    currentCount = count;
    if (!alternativesMade) {
        alternativesMade = true;
        makeAlternatives();
    }
    parkChain();
    build();
}

void CModProcessSwitch::process()
{
    while (nextStep()) {
        advanceTime();
        const bool usedUp = stepDone();
        for (CAudioProcessBase* child : children)
            child->run();
        if (!priming.isEmpty())
            finishPriming();
        if (usedUp)
            break;
    }
}

// --- side by side

bool CModProcessSwitch::canStepWith(const CAudioProcessBase* other) const
{
    return other != nullptr && typeid(*this) == typeid(CModProcessSwitch) && typeid(*other) == typeid(CModProcessSwitch);
}

void CModProcessSwitch::processJointly(CAudioProcessBase* const* members, int32_t count)
{
    CModProcessSwitch* switches[kMaxJointRun];
    count = CAudioProcess::jointMembers(members, count, switches);
    bool ordered = false;
    for (int32_t i = 0; i < count; ++i) {
        // A member that makes or primes its alternatives in this call runs them beside its
        // children only in its own process().
        ordered = ordered || !switches[i]->alternativesMade || !switches[i]->priming.isEmpty();
        for (const CAudioProcessBase* child : switches[i]->children)
            ordered = ordered || child->takesOrderedState();
    }
    // Children are made only in prepare, so what they take stays the same over the call.
    if (ordered) {
        for (int32_t i = 0; i < count; ++i)
            switches[i]->process();
        return;
    }
    CAudioProcess::stepInLockstep(
        switches, count,
        [](CModProcessSwitch* s, bool& done) {
            s->advanceTime();
            done = s->stepDone();
            return true;
        },
        [](CModProcessSwitch* a, CModProcessSwitch* b) { return a->children.count() == b->children.count(); },
        [](CModProcessSwitch* const* group, int32_t grouped) { runChildrenSideBySide(group, grouped); });
}

void CModProcessSwitch::runChildrenSideBySide(CModProcessSwitch* const* group, int32_t count)
{
    // The children of different members share no link (the members feed none of each
    // other), and each member's chain still runs from its first child on.
    const int32_t length = group[0]->children.count();
    for (int32_t k = 0; k < length; ++k) {
        CAudioProcessBase* run[kMaxJointRun];
        bool joint = true;
        // canStepWith is an equivalence: each child need only step with the first.
        for (int32_t g = 0; g < count; ++g) {
            run[g] = group[g]->children[k];
            if (g > 0 && joint)
                joint = run[0]->canStepWith(run[g]);
        }
        if (joint && count > 1) {
            runJointly(run, count);
        } else {
            for (int32_t g = 0; g < count; ++g)
                run[g]->run();
        }
    }
}

} // namespace brv
