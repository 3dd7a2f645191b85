// The converters of the product's shared document, built from the embedded document with
// the product's type table.

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "Audio/Values/CAudioParamInfo.h"
#include "Audio/Support/ParamTestSupport.h"
#include "ConverterTestEnvironment.h"
#include "Core/Streams/CEmbeddedFiles.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Product/TypeRegistryTable.h"
#include "Support/TestSupport.h"

using namespace pwtest;
using paramtest::setRange;
using paramtest::textOf;

namespace brv {
namespace {

// The product's shared document, built into a shared root of its own for the scope.
class ProductSharedDocument
{
public:
    // The current shared root is saved in the initializer, before the body replaces it, so that
    // the destructor can put it back. Objects of this class must therefore end in the reverse
    // order of their creation, as nested scopes do.
    ProductSharedDocument() : previous(sharedRootObject())
    {
        static std::once_flag once;
        std::call_once(once, [] {
            // The table ends at the first row whose factory is null. Creators are registered for
            // the process and not for one root, hence the once flag around the loop. Deleting each
            // result frees an error if one is returned.
            for (const CTypeRegistryRow* row = punchwright::kTypeRegistry; row->factory != nullptr; ++row)
                delete CObject::registerCreator(CString(row->typeName), row->factory, row->builder);
            registerEmbeddedFileTable();
        });
        // Registered after the product's table, so that it stands in for the list until the
        // library embeds its own.
        paramtest::registerProcessingModeList();
        root = new CObject();
        root->makeRoot();
        // The new root is installed before the document is loaded, so that lookups through the
        // shared root during loading reach this tree and not the previous one.
        setSharedRootObject(root);
        CErrorChain* error = root->loadDocument(CString("SharedData.xml"), true);
        // GoogleTest's fatal ASSERT macros cannot be used in a constructor, so a failed load is
        // only recorded here with its first error line. The test goes on until its own check of
        // the found pointers stops it.
        EXPECT_EQ(error, nullptr) << (error != nullptr ? takeLines(error).front() : std::string());
    }
    ~ProductSharedDocument()
    {
        // The old root goes back first, so the shared root pointer does not refer to this tree
        // while it is being destroyed.
        setSharedRootObject(previous);
        destroyObject(root);
    }

    // Looks up a path and checks the type at the same time: a missing object and one of another
    // type both give null. The failure is recorded with the path but does not end the test,
    // because a function that returns a value cannot use ASSERT. Callers must check the pointer
    // before using it.
    template <class T>
    T* find(const char* path)
    {
        T* found = dynamic_cast<T*>(root->findObject(CString(path)));
        EXPECT_NE(found, nullptr) << path;
        return found;
    }

    // Borrowed: it is only remembered and put back, not destroyed here.
    CObject* previous;
    // Owned by this object. The converters returned by find belong to its tree, so they must not
    // be used after the scope ends.
    CObject* root;
};

TEST(SharedDataConverters, TheDocumentDeclaresTheConvertersByPath)
{
    ProductSharedDocument document;
    auto* gain = document.find<CAudioParamConverterGain>("shared::audio.paramcvt.gain");
    auto* freq = document.find<CAudioParamConverterFreq>("shared::audio.paramcvt.freq");
    auto* time = document.find<CAudioParamConverterTime>("shared::audio.paramcvt.time");
    auto* real = document.find<CAudioParamConverterReal>("shared::audio.paramcvt.real");
    auto* percent = document.find<CAudioParamConverterPercent>("shared::audio.paramcvt.percent");
    auto* bw = document.find<CAudioParamConverterBW>("shared::audio.paramcvt.bw");
    auto* ratio = document.find<CAudioParamConverterRatio>("shared::audio.paramcvt.ratio");
    auto* text = document.find<CAudioParamConverterText>("shared::audio.paramcvt.text");
    auto* plain = document.find<CAudioParamConverterEnum>("shared::audio.paramcvt.enum");
    auto* enable = document.find<CAudioParamConverterEnum>("shared::audio.paramcvt.enum-enable");
    auto* oversampling = document.find<CAudioParamConverterEnum>("shared::audio.paramcvt.enum-oversampling");
    auto* filters = document.find<CAudioParamConverterEnum>("shared::audio.paramcvt.enum-filters-std");
    auto* mainAlgo = document.find<CAudioParamConverterEnum>("shared::audio.paramcvt-mainalgo");
    auto* procMode = document.find<CAudioParamConverterPreset>("shared::audio.paramcvt-procmode");
    // One check is enough for all the pointers, because find has already reported the path of each
    // one that failed.
    ASSERT_TRUE(gain && freq && time && real && percent && bw && ratio && text && plain && enable && oversampling &&
                filters && mainAlgo && procMode);

    EXPECT_EQ(str(gain->label), "dB");
    EXPECT_EQ(gain->decimals, 1);
    EXPECT_EQ(str(freq->label), "Hz");
    EXPECT_EQ(str(time->label), "ms");
    // A scale of 0.001 keeps values in seconds and texts in milliseconds, in line with the label
    // ms.
    EXPECT_EQ(time->scale, 0.001);
    EXPECT_FALSE(time->isLog);
    EXPECT_FALSE(time->isExact);
    EXPECT_EQ(time->isPrecise, 0);
    EXPECT_FALSE(time->isDiscrete);
    EXPECT_EQ(str(real->label), "");
    EXPECT_EQ(real->decimals, 2);
    EXPECT_EQ(str(percent->label), "%");
    EXPECT_EQ(str(bw->label), "Oct");
    EXPECT_EQ(ratio->decimals, 2);
    EXPECT_TRUE(text->isDiscrete);
    // The plain enum converter comes without state names, unlike the enable, oversampling and
    // filter converters checked below.
    EXPECT_EQ(plain->stateNames.count(), 0);
    // The casts give the pointers one common type, without which the braced list could not be
    // deduced for the loop.
    for (CAudioParamConverter* discrete : {static_cast<CAudioParamConverter*>(plain), static_cast<CAudioParamConverter*>(enable),
                                           static_cast<CAudioParamConverter*>(oversampling),
                                           static_cast<CAudioParamConverter*>(filters),
                                           static_cast<CAudioParamConverter*>(mainAlgo),
                                           static_cast<CAudioParamConverter*>(procMode)})
        EXPECT_TRUE(discrete->isDiscrete) << str(discrete->fullName);
    EXPECT_EQ(enable->stateNames.count(), 2);
    EXPECT_EQ(oversampling->stateNames.count(), 5);
    EXPECT_EQ(filters->stateNames.count(), 6);
    EXPECT_EQ(str(filters->shortStateNames[3]), "Hi-shlf");
    EXPECT_EQ(str(mainAlgo->shortStateNames[1]), "Precise");
}

TEST(SharedDataConverters, TheDocumentsConvertersGiveTheProductsTexts)
{
    ProductSharedDocument document;
    auto* gain = document.find<CAudioParamConverterGain>("shared::audio.paramcvt.gain");
    auto* time = document.find<CAudioParamConverterTime>("shared::audio.paramcvt.time");
    auto* ratio = document.find<CAudioParamConverterRatio>("shared::audio.paramcvt.ratio");
    auto* procMode = document.find<CAudioParamConverterPreset>("shared::audio.paramcvt-procmode");
    ASSERT_TRUE(gain && time && ratio && procMode);

    CAudioParamInfo info;
    setRange(info, gain, 0.125, 8);
    // A factor of 0.5 is 20 * log10(0.5) = -6.0206 dB. The standard mode shows one decimal, the
    // compact mode 1 none and mode 3 two.
    EXPECT_EQ(textOf(*gain, info, 0.5), "-6.0");
    EXPECT_EQ(textOf(*gain, info, 0.5, 1), "-6");
    EXPECT_EQ(textOf(*gain, info, 0.5, 3), "-6.02");
    setRange(info, time, 0.0001, 0.5);
    // 0.0999 s is 99.9 ms, which rounds to 100 without decimals. The compact text on the next line
    // gives it in seconds, marked with a star.
    EXPECT_EQ(textOf(*time, info, 0.0999), "100");
    EXPECT_EQ(textOf(*time, info, 0.0999, 1), "0.1*");
    setRange(info, ratio, 0.999, 0.05);
    // The value is the inverse of the ratio, 1 / 20 = 0.05, and the ":1" may be left out.
    EXPECT_EQ(ratio->textToValue(info, 0, CString("20:1"), nullptr), 0.05);
    EXPECT_EQ(ratio->textToValue(info, 0, CString("20"), nullptr), 0.05);
    // The range runs past the five presets of the registered list. Values count from 0, so 4 is
    // the last preset, and 5, which has none, shows as Reserve.
    setRange(info, procMode, 0, 7);
    EXPECT_EQ(textOf(*procMode, info, 0), "Mellow");
    EXPECT_EQ(textOf(*procMode, info, 4), "Sharp");
    EXPECT_EQ(textOf(*procMode, info, 5), "Reserve");
}

} // namespace
} // namespace brv
