#pragma once

#include <atomic>
#include <cstdint>

#include "Audio/VST/AudioEffectX.h"
#include "Audio/VST/CAudioWrapper.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CLiveCount.h"
#include "Core/Base/CString.h"

namespace brv {

class CAudioWrapperVSTEditor;

/// The VST 2.4 adapter: one object that is at once the host's effect (AudioEffectX) and the
/// host-independent plug-in wrapper (CAudioWrapper). It only translates: host opcodes become
/// wrapper operations, and the wrapper's host notifications become host calls.
///
/// Life: createInstance builds and initialises it (the entry's work); the host's effClose
/// deletes it. Threads: the dispatcher and the parameter calls on any host thread, each
/// under the floating-point guard; the process calls on the host's audio thread. Locks:
/// resume, suspend and layout changes hold the wrapper's graph lock (and the instance lock
/// when there is one) and may wait; a process call only tries both and writes a silent
/// block when it cannot have them, so the audio thread never waits. No other host call takes
/// either lock.
class CAudioWrapperVST : public AudioEffectX, public CAudioWrapper
{
public:
    /// The entry: asks the host's version (0 refuses), builds and initialises an instance
    /// under the floating-point guard. The instance's record, or null (the failure shown in
    /// the error window). callback: the host's, borrowed for the instance's life.
    static vst::AEffect* createInstance(vst::HostCallback callback);

    /// callback: the host's. An instance with 1 program and 1 parameter until init.
    explicit CAudioWrapperVST(vst::HostCallback callback);
    /// Closes an open editor, releases the arrangements, host names, chunk and lock; the
    /// wrapper's teardown follows, then the effect's, which deletes the editor object.
    ~CAudioWrapperVST() override;

    /// The wrapper's init, then the host rules: channel counts, instance lock, identity,
    /// counts, flags, input labels, priming and the editor object. Null on success.
    [[nodiscard]] CErrorChain* init() override;

    /// Every host opcode, under the floating-point guard. The editor's idle also follows the
    /// kernel pool's refusals into the log (followPoolRefusals).
    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

    // --- processing (see the class comment for the locks)
    void suspend() override;
    void resume() override;
    void processReplacing(float** inputs, float** outputs, int32_t frames) override;
    void processDoubleReplacing(double** inputs, double** outputs, int32_t frames) override;
    /// The one routine behind both process calls: doubleSamples, which the entry gives
    /// (processDoubleReplacing), says that the buffers are 64-bit, else they are 32-bit,
    /// whatever precision the host announced. frames <= 0 runs nothing.
    void process(void* const* inputs, void* const* outputs, int32_t frames, bool doubleSamples);

    // --- parameters and programs
    /// Normalised value of exported parameter index; other indices are ignored / read 0.
    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    int32_t getProgram() override;
    /// Selects preset index of the registry (the dispatcher passes 0 <= index < count only).
    void setProgram(int32_t index) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(int32_t index, char* label) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterName(int32_t index, char* text) override;
    int32_t getChunk(void** data, bool isPreset) override;
    int32_t setChunk(void* data, int32_t size, bool isPreset) override;
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
    /// Stores copies of the host's layouts when they fit the announced counts (inputs and
    /// outputs at most as announced, equal or outputs 1 or 2; no negative count).
    bool setSpeakerArrangement(vst::VstSpeakerArrangement* input, vst::VstSpeakerArrangement* output) override;
    bool getSpeakerArrangement(vst::VstSpeakerArrangement** input, vst::VstSpeakerArrangement** output) override;
    /// kPrecision32 or kPrecision64, applied to the layout at once; any other is refused.
    bool setProcessPrecision(int32_t precision) override;
    int32_t processEvents(vst::VstEvents* events) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    int32_t getVendorVersion() override;
    intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override;
    intptr_t canDo(char* text) override;
    vst::PlugCategory getPlugCategory() override;

    // --- the wrapper's host notifications (sent only once primed)
    intptr_t automate(int32_t index, double value) override;
    bool updateDisplay() override;
    bool beginEdit(int32_t index) override;
    bool endEdit(int32_t index) override;
    /// Resizes the editor rectangle and asks the host; 1 without an editor object.
    int32_t sizeWindow(int32_t width, int32_t height) override;

    /// The editor object (owned by the effect base); null before init finishes.
    CAudioWrapperVSTEditor* editorObject();

    /// Written by every instance's init (the last wins): give an editor window the key focus
    /// on a click. Off only for hosts of the vendor "Steinberg", which manage it themselves.
    static std::atomic<bool> focusOnClick;

    /// Host texts are read no further than this: a host that passes an unterminated field
    /// cannot make the plug-in read past it.
    static constexpr int32_t kHostTextLimit = 256;

    CCriticalSection* instanceLock = nullptr;                 // owned; only when wanted
    CDataBuffer chunkBuffer;                                  // the last chunk handed out
    vst::VstSpeakerArrangement* inArrangement = nullptr;      // owned copy; null until set
    vst::VstSpeakerArrangement* outArrangement = nullptr;
    bool doublePrecision = false;
    CString hostProduct;
    CString hostVendor;
    bool offline = false;
    int32_t announcedInputCount = 0;
    int32_t announcedOutputCount = 0;

private:
    /// Under the wrapper lock: one input label per channel, the arrangement's speaker names
    /// or "IN1", "IN2" ...
    void rebuildInputLabels();
    /// The layout bytes, the channel counts and the output terminal's format for inputs
    /// and outputs host channels. The caller holds the graph lock.
    void applyLayout(int32_t inputs, int32_t outputs);
    /// The host buffers' sample width (64-bit when doubleSamples) into the layout bytes and
    /// the output terminal. The caller holds the graph lock.
    void applySampleWidth(bool doubleSamples);
    /// Follows the host's process level into `offline` and the wrapper.
    void followProcessLevel();

    // The pools this instance is built in outlive the library's static objects while it
    // lives: a host's exit() may come while its audio thread is still in a process call.
    CPoolHold poolHold;

    BRV_COUNT_LIVE(CAudioWrapperVST);
};

} // namespace brv
