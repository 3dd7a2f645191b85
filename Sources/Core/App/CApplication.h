#pragma once

#include "Core/Base/CAllocator.h"
#include "Core/Base/CErrorChain.h"

namespace brv {

class CObject;
struct CTypeRegistryRow;

/// The process-wide application object. Its initialisation prepares the object framework
/// for the whole process: it registers every object type and the embedded files and builds
/// the shared root object from the shared document. Afterwards instances and editors ask it
/// for fresh roots with notify servers of their own.
///
/// One instance per process, made by start-up with the framework allocator; all state its
/// operations build is process-wide (creator map, embedded files, shared root), so the object
/// itself holds nothing. init and finalize run during library attach and detach, while no
/// other thread uses the framework; initRootObject runs on any host thread afterwards.
class CApplication : public CPooled
{
public:
    /// The library's tables: the type registry (ended by a row whose factory is null) and the
    /// function that registers the embedded-file table.
    struct CTables
    {
        const CTypeRegistryRow* typeRegistry;
        void (*registerEmbeddedFiles)();
    };

    CApplication() = default;

    /// Logs "Initializing application...", gives the plain objects their event handler,
    /// registers every type and the embedded files, then builds the shared root object from
    /// "SharedData.xml". A type registered twice fails (and nothing after it is registered);
    /// a shared document that cannot be built is only logged.
    [[nodiscard]] CErrorChain* init(const CTables& tables);
    /// Makes the shared root object (no notify server) and builds the embedded document name
    /// into it (empty name: only the root's own set-up). Fails when one exists already. On a
    /// failure the partly built tree stays the shared root object.
    [[nodiscard]] CErrorChain* initSharedObject(const CString& name);
    /// A new root with a notify server of its own, built from the document name (empty: only
    /// the root's own set-up), stored in *root and owned by the caller. Fails when no shared
    /// root object exists; a root whose building fails is destroyed and *root not written.
    [[nodiscard]] CErrorChain* initRootObject(CObject** root, const CString& name);
    /// Logs "Finalizing application..." and deletes the application object. The shared tree,
    /// the type registry and the embedded files stay until the library's exit teardown.
    static void finalize(CApplication* application);

private:
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;
};

} // namespace brv
