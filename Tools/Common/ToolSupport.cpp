/*
 * Shared helpers for command-line tools: help and error output, text positions, and whole-file
 * input and output. Fallible file helpers return null on success or an error chain that the caller
 * owns, and reportFailure ends such a chain by printing and deleting it. Blocks are built in
 * memory first and reach the disk through writeFile.
 */
#include "Common/ToolSupport.h"

#include <cstdio>
#include <cstring>

#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CFileReader.h"
#include "Core/Streams/CFileWriter.h"
#include "Core/Streams/CMemoryWriteBuffer.h"

namespace brv {

bool asksForHelp(int argc, char** argv)
{
    auto isAsk = [&](int i) {
        return i < argc && (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0);
    };
    // "tool pack -h" matches at index 2, but a bare "help" counts only at index 1, so a later
    // argument may be that word.
    return isAsk(1) || isAsk(2) || (argc > 1 && std::strcmp(argv[1], "help") == 0);
}

int printHelp(const char* text)
{
    std::fputs(text, stdout);
    return kExitSuccess;
}

// Takes ownership of chain, which must not be null; the caller may not use it afterwards.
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

CString utf8Text(const char* utf8)
{
    CString text;
    text.assignUtf8(utf8);
    return text;
}

int lineAt(std::string_view source, ptrdiff_t offset)
{
    // Counts the newlines before offset: in "a\nb", offset 1 (the newline itself) gives 1, offsets
    // 2 and 99 give 2, and a negative offset gives 1.
    int line = 1;
    for (ptrdiff_t i = 0; i < offset && i < static_cast<ptrdiff_t>(source.size()); ++i)
        line += source[static_cast<size_t>(i)] == '\n';
    return line;
}

CErrorChain* readWholeFile(const CString& path, CDataBuffer& data)
{
    CFileReader file;
    if (CErrorChain* chain = file.open(path, 0))
        return BRV_PASS(chain, CString::emptyString);
    int64_t size;
    if (CErrorChain* chain = file.getSize(&size))
        return BRV_PASS(chain, CString::emptyString);
    // The buffer and the read both get a 32-bit count, so the size is checked before it is
    // narrowed.
    if (size > INT32_MAX)
        return BRV_ERROR(CString::emptyString, "File '%1' is too large (%2 bytes).", path, CString::fromReal(size, 0));
    int32_t n = static_cast<int32_t>(size);
    uint8_t* bytes = data.allocate(n);
    if (bytes == nullptr)
        return BRV_ERROR(CString::emptyString, "Unable to allocate %1 bytes for file '%2'.", CString::fromInt(n, 0, 10),
                         path);
    if (CErrorChain* chain = file.read(bytes, n))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = file.close())
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* writeFile(const CString& path, const uint8_t* bytes, int32_t count)
{
    CFileWriter file;
    if (CErrorChain* chain = file.open(path, 0, false))
        return BRV_PASS(chain, CString::emptyString);
    // A failed write marks the file so that closing keeps the old one.
    if (CErrorChain* chain = file.write(bytes, count))
        return BRV_PASS(chain, CString::emptyString);
    // Closing can fail too, so success is reported only after it.
    if (CErrorChain* chain = file.close())
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* writeBlockFile(const CString& path, const CDataBuffer& payload, uint32_t tag)
{
    CMemoryWriteBuffer block;
    CDataBuffer bytes;
    // Each later step runs only while chain is null, so the first failure skips the rest, and a
    // failed compression never reaches writeFile.
    CErrorChain* chain = block.writeCompressedData(payload, tag);
    if (chain == nullptr)
        chain = block.takeData(bytes, false);
    if (chain == nullptr)
        chain = writeFile(path, bytes.data(), bytes.size());
    return chain != nullptr ? BRV_PASS(chain, CString::emptyString) : nullptr;
}

} // namespace brv
