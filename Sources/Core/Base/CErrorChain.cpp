/*
 * Builds failure reports as lists of text lines and turns them into output. add puts the message
 * before its location and grows the same chain at every later call, so the lines run from the
 * point of failure outwards. toText and logAndFree end the chain's life, while log only reads it.
 */
#include "Core/Base/CErrorChain.h"

#include <cstdlib>
#include <cstring>

#include "Core/Base/CDebugLog.h"

namespace brv {

CErrorChain* CErrorChain::add(CErrorChain* chain, const CString& path, int32_t line, const CString& objectName,
                              const CString& message, const CString& a1, const CString& a2, const CString& a3,
                              const CString& a4, const CString& a5)
{
    if (chain == nullptr)
        chain = new CErrorChain();

    if (!message.isEmpty()) {
        // "@brvstr_Class_method_key text": only the text reaches the line.
        CString text;
        // For "@id Cannot open %1" the text starts after the first blank, giving "Cannot open %1";
        // a message that starts with '@' but has no blank is kept whole.
        int32_t blank = message.unitAt(0) == '@' ? message.find(' ', 0) : -1;
        if (blank >= 0)
            text = message.mid(blank + 1, -1);
        else
            text = message;
        CSmallArray<const CString*, 5> args;
        args.append(&a1);
        args.append(&a2);
        args.append(&a3);
        args.append(&a4);
        args.append(&a5);
        CString filled;
        text.formatMessage(filled, args);
        chain->append(filled);
    }

    CString location;
    location.append(path);
    location.append("( ");
    location.append(CString::fromInt(line, 0, 10));
    if (objectName.isEmpty()) {
        location.append(" )");
    } else {
        location.append(" ) // ");
        location.append(objectName);
    }
    chain->append(location);
    return chain;
}

bool CErrorChain::toText(CErrorChain* chain, CString& out, bool allLines)
{
    out.assign(CString::emptyString);
    if (chain == nullptr)
        return false;
    // With allLines false this is the message if the first add had one, otherwise its location;
    // the remaining lines are lost with the chain.
    int lines = allLines ? chain->count() : (chain->count() > 0 ? 1 : 0);
    for (int i = 0; i < lines; ++i) {
        out.append((*chain)[i]);
        out.append("\r\n");
    }
    delete chain;
    return true;
}

void CErrorChain::log(const CErrorChain* chain)
{
    // chain must not be null here; logAndFree tests for that before it calls.
    for (int i = 0; i < chain->count(); ++i) {
        const CString& line = (*chain)[i];
        if (!line.isWide()) {
            debugLog(line);
            continue;
        }
        // The log's lines are 8-bit, for the hook as for the file.
        CString narrowed(line);
        narrowed.narrow();
        debugLog(narrowed);
    }
}

void CErrorChain::logAndFree(CErrorChain* chain)
{
    if (chain == nullptr)
        return;
    log(chain);
    delete chain;
}

CString CErrorChain::sourcePath(const char* file)
{
    CString path(file);
    int32_t dot = -1;
    for (int32_t i = path.length() - 1; i >= 0; --i) {
        uint32_t c = path.unitAt(i);
        // Stopping at the last slash keeps a dot in a directory name from counting as an
        // extension: "a.b/file" stays whole, while "a.b/file.cpp" becomes "a.b/file".
        if (c == '/')
            break;
        if (c == '.') {
            dot = i;
            break;
        }
    }
    return dot >= 0 ? path.mid(0, dot) : path;
}

void* CErrorChain::operator new(size_t n) noexcept
{
    // A process out of heap cannot report anything; failing here is as good as anywhere.
    void* block = std::malloc(n);
    // add uses the new chain without a null test, so this must not return null.
    if (block == nullptr)
        std::abort();
    return block;
}

void CErrorChain::operator delete(void* block)
{
    std::free(block);
}

} // namespace brv
