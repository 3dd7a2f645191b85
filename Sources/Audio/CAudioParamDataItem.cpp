#include "Audio/CAudioParamDataItem.h"

// The base has no code of its own; this file keeps the class's file pair complete and gives
// the vtable a home beside the header.
