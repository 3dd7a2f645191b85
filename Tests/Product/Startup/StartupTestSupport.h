#pragma once

// Shared by the start-up tests: temporary application-data folders for the whole program,
// a replaceable processor probe and control register, and class-registration steps that
// record what start-up asks of them.

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Base/CErrorChain.h"
#include "Platform/CpuFeatures.h"
#include "Platform/FloatControl.h"
#include "Product/AppInit.h"
#include "Support/FloatTestSupport.h"

namespace startuptest {

/// The product store's folder ("Brelvin/Audio Plug-Ins/Punchwright/") under this program's
/// temporary user folder, made on first use; ends in "/".
std::string productUserFolder();

using pwtest::kAllMasks;

/// While it lives, the processor probe reports mask (or, with readable false, no mask).
class CpuMaskScope
{
public:
    CpuMaskScope(uint64_t mask, bool readable);
    ~CpuMaskScope();

private:
    const brv::CCpuProbe* previous;
};

/// While it lives, the guard reads and writes this word instead of MXCSR, counted.
class FakeMxcsrScope
{
public:
    explicit FakeMxcsrScope(uint32_t word);
    ~FakeMxcsrScope();

    uint32_t word() const;
    int reads() const;
    int writes() const;

private:
    const brv::CMxcsrAccess* previous;
};

/// What one class step was asked, and the state it found.
struct StepCall
{
    std::string step;       // "timer", "window", "file dialog"
    std::string prefix;
    uint32_t rounding;      // the rounding field of the control word during the step
};

/// While it lives, start-up's class steps are recorded and then run for real, except the
/// step numbered failAt (0 timer, 1 window, 2 file dialog), which fails with the lines
/// "Refused on purpose." and "Tests/fake( 1 )" without registering anything.
class RecordedClassSteps
{
public:
    explicit RecordedClassSteps(int failAt = -1);
    ~RecordedClassSteps();

    const std::vector<StepCall>& calls() const;

private:
    const punchwright::CStartupClassSteps* previous;
};

} // namespace startuptest
