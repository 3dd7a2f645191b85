/*
 * Looks up the collector once at init, where a missing environment leaves it null, and lets a
 * reset that passes notRunning() restart each module after the template's own reset.
 */
#include "Audio/Modules/CModMeter.h"

#include "Audio/Params/CAudioEnv.h"
#include "Audio/Viz/CAudioVizCollector.h"

namespace brv {

CErrorChain* CModMeter::init()
{
    if (CErrorChain* chain = CAudioProcessTerminal<CModMeterModule>::init())
        return chain;
    if (audioEnv != nullptr)
        collector = dynamic_cast<CAudioVizCollector*>(audioEnv->findObject(CString("^viz-collector")));
    return nullptr;
}

void CModMeter::reset()
{
    if (!notRunning())
        return;
    CAudioProcessTerminal<CModMeterModule>::reset();
    for (ModuleItem* item : items)
        static_cast<CModMeterModule*>(item->module)->restart();
}

} // namespace brv
