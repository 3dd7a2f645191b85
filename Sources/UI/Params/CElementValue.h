#pragma once

#include <cstdint>

namespace brv {

/// One parameter element as the editor handles it: up to four 64-bit components, plain or
/// normalised. Components beyond the parameter's element size are 0; parameters the editor
/// reaches through a bridge have at most kMaxComponents components per element.
struct CElementValue
{
    static constexpr int32_t kMaxComponents = 4;
    double v[kMaxComponents] = {0.0, 0.0, 0.0, 0.0};
};

} // namespace brv
