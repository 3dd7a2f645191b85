/*
 * Reads one link's attributes into checked fields, so that the container's rebuild can match names
 * and ports without parsing text. init requires both endpoints, passes each through readEndpoint,
 * then reads the link state and the bypass ids. Bad endpoints and states below -1 stop it with an
 * error, while unreadable bypass ids are dropped.
 */
#include "Audio/Graph/CAudioProcessLinkDef.h"

#include "Core/Base/CStringList.h"

namespace brv {

CObject* CAudioProcessLinkDef::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioProcessLinkDef(), handlers);
}

CErrorChain* CAudioProcessLinkDef::readEndpoint(const CString& text, CString& name, int32_t& port,
                                                const char* portError, const char* nameError)
{
    const int32_t slash = text.find('/', 0);
    if (slash < 0) {
        name = text;
        port = 0;
    } else {
        name = text.mid(0, slash);
        bool ok = false;
        const int32_t value = text.mid(slash + 1, -1).toInt(&ok);
        // Unreadable text becomes -1, so one test below catches it together with a written
        // negative port: "osc/2" gives port 2, while "osc/x" and "osc/-2" both fail.
        port = ok ? value : -1;
    }
    if (port < 0)
        return BRV_ERROR(fullName, portError, text);
    if (name.isEmpty())
        return BRV_ERROR(fullName, nameError, text);
    return nullptr;
}

CErrorChain* CAudioProcessLinkDef::init()
{
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);

    const CString& src = getAttrString(CString("src"));
    if (src.isEmpty())
        return BRV_ERROR(fullName, "@brvstr_CAudioProcessLinkDef_init_NoSrc No 'src' attribute defined.");
    const CString& dst = getAttrString(CString("dst"));
    if (dst.isEmpty())
        return BRV_ERROR(fullName, "@brvstr_CAudioProcessLinkDef_init_NoDst No 'dst' attribute defined.");

    // The chain is returned as it is, because readEndpoint has already raised the error under this
    // node's fullName.
    if (CErrorChain* chain = readEndpoint(
            src, srcName, srcPort,
            "@brvstr_CAudioProcessLinkDef_init_SrcPortError Invalid port in the 'src' attribute value '%1' specified.",
            "@brvstr_CAudioProcessLinkDef_init_SrcNameError Invalid process in the 'src' attribute value '%1' "
            "specified."))
        return chain;
    if (CErrorChain* chain = readEndpoint(
            dst, dstName, dstPort,
            "@brvstr_CAudioProcessLinkDef_init_DstPortError Invalid port in the 'dst' attribute value '%1' specified.",
            "@brvstr_CAudioProcessLinkDef_init_DstNameError Invalid process in the 'dst' attribute value '%1' "
            "specified."))
        return chain;

    const CString& state = getAttrString(CString("state-id"));
    bool ok = false;
    const int32_t stateValue = state.toInt(&ok);
    if (ok)
        stateId = stateValue;
    // Text that is no integer leaves the default -1 and passes; only a readable number such as -2
    // fails.
    if (stateId < -1)
        return BRV_ERROR(fullName,
                         "@brvstr_CAudioProcessLinkDef_init_StateError Invalid state identifier '%1' specified.",
                         state);

    CStringList pieces;
    getAttrString(CString("bypass-state-id")).split(pieces, ' ', true);
    for (int i = 0; i < pieces.count(); ++i) {
        bool parsed = false;
        const int32_t id = pieces[i].toInt(&parsed);
        // "2 x -1 2" leaves 2, 2. With an empty list isLinkBypassed finds no state to ask about,
        // so the link is never bypassed.
        if (parsed && id >= 0)
            bypassStateIds.append(id);
    }
    return nullptr;
}

} // namespace brv
