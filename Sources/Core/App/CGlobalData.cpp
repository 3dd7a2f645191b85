/*
 * Builds one store as a static object at its kStaticApplicationData turn, so instance() only
 * returns a reference.
 */
#include "Core/App/CGlobalData.h"

#include "Core/Base/StaticInit.h"

namespace brv {

namespace {

CGlobalData g_store BRV_STATIC_ORDER(kStaticApplicationData);

} // namespace

CGlobalData::CGlobalData() : CApplicationData("Brelvin/Audio Plug-Ins/", "", "AppDataGlobal_")
{
}

CGlobalData& CGlobalData::instance()
{
    return g_store;
}

} // namespace brv
