#pragma once

// Helpers of the graphic set tests: stored forms written into byte vectors, read back from
// memory (read in place) or from a file (copied), and the product's embedded sets.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Streams/CEmbeddedFiles.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Support/TestSupport.h"

namespace gfxtest {

using Bytes = std::vector<uint8_t>;

/// Little-endian writers for hand-made stored forms.
inline void putU32(Bytes& b, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
inline void putF64(Bytes& b, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int k = 0; k < 8; ++k)
        b.push_back(static_cast<uint8_t>(bits >> (8 * k)));
}
inline void putString(Bytes& b, const std::string& s)
{
    putU32(b, static_cast<uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}
inline void putBlock(Bytes& b, const Bytes& data)
{
    putU32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
}

/// What set.write() writes (T has write(COutputStream&)).
template <class T>
Bytes written(T& set)
{
    brv::CMemoryWriteBuffer out;
    brv::CErrorChain* chain = set.write(out);
    EXPECT_EQ(chain, nullptr);
    delete chain;
    brv::CDataBuffer data;
    delete out.takeData(data, false);
    return Bytes(data.data(), data.data() + data.size());
}

/// The product's embedded sets, registered once per program.
inline void registerProductFiles()
{
    static std::once_flag once;
    std::call_once(once, [] { brv::registerEmbeddedFileTable(); });
}

/// The bytes of embedded file name (after its length prefix); fails the test when absent.
inline brv::CEmbeddedFile embedded(const std::string& name)
{
    registerProductFiles();
    brv::CEmbeddedFile file;
    EXPECT_TRUE(brv::CEmbeddedFiles::find(brv::CString(name.c_str()), &file)) << name;
    return file;
}

/// Sets the process's user-interface scale for a scope and puts the old one back.
class UiScale
{
public:
    explicit UiScale(double scale);
    ~UiScale();

private:
    double previous;
};

/// Writes bytes to a fresh file under /tmp and removes it again.
class TemporaryFile
{
public:
    explicit TemporaryFile(const Bytes& bytes);
    ~TemporaryFile();
    const std::string& path() const { return filePath; }

private:
    std::string filePath;
};

} // namespace gfxtest
