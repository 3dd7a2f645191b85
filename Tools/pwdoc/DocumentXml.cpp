// The XML source form of an object document: one element per node, the element's name the
// node's tag, pw:name its name, pw:template (on a template node) the type tag of the objects
// made from it; every other XML attribute is a node attribute, in source order.

#include <pugixml.hpp>

#include <cstring>
#include <set>
#include <sstream>

#include "Common/ToolSupport.h"
#include "DocumentFormat.h"

namespace pwdoc {

namespace {

// The root element's name is fixed, so the root node's own tag has to travel in pw:tag.
constexpr const char* kRootElement = "document";
constexpr const char* kNameAttr = "pw:name";
constexpr const char* kTagAttr = "pw:tag";
constexpr const char* kTemplateAttr = "pw:template";

// True for an empty text too. The loop stops before the terminating zero, which strchr would
// otherwise find in the set.
bool isBlank(const char* text)
{
    for (; *text != 0; ++text) {
        if (std::strchr(" \t\r\n", *text) == nullptr)
            return false;
    }
    return true;
}

// Fills node from element and recurses into child elements. The source must be the text that was
// parsed, since offsets into it are turned into line numbers. An error from a child already names
// the child's line and is passed up unchanged.
bool readElement(const std::string& source, pugi::xml_node element, Node& node, int depth, std::string& error)
{
    const bool isRoot = depth == 0;
    node.line = brv::lineAt(source, element.offset_debug());
    // Errors name the line where this element starts, even when the attribute or text at fault
    // stands further down.
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(node.line) + ": " + what;
        return false;
    };
    node.tag = isRoot ? "" : element.name();
    // The XML parser keeps every copy of an attribute; which one counts would be a guess.
    std::set<std::string> seen;
    for (pugi::xml_attribute attr : element.attributes()) {
        const char* name = attr.name();
        if (!seen.insert(name).second)
            return fail(std::string("attribute ") + name + " given twice");
        if (std::strcmp(name, kNameAttr) == 0) {
            node.name = attr.value();
        } else if (isRoot && std::strcmp(name, kTagAttr) == 0) {
            // Accepted on the root alone; elsewhere the element's name is the tag, and pw:tag
            // falls through to the refusal below.
            node.tag = attr.value();
        } else if (!isRoot && std::strcmp(name, kTemplateAttr) == 0) {
            // Being present is enough: an empty pw:template still makes the node a template.
            node.isTemplate = true;
            node.templateTag = attr.value();
        } else if (std::strncmp(name, "pw:", 3) == 0) {
            // The whole pw: prefix is reserved, so a misspelt pw:nmae is an error and does not
            // become a node attribute.
            return fail(std::string("unknown attribute ") + name + " (pw:name, pw:template" +
                        (isRoot ? ", pw:tag" : "") + " are the reserved ones)");
        } else {
            node.attributes.emplace_back(name, attr.value());
        }
    }
    for (pugi::xml_node child : element.children()) {
        switch (child.type()) {
        case pugi::node_element: {
            // Tested before descending, which bounds the recursion. The root has depth 0, so an
            // element at depth 256 is accepted only without child elements, the same bound
            // Reader::ordinary applies.
            if (depth >= kMaxNesting)
                return fail(kNestingError);
            Node built;
            if (!readElement(source, child, built, depth + 1, error))
                return false;
            node.children.push_back(std::move(built));
            break;
        }
        case pugi::node_pcdata:
        case pugi::node_cdata:
            // Blank text is merely layout between elements; CDATA is held to the same rule as
            // plain text.
            if (!isBlank(child.value()))
                return fail("text inside <" + std::string(element.name()) + "> (values go in attributes)");
            break;
        default:
            break;
        }
    }
    return true;
}

// The element is a light handle passed by value; appending through it changes the document it
// belongs to.
void writeElement(const Node& node, pugi::xml_node element, bool isRoot)
{
    if (isRoot && !node.tag.empty())
        element.append_attribute(kTagAttr) = node.tag.c_str();
    // A template below the root shows its name even when empty; readElement builds the same node
    // with or without it.
    if (!node.name.empty() || (!isRoot && node.isTemplate))
        element.append_attribute(kNameAttr) = node.name.c_str();
    if (node.isTemplate)
        element.append_attribute(kTemplateAttr) = node.templateTag.c_str();
    for (const auto& [name, value] : node.attributes)
        element.append_attribute(name.c_str()) = value.c_str();
    for (const Node& child : node.children)
        writeElement(child, element.append_child(child.tag.c_str()), false);
}

} // namespace

bool fromXml(const std::string& source, Node& root, std::string& error)
{
    pugi::xml_document xml;
    pugi::xml_parse_result parsed =
        xml.load_buffer(source.data(), source.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        error = "line " + std::to_string(brv::lineAt(source, parsed.offset)) + ": " + parsed.description();
        return false;
    }
    // With no element found this is a null handle, whose name is "", so the comparison stays
    // valid.
    pugi::xml_node element = xml.document_element();
    if (std::strcmp(element.name(), kRootElement) != 0) {
        error = "line " + std::to_string(brv::lineAt(source, element.offset_debug())) + ": the root element must be <" +
                kRootElement + ">";
        return false;
    }
    // Depth 0 is what marks the root inside readElement.
    return readElement(source, element, root, 0, error);
}

std::string toXml(const Node& root)
{
    pugi::xml_document xml;
    writeElement(root, xml.append_child(kRootElement), true);
    std::ostringstream out;
    xml.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

} // namespace pwdoc
