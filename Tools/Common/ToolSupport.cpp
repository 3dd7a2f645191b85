#include "Common/ToolSupport.h"

#include <cstdio>

#include "Core/CDataBuffer.h"
#include "Core/CFileReader.h"

namespace brv {

int reportFailure(CErrorChain* chain)
{
    for (int i = 0; i < chain->count(); ++i) {
        CString utf8;
        (*chain)[i].toUtf8(utf8);
        std::fprintf(stderr, "%s\n", utf8.text8());
    }
    delete chain;
    return kExitFailure;
}

CString argumentText(const char* utf8)
{
    CString text;
    text.assignUtf8(utf8);
    return text;
}

CErrorChain* readWholeFile(const CString& path, CDataBuffer& data)
{
    CFileReader file;
    if (CErrorChain* chain = file.open(path, 0))
        return BRV_PASS(chain, CString::emptyString);
    int64_t size;
    if (CErrorChain* chain = file.getSize(&size))
        return BRV_PASS(chain, CString::emptyString);
    if (size > INT32_MAX)
        return BRV_ERROR(CString::emptyString, "File '%1' is too large (%2 bytes).", path, CString::fromReal(size, 0));
    int32_t n = static_cast<int32_t>(size);
    uint8_t* bytes = data.allocate(n);
    if (bytes == nullptr)
        return BRV_ERROR(CString::emptyString, "Unable to allocate %1 bytes for file '%2'.", CString::fromInt(n, 0, 10), path);
    if (CErrorChain* chain = file.read(bytes, n))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = file.close())
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

} // namespace brv
