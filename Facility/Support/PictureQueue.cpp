/*
 * Creates the picture queue on first use; later calls share it.
 */
#include "Facility/Support/PictureQueue.h"

const std::shared_ptr<platform::DispatchQueue>& PictureQueue::shared() {
  static const auto queue = platform::DispatchQueue::create("com.facility.pictures");
  return queue;
}
