#include "Core/Base/SoftAssert.h"

#include "Core/Base/CDebugLog.h"

namespace brv {

void softAssertFailed(const char* condition, const char* file, int line)
{
    debugLogFormat("Soft assert failed: %s (%s:%i)", condition, file, line);
}

} // namespace brv
