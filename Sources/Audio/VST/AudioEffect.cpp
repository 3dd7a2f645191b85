/*
 * Routes the host's C calls to a C++ object. The constructor fills the effect record with plain
 * functions and a pointer back to the object; the entries that do work find it with fromRecord and
 * call the matching virtual. Opcodes pass through dispatcher, which screens pointers and program
 * indices first. In the other direction callHost sends requests to the host with the same record.
 * Program and parameter counts live both in members and in the record, so their setters write
 * both.
 */
#include "Audio/VST/AudioEffect.h"

#include <cstring>

#include "Audio/VST/AEffEditor.h"
#include "Audio/VST/VstText.h"

namespace brv {

using namespace vst;

namespace {

// The record's entries: each finds its effect through the record and forwards. A record
// that is not one of ours (wrong magic, no object) gets the harmless answer.

intptr_t dispatchEntry(AEffect* record, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    AudioEffect* effect = AudioEffect::fromRecord(record);
    // Nothing after this call may use effect or record: on effClose the dispatcher has deleted the
    // object, and the record is a member of it.
    return effect != nullptr ? effect->dispatcher(opcode, index, value, ptr, opt) : 0;
}

// The accumulating process call of VST 1 hosts, replaced by processReplacing since 2.4.
// Such a host adds our output to its buffers; adding nothing leaves them correct.
void accumulateEntry(AEffect*, float**, float**, int32_t) {}

void processEntry(AEffect* record, float** inputs, float** outputs, int32_t frames)
{
    if (AudioEffect* effect = AudioEffect::fromRecord(record))
        effect->processReplacing(inputs, outputs, frames);
}

void processDoubleEntry(AEffect* record, double** inputs, double** outputs, int32_t frames)
{
    if (AudioEffect* effect = AudioEffect::fromRecord(record))
        effect->processDoubleReplacing(inputs, outputs, frames);
}

void setParameterEntry(AEffect* record, int32_t index, float value)
{
    if (AudioEffect* effect = AudioEffect::fromRecord(record))
        effect->setParameter(index, value);
}

float getParameterEntry(AEffect* record, int32_t index)
{
    AudioEffect* effect = AudioEffect::fromRecord(record);
    return effect != nullptr ? effect->getParameter(index) : 0.0f;
}

template <typename Sample>
void writeSilence(Sample** outputs, int32_t channels, int32_t frames)
{
    // A negative frame count must stop here, since the cast to size_t below would turn it into a
    // huge length.
    if (outputs == nullptr || frames <= 0)
        return;
    // Null channel pointers are skipped one by one. For 512 frames a channel clears 2048 bytes as
    // float and 4096 as double; all-zero bytes are 0.0 in both formats.
    for (int32_t c = 0; c < channels; ++c)
        if (outputs[c] != nullptr)
            std::memset(outputs[c], 0, sizeof(Sample) * static_cast<size_t>(frames));
}

} // namespace

// Negative counts become 0, so the range check in dispatcher then admits no program. The record
// takes the clamped members, not the raw arguments.
AudioEffect::AudioEffect(HostCallback callback, int32_t programs, int32_t params)
    : hostCallback(callback), numPrograms(programs < 0 ? 0 : programs), numParams(params < 0 ? 0 : params)
{
    effectRecord.magic = kEffectMagic;
    effectRecord.dispatcher = dispatchEntry;
    effectRecord.process = accumulateEntry;
    effectRecord.setParameter = setParameterEntry;
    effectRecord.getParameter = getParameterEntry;
    effectRecord.numPrograms = numPrograms;
    effectRecord.numParams = numParams;
    effectRecord.numInputs = 1;
    effectRecord.numOutputs = 2;
    effectRecord.ioRatio = 1.0f;
    // Stored from an AudioEffect pointer and cast back to that same type in fromRecord; the void
    // pointer carries no type, so both ends must agree.
    effectRecord.object = this;
    effectRecord.uniqueID = fourCC('N', 'o', 'E', 'f');
    effectRecord.version = 1;
    effectRecord.processReplacing = processEntry;
    effectRecord.processDoubleReplacing = processDoubleEntry;
}

AudioEffect::~AudioEffect()
{
    delete editor;
    // A host that keeps the record past effClose finds no object behind it.
    effectRecord.object = nullptr;
    effectRecord.magic = 0;
}

AudioEffect* AudioEffect::fromRecord(AEffect* record)
{
    // The magic is tested before object is used, as object in a foreign record could point to
    // anything.
    if (record == nullptr || record->magic != kEffectMagic)
        return nullptr;
    return static_cast<AudioEffect*>(record->object);
}

intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        // The last step that may use the object: after it only a constant is returned. Overrides
        // that forward effClose here must likewise return at once.
        delete this;
        return 1;
    case effSetProgram:
        // Compared at full width before narrowing: on a 64-bit platform 4294967296 would become
        // program 0 if it were cast first.
        if (value >= 0 && value < numPrograms)
            setProgram(static_cast<int32_t>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (ptr != nullptr)
            setProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetProgramName:
        if (ptr != nullptr)
            getProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetParamLabel:
        if (ptr != nullptr)
            getParameterLabel(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamDisplay:
        if (ptr != nullptr)
            getParameterDisplay(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamName:
        if (ptr != nullptr)
            getParameterName(index, static_cast<char*>(ptr));
        return 0;
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<int32_t>(value));
        return 0;
    case effMainsChanged:
        if (value == 0)
            suspend();
        else
            resume();
        return 0;
    case effEditGetRect:
        return editor != nullptr && ptr != nullptr && editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen:
        return editor != nullptr && editor->open(ptr) ? 1 : 0;
    case effEditClose:
        if (editor != nullptr)
            editor->close();
        return 0;
    case effEditIdle:
        if (editor != nullptr)
            editor->idle();
        return 0;
    case effGetChunk:
        // A nonzero index asks for the single program, zero for the whole bank.
        return ptr != nullptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
        // A null pointer passes only together with size 0, so an override of setChunk must cope
        // with that pair.
        return ptr != nullptr || value == 0 ? setChunk(ptr, static_cast<int32_t>(value), index != 0) : 0;
    default:
        return 0;
    }
}

void AudioEffect::processReplacing(float** inputs, float** outputs, int32_t frames)
{
    (void)inputs;
    // The channel count comes from the record, 2 until setNumOutputs changes it, so outputs must
    // hold at least that many pointers.
    writeSilence(outputs, effectRecord.numOutputs, frames);
}

void AudioEffect::processDoubleReplacing(double** inputs, double** outputs, int32_t frames)
{
    (void)inputs;
    writeSilence(outputs, effectRecord.numOutputs, frames);
}

void AudioEffect::getProgramName(char* name)
{
    copyText(name, "", kProgNameBytes - 1);
}

void AudioEffect::getParameterLabel(int32_t index, char* label)
{
    (void)index;
    copyText(label, "", kParamTextBytes - 1);
}

void AudioEffect::getParameterDisplay(int32_t index, char* text)
{
    (void)index;
    copyText(text, "", kParamTextBytes - 1);
}

void AudioEffect::getParameterName(int32_t index, char* text)
{
    (void)index;
    copyText(text, "", kParamTextBytes - 1);
}

int32_t AudioEffect::getChunk(void** data, bool isPreset)
{
    (void)isPreset;
    *data = nullptr;
    return 0;
}

int32_t AudioEffect::setChunk(void* data, int32_t size, bool isPreset)
{
    (void)data, (void)size, (void)isPreset;
    return 0;
}

void AudioEffect::setNumPrograms(int32_t programs)
{
    numPrograms = programs < 0 ? 0 : programs;
    effectRecord.numPrograms = numPrograms;
}

void AudioEffect::setNumParams(int32_t params)
{
    numParams = params < 0 ? 0 : params;
    effectRecord.numParams = numParams;
}

void AudioEffect::setEditor(AEffEditor* newEditor)
{
    // Handing in the editor already held must not delete it, or the effect would keep a dangling
    // pointer. A null argument deletes the old editor and clears the flag.
    if (newEditor != editor) {
        delete editor;
        editor = newEditor;
    }
    setFlag(kFlagHasEditor, newEditor != nullptr);
}

int32_t AudioEffect::getMasterVersion()
{
    return static_cast<int32_t>(callHost(audioMasterVersion));
}

bool AudioEffect::beginEdit(int32_t index)
{
    return callHost(audioMasterBeginEdit, index) != 0;
}

bool AudioEffect::endEdit(int32_t index)
{
    return callHost(audioMasterEndEdit, index) != 0;
}

intptr_t AudioEffect::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    return hostCallback != nullptr ? hostCallback(&effectRecord, opcode, index, value, ptr, opt) : 0;
}

void AudioEffect::setFlag(int32_t flag, bool state)
{
    // Touches only the given bits: with flags at 5, setting 2 gives 7, and clearing 1 from that
    // gives 6.
    if (state)
        effectRecord.flags |= flag;
    else
        effectRecord.flags &= ~flag;
}

} // namespace brv
