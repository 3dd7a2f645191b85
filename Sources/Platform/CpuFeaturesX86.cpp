/*
 * Reads the CPUID leaves and extended control register 0 and turns them into a feature mask, an
 * AVX-512 answer and a check for Intel processors. The two compute functions get their register
 * values through a source struct, so they hold only the decisions and touch no hardware
 * themselves. readCpuFeatureMask, cpuIsGenuineIntel and cpuidProbe go through the table g_cpuProbe
 * points to, which setCpuProbe swaps. cpuHasAvx512 and cpuHasOsAvxState ask the processor
 * directly, whatever table is installed.
 */
#include "Platform/CpuFeatures.h"

#include <cpuid.h>

#include <cstring>

namespace brv {

namespace {

constexpr int32_t kLeafVendor = 0;
constexpr int32_t kLeafFeatures = 1;
constexpr int32_t kLeafFamily11Ext = 0x20000001;

// Leaf 1, EDX.
constexpr uint32_t kEdxMmx = 1u << 23;
constexpr uint32_t kEdxSse = 1u << 25;
constexpr uint32_t kEdxSse2 = 1u << 26;
// Leaf 1, ECX.
constexpr uint32_t kEcxSse3 = 1u << 0;
constexpr uint32_t kEcxPclmulqdq = 1u << 1;
constexpr uint32_t kEcxSsse3 = 1u << 9;
constexpr uint32_t kEcxSse41 = 1u << 19;
constexpr uint32_t kEcxSse42 = 1u << 20;
constexpr uint32_t kEcxMovbe = 1u << 22;
constexpr uint32_t kEcxAes = 1u << 25;
constexpr uint32_t kEcxOsxsave = 1u << 27;
constexpr uint32_t kEcxAvx = 1u << 28;
// Leaf 1, EAX: the family field.
constexpr int kFamilyShift = 8;
constexpr uint32_t kFamilyField = 0xFu;
constexpr uint32_t kFamily11 = 11;
// Leaf 0x20000001, EDX.
constexpr uint32_t kExtEdxFamily11Ext = 1u << 1;
// Extended control register 0: which register states the operating system saves.
constexpr uint32_t kXcr0SseState = 1u << 1;
constexpr uint32_t kXcr0AvxState = 1u << 2;
constexpr uint32_t kXcr0OpmaskState = 1u << 5;
constexpr uint32_t kXcr0ZmmHighHalves = 1u << 6;     // upper 256 bits of ZMM0-15
constexpr uint32_t kXcr0ZmmHighRegisters = 1u << 7;  // ZMM16-31
// Together 0xE6 (2 + 4 + 0x20 + 0x40 + 0x80). With only some of these saved, a task switch could
// lose part of the AVX-512 registers.
constexpr uint32_t kXcr0Avx512State =
    kXcr0SseState | kXcr0AvxState | kXcr0OpmaskState | kXcr0ZmmHighHalves | kXcr0ZmmHighRegisters;
// Leaf 7 sub-leaf 0, EBX.
constexpr int32_t kLeafExtendedFeatures = 7;
constexpr uint32_t kEbxAvx512F = 1u << 16;
constexpr uint32_t kEbxAvx512Dq = 1u << 17;
constexpr uint32_t kEbxAvx512Vl = 1u << 31;
constexpr uint32_t kEbxAvx512 = kEbxAvx512F | kEbxAvx512Dq | kEbxAvx512Vl;

struct CBitMapping
{
    uint32_t idBit;
    uint64_t maskBit;
};

constexpr CBitMapping kEdxBits[] = {
    {kEdxMmx, kCpuMmx},
    {kEdxSse, kCpuSse},
    {kEdxSse2, kCpuSse2},
};

constexpr CBitMapping kEcxBits[] = {
    {kEcxSse3, kCpuSse3},   {kEcxSsse3, kCpuSsse3}, {kEcxMovbe, kCpuMovbe},
    {kEcxSse41, kCpuSse41}, {kEcxSse42, kCpuSse42}, {kEcxAvx, kCpuAvx},
    {kEcxAes, kCpuAes},     {kEcxPclmulqdq, kCpuPclmulqdq},
};

uint32_t readXcr0()
{
    uint32_t low = 0;
    // XGETBV writes EDX as well as EAX, so EDX has to be named as an output although only the low
    // half, which holds all the bits tested here, is returned.
    uint32_t high = 0;
    // Spelled as an instruction rather than the intrinsic, which would need -mxsave for the
    // whole file; the caller has checked OSXSAVE, without which XGETBV faults.
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0u));
    return low;
}

int32_t processorFeatureMask(uint64_t* mask)
{
    static const CCpuidSource source = {cpuidQuery, cpuHasOsAvxState};
    // Computed on first use and kept: the answer cannot change while the process runs.
    static const uint64_t cached = computeCpuFeatureMask(source);
    *mask = cached;
    return 1;
}

int32_t processorIsGenuineIntel()
{
    CCpuidRecord vendor;
    cpuidQuery(&vendor, kLeafVendor, 0);
    // The vendor string is the bytes of EBX, EDX, ECX in that order.
    char text[12];
    std::memcpy(text, &vendor.ebx, 4);
    std::memcpy(text + 4, &vendor.edx, 4);
    std::memcpy(text + 8, &vendor.ecx, 4);
    // text has no terminating zero, so exactly its 12 bytes are compared.
    return std::memcmp(text, "GenuineIntel", sizeof text) == 0 ? 1 : 0;
}

const CCpuProbe kProcessorProbe = {processorFeatureMask, processorIsGenuineIntel, cpuidQuery};
const CCpuProbe* g_cpuProbe = &kProcessorProbe;

} // namespace

void cpuidQuery(CCpuidRecord* record, int32_t leaf, int32_t subLeaf)
{
    unsigned int a = 0;
    unsigned int b = 0;
    unsigned int c = 0;
    unsigned int d = 0;
    __cpuid_count(static_cast<unsigned int>(leaf), static_cast<unsigned int>(subLeaf), a, b, c, d);
    record->eax = a;
    record->ebx = b;
    record->ecx = c;
    record->edx = d;
}

int32_t cpuHasOsAvxState()
{
    CCpuidRecord features;
    cpuidQuery(&features, kLeafFeatures, 0);
    // Both bits must be set before readXcr0 runs: OSXSAVE makes XGETBV legal, and AVX says the
    // processor has the wider registers at all.
    if ((features.ecx & (kEcxOsxsave | kEcxAvx)) != (kEcxOsxsave | kEcxAvx))
        return 0;
    uint32_t xcr0 = readXcr0();
    return (xcr0 & (kXcr0SseState | kXcr0AvxState)) == (kXcr0SseState | kXcr0AvxState) ? 1 : 0;
}

uint64_t computeCpuFeatureMask(const CCpuidSource& source)
{
    CCpuidRecord leaf1;
    source.query(&leaf1, kLeafFeatures, 0);

    uint64_t mask = 0;
    for (const CBitMapping& m : kEdxBits)
        if (leaf1.edx & m.idBit)
            mask |= m.maskBit;
    for (const CBitMapping& m : kEcxBits)
        if (leaf1.ecx & m.idBit)
            mask |= m.maskBit;

    // kCpuAvx above repeats the processor's bit alone; whether the system saves the registers is
    // this separate bit, so code about to run AVX needs both.
    if ((leaf1.ecx & (kEcxOsxsave | kEcxAvx)) == (kEcxOsxsave | kEcxAvx) && source.osAvxState() == 1)
        mask |= kCpuOsAvxState;

    // EAX 0x00000B10 shifted right by 8 is 0xB, family 11, so the extra leaf is read; 0x000906EA
    // gives 0x906, masked to 6, and skips it.
    if (((leaf1.eax >> kFamilyShift) & kFamilyField) == kFamily11) {
        CCpuidRecord ext;
        source.query(&ext, kLeafFamily11Ext, 0);
        if (ext.edx & kExtEdxFamily11Ext)
            mask |= kCpuFamily11Ext;
    }
    return mask;
}

int32_t computeCpuAvx512(const CAvx512Source& source)
{
    CCpuidRecord highest;
    source.query(&highest, kLeafVendor, 0);
    // EAX of leaf 0 is the highest basic leaf. Asking beyond it can return another leaf's data,
    // which would be misread as feature bits.
    if (highest.eax < static_cast<uint32_t>(kLeafExtendedFeatures))
        return 0;
    CCpuidRecord leaf1;
    source.query(&leaf1, kLeafFeatures, 0);
    // Has to stay ahead of the call to source.xcr0(), which for readXcr0 would fault without
    // OSXSAVE.
    if ((leaf1.ecx & kEcxOsxsave) == 0)
        return 0;
    CCpuidRecord leaf7;
    source.query(&leaf7, kLeafExtendedFeatures, 0);
    if ((leaf7.ebx & kEbxAvx512) != kEbxAvx512)
        return 0;
    return (source.xcr0() & kXcr0Avx512State) == kXcr0Avx512State ? 1 : 0;
}

int32_t cpuHasAvx512()
{
    static const CAvx512Source source = {cpuidQuery, readXcr0};
    static const int32_t cached = computeCpuAvx512(source);
    return cached;
}

const CCpuProbe* setCpuProbe(const CCpuProbe* probe)
{
    const CCpuProbe* previous = g_cpuProbe;
    // The table is borrowed, not copied, so it must live as long as it is installed. Null brings
    // back the processor's table, which keeps g_cpuProbe non-null.
    g_cpuProbe = probe ? probe : &kProcessorProbe;
    return previous;
}

int32_t readCpuFeatureMask(uint64_t* mask)
{
    return g_cpuProbe->readFeatureMask(mask);
}

int32_t cpuIsGenuineIntel()
{
    return g_cpuProbe->isGenuineIntel();
}

void cpuidProbe(CCpuidRecord* record, int32_t leaf, int32_t subLeaf)
{
    // cpuid may be null in an installed table, and then the real instruction answers; the other
    // two entries are called unchecked and must be set.
    if (g_cpuProbe->cpuid)
        g_cpuProbe->cpuid(record, leaf, subLeaf);
    else
        cpuidQuery(record, leaf, subLeaf);
}

} // namespace brv
