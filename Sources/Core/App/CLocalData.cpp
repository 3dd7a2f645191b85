/*
 * Passes this product's folder, subfolder and prefix to the base store and keeps the one static
 * object instance() returns.
 */
#include "Core/App/CLocalData.h"

#include "Core/Base/StaticInit.h"

namespace brv {

namespace {

CLocalData g_store BRV_STATIC_ORDER(kStaticApplicationData);

} // namespace

CLocalData::CLocalData() : CApplicationData("Brelvin/Audio Plug-Ins/Punchwright/", "Punchwright/", "AppDataLocal_")
{
}

CLocalData& CLocalData::instance()
{
    return g_store;
}

} // namespace brv
