/*
 * Reads the processor's highest cpuid leaf and turns the cache descriptor bytes of leaf 2 into a
 * size in bytes. One master table, sorted by falling size, is cut at compile time into two lists
 * ended by a 0 descriptor, and the lookup walks whichever list the caller passes. The lookup does
 * not consult the highest leaf itself, so a caller has to know beforehand that leaf 2 exists.
 */
#include "Audio/FFT/FftProbes.h"

// Every FFT build calls this unit: it stays at baseline x86-64, which any level runs.
#ifdef __SSE3__
#error "The FFT builds' shared units must be compiled for baseline x86-64 (SSE2, no SSE3)"
#endif

#include "Platform/CpuFeatures.h"

namespace brv {

namespace {

constexpr int32_t kLeafVendor = 0;
constexpr int32_t kLeafDescriptors = 2;
constexpr uint32_t kLowByte = 0xFFu;
constexpr uint32_t kNoDescriptors = 1u << 31;   // the register's bytes are reserved

constexpr uint32_t kKiB = 1024;
constexpr uint32_t kMiB = 1024 * kKiB;

// Largest first, so the first match is the largest cache present. The first 43 rows (24 MB
// down to 512 KB) are also the zero fill's streaming thresholds.
constexpr CCacheDescriptor kDescriptorRows[] = {
    {0xEC, 24 * kMiB},
    {0xEB, 18 * kMiB},
    {0x4D, 16 * kMiB},
    {0xEA, 12 * kMiB}, {0x4C, 12 * kMiB},
    {0xE4, 8 * kMiB}, {0xDE, 8 * kMiB}, {0x4B, 8 * kMiB}, {0x47, 8 * kMiB},
    {0x4E, 6 * kMiB}, {0x4A, 6 * kMiB},
    {0xE3, 4 * kMiB}, {0xDD, 4 * kMiB}, {0xD8, 4 * kMiB}, {0x49, 4 * kMiB}, {0x29, 4 * kMiB}, {0x46, 4 * kMiB},
    {0x48, 3 * kMiB},
    {0xE2, 2 * kMiB}, {0xDC, 2 * kMiB}, {0xD7, 2 * kMiB}, {0xD2, 2 * kMiB}, {0x25, 2 * kMiB}, {0x7D, 2 * kMiB},
    {0x85, 2 * kMiB}, {0x45, 2 * kMiB},
    {0xD6, 1 * kMiB}, {0xD1, 1 * kMiB}, {0x23, 1 * kMiB}, {0x87, 1 * kMiB}, {0x7C, 1 * kMiB}, {0x78, 1 * kMiB},
    {0x84, 1 * kMiB}, {0x44, 1 * kMiB},
    {0xD0, 512 * kKiB}, {0x22, 512 * kKiB}, {0x7B, 512 * kKiB}, {0x80, 512 * kKiB}, {0x86, 512 * kKiB},
    {0x3E, 512 * kKiB}, {0x7F, 512 * kKiB}, {0x83, 512 * kKiB}, {0x43, 512 * kKiB},
    {0x3D, 384 * kKiB},
    {0x21, 256 * kKiB}, {0x7A, 256 * kKiB}, {0x82, 256 * kKiB}, {0x3C, 256 * kKiB}, {0x3F, 256 * kKiB},
    {0x42, 256 * kKiB},
    {0x3A, 192 * kKiB},
    {0x79, 128 * kKiB}, {0x39, 128 * kKiB}, {0x3B, 128 * kKiB}, {0x41, 128 * kKiB},
    {0, 0},
};
constexpr int32_t kDescriptorRowCount = sizeof kDescriptorRows / sizeof kDescriptorRows[0];
// 55 descriptors and the closing 0 row; a row added or removed also changes the counts used below.
static_assert(kDescriptorRowCount == 56);

template <int32_t Rows>
struct CDescriptorTable
{
    // One slot more than Rows, for the 0 descriptor that stops the lookup loop.
    CCacheDescriptor rows[Rows + 1];
};

// The first rows of the descriptor table, ended by a 0 descriptor.
template <int32_t Rows>
constexpr CDescriptorTable<Rows> firstDescriptorRows()
{
    CDescriptorTable<Rows> t{};
    for (int32_t i = 0; i < Rows; ++i)
        t.rows[i] = kDescriptorRows[i];
    t.rows[Rows] = {0, 0};
    return t;
}

constexpr CDescriptorTable<55> kAllRows = firstDescriptorRows<55>();
constexpr CDescriptorTable<kStreamingThresholdRows> kThresholdRows = firstDescriptorRows<kStreamingThresholdRows>();
// These two checks pin the cut between the last 512 KB row (index 42) and the 384 KB row (index
// 43), so an edit of the table cannot shift it unnoticed.
static_assert(kThresholdRows.rows[kStreamingThresholdRows - 1].bytes == 512 * kKiB);
static_assert(kAllRows.rows[kStreamingThresholdRows].bytes < 512 * kKiB);

} // namespace

const CCacheDescriptor* const kCacheDescriptors = kAllRows.rows;
const CCacheDescriptor* const kStreamingThresholds = kThresholdRows.rows;

int32_t cpuidAvailable()
{
    return 1;
}

uint32_t cpuidMaxLeaf()
{
    CCpuidRecord r;
    cpuidProbe(&r, kLeafVendor, 0);
    return r.eax;
}

int32_t cpuCacheFromDescriptors(const CCacheDescriptor* table)
{
    CCpuidRecord r;
    cpuidProbe(&r, kLeafDescriptors, 0);
    if ((r.eax & kLowByte) != 1)
        return -1;

    // Clearing the count turns it into a zero byte, which the loop drops; left in, it would pass
    // for descriptor 1.
    uint32_t regs[4] = {r.eax & ~kLowByte, r.ebx, r.ecx, r.edx};   // EAX's low byte is the count
    // Four registers of four bytes fill this at most, so count needs no bound check.
    uint8_t bytes[16];
    int32_t count = 0;
    for (uint32_t reg : regs) {
        if (reg & kNoDescriptors)
            continue;
        // Lowest byte first: 0x007A7040 yields 0x40, 0x70 and 0x7A, and its zero top byte is
        // skipped. Of these only 0x7A has a row, 256 KB.
        for (int shift = 0; shift < 32; shift += 8) {
            uint8_t b = static_cast<uint8_t>(reg >> shift);
            if (b != 0)
                bytes[count++] = b;
        }
    }
    if (count == 0)
        return -1;
    // Rows form the outer loop so that table order decides, not register order: with 0x41 and 0x45
    // both reported, the 2 MB row of 0x45 is met before the 128 KB row of 0x41.
    for (const CCacheDescriptor* row = table; row->descriptor != 0; ++row)
        for (int32_t i = 0; i < count; ++i)
            if (bytes[i] == row->descriptor)
                return static_cast<int32_t>(row->bytes);
    // The answer depends on the list passed: a processor whose only listed descriptor is 0x7A
    // gives 262144 with kCacheDescriptors but -1 with kStreamingThresholds, which ends at 512 KB.
    return -1;
}

} // namespace brv
