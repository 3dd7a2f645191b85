// The ELF entry of Punchwright.so. Built into the shared library only: a test program that
// links the product's code must not start the product up when it loads.

#include "Product/LibraryAttach.h"

namespace {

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
