/*
 * Compresses entry contents with zlib on worker threads and hands the results back strictly in the
 * order they were submitted. Submit appends a job. A worker claims the job at index Started_ and
 * compresses it outside the lock. Next returns only the front job, once it is Done. Lock_ guards
 * every shared field, and Bytes_ holds the content sizes still waiting so that Full can bound
 * memory.
 */
#include "builder/QuorCompressionQueue.h"

#include <zlib.h>

#include <algorithm>

namespace quor {

bool CompressContent(std::string_view Content, std::string& Out) {
  // compressBound gives the largest size compress2 can produce, so the buffer always suffices; the
  // second resize trims it to the length actually written.
  uLongf Length = compressBound(static_cast<uLong>(Content.size()));
  Out.resize(Length);
  const int rc = compress2(reinterpret_cast<Bytef*>(Out.data()), &Length,
                           reinterpret_cast<const Bytef*>(Content.data()),
                           static_cast<uLong>(Content.size()), Z_BEST_COMPRESSION);
  if (rc != Z_OK) return false;
  Out.resize(Length);
  return true;
}

TCompressionQueue::TCompressionQueue(int Threads, std::size_t MaxBytes, std::size_t MaxJobs)
    : MaxBytes_(MaxBytes), MaxJobs_(std::max<std::size_t>(MaxJobs, 1)) {
  for (int t = 0; t < std::max(Threads, 1); ++t) Workers_.emplace_back([this] { Work(); });
}

TCompressionQueue::~TCompressionQueue() {
  {
    std::lock_guard<std::mutex> Guard(Lock_);
    Stopping_ = true;
  }
  WorkReady_.notify_all();
  for (std::thread& t : Workers_) t.join();
}

void TCompressionQueue::Work() {
  std::unique_lock<std::mutex> Guard(Lock_);
  for (;;) {
    WorkReady_.wait(Guard, [this] { return Stopping_ || Started_ < Jobs_.size(); });
    if (Stopping_) return;
    // Jobs live on the heap, so this reference stays valid while the lock is released; Next cannot
    // pop the job before Done is set.
    TJob& Job = *Jobs_[Started_++];
    if (Job.Done) continue;  // stored as it is
    Guard.unlock();
    std::string Compressed;
    const bool Ok = CompressContent(Job.Result.Bytes, Compressed);
    Guard.lock();
    Job.Result.Bytes = std::move(Compressed);
    Job.Result.Ok = Ok;
    Job.Done = true;
    JobDone_.notify_all();
  }
}

void TCompressionQueue::Submit(std::uint32_t Id, std::string Content, bool Compress) {
  auto Job = std::make_unique<TJob>();
  Job->Result.Id = Id;
  Job->Bytes = Content.size();
  Job->Result.Bytes = std::move(Content);
  Job->Done = !Compress;
  {
    std::lock_guard<std::mutex> Guard(Lock_);
    Bytes_ += Job->Bytes;
    Jobs_.push_back(std::move(Job));
  }
  if (Compress) WorkReady_.notify_one();
}

std::optional<TCompressionQueue::TResult> TCompressionQueue::Next(bool Wait) {
  std::unique_lock<std::mutex> Guard(Lock_);
  if (Jobs_.empty()) return std::nullopt;
  TJob& Front = *Jobs_.front();
  if (!Front.Done) {
    if (!Wait) return std::nullopt;
    JobDone_.wait(Guard, [&] { return Front.Done; });
  }
  std::unique_ptr<TJob> Job = std::move(Jobs_.front());
  Jobs_.pop_front();
  // A stored job may be taken before a worker passed it.
  if (Started_ > 0) --Started_;
  Bytes_ -= Job->Bytes;
  return std::move(Job->Result);
}

bool TCompressionQueue::Full() const {
  std::lock_guard<std::mutex> Guard(Lock_);
  // An empty queue is never full, so a single content larger than MaxBytes can still be handed
  // over.
  return !Jobs_.empty() && (Bytes_ >= MaxBytes_ || Jobs_.size() >= MaxJobs_);
}

}  // namespace quor
