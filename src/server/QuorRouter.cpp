#include "server/QuorRouter.h"

#include <sys/stat.h>

#include <algorithm>

#include "containers/ZZZUtilFile.h"
#include "library/QuorLibraries.h"
#include "library/QuorLibrary.h"
#include "library/QuorUtil.h"
#include "server/QuorHttpMessage.h"
#include "server/QuorPageCache.h"
#include "server/QuorResponseBuilder.h"
#include "server/QuorServerAssets.h"
#include "server/QuorServerErrorHandler.h"
#include "server/QuorServerMasterTemplate.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZLog.h"
#include "text/ZZZStrings.h"
#include "text/ZZZUtilInternet.h"

namespace quor {
namespace {

constexpr const char* HtmlContentType = "text/html; charset=iso-8859-1";

// Whether the encyclopedia carries the thumbnail placeholder as an entry of its own.
bool HasPlaceholderEntry(TQuorLibrary* Wikipedia) {
  int index = -1;
  return Wikipedia != nullptr &&
         Wikipedia->FindEntry("-/" + std::string(PlaceholderPicturePath), index);
}

// A decoded path as it may stand in a log line: bytes that are not plain URL characters are
// percent-encoded again.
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

// The parameters of a request as one text, for the identity of a page that has no cache key.
std::string ParamsText(const TQuorHttpRequest& Request) {
  std::string text;
  for (const std::string& line : Request.Params) text += TQuorPageCache::MakeKey({line});
  return text;
}

}  // namespace

std::string SiteStamp(const TQuorLibraries& Libraries, const std::string& ConfigPath) {
  std::string stamp = ServerSoftware;
  stamp += ":" + std::to_string(ExeDate().time_since_epoch().count());
  // The configuration by its text: servers with equal settings give equal tags.
  std::string config;
  ReadFileToString(ConfigPath, config);
  stamp += "|" + config;
  for (int i = 0; i < Libraries.Count(); ++i) {
    const TQuorLibrary* library = Libraries.Library(i);
    struct stat info {};
    if (!library || ::stat(library->FileName().c_str(), &info) != 0) continue;
    stamp += "|" + library->FileName() + ":" + std::to_string(info.st_size) + ":" +
             std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
  }
  return MakeETag(stamp, false);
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

bool IsSearchRequest(const TQuorHttpRequest& Request) {
  // The router's reading of the path, as far as it tells a search.
  const std::string path = FixPlusAfterEquals(
      std::string_view(Request.Document).substr(std::min<std::size_t>(1, Request.Document.size())));
  const auto [lib_name, rest] = SplitFirstSegment(path);
  return rest == "0/Suche" || (lib_name == "Wikipedia" && rest.starts_with("T/"));
}

TQuorRouter::TQuorRouter(const TQuorSite& Site, TQuorPageCache* Cache, std::string Stamp,
                         std::function<int()> Port, const std::atomic<bool>& LocalHostOnly)
    : Site_(Site),
      Pages_(Site),
      Cache_(Cache && Cache->Enabled() ? Cache : nullptr),
      Stamp_(std::move(Stamp)),
      Port_(std::move(Port)),
      LocalHostOnly_(LocalHostOnly) {}

bool TQuorRouter::Refused(const TQuorHttpRequest& Request) const {
  return LocalHostOnly_ && !IsLoopbackAddress(Request.RemoteIP);
}

TPageResult TQuorRouter::Route(const TQuorHttpRequest& Request) {
  TPageDraft draft;
  draft.Page.LastModified = ExeDate();
  if (Refused(Request)) {
    draft.Page.Status = 403;
    draft.Page.Cache = TCacheRule::Moment;
    draft.Page.ContentType = HtmlContentType;
    draft.Page.Body = std::make_shared<const std::string>(StandardBody(403));
    return std::move(draft.Page);
  }
  TQuorRequestData data(Request);
  data.Libraries = Site_.Libraries;
  try {
    Dispatch(data, draft);
  } catch (const std::exception& e) {
    AddFormat("! Exception while answering %s: %s", PathForHeader(Request.Document).c_str(),
              e.what());
    draft = TPageDraft();
    draft.Page.Status = 500;
    draft.Page.Cache = TCacheRule::Moment;
    draft.Page.LastModified = ExeDate();
  }
  try {
    TPageResult page = Finish(data, draft);
    if (!draft.KeepEntry.empty()) {
      // Kept pages are answered by Kept before a worker takes the request; the gzip form is made
      // once, here, and this answer uses it too.
      PrepareForKeeping(page);
      TCachedPage kept;
      static_cast<TPageResult&>(kept) = page;
      kept.Library = draft.KeepFrom;
      kept.EntryName = std::move(draft.KeepEntry);
      Cache_->Store(EntryPageKey(Request), std::move(kept));
    }
    return page;
  } catch (const std::exception& e) {
    AddFormat("! Exception while building the response: %s", e.what());
  }
  TPageResult failed;
  failed.Status = 500;
  failed.Cache = TCacheRule::Moment;
  failed.Body = std::make_shared<const std::string>();
  return failed;
}

std::optional<TPageResult> TQuorRouter::Kept(const TQuorHttpRequest& Request) {
  // What the router would refuse or redirect before reaching an entry is not looked up.
  if (!Cache_ || Refused(Request) || !LegacyBrowserRedirect(Request).empty()) return std::nullopt;
  const std::string key = EntryPageKey(Request);
  if (key.empty()) return std::nullopt;
  // The only look-up: the router only keeps what it made. A page a loose file now overrides is
  // neither hit nor miss.
  std::optional<TCachedPage> page = Cache_->Find(key, false);
  if (!page) {
    Cache_->CountMiss();
    return std::nullopt;
  }
  if (page->Library && page->Library->HasLooseFile(page->EntryName)) return std::nullopt;
  Cache_->CountHit();
  return std::move(static_cast<TPageResult&>(*page));
}

void TQuorRouter::Dispatch(TQuorRequestData& Data, TPageDraft& Draft) {
  const TQuorHttpRequest& request = Data.Request;
  if (std::string url = LegacyBrowserRedirect(request); !url.empty())
    return Draft.Redirect(std::move(url));

  std::string path = FixPlusAfterEquals(
      std::string_view(request.Document).substr(std::min<std::size_t>(1, request.Document.size())));
  if (path.empty() || path == "Bibliothek") path = "Wikipedia/-/Hauptseite";
  Data.TopNotice = BuildTopNotice(request);
  if (path == PlaceholderPicturePath && !HasPlaceholderEntry(Site_.Libraries->WikipediaLibrary())) {
    // The encyclopedia may bring its own; otherwise the static folder's, or the built-in one.
    return Pages_.Static(Data, path, Draft);
  }
  if (path == PageStylePath || path == SuggestScriptPath) {
    const bool style = path == PageStylePath;
    Draft.Body = style ? PageStyle() : SuggestScript();
    Draft.Kind =
        static_cast<std::uint8_t>(style ? TLibMimeType::lmCss : TLibMimeType::lmJavaScript);
    Draft.Page.Identity = TQuorPageCache::MakeKey({Stamp_, path});
    return;
  }
  if (path == OpenSearchPath) {
    Draft.Body = OpenSearchDescription(RequestHeader(request, "Host"), Port_ ? Port_() : 0);
    Draft.Page.ContentType = OpenSearchContentType;
    // It names the host this client asked for: not for shared caches.
    Draft.Page.Cache = TCacheRule::Moment;
    return;
  }
  auto [lib_name, rest] = SplitFirstSegment(path);

  if (lib_name == "Wikipedia" && rest.starts_with("T/")) {
    Data.Library = Site_.Libraries->WikipediaLibrary();
    return Pages_.Search(Data, "Quor", std::string_view(rest).substr(2), true, Draft);
  }
  if (rest.empty()) {
    rest = "-/" + lib_name;
    lib_name = "Wikipedia";
  }
  int number = -1;
  if (!Site_.Libraries->FindLibrary(lib_name, number)) return Pages_.Static(Data, path, Draft);
  TQuorLibrary& library = *Site_.Libraries->Library(number);
  Data.Library = &library;
  // Without this library's lock: the search and the random article read other libraries,
  // taking their locks one at a time; holding this one meanwhile could close a cycle with a
  // request of another library doing the same (or an article page that reads the index).
  if (rest == "0/Suche") return Pages_.Search(Data, lib_name, {}, false, Draft);
  // The e-mail form reads the main library and waits for the mail relay; the captcha reads no
  // library at all.
  if (rest == "0/Zufall" || rest == "0/EMail" || rest == "0/Captcha" || rest == "0/CaptchaAudio")
    return Pages_.ServerPage(Data, lib_name, rest, Draft);
  if (rest[0] >= '0' && rest[0] <= '9') {
    TQuorLibraryLock lock(library);
    return Pages_.ServerPage(Data, lib_name, rest, Draft);
  }
  Pages_.Entry(Data, rest, Draft);
  if (Draft.Page.Status != 200 || !Draft.Page.Location.empty() ||
      Draft.Page.Cache == TCacheRule::Moment)
    return;
  // A loose file beside the library overrides the entry and may change at any time: its answer
  // is neither kept nor tagged.
  const std::string entry = Utf8ToPacked(rest);
  // A scaled picture may come from another library: its loose file counts too.
  if (library.HasLooseFile(entry) ||
      (Draft.KeepFrom && Draft.KeepFrom != &library && Draft.KeepFrom->HasLooseFile(entry))) {
    Draft.KeepFrom = nullptr;
    return;
  }
  const std::string key = EntryPageKey(request);
  Draft.Page.Identity =
      TQuorPageCache::MakeKey({Stamp_, key.empty() ? request.Document + ParamsText(request) : key,
                               std::to_string(Draft.Page.LastModified.time_since_epoch().count())});
  if (Cache_ && !key.empty() && Draft.KeepFrom)
    Draft.KeepEntry = entry;
  else
    Draft.KeepFrom = nullptr;
}

TPageResult TQuorRouter::Finish(TQuorRequestData& Data, TPageDraft& Draft) const {
  TPageResult page = std::move(Draft.Page);
  if (!page.Location.empty()) {
    // RFC 9110 section 15.4.4: the answer to a sent form is fetched with GET.
    if (Data.Request.Method == "POST") page.Status = 303;
    page.ContentType = HtmlContentType;
    page.Body = std::make_shared<const std::string>(StandardBody(page.Status));
    return page;
  }
  std::string body = std::move(Draft.Body);
  if (page.Status == 404) {
    body.clear();
    if (Draft.Kind <= 1) {
      Data.Content = BuildNotFoundPage(MissingTitle(Data.Request.Document),
                                       Data.Library ? Data.Library->NameUTF8() : "Wikipedia");
      Data.ContentId = "quorCOError";
      Data.Title = "Seite nicht gefunden";
      if (Data.Library) {
        TQuorLibraryLock lock(*Data.Library);
        body = Data.BuildPage();
      } else {
        body = Data.BuildPage();
      }
    }
  }
  if (page.ContentType.empty()) page.ContentType = ContentTypeOf(Draft.Kind, Draft.Utf8Text);
  if (page.Status == 401) {
    body = StandardBody(401);
  } else if (body.empty() && page.Status != 200 && Draft.Kind <= 1) {
    // The short standard body is text; a failed picture or style sheet stays empty.
    body = StandardBody(page.Status);
  }
  // A picture keeps the date of its library (or loose file); pages also change with the program.
  if (!IsImageType(Draft.Kind)) page.LastModified = std::max(page.LastModified, ExeDate());
  page.Body = std::make_shared<const std::string>(std::move(body));
  return page;
}

}  // namespace quor
