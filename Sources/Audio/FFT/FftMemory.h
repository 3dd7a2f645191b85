#pragma once

#include <cstdint>

#include "Audio/Kernels/PrimStatus.h"

namespace brv {

/// The FFT primitives' own memory services: 32-byte aligned blocks from the C library (apart
/// from the framework's allocator), the transforms' work buffers, zero fills that bypass the
/// cache for fills larger than it, in-place scaling, and the processor's largest cache size.
/// Every function may run on any thread.

/// The allocation pair the aligned blocks come from: malloc and free unless a test replaces it.
struct CAlignedAllocHooks
{
    void* (*allocate)(uint64_t bytes);
    void (*release)(void* block);
};
/// Installs hooks (borrowed; null puts malloc and free back) and returns the previous ones.
/// For tests: call it while no other thread allocates.
const CAlignedAllocHooks* setAlignedAllocHooks(const CAlignedAllocHooks* hooks);

/// A block of length bytes (1 or more) on a 32-byte boundary, with the address of the
/// underlying allocation in the 8 bytes before it; null for a length of 0 or less or when
/// memory runs out. The 40 bytes of overhead are added in 64 bits, so a length near 2^31
/// gives a block of its full size or null, never a shorter one.
void* alignedMalloc(int32_t length);
/// Frees a block from alignedMalloc; nothing for null.
void alignedFree(void* block);

/// A transform's own work buffer: null for 0 bytes or less or when memory runs out.
void* fftAllocWork(int32_t bytes);
/// Frees a buffer from fftAllocWork; nothing for null.
void fftFreeWork(void* block);

/// Sets length bytes (1 or more) at destination to 0 and returns destination; any alignment.
/// A fill larger than 512 KB and at least the processor's largest cache (leaf-2 descriptors,
/// "GenuineIntel" only) bypasses the cache with non-temporal stores and ends with a fence.
void* zeroFillBytes(void* destination, int64_t length);
/// Whether a fill of length bytes of which this many remain after the destination's
/// alignment bypasses the cache: the decision zeroFillBytes makes, asked of the probe afresh.
bool zeroFillStreams(int64_t remaining);

/// Sets count doubles to +0.0: statusNullPointer for a null destination, statusBadLength for a
/// count of 0 or less. count × 8 is formed in 64 bits.
PrimStatus vecZero(double* destination, int32_t count);
/// Zeroes a block: statusNullPointer for null, statusBadLength for 0 bytes or less.
PrimStatus fftZeroFill(void* block, int32_t bytes);
/// Zeroes bytes (1 or more) at destination.
void fftBlockFill(void* destination, int32_t bytes);

/// data[i] *= scale for i < count (1 or more), one rounded product each; any alignment.
void vecMulC(double scale, double* data, int32_t count);

/// The size in bytes of the processor's largest data or unified cache into *size:
/// statusOk with the size; statusCpuUnsupported with 0 when the processor is not a
/// "GenuineIntel" one or its highest leaf is below 2; statusCacheSizeUnknown with 0 when no
/// size is found; statusNullPointer (nothing stored) for a null size. Probed once: every
/// later call returns the same pair; two threads that ask first at once store the same pair
/// atomically.
PrimStatus getCacheSize(int32_t* size);
/// Forgets the kept answer of getCacheSize, so the next call probes again. For tests that
/// make up processors.
void resetCacheSizeQuery();

} // namespace brv
