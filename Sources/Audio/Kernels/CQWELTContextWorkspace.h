#pragma once

#include "Core/Base/CCheckedObject.h"

namespace brv {

/// A workspace that the users of one kernel context share (the filter generators' scratch
/// records, the real-DFT plans), kept in the context's map under its user's key. Owned by the
/// map from insertion on and deleted through this virtual destructor with the context; the
/// layout beyond it belongs to each user.
class CQWELTContextWorkspace : public CCheckedObject
{
public:
    CQWELTContextWorkspace() = default;
    ~CQWELTContextWorkspace() override = default;

private:
    CQWELTContextWorkspace(const CQWELTContextWorkspace&) = delete;
    CQWELTContextWorkspace& operator=(const CQWELTContextWorkspace&) = delete;
};

} // namespace brv
