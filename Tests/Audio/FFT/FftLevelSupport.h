#pragma once

#include <cstdint>
#include <vector>

namespace brv::test {

/// Runs the process at a code-path level while it lives, then puts the level back. Plans built
/// inside belong to that level's build.
class CFftLevelScope
{
public:
    explicit CFftLevelScope(int32_t level);
    ~CFftLevelScope();
    CFftLevelScope(const CFftLevelScope&) = delete;
    CFftLevelScope& operator=(const CFftLevelScope&) = delete;

private:
    int32_t before;
};

/// The levels whose instructions this processor runs, lowest first (level 0 and 1 always). The
/// first call reports the levels it leaves out, once.
const std::vector<int32_t>& fftLevelsHere();
/// Whether this processor runs level's instructions.
bool fftLevelHere(int32_t level);

} // namespace brv::test
