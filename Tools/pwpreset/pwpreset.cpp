// pwpreset: compiles a preset source (Documents/Presets, form in its README.md) into the one
// compressed block that the plug-in embeds, with the framework's own value storage, preset
// and bank code, so that what it writes is exactly what the plug-in reads.
//
//   pwpreset SOURCE OUT
//
// A <bank> source becomes a block tagged "abnk" holding the bank record; a <bank-list> source a
// block tagged "alst" holding the bank count and the bank records. OUT is written only when
// the whole source was read. Exit status 0 on success, 1 on a failure (its lines on stderr),
// 2 on a wrong command line.

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamData.h"
#include "Audio/Values/CAudioParamStorage.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Audio/Values/Converters/CAudioParamConverterGain.h"
#include "Common/ToolSupport.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CMemoryWriteBuffer.h"

namespace brv {

namespace {

const char* const kHelp =
    "pwpreset compiles a preset source (a <bank> or a <bank-list>, in the form of\n"
    "Documents/Presets/README.md) into the one compressed block the plug-in embeds, with the\n"
    "plug-in's own preset code, so that what it writes is what the plug-in reads.\n"
    "\n"
    "Usage:\n"
    "  pwpreset SOURCE OUT\n"
    "      Compiles SOURCE into OUT: a <bank> into a block tagged \"abnk\", a <bank-list>\n"
    "      into one tagged \"alst\". OUT is written only when the whole source was read.\n"
    "  pwpreset --help\n"
    "      Shows this help (also -h or help).\n"
    "\n"
    "A failure prints its lines on standard error and exits with status 1; a wrong command\n"
    "line exits with status 2.\n"
    "\n"
    "Example:\n"
    "  pwpreset Documents/Presets/routing-presets.xml routing-presets.bin\n";

// Hands back the exit status so that run can return it in the same statement.
int usage()
{
    std::fputs("usage: pwpreset SOURCE OUT\n"
               "SOURCE is a preset source (<bank> or <bank-list>); OUT receives its compressed block.\n",
               stderr);
    return kExitUsage;
}

/// Reads a source into banks; the first problem ends it with a message naming the line.
class SourceReader
{
public:
    // Keeps a reference, not a copy: the source text must outlive the reader, since fail counts
    // lines in it.
    explicit SourceReader(const std::string& source) : source(source) {}

    bool readBank(pugi::xml_node element, CAudioPresetBank& bank);
    /// The <bank> elements of a <bank-list>, in source order; anything else on or in it fails.
    bool readBankList(pugi::xml_node element, std::vector<pugi::xml_node>& banks);

    // Set by fail just before a method returns false; read it only after such a return.
    std::string error;

private:
    // Turns the node's offset in the parsed text into a line number of the source. The result is
    // false in every case, so a caller can record the problem and leave with one "return
    // fail(...)".
    bool fail(pugi::xml_node at, const std::string& what)
    {
        error = "line " + std::to_string(lineAt(source, at.offset_debug())) + ": " + what;
        return false;
    }
    bool checkAttributes(pugi::xml_node element, std::initializer_list<const char*> allowed);
    bool checkNoText(pugi::xml_node element);
    bool readPreset(pugi::xml_node element, const std::string& prefix, CAudioPreset& preset);
    bool readValues(pugi::xml_node at, const char* text, std::vector<double>& values);
    bool buildReal(pugi::xml_node element, CAudioParamStorage& storage);
    bool buildText(pugi::xml_node element, CAudioParamStorage& storage);

    const std::string& source;
};

// Compares each attribute's name with the allowed ones, case included. An empty list allows none,
// which is how <group>, <s> and <bank-list> are held to bare tags.
bool SourceReader::checkAttributes(pugi::xml_node element, std::initializer_list<const char*> allowed)
{
    for (pugi::xml_attribute attr : element.attributes()) {
        bool known = false;
        for (const char* name : allowed)
            known = known || std::strcmp(attr.name(), name) == 0;
        if (!known)
            return fail(element, "unknown attribute " + std::string(attr.name()) + " on <" + element.name() + ">");
    }
    return true;
}

// Looks at the direct children alone, so text inside a nested element is left to that element's
// own reader. Blanks and line breaks pass, because indentation between elements is not content; a
// CDATA section counts as text too.
bool SourceReader::checkNoText(pugi::xml_node element)
{
    for (pugi::xml_node child : element.children()) {
        if (child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata)
            continue;
        for (const char* c = child.value(); *c != 0; ++c)
            if (std::strchr(" \t\r\n", *c) == nullptr)
                return fail(element, "text inside <" + std::string(element.name()) + ">");
    }
    return true;
}

// Blank-separated numbers; a number followed by "dB" is a gain stored as its linear factor, made
// as the gain converter makes it so that a preset's "18dB" is the value the plug-in gives "18".
bool SourceReader::readValues(pugi::xml_node at, const char* text, std::vector<double>& values)
{
    // The end is taken once, and both loops stop at it. That matters for strchr, which also finds
    // the terminating zero and would take it for a blank.
    const char* end = text + std::strlen(text);
    for (const char* c = text; c < end;) {
        if (std::strchr(" \t\r\n", *c) != nullptr) {
            ++c;
            continue;
        }
        const char* tokenEnd = c;
        while (tokenEnd < end && std::strchr(" \t\r\n", *tokenEnd) == nullptr)
            ++tokenEnd;
        std::string token(c, tokenEnd);
        // More than two characters are required, so a bare "dB" is not taken as a gain with no
        // number; it goes to the number parser whole and is refused there.
        bool isGain = token.size() > 2 && token.compare(token.size() - 2, 2, "dB") == 0;
        std::string digits = isGain ? token.substr(0, token.size() - 2) : token;
        double value = 0.0;
        // from_chars ignores the locale, so the decimal sign is a point on every system. It must
        // use up the whole token: "1.5x" stops at the x and fails. It also accepts "inf" and
        // "nan", which is why the value is tested for being finite.
        auto [stop, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (problem != std::errc() || stop != digits.data() + digits.size() || !std::isfinite(value))
            return fail(at, "not a number: \"" + token + "\"");
        // A gain of "0dB" becomes exp(0) = 1, while a plain "0" stays 0. Values are appended, so
        // the caller passes an empty vector to get just this text's numbers.
        values.push_back(isGain ? std::exp(value / CAudioParamConverterGain::kDecibelFactor) : value);
        c = tokenEnd;
    }
    return true;
}

// Accepts two forms: <group> children, one value group each, or numbers directly in <real>,
// repeated as often as groups= says. Both end up in the same list of groups, which is then stored
// group by group.
bool SourceReader::buildReal(pugi::xml_node element, CAudioParamStorage& storage)
{
    if (!checkAttributes(element, {"name", "groups"}))
        return false;
    std::vector<std::vector<double>> groups;
    bool hasGroupElements = !element.child("group").empty();
    if (hasGroupElements) {
        if (!checkNoText(element))
            return false;
        // The two forms exclude each other: with <group> elements their number already is the
        // group count.
        if (!element.attribute("groups").empty())
            return fail(element, "groups= and <group> elements together");
        for (pugi::xml_node child : element.children()) {
            if (child.type() != pugi::node_element)
                continue;
            if (std::strcmp(child.name(), "group") != 0)
                return fail(child, "unknown element <" + std::string(child.name()) + "> in <real>");
            if (!checkAttributes(child, {}))
                return false;
            // The group is added before its text is read, so an empty <group> still takes its
            // index and is handed on with an element count of 0.
            groups.emplace_back();
            if (!readValues(child, child.child_value(), groups.back()))
                return false;
        }
    } else {
        // No <group> is among the children here, so whatever element turns up is unknown.
        for (pugi::xml_node child : element.children()) {
            if (child.type() == pugi::node_element)
                return fail(child, "unknown element <" + std::string(child.name()) + "> in <real>");
        }
        std::vector<double> values;
        if (!readValues(element, element.child_value(), values))
            return false;
        // Without groups= the values make one group.
        int repeat = 1;
        if (pugi::xml_attribute count = element.attribute("groups")) {
            // The whole text or nothing: "3x" is a mistake, not 3.
            const char* text = count.value();
            const char* end = text + std::strlen(text);
            auto [stop, problem] = std::from_chars(text, end, repeat);
            // An empty groups="" fails as well, since from_chars finds no number in it. The upper
            // limit bounds the copies made below.
            if (problem != std::errc() || stop != end || repeat < 1 || repeat > 64)
                return fail(element, "groups= must be 1 to 64");
        }
        // With groups="3" and the text "1 2" this gives three groups, each holding 1 and 2.
        groups.assign(static_cast<size_t>(repeat), values);
    }
    const CAudioParamLayout real = CAudioParamLayout::real(1);
    // The storage takes on the layout before the first store; each change below names the same
    // layout.
    storage.clear(real);
    for (size_t g = 0; g < groups.size(); ++g) {
        CAudioParamChange change;
        change.groupIndex = static_cast<int32_t>(g);
        change.elementCount = static_cast<int32_t>(groups[g].size());
        change.layout = real;
        // Points into groups, which must stay unchanged until storeValues has returned.
        change.values = groups[g].data();
        if (!storage.storeValues(change))
            return fail(element, "the values were not stored");
    }
    return true;
}

// Puts each <s> into a string table and collects the ids it returns, in source order. The ids are
// then stored like numbers, with the table passed along so that they can be resolved.
bool SourceReader::buildText(pugi::xml_node element, CAudioParamStorage& storage)
{
    if (!checkAttributes(element, {"name"}) || !checkNoText(element))
        return false;
    // Owns the strings behind the ids, so it has to live until the store below is done.
    CAudioParamData texts;
    std::vector<double> ids;
    for (pugi::xml_node child : element.children()) {
        if (child.type() != pugi::node_element)
            continue;
        if (std::strcmp(child.name(), "s") != 0)
            return fail(child, "unknown element <" + std::string(child.name()) + "> in <text>");
        if (!checkAttributes(child, {}))
            return false;
        ids.push_back(texts.addString(utf8Text(child.child_value())));
    }
    const CAudioParamLayout text = CAudioParamLayout::text();
    storage.clear(text);
    CAudioParamChange change;
    // One change carries all the texts; a <text> without <s> children gives a count of 0.
    change.elementCount = static_cast<int32_t>(ids.size());
    change.layout = text;
    change.values = ids.data();
    change.items = &texts;
    if (!storage.storeValues(change))
        return fail(element, "the texts were not stored");
    return true;
}

// Reads each <real> or <text> into its own storage, serialises that into a buffer and moves the
// bytes into the preset's entry of that name. It stops at the first problem and may leave the
// preset partly filled, so a caller must drop the bank on false.
bool SourceReader::readPreset(pugi::xml_node element, const std::string& prefix, CAudioPreset& preset)
{
    if (!checkAttributes(element, {"name"}) || !checkNoText(element))
        return false;
    if (element.attribute("name").empty())
        return fail(element, "a <preset> needs a name");
    preset.name = utf8Text(element.attribute("name").value());
    // One set for both kinds: a <real> and a <text> with the same name are duplicates too, as they
    // would share one entry.
    std::set<std::string> seen;
    for (pugi::xml_node child : element.children()) {
        if (child.type() != pugi::node_element)
            continue;
        bool isReal = std::strcmp(child.name(), "real") == 0;
        if (!isReal && std::strcmp(child.name(), "text") != 0)
            return fail(child, "unknown element <" + std::string(child.name()) + "> in <preset>");
        std::string name = child.attribute("name").value();
        if (name.empty())
            return fail(child, "an entry needs a name");
        if (!seen.insert(name).second)
            return fail(child, "entry \"" + name + "\" given twice");

        // Fresh for each entry, so no layout or value carries over from the one before.
        CAudioParamStorage storage;
        if (!(isReal ? buildReal(child, storage) : buildText(child, storage)))
            return false;
        // The entry data: the parameter's full name, then its values in stored form.
        CMemoryWriteBuffer data;
        // The data holds the prefixed name while the entry is filed under the bare one: with the
        // prefix "amp." and the name "gain", "amp.gain" is written into the entry "gain". Each
        // following step runs only while chain is null, so the first error is the one reported.
        CErrorChain* chain = data.writeString(utf8Text((prefix + name).c_str()));
        if (chain == nullptr)
            chain = storage.save(data, -1);
        if (chain == nullptr)
            chain = data.takeData(preset.getEntry(utf8Text(name.c_str())), false);
        // Turns the framework's error into text, so that it reaches the user with the line of the
        // entry, like the reader's own messages.
        if (chain != nullptr) {
            CString lines;
            CErrorChain::toText(chain, lines, false);
            CString utf8;
            lines.toUtf8(utf8);
            return fail(child, utf8.text8());
        }
    }
    return true;
}

// Fills bank from a <bank> element, whether it is the root or part of a list. Both attributes may
// be missing: pugixml then gives an empty text, and without a prefix the full parameter names
// equal the entry names.
bool SourceReader::readBank(pugi::xml_node element, CAudioPresetBank& bank)
{
    if (!checkAttributes(element, {"name", "param-prefix"}) || !checkNoText(element))
        return false;
    bank.name = utf8Text(element.attribute("name").value());
    std::string prefix = element.attribute("param-prefix").value();
    for (pugi::xml_node child : element.children()) {
        if (child.type() != pugi::node_element)
            continue;
        if (std::strcmp(child.name(), "preset") != 0)
            return fail(child, "unknown element <" + std::string(child.name()) + "> in <bank>");
        // The preset is added first and filled in place, so after a failure the bank holds an
        // unfinished one.
        if (!readPreset(child, prefix, *bank.addPreset()))
            return false;
    }
    return true;
}

// Checks the list level and collects the elements without looking inside them; run reads each with
// readBank later. An empty list is accepted and gives a count of 0.
bool SourceReader::readBankList(pugi::xml_node element, std::vector<pugi::xml_node>& banks)
{
    if (!checkAttributes(element, {}) || !checkNoText(element))
        return false;
    for (pugi::xml_node child : element.children()) {
        if (child.type() != pugi::node_element)
            continue;
        if (std::strcmp(child.name(), "bank") != 0)
            return fail(child, "unknown element <" + std::string(child.name()) + "> in <bank-list>");
        // A pugixml node is a handle into the document, so the document must outlive this vector.
        banks.push_back(child);
    }
    return true;
}

// Loads and parses the source, builds the payload in memory as the root element asks, and writes
// the block as its last step. Each failure before that returns early and leaves OUT as it was.
int run(int argc, char** argv)
{
    // Comes before the argument count, because "pwpreset --help" has two arguments and would
    // otherwise count as a wrong command line.
    if (asksForHelp(argc, argv))
        return printHelp(kHelp);
    if (argc != 3)
        return usage();
    CString sourcePath = utf8Text(argv[1]);
    CDataBuffer sourceBytes;
    if (CErrorChain* chain = readWholeFile(sourcePath, sourceBytes))
        return reportFailure(chain);
    // The parser and the reader work on the same text, so offsets from pugixml can be counted into
    // lines of it.
    std::string source(reinterpret_cast<const char*>(sourceBytes.data()), static_cast<size_t>(sourceBytes.size()));

    pugi::xml_document document;
    pugi::xml_parse_result parsed = document.load_buffer(source.data(), source.size());
    SourceReader reader(source);
    // Puts the source path in front of the message, for problems in the source's content;
    // framework errors go through reportFailure instead.
    auto failed = [&](const std::string& what) {
        std::fprintf(stderr, "%s: %s\n", argv[1], what.c_str());
        return kExitFailure;
    };
    if (!parsed)
        return failed("line " + std::to_string(lineAt(source, parsed.offset)) + ": " + parsed.description());

    pugi::xml_node root = document.document_element();
    CMemoryWriteBuffer payload;
    // Has no initial value: the two valid roots set it, and any other root returns before it is
    // used.
    uint32_t tag;
    if (std::strcmp(root.name(), "bank") == 0) {
        tag = CAudioPresetBank::kBlockTag;
        CAudioPresetBank bank;
        if (!reader.readBank(root, bank))
            return failed(reader.error);
        if (CErrorChain* chain = bank.save(payload))
            return reportFailure(chain);
    } else if (std::strcmp(root.name(), "bank-list") == 0) {
        tag = CAudioPresetBank::kListBlockTag;
        std::vector<pugi::xml_node> banks;
        if (!reader.readBankList(root, banks))
            return failed(reader.error);
        // The count precedes the records, which is why the banks are collected before the first
        // one is read: two banks give the number 2, then record, record.
        if (CErrorChain* chain = payload.writeUInt32(static_cast<uint32_t>(banks.size())))
            return reportFailure(chain);
        // Each bank is read, saved and dropped in turn. If a later one fails, the records already
        // in payload are discarded with it.
        for (pugi::xml_node element : banks) {
            CAudioPresetBank bank;
            if (!reader.readBank(element, bank))
                return failed(reader.error);
            if (CErrorChain* chain = bank.save(payload))
                return reportFailure(chain);
        }
    } else {
        return failed("the root element must be <bank> or <bank-list>");
    }

    CDataBuffer bytes;
    if (CErrorChain* chain = payload.takeData(bytes, false))
        return reportFailure(chain);
    // The tag tells the two payload forms apart: a lone record, or a count with its records.
    if (CErrorChain* chain = writeBlockFile(utf8Text(argv[2]), bytes, tag))
        return reportFailure(chain);
    return kExitSuccess;
}

} // namespace

} // namespace brv

int main(int argc, char** argv)
{
    return brv::run(argc, argv);
}
