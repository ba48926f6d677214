/*
 * Appends samples to a SampleQueue, first raising its capacity to double, or to exactly what fits
 * if that is larger, whenever reserve() is below the sample count.
 */
#include "squadcomm/sample_queue.h"

#include <algorithm>

namespace squadcomm {

void append_samples(SampleQueue& queue, std::span<const float> samples) {
  if (queue.reserve() < samples.size()) {
    queue.set_capacity(std::max(2 * queue.capacity(), queue.size() + samples.size()));
  }
  queue.insert(queue.end(), samples.begin(), samples.end());
}

}  // namespace squadcomm
