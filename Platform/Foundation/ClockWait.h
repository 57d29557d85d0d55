// Waits on a condition variable against a deadline on the current clock.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace platform {

// As WaitOnClock (Clock.h), until the current clock's uptime reaches
// deadlineUptime: for a wait that counts from before a question was asked,
// so that time passing while it is asked is not given a second time.
bool WaitOnClockUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadlineUptime,
                      const std::function<bool()>& ready);

}  // namespace platform
