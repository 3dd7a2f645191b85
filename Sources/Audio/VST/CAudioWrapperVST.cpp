// Bridges the framework's audio wrapper to the VST 2 host interface. A factory builds and
// initialises one adapter per plug-in instance and hands the host its effect structure; afterwards
// the host drives it through the dispatcher, the two audio entries and the parameter, program and
// layout calls. resume settles block size, sample rate and channel layout before it starts the
// graph, and both audio entries then run through one shared process method. An optional instance
// lock is taken before the graph lock, and audio blocks only try these locks. Parameter calls are
// answered from extParamList, program and chunk calls from paramRegistry, and either may be
// absent.
#define BRV_SOURCE_FILE "Sources/Audio/VST/CAudioWrapperVST"

#include "Audio/VST/CAudioWrapperVST.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

#include "Audio/Modules/CModOutput.h"
#include "Audio/Params/CAudioEnv.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/VST/CAudioExtParam.h"
#include "Audio/VST/CAudioExtParamList.h"
#include "Audio/VST/CAudioStateChunk.h"
#include "Audio/VST/CAudioWrapperVSTEditor.h"
#include "Audio/VST/VstText.h"
#include "Core/App/CGlobalData.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CFpuGuard.h"
#include "Core/Events/CSystem.h"
#include "Core/Objects/CObject.h"

namespace brv {

using namespace vst;

// One flag shared by every adapter in the process. init rewrites it from the host's vendor text,
// and it turns false only for exactly "Steinberg".
std::atomic<bool> CAudioWrapperVST::focusOnClick{true};

namespace {

/// Hosts older than 2.3 know no more than stereo.
constexpr int32_t kMultiChannelHostVersion = 2300;
/// The largest text of a normalised value in "%f" form with its zero: "1.000000".
constexpr int32_t kNormalizedTextBytes = 9;
/// The answer of the display and text extensions (0xBEEF) and of "hasCockosExtensions".
constexpr intptr_t kExtensionAnswer = 0xBEEF;
// The literal is unsigned, so where intptr_t has 64 bits the answer stays the positive 3203334144
// and is not sign-extended.
constexpr intptr_t kCockosExtensionsAnswer = 0xBEEF0000;
/// The extension selector codes (first character in the top byte).
constexpr int32_t kSelectorUpper = fourCC('s', 't', 'C', 'A');
constexpr int32_t kSelectorLower = fourCC('s', 't', 'C', 'a');
// This code and the next arrive in the value argument of vendorSpecific once index has matched a
// selector, hence their pointer-sized type.
constexpr intptr_t kWheelCode = fourCC('W', 'h', 'e', 'e');
constexpr intptr_t kUuidCode = fourCC('F', 'U', 'I', 'D');

/// A setting that is on only for exactly "1" or "true" (case-sensitive).
bool isOnSetting(const CString& text)
{
    return text == CString("1") || text == CString("true");
}

/// An 8-bit copy of a host text read no further than limit bytes.
CString hostText(const char* text, size_t limit)
{
    // A text that fills its field up to limit needs no closing zero. If the resize fails, nothing
    // is copied and the host's bytes are left out.
    CString copy;
    const size_t length = boundedLength(text, limit);
    if (length > 0 && copy.resize(static_cast<int32_t>(length), false))
        std::memcpy(copy.text8(), text, length);
    return copy;
}

/// Writes at most maxChars characters of a framework text into a host field.
void copyFrameworkText(char* dest, const CString& text, int32_t maxChars)
{
    // The narrowed temporary lives until copyText returns, so its pointer stays valid for the
    // copy. Callers pass the field size less one, which keeps a byte for the zero.
    if (text.isWide())
        copyText(dest, text.narrowed().text8(), maxChars);
    else
        copyText(dest, text.text8(), maxChars);
}

/// A normalised value (held within 0..1, NaN as 0) as text of at most room characters and
/// its zero into out (kNormalizedTextBytes): "%f" form ("0.250000") where it fits, else the
/// same without the zeros that end its decimals ("0.25"), else rounded to the decimals that
/// fit ("0.3", "0"), else the empty text.
void formatNormalized(double normalized, size_t room, char* out)
{
    // Held within 0..1, the value always prints as "d.dddddd".
    normalized = std::isnan(normalized) ? 0.0 : normalized < 0.0 ? 0.0 : normalized > 1.0 ? 1.0 : normalized;
    // The leading digit, the point and the closing zero take three of the nine bytes, which leaves
    // six decimals.
    constexpr int kMostDecimals = kNormalizedTextBytes - 3;
    out[0] = 0;
    // Tries six decimals first, then one fewer each round. With room 4, 0.25 prints as "0.250000",
    // is cut to "0.25" and fits at once. With room 3, a third fails as "0.333333" and on down to
    // "0.33", then fits as "0.3".
    for (int decimals = kMostDecimals; decimals >= 0; --decimals) {
        // std::to_chars ignores the locale, so the decimal separator is a point on every system.
        // It writes no closing zero; ending the range one byte early keeps room for the one added
        // below.
        const std::to_chars_result result = std::to_chars(out, out + kNormalizedTextBytes - 1, normalized,
                                                          std::chars_format::fixed, decimals);
        size_t length = static_cast<size_t>(result.ptr - out);
        // Trailing zeros of the decimals, and a point they leave last, add nothing to the value.
        if (length > room && decimals > 0) {
            // With at least one decimal there is a point in the text, so this loop stops there at
            // the latest: "0.000000" shrinks to "0." and then to "0".
            while (out[length - 1] == '0')
                --length;
            if (out[length - 1] == '.')
                --length;
        }
        if (length <= room) {
            out[length] = 0;
            return;
        }
    }
    // Reached only with room 0, since a single digit fits any other room. The digits left in out
    // by the last attempt have no closing zero, so they are replaced by the empty text.
    out[0] = 0;
}

/// The product's category names as hosts know them, in the order they are searched.
struct CategoryName
{
    const char* name;
    PlugCategory category;
};
// The names differ from one another, so at most one row can match. A category without a row here
// is reported as unknown by getPlugCategory.
constexpr CategoryName kCategories[] = {
    {"kPlugCategUnknown", kPlugCategUnknown},
    {"kPlugCategEffect", kPlugCategEffect},
    {"kPlugCategSynth", kPlugCategSynth},
    {"kPlugCategAnalysis", kPlugCategAnalysis},
    {"kPlugCategMastering", kPlugCategMastering},
    {"kPlugCategSpacializer", kPlugCategSpacializer},
    {"kPlugCategRoomFx", kPlugCategRoomFx},
    {"kPlugSurroundFx", kPlugSurroundFx},
    {"kPlugCategRestoration", kPlugCategRestoration},
    {"kPlugCategOfflineProcess", kPlugCategOfflineProcess},
    {"kPlugCategShell", kPlugCategShell},
    {"kPlugCategGenerator", kPlugCategGenerator},
};

} // namespace

// Returns null when there is no callback, when the host reports version 0, or when init fails. The
// version is asked with a null effect because none exists yet. On success the adapter lives on
// behind the returned structure, so it is not deleted here.
AEffect* CAudioWrapperVST::createInstance(HostCallback callback)
{
    if (callback == nullptr || callback(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    CFpuGuard guard;
    auto* adapter = new CAudioWrapperVST(callback);
    if (adapter == nullptr) {
        CErrorChain* error =
            BRV_ERROR(CString::emptyString, "@brvstr_CAudioWrapperVST_createInstance_NoMemory Out of memory.");
        CSystem::showErrorWindow(&error);
        return nullptr;
    }
    if (CErrorChain* error = static_cast<CAudioWrapper*>(adapter)->init()) {
        CSystem::showErrorWindow(&error);
        // The destructor therefore also has to work on an adapter whose init stopped early, with
        // no editor and perhaps no instance lock.
        delete adapter;
        return nullptr;
    }
    return adapter->getAeffect();
}

// One program and one parameter are only starting counts; init replaces both once the registry and
// the parameter list can be asked.
CAudioWrapperVST::CAudioWrapperVST(HostCallback callback) : AudioEffectX(callback, 1, 1) {}

// The editor is closed first, while the wrapper's own members still exist. It is only closed here,
// not deleted.
CAudioWrapperVST::~CAudioWrapperVST()
{
    if (CAudioWrapperVSTEditor* editorObj = editorObject())
        editorObj->close();
    deallocateArrangement(&inArrangement);
    deallocateArrangement(&outArrangement);
    chunkBuffer.release();
    delete instanceLock;
    instanceLock = nullptr;
}

// The downcast holds because init installs no other editor class. The result is null until init
// has got that far, so callers test it.
CAudioWrapperVSTEditor* CAudioWrapperVST::editorObject()
{
    return static_cast<CAudioWrapperVSTEditor*>(getEditor());
}

CErrorChain* CAudioWrapperVST::init()
{
    // Set up before the base class's init so that the check at the end of this method covers that
    // work too.
    const CRefusalWatch watch;
    if (CErrorChain* error = CAudioWrapper::init())
        return BRV_PASS(error, CString::emptyString);

    const int32_t hostVersion = getMasterVersion();
    {
        // The buffer is one byte wider than the longest name, for the zero. It starts
        // uninitialised, so it is read only when the host call reports success.
        char name[kHostNameChars + 1];
        if (getHostProductString(name))
            hostProduct = name;
        if (getHostVendorString(name))
            hostVendor = name;
    }
    // Single precision is the starting point until the host asks for another through
    // setProcessPrecision; process still follows the entry actually called.
    doublePrecision = false;

    const bool showInternalChannels =
        hostVersion >= kMultiChannelHostVersion && !force2ch && !(hostProduct == CString("Sony ACID Pro"));

    const CString syncSetting = CGlobalData::instance().loadString(CString("vst-func-sync"), CString("0"));
    bool lockWanted = isOnSetting(syncSetting);
    for (const char* pattern : {"*WaveLab*", "*Samplitude*", "*Tracktion*"})
        lockWanted = lockWanted || hostProduct.matchWildcard(CString(pattern), 0, 0);
    // When no lock is wanted the pointer stays null, and resume, suspend and process skip it. An
    // earlier lock is deleted first so that a repeated init does not leak it.
    if (lockWanted) {
        delete instanceLock;
        instanceLock = new CCriticalSection(CCriticalSection::kDefaultSpinCount);
    }

    focusOnClick.store(!(hostVendor == CString("Steinberg")), std::memory_order_relaxed);

    // Hosts find a plug-in again in saved projects by this number, so changing pluginCode cuts
    // existing projects off from it.
    setUniqueID(static_cast<int32_t>(pluginCode));
    // The host is told of at least one program: no registry or an empty one gives 1, while 12
    // presets give 12.
    const int32_t presets = paramRegistry != nullptr ? paramRegistry->getPresetCount() : 1;
    setNumPrograms(presets < 1 ? 1 : presets);
    setNumParams(extParamList != nullptr ? extParamList->count() : 0);
    // Tells the host to save and restore state through getChunk and setChunk instead of one
    // parameter value at a time.
    programsAreChunks(true);
    canProcessReplacing(true);
    canDoubleReplacing(true);

    // A graph of 8 internal channels is announced as 8 in and 8 out to a multichannel host, but as
    // 2 and 2 otherwise. The announced counts are the upper limit in setSpeakerArrangement and the
    // layout resume uses when no arrangement is stored.
    if (!showInternalChannels)
        internalChannelCount = 2;
    announcedInputCount = internalChannelCount;
    setNumInputs(announcedInputCount);
    announcedOutputCount = internalChannelCount;
    setNumOutputs(announcedOutputCount);

    // Without a stored arrangement the number of labels comes from announcedInputCount, so this
    // has to follow the lines that set it.
    rebuildInputLabels();
    prime();

    auto* editorObj = new CAudioWrapperVSTEditor(this, windowWidth, windowHeight, rootObject);
    if (editorObj == nullptr)
        return BRV_ERROR(CString::emptyString, "@brvstr_CAudioWrapperVST_init_NoEditor Out of memory for the editor.");
    setEditor(editorObj);
    // A refusal seen since the watch began fails the whole init, even if the step it hit carried
    // on without reporting an error.
    if (watch.refused())
        return BRV_ERROR(CString::emptyString, "@brvstr_CAudioWrapperVST_init_NoMemory Out of memory.");
    return nullptr;
}

// Every opcode, idle included, goes on to the base class, whose answer is returned unchanged. The
// time passed for the log is in seconds of the steady clock, which does not jump when the system
// time is set.
intptr_t CAudioWrapperVST::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    CFpuGuard guard;
    // The editor's idle comes on the host's user-interface thread, never the audio thread:
    // the pool's refusals counted by the blocks are logged from there while the host runs.
    if (opcode == effEditIdle && primed)
        followPoolRefusals(std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
    return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
}

// --- processing

void CAudioWrapperVST::followProcessLevel()
{
    // Called for every processed block, so the new state is applied only when it differs from the
    // remembered one.
    const bool nowOffline = getCurrentProcessLevel() == kProcessLevelOffline;
    if (nowOffline != offline) {
        offline = nowOffline;
        applyOfflineState(nowOffline);
    }
}

// Host buffers come as one pointer per channel, so nothing is interleaved. applySampleWidth has to
// run last, because it copies the interleave flag and the output channel count into the output
// module.
void CAudioWrapperVST::applyLayout(int32_t inputs, int32_t outputs)
{
    inInterleaved = false;
    sidechainDouble = false;
    sidechainInterleaved = false;
    outInterleaved = false;
    setChannelCounts(inputs, 0, outputs);
    applySampleWidth(doublePrecision);
}

// Keeps the wrapper's width flags and the output module in step. It leaves doublePrecision alone,
// so when process switches width for a block, the next resume starts again from the precision the
// host announced.
void CAudioWrapperVST::applySampleWidth(bool doubleSamples)
{
    inDouble = doubleSamples;
    outDouble = doubleSamples;
    if (outputModule != nullptr) {
        outputModule->isDoublePrecision = outDouble ? 1 : 0;
        outputModule->isInterleaved = outInterleaved ? 1 : 0;
        outputModule->hostOutputCount = outChannelCount;
    }
}

// Takes the instance lock before the graph, the same order as process. The inner scope ends the
// graph hold before the instance lock is left.
void CAudioWrapperVST::resume()
{
    if (instanceLock != nullptr)
        instanceLock->enter();
    {
        GraphHold hold(*this);
        if (env != nullptr)
            env->blockSize = getBlockSize();
        applySampleRate(static_cast<double>(getSampleRate()));
        followProcessLevel();
        // An arrangement accepted by setSpeakerArrangement takes effect here, at the next resume;
        // until one is stored the announced counts apply.
        const int32_t inputs = inArrangement != nullptr ? inArrangement->numChannels : announcedInputCount;
        const int32_t outputs = outArrangement != nullptr ? outArrangement->numChannels : announcedOutputCount;
        applyLayout(inputs, outputs);
        start();
        // The latency is read after start, which has run with the new sample rate, block size and
        // layout, so the host is given the delay that goes with them.
        if (env != nullptr)
            setInitialDelay(env->latency);
        acknowledgeLatency();
    }
    if (instanceLock != nullptr)
        instanceLock->leave();
}

// Where there is an instance lock, this waits for a running block to finish, because process keeps
// that lock until its end.
void CAudioWrapperVST::suspend()
{
    if (instanceLock != nullptr)
        instanceLock->enter();
    stop();
    if (instanceLock != nullptr)
        instanceLock->leave();
}

// Both precisions share one implementation. The cast drops the sample type, so the last argument
// is all that tells process how wide the samples are.
void CAudioWrapperVST::processReplacing(float** inputs, float** outputs, int32_t frames)
{
    process(reinterpret_cast<void* const*>(inputs), reinterpret_cast<void* const*>(outputs), frames, false);
}

void CAudioWrapperVST::processDoubleReplacing(double** inputs, double** outputs, int32_t frames)
{
    process(reinterpret_cast<void* const*>(inputs), reinterpret_cast<void* const*>(outputs), frames, true);
}

void CAudioWrapperVST::process(void* const* inputs, void* const* outputs, int32_t frames, bool doubleSamples)
{
    // An empty or negative block returns before any lock is tried, and its outputs are not
    // touched.
    if (frames <= 0)
        return;
    CFpuGuard guard;
    // Neither lock is waited for: a resume, suspend or layout change under way owns the
    // graph, and this block goes out silent instead.
    if (instanceLock != nullptr && !instanceLock->tryEnter()) {
        silenceBlock(outputs, frames, doubleSamples);
        return;
    }
    // There is no early return when this fails: the instance lock may be held by now and is
    // released at the end of the method.
    if (!graphLock.tryEnter()) {
        silenceBlock(outputs, frames, doubleSamples);
    } else {
        {
            AudioBlockScope audioBlock(*this);
            // The precision a host announced need not be the entry it calls: the buffers are
            // as wide as the entry says, and a wider write would run past the host's blocks.
            if (inDouble != doubleSamples || outDouble != doubleSamples)
                applySampleWidth(doubleSamples);
            // Asked on every block, so a host that switches to offline rendering is followed
            // without a resume.
            followProcessLevel();
            if (useHostBpm || useHostRecording) {
                int32_t filter = 0;
                if (useHostBpm)
                    filter |= kVstTempoValid;
                if (useHostRecording)
                    filter |= kVstTransportPlaying | kVstTransportCycleActive | kVstTransportRecording;
                // The filter only says which fields are wanted, so the tempo's flag is checked
                // again before it is used. With a null answer or no valid tempo, nothing new is
                // applied. The recording flag is itself the state, so both of its values are
                // passed on.
                if (const VstTimeInfo* time = getTimeInfo(filter)) {
                    if ((time->flags & kVstTempoValid) != 0)
                        applyHostTempo(time->tempo);
                    if (useHostRecording)
                        applyHostRecording((time->flags & kVstTransportRecording) != 0);
                }
            }
            (void)processBlock(inputs, outputs, frames);
        }
        // Copied while the graph is still held. The calls to the host come after the release, so
        // they do not run with the graph lock taken.
        const int32_t latency = env != nullptr ? env->latency : 0;
        graphLock.leave();
        // A host that answers ioChanged with no restart reads the delay whenever it lines its
        // tracks up: the new one is in place before it is told.
        if (takeIoChange()) {
            setInitialDelay(latency);
            ioChanged();
        }
    }
    if (instanceLock != nullptr)
        instanceLock->leave();
}

// --- parameters and programs

void CAudioWrapperVST::setParameter(int32_t index, float value)
{
    CFpuGuard guard;
    if (CAudioExtParam* param = extParamList != nullptr ? extParamList->at(index) : nullptr)
        param->setNormalized(static_cast<double>(value));
}

// An index with no parameter reads as 0, and setParameter ignores it. Values are double inside and
// narrowed here, so a host may read back a slightly rounded number.
float CAudioWrapperVST::getParameter(int32_t index)
{
    CFpuGuard guard;
    CAudioExtParam* param = extParamList != nullptr ? extParamList->at(index) : nullptr;
    return param != nullptr ? static_cast<float>(param->getNormalized()) : 0.0f;
}

// The registry holds the current program, so a preset chosen outside the host's own program calls
// is reported too.
int32_t CAudioWrapperVST::getProgram()
{
    return paramRegistry != nullptr ? paramRegistry->getCurrentPresetIndex() : 0;
}

// An index outside the announced programs changes neither the base class nor the registry.
void CAudioWrapperVST::setProgram(int32_t index)
{
    if (index < 0 || index >= getNumPrograms())
        return;
    AudioEffectX::setProgram(index);
    if (paramRegistry != nullptr)
        paramRegistry->selectPreset(index, static_cast<AudioEffect*>(this));
}

void CAudioWrapperVST::setProgramName(char* name)
{
    if (paramRegistry == nullptr)
        return;
    // The registry names the preset "id:name" itself and records the rename for undo.
    paramRegistry->renamePreset(paramRegistry->getCurrentPresetIndex(), hostText(name, kProgNameBytes),
                                static_cast<AudioEffect*>(this));
}

// The stored name is split, and only its short part is shown to the host. Without a registry the
// host gets an empty text.
void CAudioWrapperVST::getProgramName(char* name)
{
    CString type, shortName;
    if (paramRegistry != nullptr)
        CAudioParamRegistry::splitPresetName(paramRegistry->getCurrentPresetName(), type, shortName);
    copyFrameworkText(name, shortName, kProgNameBytes - 1);
}

// Answers true even without a registry; the name is then empty.
bool CAudioWrapperVST::getProgramNameIndexed(int32_t category, int32_t index, char* text)
{
    (void)category;
    CString type, shortName;
    if (paramRegistry != nullptr)
        CAudioParamRegistry::splitPresetName(paramRegistry->getPresetName(index), type, shortName);
    copyFrameworkText(text, shortName, kProgNameBytes - 1);
    return true;
}

// An unknown index writes an empty text, so the host does not read stale bytes from its buffer.
// The display and name calls below do the same.
void CAudioWrapperVST::getParameterLabel(int32_t index, char* label)
{
    CAudioExtParam* param = extParamList != nullptr ? extParamList->at(index) : nullptr;
    copyFrameworkText(label, param != nullptr ? param->getLabel() : CString(), kParamTextBytes - 1);
}

void CAudioWrapperVST::getParameterDisplay(int32_t index, char* text)
{
    CAudioExtParam* param = extParamList != nullptr ? extParamList->at(index) : nullptr;
    copyFrameworkText(text, param != nullptr ? param->getDisplay() : CString(), kParamTextBytes - 1);
}

void CAudioWrapperVST::getParameterName(int32_t index, char* text)
{
    CAudioExtParam* param = extParamList != nullptr ? extParamList->at(index) : nullptr;
    copyFrameworkText(text, param != nullptr ? param->getExtName() : CString(), kParamTextBytes - 1);
}

// The returned pointer leads into chunkBuffer, which this object keeps. The host must not free it,
// and it holds only until the next getChunk or the destructor.
int32_t CAudioWrapperVST::getChunk(void** data, bool isPreset)
{
    *data = nullptr;
    if (paramRegistry == nullptr)
        return 0;
    // A failure's record is dropped unlogged: the host only learns that there is no chunk.
    if (CErrorChain* error = CAudioStateChunk::write(*paramRegistry, chunkBuffer, isPreset, true)) {
        delete error;
        return 0;
    }
    *data = chunkBuffer.data();
    return chunkBuffer.size();
}

// Returns 1 when the state was read. Without a registry, or when reading fails, it returns 0 and
// the error record is dropped as in getChunk.
int32_t CAudioWrapperVST::setChunk(void* data, int32_t size, bool isPreset)
{
    if (paramRegistry == nullptr)
        return 0;
    if (CErrorChain* error =
            CAudioStateChunk::read(*paramRegistry, static_cast<const uint8_t*>(data), size, isPreset, true)) {
        delete error;
        return 0;
    }
    return 1;
}

// --- layouts

bool CAudioWrapperVST::setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output)
{
    const int32_t inputs = input->numChannels;
    const int32_t outputs = output->numChannels;
    // Neither side may exceed the announced counts. This refusal and the next leave a previously
    // accepted arrangement in force.
    if (inputs < 0 || outputs < 0 || inputs > announcedInputCount || outputs > announcedOutputCount)
        return false;
    // Equal counts pass, and any input count may go to mono or stereo. With 8 and 8 announced, 6
    // to 6 and 6 to 2 are accepted, while 6 to 4 is refused.
    if (inputs != outputs && outputs != 1 && outputs != 2)
        return false;
    // The input side may already be replaced when the output side fails. Both are dropped then, so
    // a half-changed pair is not kept and the layout falls back to the announced counts.
    if (!matchArrangement(&inArrangement, input) || !matchArrangement(&outArrangement, output)) {
        deallocateArrangement(&inArrangement);
        deallocateArrangement(&outArrangement);
        rebuildInputLabels();
        return false;
    }
    rebuildInputLabels();
    return true;
}

bool CAudioWrapperVST::getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output)
{
    // The pair is handed out only when both sides exist. The pointers lead to the adapter's own
    // copies, which a later setSpeakerArrangement may free.
    if (inArrangement == nullptr || outArrangement == nullptr) {
        *input = nullptr;
        *output = nullptr;
        return false;
    }
    *input = inArrangement;
    *output = outArrangement;
    return true;
}

void CAudioWrapperVST::rebuildInputLabels()
{
    CLockScope hold(lock);
    const int32_t wanted = inArrangement != nullptr ? inArrangement->numChannels : announcedInputCount;
    // The list holds plain pointers, so each label is deleted before its slot is cut off the end.
    while (inChannelLabels.count() > wanted) {
        delete inChannelLabels[inChannelLabels.count() - 1];
        (void)inChannelLabels.resize(inChannelLabels.count() - 1);
    }
    while (inChannelLabels.count() < wanted) {
        auto* label = new CString();
        // When memory runs out the list stays shorter than wanted. The loop that fills in the
        // texts therefore runs to count() and not to wanted.
        if (label == nullptr || inChannelLabels.append(label) == nullptr) {
            delete label;
            break;
        }
    }
    // The structure declares a fixed array, but the speakers run on for numChannels entries. Going
    // through the byte offset reaches those past the declared bound.
    const auto* speakers = inArrangement != nullptr
                               ? reinterpret_cast<const VstSpeakerProperties*>(
                                     reinterpret_cast<const unsigned char*>(inArrangement) +
                                     offsetof(VstSpeakerArrangement, speakers))
                               : nullptr;
    for (int32_t i = 0; i < inChannelLabels.count(); ++i) {
        if (speakers != nullptr) {
            *inChannelLabels[i] = hostText(speakers[i].name, kSpeakerNameBytes);
        } else {
            *inChannelLabels[i] = "IN";
            // Channels are numbered from one, so the first label reads "IN1".
            inChannelLabels[i]->append(CString::fromInt(i + 1, 0, 10));
        }
    }
}

// Any other precision is refused with nothing changed. The channel counts in use are passed back
// in, so only the sample width changes, and this happens while the graph is held.
bool CAudioWrapperVST::setProcessPrecision(int32_t precision)
{
    if (precision != kPrecision32 && precision != kPrecision64)
        return false;
    GraphHold hold(*this);
    doublePrecision = precision == kPrecision64;
    applyLayout(inChannelCount, outChannelCount);
    return true;
}

int32_t CAudioWrapperVST::processEvents(VstEvents* events)
{
    (void)events;
    return 1;
}

// --- identity

bool CAudioWrapperVST::getEffectName(char* name)
{
    copyFrameworkText(name, appName, kEffectNameBytes - 1);
    return true;
}

bool CAudioWrapperVST::getVendorString(char* text)
{
    copyFrameworkText(text, appVendor, kVendorStringBytes - 1);
    return true;
}

bool CAudioWrapperVST::getProductString(char* text)
{
    CString product = appVendor;
    product.append(CString(" "));
    product.append(appName);
    copyFrameworkText(text, product, kProductStringBytes - 1);
    return true;
}

int32_t CAudioWrapperVST::getVendorVersion()
{
    // Version 1.2.3 packs to 0x010203, which is 66051. Minor and build must stay below 256, or
    // their upper bits run into the field to the left.
    return (versionMajor << 16) | (versionMinor << 8) | versionBuild;
}

// The name must equal a listed one in full; without a project object or a matching row the
// category is unknown.
PlugCategory CAudioWrapperVST::getPlugCategory()
{
    if (projectObject == nullptr)
        return kPlugCategUnknown;
    const CString& name = projectObject->getAttrString(CString("plugin-category-vst"));
    for (const CategoryName& entry : kCategories)
        if (name == CString(entry.name))
            return entry.category;
    return kPlugCategUnknown;
}

intptr_t CAudioWrapperVST::canDo(char* text)
{
    const CString asked = hostText(text, kHostTextLimit);
    if (asked == CString("hasCockosExtensions"))
        return kCockosExtensionsAnswer;
    if (asked == CString("receiveVstMidiEvent") || asked == CString("receiveVstTimeInfo"))
        return 1;
    // In VST 2, 0 means "don't know", whereas a plain refusal would be -1.
    return 0;
}

// Two families of extension share this call. In one, index is a standard opcode and value the
// parameter's number; in the other, index is one of the selectors and value names the request.
intptr_t CAudioWrapperVST::vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt)
{
    if (index == effGetParamDisplay || index == effString2Parameter) {
        if (ptr == nullptr)
            return 0;
        auto* text = static_cast<char*>(ptr);
        // The range is checked before the narrowing, because on a 64-bit system a value of
        // 4294967296 would otherwise turn into parameter 0.
        CAudioExtParam* param = extParamList != nullptr && value >= 0 && value <= INT32_MAX
                                    ? extParamList->at(static_cast<int32_t>(value))
                                    : nullptr;
        // Even for an unknown parameter the extension's own answer is returned, so the host sees
        // the call as supported and the text as empty.
        if (param == nullptr) {
            text[0] = 0;
            return kExtensionAnswer;
        }
        // Gives the text for the value in opt and not for the parameter's current one, so a host
        // can label a value it has not set.
        if (index == effGetParamDisplay) {
            copyFrameworkText(text, param->getDisplayFor(static_cast<double>(opt)), kParamTextBytes - 1);
            return kExtensionAnswer;
        }
        // The host's text is all of its buffer a host can be counted on to have allocated:
        // the answer goes back over it and no further.
        const size_t room = boundedLength(text, kHostTextLimit);
        // The host's text is measured and copied before its buffer is overwritten with the answer.
        const double normalized = param->textToNormalized(hostText(text, kHostTextLimit));
        char formatted[kNormalizedTextBytes];
        formatNormalized(normalized, room, formatted);
        // A host text of "-6.0" gives a room of 4, so an answer such as "0.25" fits and its zero
        // lands on the host's own.
        std::memcpy(text, formatted, std::strlen(formatted) + 1);
        return kExtensionAnswer;
    }
    if (index != kSelectorUpper && index != kSelectorLower)
        return 0;
    // The wheel movement comes in opt, and 1 is returned only if an editor exists and used it.
    if (value == kWheelCode) {
        CAudioWrapperVSTEditor* editorObj = editorObject();
        return editorObj != nullptr && editorObj->onWheel(opt) ? 1 : 0;
    }
    if (value == kUuidCode) {
        if (ptr == nullptr || projectObject == nullptr)
            return 0;
        // The identifier is parsed into a local array first, so an unreadable attribute leaves the
        // host's buffer as it was. The host must provide 16 bytes at ptr.
        uint8_t guid[16];
        if (!projectObject->getAttrString(CString("plugin-uuid")).toGuid(guid))
            return 0;
        std::memcpy(ptr, guid, sizeof guid);
        return 1;
    }
    return 0;
}

// --- notifications to the host

intptr_t CAudioWrapperVST::automate(int32_t index, double value)
{
    // Until the wrapper is primed, value changes are not reported to the host.
    if (!primed)
        return 0;
    return callHost(audioMasterAutomate, index, 0, nullptr, static_cast<float>(value));
}

bool CAudioWrapperVST::updateDisplay()
{
    return AudioEffectX::updateDisplay();
}

// Hosts treat the automate calls between beginEdit and endEdit as one gesture, so each begin needs
// an end for the same index.
bool CAudioWrapperVST::beginEdit(int32_t index)
{
    return AudioEffectX::beginEdit(index);
}

bool CAudioWrapperVST::endEdit(int32_t index)
{
    return AudioEffectX::endEdit(index);
}

int32_t CAudioWrapperVST::sizeWindow(int32_t width, int32_t height)
{
    // The editor takes the new size before the host is asked, so a host that queries the editor
    // during the call finds the new size. With no editor there is nothing to resize, and the
    // answer is 1.
    CAudioWrapperVSTEditor* editorObj = editorObject();
    if (editorObj == nullptr)
        return 1;
    editorObj->setSize(width, height);
    return AudioEffectX::sizeWindow(width, height) ? 1 : 0;
}

} // namespace brv
