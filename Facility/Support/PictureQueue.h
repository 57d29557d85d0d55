// Where the app's pictures not of the photo library's requests are decoded,
// scaled and encoded (the scanner's photo; a complaint's go on the library's
// decode queue, beside its cells' requests): one serial queue off the main
// loop, as a photo at the decoding bound takes seconds and the main loop
// must go on answering meanwhile.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "Platform/Foundation/DispatchQueue.h"

class PictureQueue {
 public:
  static const std::shared_ptr<platform::DispatchQueue>& shared();

  // Runs work on the queue, then done with its result on the main queue.
  // Whatever done touches must be held weakly by it: the screen that asked
  // may be gone when the result comes.
  template <typename Result>
  static void run(std::function<Result()> work, std::function<void(Result)> done) {
    shared()->async([work = std::move(work), done = std::move(done)] {
      auto result = std::make_shared<Result>(work());
      platform::DispatchQueue::main()->async([done, result] { done(std::move(*result)); });
    });
  }
};
