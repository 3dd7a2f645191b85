/*
 * Keeps a colour's opacity and 768-byte ramp, either borrowed from stream memory or held in its
 * own block. read() and assign() borrow when they can, and setOwned() always copies. Each path
 * that switches to one form drops the other.
 */
#include "Other/Graphics/CColor.h"

#include <cstring>

#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"

namespace brv {

void CColor::freeOwnPlanes()
{
    if (ownPlanes != nullptr)
        freeBlock(ownPlanes);
    ownPlanes = nullptr;
}

uint8_t* CColor::ensureOwnPlanes()
{
    // Ramps have one fixed size, so a block from an earlier call is reused.
    if (ownPlanes == nullptr)
        ownPlanes = static_cast<uint8_t*>(allocateBlock(kRampBytes));
    return ownPlanes;
}

CErrorChain* CColor::read(CInputStream& input, bool forceCopy)
{
    if (CErrorChain* chain = input.readDouble(&opacity))
        return BRV_PASS(chain, CString::emptyString);
    const uint8_t* view = input.getMemoryPointer();
    if (view != nullptr && !forceCopy) {
        // The skip checks that the whole ramp lies inside the memory before it is borrowed.
        if (CErrorChain* chain = input.consume(kRampBytes))
            return BRV_PASS(chain, CString::emptyString);
        // ramp() prefers ownPlanes, so an old copy left in place would hide the borrowed ramp.
        freeOwnPlanes();
        planes = view;
        return nullptr;
    }
    planes = nullptr;
    uint8_t* to = ensureOwnPlanes();
    if (to == nullptr)
        return BRV_ERROR(CString::emptyString, "@brvstr_CColor_read_NoMemory Out of memory for a colour ramp.");
    if (CErrorChain* chain = input.read(to, kRampBytes))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* CColor::write(COutputStream& output) const
{
    if (CErrorChain* chain = output.writeDouble(opacity))
        return BRV_PASS(chain, CString::emptyString);
    uint8_t zeroes[kRampBytes] = {};
    // A colour without a ramp writes zeroes, which keeps the record at 8 + 768 = 776 bytes.
    const uint8_t* bytes = ramp() != nullptr ? ramp() : zeroes;
    if (CErrorChain* chain = output.write(bytes, kRampBytes))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

bool CColor::assign(const CColor& other)
{
    opacity = other.opacity;
    if (other.ownPlanes == nullptr && other.planes != nullptr) {
        freeOwnPlanes();
        planes = other.planes;
        return true;
    }
    return setOwned(other.opacity, other.ramp());
}

bool CColor::setOwned(double newOpacity, const uint8_t* source)
{
    opacity = newOpacity;
    planes = nullptr;
    uint8_t* to = ensureOwnPlanes();
    if (to == nullptr)
        return false;
    // memmove allows source to be this colour's own block, as happens when an owning colour is
    // assigned to itself.
    if (source != nullptr)
        std::memmove(to, source, kRampBytes);
    else
        std::memset(to, 0, kRampBytes);
    return true;
}

} // namespace brv
