// The running server: configuration, library set and HTTP layer, started and stopped. Requests go
// to the router (QuorRouter.h) and its page result to the response builder (QuorResponseBuilder.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/QuorHttpMessage.h"
#include "server/QuorHttpTypes.h"
#include "server/QuorResponseBuilder.h"
#include "server/QuorRouter.h"
#include "server/QuorServerConfig.h"

namespace quor {

class TQuorGeneratorCategories;
class TQuorLibraries;
class TQuorHttpServer;
class TQuorPageCache;
class TQuorServerStaticPages;
class TQuorServerImages;
class TSearchQueue;
class THitTextCache;
class TUniqueCaptchas;

// Why the last Open or Listen failed, for callers that act on the reason (the settings window
// offers another data folder only for the first two); the German text goes to Error as well.
enum class TStartFailure : std::uint8_t {
  None,
  NoDataDirectory,  // Open without a data folder
  NoLibraries,      // no library in the data folder opens
  NothingOpen,      // Listen before a successful Open
  CannotListen,     // the port cannot be bound
};

class TQuorServerSingleton {
 public:
  TQuorServerSingleton();
  ~TQuorServerSingleton();
  TQuorServerSingleton(const TQuorServerSingleton&) = delete;
  TQuorServerSingleton& operator=(const TQuorServerSingleton&) = delete;

  // Takes effect at the next Start; 0 picks a free port (see BoundPort).
  void SetPort(int Port) { Port_ = Port; }
  int BoundPort() const;
  // Answer only requests from loopback addresses; may change while running.
  std::atomic<bool> LocalHostOnly{true};
  int WorkerThreads = 64;
  // Addresses to listen on; empty listens on every interface (IPv6 and IPv4).
  std::vector<std::string> ListenAddresses;
  // The configuration file; empty means "QuorServer.ini" next to the program.
  std::string ConfigPath;
  // Takes effect at the next Open: keep only a window of each library directory in memory.
  bool WindowedDirectory = false;

  // Loads the configuration and opens the libraries, the category graph and everything the pages
  // need, without listening: HandleRequest works from then on (the router tests use it so). False
  // with Error set when no library opens. A malformed library tree raises EQuorTreeError.
  bool Open(const std::string& DataDir, const std::string& ImageDir, std::string& Error);
  // Listens on the port after a successful Open. False with Error set when nothing is open or
  // the port cannot be bound; the libraries then stay open (Stop frees them).
  bool Listen(std::string& Error);
  // Open, then Listen. False with Error set when either fails; nothing stays open then.
  bool Start(const std::string& DataDir, const std::string& ImageDir, std::string& Error);
  // Stops listening, then frees the library set and the configuration. Idempotent.
  void Stop();
  // Why the last Open or Listen returned false; None after one that succeeded.
  TStartFailure Failure() const { return Failure_; }

  // The response to one request (any worker thread).
  TQuorHttpResponse HandleRequest(const TQuorHttpRequest& Request);
  // A kept page as the answer, on the caller's thread and without any library's lock; false when
  // the request is not for a kept page (HandleRequest answers it).
  bool AnswerFromCache(const TQuorHttpRequest& Request, TQuorHttpResponse& Response);
  // Searches wait for a slot before a worker takes them, in arrival order; one beyond the
  // waiting room is refused with 503. Other requests go to a worker at once.
  TAdmission AdmitSearch(const TQuorHttpRequest& Request, TAdmitRun& Run,
                         TQuorHttpResponse& Refusal);

  const TQuorServerConfig& Config() const { return Config_; }
  TQuorLibraries* LibrarySet() const { return Libraries_.get(); }

 private:
  int Port_ = 8080;
  TStartFailure Failure_ = TStartFailure::None;
  std::string DataDir_, ImageDir_;
  TQuorServerConfig Config_;
  TCacheLines CacheLines_;
  // What the pages read, handed to them explicitly: the libraries and the category graph of
  // this start.
  std::unique_ptr<TQuorLibraries> Libraries_;
  std::unique_ptr<TQuorGeneratorCategories> Categories_;
  std::unique_ptr<TQuorServerStaticPages> StaticPages_;
  std::unique_ptr<TQuorServerImages> Images_;
  std::unique_ptr<TUniqueCaptchas> Captchas_;  // the keys spent since the start
  std::unique_ptr<TQuorHttpServer> HttpServer_;
  std::unique_ptr<TQuorPageCache> PageCache_;  // made anew whenever the libraries are opened
  std::unique_ptr<THitTextCache> HitTexts_;    // so is this
  // Searches running at once and waiting (from the configuration). A waiting search holds no
  // worker: the HTTP layer hands it over only with a slot (AdmitSearch).
  std::unique_ptr<TSearchQueue> SearchQueue_;
  std::unique_ptr<TQuorRouter> Router_;  // over the parts above
};

}  // namespace quor
