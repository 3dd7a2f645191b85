// A plug-in instance as a host meets it: identity, counts and flags, the exported
// parameters' texts, programs, speaker arrangements, the host extensions and the editor's
// size, all through the dispatcher of the record VSTPluginMain returns.

#include <elf.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <memory>
#include <set>

#include "VstHost.h"

using namespace brv::vst;
using namespace pwtest;

namespace {

// Loads the plug-in library and drives it as a VST 2 host would, mostly through the dispatcher of
// the record each new Instance holds. Apart from the test that reads the library file for its
// exports, the tests create their own instances and assert that the effect pointer is not null
// before using it. The fixture's host object supplies the answers the plug-in asks for and counts
// its callbacks, so version and product are set before an instance is created, and counters are
// compared with a value taken just before the action. Processing is bracketed by start and stop.
class VstInstance : public HostFixture
{
};

/// The defined global and weak symbols of a shared object's dynamic symbol table, read
/// from the file itself (the loader would only answer for names we already know).
std::set<std::string> exportedSymbols(const char* path)
{
    // Opening at the end makes tellg give the file size. If the open fails, tellg gives -1, which
    // the clamp below turns into an empty buffer.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::vector<char> bytes(static_cast<size_t>(std::max<std::streamoff>(file.tellg(), 0)));
    file.seekg(0);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::set<std::string> names;
    // An unreadable file ends here with an empty set, so the caller's comparison fails instead of
    // reading a header that is not there.
    if (bytes.size() < sizeof(Elf64_Ehdr))
        return names;
    // The structures are the 64-bit ELF ones and the offsets are used as stored, so path must name
    // a complete 64-bit object in this machine's byte order.
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header->e_shoff);
    for (int s = 0; s < header->e_shnum; ++s) {
        // The dynamic symbol table is the one the loader resolves names from. The ordinary symbol
        // table also holds local names that are not exports.
        if (sections[s].sh_type != SHT_DYNSYM)
            continue;
        // For a symbol table section, sh_link is the index of the section holding its names.
        const Elf64_Shdr& strings = sections[sections[s].sh_link];
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(bytes.data() + sections[s].sh_offset);
        const size_t count = sections[s].sh_size / sizeof(Elf64_Sym);
        for (size_t i = 0; i < count; ++i) {
            const int binding = ELF64_ST_BIND(symbols[i].st_info);
            // Undefined entries are imports from other libraries, and the reserved entry 0 is
            // undefined too, so both drop out. Weak definitions count because the loader can bind
            // to them just as it does to global ones.
            if (symbols[i].st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK))
                continue;
            // st_name is a byte offset into the string section, and the string is read from there
            // up to its terminator.
            names.insert(bytes.data() + strings.sh_offset + symbols[i].st_name);
        }
    }
    return names;
}

} // namespace

TEST_F(VstInstance, ExportsOnlyThePluginEntry)
{
    const std::set<std::string> names = exportedSymbols(PW_PLUGIN_PATH);
    // Comparing whole sets catches both a missing entry point and any additional symbol that leaks
    // out of the library.
    EXPECT_EQ(names, std::set<std::string>{"VSTPluginMain"});
}

TEST_F(VstInstance, PresentsTheProductsIdentityCountsAndFlags)
{
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    const AEffect* e = instance.effect;
    EXPECT_EQ(e->magic, kEffectMagic);
    EXPECT_EQ(e->uniqueID, 0x3538326B) << "'582k'";
    EXPECT_EQ(e->numPrograms, 12);
    EXPECT_EQ(e->numParams, 43);
    EXPECT_EQ(e->numInputs, 8);
    EXPECT_EQ(e->numOutputs, 8);
    // The four bits are 0x1 for the editor, 0x10 for replacing, 0x20 for chunks and 0x1000 for
    // double precision, which add up to 0x1031.
    EXPECT_EQ(e->flags, 0x1031) << "editor, replacing, chunks, double";
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(instance.dispatch(effGetVendorVersion), 0x10400);
    EXPECT_EQ(instance.dispatch(effGetVstVersion), 2400);
    EXPECT_EQ(instance.dispatch(effGetPlugCategory), kPlugCategEffect);
    EXPECT_EQ(instance.dispatch(effGetTailSize), 0);
    EXPECT_FALSE(instance.text(effGetEffectName).empty());
    // 31 characters and the terminator fill a 32-byte field; the product string below has 64 bytes
    // in the same way.
    EXPECT_LE(instance.text(effGetEffectName).size(), 31u);
    EXPECT_LE(instance.text(effGetProductString).size(), 63u);
    // With the limit of 63 above, vendor and effect name together may take at most 62 characters,
    // since the space between them takes one.
    EXPECT_EQ(instance.text(effGetProductString), instance.text(effGetVendorString) + " " + instance.text(effGetEffectName));
}

TEST_F(VstInstance, HostRulesDecideTheChannelCounts)
{
    struct Case { intptr_t version; const char* product; int32_t channels; };
    // 2299 and 2300 sit on either side of the version limit. The two ACID names show that the
    // product rule does not match on the beginning of the name: the longer one still gets eight
    // channels.
    const Case cases[] = {
        {2299, "Any Host", 2},
        {2300, "Any Host", 8},
        {2400, "Sony ACID Pro", 2},
        {2400, "Sony ACID Pro 7", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product + std::string(" ") + std::to_string(c.version));
        // The host's answers must be in place before the instance is created, because the counts
        // are read from its record straight afterwards.
        host.version = c.version;
        host.product = c.product;
        Instance instance(*library);
        ASSERT_NE(instance.effect, nullptr);
        EXPECT_EQ(instance.effect->numInputs, c.channels);
        EXPECT_EQ(instance.effect->numOutputs, c.channels);
    }
    host.version = 0;
    // The entry is called directly because the expected result is a null pointer, so there is no
    // instance to drive or to close.
    PluginLibrary::Entry entry = library->entry;
    EXPECT_EQ(entry(fakeHostCallback), nullptr) << "a host that is not VST 2 gets no instance";
}

TEST_F(VstInstance, ParametersHaveTheirShortNamesLabelsAndDisplays)
{
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    // The order is the parameter index: three shared parameters, then four groups of ten, 3 + 4 *
    // 10 = 43. An index is 3 + (group - 1) * 10 + position, so "1TrGain" is 5 and "2TrGain" is 15.
    std::vector<std::string> expected = {"Bypass", "Oversmp", "Algorit"};
    // No name here is longer than six characters, so with the group digit in front it still fits
    // the seven a parameter text may have.
    const char* perGroup[] = {"DetDly", "Contr", "TrGain", "SuGain", "OGain",
                              "Auto",   "Mode",  "DetThr", "TrAtk",  "TrDcay"};
    for (int group = 1; group <= 4; ++group)
        for (const char* name : perGroup)
            expected.push_back(std::to_string(group) + name);
    // An assertion rather than an expectation, because the loop below indexes this list up to 42.
    ASSERT_EQ(expected.size(), 43u);
    for (int32_t i = 0; i < 43; ++i) {
        SCOPED_TRACE(expected[static_cast<size_t>(i)]);
        EXPECT_EQ(instance.text(effGetParamName, i), expected[static_cast<size_t>(i)]);
        EXPECT_LE(instance.text(effGetParamLabel, i).size(), 7u);
        const std::string display = instance.text(effGetParamDisplay, i);
        EXPECT_FALSE(display.empty());
        EXPECT_LE(display.size(), 7u);
        const float value = instance.getParameter(i);
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, 1.0f);
    }
    // One below the range, the first index past it, and one far beyond.
    for (int32_t invalid : {-1, 43, 1000}) {
        SCOPED_TRACE(invalid);
        EXPECT_EQ(instance.text(effGetParamName, invalid), "");
        EXPECT_EQ(instance.text(effGetParamDisplay, invalid), "");
        EXPECT_EQ(instance.getParameter(invalid), 0.0f);
        instance.setParameter(invalid, 0.5f); // ignored, nothing to see but no crash
    }
}

TEST_F(VstInstance, HostParameterChangesAreNotEchoed)
{
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    instance.start(48000.0f, 512);
    // Taken after start, so that only callbacks caused by the two changes below are counted.
    const int before = host.automateCalls.load();
    instance.setParameter(kBypassIndex, 1.0f);
    instance.setParameter(kAlgorithmIndex, 1.0f);
    EXPECT_EQ(host.automateCalls.load(), before) << "the host's own change is not sent back";
    // The values are read back to show that the changes took effect, and that the silence towards
    // the host does not come from ignoring them.
    EXPECT_EQ(instance.getParameter(kBypassIndex), 1.0f);
    EXPECT_EQ(instance.getParameter(kAlgorithmIndex), 1.0f);
    instance.stop();
}

TEST_F(VstInstance, ProgramChangesSelectInRangeOnlyAndTellTheHost)
{
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    EXPECT_EQ(instance.dispatch(effGetProgram), 0);
    struct Case { intptr_t index; intptr_t current; bool displayUpdated; };
    // The cases run in order on one instance, so each refused index expects the program the case
    // before left: -1 and 12 both stay at 3. 11 is the last valid index, and the final 0 leaves
    // the first program selected for the renaming below.
    const Case cases[] = {{3, 3, true}, {-1, 3, false}, {12, 3, false}, {11, 11, true}, {0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<long long>(c.index));
        const int updates = host.updateDisplayCalls.load();
        instance.dispatch(effSetProgram, 0, c.index);
        EXPECT_EQ(instance.dispatch(effGetProgram), c.current);
        // Only an increase is asked for, so more than one notification for a single change also
        // passes.
        EXPECT_EQ(host.updateDisplayCalls.load() > updates, c.displayUpdated);
    }
    // Names come without their type prefix and within the host's field.
    for (int32_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const std::string name = instance.text(effGetProgramNameIndexed, i);
        // 23 characters and the terminator make up the 24 bytes of a program name.
        EXPECT_LE(name.size(), 23u);
        EXPECT_EQ(name.find(':'), std::string::npos);
    }
    EXPECT_EQ(instance.dispatch(effGetProgramNameIndexed, 12, 0, nullptr), 0) << "null buffer";
    char beyond[32];
    // The filling makes the empty text below meaningful: the plug-in must have written a
    // terminator itself. An index out of range is still answered with 1.
    std::memset(beyond, 'x', sizeof beyond);
    EXPECT_EQ(instance.dispatch(effGetProgramNameIndexed, 99, -1, beyond), 1);
    EXPECT_STREQ(beyond, "");
    char renamed[24] = "Snappy Kick";
    instance.dispatch(effSetProgramName, 0, 0, renamed);
    EXPECT_EQ(instance.text(effGetProgramName), "Snappy Kick");
}

TEST_F(VstInstance, SpeakerArrangementsMustFitTheAnnouncedChannels)
{
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    struct Case { int32_t inputs; int32_t outputs; bool accepted; };
    // Staying within eight channels is not enough, as 8/4 is refused. 9 exceeds the announced
    // count, negative counts are refused on either side, and 0/0 is accepted.
    const Case cases[] = {
        {2, 2, true}, {8, 1, true}, {8, 2, true}, {8, 8, true}, {8, 4, false},
        {9, 9, false}, {-1, 2, false}, {2, -1, false}, {0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.inputs) + "/" + std::to_string(c.outputs));
        VstSpeakerArrangement input{}, output{};
        input.numChannels = c.inputs;
        output.numChannels = c.outputs;
        // The bound is the record's declared speaker array, not the case's channel count, which is
        // -1 or 9 in some cases.
        for (int i = 0; i < VstSpeakerArrangement::kDeclaredSpeakers; ++i)
            std::snprintf(input.speakers[i].name, kSpeakerNameBytes, "Spk %d", i);
        // The input arrangement travels as an integer in the value argument and the output
        // arrangement in the pointer argument.
        EXPECT_EQ(instance.dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&input), &output),
                  c.accepted ? 1 : 0);
        if (c.accepted) {
            VstSpeakerArrangement* in = nullptr;
            VstSpeakerArrangement* out = nullptr;
            // The query uses the same two arguments, now as addresses of pointers that the plug-in
            // sets to its own records.
            ASSERT_EQ(instance.dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out), 1);
            ASSERT_NE(in, nullptr);
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(in->numChannels, c.inputs);
            EXPECT_EQ(out->numChannels, c.outputs);
            // input lives only for this pass of the loop, so a plug-in that held on to its address
            // would later read a dead object.
            EXPECT_NE(in, &input) << "the plug-in keeps copies";
        }
    }
    // The last accepted layout stays after a refusal; processing takes it at resume.
    instance.start(44100.0f, 256);
    std::vector<float> silence(256, 0.0f);
    // The record still announces eight channels, so eight pointers are handed over. They share one
    // buffer, which serves as input and output at once; the test asks only that the call returns.
    float* channels[8];
    for (float*& channel : channels)
        channel = silence.data();
    instance.effect->processReplacing(instance.effect, channels, channels, 256);
    instance.stop();
}

TEST_F(VstInstance, VendorExtensionsAnswerAsHostsExpect)
{
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    char text[64] = {};
    // Here the index argument carries the inner opcode, the value argument the parameter and the
    // float the value to format, so a host can ask how 0.5 would read without setting it. 48879
    // (0xBEEF) is the answer for a handled request.
    EXPECT_EQ(instance.dispatch(effVendorSpecific, effGetParamDisplay, 0, text, 0.5f), 48879);
    EXPECT_GT(std::strlen(text), 0u);
    EXPECT_LE(std::strlen(text), 7u);
    EXPECT_EQ(instance.dispatch(effVendorSpecific, effGetParamDisplay, 0, nullptr, 0.5f), 0);
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(instance.dispatch(effVendorSpecific, effGetParamDisplay, 43, text, 0.5f), 48879);
    EXPECT_STREQ(text, "") << "an index beyond the list gives the empty text";

    // Text to value: whatever the converter makes of the text, the answer is a normalised
    // value, in "%f" form where the host's text leaves room for it, and never longer than
    // the host's text.
    for (const char* input : {"garbage!", "-1e9", "1e300", "0", "nan", "", "12345678901"}) {
        SCOPED_TRACE(input);
        char io[64];
        std::memset(io, 'x', sizeof io);
        std::strcpy(io, input);
        const size_t length = std::strlen(input);
        EXPECT_EQ(instance.dispatch(effVendorSpecific, effString2Parameter, 3, io, 0.0f), 48879);
        EXPECT_LE(std::strlen(io), length);
        // strcpy fills length + 1 bytes, so this is the first byte after the terminator. For "nan"
        // the terminator is at 3 and the untouched 'x' at 4.
        EXPECT_EQ(io[length + 1], 'x') << "nothing written past the host's text";
        // A value from 0 to 1 in "%f" form, such as "0.500000", has eight characters, so only
        // "garbage!" and "12345678901" leave room for it.
        if (length >= 8) {
            EXPECT_EQ(std::strlen(io), 8u);
            EXPECT_EQ(io[1], '.') << io;
        }
        if (length > 0) {
            const double parsed = std::strtod(io, nullptr);
            // Comparisons with NaN are false, so this also fails if the text "nan" came back as a
            // NaN.
            EXPECT_GE(parsed, 0.0);
            EXPECT_LE(parsed, 1.0);
        }
    }
    const int32_t selectors[] = {fourCC('s', 't', 'C', 'A'), fourCC('s', 't', 'C', 'a')};
    for (int32_t selector : selectors) {
        uint8_t guid[16] = {};
        EXPECT_EQ(instance.dispatch(effVendorSpecific, selector, fourCC('F', 'U', 'I', 'D'), nullptr, 0.0f), 0);
        EXPECT_EQ(instance.dispatch(effVendorSpecific, selector, fourCC('F', 'U', 'I', 'D'), guid, 0.0f), 0)
            << "the product defines no uuid";
        EXPECT_EQ(instance.dispatch(effVendorSpecific, selector, fourCC('W', 'h', 'e', 'e'), nullptr, 1.0f), 0)
            << "no editor open";
        EXPECT_EQ(instance.dispatch(effVendorSpecific, selector, 0, nullptr, 0.0f), 0);
    }
    EXPECT_EQ(instance.dispatch(effVendorSpecific, 1234, 0, text, 0.0f), 0);

    struct CanDo { const char* text; intptr_t answer; };
    const CanDo canDos[] = {
        {"hasCockosExtensions", intptr_t{0xBEEF0000}}, {"receiveVstMidiEvent", 1}, {"receiveVstTimeInfo", 1},
        {"ReceiveVstTimeInfo", 0}, {"sendVstMidiEvent", 0}, {"", 0},
    };
    for (const CanDo& c : canDos) {
        SCOPED_TRACE(c.text);
        char asked[64];
        std::strcpy(asked, c.text);
        EXPECT_EQ(instance.dispatch(effCanDo, 0, 0, asked), c.answer);
    }
    VstEvents events{};
    EXPECT_EQ(instance.dispatch(effProcessEvents, 0, 0, &events), 1);
}

TEST_F(VstInstance, PrecisionIsTakenForThirtyTwoAndSixtyFourBitsOnly)
{
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    struct Case { intptr_t precision; intptr_t answer; };
    const Case cases[] = {{kPrecision64, 1}, {2, 0}, {-1, 0}, {kPrecision32, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<long long>(c.precision));
        EXPECT_EQ(instance.dispatch(effSetProcessPrecision, 0, c.precision), c.answer);
    }
}

TEST_F(VstInstance, TheEditorIsAnnouncedAndReportsItsSizeBeforeAnyOpen)
{
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    ERect* rect = nullptr;
    ASSERT_EQ(instance.dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->right, 540);
    EXPECT_EQ(rect->bottom, 338);
    EXPECT_EQ(instance.effect->flags & kFlagHasEditor, kFlagHasEditor);
    // Closed: idle and wheel do nothing.
    instance.dispatch(effEditIdle);
    instance.dispatch(effEditClose);
    // Without an open editor the wheel request is answered with 0; the editor test further down
    // expects 1 for it while the editor is open.
    EXPECT_EQ(instance.dispatch(effVendorSpecific, fourCC('s', 't', 'C', 'A'), fourCC('W', 'h', 'e', 'e'), nullptr, -1.0f), 0);
}

TEST_F(VstInstance, ChunksRoundTripBetweenInstances)
{
    Instance a(*library);
    Instance b(*library);
    ASSERT_NE(a.effect, nullptr);
    ASSERT_NE(b.effect, nullptr);
    a.setParameter(kAlgorithmIndex, 1.0f);
    a.setParameter(5, 0.25f);
    // The index argument chooses the chunk's kind: 0 for the whole bank, 1 for the current
    // program.
    for (int32_t isPreset : {0, 1}) {
        SCOPED_TRACE(isPreset ? "program" : "bank");
        void* data = nullptr;
        const intptr_t size = a.dispatch(effGetChunk, isPreset, 0, &data);
        ASSERT_GT(size, 16);
        ASSERT_NE(data, nullptr);
        // The chunk's memory belongs to the plug-in, so the bytes are copied before another call
        // can change them, and the copy is what the second instance's chunk is compared with.
        const std::vector<uint8_t> copy(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        EXPECT_EQ(b.dispatch(effSetChunk, isPreset, size, const_cast<uint8_t*>(copy.data())), 1);
        void* back = nullptr;
        const intptr_t backSize = b.dispatch(effGetChunk, isPreset, 0, &back);
        ASSERT_EQ(backSize, size);
        // Loading and saving again must give the same bytes, so nothing in a chunk may depend on
        // the instance that wrote it.
        EXPECT_EQ(std::memcmp(back, copy.data(), copy.size()), 0);
    }
    for (int32_t i = 0; i < 43; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.getParameter(i), b.getParameter(i));
    }
}

// The editor builds its tree from "UserInterface.xml" inside the host's window (the headless
// window system stands in for X11 here), refuses a second open, drives the renderer while
// open and does nothing once closed; it opens again after a close.
TEST_F(VstInstance, EditorOpensOnceAndAgainAfterClose)
{
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    const int32_t stCA = fourCC('s', 't', 'C', 'A');
    const intptr_t wheel = fourCC('W', 'h', 'e', 'e');
    // An X11 window is an integer identifier carried in the pointer argument; there is no memory
    // behind it.
    void* hostWindow = reinterpret_cast<void*>(uintptr_t{0x2a00001});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(instance.dispatch(effEditOpen, 0, 0, hostWindow), 1);
        EXPECT_EQ(instance.dispatch(effEditOpen, 0, 0, hostWindow), 0) << "already open";
        instance.dispatch(effEditIdle);
        EXPECT_EQ(instance.dispatch(effVendorSpecific, stCA, wheel, nullptr, -1.0f), 1);
        instance.dispatch(effEditClose);
        // An idle call may still arrive after the close and must be harmless; the second round
        // then shows that the editor can open again.
        instance.dispatch(effEditIdle);
        EXPECT_EQ(instance.dispatch(effVendorSpecific, stCA, wheel, nullptr, 1.0f), 0) << "closed";
    }
}

// The dispatcher's entries that take a text from the host, with host texts of 1 to 64 bytes
// (terminator included) in blocks of exactly that size: a host has allocated no more than its
// text, so nothing may be read or written past it (the sanitizer build sees the block's end;
// every build sees the room a second, wider block keeps behind the text). Text to value
// writes back the value's "%f" form where it fits, a form of the same value where that fits,
// else the value rounded to what fits.
TEST_F(VstInstance, TextEntriesStayInsideTheHostsText)
{
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    constexpr int32_t kTextToValue = effString2Parameter;
    const std::string digits = "12.3456789012345678901234567890123456789012345678901234567890123456789";
    constexpr size_t kRoom = 32;
    for (int32_t parameter : {kBypassIndex, 3, 5}) {
        for (size_t size = 1; size <= 64; ++size) {
            SCOPED_TRACE("parameter " + std::to_string(parameter) + ", " + std::to_string(size) + " bytes");
            // The terminator takes one of the bytes: 1 byte gives the empty text, 3 bytes "12" and
            // 4 bytes "12." with nothing after the point.
            const std::string text = digits.substr(0, size - 1);
            // What the value reads as when the host leaves room for all of it.
            char wide[256] = {};
            std::strcpy(wide, text.c_str());
            ASSERT_EQ(instance.dispatch(effVendorSpecific, kTextToValue, parameter, wide, 0.0f), 48879);
            const double full = std::strtod(wide, nullptr);

            // A block of exactly the text's size.
            std::unique_ptr<char[]> exact(new char[size]);
            std::memcpy(exact.get(), text.c_str(), size);
            ASSERT_EQ(instance.dispatch(effVendorSpecific, kTextToValue, parameter, exact.get(), 0.0f), 48879);
            // strnlen stops at the block's end, so an answer without a terminator shows up as a
            // length equal to size and fails the next assertion instead of being read past the
            // block.
            const std::string written(exact.get(), strnlen(exact.get(), size));
            ASSERT_LT(written.size(), size) << "the answer ends inside the host's text";
            // The same text with room behind it, which must stay as it was.
            std::vector<char> roomy(size + kRoom, '#');
            std::memcpy(roomy.data(), text.c_str(), size);
            instance.dispatch(effVendorSpecific, kTextToValue, parameter, roomy.data(), 0.0f);
            EXPECT_EQ(std::string(roomy.data() + size, kRoom), std::string(kRoom, '#')) << "written past the text";
            // The answer may depend only on the text's length, not on what lies behind it.
            EXPECT_EQ(std::string(roomy.data()), written);

            // The whole form less the zeros that end its decimals: the same value.
            std::string shortest = wide;
            // "0.500000" becomes "0.5" and "1.000000" becomes "1". Once the point is gone the loop
            // ends, so zeros of a whole number are never removed.
            while (shortest.find('.') != std::string::npos && (shortest.back() == '0' || shortest.back() == '.'))
                shortest.pop_back();
            if (size > std::strlen(wide)) {
                EXPECT_EQ(written, wide) << "room for the whole form";
            } else if (size > shortest.size()) {
                // For a value of 0.5 this covers blocks of 4 to 8 bytes: too small for "0.500000"
                // but large enough for "0.5", so no precision may be lost.
                EXPECT_EQ(std::strtod(written.c_str(), nullptr), full) << written << " reads back as " << wide;
            } else if (!written.empty()) {
                const double value = std::strtod(written.c_str(), nullptr);
                // Rounded to the decimals that fit ("0." and the terminator take three bytes).
                const int decimals = size >= 4 ? static_cast<int>(size) - 3 : 0;
                // Six bytes leave three decimals, so the answer may be off by 0.0005; below four
                // bytes it may be off by 0.5. The last term absorbs floating-point error. An empty
                // answer is accepted without this check.
                EXPECT_LE(std::fabs(value - full), 0.5 * std::pow(10.0, -decimals) + 1e-12) << written;
            }

            // The other entries only read the text, and no further than its terminator.
            std::memcpy(exact.get(), text.c_str(), size);
            EXPECT_EQ(instance.dispatch(effCanDo, 0, 0, exact.get()), 0);
            // As an opcode of its own, text to value answers 0 and leaves the text alone, unlike
            // the vendor request above, which writes its result back. That is why the block was
            // refilled first.
            EXPECT_EQ(instance.dispatch(effString2Parameter, parameter, 0, exact.get()), 0);
            EXPECT_EQ(std::memcmp(exact.get(), text.c_str(), size), 0) << "a reading entry wrote";
            instance.dispatch(effSetProgramName, 0, 0, exact.get());
            // A longer text is cut to what the program name field holds beside its terminator,
            // while a shorter one comes back whole.
            EXPECT_EQ(instance.text(effGetProgramName), text.substr(0, kProgNameBytes - 1));
        }
    }
}
