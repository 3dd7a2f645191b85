/*
 * Builds and takes down one plug-in instance, and carries the host's running conditions into its
 * parameters. init creates the object tree, looks up the objects it needs, acquires parameters,
 * creates the main and output processes, then binds stored settings and exported parameters. A
 * host condition goes into its slot in hostWrites first and from there into the parameter: with a
 * waiting lock outside an audio block, with try-locks inside one. What could not be delivered
 * stays pending until writeKeptHostConditions tries again. The destructor undoes the construction
 * in an order that follows who still refers to whom.
 */
#include "Audio/VST/CAudioWrapper.h"

#include <atomic>
#include <cmath>
#include <new>

#include "Audio/Graph/CAudioBlockReplay.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Kernels/CQWELTContextObject.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Modules/CModOutput.h"
#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Params/CAudioEnv.h"
#include "Audio/Params/CAudioInterfaceBaseRole.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamScopedLock.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Undo/CAudioParamUndo.h"
#include "Audio/VST/CAudioExtParam.h"
#include "Audio/VST/CAudioExtParamList.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamChangeContext.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/App/Application.h"
#include "Core/App/CApplication.h"
#include "Core/App/CGlobalData.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDebugLog.h"
#include "Core/Base/CStringList.h"
#include "Core/Base/RoundToInt32.h"
#include "Core/Objects/CObject.h"

namespace brv {

namespace {

/// The framework's integer grammar over a whole text: an optional "-", then "0x", "0X",
/// "#" or "$" and hexadecimal digits, else decimal digits; anything else fails.
bool parseWholeInt(const CString& text, int32_t* value)
{
    // On failure the caller's variable keeps what it held, so a default placed there beforehand
    // survives.
    bool ok = false;
    const int32_t parsed = text.toInt(&ok);
    if (ok)
        *value = parsed;
    return ok;
}

/// A setting that is on only for exactly "1" or "true" (case-sensitive).
bool isOnText(const CString& text)
{
    // Other spellings such as "True", "yes" or "01" count as off.
    return text == CString("1") || text == CString("true");
}

} // namespace

CAudioWrapper::CAudioWrapper() = default;

// Listeners are detached first, then the processes go, then the object tree, and last the objects
// the wrapper itself holds. The null tests, and delete accepting null, let this also run after an
// init that stopped halfway.
CAudioWrapper::~CAudioWrapper()
{
    if (kernelContext != nullptr)
        kernelContext->flush();
    programChangeBridge.attach(nullptr, int64_t{0});
    if (winSizeListener != nullptr)
        winSizeListener->attach(nullptr, int64_t{0});
    // The global parameters leave the collector and the stores before the tree that owns
    // their parameters goes, so no store notification reaches a parameter being destroyed.
    for (int32_t k = globalParams.count() - 1; k >= 0; --k) {
        globalParams[k]->dataBridge.attach(nullptr, int64_t{0});
        globalParams[k]->attach(nullptr, int64_t{0});
    }
    delete blockReplay;
    blockReplay = nullptr;
    delete mainProcess;
    mainProcess = nullptr;
    // The context belongs to an object in the tree, so the buffer has to be given back before
    // destroyObject takes the tree down.
    if (silentInput != kQWELTNoBuffer)
        kernelContext->releaseBuffer(silentInput);
    silentInput = kQWELTNoBuffer;
    delete outputProcess;
    outputProcess = nullptr;
    // Another view of the object just deleted through outputProcess, so it is cleared and not
    // deleted.
    outputModule = nullptr;
    if (rootObject != nullptr)
        destroyObject(rootObject);
    rootObject = nullptr;
    // These were detached above while the collector still existed; by now nothing in the tree
    // refers to them and only their memory is left to free.
    for (int32_t k = globalParams.count() - 1; k >= 0; --k)
        delete globalParams[k];
    globalParams.destroy();
    delete winSizeListener;
    winSizeListener = nullptr;
    for (int32_t k = inChannelLabels.count() - 1; k >= 0; --k)
        delete inChannelLabels[k];
    inChannelLabels.destroy();
}

// The base class has no host to tell, so this and the four methods below answer "nothing done"; a
// wrapper for a concrete host overrides them.
intptr_t CAudioWrapper::automate(int32_t, double)
{
    return 0;
}

bool CAudioWrapper::updateDisplay()
{
    return false;
}

bool CAudioWrapper::beginEdit(int32_t)
{
    return false;
}

bool CAudioWrapper::endEdit(int32_t)
{
    return false;
}

int32_t CAudioWrapper::sizeWindow(int32_t, int32_t)
{
    return 0;
}

// The steps depend on each other: the tree comes before every lookup, findInstanceObjects before
// any acquireParam and before createProcess, which needs the processSetup filled there. An error
// returns at once and leaves the parts already built to the destructor.
CErrorChain* CAudioWrapper::init()
{
    // Most of what builds the instance goes on without a block it was refused (a name cut
    // short, a listener not entered): an instance built while memory ran out is no instance.
    const CRefusalWatch watch;
    if (g_application == nullptr)
        return BRV_ERROR(CString::emptyString, CString("@brvstr_CAudioWrapper_init_NoApp No application object created."));
    if (CErrorChain* e = g_application->initRootObject(&rootObject, CString::emptyString))
        return BRV_PASS(e, CString::emptyString);

    CObject* audio = nullptr;
    if (CErrorChain* e = rootObject->findObjectChecked(&audio, CString("shared::audio")))
        return BRV_PASS(e, CString::emptyString);
    // The shared audio object names the type to create; the new child is called "plugin", and the
    // paths below that start with "plugin." resolve through it.
    const CString pluginTag(audio->getAttrString(CString("plugin-tag")));
    CObject* created = nullptr;
    if (CErrorChain* e = rootObject->createChild(&created, pluginTag, CString("plugin"), false, nullptr, nullptr))
        return BRV_PASS(e, CString::emptyString);
    if (CErrorChain* e = rootObject->findObjectChecked(&pluginObject, CString("plugin")))
        return BRV_PASS(e, CString::emptyString);
    hasSidechain = pluginObject->getAttrBool(CString("sidechain"));

    if (CErrorChain* e = rootObject->findObjectChecked(&projectObject, CString("shared::project")))
        return BRV_PASS(e, CString::emptyString);
    appName = projectObject->getAttrString(CString("app-name"));
    appVendor = projectObject->getAttrString(CString("app-vendor"));
    if (appName.isEmpty())
        return BRV_ERROR(CString::emptyString,
                         CString("@brvstr_CAudioWrapper_init_PluginNameEmpty Plug-in name is empty."));
    if (appVendor.isEmpty())
        return BRV_ERROR(CString::emptyString,
                         CString("@brvstr_CAudioWrapper_init_VendorNameEmpty Vendor name is empty."));

    // Both counts are checked before a process is created: 1 to kMaxHostChannels for the channels,
    // 1 to 8 for the groups.
    internalChannelCount = projectObject->getAttrInt(CString("plugin-intchannel-count"));
    if (internalChannelCount < 1 || internalChannelCount > kMaxHostChannels)
        return BRV_ERROR(CString::emptyString,
                         CString("@brvstr_CAudioWrapper_init_InvalidIntChannelCount Invalid "
                                 "'plugin-intchannel-count' attribute value."));
    groupCount = projectObject->getAttrInt(CString("plugin-group-count"));
    if (groupCount < 1 || groupCount > 8)
        return BRV_ERROR(CString::emptyString, CString("@brvstr_CAudioWrapper_init_InvalidGroupCount Invalid "
                                                       "'plugin-group-count' attribute value."));

    if (CErrorChain* e = acquirePluginCode())
        return BRV_PASS(e, CString::emptyString);
    if (CErrorChain* e = parseVersion())
        return BRV_PASS(e, CString::emptyString);

    if (CErrorChain* e = findInstanceObjects())
        return BRV_PASS(e, CString::emptyString);

    hostOversamplingModeParam = paramCollector->acquireParam(CString("plugin.modMain.host-oversampling-mode"));
    hostOfflineParam = paramCollector->acquireParam(CString("plugin.modMain.host-offline"));
    hostLatencyChangeParam = paramCollector->acquireParam(CString("plugin.modMain.host-latency-change"));
    bypassParam = paramCollector->acquireParam(CString("plugin.modMain.bypass-enable"));
    if (hostOversamplingModeParam == nullptr || hostOfflineParam == nullptr || hostLatencyChangeParam == nullptr ||
        bypassParam == nullptr)
        return BRV_ERROR(CString::emptyString, CString("@brvstr_CAudioWrapper_init_NoMemory Out of memory."));
    // Ties each condition's slot to its parameter. The tempo and recording slots get theirs only
    // when the project uses them; a slot left with null simply drops what is written to it.
    hostWrites[kHostOversamplingMode].param = hostOversamplingModeParam;
    hostWrites[kHostOffline].param = hostOfflineParam;
    hostWrites[kHostLatencyChange].param = hostLatencyChangeParam;

    autoOversamplingRtMode = projectObject->getAttrInt(CString("auto-oversampling-rtmode"));
    vizAlwaysActive = projectObject->getAttrBool(CString("is-viz-always-active"));
    useHostBpm = projectObject->getAttrBool(CString("use-host-bpm"));
    if (useHostBpm) {
        hostBpm = -1.0;
        hostBpmParam = paramCollector->acquireParam(CString("plugin.modMain.host-bpm"));
        if (hostBpmParam == nullptr)
            return BRV_ERROR(CString::emptyString, CString("@brvstr_CAudioWrapper_init_NoMemory Out of memory."));
        hostWrites[kHostBpm].param = hostBpmParam;
    }
    useHostRecording = projectObject->getAttrBool(CString("use-host-recording"));
    if (useHostRecording) {
        hostRecording = false;
        hostRecParam = paramCollector->acquireParam(CString("plugin.modMain.host-rec"));
        if (hostRecParam == nullptr)
            return BRV_ERROR(CString::emptyString, CString("@brvstr_CAudioWrapper_init_NoMemory Out of memory."));
        hostWrites[kHostRec].param = hostRecParam;
    }

    mainName = CString("plugin.modMain");
    if (CErrorChain* e = mainDef->createProcess(&mainProcess, &mainName, &processSetup, 0.0, 0, 0, false, false, false))
        return BRV_PASS(e, CString::emptyString);
    outputName = CString("plugin.modOutput");
    if (CErrorChain* e =
            outputDef->createProcess(&outputProcess, &outputName, &processSetup, 0.0, 0, 0, false, false, false))
        return BRV_PASS(e, CString::emptyString);
    // The cast gives typed access to the same object; ownership stays with outputProcess.
    outputModule = dynamic_cast<CModOutput*>(outputProcess);
    if (outputModule == nullptr)
        return BRV_ERROR(CString::emptyString,
                         CString("@brvstr_CAudioWrapper_init_InvalidOutProcessType Output process object "
                                 "'shared::audio.modOutput' is not of required 'CModOutput' type."));

    windowWidth = scaledPixels(projectObject->getAttrInt(CString("window-width")));
    windowHeight = scaledPixels(projectObject->getAttrInt(CString("window-height")));
    useWindowResizing = projectObject->getAttrBool(CString("use-window-resizing"));
    if (useWindowResizing) {
        mainWindowSizeParam = paramCollector->acquireParam(CString("plugin.modMain.main-window-size"));
        if (mainWindowSizeParam == nullptr)
            return BRV_ERROR(CString::emptyString, CString("@brvstr_CAudioWrapper_init_NoMemory Out of memory."));
        (void)applyWindowSize();
        // An earlier listener is detached before it is deleted, so the collector is not left with
        // a pointer to it.
        if (winSizeListener != nullptr) {
            winSizeListener->attach(nullptr, int64_t{0});
            delete winSizeListener;
        }
        winSizeListener = new CWinSizeParamListener(this);
        if (winSizeListener == nullptr)
            return BRV_ERROR(CString::emptyString, CString("@brvstr_CAudioWrapper_init_NoMemory Out of memory."));
        // Filed under the parameter's address, which serves as the key for the notices this
        // listener gets. The size was applied before this point, so that first call is not
        // triggered by a notice.
        winSizeListener->attach(paramCollector, static_cast<const void*>(mainWindowSizeParam));
    }

    struct GlobalBinding
    {
        const char* parameter;
        const char* item;
        bool local;
    };
    // Each row ties a parameter to a stored item; the last column picks the store, CLocalData for
    // true and CGlobalData for false. A further persistent setting needs only a further row.
    static const GlobalBinding kGlobals[] = {
        {"plugin.modMain.lp-oversampling-enable", "lp-oversampling-enable", true},
        {"plugin.modMain.meter-rmstime", "integration-time", true},
        {"plugin.modMain.meter-releasetime", "release-time", true},
        {"plugin.modMain.meter-peaktime", "peak-level-hold-time", true},
        {"plugin.modMain.denorm-enable", "denorm-enable", false},
    };
    for (const GlobalBinding& binding : kGlobals) {
        CApplicationData* store = binding.local ? static_cast<CApplicationData*>(&CLocalData::instance())
                                                : static_cast<CApplicationData*>(&CGlobalData::instance());
        CGlobalParam* global = addGlobalParam();
        if (global == nullptr)
            return BRV_ERROR(CString::emptyString, CString("@brvstr_CAudioWrapper_init_NoMemory Out of memory."));
        global->setup(paramCollector, CString(binding.parameter), store, CString(binding.item));
    }

    inputFeed = mainProcess->openExternalInput(0, 0, 0.0);
    mainProcess->connectOutput(outputProcess, 0, 0);

    // The tree is complete by now, so the list positions handed out as host indices are final.
    // From here on, changes to exported parameters are reported through automate.
    bindExtParams();

    inChannelCount = 1;
    outChannelCount = 1;
    sidechainChannelCount = 0;
    layoutChanged = true;

    // A missing setting reads as "1", and text that is not wholly a number, such as "4x", also
    // gives 1. A number that parses but is too small or too large is dealt with by
    // holdOversamplingLevel.
    int32_t level = 1;
    oversamplingLevel =
        parseWholeInt(CGlobalData::instance().loadString(CString("oversampling-level"), CString("1")), &level) ? level
                                                                                                                  : 1;
    holdOversamplingLevel();
    force2ch = isOnText(CGlobalData::instance().loadString(CString("force-2ch"), CString("0")));

    // The attribute counts from 1 and the mode from 0, so 1 becomes mode 0 and 2 becomes mode 1;
    // an attribute of 0 gives -1. The parameter is written only when the mode differs from the
    // current one.
    const int32_t mode = autoOversamplingRtMode - 1;
    if (mode != hostOversamplingMode)
        setHostOversamplingMode(mode);
    // Catches refusals that the calls above survived without returning an error, so it has to stay
    // the last test before success.
    if (watch.refused())
        return BRV_ERROR(CString::emptyString, CString("@brvstr_CAudioWrapper_init_NoMemory Out of memory."));
    return nullptr;
}

// Clamps the level read from the settings to the supported range. A level already inside it
// returns early, so the log line appears only when the value really changes.
void CAudioWrapper::holdOversamplingLevel()
{
    const int32_t held = oversamplingLevel < kLowestOversamplingLevel    ? kLowestOversamplingLevel
                         : oversamplingLevel > kHighestOversamplingLevel ? kHighestOversamplingLevel
                                                                         : oversamplingLevel;
    if (held == oversamplingLevel)
        return;
    debugLogFormat("%s: the stored \"oversampling-level\" %i lies outside %i to %i; %i is used",
                   mainName.narrowed().text8(), oversamplingLevel, kLowestOversamplingLevel,
                   kHighestOversamplingLevel, held);
    oversamplingLevel = held;
}

// Fills the wrapper's borrowed pointers into the tree; the first missing or wrongly typed object
// ends the search with an error. The process definitions come from the "shared::audio" branch, the
// rest from this instance's "plugin" branch.
CErrorChain* CAudioWrapper::findInstanceObjects()
{
    if (CErrorChain* e = rootObject->findObjectChecked(&kernelContextObject, CString("plugin.qwelt-context")))
        return BRV_PASS(e, CString::emptyString);
    if (CErrorChain* e = rootObject->findObjectChecked(&env, CString("plugin.audio-env")))
        return BRV_PASS(e, CString::emptyString);
    if (CErrorChain* e = rootObject->findObjectChecked(&paramCollector, CString("plugin.param-collector")))
        return BRV_PASS(e, CString::emptyString);
    if (CErrorChain* e = rootObject->findObjectChecked(&vizCollector, CString("plugin.viz-collector")))
        return BRV_PASS(e, CString::emptyString);
    // The interface base lives above the audio layer: it is found as an object and reached
    // through the role it implements.
    CObject* base = nullptr;
    const CString basePath("plugin.interface-base");
    if (CErrorChain* e = rootObject->findObjectChecked(&base, basePath))
        return BRV_PASS(e, CString::emptyString);
    // Both casts start from the same object. The first role is required and checked below, while
    // undoHistory may stay null, so its users have to test it.
    interfaceBase = dynamic_cast<CAudioInterfaceBaseRole*>(base);
    undoHistory = dynamic_cast<CAudioParamUndo*>(base);
    if (interfaceBase == nullptr)
        return BRV_ERROR(CString::emptyString,
                         CString("@brvstr_CObject_findObjectChecked_CastError Incompatible type of object '%1' ('%2')"),
                         basePath, base->fullName);
    if (CErrorChain* e = rootObject->findObjectChecked(&extParamList, CString("plugin.ext-param-list")))
        return BRV_PASS(e, CString::emptyString);
    if (CErrorChain* e = rootObject->findObjectChecked(&ccTable, CString("plugin.cctable")))
        return BRV_PASS(e, CString::emptyString);
    if (CErrorChain* e = rootObject->findObjectChecked(&paramRegistry, CString("plugin.param-registry")))
        return BRV_PASS(e, CString::emptyString);
    if (CErrorChain* e = rootObject->findObjectChecked(&mainDef, CString("shared::audio.modMain")))
        return BRV_PASS(e, CString::emptyString);
    if (CErrorChain* e = rootObject->findObjectChecked(&outputDef, CString("shared::audio.modOutput")))
        return BRV_PASS(e, CString::emptyString);

    // init hands this setup to createProcess for both processes, so it must be complete before
    // they are created.
    processSetup.audioEnv = env;
    processSetup.context = kernelContextObject->context;
    processSetup.collector = paramCollector;
    kernelContext = kernelContextObject->context;
    if (kernelContext == nullptr)
        return BRV_ERROR(CString::emptyString,
                         CString("@brvstr_CAudioWrapper_init_NoKernelContext The kernel context of '%1' could not be "
                                 "created."),
                         kernelContextObject->fullName);
    // Steady blocks replay from the start; without the room for the recordings every block
    // runs the step loop.
    blockReplay = new (std::nothrow) CAudioBlockReplay(kernelContext);
    if (blockReplay != nullptr && blockReplay->reserve())
        blockReplay->setAllowed(true);
    return nullptr;
}

CErrorChain* CAudioWrapper::acquirePluginCode()
{
    const CString& code = projectObject->getAttrString(CString("plugin-code"));
    // Exactly four code units are needed, since each fills one byte of the 32-bit code: "abcd"
    // becomes 0x61626364.
    if (code.length() != 4)
        return BRV_ERROR(CString::emptyString,
                         CString("@brvstr_CAudioWrapper_acquirePluginCode_PluginCodeError Invalid plug-in code in "
                                 "string '%1'."),
                         code);
    // Character codes, the first in the top byte; a UTF-16 code above 255 wraps as the sum
    // of the shifted codes does.
    pluginCode = (code.unitAt(0) << 24) + (code.unitAt(1) << 16) + (code.unitAt(2) << 8) + code.unitAt(3);
    return nullptr;
}

// Accepts two or three numbers separated by dots. The version fields are written together and only
// once every part has passed, so a bad text leaves them untouched.
CErrorChain* CAudioWrapper::parseVersion()
{
    const CRefusalWatch watch;
    const CString text(projectObject->getAttrString(CString("app-version")));
    CErrorChain* invalid = nullptr;
    CStringList parts;
    text.split(parts, '.', true);
    // Without this test, a list cut short by lack of memory could pass for a badly written
    // version, or even for a valid shorter one.
    if (watch.refused())
        return BRV_ERROR(CString::emptyString, CString("@brvstr_CAudioWrapper_init_NoMemory Out of memory."));
    const int32_t count = parts.count();
    if (count == 2 || count == 3) {
        // The starting values make the first two parts mandatory and the third optional: "1.2"
        // gives 1, 2, 0. A part that does not parse is set to -1, so "1.2.x" fails the test below,
        // as a negative number does.
        int32_t numbers[3] = {-1, -1, 0};
        for (int32_t k = 0; k < count; ++k) {
            if (!parseWholeInt(parts[k], &numbers[k]))
                numbers[k] = -1;
        }
        if (numbers[0] >= 0 && numbers[1] >= 0 && numbers[2] >= 0) {
            versionMajor = numbers[0];
            versionMinor = numbers[1];
            versionBuild = numbers[2];
            return nullptr;
        }
    }
    invalid = BRV_ERROR(CString::emptyString, CString(kInvalidVersionMessage), text);
    return invalid;
}

const char* const CAudioWrapper::kInvalidVersionMessage =
    "@brvstr_CAudioWrapper_parseVersion_InvalidVersion Invalid version specification in string '%1'.";

// Converts a size in unscaled units to screen pixels: 800 at a scale of 1.5 gives 1200. The result
// is held between 0 and kMostEditorPixels.
int32_t CAudioWrapper::scaledPixels(double value)
{
    // The host reads the editor's size as 16-bit signed edges.
    const int32_t pixels = roundToInt32(value * g_uiScale, 0);
    return pixels < 0 ? 0 : (pixels > kMostEditorPixels ? kMostEditorPixels : pixels);
}

// Takes the window size from its parameter. The answer is 0 when resizing is off or the parameter
// has no valid values, 1 when the host need not be asked, and otherwise what sizeWindow answers.
int32_t CAudioWrapper::applyWindowSize()
{
    if (!useWindowResizing || mainWindowSizeParam == nullptr)
        return 0;
    CAudioParamScopedLock hold(mainWindowSizeParam, nullptr);
    const CAudioParam& param = *mainWindowSizeParam;
    if (!param.info.isValid || !param.values.isLayoutSet)
        return 0;
    const CAudioParamStorage& values = param.values;
    // Width and height each fall back separately. With a first group of {900} and defaults {800,
    // 600} the size is 900 by 600; with no group it is 800 by 600. A single default serves for
    // both, and without defaults a missing value is 0.
    const int32_t inGroup = values.groupCount > 0 ? values.elementCounts[0] : 0;
    const int32_t defaults = values.defaultValues.count();
    const double firstDefault = defaults > 0 ? values.defaultValues[0] : 0.0;
    const double w = inGroup >= 1 ? values.groupValues[0][0] : firstDefault;
    const double h = inGroup >= 2 ? values.groupValues[0][1] : (defaults >= 2 ? values.defaultValues[1] : firstDefault);
    const int32_t width = scaledPixels(w);
    const int32_t height = scaledPixels(h);
    // The comparison uses scaled pixels, so two parameter values that round to the same size cause
    // no host call.
    if (width == windowWidth && height == windowHeight)
        return 1;
    windowWidth = width;
    windowHeight = height;
    // Until primed is set the new size is only remembered, and the host is not called.
    if (!primed)
        return 1;
    // The lock goes before the host is called: resizing can run foreign code that needs this
    // parameter, possibly on another thread, and waiting for it under the lock could block both.
    hold.release();
    return sizeWindow(width, height);
}

// The waiting form of a write: it takes the parameter's lock, however long that lasts, and passes
// its token on. The audio thread's deliveries inside a block go around it and call writeHeldValue
// under a try-lock.
void CAudioWrapper::setParamValue(CAudioParam* param, double value, bool timed, double time, const void* source)
{
    if (param == nullptr)
        return;
    CAudioParamScopedLock hold(param, nullptr);
    writeHeldValue(param, value, timed, time, source, hold.token());
}

// The caller must hold the parameter's lock, and token is that lock's scope. A parameter that is
// not valid, has no layout or is not numeric is left alone without an error. reserved, when given,
// supplies change records made in advance.
void CAudioWrapper::writeHeldValue(CAudioParam* param, double value, bool timed, double time, const void* source,
                                   CAudioParamLockScope* token, CAudioParamReservedChanges* reserved)
{
    if (!param->info.isValid || !param->values.isLayoutSet ||
        param->info.dataType != CAudioParamInfo::kDataTypeNumeric)
        return;
    // Pending changes carry times relative to the block that dispatches them: a change
    // stamped with the running time of now reaches the graph at that block's start.
    double ahead = 0.0;
    if (timed && env != nullptr) {
        // With audioTime at 10.0, a time of 10.5 becomes 0.5 ahead, and 9.9 becomes 0 instead of a
        // negative offset. The atomic_ref gives an untorn read of a plain double that another
        // thread may be writing.
        ahead = time - std::atomic_ref<double>(env->audioTime).load();
        ahead = ahead > 0.0 ? ahead : 0.0;
    }
    // Without a source the parameter itself stands as the origin, so the change never carries a
    // null one.
    writeFirstElement(param, value, source != nullptr ? source : param, token, ahead, reserved);
}

// Posts the value in the condition's slot and tries to deliver it at once. A slot holds one value,
// so a newer one replaces an older one still waiting: the parameter gets the latest state, not
// each step on the way.
void CAudioWrapper::writeHostCondition(HostCondition condition, double value, bool timed)
{
    CHostWrite& write = hostWrites[condition];
    write.value = value;
    write.timed = timed;
    // Raised last, so a thread that sees the flag also sees the value and timing stored before it.
    write.pending.store(true);
    writeKeptHostCondition(write, !inAudioBlock);
}

// Retries every slot; mayWait says whether the calling thread may block on locks. Slots with
// nothing pending cost one atomic load, besides the check for a late notice.
void CAudioWrapper::writeKeptHostConditions(bool mayWait)
{
    for (CHostWrite& write : hostWrites) {
        writeKeptHostCondition(write, mayWait);
        // A block's write whose bridges could not be told (another thread was notifying)
        // is told by the first block or silent frame after that finds them free.
        if (write.param != nullptr)
            write.param->deliverLateNotice(mayWait);
    }
}

void CAudioWrapper::writeKeptHostCondition(CHostWrite& write, bool mayWait)
{
    if (!write.pending.load())
        return;
    // Taken at delivery, not when the value was posted: a value that waited several blocks is
    // stamped with the present time and not with one already past.
    const double now = env != nullptr ? std::atomic_ref<double>(env->audioTime).load() : 0.0;
    if (write.param == nullptr || mayWait) {
        // Cleared before the write, so a value posted meanwhile raises the flag again and is not
        // lost. A slot without a parameter ends here too, as setParamValue ignores null.
        write.pending.store(false);
        setParamValue(write.param, write.value, write.timed, now, nullptr);
        return;
    }
    // The audio thread: a lock held by an editor, a preset load or the host's automation
    // would make it wait. The value is kept and the next block tries again.
    CAudioParamScopedLock hold(write.param, CAudioParamScopedLock::kTryOnly);
    // Returning with pending still set is what keeps the value for the next attempt.
    if (!hold.isHeld() || env == nullptr)
        return;
    // So are the environment's lock, under which the change joins the pending ones, and a
    // record made ahead that no queue holds any more: the audio thread makes none.
    CAudioParamReservedChanges::OpenScope open(write.records, env->lock);
    // This fails when the environment's lock is taken or no record is free. The parameter's lock
    // is then released on return and the slot stays pending. The order is parameter first,
    // environment second.
    if (!open.isOpen())
        return;
    write.pending.store(false);
    writeHeldValue(write.param, write.value, write.timed, now, nullptr, hold.token(), &write.records);
}

// Does the allocating ahead of time, so that writes made in an audio block find their records and
// arrays ready. It may allocate and lock, so it belongs outside the audio block. Exported
// parameters reserve their group index plus one: group 3 needs room for four groups.
void CAudioWrapper::reserveHostWrites()
{
    for (CHostWrite& write : hostWrites) {
        if (write.param == nullptr)
            continue;
        // A record the allocator refuses leaves fewer to pick from: the writes wait longer
        // for a free one, and nothing else changes.
        (void)write.records.make();
        paramCollector->reserveRoom(write.param, CAudioParamReservedChanges::kRecords);
    }
    // The host writes groups the graph's copies may never have held: each group's first
    // value finds its array made.
    if (extParamList != nullptr)
        for (int32_t index = 0; index < extParamList->count(); ++index)
            if (const CAudioExtParam* ext = extParamList->at(index); ext != nullptr && ext->getParam() != nullptr)
                paramCollector->reserveGroupRoom(ext->getParam(), ext->getGroup() + 1, 0);
    // A preset (a processing mode) may hold longer groups than the values have yet.
    paramCollector->reserveStoredRoom();
}

// Wraps one number as a change of group 0, element 0, and hands it to the parameter. The caller
// holds the lock that token stands for; time is an offset from the block start, not a running
// time.
void CAudioWrapper::writeFirstElement(CAudioParam* param, double value, const void* origin,
                                      CAudioParamLockScope* token, double time, CAudioParamReservedChanges* reserved)
{
    CAudioParamChange change;
    change.groupIndex = 0;
    change.elementStart = 0;
    change.elementCount = 1;
    change.origin = origin;
    change.layout = param->infoLayout();
    // Points at this function's own argument, so the pointer is good only until the function
    // returns.
    change.values = &value;
    CAudioParamChangeContext context;
    context.time = time;
    context.reserved = reserved;
    param->setValues(&change, token, &context);
}

// The list owns the new object, and the destructor deletes it from there. init treats a null
// answer as lack of memory.
CAudioWrapper::CGlobalParam* CAudioWrapper::addGlobalParam()
{
    return appendOwned(globalParams, new CGlobalParam());
}

// Remembers the mode for later comparison and posts it as a timed write. Inside an audio block the
// parameter may follow only later, so the field can be ahead of it for a while.
void CAudioWrapper::setHostOversamplingMode(int32_t mode)
{
    hostOversamplingMode = mode;
    writeHostCondition(kHostOversamplingMode, static_cast<double>(mode), true);
}

// Gives each exported parameter its host index and builds the reverse map, from a parameter and
// one of its elements to that index.
void CAudioWrapper::bindExtParams()
{
    const int32_t count = extParamList->count();
    for (int32_t i = 0; i < count; ++i) {
        CAudioExtParam* exported = extParamList->at(i);
        exported->setHost(this, i);
        // A refused insertion leaves only the map without this entry; the host index was already
        // set above. The refusal watch in init covers this call as well.
        auto* byParam = extParamIndexMap.findOrInsert(exported->getParam());
        if (byParam == nullptr)
            continue;
        // Two exports of one element: the later index wins.
        auto* byKey = byParam->value.findOrInsert(exported->getGroup() + 256 * exported->getElementIndex());
        // The key packs group and element into one number: group 2, element 3 gives 2 + 256 * 3 =
        // 770. Keys stay distinct while groups are below 256, and code that looks up an index must
        // build the key in the same way.
        if (byKey != nullptr)
            byKey->value = i;
    }
}

} // namespace brv
