/*
 * Turns raw RGB pixels into a PNG held wholly in memory, then hands the finished bytes to
 * writeFile. libpng pushes its output through a callback into a vector, so no path is touched
 * until encoding has succeeded. Any encoding failure becomes one error naming the path, while a
 * file failure is passed up as its own chain.
 */
#include "Common/PngFile.h"

#include <png.h>

#include <vector>

#include "Common/ToolSupport.h"

namespace brv {

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Memory needs no flush, but a null callback would make libpng use its default, which treats the
// vector pointer as a FILE*.
void noFlush(png_structp) {}

/// The encoding into memory; false when libpng gave up (its error jumps back here).
bool encode(std::vector<uint8_t>& out, const uint8_t* rgb, int32_t width, int32_t height)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // A libpng error in any call below jumps back here with a nonzero value, perhaps leaving out
    // partly filled, so the caller must drop it on false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, &appendBytes, &noFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are packed: at width 2, row 1 starts at byte 6.
    for (int32_t y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * static_cast<size_t>(width) * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

CErrorChain* writePngFile(const CString& path, const uint8_t* rgb, int32_t width, int32_t height)
{
    std::vector<uint8_t> bytes;
    // writeFile takes a 32-bit count, so a larger encoding is refused before the cast.
    if (width < 1 || height < 1 || !encode(bytes, rgb, width, height) || bytes.size() > INT32_MAX)
        return BRV_ERROR(CString::emptyString, "Unable to write the PNG '%1'.", path);
    if (CErrorChain* chain = writeFile(path, bytes.data(), static_cast<int32_t>(bytes.size())))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

} // namespace brv
