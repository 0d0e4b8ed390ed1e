#pragma once
// The bound shared by the queues that carry sidecar lines between threads
// (the runner's channel, the event backlog): a producer waits while the
// queue is full, and anything is admitted into an empty queue, so a single
// value larger than the bound (one very long line) still passes instead of
// waiting for room that can never come.
#include <cstddef>

namespace qvl {

// Room for many reads' worth of lines, and for what gathers while the page
// works on a batch (a script call of a few milliseconds).
struct FlowLimits {
  std::size_t max_items = 16384;
  std::size_t max_bytes = 8u << 20;
};

// Whether `adding` items of `adding_bytes` bytes may join a queue that holds
// `held` items of `held_bytes` bytes.
inline bool flow_admits(const FlowLimits& limits, std::size_t held, std::size_t held_bytes, std::size_t adding,
                        std::size_t adding_bytes) {
  if (held == 0) return true;
  return held + adding <= limits.max_items && held_bytes + adding_bytes <= limits.max_bytes;
}

}  // namespace qvl
