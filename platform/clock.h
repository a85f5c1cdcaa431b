// One monotonic 64-bit clock for every time-out; nothing wraps.
#pragma once

#include <cstdint>

namespace kivra {

// Milliseconds since an arbitrary fixed point, monotonic.
int64_t monotonic_ms();

}  // namespace kivra
