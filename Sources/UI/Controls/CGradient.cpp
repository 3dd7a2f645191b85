/*
 * Builds a white vertical band whose alpha rises and falls, and gives it to the picture as its
 * image set. init creates the set, image and layer; an area update then compares the height with
 * gradientRows and, if it moved enough, runs buildRamp, fills rampPixels and encodes them into the
 * layer.
 */
#include "UI/Controls/CGradient.h"

#include <algorithm>
#include <cstdlib>

#include "Core/Base/RoundToInt32.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"

namespace brv {

CObject* CGradient::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CGradient(), handlers);
}

CGradient::~CGradient()
{
    if (imageSet == gradientImageSet)
        imageSet = nullptr;
    delete gradientImageSet;
}

void CGradient::buildRamp(int32_t rows, uint8_t* alpha)
{
    const uint32_t half = static_cast<uint32_t>(rows + 1) / 2;
    // For 4 rows half is 2 and step 2147483647, so the top byte of level gives 0, 127, 255, 127.
    // The division rounds down, so half steps added together still fit in 32 bits.
    const uint32_t step = half == 0 ? 0 : 4294967295u / half;
    uint32_t level = 0;
    for (int32_t k = 0; k < rows; ++k) {
        alpha[k] = static_cast<uint8_t>(level >> 24);
        if (static_cast<uint32_t>(k) < half)
            level += step;
        else
            level -= step;
    }
}

CErrorChain* CGradient::init()
{
    if (CErrorChain* error = CPicture::init())
        return BRV_PASS(error, fullName);
    gradientRows = 0;
    auto* layer = new CImageLayer();
    auto* image = new CImage();
    auto* set = new CImageSet();
    if (layer == nullptr || image == nullptr || set == nullptr || image->layers.append(layer) == nullptr) {
        delete layer;
        delete image;
        delete set;
        return BRV_ERROR(fullName, "@brvstr_CGradient_init_NoMemory Out of memory.");
    }
    // Until setImage succeeds the image is still owned here, and deleting it takes the layer with
    // it.
    if (!set->setImage(0, image)) {
        delete image;
        delete set;
        return BRV_ERROR(fullName, "@brvstr_CGradient_init_NoMemory Out of memory.");
    }
    // A repeated init would otherwise leave imageSet pointing at the set deleted next.
    if (imageSet == gradientImageSet)
        imageSet = nullptr;
    delete gradientImageSet;
    gradientImageSet = set;
    gradientLayer = layer;
    imageSet = gradientImageSet;
    invalidate();
    return nullptr;
}

CErrorChain* CGradient::attrImageSet(CAttrValue&)
{
    return nullptr;
}

CErrorChain* CGradient::handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip)
{
    if (CErrorChain* error = CPicture::handleViewAreaUpdate(total, clip))
        return BRV_PASS(error, fullName);
    const int32_t rows = std::min(roundToInt32(total.height, 0), kMaxRows);
    // Compared with the rows last built, not with the last area, so small changes add up: from
    // 100, a height of 101 keeps the band and 102 rebuilds it.
    if (gradientLayer == nullptr || std::abs(rows - gradientRows) <= 1)
        return nullptr;
    uint8_t alpha[kMaxRows];
    buildRamp(std::max(rows, 0), alpha);
    rampPixels.resize(static_cast<size_t>(kMaxRows) * kWidth * 4);
    for (int32_t k = 0; k < rows; ++k)
        for (int32_t x = 0; x < kWidth; ++x) {
            uint8_t* p = rampPixels.data() + (static_cast<size_t>(k) * kWidth + x) * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = alpha[k];
        }
    gradientLayer->encodePixels(1.0, 0, rampPixels.data(), kWidth, std::max(rows, 0), 32, 0, 0, 0, 0, 0.0, 2, false);
    gradientRows = rows;
    return nullptr;
}

} // namespace brv
