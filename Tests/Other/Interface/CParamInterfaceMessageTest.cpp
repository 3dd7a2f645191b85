// Messages built in a sender's kept room: the same bytes as a message of its own, nothing
// taken from the allocator once the room has grown, and a message made while the room
// serves another builds apart without disturbing it.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Core/Base/CAllocator.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CString.h"
#include "Other/Interface/CParamInterfaceMessage.h"

namespace {

using namespace brv;

std::vector<uint8_t> bytesOf(const CDataBuffer& block)
{
    return std::vector<uint8_t>(block.data(), block.data() + block.size());
}

// A message as the value writes build it: command, two numbers, a double and a text.
void fill(CParamInterfaceMessage& message, int32_t id, double value)
{
    message.putInt32(id);
    message.putUInt32(7);
    message.putDouble(value);
    message.putString(CString("a text of some length, as a name is"));
}

std::vector<uint8_t> plainBytes(int32_t id, double value)
{
    CParamInterfaceMessage message(CString("change-param"));
    fill(message, id, value);
    return bytesOf(message.block());
}

TEST(CParamInterfaceMessage, AMessageInAKeptRoomHasTheBytesOfAPlainOneAndStopsAllocating)
{
    CParamInterfaceMessage::CKeptRoom room;
    for (int round = 0; round < 3; ++round) {
        CParamInterfaceMessage message(CString("change-param"), room);
        fill(message, round, 0.25 * round);
        EXPECT_EQ(bytesOf(message.block()), plainBytes(round, 0.25 * round)) << round;
    }
    CAllocationProbe::startOnThisThread();
    for (int round = 0; round < 100; ++round) {
        CParamInterfaceMessage message(CString("change-param"), room);
        fill(message, round, 0.5);
        (void)message.block();
    }
    const int64_t requests = CAllocationProbe::requestCount();
    CAllocationProbe::stop();
    EXPECT_EQ(requests, 0);
}

TEST(CParamInterfaceMessage, AMessageMadeWhileTheRoomServesAnotherBuildsApart)
{
    CParamInterfaceMessage::CKeptRoom room;
    CParamInterfaceMessage outer(CString("change-param"), room);
    fill(outer, 1, 0.5);
    {
        // A send nested in the outer one's (an answer handled before the send returns).
        CParamInterfaceMessage inner(CString("change-param"), room);
        fill(inner, 2, 0.75);
        EXPECT_EQ(bytesOf(inner.block()), plainBytes(2, 0.75));
    }
    fill(outer, 3, 1.0);
    CParamInterfaceMessage expected(CString("change-param"));
    fill(expected, 1, 0.5);
    fill(expected, 3, 1.0);
    EXPECT_EQ(bytesOf(outer.block()), bytesOf(expected.block()));
}

TEST(CParamInterfaceMessage, AGrownMessageStillComesWholeAndTheRoomServesTheNext)
{
    CParamInterfaceMessage::CKeptRoom room;
    std::vector<uint8_t> large;
    {
        CParamInterfaceMessage message(CString("update-param-info"), room);
        CParamInterfaceMessage plain(CString("update-param-info"));
        for (int32_t i = 0; i < 3000; ++i) {
            message.putInt32(i);
            plain.putInt32(i);
        }
        large = bytesOf(plain.block());
        EXPECT_EQ(bytesOf(message.block()), large) << "past its first chunk";
    }
    CParamInterfaceMessage message(CString("x"), room);
    message.putInt32(5);
    CParamInterfaceMessage plain(CString("x"));
    plain.putInt32(5);
    EXPECT_EQ(bytesOf(message.block()), bytesOf(plain.block())) << "nothing of the long one left";
}

} // namespace
