#pragma once

#include <cstdint>

namespace brv {

class CModUtilDelay;
class QWELTContext;

/// Sets up a latency uniformer's delay line from scratch: 512-frame blocks, delay changes
/// crossfaded over 15 ms at sampleRate (rounded, halves away from zero), never-written
/// history reading as 0.0, no feedback; then the output tap at delay frames (gain 0.5).
/// Run on the thread that runs the graph, before the line processes.
void configureUniformerDelay(CModUtilDelay& line, QWELTContext* ctx, double sampleRate, int32_t delay);

} // namespace brv
