// The ELF entry of Punchwright.so. Built into the shared library only: a test program that
// links the product's code must not start the product up when it loads.

#include "Product/LibraryAttach.h"
#include "Product/PluginInstance.h"

#include "Core/Base/CLiveCount.h"

#include <cstdio>
#include <cstdlib>

namespace {

#if BRV_DEBUG_GUARDS
// Debug builds check that no instance of a framework class outlives the library. The check
// must run after detach and after every static object is gone, so it is a static object
// built before all others (the lowest priority there is), hence destroyed after all of
// them. By then nothing else of the framework stands, so it writes to standard error: a
// line per class with live instances and, when PW_REPORT_LIVE_OBJECTS is set (the host-load
// test sets it), one closing line with the number of such classes, so a check that never
// ran cannot pass for a clean one.
struct CLiveObjectCheck
{
    ~CLiveObjectCheck()
    {
        const int32_t classes = brv::CLiveCount::reportLiveObjects(
            [](const char* text, void*) { std::fprintf(stderr, "Punchwright at unload: %s\n", text); }, nullptr);
        if (std::getenv("PW_REPORT_LIVE_OBJECTS") != nullptr)
            std::fprintf(stderr, "Punchwright at unload: %d classes with live objects\n", static_cast<int>(classes));
    }
};

__attribute__((init_priority(101))) CLiveObjectCheck liveObjectCheck;
#endif

// Detach must run while the framework's static objects still stand, whether the host
// unloads the library (dlclose) or exits with it still loaded, which many hosts do. An ELF
// destructor is not enough for the second case: at exit the C++ run time destroys the
// library's static objects first and runs its ELF destructors afterwards. So detach is an
// exit-time destructor like theirs, registered after every one of them was built, and
// therefore run before any of them is destroyed, in both cases.
struct CDetachAtUnload
{
    ~CDetachAtUnload() { punchwright::detachLibrary(); }
};

// Unprioritised, so it runs after every static object of the library, which all carry a
// fixed order (Core/StaticInit.h) that the linker places first: the framework is
// constructed when start-up runs, as the system's entry runs after the run time's own.
__attribute__((constructor)) void onLibraryLoad()
{
    (void)punchwright::attachLibrary();
    static CDetachAtUnload detach;
}

} // namespace

// The one symbol hosts look up (Product/Punchwright.map exports it alone): one plug-in
// instance per call, or null when none can be made.
extern "C" __attribute__((visibility("default"))) brv::vst::AEffect* VSTPluginMain(brv::vst::HostCallback callback)
{
    return punchwright::createPluginInstance(callback);
}
