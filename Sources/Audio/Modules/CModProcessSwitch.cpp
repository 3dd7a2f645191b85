#include "Audio/Modules/CModProcessSwitch.h"

#include "Audio/Graph/CAudioParamValue.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Modules/CModProcessSwitchDef.h"
#include "Audio/Modules/ModuleSelectors.h"
#include "Audio/Params/CAudioParamCollector.h"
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
    for (int32_t i = children.count() - 1; i >= 0; --i)
        delete children[i];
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
}

void CModProcessSwitch::disconnectAll()
{
    for (CAudioProcessBase* child : children)
        child->disconnectAll();
    CAudioProcessBase::disconnectAll();
}

void CModProcessSwitch::tearDown()
{
    if (children.isEmpty())
        return;
    removeForward(0, children[0], 0);
    for (int32_t i = 0; i + 1 < children.count(); ++i)
        children[i]->disconnectOutput(children[i + 1], 0, 0);
    removeOutputChild(children[children.count() - 1]);
    for (CAudioProcessBase* child : children)
        child->disconnectAll();
    for (int32_t i = children.count() - 1; i >= 0; --i)
        delete children[i];
    children.resize(0);
}

void CModProcessSwitch::makeAlternativesParams(const CModProcessSwitchDef& switchDef, int32_t firstElement)
{
    CAudioParamCollector* c = collector();
    if (c == nullptr)
        return;
    for (auto* node : switchDef.items) {
        const CModProcessSwitchDef::Item* item = node->value;
        if (item == nullptr || item->def == nullptr)
            continue;
        CString trialName = name != nullptr ? *name : CString();
        if (!item->childName.isEmpty()) {
            trialName.append(".");
            trialName.append(item->childName);
        }
        // An alternative made before (another switch of the same name, the instance's
        // earlier builds) left its parameters behind.
        if (item->def->madeParamsExist(trialName, c))
            continue;
        CAudioProcessBase* trial = nullptr;
        CErrorChain* chain = item->def->createProcess(&trial, &trialName, env, time, groupIndex, firstElement, false,
                                                      hasGroupIndex != 0, false);
        // A failure is logged when the alternative is really built.
        delete chain;
        delete trial;
    }
}

void CModProcessSwitch::build()
{
    auto* switchDef = dynamic_cast<CModProcessSwitchDef*>(def);
    if (switchDef == nullptr)
        return;
    if (!alternativesParamsMade) {
        alternativesParamsMade = true;
        makeAlternativesParams(*switchDef, elementIndex + (switchDef->isAllpassBank ? 1 : 0));
    }
    const CModProcessSwitchDef::Item* item = switchDef->findItem(currentIndex);
    if (item == nullptr)
        item = switchDef->findItem(switchDef->defIndex);
    if (item == nullptr || item->def == nullptr)
        return;
    const int32_t n = switchDef->isAllpassBank ? currentCount - elementIndex - 1 : 1;
    if (n <= 0)
        return;
    childName = name != nullptr ? *name : CString();
    if (!item->childName.isEmpty()) {
        childName.append(".");
        childName.append(item->childName);
    }
    const int32_t firstElement = elementIndex + (switchDef->isAllpassBank ? 1 : 0);
    for (int32_t i = 0; i < n; ++i) {
        CAudioProcessBase* child = nullptr;
        CErrorChain* chain = item->def->createProcess(&child, &childName, env, time, groupIndex, firstElement + i,
                                                      false, hasGroupIndex != 0, false);
        if (chain != nullptr || child == nullptr) {
            // A process whose init failed is left in the slot by createProcess: it is never
            // wired or run.
            delete child;
            CErrorChain::logAndFree(BRV_PASS(chain, childName));
            continue;
        }
        children.append(child);
    }
    if (children.isEmpty())
        return;
    addForward(0, children[0], 0);
    for (int32_t i = 0; i + 1 < children.count(); ++i)
        children[i]->connectOutput(children[i + 1], 0, 0);
    addOutputChild(children[children.count() - 1]);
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
    tearDown();
    build();
}

void CModProcessSwitch::process()
{
    while (nextStep()) {
        time += stepFrames / sampleRate;
        const bool usedUp = stepDone();
        for (CAudioProcessBase* child : children)
            child->run();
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
    for (int32_t i = 0; i < count; ++i)
        for (const CAudioProcessBase* child : switches[i]->children)
            ordered = ordered || child->takesOrderedState();
    // Children are made only in prepare, so what they take stays the same over the call.
    if (ordered) {
        for (int32_t i = 0; i < count; ++i)
            switches[i]->process();
        return;
    }
    CAudioProcess::stepInLockstep(
        switches, count,
        [](CModProcessSwitch* s, bool& done) {
            s->time += s->stepFrames / s->sampleRate;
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
        for (int32_t g = 0; g < count; ++g) {
            run[g] = group[g]->children[k];
            for (int32_t h = 0; h < g && joint; ++h)
                joint = run[h]->canStepWith(run[g]);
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
