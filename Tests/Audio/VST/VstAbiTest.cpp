// The numbers hosts match against: four-character codes as hosts pack them and the size of
// an arrangement record that holds more speakers than the declared eight.

#include <gtest/gtest.h>

#include <cstring>

#include "Audio/VST/VstAbi.h"

using namespace brv::vst;

// Each code is read from memory as a big-endian 32-bit word: the first character is the
// most significant byte, so the bytes of the word in network order spell the code.
TEST(VstAbi, FourCharacterCodesPutTheFirstCharacterInTheTopByte)
{
    struct Case { const char* code; uint32_t expected; };
    const Case cases[] = {
        {"VstP", 0x56737450u}, {"582k", 0x3538326Bu}, {"stCA", 0x73744341u},
        {"stCa", 0x73744361u}, {"Whee", 0x57686565u}, {"FUID", 0x46554944u},
        {"\xff\x80\x01\x00", 0xFF800100u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const int32_t packed = fourCC(c.code[0], c.code[1], c.code[2], c.code[3]);
        EXPECT_EQ(static_cast<uint32_t>(packed), c.expected);
        const unsigned char bigEndian[4] = {static_cast<unsigned char>(c.expected >> 24),
                                            static_cast<unsigned char>(c.expected >> 16),
                                            static_cast<unsigned char>(c.expected >> 8),
                                            static_cast<unsigned char>(c.expected)};
        EXPECT_EQ(std::memcmp(bigEndian, c.code, 4), 0);
    }
}

TEST(VstAbi, ArrangementBytesGrowBySpeakerRecords)
{
    EXPECT_EQ(speakerArrangementBytes(0), 8u);
    EXPECT_EQ(speakerArrangementBytes(8), sizeof(VstSpeakerArrangement));
    EXPECT_EQ(speakerArrangementBytes(32), 8u + 32u * 112u);
}
