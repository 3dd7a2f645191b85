#pragma once

// The binary object document as pwdoc writes and dumps it: a table of UTF-8 strings, then a
// tree of nodes that name their strings by 16-bit index. All numbers little-endian.
//
//   u32 n, u32 S, u32 offsets[n] (from byte 8), zero-terminated UTF-8 strings ... up to 8 + S
//   root entry: u16 tag, u16 name; then the root node
//   ordinary node: u8 0, u16 A, A × (u16 name, u16 value), u16 C, C × (u16 tag, u16 name, node)
//   template node: u8 1, u16 template tag, u32 L, L bytes of body (u16 tag, u16 "", ordinary node)

#include <cstdint>
#include <string>
#include <vector>

namespace pwdoc {

/// Levels a node may lie below the root and still have children, as the plug-in's document
/// loader allows; the tools recurse once per level, so deeper documents are refused.
constexpr int kMaxNesting = 256;
/// The message of that refusal.
constexpr const char* kNestingError = "the nodes nest deeper than 256 levels, which the plug-in refuses";

/// One node of a document as its XML source states it.
struct Node
{
    std::string tag;                    // the entry's tag (the element name)
    std::string name;                   // the entry's name (pw:name)
    bool isTemplate = false;            // pw:template given
    std::string templateTag;            // the type tag of objects made from the template
    std::vector<std::pair<std::string, std::string>> attributes;   // in source order
    std::vector<Node> children;
    int line = 0;                       // where the element starts in its source
};

/// Compiles root (its tag and name are the root entry's) into the binary form; on failure
/// returns false with a message naming the source line in error.
bool compileDocument(const Node& root, std::vector<uint8_t>& out, std::string& error);

/// Reads a binary document back into a tree; every index, count and length is checked
/// against the bytes, and the nesting against kMaxNesting. On failure returns false with a
/// message naming the byte offset.
bool readDocument(const std::vector<uint8_t>& bytes, Node& root, std::string& error);

/// The XML source of a tree (UTF-8) / the tree of an XML source, with line numbers; a source
/// nested deeper than kMaxNesting is refused.
std::string toXml(const Node& root);
bool fromXml(const std::string& source, Node& root, std::string& error);

} // namespace pwdoc
