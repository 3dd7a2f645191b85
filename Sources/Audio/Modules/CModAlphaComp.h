#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Kernels/QWELTKernelCall.h"
#include "Audio/Modules/CModuleDef.h"
#include "Audio/Modules/CModuleStateBuffer.h"

namespace brv {

struct CTypeHandlers;

/// The alpha compressor's parameters, by index.
enum AlphaCompParam : int32_t
{
    kAlphaCompThreshold = 0,        // dB
    kAlphaCompRatio = 1,            // slope 1/R
    kAlphaCompKnee = 2,             // dB
    kAlphaCompInverse = 3,          // switch: reciprocal gain
    kAlphaCompDownward = 4,         // switch: below-threshold curve
    kAlphaCompThresholdShift = 5,   // dB, added to the threshold
    kAlphaCompParamCount = 6
};

inline constexpr double kAlphaCompUnbound[kAlphaCompParamCount] = {0.0, 1.0, 6.0, 0.0, 0.0, 0.0};

/// Writes elements 0 to 2 of the curve's coefficients: threshold plus shift, slope, knee.
void writeAlphaCompSettings(double* coefficients, const double* values);
/// The running kernel of the two switches: plain, below-threshold, reciprocal, or both.
const QWELTKernelDesc& alphaCompKernel(const double* values);

/// One channel of "audio:modAlphaComp": turns the level on input port 0 (linear) into a
/// gain, or its reciprocal, through the soft-knee curve. The curve keeps no running state:
/// every update builds fresh coefficients, taking effect from the next step.
///
/// Owned by its terminal (CModAlphaComp); audio thread, or while the graph is built.
class CModAlphaCompModule : public CAudioModule
{
public:
    /// A steady step runs kernels on the module's state and buffers and keeps nothing else:
    /// a replayed block may stand for it.
    static constexpr bool kReplaysSteadily = true;
    CModAlphaCompModule() = default;
    ~CModAlphaCompModule() override = default;

    /// Binds the six parameters.
    void init(QWELTContext* context, CAudioProcessDefBase* def, CAudioProcessEnv* env) override;
    /// Builds the coefficients and chooses the curve from every parameter.
    void update();
    /// Runs the curve over the step into a fresh output buffer.
    void processStep();

    // --- fields, in this order

    const CAudioParamValue* params[kAlphaCompParamCount] = {};
    uint8_t changed[kAlphaCompParamCount] = {};
    CModuleStateBuffer coefficients;            // 72 bytes
    const QWELTKernelDesc* kernel = nullptr;

private:
    CModAlphaCompModule(const CModAlphaCompModule&) = delete;
    CModAlphaCompModule& operator=(const CModAlphaCompModule&) = delete;
};

/// The terminal of "audio:modAlphaComp": the template's.
class CModAlphaComp : public CAudioProcessTerminal<CModAlphaCompModule>
{
};

/// Type "audio:modAlphaComp".
class CModAlphaCompDef : public CModuleDef<CModAlphaComp>
{
public:
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CModAlphaCompDef(), handlers); }

private:
    CModAlphaCompDef() = default;
};

} // namespace brv
