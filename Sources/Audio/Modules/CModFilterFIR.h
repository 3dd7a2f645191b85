#pragma once

#include <cstdint>

#include "Audio/FilterDesign/CAudioFilterDesign.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Modules/CModFilterModule.h"
#include "Audio/Modules/CModuleDef.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

class QWELTConvolutionHolder;
struct CTypeHandlers;

/// The FIR module's own parameters, by key; every other allocation is a generator input.
enum FilterFIRParam : int32_t
{
    kFilterFIRCount = 0,    // filters designed one after another into one design; default 1
    kFilterFIRIndex = 1,    // generator index of filter i (element offset + i); default 0
    kFilterFIRLatency = 2,  // order of the convolution's base block, B = 2^order; default 7
    kFilterFIRFixSR = 3     // from 0.5: filter i is designed at 44100 Hz; default 0
};

/// One channel of "audio:modFilterFIR": the generators its "count" and "index" pick design
/// one FIR coefficient set, which runs as a partitioned FFT convolution (QWELTConvolution)
/// with a latency of one base block B. Output port 0 reports the base latency plus the
/// generator's delay plus B. Every design builds a new convolution, which the processing
/// takes over at its next step; the terminal's smooth updates crossfade from the old module
/// object instead.
///
/// Without a convolution the input passes through with the base latency: before the first
/// design, without generator array, while an input lacks values, with "count" 0 or less,
/// when no generator yields a coefficient set, when one design holds several (combining
/// them is not done: a log line says so), or when the convolution cannot be built. A set
/// without taps is a filter that lets nothing through: its convolution writes silence.
///
/// Owned by its terminal (CModFilterFIR); audio thread, or while the graph is built. A
/// design allocates (the generator's taps, the convolution's spectra, drawn from the
/// framework's pools and the context's slots); a step allocates nothing once the context's
/// slots have grown to their working sizes.
class CModFilterFIRModule : public CModFilterModule
{
public:
    /// The base block orders the convolution's cost model knows (B = 32 .. 16384); a rounded
    /// "latency" outside is brought to the nearer end, and NaN gives kDefaultOrder.
    static constexpr int32_t kLowestOrder = 5;
    static constexpr int32_t kHighestOrder = 14;
    static constexpr int32_t kDefaultOrder = 7;
    /// The rate "fixsr" designs at, in Hz.
    static constexpr double kFixedDesignRate = 44100.0;

    CModFilterFIRModule() = default;
    /// Destroys the holder with its convolutions.
    ~CModFilterFIRModule() override;

    /// Binds "count", "index", "latency" and "fixsr".
    void init(QWELTContext* context, CAudioProcessDefBase* def, CAudioProcessEnv* env) override;
    /// The design step: initialises the inputs once, then designs.
    void update();
    /// Filters input port 0 into output port 0 (or passes it through).
    void processStep();

    /// Makes the convolution in service prime itself from the next input (the terminal's
    /// reset); a pending one does so anyway.
    void restartConvolution();
    /// Replaces the convolution by one of the filter the generators design now (see the
    /// class comment for when the module passes its input through instead).
    void design();
    /// The point inputs' data, joined, for the generators: fills the "element-size" and
    /// "element-count" entries of values and returns the first point value (null: none).
    double* gatherPoints(double* values);
    /// The base block order of a "latency" value: rounded half away from zero, brought into
    /// kLowestOrder .. kHighestOrder; NaN gives kDefaultOrder.
    static int32_t blockOrderOf(double latency);

    /// The convolution in service, or null (the input passes through).
    const QWELTConvolutionHolder* convolution() const { return holder; }

    const CAudioParamValue* countSlot = nullptr;
    const CAudioParamValue* indexSlot = nullptr;
    const CAudioParamValue* latencySlot = nullptr;
    const CAudioParamValue* fixsrSlot = nullptr;
    uint8_t countChanged = 0;
    uint8_t indexChanged = 0;
    uint8_t latencyChanged = 0;
    uint8_t fixsrChanged = 0;
    int32_t pointInputs[3] = {-1, -1, -1};      // input index of "points", "points2", "points3"
    int32_t extraCount = 0;                     // map entries added after the inputs
    int32_t elementSizeEntry = -1;              // value index of "element-size"; -1: not added
    int32_t elementCountEntries[3] = {-1, -1, -1};  // of "element-count", "…2", "…3"

private:
    /// Adds the point entries to the input map, after the inputs (once, with initInputs).
    void addPointEntries();
    /// Sets port 0's latency, telling the terminal when it changed.
    void setOutputLatency(int32_t frames);
    /// Drops the convolution: the input passes through.
    void dropHolder();

    QWELTConvolutionHolder* holder = nullptr;   // owned; null: no filter
    CAudioFilterDesign filterDesign;            // the design being made; emptied after it
    CSmallArray<double, 8> values;              // the generator inputs, then the extra entries
    CSmallArray<double, 4> joinedPoints;        // "points", "points2", "points3" one after another

    CModFilterFIRModule(const CModFilterFIRModule&) = delete;
    CModFilterFIRModule& operator=(const CModFilterFIRModule&) = delete;
};

/// The terminal of "audio:modFilterFIR": the template's, whose reset also makes every
/// convolution in service prime itself from the next input.
class CModFilterFIR : public CAudioProcessTerminal<CModFilterFIRModule>
{
public:
    void reset() override;
};

/// Type "audio:modFilterFIR".
class CModFilterFIRDef : public CModuleDef<CModFilterFIR>
{
public:
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CModFilterFIRDef(), handlers); }

private:
    CModFilterFIRDef() = default;
};

} // namespace brv
