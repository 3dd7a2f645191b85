#pragma once

#include <cstdint>

#include "Audio/FilterDesign/CAudioFilterDesign.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Kernels/QWELTKernelCall.h"
#include "Audio/Modules/CModFilterModule.h"
#include "Audio/Modules/CModuleDef.h"

namespace brv {

class CAudioFilterGen;
class CAudioFilterSection;
struct CTypeHandlers;
struct QWELTFilterKernels;
struct QWELTLanesForm;

/// The IIR module's own parameter, by key; every other allocation except "count" and
/// "points" is a generator input.
enum FilterIIRParam : int32_t
{
    kFilterIIRIndex = 0     // the generator's index in the array, rounded; 0 without values
};

/// One running recursive section: the kernel set of its kind, its state buffer, and the lanes
/// form of its processing kernel, looked up once when the section is made.
struct QWELTFilterSection
{
    QWELTContext* context;
    QWELTBufferHandle state;                // kQWELTNoBuffer: none
    const QWELTFilterKernels* kernels;      // the context's filter workspace owns it
    const QWELTLanesForm* lanes;            // null: the kernel has no lanes form
};

/// One channel of "audio:modFilterIIR": the sections of the design its generator made, run
/// one after another on input port 0. A change of the generator's inputs hands the running
/// sections new coefficients through their update kernels and keeps their memory; a change
/// of "index", a reschedule or a smooth restart builds the chain afresh. Without sections (no
/// generator array or generator, an input without values, a design with no stage or with a
/// FIR coefficient set) the input passes through unchanged. No latency of its own.
///
/// Owned by its terminal (CModFilterIIR); audio thread, or while the graph is built.
class CModFilterIIRModule : public CModFilterModule
{
public:
    /// A steady step runs kernels on the module's state and buffers and keeps nothing else:
    /// a replayed block may stand for it.
    static constexpr bool kReplaysSteadily = true;
    CModFilterIIRModule() = default;
    /// Releases the state buffers, last section first; the design destroys its stages.
    ~CModFilterIIRModule() override;

    /// Binds "index".
    void init(QWELTContext* context, CAudioProcessDefBase* def, CAudioProcessEnv* env) override;
    /// The design step: a reset request (needsInit) first drops the chain so that the next
    /// design starts from scratch at the current rate.
    void update();
    void processStep();
    /// Runs the modules of a terminal's steady items (stepFrames set), section after section:
    /// at each place in their chains, the modules whose section there runs the same kernel
    /// with a lanes form, or any of the biquad numerators' kernels (whose lanes forms serve
    /// one another's lanes), every buffer at hand, share one lanes call, which gives each the
    /// bits its own call would; every other section runs as processStep runs it.
    static void processSteady(CModFilterIIRModule* const* modules, int32_t count);

    /// Redesigns when the generator or an input value changed (a NaN input always counts as
    /// changed); stops while an input lacks values or there is no generator array.
    void design();
    /// Regenerates the design and brings the sections up to date: new sections start from
    /// their init kernel, existing ones take the new coefficients through their update kernel.
    void buildSections();
    /// Every section restarts from the state its init kernel gives for its present
    /// coefficients (the terminal's reset).
    void restartSections();
    /// Destroys the design's stages and releases every section's state.
    void dropChain();
    /// Once per module, at its first design: designs with every generator of the array at the
    /// present inputs, so that the design keeps spare sections for the largest of them, the
    /// chain has room for as many, and the context knows each kind's kernel set. An "index"
    /// or input change then redesigns without the allocator.
    void prepareStorage();

    const CAudioParamValue* indexSlot = nullptr;
    uint8_t indexChanged = 0;
    int32_t currentIndex = 0;
    CAudioFilterGen* generator = nullptr;           // borrowed; null: none
    uint8_t firstDesign = 1;
    uint8_t storagePrepared = 0;                    // prepareStorage ran
    CSmallArray<double, 4> snapshot;                // the inputs' values at the last design
    CAudioFilterDesign filterDesign;
    CSmallArray<QWELTFilterSection, 1> sections;    // in signal order

private:
    /// Where a step's chain stands: the input of the next section, and the buffer the last
    /// section wrote (held once; kQWELTNoBuffer before the first).
    struct ChainStep
    {
        QWELTBufferHandle signal;
        QWELTBufferHandle held;
    };
    /// Runs section s of the chain on its own. False when it could not run: the chain then
    /// stops and the input passes through (abandonChain).
    bool stepSection(int32_t s, ChainStep& at);
    /// out (held once) becomes the chain's signal; the buffer held before is released.
    void advanceChain(QWELTBufferHandle out, ChainStep& at);
    /// A pool that gives no buffer, or a section without state, must not hand on what a slot
    /// held before: out and the chain's buffer are released and the input passes through.
    void abandonChain(QWELTBufferHandle out, ChainStep& at);
    /// Runs kernel (init or update) on state with the coefficients of stage. False when the
    /// kernel did not run (the context had no call record or buffer for it).
    bool runCoefficientKernel(const QWELTKernelDesc& kernel, QWELTBufferHandle state, const CAudioFilterSection& stage);

    CModFilterIIRModule(const CModFilterIIRModule&) = delete;
    CModFilterIIRModule& operator=(const CModFilterIIRModule&) = delete;
};

/// The terminal of "audio:modFilterIIR": the template's, whose reset also restarts every
/// section of the modules in service.
class CModFilterIIR : public CAudioProcessTerminal<CModFilterIIRModule>
{
public:
    void reset() override;
    /// The delay, in seconds, that the first item's filter gives a signal of frequency Hz,
    /// as its generator declares it (CAudioFilterGen::groupDelay); 0 without an item or a
    /// generator.
    double declaredDelay(double frequency) const;
};

/// Type "audio:modFilterIIR".
class CModFilterIIRDef : public CModuleDef<CModFilterIIR>
{
public:
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CModFilterIIRDef(), handlers); }

private:
    CModFilterIIRDef() = default;
};

} // namespace brv
