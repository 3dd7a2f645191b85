/*
 * Supplies the replacements that let start-up tests choose the processor's features, watch the
 * control word and refuse a class step. Each scope installs a table of functions in its
 * constructor, keeps the table it replaced and puts that back in its destructor. The functions are
 * plain pointers without a context argument, so their settings and records live in file-level
 * variables. Two scopes of the same kind must therefore not overlap, as the inner one would
 * overwrite the outer one's values.
 */
#include "StartupTestSupport.h"

#include <cstdlib>
#include <filesystem>

#include "Core/Events/CTimer.h"
#include "UI/Windows/CFileDialog.h"
#include "UI/Windows/CWindowClass.h"
#include "Support/TestSupport.h"

namespace startuptest {

namespace {

pwtest::TemporaryAppDataFolders& g_folders = pwtest::programAppDataFolders();

// --- processor probe

uint64_t g_mask = 0;
bool g_readable = true;

// A failed read returns 0 and leaves the caller's variable untouched.
int32_t fakeReadMask(uint64_t* mask)
{
    if (!g_readable)
        return 0;
    *mask = g_mask;
    return 1;
}

// A fixed answer keeps the outcome independent of the maker of the processor the tests run on.
int32_t fakeIsIntel()
{
    return 1;
}

const brv::CCpuProbe kFakeProbe = {fakeReadMask, fakeIsIntel};

// --- control register

uint32_t g_word = 0;
int g_reads = 0;
int g_writes = 0;

uint32_t fakeRead()
{
    ++g_reads;
    return g_word;
}

void fakeWrite(uint32_t value)
{
    ++g_writes;
    g_word = value;
}

const brv::CMxcsrAccess kFakeAccess = {fakeRead, fakeWrite};

// --- class steps

std::vector<StepCall> g_calls;
// Compared with the step index 0 to 2, so -1 refuses none.
int g_failAt = -1;

// Records the call first and only then refuses or forwards it, so a refused step is still listed.
// The control word is read here because the guard's mode is in force only while start-up is
// running.
brv::CErrorChain* runStep(int index, const char* name, const brv::CString& prefix,
                          brv::CErrorChain* (*real)(const brv::CString&))
{
    std::string text;
    // Each unit is cut to one char, which keeps ASCII prefixes intact.
    for (int32_t i = 0; i < prefix.length(); ++i)
        text.push_back(static_cast<char>(prefix.unitAt(i)));
    g_calls.push_back({name, text, brv::readMxcsr() & brv::kMxcsrRoundingField});
    if (index == g_failAt)
        return brv::CErrorChain::add(nullptr, brv::CString("Tests/fake"), 1, brv::CString::emptyString,
                                     brv::CString("Refused on purpose."));
    return real(prefix);
}

brv::CErrorChain* timerStep(const brv::CString& prefix)
{
    return runStep(0, "timer", prefix, &brv::CTimerClass::init);
}

brv::CErrorChain* windowStep(const brv::CString& prefix)
{
    return runStep(1, "window", prefix, &brv::CWindowClass::init);
}

brv::CErrorChain* fileDialogStep(const brv::CString& prefix)
{
    return runStep(2, "file dialog", prefix, &brv::CFileDialog::init);
}

const punchwright::CStartupClassSteps kRecordedSteps = {timerStep, windowStep, fileDialogStep};

} // namespace

std::string productUserFolder()
{
    std::string folder = g_folders.base + "/user/Brelvin/Audio Plug-Ins/Punchwright/";
    // Does nothing when the folders already exist, so repeated calls are fine.
    std::filesystem::create_directories(folder);
    return folder;
}

CpuMaskScope::CpuMaskScope(uint64_t mask, bool readable) : previous(brv::setCpuProbe(&kFakeProbe))
{
    g_mask = mask;
    g_readable = readable;
}

CpuMaskScope::~CpuMaskScope()
{
    brv::setCpuProbe(previous);
}

FakeMxcsrScope::FakeMxcsrScope(uint32_t word) : previous(brv::setMxcsrAccess(&kFakeAccess))
{
    g_word = word;
    g_reads = 0;
    g_writes = 0;
}

FakeMxcsrScope::~FakeMxcsrScope()
{
    brv::setMxcsrAccess(previous);
}

uint32_t FakeMxcsrScope::word() const
{
    return g_word;
}

int FakeMxcsrScope::reads() const
{
    return g_reads;
}

int FakeMxcsrScope::writes() const
{
    return g_writes;
}

RecordedClassSteps::RecordedClassSteps(int failAt) : previous(punchwright::setStartupClassSteps(&kRecordedSteps))
{
    g_calls.clear();
    g_failAt = failAt;
}

RecordedClassSteps::~RecordedClassSteps()
{
    punchwright::setStartupClassSteps(previous);
}

// Refers to the shared list, which the next RecordedClassSteps empties.
const std::vector<StepCall>& RecordedClassSteps::calls() const
{
    return g_calls;
}

} // namespace startuptest
