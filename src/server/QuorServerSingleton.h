// The running server: configuration, library set and HTTP layer, the request entry with its
// caching headers, and the router that picks the page for a URL.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "containers/ZZZDate.h"
#include "server/QuorHttpTypes.h"
#include "server/QuorServerConfig.h"

namespace quor {

class TQuorGeneratorCategories;
class TQuorLibraries;
class TQuorHttpServer;
class TQuorLibrary;
class TQuorPageCache;
struct TCachedPage;
class TQuorServerStaticPages;
class TQuorServerImages;
class TSearchQueue;
class THitTextCache;
class TUniqueCaptchas;
struct TQuorRequestData;

// What the router produces for one request.
struct TDispatchResult {
  std::string Body;
  bool Cacheable = true;
  TDateTime LastModified{};
  int Status = 200;
  std::string RedirectUrl;
  std::uint8_t ContentKind = 0;                   // index into LibMimeTypes
  std::string ContentType;                        // replaces the type of ContentKind when not empty
  std::optional<std::string> ContentStream;       // binary body (pictures)
  std::shared_ptr<const std::string> SharedBody;  // a kept page's body, sent instead of Body
  bool Utf8Text = false;          // a stored text whose bytes are UTF-8 beyond ASCII
  bool DelayAfterUnlock = false;  // an editing attempt: answer after a second, lock released
  // A scaled picture, made from this library's entry; it may be kept.
  TQuorLibrary* ScaledFrom = nullptr;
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

  // The response to one request (any worker thread).
  TQuorHttpResponse HandleRequest(const TQuorHttpRequest& Request);
  // A kept page as the answer, on the caller's thread and without any library's lock; false when
  // the request is not for a kept page (HandleRequest answers it).
  bool AnswerFromCache(const TQuorHttpRequest& Request, TQuorHttpResponse& Response);
  // Searches wait for a slot before a worker takes them, in arrival order; one beyond the
  // waiting room is refused with 503. Other requests go to a worker at once.
  TAdmission AdmitSearch(const TQuorHttpRequest& Request, TAdmitRun& Run,
                         TQuorHttpResponse& Refusal);
  // The router: which page answers the request. Generators' exceptions pass to the caller.
  TDispatchResult Dispatch(TQuorRequestData& RequestData,
                           const std::optional<TDateTime>& IfModifiedSince);

  const TQuorServerConfig& Config() const { return Config_; }
  TQuorLibraries* LibrarySet() const { return Libraries_.get(); }

 private:
  void DispatchServerPage(TQuorRequestData& Data, std::string_view LibName, std::string_view Rest,
                          TDispatchResult& Result);
  // The search page of library LibName, or with CategoryMode the listing of Category.
  void DispatchSearch(TQuorRequestData& Data, std::string_view LibName, std::string_view Category,
                      bool CategoryMode, TDispatchResult& Result);
  void DispatchEntry(TQuorRequestData& Data, std::string_view Rest,
                     const std::optional<TDateTime>& IfModifiedSince, TDispatchResult& Result);
  void DispatchStatic(TQuorRequestData& Data, const std::string& Path, TDispatchResult& Result);
  // "Der Server ist ausgelastet" (503) with Retry-After.
  TQuorHttpResponse BusyResponse() const;
  // The response to Request: the router's, or the page Kept when given.
  TQuorHttpResponse Answer(const TQuorHttpRequest& Request, const TCachedPage* Kept);
  // Keeps a finished page or entry for later requests of the same key.
  void KeepInCache(const std::string& Key, TQuorLibrary& Library, std::string_view Rest,
                   TDispatchResult& Result);

  int Port_ = 8080;
  std::string DataDir_, ImageDir_;
  TQuorServerConfig Config_;
  std::string PageCacheControl_, ImageCacheControl_;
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
};

// Parameter value of a request: the first line whose name matches without regard to case;
// empty when absent.
std::string RequestParam(const TQuorHttpRequest& Request, std::string_view Name);
// Value of the first header line of that name (without regard to case); empty when absent.
std::string RequestHeader(const TQuorHttpRequest& Request, std::string_view Name);

// Whether the router answers Request with a search or a category listing.
bool IsSearchRequest(const TQuorHttpRequest& Request);

// Redirect for old browsers that sent form values in an 8-bit code page instead of UTF-8.
std::string LegacyBrowserRedirect(const TQuorHttpRequest& Request);
// The notice above the content: mail result, and a link that drops the highlighting.
std::string BuildTopNotice(const TQuorHttpRequest& Request);

}  // namespace quor
