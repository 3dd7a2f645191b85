/*
 * Loads a set by opening a resource reader on the name and handing it to the derived class's read.
 */
#include "Core/Streams/CDataSet.h"

#include "Core/Streams/CResourceReader.h"

namespace brv {

CErrorChain* CDataSet::loadFromResource(const CString& name)
{
    CResourceReader reader;
    if (CErrorChain* chain = reader.open(name))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = read(reader))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

} // namespace brv
