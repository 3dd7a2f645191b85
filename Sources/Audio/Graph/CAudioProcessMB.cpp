/*
 * Splits an audio input into frequency bands by building and running a small graph of crossover
 * processes and band modules. init looks up definitions and names; prepare does the structural
 * work, taking queued parameter changes, finding the wanted band count and the ports in use,
 * editing the band records and flattening the result into children, which process then steps. The
 * records own the processes while children merely borrows them, so a change to the bands must be
 * followed by rebuildChildren before that list is walked again.
 */
#include "Audio/Graph/CAudioProcessMB.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Values/CAudioParamTimedChange.h"
#include "Core/Base/CErrorChain.h"

namespace brv {

namespace {

// A table may be shorter than the port asked for; such a port reads as having no process. The
// lower end is unchecked, so port must not be negative, and prepare keeps negative ids out of the
// port set.
CAudioProcessBase* entryAt(CSmallArray<CAudioProcessBase*, 4>& array, int32_t port)
{
    return port < array.count() ? array[port] : nullptr;
}

void destroyAll(CSmallArray<CAudioProcessBase*, 4>& array)
{
    for (int32_t i = array.count() - 1; i >= 0; --i)
        delete array[i];
    array.destroy();
}

} // namespace

CAudioProcessMB::Band::~Band()
{
    delete module;
    destroyAll(highPass);
    destroyAll(lowPass);
    destroyAll(pre);
}

CAudioProcessMB::CAudioProcessMB()
{
    isProducer = 0;
}

CAudioProcessMB::~CAudioProcessMB()
{
    notRunning();
    for (int32_t b = bands.count() - 1; b >= 0; --b)
        delete bands[b];
    bands.destroy();
}

CErrorChain* CAudioProcessMB::init()
{
    if (def->multibandFreqParam->isEmpty())
        return BRV_ERROR(*name, "@brvstr_CAudioProcessMB_init_NoMBFreqParamDefined No 'multiband-freq-param' attribute "
                                "defined.");
    if (def->multibandCountParam->isEmpty())
        return BRV_ERROR(*name, "@brvstr_CAudioProcessMB_init_NoMBCountParamDefined No 'multiband-count-param' "
                                "attribute defined.");
    // Without a collector (a graph built on its own) the records stay empty: one band.
    listenParam(CAudioProcessDefBase::resolveName(*def->multibandFreqParam, *name), freqValues, false, false);
    listenParam(CAudioProcessDefBase::resolveName(*def->multibandCountParam, *name), countValues, false, false);
    children.resize(0);
    // An empty path and an object of another type both give null here without an error, so for
    // "multiband-hp" either one selects the parallel layout.
    auto optionalDef = [this](const char* attribute) -> CAudioProcessDefBase* {
        const CString& path = def->getAttrString(CString(attribute));
        return path.isEmpty() ? nullptr : dynamic_cast<CAudioProcessDefBase*>(def->findObject(path));
    };
    preDef = optionalDef("multiband-pre");
    if (CErrorChain* chain = def->findObjectByAttr(&lowPassDef, CString("multiband-lp"), true))
        return BRV_PASS(chain, *name);
    highPassDef = optionalDef("multiband-hp");
    // Suffixes and targets pair up by index: a container named "eq" gets "eq.lp", "eq.hp",
    // "eq.pre" and "eq.mod".
    const char* suffixes[4] = {".lp", ".hp", ".pre", ".mod"};
    CString* names[4] = {&lowPassName, &highPassName, &preName, &moduleName};
    for (int i = 0; i < 4; ++i) {
        *names[i] = *name;
        names[i]->append(suffixes[i]);
    }
    return nullptr;
}

int32_t CAudioProcessMB::wantedBands() const
{
    const int32_t g = def->isGroup0 ? 0 : groupIndex;
    const CAudioParamStorage& counts = countValues.storage;
    const CAudioParamStorage& splits = freqValues.storage;
    const int32_t n = roundedCount(counts.isLayoutSet ? counts.firstValue(g) : 1.0, 1);
    const double* freqs = nullptr;
    int32_t freqCount = 0;
    if (splits.isLayoutSet) {
        // The group's own split list wins; a group that is out of range or has no values falls
        // back to the layout's defaults.
        if (g >= 0 && g < splits.groupCount && splits.elementCounts[g] > 0 && splits.groupValues[g] != nullptr) {
            freqs = splits.groupValues[g];
            freqCount = splits.elementCounts[g];
        } else if (splits.layout.elementSize > 0) {
            freqs = splits.defaultValues.data();
            freqCount = splits.defaultValues.count() / splits.layout.elementSize;
        }
    }
    // n bands need n - 1 splits, so band count + 1 is granted by split count - 1. With n = 3 at
    // 48000 Hz, splits 200, 2000 give 3 bands; 200, 30000 give 2, as 30000 is not below 24000;
    // 2000, 200 also give 2, as the second falls. Equal neighbours pass.
    int32_t count = 1;
    double previous = 0.0;
    while (count < n && count - 1 < freqCount) {
        const double f = freqs[count - 1];
        // A NaN split ends the list like a frequency out of range.
        if (!(f < sampleRate * 0.5) || f < previous)
            break;
        previous = f;
        ++count;
    }
    return count;
}

void CAudioProcessMB::prepare()
{
    bool changed = false;
    changeQueue.takeBefore(horizon, [this, &changed](CAudioParamTimedChange* record) {
        // A record's param is null without a collector, so a change with a null parameter would
        // otherwise match it.
        if (record->parameter == nullptr)
            return;
        if (record->parameter == freqValues.param) {
            freqValues.storage.storeValues(record->change);
            changed = true;
        }
        // A separate test rather than an else, so one parameter serving as both frequency and
        // count updates both records.
        if (record->parameter == countValues.param) {
            countValues.storage.storeValues(record->change);
            changed = true;
        }
    });
    if (!changed && !rescheduled)
        return;
    const int32_t n = wantedBands();
    // The set is cleared but not shrunk, and holds a flag per port id: ports 0 and 3 give 1, 0, 0,
    // 1.
    for (uint8_t& used : portSet)
        used = 0;
    for (CAudioPort* port : ports) {
        if (port->id < 0)
            continue;
        if (port->id >= portSet.count()) {
            const int32_t from = portSet.count();
            portSet.resize(port->id + 1);
            for (int32_t i = from; i < portSet.count(); ++i)
                portSet[i] = 0;
        }
        portSet[port->id] = 1;
    }
    // Links from a previous band's high-pass go before that process does (removals run from
    // the last band down), and are made only once it exists (additions from the first up).
    const int32_t lastBand = bands.count() - 1;
    for (int32_t b = lastBand; b >= 0; --b)
        syncBand(bands[b], portSet, false, true, b == lastBand);
    for (int32_t b = 0; b <= lastBand; ++b)
        syncBand(bands[b], portSet, true, false, b == lastBand);
    // The port changes above ran on the old band count, because the existing bands were wired with
    // the old last band in mind. Bands added from here on read the refreshed portSet.
    setBandCount(n);
    // Until this runs, children may still point at processes deleted above.
    rebuildChildren();
}

// Bands come and go only at the end of the list. A band's wiring depends on whether it is the
// last, so a band that gains or loses that role may have to be rebuilt, not just kept.
void CAudioProcessMB::setBandCount(int32_t n)
{
    const int32_t c = bands.count();
    if (n == c)
        return;
    if (n < c) {
        // In a cascade the new last band must be rebuilt without crossovers: going from 4 to 2
        // keeps band 0 and appends a fresh band 1. Parallel bands keep their low-passes, so 4 to 2
        // just drops two, but going to 1 rebuilds band 0 to hear the unfiltered input.
        const int32_t keep = highPassDef != nullptr || n < 2 ? n - 1 : n;
        while (bands.count() > keep && !bands.isEmpty())
            removeLastBand();
        if (highPassDef != nullptr || n == 1)
            (void)appendBand(true);
        return;
    }
    // A sole band, or the last of a cascade, has no low-pass of its own and cannot serve as an
    // inner band. Going from 1 to 3 therefore removes band 0 and appends bands 0, 1 and 2.
    if (c == 1 || (highPassDef != nullptr && c > 0))
        removeLastBand();
    while (bands.count() < n)
        if (!appendBand(bands.count() + 1 == n))
            return;
}

void CAudioProcessMB::removeLastBand()
{
    Band* band = bands[bands.count() - 1];
    CSmallArray<uint8_t, 32> none;
    // The empty set makes the band's ports unwanted, so its crossovers are unlinked while the
    // previous band's high-pass still exists. The module is unlinked separately below, since
    // deleting the band disconnects nothing.
    syncBand(band, none, false, true, true);
    if (band->module != nullptr) {
        removeOutputChild(band->module);
        band->module->disconnectAll();
    }
    bands.removeAt(bands.count() - 1);
    delete band;
}

bool CAudioProcessMB::appendBand(bool last)
{
    // Out of memory the container keeps the bands it has.
    auto* band = appendOwned(bands, new Band);
    if (band == nullptr)
        return false;
    // The number must equal the index in bands: it locates the previous band's high-pass and is
    // the element index given to the created processes.
    band->number = bands.count() - 1;
    CAudioProcessBase* module = nullptr;
    if (CErrorChain* chain = def->createProcess(&module, &moduleName, env, time, groupIndex, band->number, true,
                                                hasGroupIndex != 0, true)) {
        CErrorChain::logAndFree(chain);
        delete module;
        module = nullptr;
    }
    band->module = module;
    // The module has to be set by now, because the crossovers are connected to it as they are
    // built.
    syncBand(band, portSet, true, true, last);
    if (band->module != nullptr)
        addOutputChild(band->module);
    return true;
}

void CAudioProcessMB::syncBand(Band* band, const CSmallArray<uint8_t, 32>& set, bool add, bool remove, bool last)
{
    const int32_t length = set.count() > band->portSet.count() ? set.count() : band->portSet.count();
    for (int32_t p = 0; p < length; ++p) {
        const bool wanted = p < set.count() && set[p] != 0;
        const bool built = p < band->portSet.count() && band->portSet[p] != 0;
        if (add && wanted && !built) {
            // Out of memory the port stays unbuilt in this band.
            if (p >= band->portSet.count()) {
                const int32_t from = band->portSet.count();
                if (!band->portSet.resize(p + 1))
                    continue;
                for (int32_t i = from; i <= p; ++i)
                    band->portSet[i] = 0;
            }
            // A failed build leaves the flag 0, so a later sync tries the port again. A crossover
            // that could not be created does not count as such a failure.
            band->portSet[p] = addPortProcesses(band, p, last) ? 1 : 0;
        } else if (remove && built && !wanted) {
            band->portSet[p] = 0;
            removePortProcesses(band, p);
        }
    }
    // Trailing unused ports are trimmed and the three tables cut or grown to match: flags 1, 0, 1,
    // 0 leave a length of 3.
    int32_t used = band->portSet.count();
    while (used > 0 && band->portSet[used - 1] == 0)
        --used;
    band->portSet.resize(used);
    CSmallArray<CAudioProcessBase*, 4>* arrays[3] = {&band->lowPass, &band->pre, &band->highPass};
    for (CSmallArray<CAudioProcessBase*, 4>* array : arrays) {
        for (int32_t i = array->count() - 1; i >= used; --i)
            delete (*array)[i];
        const int32_t from = array->count();
        if (!array->resize(used))
            continue;
        for (int32_t i = from; i < used; ++i)
            (*array)[i] = nullptr;
    }
}

CAudioProcessBase* CAudioProcessMB::make(CAudioProcessDefBase* roleDef, CString* roleName, int32_t element)
{
    if (roleDef == nullptr)
        return nullptr;
    CAudioProcessBase* made = nullptr;
    if (CErrorChain* chain = roleDef->createProcess(&made, roleName, env, time, groupIndex, element, true,
                                                    hasGroupIndex != 0, true)) {
        CErrorChain::logAndFree(chain);
        // Anything handed back along with an error is deleted here; made starts as null, so this
        // also holds when nothing was.
        delete made;
        return nullptr;
    }
    return made;
}

bool CAudioProcessMB::addPortProcesses(Band* band, int32_t port, bool last)
{
    const int32_t b = band->number;
    CSmallArray<CAudioProcessBase*, 4>* arrays[3] = {&band->lowPass, &band->pre, &band->highPass};
    for (CSmallArray<CAudioProcessBase*, 4>* array : arrays)
        if (array->count() <= port) {
            const int32_t from = array->count();
            if (!array->resize(port + 1))
                return false;
            for (int32_t i = from; i <= port; ++i)
                (*array)[i] = nullptr;
        }
    CAudioProcessBase* module = band->module;
    // The previous band must already be synced for this port, which is why additions run from the
    // first band up.
    CAudioProcessBase* previousHigh = b > 0 ? entryAt(bands[b - 1]->highPass, port) : nullptr;
    const bool cascade = highPassDef != nullptr;
    // The band's input: the container's port, or in a cascade the previous band's high-pass.
    auto feed = [&](CAudioProcessBase* target, int32_t targetPort) {
        if (target == nullptr)
            return;
        if (cascade && b > 0) {
            if (previousHigh != nullptr)
                previousHigh->connectOutput(target, targetPort, 0);
        } else {
            addForward(port, target, targetPort);
        }
    };
    const bool onlyBand = b == 0 && last;
    // No filter is needed here: a sole band takes the whole input, and the last band of a cascade
    // takes what the previous high-pass left over.
    if (onlyBand || (cascade && last)) {
        feed(module, port);
        return true;
    }
    CAudioProcessBase* lowPass = make(lowPassDef, &lowPassName, b);
    band->lowPass[port] = lowPass;
    feed(lowPass, 0);
    // The module's source starts as the low-pass and moves to the pre process if one was made. If
    // the pre process fails, the module hears the low-pass directly; if the low-pass fails, this
    // port of the module gets no input.
    CAudioProcessBase* toModule = lowPass;
    if (cascade) {
        CAudioProcessBase* highPass = make(highPassDef, &highPassName, b);
        band->highPass[port] = highPass;
        feed(highPass, 0);
        CAudioProcessBase* preProcess = make(preDef, &preName, b);
        band->pre[port] = preProcess;
        if (preProcess != nullptr && lowPass != nullptr) {
            lowPass->connectOutput(preProcess, 0, 0);
            toModule = preProcess;
        }
    }
    // Crossovers work on their port 0, whereas the module is fed on the container's port number.
    if (toModule != nullptr && module != nullptr)
        toModule->connectOutput(module, port, 0);
    return true;
}

void CAudioProcessMB::removePortProcesses(Band* band, int32_t port)
{
    const int32_t b = band->number;
    const bool cascade = highPassDef != nullptr;
    CAudioProcessBase* previousHigh = b > 0 ? entryAt(bands[b - 1]->highPass, port) : nullptr;
    auto unfeed = [&](CAudioProcessBase* target, int32_t targetPort) {
        if (target == nullptr)
            return;
        if (cascade && b > 0) {
            if (previousHigh != nullptr)
                previousHigh->disconnectOutput(target, targetPort, 0);
        } else {
            removeForward(port, target, targetPort);
        }
    };
    CAudioProcessBase* lowPass = entryAt(band->lowPass, port);
    CAudioProcessBase* highPass = entryAt(band->highPass, port);
    CAudioProcessBase* preProcess = entryAt(band->pre, port);
    // With no crossover at this port the module was fed directly, so that link is the one to take
    // back. This is read from the tables rather than from the band's position.
    if (lowPass == nullptr && highPass == nullptr && preProcess == nullptr) {
        unfeed(band->module, port);
        return;
    }
    // The incoming links go first, while both ends exist; the loop below then cuts the remaining
    // ones before deleting.
    unfeed(lowPass, 0);
    unfeed(highPass, 0);
    CSmallArray<CAudioProcessBase*, 4>* arrays[3] = {&band->pre, &band->highPass, &band->lowPass};
    for (CSmallArray<CAudioProcessBase*, 4>* array : arrays) {
        CAudioProcessBase* process = entryAt(*array, port);
        if (process == nullptr)
            continue;
        process->disconnectAll();
        delete process;
        (*array)[port] = nullptr;
    }
}

// The order puts sources before their readers: low-pass, pre, high-pass, then the module, band
// after band, so a cascade's high-pass runs before the next band that reads it. runLengths is
// indexed like children and must be recomputed with it.
void CAudioProcessMB::rebuildChildren()
{
    children.resize(0);
    for (Band* band : bands) {
        CSmallArray<CAudioProcessBase*, 4>* arrays[3] = {&band->lowPass, &band->pre, &band->highPass};
        for (CSmallArray<CAudioProcessBase*, 4>* array : arrays)
            for (CAudioProcessBase* process : *array)
                if (process != nullptr)
                    children.append(process);
        if (band->module != nullptr)
            children.append(band->module);
    }
    // Without room for the lengths every child runs alone (the run loop reads 1 past them).
    if (runLengths.resize(children.count()))
        CAudioProcess::findJointRuns(children.data(), children.count(), runLengths.data(),
                                     env != nullptr && env->separateSteps, env == nullptr || !env->unchainedSteps);
    else
        runLengths.resize(0);
}

// --- running

void CAudioProcessMB::process()
{
    if (!nextStep())
        return;
    for (;;) {
        advanceTime();
        // Read before the children run, so that they still run for the final step before the loop
        // ends.
        const bool done = stepDone();
        CAudioProcess::runInRuns(children.data(), children.count(), runLengths.data(), runLengths.count());
        if (done || !nextStep())
            return;
    }
}

void CAudioProcessMB::reset()
{
    CAudioProcessBase::reset();
    for (CAudioProcessBase* child : children)
        child->reset();
}

void CAudioProcessMB::disconnectAll()
{
    for (CAudioProcessBase* child : children)
        child->disconnectAll();
    CAudioProcessBase::disconnectAll();
}

void CAudioProcessMB::visitChildren(void (*visit)(CAudioProcessBase* child, void* user), void* user) const
{
    for (CAudioProcessBase* child : children)
        if (child != nullptr)
            visit(child, user);
}

} // namespace brv
