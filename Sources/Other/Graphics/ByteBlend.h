#pragma once

#include <cstddef>
#include <cstdint>

namespace brv {

/// The rows of a cross-fade (CLinearBitmap::blendRect): rows rows of bytes bytes (1 or more)
/// from d, s and copy on, each stride bytes after the one before. Every byte of d becomes
/// d + ((s − d) × k + 32768) >> 16 (floor), k in 1 … 65535; copy, when not null, receives the
/// same bytes (it may overlap neither d nor s). The widest vectors the processor offers do
/// the work (a row too short for them goes to narrower ones); every width gives the same
/// bytes.
void blendByteRows(uint8_t* d, ptrdiff_t dStride, const uint8_t* s, ptrdiff_t sStride, uint8_t* copy,
                   ptrdiff_t copyStride, int32_t rows, size_t bytes, int32_t k);

/// The widest registers, in bytes (16 or 32), that blendByteRows uses on this processor.
int32_t widestByteBlend();

/// blendByteRows with registers of at most widest bytes (16 or 32; a wider one than the
/// processor offers counts as widestByteBlend()): every form it can run gives the same bytes.
void blendByteRowsWithin(int32_t widest, uint8_t* d, ptrdiff_t dStride, const uint8_t* s, ptrdiff_t sStride,
                         uint8_t* copy, ptrdiff_t copyStride, int32_t rows, size_t bytes, int32_t k);

} // namespace brv
