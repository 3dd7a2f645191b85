#pragma once

#include <cstdint>

#include "Audio/Kernels/CQWELTContextWorkspace.h"
#include "Core/Base/COrderedMap.h"

namespace brv {

class QWELTContext;
struct QWELTRealDFTPlan;

/// The real-FFT plans of one kernel context, kept for the partitioned convolutions: a plan of
/// an order is built the first time it is asked for and lent to one segment at a time; given
/// back, it waits on its order's free list for the next segment, so a context builds each
/// order once per segment that holds one at the same moment.
///
/// Owned by the context's workspace map (key QWELTContext::kRealDftWorkspaceKey) from
/// obtain() on, deleted with the context. No lock: used by whoever builds, runs and destroys
/// the context's convolutions, one at a time, as the context itself is.
class CQWELTRealDFTWorkspace : public CQWELTContextWorkspace
{
public:
    explicit CQWELTRealDFTWorkspace(QWELTContext* context) : context(context) {}
    /// Destroys every plan on the free lists. Plans lent out at that moment are not touched.
    ~CQWELTRealDFTWorkspace() override;

    /// The workspace of context (borrowed), made and entered in its map on the first call.
    /// Null when it cannot be made, or when the key holds a workspace of another kind.
    static CQWELTRealDFTWorkspace* obtain(QWELTContext* context);

    /// A plan of order (0 to 28): the last one given back of that order, else a new one.
    /// Null when no plan can be built (bad order, no memory, no slot). Set-up only: a new
    /// plan allocates.
    QWELTRealDFTPlan* take(int32_t order);
    /// Puts a plan taken from this workspace back on its order's free list, as it is. Null
    /// does nothing. Allocates nothing: take() made the order's entry.
    void giveBack(QWELTRealDFTPlan* plan);

    /// The plans waiting on order's free list (tests look at reuse through it).
    int32_t freeCount(int32_t order) const;

private:
    QWELTContext* context;                          // borrowed
    COrderedMap<int32_t, QWELTRealDFTPlan*> free;   // order -> head of its free list (records owned)
};

} // namespace brv
