/*
 * Checks a converter that takes its value names from a preset list in a store instead of from an
 * attribute. The list is read while the converter is created, so each test registers embedded data
 * or writes a user file before that point. A user file is preferred; if it is damaged, the
 * embedded list replaces it and the log says so, whereas a damaged embedded list makes the
 * creation fail. Items registered here stay apart by using a different name in each test.
 */
#include "Audio/Presets/CAudioParamConverterPreset.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Audio/Presets/CAudioPresetBank.h"
#include "Audio/Support/ParamTestSupport.h"
#include "ConverterTestEnvironment.h"
#include "Support/TestSupport.h"

using namespace pwtest;
using paramtest::Bytes;
using paramtest::SharedConverters;
using paramtest::setRange;
using paramtest::textOf;

namespace brv {
namespace {

constexpr uint32_t kListTag = CAudioPresetBank::kListBlockTag;

CAudioParamConverterPreset* makePreset(SharedConverters& shared, const char* storeName)
{
    // A null name leaves the attribute out altogether, which is a different case from an empty
    // one.
    if (storeName == nullptr)
        return paramtest::create<CAudioParamConverterPreset>(shared.paramcvt, "audio:cvt-preset", "procmode", {});
    return paramtest::create<CAudioParamConverterPreset>(shared.paramcvt, "audio:cvt-preset", "procmode",
                                                         {{"store-name", storeName}});
}

// Collects the text of each whole number from minimum to maximum, both included. The limits are
// cut to integers for the loop, so callers pass whole numbers.
std::vector<std::string> texts(const CAudioParamConverterPreset& converter, double minimum, double maximum,
                               int32_t mode)
{
    CAudioParamInfo info;
    // setRange takes a non-const converter, hence the cast; the texts themselves are read through
    // the const reference.
    setRange(info, const_cast<CAudioParamConverterPreset*>(&converter), minimum, maximum);
    std::vector<std::string> out;
    for (int value = static_cast<int>(minimum); value <= static_cast<int>(maximum); ++value)
        out.push_back(textOf(converter, info, value, mode));
    return out;
}

void writeUserFile(const std::string& name, const Bytes& bytes)
{
    // Binary mode keeps the bytes unaltered on Windows, and truncation removes a longer file from
    // an earlier run. The stream closes when the function returns, so the data is on hand before a
    // converter looks for it.
    std::ofstream file(paramtest::productUserFolder() + name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(CAudioParamConverterPreset, NamesTheProcessingModesAfterTheEmbeddedList)
{
    paramtest::registerProcessingModeList();
    SharedConverters shared;
    CAudioParamConverterPreset* converter = makePreset(shared, "procmode-presets");
    ASSERT_NE(converter, nullptr);
    // The list has five names, so the values 5 to 7 have none and read "Reserve". No entry has a
    // separate short form, which is why the four modes agree.
    const std::vector<std::string> expected = {"Mellow", "LF Focus", "HF Focus", "Round", "Sharp",
                                               "Reserve", "Reserve", "Reserve"};
    for (int32_t mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(texts(*converter, 0, 7, mode), expected);
    }
    CAudioParamInfo info;
    setRange(info, converter, 0, 7);
    // 0.5 * 7 = 3.5.
    EXPECT_EQ(converter->normalizedToValue(info, 0, 0.5), 4) << "3.5 rounds up";
    EXPECT_EQ(converter->valueToNormalized(info, 0, 7), 1);
    bool ok = false;
    EXPECT_EQ(converter->textToValueClamped(info, 0, CString("9"), &ok), 7);
    EXPECT_TRUE(ok);
    EXPECT_EQ(converter->textToValueClamped(info, 0, CString("Sharp"), &ok), 0) << "names are not read back";
    EXPECT_FALSE(ok);
    // Numbers follow the same rules as for other named values, so #A is hexadecimal 10, and no
    // range is applied here.
    EXPECT_EQ(converter->textToValue(info, 0, CString("#A"), &ok), 10);
    EXPECT_TRUE(ok);
}

TEST(CAudioParamConverterPreset, WithoutAListEveryValueReadsReserve)
{
    SharedConverters shared;
    // This list exists and can be read, but its bank count is 0, so the entry behind it must not
    // appear.
    paramtest::registerEmbedded(
        "AppDataLocal_pwtest-no-banks",
        paramtest::compressedBlock(paramtest::presetListPayload(0, {"582k1:Never"}), kListTag));
    // The four names stand for an absent attribute, an empty one, an item that does not exist and
    // a list without banks. All of them create a converter successfully, and its values read
    // "Reserve" rather than showing numbers.
    for (const char* storeName : {static_cast<const char*>(nullptr), "", "pwtest-nowhere", "pwtest-no-banks"}) {
        SCOPED_TRACE(storeName == nullptr ? "(absent)" : storeName);
        CAudioParamConverterPreset* converter = makePreset(shared, storeName);
        ASSERT_NE(converter, nullptr);
        EXPECT_EQ(converter->stateNames.count(), 0);
        EXPECT_EQ(texts(*converter, 0, 2, 0), (std::vector<std::string>{"Reserve", "Reserve", "Reserve"}));
    }
}

TEST(CAudioParamConverterPreset, TheShortFormIsThePartAfterASemicolon)
{
    SharedConverters shared;
    // The text up to the first colon is not part of the name. The full form keeps its semicolons,
    // while the short form is the second part that is not empty: "a;;b;c" gives "b". Without a
    // semicolon the full name serves for both.
    paramtest::registerEmbedded(
        "AppDataLocal_pwtest-short-forms",
        paramtest::compressedBlock(
            paramtest::presetListPayload(2, {"582k1:Mellow;Mlw", "Plain name", "BVIO:a;;b;c", "x:Long name here"}),
            kListTag));
    CAudioParamConverterPreset* converter = makePreset(shared, "pwtest-short-forms");
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(texts(*converter, 0, 3, 0),
              (std::vector<std::string>{"Mellow;Mlw", "Plain name", "a;;b;c", "Long name here"}));
    EXPECT_EQ(texts(*converter, 0, 3, 2), (std::vector<std::string>{"Mlw", "Plain name", "b", "Long name here"}))
        << "short forms from a list are not cut to 7 characters";
}

TEST(CAudioParamConverterPreset, ANameBeginningWithASlashReadsTheSharedStore)
{
    SharedConverters shared;
    // The slash selects the item whose key starts with AppDataGlobal_; without it the key starts
    // with AppDataLocal_. Only the first key is registered, so the two converters below must get
    // different results from the same item name.
    paramtest::registerEmbedded(
        "AppDataGlobal_pwtest-routing",
        paramtest::compressedBlock(paramtest::presetListPayload(1, {"BVIO:Default Stereo", "BVIO:Dual Mono"}),
                                   kListTag));
    CAudioParamConverterPreset* global = makePreset(shared, "/pwtest-routing");
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(texts(*global, 0, 1, 0), (std::vector<std::string>{"Default Stereo", "Dual Mono"}));

    CAudioParamConverterPreset* local = makePreset(shared, "pwtest-routing");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->stateNames.count(), 0) << "the product's store has no such list";
}

TEST(CAudioParamConverterPreset, ADamagedUserListFallsBackToTheEmbeddedListAndIsLogged)
{
    SharedConverters shared;
    // A well-formed block whose list says one bank but ends inside it, and a block that
    // cannot be decompressed (the store answers that one with no data at all).
    Bytes cut = paramtest::presetListPayload(1, {"582k1:Lost", "582k1:Lost too"});
    // The cut is made before compression, so the block itself stays intact and the fault shows
    // only when the list is read.
    cut.resize(cut.size() - 6);
    Bytes broken = paramtest::compressedBlock(paramtest::presetListPayload(1, {"582k1:Lost"}), kListTag);
    // Here the damage comes after compression, so unpacking already fails.
    broken.resize(broken.size() - 6);
    broken[14] ^= 0x5A;
    struct Case
    {
        const char* item;
        Bytes userFile;
        bool reasonFollows;   // the list was read and refused, with the reader's lines
    };
    const Case cases[] = {
        {"pwtest-damaged", paramtest::compressedBlock(cut, kListTag), true},
        {"pwtest-broken-block", broken, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // The embedded names differ from those in the user file, so the texts show which of the
        // two lists was used.
        paramtest::registerEmbedded(
            ("AppDataLocal_" + std::string(c.item)).c_str(),
            paramtest::compressedBlock(paramtest::presetListPayload(1, {"582k1:Kept", "582k1:Also kept"}), kListTag));
        writeUserFile(c.item, c.userFile);

        LogCapture log;
        CAudioParamConverterPreset* converter = makePreset(shared, c.item);
        ASSERT_NE(converter, nullptr) << "the document goes on building";
        EXPECT_EQ(texts(*converter, 0, 2, 0), (std::vector<std::string>{"Kept", "Also kept", "Reserve"}));
        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines[0], "Preset list '" + std::string(c.item) +
                                    "' cannot be read; the embedded list is used instead. // " +
                                    str(converter->fullName));
        // Only a list that was unpacked and then refused adds lines from the reader; with no data
        // there is nothing to read and no reason to report.
        EXPECT_EQ(paramtest::hasLine(log.lines, "Sources/Audio/Presets/CAudioParamConverterPreset( ", ""),
                  c.reasonFollows);
    }
}

TEST(CAudioParamConverterPreset, ADamagedUserListWithoutAnEmbeddedListLeavesNoNames)
{
    SharedConverters shared;
    // The block is well formed, but its five bytes do not hold a complete list. Nothing is
    // embedded under this name, so the converter is still created, just without names.
    writeUserFile("pwtest-damaged-alone", paramtest::compressedBlock(Bytes{1, 0, 0, 0, 9}, kListTag));
    LogCapture log;
    CAudioParamConverterPreset* converter = makePreset(shared, "pwtest-damaged-alone");
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(texts(*converter, 0, 1, 0), (std::vector<std::string>{"Reserve", "Reserve"}));
    EXPECT_FALSE(log.lines.empty());
}

TEST(CAudioParamConverterPreset, ADamagedEmbeddedListFailsTheBuild)
{
    SharedConverters shared;
    Bytes cut = paramtest::presetListPayload(1, {"582k1:Half"});
    cut.resize(cut.size() - 2);
    // The embedded list is the last source, so its damage is an error returned to the caller
    // instead of a logged fallback.
    paramtest::registerEmbedded("AppDataLocal_pwtest-broken-default", paramtest::compressedBlock(cut, kListTag));
    CErrorChain* error = nullptr;
    LogCapture log;
    EXPECT_EQ(paramtest::tryCreate<CAudioParamConverterPreset>(shared.paramcvt, "audio:cvt-preset", "broken",
                                                               {{"store-name", "pwtest-broken-default"}}, &error),
              nullptr);
    EXPECT_FALSE(paramtest::hasLine(log.lines, "Preset list", "")) << "no other list to fall back on";
    std::vector<std::string> lines = takeLines(error);
    EXPECT_TRUE(paramtest::hasLine(lines, "Sources/Audio/Presets/CAudioParamConverterPreset( ",
                                   " ) // audio.paramcvt.broken"));
}

TEST(CAudioParamConverterPreset, AListShorterThanItsBankCountFails)
{
    SharedConverters shared;
    // The list ends before its bank count is complete, so reading fails before the first bank.
    paramtest::registerEmbedded("AppDataLocal_pwtest-three-bytes",
                                paramtest::compressedBlock(Bytes{1, 0, 0}, kListTag));
    CErrorChain* error = nullptr;
    paramtest::tryCreate<CAudioParamConverterPreset>(shared.paramcvt, "audio:cvt-preset", "short",
                                                     {{"store-name", "pwtest-three-bytes"}}, &error);
    std::vector<std::string> lines = takeLines(error);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(paramtest::hasLine(lines, "Sources/Audio/Presets/CAudioParamConverterPreset( ",
                                   " ) // audio.paramcvt.short"));
}

} // namespace
} // namespace brv
