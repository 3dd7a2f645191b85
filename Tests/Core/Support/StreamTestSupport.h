#pragma once

// Helpers of the stream tests: chains as text, byte vectors, temporary folders and files.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Streams/COutputStream.h"
#include "Support/TestSupport.h"

namespace brv::test {

using Bytes = std::vector<uint8_t>;

using pwtest::takeLines;
/// An 8-bit string's text, or each UTF-16 unit's low byte.
inline std::string textOf(const CString& s)
{
    return pwtest::str(s);
}

/// The chain's first line ("" for success); the chain is deleted.
inline std::string takeMessage(CErrorChain* chain)
{
    std::vector<std::string> lines = takeLines(chain);
    return lines.empty() ? std::string() : lines[0];
}

inline Bytes bytesOf(const CDataBuffer& data)
{
    return Bytes(data.data(), data.data() + data.size());
}

/// Everything written to buffer (the buffer is emptied).
inline Bytes takeBytes(CMemoryWriteBuffer& buffer)
{
    CDataBuffer data;
    EXPECT_EQ(buffer.takeData(data, true), nullptr);
    return bytesOf(data);
}

inline void fill(CDataBuffer& data, const Bytes& bytes)
{
    uint8_t* to = data.allocate(static_cast<int32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), to);
}

/// n bytes of a fixed pseudo-random sequence: incompressible test data.
inline Bytes noise(size_t n, uint32_t seed)
{
    std::mt19937 generator(seed);
    Bytes out(n);
    for (uint8_t& b : out)
        b = static_cast<uint8_t>(generator());
    return out;
}

/// An output stream whose every write fails.
class CFailingOutput : public COutputStream
{
public:
    CErrorChain* write(const void*, int32_t) override
    {
        return BRV_ERROR(CString::emptyString, "target refuses");
    }
};

/// A new empty folder under the system's temporary folder, removed with its contents.
class TempFolder
{
public:
    TempFolder()
    {
        std::random_device random;
        for (;;) {
            root = std::filesystem::temp_directory_path() / ("pw-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(root))
                break;
        }
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::string path(const std::string& name) const { return (root / name).string(); }
    const std::filesystem::path& folder() const { return root; }

private:
    std::filesystem::path root;
};

inline void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void writeFile(const std::string& path, const std::string& text)
{
    writeFile(path, Bytes(text.begin(), text.end()));
}

inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace brv::test
