// pwgfx: builds the embedded graphic sets from their readable sources in Gfx/, through the
// sets' own classes and write(), so that a set and the plug-in's reader never disagree.
//
//   pwgfx brushes SOURCE OUT        the brush set
//   pwgfx palette SOURCE OUT        one palette (colour scheme)
//   pwgfx imageset SOURCE OUT       one image set
//   pwgfx font SOURCE NAME OUT      the font NAME ("base.fnt") of the font source
//
// The source language is in GfxSource.h, each kind's commands in its builder's file. OUT is
// replaced only when everything succeeded; a source error names its file and line. The
// output depends on the source and the face files only, so two builds give the same bytes.
// Exit status 0 on success, 1 on a failure (the error lines on stderr), 2 on a wrong
// command line.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Common/ToolSupport.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "pwgfx/Builders.h"
#include "pwgfx/GfxSource.h"

namespace pwgfx {

int scaled(double length, double scale)
{
    return static_cast<int>(std::lround(length * scale));
}

} // namespace pwgfx

namespace {

const char* const kHelp =
    "pwgfx builds the editor's graphic sets from their readable sources in Gfx/ (the brush\n"
    "set, the palettes, the image sets and the fonts) with the sets' own code, so that a set\n"
    "and the plug-in's reader never disagree. Two builds of one source give the same bytes.\n"
    "\n"
    "Commands:\n"
    "  pwgfx brushes SOURCE OUT\n"
    "      Builds the brush set of SOURCE (Gfx/Brushes/...) into OUT.\n"
    "  pwgfx palette SOURCE OUT\n"
    "      Builds one palette, a colour scheme (Gfx/Palettes/...), into OUT.\n"
    "  pwgfx imageset SOURCE OUT\n"
    "      Builds one image set (Gfx/Imagesets/...) into OUT.\n"
    "  pwgfx font SOURCE NAME OUT\n"
    "      Builds the font NAME (as \"base.fnt\") of the font source (Gfx/Fonts/fonts.txt),\n"
    "      rasterised with FreeType from the system's fonts, into OUT.\n"
    "  pwgfx --help\n"
    "      Shows this help (also -h or help).\n"
    "\n"
    "OUT is replaced only when everything succeeded. A source error names its file and line;\n"
    "a failure exits with status 1, a wrong command line with status 2.\n"
    "\n"
    "Example:\n"
    "  pwgfx palette Gfx/Palettes/Military.txt Military.pal\n"
    "  pwgfx font Gfx/Fonts/fonts.txt base.fnt base.fnt\n";

int usage()
{
    std::fputs("usage: pwgfx brushes SOURCE OUT\n"
               "       pwgfx palette SOURCE OUT\n"
               "       pwgfx imageset SOURCE OUT\n"
               "       pwgfx font SOURCE NAME OUT\n",
               stderr);
    return brv::kExitUsage;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace brv;
    if (asksForHelp(argc, argv))
        return printHelp(kHelp);
    if (argc < 4)
        return usage();
    const std::string kind = argv[1];
    const bool isFont = kind == "font";
    if ((isFont && argc != 5) || (!isFont && argc != 4))
        return usage();
    const char* outPath = argv[argc - 1];

    CMemoryWriteBuffer out;
    CErrorChain* chain = nullptr;
    try {
        if (kind == "brushes")
            chain = pwgfx::buildBrushes(argv[2], out);
        else if (kind == "palette")
            chain = pwgfx::buildPalette(argv[2], out);
        else if (kind == "imageset")
            chain = pwgfx::buildImageSet(argv[2], out);
        else if (isFont)
            chain = pwgfx::buildFont(argv[2], argv[3], out);
        else
            return usage();
    } catch (const pwgfx::SourceError& error) {
        std::fprintf(stderr, "%s\n", error.message.c_str());
        return kExitFailure;
    }
    if (chain != nullptr)
        return reportFailure(chain);
    CDataBuffer bytes;
    if (CErrorChain* taken = out.takeData(bytes, false))
        return reportFailure(taken);
    if (CErrorChain* written = writeFile(utf8Text(outPath), bytes.data(), bytes.size()))
        return reportFailure(written);
    return kExitSuccess;
}
