#pragma once

#include <cstdint>

namespace brv {

/// The four words the processor identification instruction (CPUID) returns for one leaf and
/// sub-leaf, in the order EAX, EBX, ECX, EDX.
struct CCpuidRecord
{
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
};

/// Bits of the processor feature mask. The mask is a 64-bit word; every bit not listed is 0.
inline constexpr uint64_t kCpuMmx = uint64_t(1) << 0;
inline constexpr uint64_t kCpuSse = uint64_t(1) << 1;
inline constexpr uint64_t kCpuSse2 = uint64_t(1) << 2;
inline constexpr uint64_t kCpuSse3 = uint64_t(1) << 3;
inline constexpr uint64_t kCpuSsse3 = uint64_t(1) << 4;
inline constexpr uint64_t kCpuMovbe = uint64_t(1) << 5;
inline constexpr uint64_t kCpuSse41 = uint64_t(1) << 6;
inline constexpr uint64_t kCpuSse42 = uint64_t(1) << 7;
inline constexpr uint64_t kCpuAvx = uint64_t(1) << 8;
/// The operating system saves the AVX registers on a thread switch (OSXSAVE, AVX, and
/// XCR0 holding both the SSE-state and the AVX-state bits). Without it AVX code must not run.
inline constexpr uint64_t kCpuOsAvxState = uint64_t(1) << 9;
inline constexpr uint64_t kCpuAes = uint64_t(1) << 10;
inline constexpr uint64_t kCpuPclmulqdq = uint64_t(1) << 11;
/// Bit 1 of EDX of leaf 0x20000001, read only on processors of family 11.
inline constexpr uint64_t kCpuFamily11Ext = uint64_t(1) << 12;

/// Runs CPUID for leaf and subLeaf and stores the four words in *record (not null).
/// Any thread; no side effects.
void cpuidQuery(CCpuidRecord* record, int32_t leaf, int32_t subLeaf);

/// 1 when leaf 1 reports OSXSAVE and AVX and XGETBV(0) has the SSE-state and AVX-state bits
/// both set; otherwise 0. XGETBV runs only after OSXSAVE was seen (it faults without it).
int32_t cpuHasOsAvxState();

/// What a feature mask is computed from: the identification instruction and the AVX-state
/// probe. The processor's own are cpuidQuery and cpuHasOsAvxState; tests hand in their own.
struct CCpuidSource
{
    void (*query)(CCpuidRecord* record, int32_t leaf, int32_t subLeaf);
    int32_t (*osAvxState)();
};

/// The feature mask from leaf 1 (and, on family 11 only, leaf 0x20000001). osAvxState is
/// asked only when leaf 1 reports both OSXSAVE and AVX.
uint64_t computeCpuFeatureMask(const CCpuidSource& source);

/// What the AVX-512 query reads: the identification instruction and extended control
/// register 0 (XGETBV 0, which faults unless leaf 1 reports OSXSAVE).
struct CAvx512Source
{
    void (*query)(CCpuidRecord* record, int32_t leaf, int32_t subLeaf);
    uint32_t (*xcr0)();
};

/// 1 when the processor has AVX-512 F, DQ and VL (leaf 7 sub-leaf 0, EBX bits 16, 17 and 31;
/// leaf 7 read only where leaf 0 reports it) and the operating system saves their state
/// (OSXSAVE, and XCR0 with the SSE, AVX, opmask, upper-ZMM and high-ZMM state bits 1, 2, 5, 6
/// and 7 all set); otherwise 0. XCR0 is read only after OSXSAVE was seen. Kept apart from the
/// feature mask, whose bits are fixed.
int32_t computeCpuAvx512(const CAvx512Source& source);

/// The processor's own AVX-512 answer (computeCpuAvx512 over cpuidQuery and XGETBV), computed
/// on first use and kept for the life of the process. Any thread.
int32_t cpuHasAvx512();

/// How the rest of the library learns the processor's features and vendor. The processor's
/// probe computes the mask on its first use and keeps it for the life of the process.
struct CCpuProbe
{
    /// Stores the mask in *mask (not null); 1 when it could be read, 0 otherwise.
    int32_t (*readFeatureMask)(uint64_t* mask);
    /// 1 when the vendor string is "GenuineIntel", otherwise 0.
    int32_t (*isGenuineIntel)();
    /// The identification instruction itself, for the queries that read leaves directly (the
    /// highest leaf, the cache descriptors and parameters). Null: the processor's cpuidQuery.
    void (*cpuid)(CCpuidRecord* record, int32_t leaf, int32_t subLeaf) = nullptr;
};

/// Installs probe (borrowed; it must outlive its use) and returns the one it replaces; null
/// puts the processor's probe back. For tests: call it while no other thread asks for
/// features, and restore the returned probe afterwards.
const CCpuProbe* setCpuProbe(const CCpuProbe* probe);

/// The feature mask through the installed probe; 1 when *mask (not null) was stored.
/// Any thread, once start-up has run.
int32_t readCpuFeatureMask(uint64_t* mask);
/// 1 when the installed probe finds the vendor string "GenuineIntel" (CPUID leaf 0).
int32_t cpuIsGenuineIntel();
/// CPUID for leaf and subLeaf through the installed probe, into *record (not null).
void cpuidProbe(CCpuidRecord* record, int32_t leaf, int32_t subLeaf);

} // namespace brv
