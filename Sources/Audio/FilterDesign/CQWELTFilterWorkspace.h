#pragma once

#include <cstdint>

#include "Audio/FilterDesign/QWELTFilterKernels.h"
#include "Audio/Kernels/CQWELTContextWorkspace.h"
#include "Core/Base/COrderedMap.h"

namespace brv {

class QWELTContext;

/// The filter generators' workspace of one kernel context: the kernel set of every filter
/// kind designed with that context, by kind key (half-band 1 to 8, first-order 9, 10 and 16,
/// biquads 11 to 15). The context owns it (under QWELTContext::kFilterWorkspaceKey) and
/// deletes it with itself, so the records sections point to outlive every design made with
/// the context. Used only by the thread using the context; the first registration of a key
/// wins and a record is never changed afterwards.
class CQWELTFilterWorkspace : public CQWELTContextWorkspace
{
public:
    explicit CQWELTFilterWorkspace(QWELTContext* context) : context(context) {}
    ~CQWELTFilterWorkspace() override = default;

    /// The context's filter workspace, created and entered under its key at the first call.
    /// Null only when memory runs out.
    static CQWELTFilterWorkspace* of(QWELTContext* context);
    /// The kernel set of kind key in context: the one registered first, or kernels (copied)
    /// when the key is new. Null for a null context, and when memory runs out.
    static const QWELTFilterKernels* kernelSet(QWELTContext* context, int32_t key, const QWELTFilterKernels& kernels);

    COrderedMap<int32_t, QWELTFilterKernels> kinds;  // kind key -> kernel set, held in the nodes
    QWELTContext* context;                           // the owner

private:
    CQWELTFilterWorkspace(const CQWELTFilterWorkspace&) = delete;
    CQWELTFilterWorkspace& operator=(const CQWELTFilterWorkspace&) = delete;
};

} // namespace brv
