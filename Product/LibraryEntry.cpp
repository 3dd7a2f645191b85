// The ELF entry points of Punchwright.so. Built into the shared library only: a test program
// that links the product's code must not start the product up when it loads.

#include "Product/LibraryAttach.h"

namespace {

// Unprioritised, so it runs after every static object of the library, which all carry a
// fixed order (Core/StaticInit.h) that the linker places first: the framework is
// constructed when start-up runs, as the system's entry runs after the run time's own.
__attribute__((constructor)) void onLibraryLoad()
{
    (void)punchwright::attachLibrary();
}

// Runs before the library's static objects are destroyed (the run time does that last, when
// the library is unloaded or the process ends), so the application object is finalised
// while the framework still stands.
__attribute__((destructor)) void onLibraryUnload()
{
    punchwright::detachLibrary();
}

} // namespace
