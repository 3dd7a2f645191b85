/*
 * Stores a bitmap font as a version, the glyphs as an image-set record, and three line metrics.
 * The base class handles the glyph part, and the metrics are read and written in one fixed order
 * around it.
 */
#include "Other/Graphics/CFont.h"

#include "Core/App/Application.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"

namespace brv {

CErrorChain* CFont::read(CInputStream& input)
{
    if (CErrorChain* chain = readFontAtScale(input, g_uiScale))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* CFont::readFontAtScale(CInputStream& input, double uiScale)
{
    uint32_t version;
    if (CErrorChain* chain = input.readUInt32(&version))
        return BRV_PASS(chain, CString::emptyString);
    // Returns before the glyph reader runs, so glyphs and metrics loaded earlier survive.
    if (version != 1)
        return nullptr;
    // The metrics follow directly in the stream, so this call has to consume the whole image-set
    // record.
    if (CErrorChain* chain = readAtScale(input, uiScale))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = input.readUInt32(&lineHeight))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = input.readUInt32(&lineGap))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = input.readUInt32(&descent))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* CFont::write(COutputStream& output)
{
    if (CErrorChain* chain = output.writeUInt32(1))
        return BRV_PASS(chain, CString::emptyString);
    // The qualified name selects the base version; a plain write(output) would call this method
    // again.
    if (CErrorChain* chain = CImageSet::write(output))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = output.writeUInt32(lineHeight))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = output.writeUInt32(lineGap))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = output.writeUInt32(descent))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

} // namespace brv
