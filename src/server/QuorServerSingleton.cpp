#include "server/QuorServerSingleton.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

#include "categories/QuorCategories.h"
#include "images/QuorServerImages.h"
#include "library/QuorInflateBudget.h"
#include "library/QuorLibraries.h"
#include "library/QuorLibrary.h"
#include "library/QuorUtil.h"
#include "mail/QuorCaptchaAudio.h"
#include "mail/QuorServerTellAFriend.h"
#include "mail/ZZZCaptchas.h"
#include "render/QuorServerArticle.h"
#include "search/QuorHitText.h"
#include "search/QuorServerSearch.h"
#include "search/QuorServerSearchExt.h"
#include "search/QuorServerSuggest.h"
#include "server/QuorForwardedFor.h"
#include "server/QuorHttpMessage.h"
#include "server/QuorHttpServer.h"
#include "server/QuorPageCache.h"
#include "server/QuorSearchQueue.h"
#include "server/QuorServerAssets.h"
#include "server/QuorServerErrorHandler.h"
#include "server/QuorServerMasterTemplate.h"
#include "server/QuorServerRandomArticle.h"
#include "server/QuorServerStaticPages.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZLog.h"
#include "text/ZZZStrings.h"
#include "text/ZZZUtilInternet.h"

namespace quor {
namespace {

// Whether the encyclopedia carries the thumbnail placeholder as an entry of its own.
bool HasPlaceholderEntry(TQuorLibrary* Wikipedia) {
  int index = -1;
  return Wikipedia != nullptr &&
         Wikipedia->FindEntry("-/" + std::string(PlaceholderPicturePath), index);
}

std::string WithSlash(std::string Dir) {
  if (!Dir.empty() && Dir.back() != '/') Dir += '/';
  return Dir;
}

bool IsImageKind(std::uint8_t Kind) { return Kind == 2 || Kind == 3 || Kind == 4 || Kind == 6; }

// A decoded path as it may stand in a Location header: bytes that are not plain URL characters
// are percent-encoded again, so no request byte (CR, LF, blanks, quotes) reaches a header raw.
constexpr const char* HtmlContentType = "text/html; charset=iso-8859-1";

std::string PathForHeader(std::string_view Path) {
  std::string out;
  for (unsigned char c : Path) {
    if (c <= 0x20 || c >= 0x7F || c == '%' || c == '"' || c == '<' || c == '>' || c == '\\' ||
        c == '?' || c == '#') {
      out += '%';
      out += HexDigits[c >> 4];
      out += HexDigits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// What a not-found page may search for: the last segment of an entry's path ("/LIB/A/Name",
// "/LIB/M/Buch/Kapitel"), blanks for underscores; empty for shorter paths and server pages.
std::string MissingTitle(std::string_view Document) {
  const std::string path(Document.substr(std::min<std::size_t>(1, Document.size())));
  const auto [library, rest] = SplitFirstSegment(path);
  if (rest.size() < 3 || rest[1] != '/' || (rest[0] >= '0' && rest[0] <= '9')) return {};
  const std::string title = ReplaceChar(rest.substr(rest.rfind('/') + 1), '_', ' ');
  return std::string(Trim(title));
}

// Tabs, history and bookmarks tell search pages apart by their query or category.
std::string SearchPageTitle(const TSearchParams& Params) {
  if (Params.CategoryMode) return "Kategorie: " + Utf8ToMarkup(Params.Restrict);
  if (Trim(Params.QueryText).empty()) return "Suche";
  return "Suche: " + ShortQueryMarkup(Params.QueryText);
}

// What a reader refused for load is told to wait before trying again.
constexpr int BusyRetrySeconds = 5;

bool HasParam(const TQuorHttpRequest& Request, std::string_view Name) {
  return std::any_of(Request.Params.begin(), Request.Params.end(), [&](const std::string& line) {
    return SameTextAscii(std::string_view(line).substr(0, line.find('=')), Name);
  });
}

int IntParam(const TQuorHttpRequest& Request, std::string_view Name, int Default) {
  return ClampedIntParam(RequestParam(Request, Name), Default, INT_MIN, INT_MAX);
}

constexpr const char* OrphanLicenceText =
    "<div class=\"quorCOHeadline\"><div class=\"quorCOHeader\"><p></p></div><h1>&nbsp;</h1></div>"
    "<div class=\"quorCOMain\"><h2>Lizenz: verwaist</h2><p>Trotz gewissenhafter Recherche konnte "
    "der Urheber oder Rechtsinhaber dieses Werks nicht ermittelt werden. Berechtigte Anspr\xFC"
    "che k\xF6nnen selbstverst\xE4ndlich bei der Vandrel Verlagsgesellschaft geltend gemacht "
    "werden.</p></div>";

}  // namespace

std::string RequestParam(const TQuorHttpRequest& Request, std::string_view Name) {
  for (const std::string& line : Request.Params) {
    const std::size_t eq = line.find('=');
    const std::string_view name = std::string_view(line).substr(0, eq);
    if (SameTextAscii(name, Name))
      return eq == std::string::npos ? std::string() : line.substr(eq + 1);
  }
  return {};
}

std::string RequestHeader(const TQuorHttpRequest& Request, std::string_view Name) {
  for (const std::string& line : Request.RawHeaders) {
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && SameTextAscii(std::string_view(line).substr(0, colon), Name))
      return std::string(Trim(std::string_view(line).substr(colon + 1)));
  }
  return {};
}

// The pages the server makes are ISO-8859-1, and so are stored texts unless their bytes say
// UTF-8. XML names its encoding itself.
std::string ContentTypeOf(std::uint8_t Kind, bool Utf8Text) {
  const std::string type = LibMimeTypes[std::min<std::size_t>(Kind, LibMimeTypes.size() - 1)];
  switch (static_cast<TLibMimeType>(Kind)) {
    case TLibMimeType::lmHtml:
    case TLibMimeType::lmText:
    case TLibMimeType::lmCss:
    case TLibMimeType::lmJavaScript:
      return type + (Utf8Text ? "; charset=utf-8" : "; charset=iso-8859-1");
    default:
      return type;
  }
}

bool IsUtf8Text(std::string_view Text) {
  return std::any_of(Text.begin(), Text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) &&
         IsValidUtf8(Text);
}

std::string LegacyBrowserRedirect(const TQuorHttpRequest& Request) {
  if (Request.UserAgent.find("MSIE") == std::string::npos) return {};
  const bool needs_fix = std::any_of(Request.Params.begin(), Request.Params.end(),
                                     [](const std::string& line) { return !IsValidUtf8(line); });
  if (!needs_fix) return {};
  // Lines that are UTF-8 already stay as they are; the others are in the browser's code page.
  std::string url = UrlEncodePath(Request.Document) + "?";
  for (std::size_t i = 0; i < Request.Params.size(); ++i) {
    if (i > 0) url += '&';
    const std::string& line = Request.Params[i];
    url += UrlEncodeParam(IsValidUtf8(line) ? line : Cp1252ToUtf8(line));
  }
  return url;
}

std::string BuildTopNotice(const TQuorHttpRequest& Request) {
  std::string notice;
  const std::string mailsent = RequestParam(Request, "mailsent");
  if (mailsent == "1") {
    notice = "<p>Die E-Mail wurde versandt. Vielen Dank.</p>";
  } else if (mailsent == "2") {
    notice =
        "<p><span class=\"quorEXWarning\">Die E-Mail wurde leider nicht versandt. Bitte "
        "versuchen Sie es zu einem sp\xE4teren Zeitpunkt nochmal. Wir entschuldigen uns und "
        "arbeiten an dem Problem.</span></p>";
  }
  if (!RequestParam(Request, "hl").empty())
    notice += "<p>" +
              Link(XmlEscape(UrlEncodePath(Request.Document)), "Hervorhebungen entfernen.") +
              "</p>";
  return notice;
}

TQuorServerSingleton::TQuorServerSingleton() = default;

TQuorServerSingleton::~TQuorServerSingleton() { Stop(); }

int TQuorServerSingleton::BoundPort() const { return HttpServer_ ? HttpServer_->Port() : 0; }

bool TQuorServerSingleton::Open(const std::string& DataDir, const std::string& ImageDir,
                                std::string& Error) {
  Stop();
  Config_ = TQuorServerConfig();
  Config_.Load(ConfigPath.empty() ? ExeDir() + "QuorServer.ini" : ConfigPath);
  PageCacheControl_ =
      "max-age=" + std::to_string(Config_.MaxAge) + ", s-maxage=" + std::to_string(Config_.SMaxAge);
  ImageCacheControl_ = "max-age=" + std::to_string(Config_.ImagesMaxAge) +
                       ", s-maxage=" + std::to_string(Config_.ImagesSMaxAge);
  if (DataDir.empty()) {
    Error = "Es wurde kein Datenverzeichnis angegeben.";
    return false;
  }
  DataDir_ = WithSlash(DataDir);
  ImageDir_ = WithSlash(ImageDir);

  auto set = std::make_unique<TQuorLibraries>();
  set->DataDir = DataDir_;
  set->Options.WindowedDirectory = WindowedDirectory;
  set->Options.MaxInflatedSize = Config_.MaxEntrySize;
  set->Options.InflateBudget =
      std::make_shared<TInflateBudget>(static_cast<std::int64_t>(Config_.InflateBudgetMB) << 20);
  set->ImageCheckKey = static_cast<std::uint32_t>(Config_.ImageKey);
  if (!ImageDir_.empty() && LowerAscii(ImageDir_) != LowerAscii(DataDir_))
    set->ExtraDir = ImageDir_;
  // Each start reads the category graph anew, so a restart forgets categories and counts of
  // libraries that are gone.
  auto categories = std::make_unique<TQuorGeneratorCategories>();
  set->CategoryLoader = [graph = categories.get()](const std::string& Xml) {
    graph->AddCatsFromString(Xml, "");
  };
  PageCache_ =
      std::make_unique<TQuorPageCache>(static_cast<std::size_t>(Config_.PageCacheMB) << 20);
  HitTexts_ = std::make_unique<THitTextCache>();
  set->OpenAll(false);
  if (set->Count() == 0) {
    Error = "Es wurden keine g\xC3\xBCltigen .quor-Dateien im Datenverzeichnis gefunden.";
    return false;
  }
  Libraries_ = std::move(set);
  Categories_ = std::move(categories);
  Categories_->CountAllMembers(Libraries_->IndexLibrary());
  StaticPages_ = std::make_unique<TQuorServerStaticPages>(DataDir_);
  const int slots = Config_.MaxSearches > 0
                        ? Config_.MaxSearches
                        : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  SearchQueue_ = std::make_unique<TSearchQueue>(slots, Config_.MaxWaitingSearches);
  Images_ = std::make_unique<TQuorServerImages>(*Libraries_);
  Images_->BindExtraLibraries();
  Captchas_ = std::make_unique<TUniqueCaptchas>(Config_.CaptchaKey, Config_.CaptchaTriesPerMinute);
  return true;
}

bool TQuorServerSingleton::Start(const std::string& DataDir, const std::string& ImageDir,
                                 std::string& Error) {
  if (!Open(DataDir, ImageDir, Error)) return false;
  if (Listen(Error)) return true;
  Stop();
  return false;
}

bool TQuorServerSingleton::Listen(std::string& Error) {
  if (!Libraries_) {
    Error =
        "Der Server konnte nicht gestartet werden. Es sind keine Bibliotheken ge\xC3\xB6"
        "ffnet.";
    return false;
  }
  TQuorHttpOptions options;
  options.Port = Port_;
  options.WorkerThreads = WorkerThreads;
  if (!ListenAddresses.empty()) options.BindAddresses = ListenAddresses;
  options.QuickHandler = [this](const TQuorHttpRequest& Request, TQuorHttpResponse& Response) {
    return AnswerFromCache(Request, Response);
  };
  options.Admit = [this](const TQuorHttpRequest& Request, TAdmitRun& Run,
                         TQuorHttpResponse& Refusal) { return AdmitSearch(Request, Run, Refusal); };
  HttpServer_ = std::make_unique<TQuorHttpServer>(
      options, [this](const TQuorHttpRequest& Request) { return HandleRequest(Request); });
  std::string reason;
  if (!HttpServer_->Start(reason)) {
    Error = "Der Server konnte nicht gestartet werden. " + reason;
    HttpServer_.reset();
    return false;
  }
  return true;
}

void TQuorServerSingleton::Stop() {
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
  return Answer(Request, nullptr);
}

bool TQuorServerSingleton::AnswerFromCache(const TQuorHttpRequest& Request,
                                           TQuorHttpResponse& Response) {
  // What the router would refuse or redirect before reaching an entry is not looked up.
  if (!PageCache_ || !PageCache_->Enabled() ||
      (LocalHostOnly && !IsLoopbackAddress(Request.RemoteIP)) ||
      !LegacyBrowserRedirect(Request).empty())
    return false;
  const std::string key = EntryPageKey(Request);
  if (key.empty()) return false;
  // The only look-up: the router only keeps what it made. A page a loose file now overrides is
  // neither hit nor miss.
  const std::optional<TCachedPage> page = PageCache_->Find(key, false);
  if (!page) {
    PageCache_->CountMiss();
    return false;
  }
  if (page->Library && page->Library->HasLooseFile(page->EntryName)) return false;
  // A picture asked for on condition may be answered "not modified": the router decides.
  if (IsImageKind(page->ContentKind) && IfModifiedSince(Request.RawHeaders)) return false;
  PageCache_->CountHit();
  Response = Answer(Request, &*page);
  return true;
}

bool IsSearchRequest(const TQuorHttpRequest& Request) {
  // The router's reading of the path, as far as it tells a search.
  const std::string path = FixPlusAfterEquals(
      std::string_view(Request.Document).substr(std::min<std::size_t>(1, Request.Document.size())));
  const auto [lib_name, rest] = SplitFirstSegment(path);
  return rest == "0/Suche" || (lib_name == "Wikipedia" && rest.starts_with("T/"));
}

TAdmission TQuorServerSingleton::AdmitSearch(const TQuorHttpRequest& Request, TAdmitRun& Run,
                                             TQuorHttpResponse& Refusal) {
  if (!SearchQueue_ || !IsSearchRequest(Request) ||
      (LocalHostOnly && !IsLoopbackAddress(Request.RemoteIP)))
    return TAdmission::Now;
  if (SearchQueue_->Submit(std::move(Run))) return TAdmission::Later;
  Refusal = BusyResponse();
  return TAdmission::Refused;
}

TQuorHttpResponse TQuorServerSingleton::BusyResponse() const {
  TQuorHttpResponse response;
  response.Status = 503;
  response.ContentType = HtmlContentType;
  response.Body = StandardBody(503);
  response.Server = ServerSoftware;
  response.Headers.emplace_back("Retry-After", std::to_string(BusyRetrySeconds));
  response.Headers.emplace_back("Cache-Control", "no-store");
  response.Headers.emplace_back("Date", FormatHttpDate(Now()));
  return response;
}

TQuorHttpResponse TQuorServerSingleton::Answer(const TQuorHttpRequest& Request,
                                               const TCachedPage* Kept) {
  TQuorHttpResponse response;
  if (LocalHostOnly && !IsLoopbackAddress(Request.RemoteIP)) {
    response.Status = 403;
    response.ContentType = HtmlContentType;
    response.Body = StandardBody(403);
    return response;
  }
  TQuorRequestData data(Request);
  data.Libraries = Libraries_.get();
  TDispatchResult result;
  bool failed = false;
  try {
    if (Kept) {
      result.SharedBody = Kept->Body;
      result.LastModified = Kept->LastModified;
      result.ContentKind = Kept->ContentKind;
      result.Utf8Text = Kept->Utf8Text;
      // The only pictures kept are scaled ones (KeepInCache).
      if (IsImageKind(Kept->ContentKind)) result.ScaledFrom = Kept->Library;
    } else {
      result = Dispatch(data, IfModifiedSince(Request.RawHeaders));
    }
  } catch (const std::exception& e) {
    AddFormat("! Exception while answering %s: %s", PathForHeader(Request.Document).c_str(),
              e.what());
    failed = true;
    result.Status = 500;
  }
  // A search whose wait used up its budget gets the same answer as one refused at the door.
  if (!failed && result.Status == 503) return BusyResponse();

  try {
    if (!failed && result.Status == 404) {
      if (result.ContentKind <= 1) {
        data.Content = BuildNotFoundPage(MissingTitle(Request.Document),
                                         data.Library ? data.Library->NameUTF8() : "Wikipedia");
        data.ContentId = "quorCOError";
        data.Title = "Seite nicht gefunden";
        if (data.Library) {
          TQuorLibraryLock lock(*data.Library);
          result.Body = data.BuildPage();
        } else {
          result.Body = data.BuildPage();
        }
      } else {
        result.Body.clear();
      }
    }
    const bool picture = result.ContentStream || result.ScaledFrom;
    response.Headers.emplace_back("Cache-Control", !result.Cacheable ? "max-age=0, s-maxage=0"
                                                   : picture         ? ImageCacheControl_
                                                                     : PageCacheControl_);
    if (!failed && !result.RedirectUrl.empty()) {
      response.Headers.emplace_back("Location", result.RedirectUrl);
      if (Request.Method == "POST") {
        // RFC 9110 section 15.4.4: the answer to a sent form is fetched with GET.
        response.Status = 303;
      } else if (Request.Document.find("/0/Zufall") != std::string::npos) {
        response.Status = 302;
        result.LastModified = Now();
      } else {
        response.Status = 301;
      }
      response.ContentType = HtmlContentType;
      response.Body = StandardBody(response.Status);
    } else {
      response.Status = result.Status;
      response.ContentType = !result.ContentType.empty()
                                 ? result.ContentType
                                 : ContentTypeOf(result.ContentKind, result.Utf8Text);
      if (result.SharedBody) {
        response.SharedBody = std::move(result.SharedBody);
      } else {
        response.Body =
            result.ContentStream ? std::move(*result.ContentStream) : std::move(result.Body);
      }
      if (response.Status == 401) {
        response.Headers.emplace_back("WWW-Authenticate", "Basic realm=\"www.quorweb.example\"");
        response.Body = StandardBody(401);
      } else if (response.Body.empty() && response.Status != 200 && response.Status != 304 &&
                 result.ContentKind <= 1) {
        // The short standard body is text; a failed picture or style sheet stays empty.
        response.Body = StandardBody(response.Status);
      }
      response.Server = ServerSoftware;
      if (!IsImageKind(result.ContentKind))
        result.LastModified = std::max(result.LastModified, ExeDate());
    }
    response.Headers.emplace_back("Date", FormatHttpDate(Now()));
    response.Headers.emplace_back("Last-Modified", FormatHttpDate(result.LastModified));
  } catch (const std::exception& e) {
    AddFormat("! Exception while building the response: %s", e.what());
  }
  response.CloseConnection = response.Status == 404;
  // An editing attempt is answered late, to slow down guessing; the wait holds no worker.
  if (result.DelayAfterUnlock) response.Delay = std::chrono::seconds(1);
  return response;
}

TDispatchResult TQuorServerSingleton::Dispatch(TQuorRequestData& RequestData,
                                               const std::optional<TDateTime>& IfModifiedSince) {
  const TQuorHttpRequest& request = RequestData.Request;
  TDispatchResult result;
  result.LastModified = ExeDate();
  result.RedirectUrl = LegacyBrowserRedirect(request);
  if (!result.RedirectUrl.empty()) return result;

  std::string path = FixPlusAfterEquals(
      std::string_view(request.Document).substr(std::min<std::size_t>(1, request.Document.size())));
  if (path.empty() || path == "Bibliothek") path = "Wikipedia/-/Hauptseite";
  RequestData.TopNotice = BuildTopNotice(request);
  if (path == PlaceholderPicturePath && !HasPlaceholderEntry(Libraries_->WikipediaLibrary())) {
    // The encyclopedia may bring its own; otherwise the static folder's, or the built-in one.
    DispatchStatic(RequestData, path, result);
    return result;
  }
  if (path == PageStylePath) {
    result.Body = PageStyle();
    result.ContentKind = static_cast<std::uint8_t>(TLibMimeType::lmCss);
    return result;
  }
  if (path == SuggestScriptPath) {
    result.Body = SuggestScript();
    result.ContentKind = static_cast<std::uint8_t>(TLibMimeType::lmJavaScript);
    return result;
  }
  if (path == OpenSearchPath) {
    result.Body = OpenSearchDescription(RequestHeader(request, "Host"), BoundPort());
    result.ContentType = OpenSearchContentType;
    // It names the host this client asked for: not for shared caches.
    result.Cacheable = false;
    return result;
  }
  auto [lib_name, rest] = SplitFirstSegment(path);

  if (lib_name == "Wikipedia" && rest.starts_with("T/")) {
    RequestData.Library = Libraries_->WikipediaLibrary();
    DispatchSearch(RequestData, "Quor", std::string_view(rest).substr(2), true, result);
    return result;
  }
  if (rest.empty()) {
    rest = "-/" + lib_name;
    lib_name = "Wikipedia";
  }
  int number = -1;
  if (!Libraries_->FindLibrary(lib_name, number)) {
    DispatchStatic(RequestData, path, result);
    return result;
  }
  TQuorLibrary& library = *Libraries_->Library(number);
  RequestData.Library = &library;
  // Without this library's lock: the search and the random article read other libraries,
  // taking their locks one at a time; holding this one meanwhile could close a cycle with a
  // request of another library doing the same (or an article page that reads the index).
  if (rest == "0/Suche") {
    DispatchSearch(RequestData, lib_name, {}, false, result);
    return result;
  }
  // The e-mail form reads the main library and waits for the mail relay; the captcha reads no
  // library at all.
  if (rest == "0/Zufall" || rest == "0/EMail" || rest == "0/Captcha" || rest == "0/CaptchaAudio") {
    DispatchServerPage(RequestData, lib_name, rest, result);
    return result;
  }
  const bool server_page = rest[0] >= '0' && rest[0] <= '9';
  // Kept pages are answered by AnswerFromCache before a worker takes the request.
  const std::string cache_key =
      !server_page && PageCache_ && PageCache_->Enabled() ? EntryPageKey(request) : std::string();
  if (server_page) {
    TQuorLibraryLock lock(library);
    DispatchServerPage(RequestData, lib_name, rest, result);
  } else {
    DispatchEntry(RequestData, rest, IfModifiedSince, result);
  }
  if (!cache_key.empty()) KeepInCache(cache_key, library, rest, result);
  return result;
}

void TQuorServerSingleton::DispatchServerPage(TQuorRequestData& Data, std::string_view LibName,
                                              std::string_view Rest, TDispatchResult& Result) {
  const TQuorHttpRequest& request = Data.Request;
  if (Rest == "0/Profisuche") {
    const bool titles_only = FlagParam(RequestParam(request, "lo"));
    const bool tolerant = FlagParam(RequestParam(request, "h"));
    if (FlagParam(RequestParam(request, "m"))) {
      Data.Content = TQuorServerSearchExt::BuildForm(
          LibName, ReplaceChar(Utf8Prefix(RequestParam(request, "q"), MaxQueryBytes), '~', '&'),
          titles_only, RequestParam(request, "o") == "i", tolerant);
      Data.ContentId = "quorCOExtSearch";
      Data.HideSearchBox = true;
      Data.Title = "Erweiterte Suche";
      Result.Body = Data.BuildPage();
    } else {
      Result.RedirectUrl =
          "/Wikipedia/0/Suche?" +
          TQuorServerSearchExt::BuildQuery(RequestParam(request, "a"), RequestParam(request, "c"),
                                           RequestParam(request, "o"), titles_only,
                                           RequestParam(request, "sco") == "i", tolerant);
    }
    return;
  }
  if (Rest == "0/Zufall") {
    Result.Cacheable = false;
    const std::optional<TRandomPick> pick = TQuorServerRandomArticle(*Libraries_).PickRandom();
    Result.RedirectUrl =
        pick ? "/" + UrlEncodePath(pick->LibraryName) + "/" + UrlEncodePath(pick->EntryPath) : "/";
    return;
  }
  if (Rest == "0/Vorschlag") {
    Result.Body = SuggestionsJson(SuggestTitles(*Data.Library, RequestParam(request, "s")));
    Result.ContentType = "application/json; charset=utf-8";
    return;
  }
  if (Rest == "0/CaptchaAudio") {
    // The same code as the picture of this key, spoken; checked by the same answer.
    Result.Cacheable = false;
    const std::optional<std::string> wav = SpeakCaptcha(Captchas_->CodeFor(
        ClampedIntParam(RequestParam(request, "key"), 0, INT32_MIN, INT32_MAX),
        ClampedIntParam(RequestParam(request, "mode"), 0, INT32_MIN, INT32_MAX)));
    if (!wav) {
      Result.Status = 404;
      return;
    }
    Result.ContentType = "audio/wav";
    Result.ContentStream = *wav;
    return;
  }
  if (Rest == "0/Captcha") {
    TCaptcha captcha(*Captchas_);
    captcha.Draw(ClampedIntParam(RequestParam(request, "key"), 0, INT32_MIN, INT32_MAX),
                 ClampedIntParam(RequestParam(request, "mode"), 0, INT32_MIN, INT32_MAX));
    Result.ContentKind = static_cast<std::uint8_t>(TLibMimeType::lmJpeg);
    std::optional<std::string> jpeg = captcha.EncodeJpeg();
    if (jpeg) {
      Result.ContentStream = std::move(*jpeg);
    } else {
      Result.Status = 500;
    }
    return;
  }
  if (Rest == "0/EMail") {
    Result.Cacheable = false;
    TQuorServerTellAFriend form(*Captchas_, Libraries_->MainLibrary(), Config_.MailServer,
                                PublicSiteUrl);
    // Behind a trusted proxy the tries count for the reader it names, not for the proxy.
    const std::string client = ClientAddress(request, Config_.TrustedProxies);
    RTellAFriendAnswer answer =
        form.HandleRequest({RequestParam(request, "url"), RequestParam(request, "frad"),
                            RequestParam(request, "ownad"), RequestParam(request, "text"),
                            RequestParam(request, "key"), RequestParam(request, "code"), client});
    if (!answer.RedirectUrl.empty()) {
      Result.RedirectUrl = std::move(answer.RedirectUrl);
      return;
    }
    Data.Content = std::move(answer.Content);
    Data.ContentId = "quorCOExtSearch";
    Data.Title = "Link per E-Mail versenden";
    TQuorLibraryLock lock(*Data.Library);
    Result.Body = Data.BuildPage();
    return;
  }
  // Every other digit page does not exist.
  Result.Status = 404;
}

void TQuorServerSingleton::DispatchSearch(TQuorRequestData& Data, std::string_view LibName,
                                          std::string_view Category, bool CategoryMode,
                                          TDispatchResult& Result) {
  const TQuorHttpRequest& request = Data.Request;
  TSearchParams params;
  params.CategoryMode = CategoryMode;
  if (CategoryMode) {
    params.LibraryName = LibName;
    params.FromText = RequestParam(request, "fr");
    params.C = IntParam(request, "c", 20);
    params.S = IntParam(request, "s", -1);
    params.Restrict = Category;
  } else {
    const std::string full_q = RequestParam(request, "q");
    const std::string q(Utf8Prefix(full_q, MaxQueryBytes));
    const std::string k = RequestParam(request, "k");
    if (RequestParam(request, "zo") == "1") {
      Result.RedirectUrl =
          std::string(PublicSiteUrl) + "Quor/0/Suche?q=" + ReplaceAll(UrlEncode(q), "&", "%26");
      return;
    }
    if (k == "Blog") {
      Result.RedirectUrl = Config_.UrlBlog + "/index.php?s=" + UrlEncode(q);
      return;
    }
    if (k == "Wiki") {
      Result.RedirectUrl =
          Config_.UrlWiki + "/Spezial:Suche?search=" + UrlEncode(q) + "&fulltext=Suche";
      return;
    }
    params.LibraryName = LibName;
    params.QueryText = ReplaceChar(q, '~', '&');
    params.QueryCut = q.size() < full_q.size();
    params.Display = RequestParam(request, "o");
    params.TitlesOnly = FlagParam(RequestParam(request, "lo"));
    params.Tolerant = FlagParam(RequestParam(request, "h"));
    params.C = IntParam(request, "c", 20);
    params.S = IntParam(request, "s", 0);
    params.Restrict = k == "Bibliothek" ? "" : k;
    Data.Query = params.QueryText;
  }

  TQuorServerIndex index(*Libraries_, *Categories_);
  // The budget runs from the request's arrival: a search that waited for its turn has less of it
  // left, and one whose wait took all of it is not started.
  const auto now = std::chrono::steady_clock::now();
  const auto arrived = request.Received == std::chrono::steady_clock::time_point{}
                           ? now
                           : std::min(now, request.Received);
  index.Deadline = arrived + std::chrono::milliseconds(Config_.TimeBudgetMs);
  if (now >= index.Deadline) {
    Result.Status = 503;
    Result.Cacheable = false;
    return;
  }
  index.SampleWindowBytes = static_cast<std::size_t>(Config_.SampleWindowKB) * 1024;
  index.HitTexts = HitTexts_.get();
  TSearchPage page = index.BuildPage(params);
  Data.Content = std::move(page.Content);
  Result.Status = page.Status;
  if (Result.Status != 200) return;
  Data.LeftMenuHtml = std::move(page.RefineHtml);
  Data.TopBarHtml = BuildSearchForm(params.LibraryName, params.QueryText, params.Restrict,
                                    HasParam(request, "k"), params.Tolerant, params.TitlesOnly);
  Data.ContentId = "quorCOResults";
  Data.Title = SearchPageTitle(params);
  Result.Body = Data.BuildPage();
}

void TQuorServerSingleton::DispatchEntry(TQuorRequestData& Data, std::string_view Rest,
                                         const std::optional<TDateTime>& IfModifiedSince,
                                         TDispatchResult& Result) {
  TQuorLibrary& library = *Data.Library;
  // The fragment is cut before the path is decoded; a "#" here is part of the name.
  const std::string_view rest = Rest;
  const std::string packed = Utf8ToPacked(rest);
  int index = -1;
  bool found = false, picture = false;
  {
    TQuorLibraryLock lock(library);
    found = library.FindEntry(packed, index);
    picture = found && library.EntryIsImage(index);
  }
  // A picture is decoded and scaled without the library's lock: in windowed mode that lock
  // would make every page of the library wait for the scaling.
  std::optional<TQuorLibraryLock> lock;
  if (!picture) lock.emplace(library);
  if (found) {
    Data.EntryIndex = index;
    Result.ContentKind = library.EntryMimeType(index);
    if (picture) {
      if (IfModifiedSince && library.FileDate() <= *IfModifiedSince) {
        Result.Status = 304;
        return;
      }
      const TQuorHttpRequest& request = Data.Request;
      std::string picture;
      if (!Images_->DeliverImage(
              library, index, packed, ClampedIntParam(RequestParam(request, "w"), 0, 0, 10000),
              ClampedIntParam(RequestParam(request, "h"), 0, 0, 10000),
              ClampedIntParam(RequestParam(request, "vid"), 0, INT32_MIN, INT32_MAX), picture,
              Result.LastModified, &Result.ScaledFrom)) {
        Result.Status = 404;
        return;
      }
      Result.ContentStream = std::move(picture);
      return;
    }
    if (Result.ContentKind == 0 && !RequestParam(Data.Request, "action").empty()) {
      Result.Cacheable = false;
      Result.Body = "<p>Zugriff nicht erlaubt.</p>";
      Result.Status = 401;
      Result.DelayAfterUnlock = true;
      return;
    }
    if (Result.ContentKind == 0) {
      TQuorServerArticle article(*Categories_);
      std::string body;
      if (!article.BuildArticle(library, index, RequestParam(Data.Request, "hl"), body,
                                Data.ContentId, Data.CategoriesHtml, Result.LastModified)) {
        Result.Status = 404;
        return;
      }
      Data.Content = std::move(body);
      Result.Body = Data.BuildPage();
      return;
    }
    if (!library.ReadEntryString(index, Result.Body, Result.LastModified)) Result.Status = 404;
    Result.Utf8Text = Result.Status == 200 && IsUtf8Text(Result.Body);
    return;
  }
  if (&library == Libraries_->MainLibrary() && rest == "-/Lizenz: verwaist") {
    Data.ContentId = "quorCOMain";
    Data.CategoriesHtml.clear();
    Data.Content = OrphanLicenceText;
    Result.Body = Data.BuildPage();
    return;
  }
  if (library.IsWikipedia()) {
    Result.Status = 404;
    return;
  }
  // Names that end in a full-width question mark or hold a full-width solidus arrive with the
  // plain character, or cut off at it.
  auto redirect_to = [&](const std::string& Candidate) {
    int found = -1;
    if (!library.FindEntry(Utf8ToPacked(Candidate), found)) return false;
    Result.RedirectUrl = "/" + UrlEncodePath(library.NameUTF8()) + "/" +
                         UrlEncodePath(PackedToUtf8(library.EntryFullName(found)));
    return true;
  };
  const std::string question = XhtmlToUtf8("&#xFF1F;");
  if (redirect_to(std::string(rest) + question)) return;
  const std::size_t slash = rest.rfind('/');
  if (slash != std::string_view::npos &&
      redirect_to(std::string(rest.substr(0, slash)) + XhtmlToUtf8("&#xFF0F;") +
                  std::string(rest.substr(slash + 1))))
    return;
  Result.Status = 404;
}

void TQuorServerSingleton::KeepInCache(const std::string& Key, TQuorLibrary& Library,
                                       std::string_view Rest, TDispatchResult& Result) {
  // Only finished pages, entries and scaled pictures: no stored pictures (they cost one read),
  // redirects, errors or pages of the moment, and nothing a loose file may change on disk.
  const bool picture = Result.ScaledFrom && Result.ContentStream;
  if (Result.Status != 200 || !Result.RedirectUrl.empty() || !Result.Cacheable ||
      !Result.ContentType.empty() || Result.DelayAfterUnlock ||
      (!picture && (Result.ContentStream || IsImageKind(Result.ContentKind))))
    return;
  TQuorLibrary& source = picture ? *Result.ScaledFrom : Library;
  std::string entry = Utf8ToPacked(Rest);
  if (source.HasLooseFile(entry)) return;
  auto body =
      std::make_shared<const std::string>(std::move(picture ? *Result.ContentStream : Result.Body));
  Result.Body.clear();
  Result.ContentStream.reset();
  PageCache_->Store(Key, TCachedPage{body, Result.LastModified, Result.ContentKind, Result.Utf8Text,
                                     &source, std::move(entry)});
  Result.SharedBody = std::move(body);
}

void TQuorServerSingleton::DispatchStatic(TQuorRequestData& Data, const std::string& Path,
                                          TDispatchResult& Result) {
  bool fragment = false;
  if (!StaticPages_->GetPage(Path, Result.Body, fragment, Result.LastModified)) {
    if (Path == PlaceholderPicturePath) {
      Result.Body = PlaceholderPicture();
      Result.ContentKind = static_cast<std::uint8_t>(TLibMimeType::lmPng);
      return;
    }
    Result.Status = 404;
    return;
  }
  const std::size_t dot = Path.rfind('.');
  Result.ContentKind = static_cast<std::uint8_t>(
      MimeTypeOfExtension(dot == std::string::npos ? std::string_view() : Path.substr(dot)));
  if (fragment) {
    Data.Content = Result.Body;
    Data.HideSearchBox = true;
    Data.ContentId = "quorCOStatic";
    Result.Body = Data.BuildPage();
  } else {
    Result.Utf8Text = IsUtf8Text(Result.Body);
  }
}

}  // namespace quor
