#pragma once

#include <cstdint>

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

class CAudioFilterSection;

/// What filter generators design into: the sections in signal order and the latency they add.
/// The caller (a filter module, a test) creates it empty and owns it, with its sections;
/// generators only append sections and add to delay, never remove or change what is there.
/// A cleared design keeps its sections (emptied) as spares, with the room their lists had,
/// and the next appends take them: a redesign on the audio thread draws on no allocator
/// once reserveSections or an earlier design has made as many sections as it needs.
/// Used by one thread at a time.
class CAudioFilterDesign : public CCheckedObject
{
public:
    CAudioFilterDesign() = default;
    /// Destroys the sections and the spares.
    ~CAudioFilterDesign() override;

    /// An empty section appended at the end (owned by this design): the last spare when there
    /// is one, else a new one. Null when memory runs out (the design is then unchanged).
    CAudioFilterSection* appendSection();
    /// Empties the sections into the spares and sets delay to 0: the design a caller starts
    /// a redesign from. Allocates nothing.
    void clear();
    /// Makes spares (off the audio thread) until count sections can be appended without
    /// allocating. False when memory runs out.
    bool reserveSections(int32_t count);

    int32_t delay = 0;                              // samples of latency the sections add
    CSmallArray<CAudioFilterSection*, 4> sections;  // owned, in signal order

private:
    /// Sections and spares together: the room the spare list keeps for all of them.
    int32_t made() const { return sections.count() + spares.count(); }

    CSmallArray<CAudioFilterSection*, 4> spares;    // owned, emptied; taken last first

    CAudioFilterDesign(const CAudioFilterDesign&) = delete;
    CAudioFilterDesign& operator=(const CAudioFilterDesign&) = delete;
};

} // namespace brv
