// Asks a stop token every so many steps of a long read (a parser's values),
// so a reply of many megabytes can be given up at once while the check
// stays off the cost of reading it.
#pragma once

#include <cstdint>
#include <stop_token>
#include <utility>

namespace wire {

class StopPoll {
 public:
  explicit StopPoll(std::stop_token stop) : stop_(std::move(stop)) {}

  // One step; true from the first step that finds a stop requested.
  bool stopped() {
    if (!stopped_ && (++steps_ & kEvery) == 0) stopped_ = stop_.stop_requested();
    return stopped_;
  }

 private:
  static constexpr std::uint32_t kEvery = 0x3FF;  // every 1024 steps
  std::stop_token stop_;
  std::uint32_t steps_ = 0;
  bool stopped_ = false;
};

}  // namespace wire
