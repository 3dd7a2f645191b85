#pragma once

#include <cstdint>

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

class CAudioFilterSection;

/// What filter generators design into: the sections in signal order and the latency they add.
/// The caller (a filter module, a test) creates it empty and owns it, with its sections;
/// generators only append sections and add to delay, never remove or change what is there.
/// Used by one thread at a time.
class CAudioFilterDesign : public CCheckedObject
{
public:
    CAudioFilterDesign() = default;
    /// Destroys the sections.
    ~CAudioFilterDesign() override;

    /// A new empty section appended at the end (owned by this design), or null when memory
    /// runs out (the design is then unchanged).
    CAudioFilterSection* appendSection();
    /// Destroys the sections and sets delay to 0: the design a caller starts a redesign from.
    void clear();

    int32_t delay = 0;                              // samples of latency the sections add
    CSmallArray<CAudioFilterSection*, 4> sections;  // owned, in signal order

private:
    CAudioFilterDesign(const CAudioFilterDesign&) = delete;
    CAudioFilterDesign& operator=(const CAudioFilterDesign&) = delete;
};

} // namespace brv
