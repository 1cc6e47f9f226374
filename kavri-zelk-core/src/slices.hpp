#pragma once
// Work on independent items spread over a few threads, for the few engine calls the window waits
// on at card scale (naming and checking thousands of targets). Nothing is kept between calls.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace zelk::detail {

// Past this many threads the calls are held up by the system rather than by the work.
inline constexpr std::size_t kMaxSliceThreads = 8;

// How many slices of at least `least` items for_slices cuts `count` items into: one or more.
inline std::size_t slice_count(std::size_t count, std::size_t least) {
  // Asked once: the system reads it from a file each time.
  static const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(count / std::max<std::size_t>(least, 1), 1, std::min(cores, kMaxSliceThreads));
}

// Calls fn(slice, begin, end) for `slices` consecutive slices of [0, count), the first slice on the
// calling thread, and returns when all have ended. The first exception of the lowest slice is
// thrown again then. fn must only write what belongs to its own slice.
template <class Fn>
void for_slices(std::size_t count, std::size_t slices, Fn&& fn) {
  if (slices <= 1) {
    fn(std::size_t{0}, std::size_t{0}, count);
    return;
  }
  std::vector<std::exception_ptr> errors(slices);
  auto run = [&](std::size_t s) {
    try {
      fn(s, count * s / slices, count * (s + 1) / slices);
    } catch (...) {
      errors[s] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(slices - 1);
  std::size_t next = 1;
  try {
    for (; next < slices; ++next) threads.emplace_back(run, next);
  } catch (...) {
    // No thread to be had (nor the memory to start one): the slices not started run here. Leaving
    // with threads still running would end the program.
  }
  run(0);
  for (std::size_t s = next; s < slices; ++s) run(s);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : errors) {
    if (e) std::rethrow_exception(e);
  }
}

}  // namespace zelk::detail
