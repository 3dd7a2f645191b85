/*
 * Extends the base dispatcher with the 2.x opcodes and wraps the matching requests to the host.
 * The dispatcher unpacks each opcode's generic arguments into typed ones, turns null pointers away
 * except for vendorSpecific, which gets them raw, and leaves other opcodes to the base class. The
 * wrappers go the other way through callHost, so without a callback they yield false, zero or
 * null. matchArrangement and deallocateArrangement are a pair that manages heap copies of speaker
 * layouts, owned by whoever holds the pointer.
 */
#include "Audio/VST/AudioEffectX.h"

#include <cstring>

#include "Audio/VST/AEffEditor.h"
#include "Audio/VST/VstText.h"

namespace brv {

using namespace vst;

intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    switch (opcode) {
    case effProcessEvents:
        return ptr != nullptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
        return ptr != nullptr && string2parameter(index, static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProgramNameIndexed:
        // The arguments swap places here: value carries the category and index the program.
        return ptr != nullptr && getProgramNameIndexed(static_cast<int32_t>(value), index, static_cast<char*>(ptr))
                   ? 1
                   : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effSetSpeakerArrangement: {
        // The two layouts arrive by different routes: input as an address in value, output in ptr.
        auto* input = reinterpret_cast<VstSpeakerArrangement*>(value);
        auto* output = static_cast<VstSpeakerArrangement*>(ptr);
        return input != nullptr && output != nullptr && setSpeakerArrangement(input, output) ? 1 : 0;
    }
    case effGetSpeakerArrangement: {
        auto** input = reinterpret_cast<VstSpeakerArrangement**>(value);
        auto** output = static_cast<VstSpeakerArrangement**>(ptr);
        // The base getSpeakerArrangement writes through both pointers even when it refuses, so
        // both are required.
        if (input == nullptr || output == nullptr)
            return 0;
        return getSpeakerArrangement(input, output) ? 1 : 0;
    }
    case effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
        return ptr != nullptr && getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorString:
        return ptr != nullptr && getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProductString:
        return ptr != nullptr && getProductString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case effCanDo:
        return ptr != nullptr ? canDo(static_cast<char*>(ptr)) : 0;
    case effGetTailSize:
        return getTailSize();
    case effGetVstVersion:
        return getVstVersion();
    case effEditKeyDown:
    case effEditKeyUp: {
        if (editor == nullptr)
            return 0;
        CEditorKey key;
        key.character = index;
        key.virtualKey = static_cast<uint8_t>(value);
        key.modifiers = static_cast<uint8_t>(opt);
        return (opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key)) ? 1 : 0;
    }
    case effSetEditKnobMode:
        return editor != nullptr && editor->setKnobMode(static_cast<int32_t>(value)) ? 1 : 0;
    case effStartProcess:
        return startProcess();
    case effStopProcess:
        return stopProcess();
    case effSetProcessPrecision:
        return setProcessPrecision(static_cast<int32_t>(value)) ? 1 : 0;
    default:
        // The qualified name calls the base directly; a plain dispatcher call would come back here
        // without end. effClose passes this way and deletes the object, so nothing may follow.
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

bool AudioEffectX::getProgramNameIndexed(int32_t category, int32_t index, char* text)
{
    (void)category, (void)index, (void)text;
    return false;
}

PlugCategory AudioEffectX::getPlugCategory()
{
    // Only the synth flag decides: an effect with other flags set but not this one still reports
    // unknown.
    return (effectRecord.flags & kFlagIsSynth) != 0 ? kPlugCategSynth : kPlugCategUnknown;
}

bool AudioEffectX::setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output)
{
    (void)input, (void)output;
    return false;
}

bool AudioEffectX::getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output)
{
    *input = nullptr;
    *output = nullptr;
    return false;
}

intptr_t AudioEffectX::vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt)
{
    (void)index, (void)value, (void)ptr, (void)opt;
    return 0;
}

bool AudioEffectX::getHostProductString(char (&text)[kHostNameChars + 1])
{
    return askHostName(audioMasterGetProductString, text);
}

bool AudioEffectX::getHostVendorString(char (&text)[kHostNameChars + 1])
{
    return askHostName(audioMasterGetVendorString, text);
}

bool AudioEffectX::askHostName(int32_t opcode, char (&text)[kHostNameChars + 1])
{
    // With no callback nothing more is written, and the caller gets an empty text together with
    // false.
    std::memset(text, 0, sizeof text);
    const bool answered = callHost(opcode, 0, 0, text) != 0;
    text[kHostNameChars] = 0;
    return answered;
}

bool AudioEffectX::updateDisplay()
{
    return callHost(audioMasterUpdateDisplay) != 0;
}

bool AudioEffectX::sizeWindow(int32_t width, int32_t height)
{
    return callHost(audioMasterSizeWindow, width, height) != 0;
}

bool AudioEffectX::ioChanged()
{
    return callHost(audioMasterIOChanged) != 0;
}

VstTimeInfo* AudioEffectX::getTimeInfo(int32_t filter)
{
    // The filter goes in the value argument; the host's integer answer is an address, and 0
    // becomes null.
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

int32_t AudioEffectX::getCurrentProcessLevel()
{
    return static_cast<int32_t>(callHost(audioMasterGetCurrentProcessLevel));
}

bool AudioEffectX::matchArrangement(VstSpeakerArrangement** target, const VstSpeakerArrangement* source)
{
    if (target == nullptr)
        return false;
    // Released before source is checked, so a refused source still leaves *target null. *target
    // must therefore be null or a block from an earlier call, and source must not be that block.
    deallocateArrangement(target);
    if (source == nullptr || source->numChannels < 0 || source->numChannels > kMaxArrangementChannels)
        return false;
    // Never smaller than the declared record, so a holder may read its fixed fields whole.
    const int32_t stored = source->numChannels > VstSpeakerArrangement::kDeclaredSpeakers
                               ? source->numChannels
                               : VstSpeakerArrangement::kDeclaredSpeakers;
    auto* copy = static_cast<VstSpeakerArrangement*>(allocateBlock(speakerArrangementBytes(stored)));
    if (copy == nullptr)
        return false;
    // Clearing the whole block matters for small layouts: with one channel the block has room for
    // kDeclaredSpeakers, one speaker is copied and the others read as zero.
    std::memset(copy, 0, speakerArrangementBytes(stored));
    // Sized by source's own count, not by stored, so a short source is not read past its end.
    std::memcpy(copy, source, speakerArrangementBytes(source->numChannels));
    *target = copy;
    return true;
}

void AudioEffectX::deallocateArrangement(VstSpeakerArrangement** arrangement)
{
    if (arrangement == nullptr || *arrangement == nullptr)
        return;
    freeBlock(*arrangement);
    *arrangement = nullptr;
}

} // namespace brv
