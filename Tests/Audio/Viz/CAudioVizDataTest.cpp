/*
 * Pins down the stored form of the viz packets and what reading, resizing and cloning do to them.
 * Packets come from create(), are filled in, and pass through entryOf, which saves them behind an
 * 8-byte head of kind and length. The result is compared with bytes built by hand or fed back
 * through a CMemoryReader. The calls save, readPacket and load return null on success, so the
 * tests check that before they look at the outcome. Whole entries are compared instead of single
 * fields, so a new stored field also needs its place in the expected bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Audio/Support/StoredFormBytes.h"
#include "Audio/Viz/CAudioVizData.h"
#include "Audio/Viz/CAudioVizDataInfo.h"
#include "Audio/Viz/CAudioVizDataMeter.h"
#include "Audio/Viz/CAudioVizDataRGB.h"
#include "Audio/Viz/CAudioVizDataSpectrum.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Support/TestSupport.h"

using namespace brv;
using pwtest::ByteBuilder;
using pwtest::Bytes;

namespace {

// Releases a packet at the end of a scope, the way every owner gives one back.
struct Held
{
    // Stays null in a holder that readPacket is to fill through its address.
    CAudioVizData* packet = nullptr;
    // Runs for a null packet too. Keep one Held per packet, since a copy of the struct would hand
    // the same pointer to releasePacket a second time.
    ~Held() { CAudioVizData::releasePacket(packet); }
};

// The packet entry a writer frames a packet with: kind, length, then the stored form.
Bytes entryOf(const CAudioVizData& packet)
{
    // The form is saved into a buffer of its own first, because the head needs its length before
    // the bytes themselves can follow.
    CMemoryWriteBuffer form;
    EXPECT_EQ(packet.save(form), nullptr);
    const Bytes stored = pwtest::takeWritten(form);
    return ByteBuilder().u32(packet.kind).u32(static_cast<uint32_t>(stored.size())).raw(stored).bytes;
}

// The base part written field by field from the layout, independently of the packet code.
ByteBuilder baseBytes(int32_t channel, int32_t group, int32_t band, double time, int32_t slot)
{
    // Three 4-byte integers, an 8-byte time at offset 12 and the 4-byte slot at offset 20 make 24
    // bytes. Negative values go in as two's complement, so a slot of -1 is stored as 0xFFFFFFFF.
    ByteBuilder b;
    b.u32(static_cast<uint32_t>(channel)).u32(static_cast<uint32_t>(group)).u32(static_cast<uint32_t>(band));
    b.real(time).u32(static_cast<uint32_t>(slot));
    return b;
}

// Leaves kind alone, which create() has already set for the class.
void setBase(CAudioVizData& p, int32_t channel, int32_t group, int32_t band, double time, int32_t slot)
{
    p.channel = channel;
    p.group = group;
    p.band = band;
    p.time = time;
    p.slot = slot;
}

} // namespace

TEST(CAudioVizData, EveryKindsEntryMatchesItsLayoutByteForByte)
{
    Held meter{CAudioVizDataMeter::create()};
    auto* m = static_cast<CAudioVizDataMeter*>(meter.packet);
    // The base fields get different values, so two fields stored in the wrong order would change
    // the bytes.
    setBase(*m, 2, 1, 0, 1.5, -1);
    m->value1 = 0.25;
    m->value2 = 0.5;

    Held info{CAudioVizDataInfo::create()};
    auto* i = static_cast<CAudioVizDataInfo*>(info.packet);
    setBase(*i, 0, 3, 1, 2.0, 4);
    i->text = pwtest::make16(u"Gr\u00fcn");   // "ü" is two UTF-8 bytes
    // Four different bytes make a change of byte order visible.
    i->number = 0xA1B2C3D4u;

    // Left as create() makes it: the expected row shows the defaults, all zero except a slot of
    // -1.
    Held emptyInfo{CAudioVizDataInfo::create()};

    Held spectrum{CAudioVizDataSpectrum::create()};
    auto* s = static_cast<CAudioVizDataSpectrum*>(spectrum.packet);
    setBase(*s, -1, 7, 2, 0.125, 47);
    // The count comes first, as it makes the room that values() is written through.
    ASSERT_TRUE(s->setCount(2));
    s->values()[0] = -1.0;
    s->values()[1] = 3.0;
    s->scalar1 = 0.5;
    s->integer1 = -7;
    s->integer2 = 9;
    // Far below the range of a float, so a detour through single precision would store 0 instead.
    s->scalar2 = 1e-300;

    Held emptySpectrum{CAudioVizDataSpectrum::create()};

    Held rgb{CAudioVizDataRGB::create()};
    auto* c = static_cast<CAudioVizDataRGB*>(rgb.packet);
    c->red = 0.1;
    c->green = 0.2;
    c->blue = 0.3;

    Held base{CAudioVizData::create()};
    setBase(*base.packet, 5, 6, 7, 8.0, 9);

    // The lengths add up from the 24-byte base. Info adds a 4-byte text length, the text and a
    // 4-byte number: 24 + 4 + 5 + 4 = 37 for the five UTF-8 bytes. A spectrum adds a count, its
    // values, a real, two integers and a real: 24 + 4 + 8 + 4 + 4 + 8 = 52, plus 8 for each value,
    // so 68 for two.
    const struct
    {
        const char* what;
        const CAudioVizData* packet;
        Bytes expected;
    } cases[] = {
        {"meter: 40 bytes in a 48-byte entry", m,
         ByteBuilder().u32(0).u32(40).raw(baseBytes(2, 1, 0, 1.5, -1).real(0.25).real(0.5).bytes).bytes},
        {"info: text counted in UTF-8 bytes", i,
         ByteBuilder().u32(1).u32(32 + 5).raw(baseBytes(0, 3, 1, 2.0, 4).str("Gr\xc3\xbcn").u32(0xA1B2C3D4u).bytes)
             .bytes},
        {"info with an empty text: 32 bytes", emptyInfo.packet,
         ByteBuilder().u32(1).u32(32).raw(baseBytes(0, 0, 0, 0.0, -1).u32(0).u32(0).bytes).bytes},
        {"spectrum of 2 values", s,
         ByteBuilder().u32(3).u32(52 + 16)
             .raw(baseBytes(-1, 7, 2, 0.125, 47).u32(2).real(-1.0).real(3.0).real(0.5).u32(static_cast<uint32_t>(-7))
                      .u32(9).real(1e-300).bytes)
             .bytes},
        {"spectrum of 0 values: 52 bytes", emptySpectrum.packet,
         ByteBuilder().u32(3).u32(52).raw(baseBytes(0, 0, 0, 0.0, -1).u32(0).real(0).u32(0).u32(0).real(0).bytes)
             .bytes},
        {"colour: 48 bytes", c,
         ByteBuilder().u32(4).u32(48).raw(baseBytes(0, 0, 0, 0.0, -1).real(0.1).real(0.2).real(0.3).bytes).bytes},
        {"base packet: kind 2, 24 bytes", base.packet,
         ByteBuilder().u32(2).u32(24).raw(baseBytes(5, 6, 7, 8.0, 9).bytes).bytes},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(entryOf(*row.packet), row.expected);
    }
    // Checks the size as a plain number, 8 bytes of head plus 40 of stored form, independently of
    // ByteBuilder.
    EXPECT_EQ(entryOf(*m).size(), 48u);
}

// A kind that readPacket makes no packet for is not an error: the call succeeds, hands out null
// and leaves the reader at the next entry, which only works if it moves on by the stored length.
TEST(CAudioVizData, ReadPacketRecreatesEachKindAndPassesOverTheOthers)
{
    Held meter{CAudioVizDataMeter::create()};
    auto* m = static_cast<CAudioVizDataMeter*>(meter.packet);
    setBase(*m, 2, 1, 3, 1.5, 11);
    m->value1 = 0.25;
    m->value2 = -0.5;
    Held info{CAudioVizDataInfo::create()};
    static_cast<CAudioVizDataInfo*>(info.packet)->text = CString("snare");
    static_cast<CAudioVizDataInfo*>(info.packet)->number = 17;
    Held rgb{CAudioVizDataRGB::create()};
    static_cast<CAudioVizDataRGB*>(rgb.packet)->green = 0.75;

    // Kind 2 with its 24 bytes and kind 5 with 40 bytes (past the 32-byte stack room) stand
    // between the packets the reader makes.
    const Bytes stream = ByteBuilder()
                             .raw(entryOf(*m))
                             .u32(2).u32(24).raw(Bytes(24, 0xEE))
                             .raw(entryOf(*info.packet))
                             .u32(5).u32(40).raw(Bytes(40, 0xDD))
                             .raw(entryOf(*rgb.packet))
                             .bytes;
    CMemoryReader reader(stream.data(), static_cast<int32_t>(stream.size()));
    const uint32_t expectedKinds[] = {0, 99, 1, 99, 4};   // 99: no packet
    // One holder serves all five reads, so the null expected after the meter also shows that a
    // passed-over entry replaces the pointer held before.
    Held holder;
    for (uint32_t kind : expectedKinds) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(CAudioVizData::readPacket(reader, &holder.packet), nullptr);
        if (kind == 99) {
            EXPECT_EQ(holder.packet, nullptr);
            continue;
        }
        ASSERT_NE(holder.packet, nullptr);
        EXPECT_EQ(holder.packet->kind, kind);
        // Saving the packet again and comparing entries covers the base fields and the fields of
        // its class in one step.
        EXPECT_EQ(entryOf(*holder.packet), kind == 0 ? entryOf(*m) : kind == 1 ? entryOf(*info.packet)
                                                                                : entryOf(*rgb.packet));
    }
    EXPECT_EQ(reader.getMemoryPointer(), nullptr) << "every byte consumed";
}

TEST(CAudioVizData, SpectrumValuesLiveInlineUpToFourAndOnTheCHeapBeyond)
{
    // Counts 4 and 5 stand on either side of the inline limit.
    const struct
    {
        int32_t count;
        bool onHeap;
    } cases[] = {{0, false}, {4, false}, {5, true}, {10, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        Held written{CAudioVizDataSpectrum::create()};
        auto* s = static_cast<CAudioVizDataSpectrum*>(written.packet);
        ASSERT_TRUE(s->setCount(c.count));
        for (int32_t k = 0; k < c.count; ++k)
            s->values()[k] = 0.5 * k - 1.0;
        EXPECT_EQ(s->isOnHeap(), c.onHeap);
        const Bytes entry = entryOf(*s);
        // Head, fixed part and 8 bytes a value: a count of 5 gives 8 + 52 + 40 = 100.
        EXPECT_EQ(entry.size(), size_t(8 + 52 + 8 * c.count));

        // Read back into a packet that held 10 values on the heap: the old array goes.
        Held read{CAudioVizDataSpectrum::create()};
        ASSERT_TRUE(static_cast<CAudioVizDataSpectrum*>(read.packet)->setCount(10));
        // load takes the stored form alone, so the 8 bytes of kind and length are stepped over.
        CMemoryReader reader(entry.data() + 8, static_cast<int32_t>(entry.size() - 8));
        ASSERT_EQ(read.packet->load(reader), nullptr);
        auto* r = static_cast<CAudioVizDataSpectrum*>(read.packet);
        EXPECT_EQ(r->count(), c.count);
        // For counts 0 and 4 the packet must return from the heap to its inline room, not merely
        // shrink its count.
        EXPECT_EQ(r->isOnHeap(), c.onHeap);
        EXPECT_EQ(entryOf(*r), entry);
    }
}

TEST(CAudioVizData, BrokenEntriesFailAndHandNoPacketOut)
{
    Held meter{CAudioVizDataMeter::create()};
    const Bytes whole = entryOf(*meter.packet);
    Held spectrum{CAudioVizDataSpectrum::create()};
    // Only 28 of the 52 announced bytes follow the head. The expected message names the count, so
    // the count has to be checked before the rest of the form is read.
    const Bytes negative = ByteBuilder().u32(3).u32(52).raw(baseBytes(0, 0, 0, 0, -1).u32(0xFFFFFFFFu).bytes).bytes;
    // A count of 1000 would need 8000 bytes of values and just 8 follow, so it must be refused by
    // its size and not by running into the end.
    const Bytes tooMany = ByteBuilder().u32(3).u32(52).raw(baseBytes(0, 0, 0, 0, -1).u32(1000).real(1).bytes).bytes;
    const struct
    {
        const char* what;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"stream ends inside the stored form", Bytes(whole.begin(), whole.end() - 3), "Premature end of memory resource"},
        {"stream ends inside the head", Bytes(whole.begin(), whole.begin() + 6), "Premature end of memory resource"},
        {"skipped kind longer than the stream", ByteBuilder().u32(7).u32(100).raw(Bytes(10, 0)).bytes,
         "Premature end of memory resource"},
        {"negative spectrum count", negative, "Invalid spectrum value count -1."},
        {"spectrum count beyond the stream", tooMany, "Invalid spectrum value count 1000."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The holder keeps what it held when the read fails.
        Held holder{CAudioVizDataRGB::create()};
        CAudioVizData* before = holder.packet;
        CMemoryReader reader(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        // The error is turned into text lines. The first is searched for the message, not compared
        // whole, so it may carry other words around it.
        const std::vector<std::string> lines = pwtest::takeLines(CAudioVizData::readPacket(reader, &holder.packet));
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.front().find(c.message), std::string::npos) << lines.front();
        // A failed read leaves the pointer untouched, unlike a passed-over kind, which sets it to
        // null.
        EXPECT_EQ(holder.packet, before);
    }
}

TEST(CAudioVizData, CloneCopiesEverythingButTimeAndSlot)
{
    Held meter{CAudioVizDataMeter::create()};
    auto* m = static_cast<CAudioVizDataMeter*>(meter.packet);
    m->value1 = 0.25;
    m->value2 = 0.5;
    Held info{CAudioVizDataInfo::create()};
    auto* i = static_cast<CAudioVizDataInfo*>(info.packet);
    i->text = pwtest::make16(u"wide \u4e2d");
    i->number = 3;
    Held spectrum{CAudioVizDataSpectrum::create()};
    auto* s = static_cast<CAudioVizDataSpectrum*>(spectrum.packet);
    // Six values are more than fit inline, so the clone needs a heap array of its own.
    ASSERT_TRUE(s->setCount(6));
    for (int32_t k = 0; k < 6; ++k)
        s->values()[k] = k * 1.5;
    s->scalar2 = 2.0;
    Held rgb{CAudioVizDataRGB::create()};
    static_cast<CAudioVizDataRGB*>(rgb.packet)->blue = 0.5;
    Held odd{CAudioVizData::create()};
    odd.packet->kind = 9;   // a kind this side has no class for

    for (CAudioVizData* p : {meter.packet, info.packet, spectrum.packet, rgb.packet, odd.packet}) {
        SCOPED_TRACE(p->kind);
        // Time and slot get values other than the defaults 0.0 and -1, or the checks on the copy
        // could not tell a reset from a plain copy.
        setBase(*p, 3, 4, 5, 6.5, 7);
        Held copy{p->clone()};
        ASSERT_NE(copy.packet, nullptr);
        EXPECT_NE(copy.packet, p);
        // The packet with kind 9 is of the base class, and its clone falls back to the base kind
        // 2.
        EXPECT_EQ(copy.packet->kind, p->kind == 9 ? 2u : p->kind);
        EXPECT_EQ(copy.packet->time, 0.0);
        EXPECT_EQ(copy.packet->slot, -1);
        // With time and slot put back, the copy stores exactly what the original stores.
        copy.packet->time = p->time;
        copy.packet->slot = p->slot;
        // The forms are compared through save() and not entryOf, whose head holds the kind and
        // would differ for the packet of kind 9.
        CMemoryWriteBuffer a;
        CMemoryWriteBuffer b;
        ASSERT_EQ(p->save(a), nullptr);
        ASSERT_EQ(copy.packet->save(b), nullptr);
        EXPECT_EQ(pwtest::takeWritten(a), pwtest::takeWritten(b));
    }
    Held infoCopy{info.packet->clone()};
    EXPECT_TRUE(static_cast<CAudioVizDataInfo*>(infoCopy.packet)->text.isWide()) << "the text keeps its width";
    Held spectrumCopy{spectrum.packet->clone()};
    EXPECT_TRUE(static_cast<CAudioVizDataSpectrum*>(spectrumCopy.packet)->isOnHeap());
    // Two packets sharing one array would also pass the byte comparison, so the addresses are
    // compared as well.
    EXPECT_NE(static_cast<CAudioVizDataSpectrum*>(spectrumCopy.packet)->values(), s->values());
}
