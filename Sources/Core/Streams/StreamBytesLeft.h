#pragma once

#include <cstdint>

#include "Core/Streams/CPosInputStream.h"

namespace brv {

/// The bytes that remain to be read in stream when it can tell (memory, file and resource
/// readers), else -1. Readers of stored records use it to refuse a count or length that the
/// remaining data cannot hold before they allocate for it.
inline int64_t bytesLeftIn(CInputStream& stream)
{
    auto* positioned = dynamic_cast<CPosInputStream*>(&stream);
    if (positioned == nullptr)
        return -1;
    int64_t position = 0;
    int64_t size = 0;
    CErrorChain* chain = positioned->getPosition(&position);
    if (chain == nullptr)
        chain = positioned->getSize(&size);
    if (chain != nullptr) {
        // Not a failure of the record being read: the reader just cannot tell, and the caller
        // then reads without knowing the end in advance.
        delete chain;
        return -1;
    }
    return size > position ? size - position : 0;
}

} // namespace brv
