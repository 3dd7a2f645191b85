// Our effect base classes as a host sees them: the record's entries, the opcode-to-operation
// mapping, the flag helpers and the host calls, through a small test effect and a fake host.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Audio/VST/AEffEditor.h"
#include "Audio/VST/AudioEffectX.h"
#include "Audio/VST/VstText.h"

using namespace brv;
using namespace brv::vst;

namespace {

// What the fake host heard, and what it answers.
struct FakeHost
{
    struct Call { int32_t opcode; int32_t index; intptr_t value; float opt; };
    std::vector<Call> calls;
    // One answer serves whatever opcode arrives, so a test sets it before the call whose result it
    // checks.
    intptr_t answer = 1;
    const char* productName = nullptr; // written raw over the whole field when set
    bool fillWholeField = false;
};
// The callback finds the fake through this pointer, so it may run only while a HostScope is alive;
// outside one the pointer is null.
FakeHost* g_host = nullptr;

// Text is written for the two name opcodes whatever the answer is going to be. With neither
// productName nor the fill set, the caller's buffer stays untouched.
intptr_t fakeHostCallback(AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    g_host->calls.push_back({opcode, index, value, opt});
    if ((opcode == audioMasterGetProductString || opcode == audioMasterGetVendorString) && ptr != nullptr) {
        auto* text = static_cast<char*>(ptr);
        if (g_host->fillWholeField)
            std::memset(text, 'x', kProductStringBytes);
        else if (g_host->productName != nullptr)
            std::strcpy(text, g_host->productName);
    }
    return g_host->answer;
}

// Scopes do not nest: the destructor sets the pointer to null and restores no outer fake. Tests
// declare the scope before they make the effect and close the effect before the scope ends.
struct HostScope
{
    FakeHost host;
    HostScope() { g_host = &host; }
    ~HostScope() { g_host = nullptr; }
};

// Records the operation each opcode reached and its arguments.
class TestEffect : public AudioEffectX
{
public:
    TestEffect(bool* destroyed = nullptr) : AudioEffectX(fakeHostCallback, 4, 3), destroyed(destroyed) {}
    ~TestEffect() override
    {
        if (destroyed != nullptr)
            *destroyed = true;
    }

    // These fields keep their values until another operation overwrites them, so a check after an
    // operation that leaves a field alone sees the older number.
    std::string last;
    intptr_t a = 0, b = 0;
    float f = 0.0f;

    void open() override { last = "open"; }
    void close() override { last = "close"; }
    void suspend() override { last = "suspend"; }
    void resume() override { last = "resume"; }
    void setSampleRate(float rate) override { last = "setSampleRate", f = rate; }
    void setBlockSize(int32_t frames) override { last = "setBlockSize", a = frames; }
    void setProgram(int32_t index) override { last = "setProgram", a = index; }
    // 77 lies outside the four programs, so seeing it come back shows that the dispatcher passes
    // this answer on unchecked. The field a is left alone.
    int32_t getProgram() override { last = "getProgram"; return 77; }
    void getParameterName(int32_t index, char* text) override { last = "getParameterName", a = index, copyText(text, "Nm", 7); }
    int32_t getChunk(void** data, bool isPreset) override { last = "getChunk", b = isPreset; *data = this; return 5; }
    int32_t setChunk(void* data, int32_t size, bool isPreset) override
    {
        (void)data;
        last = "setChunk", a = size, b = isPreset;
        return 1;
    }
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override
    {
        last = "getProgramNameIndexed", a = index, b = category;
        copyText(text, "P", 23);
        return true;
    }
    intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override
    {
        (void)ptr;
        last = "vendorSpecific", a = index, b = value, f = opt;
        return 48879;
    }
    bool setProcessPrecision(int32_t precision) override { last = "setProcessPrecision", a = precision; return true; }
    int32_t processEvents(VstEvents* events) override { last = "processEvents", a = events->numEvents; return 1; }

private:
    bool* destroyed;
};

class TestEditor : public AEffEditor
{
public:
    explicit TestEditor(AudioEffect* effect, int* idles) : AEffEditor(effect), idles(idles) {}
    bool getRect(ERect** out) override { *out = &rect; return true; }
    void idle() override { ++*idles; }
    // The order is top, left, bottom, right: 338 is the height and 540 the width, as the editor
    // test reads them back.
    ERect rect{0, 0, 338, 540};
    int* idles;
};

} // namespace

TEST(AudioEffect, RecordStartsAsAnEffectWithoutCapabilities)
{
    HostScope scope;
    auto* effect = new TestEffect;
    AEffect* record = effect->getAeffect();
    EXPECT_EQ(record->magic, 0x56737450);
    EXPECT_EQ(record->object, effect);
    EXPECT_EQ(record->numPrograms, 4);
    EXPECT_EQ(record->numParams, 3);
    EXPECT_EQ(record->flags, 0);
    EXPECT_EQ(record->version, 1);
    EXPECT_EQ(AudioEffect::fromRecord(record), effect);
    // effClose deletes the effect, so it must not be used after this call; the tests have no
    // delete of their own.
    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
}

TEST(AudioEffect, FlagHelpersSetAndClearTheirOwnBits)
{
    HostScope scope;
    auto* effect = new TestEffect;
    AEffect* record = effect->getAeffect();
    effect->programsAreChunks(true);
    effect->canProcessReplacing(true);
    effect->canDoubleReplacing(true);
    // 0x1030 is 0x1000 for double replacing, 0x20 for chunks and 0x10 for replacing.
    EXPECT_EQ(record->flags, 0x1030);
    int idles = 0;
    effect->setEditor(new TestEditor(effect, &idles));
    EXPECT_EQ(record->flags, 0x1031);
    effect->setEditor(nullptr);
    effect->canProcessReplacing(false);
    // Dropping the editor clears 0x1 and switching replacing off clears 0x10, so 0x1031 becomes
    // 0x1020 with the other two bits untouched.
    EXPECT_EQ(record->flags, 0x1020);
    effect->setUniqueID(fourCC('5', '8', '2', 'k'));
    effect->setNumInputs(8);
    effect->setNumOutputs(6);
    effect->setNumPrograms(12);
    effect->setInitialDelay(64);
    // The first character lands in the highest byte: '5' is 0x35, '8' is 0x38, '2' is 0x32 and 'k'
    // is 0x6B.
    EXPECT_EQ(record->uniqueID, 0x3538326B);
    EXPECT_EQ(record->numInputs, 8);
    EXPECT_EQ(record->numOutputs, 6);
    EXPECT_EQ(record->numPrograms, 12);
    EXPECT_EQ(record->initialDelay, 64);
    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
}

TEST(AudioEffect, DispatcherReachesTheOperationOfEachOpcode)
{
    HostScope scope;
    auto* effect = new TestEffect;
    AEffect* record = effect->getAeffect();
    char text[64] = {};
    VstEvents events{};
    events.numEvents = 3;
    struct Case { int32_t opcode; int32_t index; intptr_t value; void* ptr; float opt; const char* reached;
                  intptr_t answer; intptr_t a; };
    // The rows run in this order on one effect, and a is not reset between them. getProgram leaves
    // a alone and so expects the 256 of setBlockSize; getChunk expects the 2 of getParameterName.
    // Moving a row can change what its neighbours have to expect.
    const Case cases[] = {
        {effOpen, 0, 0, nullptr, 0.0f, "open", 0, 0},
        {effMainsChanged, 0, 1, nullptr, 0.0f, "resume", 0, 0},
        {effMainsChanged, 0, 0, nullptr, 0.0f, "suspend", 0, 0},
        {effSetSampleRate, 0, 0, nullptr, 96000.0f, "setSampleRate", 0, 0},
        {effSetBlockSize, 0, 256, nullptr, 0.0f, "setBlockSize", 0, 256},
        {effGetProgram, 0, 0, nullptr, 0.0f, "getProgram", 77, 256},
        {effGetParamName, 2, 0, text, 0.0f, "getParameterName", 0, 2},
        {effGetChunk, 1, 0, text, 0.0f, "getChunk", 5, 2},
        {effSetChunk, 0, 40, text, 0.0f, "setChunk", 1, 40},
        {effGetProgramNameIndexed, 3, -1, text, 0.0f, "getProgramNameIndexed", 1, 3},
        {effVendorSpecific, 7, 0, text, 0.5f, "vendorSpecific", 48879, 7},
        {effSetProcessPrecision, 0, 1, nullptr, 0.0f, "setProcessPrecision", 1, 1},
        {effProcessEvents, 0, 0, &events, 0.0f, "processEvents", 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reached);
        // An opcode that reaches nothing then shows up as an empty name and not as the previous
        // row's.
        effect->last.clear();
        EXPECT_EQ(record->dispatcher(record, c.opcode, c.index, c.value, c.ptr, c.opt), c.answer);
        EXPECT_EQ(effect->last, c.reached);
        EXPECT_EQ(effect->a, c.a);
    }
    // vendorSpecific was the last operation to write f: it replaced the 96000 of setSampleRate,
    // and the two rows after it leave f alone.
    EXPECT_EQ(effect->f, 0.5f);
    // The fake host answers 1 here, so this 2400 is the effect's own version and not the host's.
    EXPECT_EQ(record->dispatcher(record, effGetVstVersion, 0, 0, nullptr, 0.0f), 2400);
    EXPECT_EQ(record->dispatcher(record, effCanBeAutomated, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(record->dispatcher(record, effString2Parameter, 0, 0, text, 0.0f), 0);
    EXPECT_EQ(record->dispatcher(record, 9999, 0, 0, nullptr, 0.0f), 0) << "unknown opcodes answer 0";
    // Null host pointers are answered, never followed.
    effect->last.clear();
    for (int32_t opcode : {effGetParamName, effGetChunk, effGetProgramNameIndexed, effCanDo, effProcessEvents,
                           effGetEffectName, effSetSpeakerArrangement, effGetSpeakerArrangement, effEditGetRect}) {
        SCOPED_TRACE(opcode);
        EXPECT_EQ(record->dispatcher(record, opcode, 0, 0, nullptr, 0.0f), 0);
    }
    // The overrides for parameter name, chunk, program name and events would have set last, so an
    // empty text means that none of them ran.
    EXPECT_EQ(effect->last, "");
    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
}

TEST(AudioEffect, SetProgramIsReachedOnlyForAnIndexInsideTheProgramCount)
{
    HostScope scope;
    auto* effect = new TestEffect; // 4 programs
    AEffect* record = effect->getAeffect();
    struct Case { intptr_t index; bool reached; };
    // 3 is the last of the four programs and 4 the first index outside. The low 32 bits of the
    // large index are all zero: narrowed to int32_t before the check, it would turn into program 0
    // and pass, so the range has to be tested at full width.
    const Case cases[] = {{-1, false}, {0, true}, {3, true}, {4, false}, {intptr_t(1) << 40, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<long long>(c.index));
        effect->last.clear();
        record->dispatcher(record, effSetProgram, 0, c.index, nullptr, 0.0f);
        EXPECT_EQ(effect->last == "setProgram", c.reached);
    }
    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
}

TEST(AudioEffect, CloseRunsCloseThenDeletesTheEffect)
{
    HostScope scope;
    bool destroyed = false;
    auto* effect = new TestEffect(&destroyed);
    AEffect* record = effect->getAeffect();
    EXPECT_EQ(record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_TRUE(destroyed);
    AEffect foreign{};
    EXPECT_EQ(AudioEffect::fromRecord(&foreign), nullptr);
    EXPECT_EQ(AudioEffect::fromRecord(nullptr), nullptr);
}

TEST(AudioEffect, EditorOpcodesReachTheHeldEditor)
{
    HostScope scope;
    auto* effect = new TestEffect;
    AEffect* record = effect->getAeffect();
    ERect* rect = nullptr;
    EXPECT_EQ(record->dispatcher(record, effEditGetRect, 0, 0, &rect, 0.0f), 0) << "no editor yet";
    int idles = 0;
    effect->setEditor(new TestEditor(effect, &idles));
    // On success rect points into the editor's own rectangle, so it must not be read once the
    // effect is closed.
    EXPECT_EQ(record->dispatcher(record, effEditGetRect, 0, 0, &rect, 0.0f), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, 540);
    EXPECT_EQ(rect->bottom, 338);
    record->dispatcher(record, effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(idles, 1);
    EXPECT_EQ(record->dispatcher(record, effEditOpen, 0, 0, nullptr, 0.0f), 0) << "the base editor opens nothing";
    EXPECT_EQ(record->dispatcher(record, effEditKeyDown, 'a', 0, nullptr, 0.0f), 0);
    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
}

TEST(AudioEffect, HostCallsCarryTheirOpcodesAndArguments)
{
    HostScope scope;
    auto* effect = new TestEffect;
    // The version comes through as a plain number; afterwards the answer goes back to 1 so that
    // the yes-or-no calls return true.
    scope.host.answer = 2400;
    EXPECT_EQ(effect->getMasterVersion(), 2400);
    scope.host.answer = 1;
    EXPECT_TRUE(effect->beginEdit(5));
    EXPECT_TRUE(effect->endEdit(5));
    EXPECT_TRUE(effect->updateDisplay());
    EXPECT_TRUE(effect->sizeWindow(600, 400));
    EXPECT_TRUE(effect->ioChanged());
    effect->getTimeInfo(kVstTempoValid);
    effect->getCurrentProcessLevel();
    // The list starts with the version request, so a host call made while the effect is
    // constructed would shift the entries and fail the test. sizeWindow carries the width as index
    // and the height as value. The opt column is not compared below.
    const FakeHost::Call expected[] = {
        {audioMasterVersion, 0, 0, 0.0f},      {audioMasterBeginEdit, 5, 0, 0.0f},
        {audioMasterEndEdit, 5, 0, 0.0f},      {audioMasterUpdateDisplay, 0, 0, 0.0f},
        {audioMasterSizeWindow, 600, 400, 0.0f}, {audioMasterIOChanged, 0, 0, 0.0f},
        {audioMasterGetTime, 0, kVstTempoValid, 0.0f}, {audioMasterGetCurrentProcessLevel, 0, 0, 0.0f},
    };
    ASSERT_EQ(scope.host.calls.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(scope.host.calls[i].opcode, expected[i].opcode);
        EXPECT_EQ(scope.host.calls[i].index, expected[i].index);
        EXPECT_EQ(scope.host.calls[i].value, expected[i].value);
    }
    effect->getAeffect()->dispatcher(effect->getAeffect(), effClose, 0, 0, nullptr, 0.0f);
}

TEST(AudioEffect, HostNamesAreTerminatedEvenWhenTheHostFillsTheField)
{
    HostScope scope;
    auto* effect = new TestEffect;
    char name[AudioEffectX::kHostNameChars + 1];
    scope.host.productName = "Host 9";
    EXPECT_TRUE(effect->getHostProductString(name));
    EXPECT_STREQ(name, "Host 9");
    scope.host.fillWholeField = true;
    EXPECT_TRUE(effect->getHostVendorString(name));
    EXPECT_EQ(std::strlen(name), 64u);
    // name still holds the 64 characters of the vendor call, so the empty text below shows that
    // the buffer is reset even when the host refuses.
    scope.host.answer = 0;
    scope.host.fillWholeField = false;
    scope.host.productName = nullptr;
    EXPECT_FALSE(effect->getHostProductString(name));
    EXPECT_STREQ(name, "") << "a host that answers nothing leaves the empty text";
    effect->getAeffect()->dispatcher(effect->getAeffect(), effClose, 0, 0, nullptr, 0.0f);
}

TEST(AudioEffectX, MatchArrangementCopiesEverySpeakerAndRefusesNegativeCounts)
{
    // Twelve speakers: more than the eight the record declares, as hosts pass them.
    std::vector<unsigned char> memory(speakerArrangementBytes(12), 0);
    auto* source = reinterpret_cast<VstSpeakerArrangement*>(memory.data());
    source->type = 99;
    source->numChannels = 12;
    // The speakers are reached from the raw memory at the field's offset, because indexing the
    // declared array would end at its eighth entry.
    auto* speakers = reinterpret_cast<VstSpeakerProperties*>(memory.data() + offsetof(VstSpeakerArrangement, speakers));
    for (int i = 0; i < 12; ++i)
        std::snprintf(speakers[i].name, kSpeakerNameBytes, "S%d", i);
    VstSpeakerArrangement* copy = nullptr;
    ASSERT_TRUE(AudioEffectX::matchArrangement(&copy, source));
    ASSERT_NE(copy, nullptr);
    // Comparing raw bytes works because the source memory started as zeros, which gives padding
    // and the tails of the names a known value.
    EXPECT_EQ(std::memcmp(copy, source, memory.size()), 0);

    // The first count lies just below the accepted range, the second just above it. In the first
    // round copy still holds the twelve speakers and must be released; in the second it is already
    // null.
    for (int32_t count : {-1, AudioEffectX::kMaxArrangementChannels + 1}) {
        SCOPED_TRACE(count);
        // The memory still has room for twelve speakers, so the count has to be refused before it
        // is used to read them.
        source->numChannels = count;
        EXPECT_FALSE(AudioEffectX::matchArrangement(&copy, source));
        EXPECT_EQ(copy, nullptr) << "the older copy is released";
    }
    // copy is null by now, so releasing must also accept a pointer to nothing.
    AudioEffectX::deallocateArrangement(&copy);
}

TEST(VstText, CopiesAtMostTheFieldAndAlwaysTerminates)
{
    struct Case { const char* text; int32_t maxChars; const char* expected; };
    // maxChars leaves out the terminator, so 7 means a field of eight bytes. "exactly" fits with
    // its seven letters, "Oversampling" is cut to seven, and a limit of 0 leaves room for the
    // terminator alone.
    const Case cases[] = {
        {"Bypass", 7, "Bypass"}, {"Oversampling", 7, "Oversam"}, {"", 7, ""},
        {nullptr, 7, ""},        {"abc", 0, ""},                 {"exactly", 7, "exactly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        char field[32];
        std::memset(field, 0x55, sizeof field);
        copyText(field, c.text, c.maxChars);
        EXPECT_STREQ(field, c.expected);
        // The rest of the field is zeroed, not merely ended: for "Bypass" with a limit of 7 the
        // loop checks bytes 6 and 7, and byte 8 must keep the 0x55 fill.
        for (int32_t i = static_cast<int32_t>(std::strlen(c.expected)); i <= c.maxChars; ++i)
            EXPECT_EQ(field[i], 0) << "byte " << i;
        EXPECT_EQ(static_cast<unsigned char>(field[c.maxChars + 1]), 0x55) << "nothing past the field";
    }
    // No terminator follows these four characters, so boundedLength has to stop at the limit; for
    // "ab" it has to stop at the terminator, long before 64.
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(boundedLength(unterminated, 4), 4u);
    EXPECT_EQ(boundedLength("ab", 64), 2u);
}
