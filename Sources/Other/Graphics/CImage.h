#pragma once

#include <cstdint>

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

class CImageLayer;
class CInputStream;
class COutputStream;

/// One image of an image set (a knob frame, a button state, a glyph): owned layers drawn
/// in order, the first at the bottom; the first layer's width and height are the image's
/// size. Owned by its set; read-only after loading.
///
/// Stored form: u32 layer count, then the layer records (CImageLayer).
class CImage : public CCheckedObject
{
public:
    CImage() = default;
    ~CImage() override;

    /// Reads the layers at uiScale. A count with its top bit set fails. When a layer fails,
    /// the layers before it stay and the failed one stays cleared (it draws nothing).
    [[nodiscard]] CErrorChain* read(CInputStream& input, double uiScale);
    [[nodiscard]] CErrorChain* write(COutputStream& output) const;
    /// Destroys every layer.
    void clear();

    CSmallArray<CImageLayer*, 2> layers;    // owned

private:
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;
};

} // namespace brv
