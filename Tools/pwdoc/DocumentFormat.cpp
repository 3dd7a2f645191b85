/*
 * Turns a tree of Node values into the little-endian binary document and back. Writing does the
 * tree first: Writer appends entries and nodes to one buffer while numbering each string at first
 * use, and only then can compileDocument lay out the string area that goes in front. Reading loads
 * the whole string table, then walks the nodes with one shared position, bounded by a limit that
 * narrows inside template bodies. Both directions report a failure by setting the caller's error
 * and returning false.
 */
#include "DocumentFormat.h"

#include <algorithm>
#include <cstdint>
#include <map>

namespace pwdoc {

namespace {

// A 16-bit index runs from 0 to 65535, so the table may hold one string more than the largest
// count a 16-bit field can state.
constexpr size_t kMaxStrings = 65536;
constexpr size_t kMaxCount = 65535;

// One instance serves a whole document, because the indices it emits mean something only against
// its own table.
class Writer
{
public:
    // Gives "" index 0 before a node is seen, so the table is never empty.
    explicit Writer(std::string& error) : error(error) { indexOf(""); }

    // A template's body is built in a buffer of its own because its length stands before it. With
    // no attributes or children the body takes 9 bytes: 2 for the tag, 2 for the empty name, 1 for
    // the flag and 2 for each count.
    bool node(const Node& n, std::vector<uint8_t>& out)
    {
        if (n.isTemplate) {
            std::vector<uint8_t> body;
            uint16_t tag = 0;
            uint16_t empty = 0;
            if (!index(n.templateTag, n.line, tag) || !index("", n.line, empty))
                return false;
            put16(body, tag);
            put16(body, empty);
            body.push_back(0);
            if (!ordinary(n, body))
                return false;
            if (body.size() > UINT32_MAX)
                return fail(n.line, "template body too long");
            out.push_back(1);
            put16(out, tag);
            put32(out, static_cast<uint32_t>(body.size()));
            out.insert(out.end(), body.begin(), body.end());
            return true;
        }
        out.push_back(0);
        return ordinary(n, out);
    }

    bool entry(const Node& n, std::vector<uint8_t>& out)
    {
        uint16_t tag = 0;
        uint16_t name = 0;
        if (!index(n.tag, n.line, tag) || !index(n.name, n.line, name))
            return false;
        put16(out, tag);
        put16(out, name);
        return true;
    }

    const std::vector<std::string>& strings() const { return table; }

private:
    bool ordinary(const Node& n, std::vector<uint8_t>& out)
    {
        // Both counts are checked before their casts to uint16_t, which would store 65536 as 0.
        if (n.attributes.size() > kMaxCount)
            return fail(n.line, "more than 65535 attributes");
        if (n.children.size() > kMaxCount)
            return fail(n.line, "more than 65535 children");
        put16(out, static_cast<uint16_t>(n.attributes.size()));
        for (const auto& [name, value] : n.attributes) {
            uint16_t a = 0;
            uint16_t v = 0;
            if (!index(name, n.line, a) || !index(value, n.line, v))
                return false;
            put16(out, a);
            put16(out, v);
        }
        put16(out, static_cast<uint16_t>(n.children.size()));
        for (const Node& child : n.children) {
            if (!entry(child, out) || !node(child, out))
                return false;
        }
        return true;
    }

    // Looks text up, adding it on first use, so equal strings share one index. Only a new string
    // can fail: once 65536 are held, known ones still resolve.
    bool index(const std::string& text, int line, uint16_t& out)
    {
        auto found = indices.find(text);
        if (found == indices.end()) {
            if (table.size() == kMaxStrings)
                return fail(line, "more than 65536 different strings");
            // The table's size before push_back is the index the new string gets; the two steps
            // must stay together.
            found = indices.emplace(text, table.size()).first;
            table.push_back(text);
        }
        out = static_cast<uint16_t>(found->second);
        return true;
    }

    void indexOf(const std::string& text)
    {
        uint16_t ignored;
        index(text, 0, ignored);
    }

    bool fail(int line, const char* what)
    {
        error = "line " + std::to_string(line) + ": " + what;
        return false;
    }

    // Low byte first: 0x1234 becomes 34 12.
    static void put16(std::vector<uint8_t>& out, uint16_t v)
    {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }

    static void put32(std::vector<uint8_t>& out, uint32_t v)
    {
        for (int k = 0; k < 4; ++k)
            out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }

    std::string& error;
    std::vector<std::string> table;
    std::map<std::string, size_t> indices;
};

// Holds the bytes by reference, so they must outlive it. Each successful read moves position
// forward, which makes the order of the calls the format itself.
class Reader
{
public:
    Reader(const std::vector<uint8_t>& bytes, std::string& error) : bytes(bytes), error(error) {}

    bool document(Node& root)
    {
        uint32_t n = 0;
        uint32_t area = 0;
        if (!get32(n, bytes.size()) || !get32(area, bytes.size()))
            return false;
        if (n > kMaxStrings)
            return fail("string count above 65536");
        // The two reads above prove at least 8 bytes, so the subtraction cannot wrap. The second
        // test makes room for the offset table inside the area, since S counts from byte 8 and
        // includes it.
        if (area > bytes.size() - 8 || static_cast<uint64_t>(n) * 4 > area)
            return fail("string area larger than the document");
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t offset = 0;
            if (!get32(offset, bytes.size()))
                return false;
            size_t start = 8 + static_cast<size_t>(offset);
            size_t end = start;
            while (end < 8 + static_cast<size_t>(area) && bytes[end] != 0)
                ++end;
            // An offset beyond the area never enters the loop above, and a string without its zero
            // stops at the area's end; both are refused here, before the bytes are copied.
            if (offset >= area || end >= 8 + static_cast<size_t>(area))
                return fail("string " + std::to_string(i) + " runs outside the string area");
            table.emplace_back(reinterpret_cast<const char*>(&bytes[start]), end - start);
        }
        // The tree starts right after the area, wherever the last string ended.
        position = 8 + static_cast<size_t>(area);
        return entry(root, bytes.size()) && node(root, bytes.size(), 0);
    }

private:
    // Every read is bounded by limit, the end of the node being read (never past the bytes):
    // a nested node must not reach beyond the template body that holds it.
    bool entry(Node& n, size_t limit) { return string(n.tag, limit) && string(n.name, limit); }

    // Reads the flag and what follows it. A template's body counts as the same level as the
    // template, so depth is passed on unchanged.
    bool node(Node& n, size_t limit, int depth)
    {
        if (position >= limit)
            return fail("node runs past its end");
        uint8_t flag = bytes[position++];
        if (flag == 0)
            return ordinary(n, limit, depth);
        n.isTemplate = true;
        uint32_t length = 0;
        if (!string(n.templateTag, limit) || !get32(length, limit))
            return false;
        // Compares with the bytes that remain instead of adding first, so a huge length cannot
        // push the sum past the limit.
        if (position > limit || length > limit - position)
            return fail("template body runs past its end");
        size_t end = position + length;
        std::string bodyTag;
        std::string bodyName;
        if (!string(bodyTag, end) || !string(bodyName, end))
            return false;
        // The body repeats the entry that Writer::node puts there: the template tag and an empty
        // name.
        if (bodyTag != n.templateTag || !bodyName.empty())
            return fail("template body entry differs from its template tag");
        if (position >= end || bytes[position] != 0)
            return fail("template body is not an ordinary node");
        ++position;
        if (!ordinary(n, end, depth))
            return false;
        // The body must be used up exactly, or the next sibling would be read from the wrong byte.
        if (position != end)
            return fail("template body length does not match its node");
        return true;
    }

    bool ordinary(Node& n, size_t limit, int depth)
    {
        uint16_t count = 0;
        if (!get16(count, limit))
            return false;
        for (uint16_t i = 0; i < count; ++i) {
            std::string name;
            std::string value;
            if (!string(name, limit) || !string(value, limit))
                return false;
            n.attributes.emplace_back(std::move(name), std::move(value));
        }
        if (!get16(count, limit))
            return false;
        // The reader recurses once per level: a document nested without end would overflow
        // the stack. The plug-in's loader refuses the same documents.
        if (count > 0 && depth >= kMaxNesting)
            return fail(kNestingError);
        // The count variable now holds the number of children; the attributes are done with it.
        // Each child's entry comes before its node, as Writer::ordinary emits them.
        for (uint16_t i = 0; i < count; ++i) {
            Node child;
            if (!entry(child, limit) || !node(child, limit, depth + 1))
                return false;
            n.children.push_back(std::move(child));
        }
        return true;
    }

    bool string(std::string& out, size_t limit)
    {
        uint16_t index = 0;
        if (!get16(index, limit))
            return false;
        if (index >= table.size())
            return fail("string index " + std::to_string(index) + " outside the table");
        out = table[index];
        return true;
    }

    // Fails without moving position, so the message names the byte where the number starts.
    bool get16(uint16_t& v, size_t limit)
    {
        if (position + 2 > std::min(limit, bytes.size()))
            return fail("document ends inside a number");
        v = static_cast<uint16_t>(bytes[position] | bytes[position + 1] << 8);
        position += 2;
        return true;
    }

    bool get32(uint32_t& v, size_t limit)
    {
        if (position + 4 > std::min(limit, bytes.size()))
            return fail("document ends inside a number");
        // Starts from the highest byte, so 78 56 34 12 gives 0x12345678.
        v = 0;
        for (int k = 3; k >= 0; --k)
            v = v << 8 | bytes[position + static_cast<size_t>(k)];
        position += 4;
        return true;
    }

    // Names the place reading has reached: for a bad string index, that is the byte just after the
    // index.
    bool fail(const std::string& what)
    {
        error = "byte " + std::to_string(position) + ": " + what;
        return false;
    }

    const std::vector<uint8_t>& bytes;
    std::string& error;
    std::vector<std::string> table;
    size_t position = 0;
};

// Overwrites four existing bytes, so the vector must already reach at + 4.
void put32At(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
}

} // namespace

// Leaves out untouched on failure, as it is first assigned after the last check.
bool compileDocument(const Node& root, std::vector<uint8_t>& out, std::string& error)
{
    Writer writer(error);
    // The tree must be complete before the strings are laid out, because writing it is what fills
    // the table.
    std::vector<uint8_t> tree;
    if (!writer.entry(root, tree) || !writer.node(root, tree))
        return false;

    const std::vector<std::string>& strings = writer.strings();
    // Reserves the offset table, then appends each string and notes where it began. For "" and
    // "ab" the table takes 8 bytes, the offsets are 8 and 9, and the area ends at 12, so the tree
    // starts at byte 20 of the document.
    std::vector<uint8_t> area(4 * strings.size());
    for (size_t i = 0; i < strings.size(); ++i) {
        put32At(area, 4 * i, static_cast<uint32_t>(area.size()));
        area.insert(area.end(), strings[i].begin(), strings[i].end());
        area.push_back(0);
    }
    if (area.size() > UINT32_MAX) {
        error = "string area above 4 GiB";
        return false;
    }
    out.assign(8, 0);
    put32At(out, 0, static_cast<uint32_t>(strings.size()));
    put32At(out, 4, static_cast<uint32_t>(area.size()));
    out.insert(out.end(), area.begin(), area.end());
    out.insert(out.end(), tree.begin(), tree.end());
    return true;
}

bool readDocument(const std::vector<uint8_t>& bytes, Node& root, std::string& error)
{
    Reader reader(bytes, error);
    return reader.document(root);
}

} // namespace pwdoc
