/*
 * Resets the template first, then zeroes each module's smoothers, only while notRunning() holds.
 */
#include "Audio/Modules/CModRMS.h"

namespace brv {

void CModRMS::reset()
{
    if (!notRunning())
        return;
    CAudioProcessTerminal<CModRMSModule>::reset();
    for (ModuleItem* item : items)
        static_cast<CModRMSModule*>(item->module)->clearState();
}

} // namespace brv
