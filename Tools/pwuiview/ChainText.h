#pragma once

#include <string>

#include "Core/Base/CErrorChain.h"

namespace pwuiview {

/// The first line of an error chain (its message, UTF-8) for a one-line failure; deletes the
/// chain. Null gives the empty text.
inline std::string takeFirstLine(brv::CErrorChain* chain)
{
    if (chain == nullptr)
        return std::string();
    std::string line;
    if (chain->count() > 0) {
        brv::CString utf8;
        (*chain)[0].toUtf8(utf8);
        line = utf8.text8();
    }
    delete chain;
    return line;
}

} // namespace pwuiview
