#include "Other/Graphics/ByteBlend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace brv;

namespace {

// The register widths this processor can blend with: each form is held to the same bytes.
std::vector<int32_t> offeredForms()
{
    std::vector<int32_t> forms;
    for (const int32_t widest : {16, 32})
        if (widest <= widestByteBlend())
            forms.push_back(widest);
    return forms;
}

// Rows of every length class the vector widths split on (shorter than sixteen bytes, one
// register of each width with and without a last part, several registers), each over all
// 65,536 byte pairs, at weights on both sides of one half and of both parities: the bytes of
// the plain formula, and the same bytes in a copy whose rows lie at another stride; in every
// form the processor offers.
TEST(ByteBlend, EveryRowWidthGivesThePlainFormulaForEveryPairOfBytes)
{
    const int32_t weights[] = {1, 2, 255, 4097, 32767, 32768, 32769, 49151, 65535};
    const size_t widths[] = {4, 15, 16, 24, 32, 52, 64, 70, 100, 128, 200, 512};
    constexpr size_t kPairs = 65536;
    for (const int32_t form : offeredForms()) {
        for (const size_t width : widths) {
            const size_t rows = (kPairs + width - 1) / width;
            // d's rows lie 3 bytes apart, s's 40 and the copy's 17: gaps that no row may touch.
            const ptrdiff_t dStride = static_cast<ptrdiff_t>(width + 3);
            const ptrdiff_t sStride = static_cast<ptrdiff_t>(width + 40);
            const ptrdiff_t copyStride = static_cast<ptrdiff_t>(width + 17);
            for (const int32_t k : weights) {
                SCOPED_TRACE(testing::Message() << "registers of " << form << " bytes, width " << width << " k " << k);
                std::vector<uint8_t> d(rows * static_cast<size_t>(dStride), 0xA5);
                std::vector<uint8_t> s(rows * static_cast<size_t>(sStride), 0x5A);
                std::vector<uint8_t> copy(rows * static_cast<size_t>(copyStride), 0x3C);
                // Byte n of the rows holds the pair (n mod 256, n / 256 mod 256).
                for (size_t n = 0; n < rows * width; ++n) {
                    const size_t at = n / width;
                    d[at * static_cast<size_t>(dStride) + n % width] = static_cast<uint8_t>(n & 255);
                    s[at * static_cast<size_t>(sStride) + n % width] = static_cast<uint8_t>((n >> 8) & 255);
                }
                std::vector<uint8_t> expectedD = d;
                std::vector<uint8_t> expectedCopy = copy;
                for (size_t n = 0; n < rows * width; ++n) {
                    const size_t row = n / width;
                    uint8_t& target = expectedD[row * static_cast<size_t>(dStride) + n % width];
                    const int32_t dv = target;
                    const int32_t sv = s[row * static_cast<size_t>(sStride) + n % width];
                    target = static_cast<uint8_t>((dv * 65536 + (sv - dv) * k + 32768) >> 16);
                    expectedCopy[row * static_cast<size_t>(copyStride) + n % width] = target;
                }
                blendByteRowsWithin(form, d.data(), dStride, s.data(), sStride, copy.data(), copyStride,
                                    static_cast<int32_t>(rows), width, k);
                size_t wrong = 0;
                for (size_t i = 0; i < d.size(); ++i)
                    if (d[i] != expectedD[i] && wrong++ == 0)
                        ADD_FAILURE() << "first wrong byte at " << i << ": " << int(d[i]) << ", not "
                                      << int(expectedD[i]);
                EXPECT_EQ(wrong, 0u);
                EXPECT_EQ(copy, expectedCopy);
            }
        }
    }
}

// Without a copy only d changes, and a single row of each class is blended like many; in
// every form, and through blendByteRows, which takes the widest (form 0 below).
TEST(ByteBlend, WithoutACopyOnlyTheRowsOfDChange)
{
    std::vector<int32_t> forms = offeredForms();
    forms.push_back(0);
    for (const int32_t form : forms) {
        for (const size_t width : {size_t{8}, size_t{20}, size_t{40}, size_t{70}, size_t{140}}) {
            SCOPED_TRACE(testing::Message() << "registers of " << form << " bytes, width " << width);
            std::vector<uint8_t> d(width + 8, 10);
            std::vector<uint8_t> s(width + 8, 250);
            if (form == 0)
                blendByteRows(d.data() + 4, 0, s.data() + 4, 0, nullptr, 0, 1, width, 16384);
            else
                blendByteRowsWithin(form, d.data() + 4, 0, s.data() + 4, 0, nullptr, 0, 1, width, 16384);
            for (size_t i = 0; i < d.size(); ++i)
                EXPECT_EQ(d[i], i < 4 || i >= width + 4 ? 10 : (10 * 65536 + 240 * 16384 + 32768) >> 16) << "byte " << i;
            EXPECT_EQ(s, std::vector<uint8_t>(width + 8, 250));
        }
    }
}

} // namespace
