/*
 * Checks the converter that shows a value as the text of an item in a CAudioParamData list.
 * Showing picks the item by the rounded value, and reading takes no meaning from the text: it
 * reports success and gives 0.
 */
#include "Audio/Values/Converters/CAudioParamConverterText.h"

#include <gtest/gtest.h>

#include "Audio/Support/ParamTestSupport.h"
#include "Support/TestSupport.h"

using namespace pwtest;
using paramtest::SharedConverters;
using paramtest::setRange;

namespace brv {
namespace {

TEST(CAudioParamConverterText, ShowsTheTextOfTheItemTheValueNames)
{
    SharedConverters shared;
    CAudioParamInfo info;
    setRange(info, shared.text, 0, 8388608);
    CAudioParamData items;
    items.addString(CString("L"));
    items.addString(CString("R"));
    items.addString(make16(u"IN\u2083"));
    items.addString(CString("C"));
    items.addRaw();
    const struct
    {
        double value;
        const char* shown;
    } cases[] = {{3.4, "16:IN\\u2083"}, {3.5, "8:C"}, {1, "8:L"}, {5, "8:"}, {0, "8:"}, {42, "8:"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        for (int32_t mode : {0, 1, 2, 3}) {
            // The old content shows that the output is replaced even when no item matches.
            CString out("stale");
            shared.text->valueToText(info, 0, out, c.value, items, mode);
            EXPECT_EQ(show(out), c.shown);
        }
    }
}

TEST(CAudioParamConverterText, ParsingAcceptsEveryTextAsZero)
{
    SharedConverters shared;
    CAudioParamInfo info;
    setRange(info, shared.text, 0, 8388608);
    for (const char* text : {"", "Drums", "12"}) {
        SCOPED_TRACE(text);
        bool ok = false;
        EXPECT_EQ(shared.text->textToValueClamped(info, 0, CString(text), &ok), 0.0);
        EXPECT_TRUE(ok);
        ok = false;
        EXPECT_EQ(shared.text->textToValue(info, 0, CString(text), &ok), 0.0);
        EXPECT_TRUE(ok);
    }
}

} // namespace
} // namespace brv
