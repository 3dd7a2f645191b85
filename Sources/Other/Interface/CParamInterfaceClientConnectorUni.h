#pragma once

#include "Other/Interface/CParamInterfaceBaseConnectorUni.h"
#include "Other/Interface/CParamInterfaceClientConnector.h"

namespace brv {

/// Type "other:param-interface-client-connector-uni": the client connector of an editor in the
/// instance's own process. Its attribute "base-connector" is the path of the instance's base
/// connector ("plugin.interface-base-connector"), resolved from the object that the editor
/// root's pointer attribute "BaseConnectorRootPtr" names (the instance's root, which the
/// host wrapper's editor sets), or from the connector's own root without it.
///
/// init attaches the connector to that base connector under a new client id;
/// detachFromParent (when the editor's tree goes) takes it out again. It holds a reference to
/// the base connector's link, so an editor that outlives its instance's base connector only
/// finds its requests refused.
///
/// Owned by its parent in the editor's tree. Threads: the editor's thread, except that the
/// base side queues blocks with it from any thread (queueBaseData).
class CParamInterfaceClientConnectorUni : public CParamInterfaceClientConnector
{
public:
    /// The root attribute that names the instance's root object.
    static constexpr const char* kRootAttribute = "BaseConnectorRootPtr";

    CParamInterfaceClientConnectorUni() = default;
    /// Leaves the base connector when detachFromParent did not, and drops the link.
    ~CParamInterfaceClientConnectorUni() override;

    /// CParamInterfaceClientConnector::init, then finds the base connector ("Unable to find
    /// object '%1' ('%2')", "Incompatible type of object '%1' ('%2')") and attaches under a new
    /// client id. Failures get this connector's location line.
    [[nodiscard]] CErrorChain* init() override;
    /// Leaves the base connector's client map, then CObject::detachFromParent.
    void detachFromParent() override;

    /// Holds the link's lock through the request, so the base connector cannot go meanwhile;
    /// false without a live base connector (never attached, or gone).
    bool sendToBase(CDataBuffer& block) override;

    /// The type's factory; the builder is CParamInterfaceClientConnector::buildHandlerMap.
    static CObject* create(CTypeHandlers* handlers);

    CParamInterfaceBaseConnectorUni::CLink* link = nullptr;   // a counted reference; null when detached

private:
    /// Leaves the client map under the link's lock and drops the reference.
    void leaveBase();

    CParamInterfaceClientConnectorUni(const CParamInterfaceClientConnectorUni&) = delete;
    CParamInterfaceClientConnectorUni& operator=(const CParamInterfaceClientConnectorUni&) = delete;
};

} // namespace brv
