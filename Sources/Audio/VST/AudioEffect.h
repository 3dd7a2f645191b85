#pragma once

#include <atomic>
#include <cstdint>

#include "Audio/VST/VstAbi.h"
#include "Core/Base/CAllocator.h"

namespace brv {

class AEffEditor;

/// The plug-in side of the VST 2.4 effect record: a C++ object behind an AEffect whose
/// function pointers lead to its virtual operations. A derived effect overrides what it
/// answers; this base answers as an effect that does nothing.
///
/// Life: the entry function constructs the effect and hands the host getAeffect(); the
/// host's effClose runs close() and then deletes the effect, so an effect is always made
/// with new (from the framework allocator: a failed allocation gives null). The host's callback is borrowed for the effect's life. Threads: the host may
/// call the dispatcher and the parameter calls from any thread; the process calls come on its
/// audio thread. This base takes no lock; derived classes order what they must.
///
/// Calls from the host are checked where they enter: a record whose magic or object is not
/// ours answers 0, and null host pointers are never followed by this base.
class AudioEffect : public CPooled
{
public:
    /// callback: the host's, borrowed (may be null in tests: every host call then answers
    /// 0). programs, params: the initial counts, >= 0, also written to the record.
    AudioEffect(vst::HostCallback callback, int32_t programs, int32_t params);
    /// Deletes the editor this effect holds.
    virtual ~AudioEffect();

    /// The record the host sees; lives as long as the effect.
    vst::AEffect* getAeffect() { return &effectRecord; }
    /// The effect behind a record made by this class, or null for any other record.
    static AudioEffect* fromRecord(vst::AEffect* record);

    /// Maps one host opcode to the virtual operation below and answers for it; unknown
    /// opcodes answer 0. effClose deletes this object: nothing may touch it afterwards.
    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    // --- life cycle (host thread, not processing)
    virtual void open() {}
    virtual void close() {}
    /// The host stops / starts processing (effMainsChanged).
    virtual void suspend() {}
    virtual void resume() {}
    /// The host's sample rate in Hz and largest block in frames; stored for the effect.
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(int32_t frames) { blockSize = frames; }

    // --- audio thread
    /// Replaces outputs[c][0..frames) from inputs; the base writes silence.
    virtual void processReplacing(float** inputs, float** outputs, int32_t frames);
    /// The same in 64 bits.
    virtual void processDoubleReplacing(double** inputs, double** outputs, int32_t frames);

    // --- parameters and programs (any host thread)
    /// Normalised value (0 to 1) of parameter index.
    virtual void setParameter(int32_t index, float value) { (void)index, (void)value; }
    virtual float getParameter(int32_t index) { (void)index; return 0.0f; }
    /// The current program; setProgram is reached only for 0 <= index < numPrograms.
    virtual int32_t getProgram() { return currentProgram; }
    virtual void setProgram(int32_t index) { currentProgram = index; }
    /// Texts: name is the host's zero-terminated text; the getters write into the host's
    /// buffer (vst::kProgNameBytes, vst::kParamTextBytes), never null when called.
    virtual void setProgramName(char* name) { (void)name; }
    virtual void getProgramName(char* name);
    virtual void getParameterLabel(int32_t index, char* label);
    virtual void getParameterDisplay(int32_t index, char* text);
    virtual void getParameterName(int32_t index, char* text);
    /// State chunk of the program (isPreset) or bank: *data points at memory the effect
    /// keeps; answers its size in bytes, 0 for none.
    virtual int32_t getChunk(void** data, bool isPreset);
    /// Restores a chunk of size bytes; answers 1 when it was taken, else 0.
    virtual int32_t setChunk(void* data, int32_t size, bool isPreset);

    // --- set-up, used by derived constructors and inits
    void setUniqueID(int32_t id) { effectRecord.uniqueID = id; }
    void setNumInputs(int32_t inputs) { effectRecord.numInputs = inputs; }
    void setNumOutputs(int32_t outputs) { effectRecord.numOutputs = outputs; }
    /// The counts the dispatcher checks program indices against, kept in the record too.
    void setNumPrograms(int32_t programs);
    void setNumParams(int32_t params);
    /// Latency in frames, as the host reads it after ioChanged or at resume. Written on the
    /// audio thread too, while a host may read it on another.
    void setInitialDelay(int32_t frames)
    {
        std::atomic_ref<int32_t>(effectRecord.initialDelay).store(frames, std::memory_order_relaxed);
    }
    void programsAreChunks(bool state) { setFlag(vst::kFlagProgramChunks, state); }
    void canProcessReplacing(bool state) { setFlag(vst::kFlagCanReplacing, state); }
    void canDoubleReplacing(bool state) { setFlag(vst::kFlagCanDoubleReplacing, state); }
    /// Takes ownership of editor (deleting any previous one) and announces it to the host with
    /// the has-editor flag (cleared for null).
    void setEditor(AEffEditor* editor);
    AEffEditor* getEditor() { return editor; }
    float getSampleRate() const { return sampleRate; }
    int32_t getBlockSize() const { return blockSize; }
    int32_t getNumPrograms() const { return numPrograms; }
    int32_t getNumParams() const { return numParams; }

    // --- calls to the host (answer 0 without a callback)
    /// The host's VST version (2400 for 2.4); 0 for a host that is not VST 2.
    int32_t getMasterVersion();
    /// Tells the host an edit gesture on parameter index begins / ends.
    bool beginEdit(int32_t index);
    bool endEdit(int32_t index);
    /// Any host call: the callback with this effect's record.
    intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);

protected:
    vst::HostCallback hostCallback = nullptr; // borrowed
    AEffEditor* editor = nullptr;             // owned
    float sampleRate = 44100.0f;
    int32_t blockSize = 1024;
    int32_t numPrograms = 0;
    int32_t numParams = 0;
    int32_t currentProgram = 0;
    vst::AEffect effectRecord{};

private:
    void setFlag(int32_t flag, bool state);

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;
};

} // namespace brv
