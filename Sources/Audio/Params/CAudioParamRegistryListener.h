#pragma once

#include <cstdint>

namespace brv {

class CAudioParam;
class CString;
struct CAudioParamChange;
struct CAudioParamChangeContext;

/// What a parameter and its collector need of a registry (Audio/Presets), so that the
/// parameter classes reach the registry without knowing it: the collector offers it new
/// parameters and starts its initial preset, a parameter whose definition names it reports
/// its stored changes to it.
///
/// Implemented by the registry, which lives longer than its place in the collector's list
/// (it leaves the list in uninit) and than any parameter's link to it (parameters live as
/// long as the collector, and the registry is the collector's sibling in the instance's
/// tree). Held by plain pointers, never owned.
class CAudioParamRegistryListener
{
public:
    /// A stored change of a parameter whose definition names this registry. Called on the
    /// writing thread with that parameter's lock held (see CAudioParam, lock order).
    virtual void onParamChanged(const CAudioParamChange* change, const CAudioParamChangeContext* context) = 0;
    /// Offers a parameter; true when the registry keeps it. fullName is the collector's map
    /// key. Called with the collector's lock held.
    virtual bool attachParam(const CString& fullName, CAudioParam* param) = 0;
    /// Applies the registry's initial preset, once, when the collector attaches its
    /// registries; the collector's order lock and its lock are held.
    virtual void activateInitialPreset() = 0;

    /// The registry's full object name (what a parameter definition names).
    virtual const CString& registryName() const = 0;
    /// The length of the hierarchy prefix under which it takes parameters: registries with
    /// shorter prefixes are offered a parameter first.
    virtual int32_t prefixLength() const = 0;
    /// True for a registry that keeps the parameters it takes to itself: offered before all
    /// others, and the first that takes a parameter ends the offer.
    virtual bool takesParamsAlone() const = 0;
    /// The most elements a group of the parameter named paramName (the collector's key)
    /// holds in the registry's presets, for the room its values keep; 0 when none holds it.
    /// Takes the registry's locks: called with none of the collector's held.
    virtual int32_t mostStoredElements(const CString& paramName)
    {
        (void)paramName;
        return 0;
    }

protected:
    CAudioParamRegistryListener() = default;
    ~CAudioParamRegistryListener() = default;
    CAudioParamRegistryListener(const CAudioParamRegistryListener&) = default;
    CAudioParamRegistryListener& operator=(const CAudioParamRegistryListener&) = default;
};

} // namespace brv
