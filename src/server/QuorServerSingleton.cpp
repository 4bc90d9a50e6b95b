/*
 * Holds one run of the server. Open reads the config and builds the libraries, category graph,
 * caches, search queue, images, captchas and finally the router. Listen puts an HTTP server in
 * front, which calls back into AnswerFromCache, AdmitSearch and HandleRequest. Start is Open then
 * Listen, and it undoes Open when listening fails. Stop tears the parts down in an order that
 * keeps raw pointers valid. The callbacks check Router_ and SearchQueue_ for null, so a request
 * with nothing open gets a 500, or is admitted at once.
 */
#include "server/QuorServerSingleton.h"

#include <algorithm>
#include <thread>

#include "categories/QuorCategories.h"
#include "images/QuorServerImages.h"
#include "library/QuorInflateBudget.h"
#include "library/QuorLibraries.h"
#include "library/QuorLibrary.h"
#include "library/QuorUtil.h"
#include "mail/ZZZCaptchas.h"
#include "search/QuorHitText.h"
#include "server/QuorHttpServer.h"
#include "server/QuorPageCache.h"
#include "server/QuorSearchQueue.h"
#include "server/QuorServerStaticPages.h"
#include "text/ZZZLog.h"
#include "text/ZZZStrings.h"

namespace quor {
namespace {

// Appends '/' unless the string is empty or already ends in one, so paths join by concatenation.
// "" stays "", so an empty image directory remains recognisable.
std::string WithSlash(std::string Dir) {
  if (!Dir.empty() && Dir.back() != '/') Dir += '/';
  return Dir;
}

}  // namespace

TQuorServerSingleton::TQuorServerSingleton() = default;

// Stopping in the destructor means a running server never outlives its object.
TQuorServerSingleton::~TQuorServerSingleton() { Stop(); }

// Gives 0 before a successful Listen and after Stop. The router reads the port through a lambda,
// so it sees a port bound after Open.
int TQuorServerSingleton::BoundPort() const { return HttpServer_ ? HttpServer_->Port() : 0; }

bool TQuorServerSingleton::Open(const std::string& DataDir, const std::string& ImageDir,
                                std::string& Error) {
  // Open starts from nothing: any earlier run is stopped and the config reset before reading.
  Stop();
  Failure_ = TStartFailure::None;
  Config_ = TQuorServerConfig();
  // Without ConfigPath, the ini next to the executable is read.
  const std::string config_path = ConfigPath.empty() ? ExeDir() + "QuorServer.ini" : ConfigPath;
  Config_.Load(config_path);
  // These are the Cache-Control values for pages and pictures. For example, MaxAge 3600 and
  // SMaxAge 86400 give "max-age=3600, s-maxage=86400".
  CacheLines_.Page =
      "max-age=" + std::to_string(Config_.MaxAge) + ", s-maxage=" + std::to_string(Config_.SMaxAge);
  CacheLines_.Picture = "max-age=" + std::to_string(Config_.ImagesMaxAge) +
                        ", s-maxage=" + std::to_string(Config_.ImagesSMaxAge);
  // An empty data directory fails before any library is built. Libraries_ stays null, so Listen
  // will refuse.
  if (DataDir.empty()) {
    Failure_ = TStartFailure::NoDataDirectory;
    Error = "Es wurde kein Datenverzeichnis angegeben.";
    return false;
  }
  DataDir_ = WithSlash(DataDir);
  ImageDir_ = WithSlash(ImageDir);

  auto set = std::make_unique<TQuorLibraries>();
  set->DataDir = DataDir_;
  set->Options.WindowedDirectory = WindowedDirectory;
  set->Options.MaxInflatedSize = Config_.MaxEntrySize;
  // The shift by 20 multiplies by 1048576. It is done in 64 bits, so 4096 MB does not overflow.
  set->Options.InflateBudget =
      std::make_shared<TInflateBudget>(static_cast<std::int64_t>(Config_.InflateBudgetMB) << 20);
  set->ImageCheckKey = static_cast<std::uint32_t>(Config_.ImageKey);
  // The image directory is added as an extra directory only when it differs from the data
  // directory, ignoring ASCII case.
  if (!ImageDir_.empty() && LowerAscii(ImageDir_) != LowerAscii(DataDir_))
    set->ExtraDir = ImageDir_;
  // Each start reads the category graph anew, so a restart forgets categories and counts of
  // libraries that are gone.
  auto categories = std::make_unique<TQuorGeneratorCategories>();
  // OpenAll feeds each library's category XML through this loader into the new graph. The loader
  // holds a raw pointer, so Stop resets Libraries_ before Categories_.
  set->CategoryLoader = [graph = categories.get()](const std::string& Xml) {
    graph->AddCatsFromString(Xml, "");
  };
  PageCache_ =
      std::make_unique<TQuorPageCache>(static_cast<std::size_t>(Config_.PageCacheMB) << 20);
  HitTexts_ = std::make_unique<THitTextCache>();
  set->OpenAll(false);
  // With no library, the set and graph are dropped; the page cache and hit texts stay until Stop.
  if (set->Count() == 0) {
    Failure_ = TStartFailure::NoLibraries;
    Error = "Es wurden keine g\xC3\xBCltigen .quor-Dateien im Datenverzeichnis gefunden.";
    return false;
  }
  Libraries_ = std::move(set);
  Categories_ = std::move(categories);
  // Members are counted only after all libraries are open, from the index library.
  Categories_->CountAllMembers(Libraries_->IndexLibrary());
  StaticPages_ = std::make_unique<TQuorServerStaticPages>(DataDir_);
  // A MaxSearches of 0 or less means one slot per hardware thread, at least 1, since
  // hardware_concurrency may report 0.
  const int slots = Config_.MaxSearches > 0
                        ? Config_.MaxSearches
                        : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  SearchQueue_ = std::make_unique<TSearchQueue>(slots, Config_.MaxWaitingSearches);
  Images_ = std::make_unique<TQuorServerImages>(*Libraries_);
  Images_->BindExtraLibraries();
  Captchas_ = std::make_unique<TUniqueCaptchas>(Config_.CaptchaKey, Config_.CaptchaTriesPerMinute);
  // TQuorSite holds raw pointers into these members; Stop resets Router_ before any of them.
  const TQuorSite site{&Config_,      Libraries_.get(), Categories_.get(), StaticPages_.get(),
                       Images_.get(), Captchas_.get(),  HitTexts_.get()};
  Router_ = std::make_unique<TQuorRouter>(
      site, PageCache_.get(), SiteStamp(*Libraries_, config_path), [this] { return BoundPort(); },
      LocalHostOnly);
  return true;
}

bool TQuorServerSingleton::Start(const std::string& DataDir, const std::string& ImageDir,
                                 std::string& Error) {
  // A failed Listen undoes Open, so no half-started server remains.
  if (!Open(DataDir, ImageDir, Error)) return false;
  if (Listen(Error)) return true;
  Stop();
  return false;
}

bool TQuorServerSingleton::Listen(std::string& Error) {
  Failure_ = TStartFailure::None;
  // Listen needs an earlier successful Open.
  if (!Libraries_) {
    Failure_ = TStartFailure::NothingOpen;
    Error =
        "Der Server konnte nicht gestartet werden. Es sind keine Bibliotheken ge\xC3\xB6"
        "ffnet.";
    return false;
  }
  TQuorHttpOptions options;
  options.Port = Port_;
  options.WorkerThreads = WorkerThreads;
  // An empty ListenAddresses leaves the HTTP options' own bind addresses.
  if (!ListenAddresses.empty()) options.BindAddresses = ListenAddresses;
  // Kept pages are answered through QuickHandler, and Admit decides whether a search waits in the
  // queue.
  options.QuickHandler = [this](const TQuorHttpRequest& Request, TQuorHttpResponse& Response) {
    return AnswerFromCache(Request, Response);
  };
  options.Admit = [this](const TQuorHttpRequest& Request, TAdmitRun& Run,
                         TQuorHttpResponse& Refusal) { return AdmitSearch(Request, Run, Refusal); };
  HttpServer_ = std::make_unique<TQuorHttpServer>(
      options, [this](const TQuorHttpRequest& Request) { return HandleRequest(Request); });
  std::string reason;
  // On failure the HTTP server object is dropped, so BoundPort reports 0.
  if (!HttpServer_->Start(reason)) {
    Failure_ = TStartFailure::CannotListen;
    Error = "Der Server konnte nicht gestartet werden. " + reason;
    HttpServer_.reset();
    return false;
  }
  return true;
}

void TQuorServerSingleton::Stop() {
  // The HTTP server stops taking requests first. The stats are logged while the page cache still
  // exists.
  if (HttpServer_) HttpServer_->Stop();
  // Waiting searches hold their connections, which must go before the HTTP layer does.
  if (SearchQueue_) SearchQueue_->Clear();
  if (PageCache_ && PageCache_->Enabled()) {
    const TQuorPageCache::TStats stats = PageCache_->Stats();
    AddFormat("  Page cache: %llu hits, %llu misses, %llu evictions; %zu pages of %zu bytes kept",
              static_cast<unsigned long long>(stats.Hits),
              static_cast<unsigned long long>(stats.Misses),
              static_cast<unsigned long long>(stats.Evictions), stats.Pages, stats.Bytes);
  }
  // The router goes before the parts its TQuorSite points to.
  Router_.reset();
  PageCache_.reset();
  HitTexts_.reset();
  Images_.reset();
  Captchas_.reset();
  SearchQueue_.reset();
  Libraries_.reset();
  Categories_.reset();
  HttpServer_.reset();
  StaticPages_.reset();
  Config_ = TQuorServerConfig();
}

TQuorHttpResponse TQuorServerSingleton::HandleRequest(const TQuorHttpRequest& Request) {
  // Between Stop and Open, or after a failed Open, every request gets a 500 that is not kept.
  if (!Router_) {
    TPageResult closed;  // nothing is open
    closed.Status = 500;
    closed.Cache = TCacheRule::Moment;
    return BuildResponse(Request, closed, CacheLines_);
  }
  return BuildResponse(Request, Router_->Route(Request), CacheLines_);
}

bool TQuorServerSingleton::AnswerFromCache(const TQuorHttpRequest& Request,
                                           TQuorHttpResponse& Response) {
  if (!Router_) return false;
  // false means no kept page answers this request.
  const std::optional<TPageResult> page = Router_->Kept(Request);
  if (!page) return false;
  Response = BuildResponse(Request, *page, CacheLines_);
  return true;
}

TAdmission TQuorServerSingleton::AdmitSearch(const TQuorHttpRequest& Request, TAdmitRun& Run,
                                             TQuorHttpResponse& Refusal) {
  // Requests that are not searches run at once, as does everything when there is no queue. With
  // LocalHostOnly, requests from other than a loopback address also run at once.
  if (!SearchQueue_ || !IsSearchRequest(Request) ||
      (LocalHostOnly && !IsLoopbackAddress(Request.RemoteIP)))
    return TAdmission::Now;
  // When Submit refuses the run, the reader gets the busy answer instead.
  if (SearchQueue_->Submit(std::move(Run))) return TAdmission::Later;
  Refusal = BusyResponse();
  return TAdmission::Refused;
}

}  // namespace quor
