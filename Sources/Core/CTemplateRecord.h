#pragma once

#include "Core/CAllocator.h"

namespace brv {

/// The kept document node of a run-time template: what the tree builder reads again to make
/// objects from the template. Owned by the object made for the template node (its
/// templateRecord), which deletes it in its destructor. The tree builder defines its
/// contents.
class CTemplateRecord : public CPooled
{
};

} // namespace brv
