/*
 * Loads, keeps and saves a numbered set of images together with named ranges of numbers. Reading
 * empties the set, then takes the version, the ranges and the images in that order; each image
 * goes through setImage, which owns it from then on and grows the slot array as needed. Writing
 * follows the same order and leaves out empty slots. A read that fails part way keeps what it had
 * already stored, so a caller that wants all or nothing must drop the set itself.
 */
#include "Other/Graphics/CImageSet.h"

#include "Core/App/Application.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/SetReading.h"

namespace brv {

namespace {

// Smallest range: an empty name, first and last.
constexpr uint32_t kMinRangeBytes = 4 + 4 + 4;
// Smallest image: its number and a layer count of 0.
constexpr uint32_t kMinImageBytes = 4 + 4;

} // namespace

CImageSet::~CImageSet()
{
    clear();
}

void CImageSet::clear()
{
    for (int i = images.count() - 1; i >= 0; --i)
        delete images[i];
    images.destroy();
    ranges.clear();
}

bool CImageSet::setImage(uint32_t number, CImage* image)
{
    const int slot = static_cast<int>(number);
    // Slots must exist up to the number itself, so number 5 on an empty set asks for 6. New slots
    // have to come out null, because the delete below runs on them too.
    if (slot >= images.count() && !resizePointerArray(images, slot + 1)) {
        delete image;
        return false;
    }
    delete images[slot];
    images[slot] = image;
    return true;
}

CErrorChain* CImageSet::read(CInputStream& input)
{
    if (CErrorChain* chain = readAtScale(input, g_uiScale))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* CImageSet::readAtScale(CInputStream& input, double uiScale)
{
    // Clearing before the first read means that an unreadable or different version also ends in an
    // empty set, not in the old contents.
    clear();
    uint32_t version;
    if (CErrorChain* chain = input.readUInt32(&version))
        return BRV_PASS(chain, CString::emptyString);
    if (version != 1)
        return nullptr;

    uint32_t rangeCount;
    if (CErrorChain* chain = readRecordCount(input, kMinRangeBytes, "image ranges", &rangeCount))
        return BRV_PASS(chain, CString::emptyString);
    for (uint32_t i = 0; i < rangeCount; ++i) {
        CString name;
        CImageRange range;
        if (CErrorChain* chain = input.readString(name))
            return BRV_PASS(chain, CString::emptyString);
        if (CErrorChain* chain = input.readUInt32(&range.first))
            return BRV_PASS(chain, CString::emptyString);
        if (CErrorChain* chain = input.readUInt32(&range.last))
            return BRV_PASS(chain, CString::emptyString);
        // A repeated name finds its existing entry, so the last range of that name in the stream
        // wins.
        auto* entry = ranges.findOrInsert(name);
        if (entry == nullptr)
            return BRV_ERROR(CString::emptyString,
                             "@brvstr_CImageSet_read_NoMemory Out of memory reading an image set.");
        entry->value = range;
    }

    uint32_t imageCount;
    if (CErrorChain* chain = readRecordCount(input, kMinImageBytes, "images", &imageCount))
        return BRV_PASS(chain, CString::emptyString);
    for (uint32_t i = 0; i < imageCount; ++i) {
        uint32_t number;
        if (CErrorChain* chain = input.readUInt32(&number))
            return BRV_PASS(chain, CString::emptyString);
        // The set makes number + 1 slots: a damaged number must not size them.
        if (number > kMaxImageNumber)
            return BRV_ERROR(CString::emptyString,
                             "@brvstr_CImageSet_read_BadImageNumber Image number %1 out of range (0 to %2).",
                             CString::fromReal(number, 0), CString::fromReal(kMaxImageNumber, 0));
        auto* image = new CImage();
        if (image == nullptr)
            return BRV_ERROR(CString::emptyString,
                             "@brvstr_CImageSet_read_NoMemory Out of memory reading an image set.");
        // Until setImage takes it, the image belongs to this loop and must be deleted on failure.
        if (CErrorChain* chain = image->read(input, uiScale)) {
            delete image;
            return BRV_PASS(chain, CString::emptyString);
        }
        // No delete here: setImage has already destroyed the image when it returns false. A
        // repeated number replaces the earlier image.
        if (!setImage(number, image))
            return BRV_ERROR(CString::emptyString,
                             "@brvstr_CImageSet_read_NoMemory Out of memory reading an image set.");
    }
    return nullptr;
}

CErrorChain* CImageSet::write(COutputStream& output)
{
    if (CErrorChain* chain = output.writeUInt32(1))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = output.writeUInt32(static_cast<uint32_t>(ranges.size())))
        return BRV_PASS(chain, CString::emptyString);
    for (auto* entry : ranges) {
        if (CErrorChain* chain = output.writeString(entry->key))
            return BRV_PASS(chain, CString::emptyString);
        if (CErrorChain* chain = output.writeUInt32(entry->value.first))
            return BRV_PASS(chain, CString::emptyString);
        if (CErrorChain* chain = output.writeUInt32(entry->value.last))
            return BRV_PASS(chain, CString::emptyString);
    }
    // The count stands before the records, so occupied slots are counted first. With images in
    // slots 0 and 5 it writes 2, then the records numbered 0 and 5; reading them back makes 6
    // slots again.
    uint32_t occupied = 0;
    for (const CImage* image : images)
        occupied += image != nullptr ? 1 : 0;
    if (CErrorChain* chain = output.writeUInt32(occupied))
        return BRV_PASS(chain, CString::emptyString);
    for (int i = 0; i < images.count(); ++i) {
        if (images[i] == nullptr)
            continue;
        if (CErrorChain* chain = output.writeUInt32(static_cast<uint32_t>(i)))
            return BRV_PASS(chain, CString::emptyString);
        if (CErrorChain* chain = images[i]->write(output))
            return BRV_PASS(chain, CString::emptyString);
    }
    return nullptr;
}

} // namespace brv
