#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioSpanQueue.h"
#include "Core/Base/CCheckedObject.h"

namespace brv {

class CAudioProcessDefBase;
class CAudioProcessTerminalBase;
class CString;
class QWELTContext;
struct CAudioParamValue;
struct CAudioProcessEnv;

/// The signal state of one channel of a terminal module, or of all its channels for a
/// "is-terminal-whole" definition: the base of every module class (CModGainModule ...).
///
/// Owned by its terminal (CAudioProcessTerminal<T>): by a ModuleItem while in service or
/// crossfading, else among the terminal's spare modules; a module is destroyed only with the
/// terminal. Everything runs on the instance's audio thread (or while the graph is built).
///
/// What a module class supplies. The template calls these on the module class directly, not
/// through the virtual table; the base's versions do nothing:
/// - init (virtual): once, when the module is constructed; binds each parameter it reads
///   with bindParam.
/// - update(): the module's parameter update. Reads the parameters whose change flags are
///   set, every one when needsInit is set (then also everything that depends on the input
///   layout), through paramValue; adapts the state in place. It may change outputCount and
///   the output records; a changed output latency must set the terminal's outputsDirty.
/// - processStep(): runs the module's kernels over stepFrames frames of its inputs
///   (inputBuffer) and stores in every output record a buffer holding one reference
///   (takeOutputBuffer, or passInput for an output that is an input unchanged).
/// - setUp(): each time the module is taken into an item (new or from the spares), before
///   its first update there; stores what the module keeps of the context.
class CAudioModule : public CCheckedObject
{
public:
    static constexpr int32_t kMaxChannels = 32;
    static constexpr int32_t kMaxParams = 32;

    CAudioModule() = default;
    /// Module classes release the buffers they hold.
    ~CAudioModule() override = default;

    /// Once, after construction, with the terminal's fields set: bind the parameters.
    virtual void init(QWELTContext* context, CAudioProcessDefBase* def, CAudioProcessEnv* env);

    void update() {}
    void processStep() {}
    void setUp() {}

    // --- services for module classes

    /// Binds parameter index of the definition: *value receives the terminal's copy (left
    /// as it was when the definition has no such index; the terminal logs it), and changed
    /// becomes the module's change flag of that index. index 0 .. kMaxParams - 1.
    void bindParam(int32_t index, const CAudioParamValue** value, uint8_t* changed);
    /// The value of a parameter copy for this module's group and element (group 0 when the
    /// copy uses group 0 only, element 0 likewise): the stored value, else that element's
    /// default, else the first default; fallback when value is null (an unbound parameter)
    /// and 0 when its layout was never set.
    double paramValue(const CAudioParamValue* value, double fallback) const;
    /// The step's buffer of input channel k (0 .. inputCount - 1).
    QWELTBufferHandle inputBuffer(int32_t k) const { return (*inputs[k])->buffer; }
    /// A fresh buffer of stepFrames frames, stored (one reference) as output k's buffer;
    /// while outputsAhead is set, the buffer output k holds already.
    QWELTBufferHandle takeOutputBuffer(int32_t k);
    /// Output k carries input channel in unchanged: one more reference to its buffer.
    void passInput(int32_t k, int32_t in);
    /// Sets the change flag of index (when bound) and paramsChanged.
    void markChanged(int32_t index);
    /// Clears every change flag.
    void clearChanged();

    // --- fields, in this order

    CAudioProcessTerminalBase* terminal = nullptr;  // borrowed: the owner
    CString* name = nullptr;                        // borrowed: the terminal's name
    QWELTContext* context = nullptr;                // borrowed
    CAudioProcessDefBase* def = nullptr;            // borrowed
    CAudioProcessEnv* env = nullptr;                // borrowed
    int32_t group = 0;              // its channel's group, or the terminal's groupIndex (whole)
    int32_t channelTag = -1;        // -1 for the module of a whole terminal
    int32_t elementIndex = 0;
    uint8_t* paramChanged[kMaxParams] = {};         // by parameter index; borrowed (the module's)
    uint8_t needsInit = 0;
    uint8_t paramsChanged = 0;
    CAudioChannelHead* const* inputs[kMaxChannels] = {};    // entries of the main port's channelSources
    int32_t inputCount = 0;
    CAudioSpan outputs[kMaxChannels];
    int32_t outputCount = 0;
    double inputRate = 44100.0;
    int32_t latency = 0;            // frames
    double outputRate = 44100.0;
    int32_t stepFrames = 0;         // frames of the current step
    /// The step's outputs were taken before it ran (a chained step, see
    /// CAudioProcessTerminal): takeOutputBuffer gives them out. Cleared by the terminal
    /// when it hands them on.
    uint8_t outputsAhead = 0;

private:
    CAudioModule(const CAudioModule&) = delete;
    CAudioModule& operator=(const CAudioModule&) = delete;
};

} // namespace brv
