#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Core/Base/SoftAssert.h"

namespace brv {

struct QWELTKernelCall;

/// A buffer of the kernel context's pool as ports, links and module items hold it: bits 0 to
/// 11 the slot index (0 to 3999), bits 12 to 31 a byte offset into the slot's memory, so
/// handle = offset × 4096 + slot. −1 means no buffer. A 32-bit handle keeps ports and links
/// small and lets them advance through a buffer without touching its slot.
using QWELTBufferHandle = int32_t;

inline constexpr QWELTBufferHandle kQWELTNoBuffer = -1;
inline constexpr int32_t kQWELTSlotBits = 12;
inline constexpr int32_t kQWELTSlotMask = (1 << kQWELTSlotBits) - 1;    // 0xFFF
/// The largest byte offset a handle holds: 20 signed bits, 2^19 − 1 = 524,287 bytes
/// (65,535 frames and 7 bytes).
inline constexpr int32_t kQWELTMaxHandleOffset = (1 << (31 - kQWELTSlotBits)) - 1;
/// What one 64-bit frame adds to a handle: (1 × 8) << 12.
inline constexpr int32_t kQWELTFrameStep = 8 << kQWELTSlotBits;   // 0x8000

/// The slot index of a handle that is not kQWELTNoBuffer.
constexpr int32_t handleSlot(QWELTBufferHandle handle)
{
    return handle & kQWELTSlotMask;
}

/// The byte offset of a handle that is not kQWELTNoBuffer (an arithmetic shift).
constexpr int32_t handleOffset(QWELTBufferHandle handle)
{
    return handle >> kQWELTSlotBits;
}

/// The handle of slot at byteOffset; kQWELTNoBuffer, with a soft assert, for an offset outside
/// 0 .. kQWELTMaxHandleOffset, which no handle can hold.
inline QWELTBufferHandle makeHandle(int32_t slot, int64_t byteOffset)
{
    BRV_RT_SOFT_ASSERT_RETURN(byteOffset >= 0 && byteOffset <= kQWELTMaxHandleOffset, kQWELTNoBuffer);
    return static_cast<QWELTBufferHandle>((byteOffset << kQWELTSlotBits) | slot);
}

/// handle moved frames 64-bit frames on (frames may be negative) in the same slot:
/// handle + frames × 0x8000. A move that would carry the offset past what a handle holds, or
/// below 0, never wraps into another offset or slot: it gives kQWELTNoBuffer, which every
/// call refuses, and trips a soft assert. kQWELTNoBuffer stays kQWELTNoBuffer.
inline QWELTBufferHandle advanceHandle(QWELTBufferHandle handle, int32_t frames)
{
    if (handle == kQWELTNoBuffer)
        return kQWELTNoBuffer;
    return makeHandle(handleSlot(handle), int64_t{handleOffset(handle)} + int64_t{frames} * 8);
}

/// The kernel function: reads frames, scalar and pointers of its call record, writes the
/// buffers its descriptor's mask names, returns nothing, checks nothing.
using QWELTKernelFn = void (*)(const QWELTKernelCall* call);

/// A kernel's static, read-only descriptor: its function, how many buffer arguments it takes
/// (1 to 5), which of them it writes (bit k for buffer k) and its name, "QWELT_" and the
/// kernel's short name.
struct QWELTKernelDesc
{
    QWELTKernelFn kernel;
    uint32_t bufferCount;
    uint32_t writtenMask;
    const char* name;
};

inline constexpr int32_t kQWELTMaxBuffers = 5;

/// One kernel call: the descriptor, the frame count, the one scalar and the buffer
/// arguments in the descriptor's order (buffer 0 first), as slot indices and as the resolved
/// pointers that the kernel reads. Records come from and go back to their context's free list
/// and live as long as the context; fields a call does not set keep their earlier values.
struct QWELTKernelCall
{
    // noexcept: a failed allocation gives null, which the context checks, not undefined code.
    static void* operator new(size_t n) noexcept { return allocateBlock(n); }
    static void operator delete(void* block) { freeBlock(block); }

    const QWELTKernelDesc* desc = nullptr;
    int32_t frames = 0;
    double scalar = 0.0;
    int32_t slot[kQWELTMaxBuffers] = {-1, -1, -1, -1, -1};
    double* pointers[kQWELTMaxBuffers] = {};
    QWELTKernelCall* next = nullptr;    // the free list; in a lanes call, the next lane's record
};

} // namespace brv
