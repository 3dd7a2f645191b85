#pragma once

// The VST 2.4 binary interface as hosts on Linux x86-64 speak it: the effect record, the
// callback signatures, the opcodes both ways, the flags and the few host structures the
// plug-in reads. Declared here under our own names; only the record layout and the numbers
// matter to a host, so every offset and size below is checked at compile time.

#include <cstddef>
#include <cstdint>

namespace brv::vst {

struct AEffect;

/// The host's callback and the plug-in's dispatcher share one signature.
using HostCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt);
using DispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                    float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t frames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, int32_t frames);
using SetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, int32_t index);

/// Packs a four-character code, the first character in the most significant byte.
constexpr int32_t fourCC(char a, char b, char c, char d)
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<unsigned char>(d)));
}

/// 'VstP': the magic number that opens every effect record.
constexpr int32_t kEffectMagic = fourCC('V', 's', 't', 'P');
static_assert(kEffectMagic == 0x56737450);

/// The record a plug-in hands the host: the host reads the counts and flags and calls the
/// function pointers; `object` is the plug-in's, `user` the host's.
struct AEffect
{
    int32_t magic;
    DispatcherProc dispatcher;
    ProcessProc process; // the old accumulating call; never used by VST 2.4 hosts
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    intptr_t reserved1;
    intptr_t reserved2;
    int32_t initialDelay; // latency in frames
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object;
    void* user;
    int32_t uniqueID;
    int32_t version;
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    char future[56];
};

static_assert(sizeof(AEffect) == 192);
static_assert(offsetof(AEffect, magic) == 0);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, numParams) == 44);
static_assert(offsetof(AEffect, numInputs) == 48);
static_assert(offsetof(AEffect, numOutputs) == 52);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, reserved1) == 64);
static_assert(offsetof(AEffect, reserved2) == 72);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, realQualities) == 84);
static_assert(offsetof(AEffect, offQualities) == 88);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(offsetof(AEffect, future) == 136);

/// Effect record flags.
constexpr int32_t kFlagHasEditor = 1 << 0;
constexpr int32_t kFlagCanReplacing = 1 << 4;
constexpr int32_t kFlagProgramChunks = 1 << 5;
constexpr int32_t kFlagIsSynth = 1 << 8;
constexpr int32_t kFlagNoSoundInStop = 1 << 9;
constexpr int32_t kFlagCanDoubleReplacing = 1 << 12;

/// Host to plug-in: dispatcher opcodes. Unhandled opcodes answer 0.
enum EffectOpcode : int32_t
{
    effOpen = 0,
    effClose = 1,             // the plug-in frees itself
    effSetProgram = 2,        // value = index
    effGetProgram = 3,        // returns the index
    effSetProgramName = 4,    // ptr = text
    effGetProgramName = 5,    // ptr = buffer of kProgNameBytes
    effGetParamLabel = 6,     // index, ptr = buffer of kParamTextBytes
    effGetParamDisplay = 7,   // index, ptr = buffer of kParamTextBytes
    effGetParamName = 8,      // index, ptr = buffer of kParamTextBytes
    effSetSampleRate = 10,    // opt = rate in Hz
    effSetBlockSize = 11,     // value = frames
    effMainsChanged = 12,     // value 0 = suspend, other = resume
    effEditGetRect = 13,      // ptr = ERect**
    effEditOpen = 14,         // ptr = parent window (an X11 window id)
    effEditClose = 15,
    effEditIdle = 19,
    effGetChunk = 23,         // index 1 = program, 0 = bank; ptr = void**; returns size
    effSetChunk = 24,         // index as above; value = size; ptr = data
    effProcessEvents = 25,    // ptr = VstEvents*
    effCanBeAutomated = 26,   // index
    effString2Parameter = 27, // index, ptr = text
    effGetProgramNameIndexed = 29, // index, ptr = buffer of kProgNameBytes
    effGetPlugCategory = 35,
    effSetSpeakerArrangement = 42, // value = input arrangement*, ptr = output arrangement*
    effSetBypass = 44,             // value
    effGetEffectName = 45,         // ptr = buffer of kEffectNameBytes
    effGetVendorString = 47,       // ptr = buffer of kVendorStringBytes
    effGetProductString = 48,      // ptr = buffer of kProductStringBytes
    effGetVendorVersion = 49,
    effVendorSpecific = 50, // index, value, ptr, opt
    effCanDo = 51,          // ptr = text
    effGetTailSize = 52,
    effGetVstVersion = 58,
    effEditKeyDown = 59, // index = character, value = virtual key, opt = modifiers
    effEditKeyUp = 60,
    effSetEditKnobMode = 61, // value
    effGetSpeakerArrangement = 69, // value = input arrangement**, ptr = output arrangement**
    effStartProcess = 71,
    effStopProcess = 72,
    effSetProcessPrecision = 77, // value: kPrecision32 or kPrecision64
};

/// Plug-in to host: callback opcodes.
enum HostOpcode : int32_t
{
    audioMasterAutomate = 0,      // index = parameter, opt = value
    audioMasterVersion = 1,       // returns e.g. 2400; 0 for a host that is not VST 2
    audioMasterGetTime = 7,       // value = mask of wanted fields; returns VstTimeInfo*
    audioMasterIOChanged = 13,    // latency or channel counts changed
    audioMasterSizeWindow = 15,   // index = width, value = height
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,  // ptr = buffer of kVendorStringBytes
    audioMasterGetProductString = 33, // ptr = buffer of kProductStringBytes
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43, // index = parameter
    audioMasterEndEdit = 44,   // index = parameter
};

/// The VST version this interface speaks (effGetVstVersion).
constexpr int32_t kVstVersion = 2400;

/// Answers to audioMasterGetCurrentProcessLevel.
constexpr int32_t kProcessLevelUnknown = 0;
constexpr int32_t kProcessLevelUser = 1;
constexpr int32_t kProcessLevelRealtime = 2;
constexpr int32_t kProcessLevelPrefetch = 3;
constexpr int32_t kProcessLevelOffline = 4;

/// Values of effSetProcessPrecision.
constexpr intptr_t kPrecision32 = 0;
constexpr intptr_t kPrecision64 = 1;

/// Byte sizes of the text buffers the host hands over, terminating zero included: a field of
/// N bytes takes at most N - 1 characters.
constexpr int32_t kParamTextBytes = 8;
constexpr int32_t kProgNameBytes = 24;
constexpr int32_t kEffectNameBytes = 32;
constexpr int32_t kVendorStringBytes = 64;
constexpr int32_t kProductStringBytes = 64;
constexpr int32_t kSpeakerNameBytes = 64;

/// Plug-in categories (effGetPlugCategory).
enum PlugCategory : int32_t
{
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
    kPlugCategAnalysis = 3,
    kPlugCategMastering = 4,
    kPlugCategSpacializer = 5,
    kPlugCategRoomFx = 6,
    kPlugSurroundFx = 7,
    kPlugCategRestoration = 8,
    kPlugCategOfflineProcess = 9,
    kPlugCategShell = 10,
    kPlugCategGenerator = 11,
};

/// An editor's rectangle in pixels.
struct ERect
{
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};
static_assert(sizeof(ERect) == 8);
static_assert(offsetof(ERect, top) == 0 && offsetof(ERect, left) == 2 && offsetof(ERect, bottom) == 4 &&
              offsetof(ERect, right) == 6);

/// The host's transport (audioMasterGetTime).
struct VstTimeInfo
{
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};
static_assert(offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(VstTimeInfo) == 88);

/// VstTimeInfo flags, also the mask of wanted fields for audioMasterGetTime.
constexpr int32_t kVstTransportChanged = 1 << 0;
constexpr int32_t kVstTransportPlaying = 1 << 1;
constexpr int32_t kVstTransportCycleActive = 1 << 2;
constexpr int32_t kVstTransportRecording = 1 << 3;
constexpr int32_t kVstTempoValid = 1 << 10;

/// One speaker of an arrangement.
struct VstSpeakerProperties
{
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[kSpeakerNameBytes]; // not always terminated by the host
    int32_t type;
    char future[28];
};
static_assert(sizeof(VstSpeakerProperties) == 112);
static_assert(offsetof(VstSpeakerProperties, name) == 16);
static_assert(offsetof(VstSpeakerProperties, type) == 80);
static_assert(offsetof(VstSpeakerProperties, future) == 84);

/// The speakers of the host's bus. Declared with 8 speakers; hosts pass numChannels of them,
/// which may be more, so the record is read by its count, never by sizeof.
struct VstSpeakerArrangement
{
    static constexpr int32_t kDeclaredSpeakers = 8;
    int32_t type;
    int32_t numChannels;
    VstSpeakerProperties speakers[kDeclaredSpeakers];
};
static_assert(offsetof(VstSpeakerArrangement, numChannels) == 4);
static_assert(offsetof(VstSpeakerArrangement, speakers) == 8);
static_assert(sizeof(VstSpeakerArrangement) == 8 + 8 * 112);

/// Bytes of an arrangement record that holds `channels` speakers (channels >= 0).
constexpr size_t speakerArrangementBytes(int32_t channels)
{
    return offsetof(VstSpeakerArrangement, speakers) + static_cast<size_t>(channels) * sizeof(VstSpeakerProperties);
}

/// The head every event starts with; the plug-in only counts events.
struct VstEvent
{
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};
static_assert(sizeof(VstEvent) == 32);

/// The host's events of one block: numEvents pointers follow the head (declared as 2).
struct VstEvents
{
    int32_t numEvents;
    intptr_t reserved;
    VstEvent* events[2];
};
static_assert(offsetof(VstEvents, reserved) == 8);
static_assert(offsetof(VstEvents, events) == 16);

} // namespace brv::vst
