#pragma once

namespace brv {

class CObject;

// The shared root object: the root of the tree built from the shared document, at most one
// per process. Start-up sets it once, before it reads the shared document and before any
// instance or editor exists; afterwards any thread reads it without a lock. Paths that
// start with "shared::", run-time templates and the read-only rule of CObject::initChilds
// consult it. At process exit its tree is destroyed (the pointer is cleared first).

/// The shared root object, or null while none exists.
CObject* sharedRootObject();
/// Makes root (a root made with CObject::makeRoot, or null) the shared root object. The
/// process then owns its tree.
void setSharedRootObject(CObject* root);

} // namespace brv
