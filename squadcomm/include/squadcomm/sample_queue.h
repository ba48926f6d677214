#pragma once

// A queue of 32-bit float samples on a ring that keeps its storage: the capture queue between the
// microphone's callback and the encode thread, each speaker's decoded samples waiting to be mixed,
// and the block of mixed samples the speakers' callback hands out.
// Taking from the front gives nothing back to the allocator, so once the ring has grown to the
// most it holds, neither appending nor taking allocates; on the device callbacks' threads an
// allocation can wait for the allocator's lock, and a chunk freed there goes back to another
// thread's arena.

#include <boost/circular_buffer.hpp>
#include <span>

namespace squadcomm {

using SampleQueue = boost::circular_buffer<float>;

// Appends `samples`, first growing the ring when they don't fit.
void append_samples(SampleQueue& queue, std::span<const float> samples);

}  // namespace squadcomm
