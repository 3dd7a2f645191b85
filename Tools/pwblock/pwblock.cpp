// pwblock: packs a file's bytes as one compressed block, or unpacks a block's payload, with
// the framework's own block code, so that what it makes is exactly what the plug-in reads.
//
//   pwblock pack TAG IN OUT            writes IN's bytes as one block tagged TAG to OUT
//   pwblock unpack [--tag TAG] IN OUT  writes the payload of IN's block to OUT; with --tag
//                                      the block must carry TAG
//
// TAG is four characters ("aprs", "abnk", "alst", "dstr", "adat"). OUT is replaced only when
// everything succeeded. Exit status 0 on success, 1 on a failure (the error lines on
// stderr), 2 on a wrong command line.

#include <cstdio>
#include <cstring>

#include "Common/ToolSupport.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CFileReader.h"

namespace brv {

namespace {

const char* const kHelp =
    "pwblock packs a file's bytes as one compressed block, or unpacks a block's payload, with\n"
    "the plug-in's own block code, so that what it makes is exactly what the plug-in reads:\n"
    "stored presets, banks and settings are such blocks.\n"
    "\n"
    "Commands:\n"
    "  pwblock pack TAG IN OUT\n"
    "      Writes IN's bytes as one block tagged TAG to OUT. TAG is four characters, such as\n"
    "      aprs (a preset), abnk (a bank), alst (a bank list), dstr or adat (settings).\n"
    "  pwblock unpack [--tag TAG] IN OUT\n"
    "      Writes the payload of IN's block to OUT; with --tag the block must carry TAG.\n"
    "  pwblock --help\n"
    "      Shows this help (also -h or help).\n"
    "\n"
    "OUT is replaced only when everything succeeded. A failure prints its lines on standard\n"
    "error and exits with status 1; a wrong command line exits with status 2.\n"
    "\n"
    "Example:\n"
    "  pwblock unpack --tag abnk build/embedded/FactoryROM.cbf factory-bank.bin\n"
    "  pwblock pack abnk factory-bank.bin factory-bank.cbf\n";

int usage()
{
    std::fputs("usage: pwblock pack TAG IN OUT\n"
               "       pwblock unpack [--tag TAG] IN OUT\n"
               "TAG is four characters, such as aprs, abnk, alst, dstr or adat; pwblock --help says more.\n",
               stderr);
    return kExitUsage;
}

// The tag's four characters as the number whose little-endian bytes they are.
bool parseTag(const char* text, uint32_t* tag)
{
    if (std::strlen(text) != 4)
        return false;
    *tag = 0;
    for (int k = 3; k >= 0; --k)
        *tag = *tag << 8 | static_cast<uint8_t>(text[k]);
    return true;
}

int pack(uint32_t tag, const CString& in, const CString& out)
{
    CDataBuffer data;
    if (CErrorChain* chain = readWholeFile(in, data))
        return reportFailure(chain);
    if (CErrorChain* chain = writeBlockFile(out, data, tag))
        return reportFailure(chain);
    return kExitSuccess;
}

int unpack(const uint32_t* wantedTag, const CString& in, const CString& out)
{
    CDataBuffer payload;
    {
        CFileReader file;
        CErrorChain* chain = file.open(in, 0);
        uint32_t tag = 0;
        if (chain == nullptr && wantedTag == nullptr) {
            // Any tag: take the block's own, then read the block from its start.
            chain = file.readUInt32(&tag);
            if (chain == nullptr)
                chain = file.setPosition(0);
        }
        if (chain == nullptr)
            chain = file.readCompressedData(payload, wantedTag != nullptr ? *wantedTag : tag);
        if (chain != nullptr)
            return reportFailure(chain);
    }
    if (CErrorChain* chain = writeFile(out, payload.data(), payload.size()))
        return reportFailure(chain);
    return kExitSuccess;
}

int run(int argc, char** argv)
{
    if (asksForHelp(argc, argv))
        return printHelp(kHelp);
    uint32_t tag;
    if (argc == 5 && std::strcmp(argv[1], "pack") == 0) {
        if (!parseTag(argv[2], &tag))
            return usage();
        return pack(tag, utf8Text(argv[3]), utf8Text(argv[4]));
    }
    if (argc == 4 && std::strcmp(argv[1], "unpack") == 0)
        return unpack(nullptr, utf8Text(argv[2]), utf8Text(argv[3]));
    if (argc == 6 && std::strcmp(argv[1], "unpack") == 0 && std::strcmp(argv[2], "--tag") == 0) {
        if (!parseTag(argv[3], &tag))
            return usage();
        return unpack(&tag, utf8Text(argv[4]), utf8Text(argv[5]));
    }
    return usage();
}

} // namespace

} // namespace brv

int main(int argc, char** argv)
{
    return brv::run(argc, argv);
}
