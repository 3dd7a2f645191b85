#pragma once

#include <cstdint>

namespace brv {

/// What the FFT primitives ask of the processor beyond the feature mask: the highest leaf of
/// the identification instruction and the cache sizes its leaf-2 descriptors name. Every
/// query goes through the CPU probe of Platform/CpuFeatures.h, so tests make up processors.
/// Pure reads; any thread.

/// One row of a descriptor table: a leaf-2 descriptor byte and the size of the cache it names.
struct CCacheDescriptor
{
    uint32_t descriptor;
    uint32_t bytes;
};

/// 1: the identification instruction exists on every 64-bit x86 processor.
int32_t cpuidAvailable();
/// The highest basic leaf: EAX of leaf 0.
uint32_t cpuidMaxLeaf();

/// The cache descriptors of leaf 2, largest cache first, ended by a 0 descriptor (55 rows).
extern const CCacheDescriptor* const kCacheDescriptors;
/// The rows of kCacheDescriptors from 24 MB down to 512 KB, ended by a 0 descriptor: the sizes
/// from which the zero fill bypasses the cache.
inline constexpr int32_t kStreamingThresholdRows = 43;
extern const CCacheDescriptor* const kStreamingThresholds;

/// The size in bytes of the first row of table (ended by a 0 descriptor) whose descriptor
/// leaf 2 reports, or -1: when leaf 2 asks to be run more than once, when it reports no
/// descriptor, or when none of them is in the table. A register with bit 31 set holds none.
int32_t cpuCacheFromDescriptors(const CCacheDescriptor* table);

} // namespace brv
