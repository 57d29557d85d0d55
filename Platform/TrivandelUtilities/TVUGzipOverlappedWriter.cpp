#include "Platform/TrivandelUtilities/TVUGzipOverlappedWriter.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace platform {

// The compressor and what the caller and the queue share: the bytes handed
// over and not yet compressed, and whether compressing failed.
struct TVUGzipOverlappedWriter::Shared {
  explicit Shared(int level) : writer(level) {}
  GzipWriter writer;  // used by the queue's blocks, then by finish once they ran
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t pending = 0;
  bool failed = false;
};

TVUGzipOverlappedWriter::TVUGzipOverlappedWriter(int level)
    : shared_(std::make_shared<Shared>(level)), queue_(DispatchQueue::create("TVUGzipOverlappedWriter")) {}

TVUGzipOverlappedWriter::~TVUGzipOverlappedWriter() = default;  // the queue runs what it holds

bool TVUGzipOverlappedWriter::handOver() {
  if (staging_.empty()) return true;
  const std::size_t size = staging_.size();
  {
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [&] { return shared_->failed || shared_->pending + size <= kMaxPending ||
                                             shared_->pending == 0; });
    if (shared_->failed) return false;
    shared_->pending += size;
  }
  queue_->async([shared = shared_, batch = std::move(staging_)] {
    const bool taken = shared->writer.write(batch);
    std::lock_guard lock(shared->mutex);
    shared->pending -= batch.size();
    shared->failed = shared->failed || !taken;
    shared->changed.notify_all();
  });
  staging_ = Bytes();
  return true;
}

bool TVUGzipOverlappedWriter::write(std::span<const std::uint8_t> piece) {
  if (finished_) return false;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->failed) return false;
  }
  if (staging_.capacity() == 0) staging_.reserve(kBatch);
  staging_.insert(staging_.end(), piece.begin(), piece.end());
  totalIn_ += piece.size();
  return staging_.size() < kBatch || handOver();
}

Result<TVUGzipOverlappedWriter::Bytes> TVUGzipOverlappedWriter::finish() {
  if (finished_) return Status::Internal("gzip: writer already finished");
  finished_ = true;
  handOver();
  {
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [&] { return shared_->pending == 0; });
  }
  // Every block has run: the compressor is the caller's alone from here.
  return shared_->writer.finish();
}

}  // namespace platform
