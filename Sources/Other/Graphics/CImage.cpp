/*
 * Reads, writes and frees the stack of layers that forms one image. read() replaces the old
 * layers, and both directions use a count followed by the layers in drawing order.
 */
#include "Other/Graphics/CImage.h"

#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/SetReading.h"

namespace brv {

namespace {

// Smallest layer record: colorSlot, bytesPerPixel and a variant count of 0.
constexpr uint32_t kMinLayerBytes = 12;

} // namespace

CImage::~CImage()
{
    clear();
}

void CImage::clear()
{
    for (CImageLayer* layer : layers)
        delete layer;
    layers.destroy();
}

CErrorChain* CImage::read(CInputStream& input, double uiScale)
{
    clear();
    uint32_t count;
    if (CErrorChain* chain = readRecordCount(input, kMinLayerBytes, "image layers", &count))
        return BRV_PASS(chain, CString::emptyString);
    for (uint32_t i = 0; i < count; ++i) {
        // The layer joins the array before it is read, so the image owns it from the start. If its
        // read fails, the layer stays in the array and clear() frees it later.
        CImageLayer* layer = appendOwned(layers, new CImageLayer());
        if (layer == nullptr)
            return BRV_ERROR(CString::emptyString,
                             "@brvstr_CImage_read_NoMemory Out of memory reading image layers.");
        if (CErrorChain* chain = layer->read(input, uiScale))
            return BRV_PASS(chain, CString::emptyString);
    }
    return nullptr;
}

CErrorChain* CImage::write(COutputStream& output) const
{
    if (CErrorChain* chain = output.writeUInt32(static_cast<uint32_t>(layers.count())))
        return BRV_PASS(chain, CString::emptyString);
    // Array order is drawing order, so the records must go out in this sequence.
    for (const CImageLayer* layer : layers)
        if (CErrorChain* chain = layer->write(output))
            return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

} // namespace brv
