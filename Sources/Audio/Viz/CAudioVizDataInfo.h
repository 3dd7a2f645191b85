#pragma once

#include "Audio/Viz/CAudioVizData.h"
#include "Core/Base/CString.h"

namespace brv {

/// The info packet (kind 1): a text and a number, carried, stored and copied unchanged (no
/// part of the product makes or reads one). Stored form: the base part, the text as a stream
/// string, then the number (u32): 32 bytes plus the text's UTF-8 bytes.
class CAudioVizDataInfo : public CAudioVizData
{
public:
    /// A new packet from the heap with an empty text; owned by the caller.
    static CAudioVizDataInfo* create();

    [[nodiscard]] CErrorChain* save(COutputStream& output) const override;
    [[nodiscard]] CErrorChain* load(CInputStream& input) override;

    CString text;
    uint32_t number = 0;

protected:
    CAudioVizDataInfo() : CAudioVizData(kKindInfo) {}
    ~CAudioVizDataInfo() override = default;

    friend class CAudioVizData;
};

} // namespace brv
