// Entry contents compressed on worker threads and handed back in the order they came in, so a
// library written with any number of threads has the same bytes. The queue is bounded: callers
// check Full() and take results before they hand over more, so memory holds a few megabytes of
// contents whatever a library stores.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quor {

// Content as a zlib stream (RFC 1950) at the best compression; false if zlib fails.
[[nodiscard]] bool CompressContent(std::string_view Content, std::string& Out);

class TCompressionQueue {
 public:
  struct TResult {
    std::uint32_t Id = 0;
    std::string Bytes;  // compressed, or the content as handed over
    bool Ok = true;     // false: zlib failed
  };

  // Threads >= 1 workers. The queue counts as full once MaxBytes of contents or MaxJobs entries
  // wait for their results to be taken.
  TCompressionQueue(int Threads, std::size_t MaxBytes, std::size_t MaxJobs);
  ~TCompressionQueue();
  TCompressionQueue(const TCompressionQueue&) = delete;
  TCompressionQueue& operator=(const TCompressionQueue&) = delete;

  // Hands over one content; it comes back compressed if Compress, else as it is, in its turn.
  void Submit(std::uint32_t Id, std::string Content, bool Compress);
  // The result of the oldest entry not yet taken, once it is ready; with Wait, waits for it. No
  // value when nothing is waiting or, without Wait, the oldest is not ready.
  std::optional<TResult> Next(bool Wait);
  bool Full() const;

 private:
  struct TJob {
    TResult Result;
    std::size_t Bytes = 0;  // of the content handed over
    bool Done = false;      // from the start for a content stored as it is
  };

  void Work();

  const std::size_t MaxBytes_;
  const std::size_t MaxJobs_;
  mutable std::mutex Lock_;
  std::condition_variable WorkReady_;
  std::condition_variable JobDone_;
  // Submitted and not yet taken, oldest first; Jobs_[0 .. Started_) are taken by workers or done.
  std::deque<std::unique_ptr<TJob>> Jobs_;
  std::size_t Started_ = 0;
  std::size_t Bytes_ = 0;
  bool Stopping_ = false;
  std::vector<std::thread> Workers_;
};

}  // namespace quor
