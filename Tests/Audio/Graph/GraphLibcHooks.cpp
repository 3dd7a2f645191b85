// The C library hooks of the graph test program, which several of its tests count with.
#include "Support/LibcCountingHooks.h"
