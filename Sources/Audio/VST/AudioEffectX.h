#pragma once

#include <cstdint>

#include "Audio/VST/AudioEffect.h"

namespace brv {

/// The VST 2.x extensions of an effect: the opcodes a 2.4 host adds (names, category,
/// speaker arrangements, precision, events, extensions) and the host calls that go with them.
/// Threads and life as AudioEffect. This base answers as a 2.4 effect that supports none of
/// the extensions: empty names, category unknown, arrangements and precision refused.
class AudioEffectX : public AudioEffect
{
public:
    AudioEffectX(vst::HostCallback callback, int32_t programs, int32_t params)
        : AudioEffect(callback, programs, params)
    {
    }

    /// The 2.x opcodes, then every opcode AudioEffect maps.
    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

    // --- 2.x operations (ptr arguments are never null when called)
    /// The host's events of a block; answers 1 when they were taken.
    virtual int32_t processEvents(vst::VstEvents* events) { (void)events; return 0; }
    virtual bool canParameterBeAutomated(int32_t index) { (void)index; return true; }
    /// Sets parameter index from the host's text; true when it was understood.
    virtual bool string2parameter(int32_t index, char* text) { (void)index, (void)text; return false; }
    /// Name of program index (category: the host's, -1 for all) into a vst::kProgNameBytes
    /// buffer; true when the program exists.
    virtual bool getProgramNameIndexed(int32_t category, int32_t index, char* text);
    virtual vst::PlugCategory getPlugCategory();
    /// The host's bus layouts; true when the effect takes them (both never null).
    virtual bool setSpeakerArrangement(vst::VstSpeakerArrangement* input, vst::VstSpeakerArrangement* output);
    /// Hands out the layouts the effect keeps; false (and both null) when it keeps none.
    virtual bool getSpeakerArrangement(vst::VstSpeakerArrangement** input, vst::VstSpeakerArrangement** output);
    virtual bool setBypass(bool onOff) { (void)onOff; return false; }
    /// Names into the host's buffers of vst::kEffectNameBytes, kVendorStringBytes,
    /// kProductStringBytes; true when written.
    virtual bool getEffectName(char* name) { (void)name; return false; }
    virtual bool getVendorString(char* text) { (void)text; return false; }
    virtual bool getProductString(char* text) { (void)text; return false; }
    virtual int32_t getVendorVersion() { return 0; }
    /// A host-specific extension: the four arguments as the host passed them.
    virtual intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt);
    /// 1 yes, -1 no, 0 don't know (and any other answer an extension defines).
    virtual intptr_t canDo(char* text) { (void)text; return 0; }
    /// Frames of tail after the input ends; 0: the host decides.
    virtual int32_t getTailSize() { return 0; }
    virtual int32_t getVstVersion() { return vst::kVstVersion; }
    /// vst::kPrecision32 or kPrecision64; true when taken.
    virtual bool setProcessPrecision(int32_t precision) { (void)precision; return false; }
    virtual int32_t startProcess() { return 0; }
    virtual int32_t stopProcess() { return 0; }

    // --- host calls (answer 0 / false without a callback)
    /// The host's product and vendor names: text is zeroed, the host writes into it, and the
    /// last byte is forced to zero, so a host that fills the whole field still leaves a
    /// terminated text of at most kHostNameChars characters.
    static constexpr int32_t kHostNameChars = vst::kProductStringBytes;
    bool getHostProductString(char (&text)[kHostNameChars + 1]);
    bool getHostVendorString(char (&text)[kHostNameChars + 1]);
    /// The host re-reads names, values and programs.
    bool updateDisplay();
    /// The host resizes the editor window to width × height pixels.
    bool sizeWindow(int32_t width, int32_t height);
    /// Latency or channel counts changed.
    bool ioChanged();
    /// The host's transport, with the fields in filter (vst::kVstTempoValid, ...); null when
    /// the host gives none. Points at the host's memory, valid during the current call.
    vst::VstTimeInfo* getTimeInfo(int32_t filter);
    /// The host's process level (vst::kProcessLevel...).
    int32_t getCurrentProcessLevel();

    // --- speaker arrangements
    /// Copies source into *target, releasing what *target held first; the copy holds
    /// source's channels, taken whole. False (and *target null) for a negative count or
    /// when memory runs out.
    static bool matchArrangement(vst::VstSpeakerArrangement** target, const vst::VstSpeakerArrangement* source);
    /// Releases an arrangement made by matchArrangement and nulls the pointer.
    static void deallocateArrangement(vst::VstSpeakerArrangement** arrangement);
    /// Largest channel count matchArrangement copies: a count above it is refused too.
    static constexpr int32_t kMaxArrangementChannels = 1024;

private:
    /// One of the host's name questions into text, terminated whatever the host wrote.
    bool askHostName(int32_t opcode, char (&text)[kHostNameChars + 1]);
};

} // namespace brv
