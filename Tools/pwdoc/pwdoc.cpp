// pwdoc: compiles the XML source of an object document into the binary form the plug-in
// builds its object trees from, and prints a binary document back as XML source.
//
//   pwdoc SOURCE.xml OUT    compiles SOURCE.xml into OUT
//   pwdoc --dump DOC        prints DOC as XML source on stdout
//
// Exit status 0 on success, 1 on a failure (the message on stderr, naming the source line
// or the byte offset at fault), 2 on a wrong command line.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Common/ToolSupport.h"
#include "Core/Base/CDataBuffer.h"
#include "DocumentFormat.h"

namespace brv {

namespace {

const char* const kHelp =
    "pwdoc compiles the XML source of an object document (Documents/SharedData.xml,\n"
    "Documents/UserInterface.xml) into the binary form the plug-in builds its object trees\n"
    "from, and prints a binary document back as XML source.\n"
    "\n"
    "Commands:\n"
    "  pwdoc SOURCE.xml OUT\n"
    "      Compiles SOURCE.xml into OUT, which is replaced only when the whole source compiled.\n"
    "  pwdoc --dump DOC\n"
    "      Prints the binary document DOC as XML source on standard output.\n"
    "  pwdoc --help\n"
    "      Shows this help (also -h or help).\n"
    "\n"
    "A failure prints its message on standard error, naming the source line or the byte offset\n"
    "at fault, and exits with status 1; a wrong command line exits with status 2.\n"
    "\n"
    "Example:\n"
    "  pwdoc Documents/SharedData.xml SharedData.bin\n"
    "  pwdoc --dump SharedData.bin\n";

int usage()
{
    std::fputs("usage: pwdoc SOURCE.xml OUT\n"
               "       pwdoc --dump DOC\n"
               "pwdoc --help says more.\n",
               stderr);
    return kExitUsage;
}

int failWith(const char* file, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", file, message.c_str());
    return kExitFailure;
}

CErrorChain* readBytes(const char* path, std::vector<uint8_t>& bytes)
{
    CDataBuffer data;
    if (CErrorChain* chain = readWholeFile(utf8Text(path), data))
        return BRV_PASS(chain, CString::emptyString);
    bytes.assign(data.data(), data.data() + data.size());
    return nullptr;
}

CErrorChain* writeBytes(const char* path, const std::vector<uint8_t>& bytes)
{
    return writeFile(utf8Text(path), bytes.data(), static_cast<int32_t>(bytes.size()));
}

int compile(const char* sourcePath, const char* outPath)
{
    std::vector<uint8_t> source;
    if (CErrorChain* chain = readBytes(sourcePath, source))
        return reportFailure(chain);
    pwdoc::Node root;
    std::string error;
    if (!pwdoc::fromXml(std::string(source.begin(), source.end()), root, error))
        return failWith(sourcePath, error);
    std::vector<uint8_t> document;
    if (!pwdoc::compileDocument(root, document, error))
        return failWith(sourcePath, error);
    if (document.size() > INT32_MAX)
        return failWith(sourcePath, "document above 2 GiB");
    if (CErrorChain* chain = writeBytes(outPath, document))
        return reportFailure(chain);
    return kExitSuccess;
}

int dump(const char* path)
{
    std::vector<uint8_t> bytes;
    if (CErrorChain* chain = readBytes(path, bytes))
        return reportFailure(chain);
    pwdoc::Node root;
    std::string error;
    if (!pwdoc::readDocument(bytes, root, error))
        return failWith(path, error);
    std::string xml = pwdoc::toXml(root);
    // A dump cut short by a full disk or a closed pipe must not pass for a whole one.
    if (std::fwrite(xml.data(), 1, xml.size(), stdout) != xml.size() || std::fflush(stdout) != 0)
        return failWith(path, std::string("unable to write the dump to standard output: ") + std::strerror(errno));
    return kExitSuccess;
}

} // namespace

} // namespace brv

int main(int argc, char** argv)
{
    if (brv::asksForHelp(argc, argv))
        return brv::printHelp(brv::kHelp);
    if (argc == 3 && std::strcmp(argv[1], "--dump") == 0)
        return brv::dump(argv[2]);
    if (argc == 3 && argv[1][0] != '-')
        return brv::compile(argv[1], argv[2]);
    return brv::usage();
}
