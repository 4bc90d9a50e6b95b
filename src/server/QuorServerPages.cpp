/*
 * Turns a routed request into a TPageDraft. ServerPage dispatches the fixed pages under the digit
 * segment. Search fills TSearchParams from the query string and hands them to the index under a
 * time budget. Entry looks up a library entry and serves it as a scaled picture, a framed article
 * or its stored bytes, with fallback lookups when the name is not found. Static serves files of
 * the static folder. Framed answers fill TQuorRequestData and then call its BuildPage, whose
 * declaration asks for the library's lock; the mail page and Entry's non-picture paths take it
 * first. Failure shows only as Draft.Page.Status, and KeepFrom marks answers the router may keep.
 */
#include "server/QuorServerPages.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>

#include "categories/QuorCategories.h"
#include "images/QuorServerImages.h"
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
#include "server/QuorServerAssets.h"
#include "server/QuorServerConfig.h"
#include "server/QuorServerMasterTemplate.h"
#include "server/QuorServerRandomArticle.h"
#include "server/QuorServerStaticPages.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZStrings.h"
#include "text/ZZZUtilInternet.h"

namespace quor {
namespace {

// Tabs, history and bookmarks tell search pages apart by their query or category.
std::string SearchPageTitle(const TSearchParams& Params) {
  // A category listing is titled by its category. A query that is empty or only whitespace gets
  // the bare search title, and any other query is shown through ShortQueryMarkup.
  if (Params.CategoryMode) return "Kategorie: " + Utf8ToMarkup(Params.Restrict);
  if (Trim(Params.QueryText).empty()) return "Suche";
  return "Suche: " + ShortQueryMarkup(Params.QueryText);
}

// True when the name of any raw parameter line, meaning the part before its first '=' (or the
// whole line if it has none), equals Name ignoring ASCII case. A parameter sent with an empty
// value therefore still counts.
bool HasParam(const TQuorHttpRequest& Request, std::string_view Name) {
  return std::any_of(Request.Params.begin(), Request.Params.end(), [&](const std::string& line) {
    return SameTextAscii(std::string_view(line).substr(0, line.find('=')), Name);
  });
}

int IntParam(const TQuorHttpRequest& Request, std::string_view Name, int Default) {
  // The whole int range is allowed, so only ClampedIntParam's parsing and Default decide the
  // value. Search passes 20 for the count, and 0 or -1 for the start.
  return ClampedIntParam(RequestParam(Request, Name), Default, INT_MIN, INT_MAX);
}

// The content Entry frames for the main library's path "-/Lizenz: verwaist" when no entry of that
// name exists.
constexpr const char* OrphanLicenceText =
    "<div class=\"quorCOHeadline\"><div class=\"quorCOHeader\"><p></p></div><h1>&nbsp;</h1></div>"
    "<div class=\"quorCOMain\"><h2>Lizenz: verwaist</h2><p>Trotz gewissenhafter Recherche konnte "
    "der Urheber oder Rechtsinhaber dieses Werks nicht ermittelt werden. Berechtigte Anspr\xFC"
    "che k\xF6nnen selbstverst\xE4ndlich bei der Vandrel Verlagsgesellschaft geltend gemacht "
    "werden.</p></div>";

}  // namespace

bool IsUtf8Text(std::string_view Text) {
  // The any_of test runs first, so pure ASCII gives false without the validity check. Text with a
  // high byte must also pass IsValidUtf8; a lone 0x80 byte fails it and gives false.
  return std::any_of(Text.begin(), Text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) &&
         IsValidUtf8(Text);
}

void TQuorServerPages::ServerPage(TQuorRequestData& Data, std::string_view LibName,
                                  std::string_view Rest, TPageDraft& Draft) const {
  const TQuorHttpRequest& request = Data.Request;
  // The extended search. With m set, the form is shown, prefilled from q cut to MaxQueryBytes with
  // '~' turned back into '&'. Without m, the form's fields become a query string and the reader is
  // redirected with the default 301 to the Wikipedia search, whatever LibName is.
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
      Draft.Body = Data.BuildPage();
    } else {
      Draft.Redirect("/Wikipedia/0/Suche?" + TQuorServerSearchExt::BuildQuery(
                                                 RequestParam(request, "a"),
                                                 RequestParam(request, "c"),
                                                 RequestParam(request, "o"), titles_only,
                                                 RequestParam(request, "sco") == "i", tolerant));
    }
    return;
  }
  if (Rest == "0/Zufall") {
    // Another article each time: not to be kept, and dated now.
    Draft.Page.Cache = TCacheRule::Moment;
    Draft.Page.LastModified = Now();
    // No lock is held here; PickRandom takes each library's lock itself. When it finds nothing (no
    // index library, no list, or only non-articles), the reader is sent to the root.
    const std::optional<TRandomPick> pick = TQuorServerRandomArticle(*Site_.Libraries).PickRandom();
    // The status is 302 rather than Redirect's default 301, because a 301 may be kept by browsers
    // and every visit should draw again.
    Draft.Redirect(
        pick ? "/" + UrlEncodePath(pick->LibraryName) + "/" + UrlEncodePath(pick->EntryPath) : "/",
        302);
    return;
  }
  if (Rest == "0/Vorschlag") {
    // The suggestions for the prefix in s are sent as JSON. The content type is set here because
    // the router would otherwise derive it from Kind, which stays at its default.
    Draft.Body = SuggestionsJson(SuggestTitles(*Data.Library, RequestParam(request, "s")));
    Draft.Page.ContentType = "application/json; charset=utf-8";
    return;
  }
  if (Rest == "0/CaptchaAudio") {
    // The same code as the picture of this key, spoken; checked by the same answer.
    Draft.Page.Cache = TCacheRule::Moment;
    // key and mode are clamped to 32 bits, with 0 when missing, before CodeFor. If SpeakCaptcha
    // gives no sound, the answer is 404 with an empty body.
    const std::optional<std::string> wav = SpeakCaptcha(Site_.Captchas->CodeFor(
        ClampedIntParam(RequestParam(request, "key"), 0, INT32_MIN, INT32_MAX),
        ClampedIntParam(RequestParam(request, "mode"), 0, INT32_MIN, INT32_MAX)));
    if (!wav) {
      Draft.Page.Status = 404;
      return;
    }
    Draft.Page.ContentType = "audio/wav";
    Draft.Body = std::move(*wav);
    return;
  }
  if (Rest == "0/Captcha") {
    // Draws the picture for the same key and mode the audio page speaks. Kind marks it JPEG so the
    // router sets the type. It is cached like any picture, and a failed encoding gives 500 with an
    // empty body.
    TCaptcha captcha(*Site_.Captchas);
    captcha.Draw(ClampedIntParam(RequestParam(request, "key"), 0, INT32_MIN, INT32_MAX),
                 ClampedIntParam(RequestParam(request, "mode"), 0, INT32_MIN, INT32_MAX));
    Draft.Kind = static_cast<std::uint8_t>(TLibMimeType::lmJpeg);
    std::optional<std::string> jpeg = captcha.EncodeJpeg();
    if (jpeg) {
      Draft.Page.Cache = TCacheRule::Picture;
      Draft.Body = std::move(*jpeg);
    } else {
      Draft.Page.Status = 500;
    }
    return;
  }
  if (Rest == "0/EMail") {
    Draft.Page.Cache = TCacheRule::Moment;
    // The form is bound to the main library, whatever library the URL names.
    TQuorServerTellAFriend form(*Site_.Captchas, Site_.Libraries->MainLibrary(),
                                Site_.Config->MailServer, PublicSiteUrl);
    // Behind a trusted proxy the tries count for the reader it names, not for the proxy.
    const std::string client = ClientAddress(request, Site_.Config->TrustedProxies);
    RTellAFriendAnswer answer =
        form.HandleRequest({RequestParam(request, "url"), RequestParam(request, "frad"),
                            RequestParam(request, "ownad"), RequestParam(request, "text"),
                            RequestParam(request, "key"), RequestParam(request, "code"), client});
    // A non-empty RedirectUrl ends the request with Redirect's default status. Otherwise the
    // form's markup is framed.
    if (!answer.RedirectUrl.empty()) {
      Draft.Redirect(std::move(answer.RedirectUrl));
      return;
    }
    Data.Content = std::move(answer.Content);
    Data.ContentId = "quorCOExtSearch";
    Data.Title = "Link per E-Mail versenden";
    // BuildPage reads Data.Library's directory, so its lock is held while the page is built.
    TQuorLibraryLock lock(*Data.Library);
    Draft.Body = Data.BuildPage();
    return;
  }
  // Every other digit page does not exist.
  Draft.Page.Status = 404;
}

void TQuorServerPages::Search(TQuorRequestData& Data, std::string_view LibName,
                              std::string_view Category, bool CategoryMode,
                              TPageDraft& Draft) const {
  const TQuorHttpRequest& request = Data.Request;
  TSearchParams params;
  params.CategoryMode = CategoryMode;
  // A category listing takes only fr, c and s. Here s defaults to -1, but a search uses 0.
  if (CategoryMode) {
    params.LibraryName = LibName;
    params.FromText = RequestParam(request, "fr");
    params.C = IntParam(request, "c", 20);
    params.S = IntParam(request, "s", -1);
    params.Restrict = Category;
  } else {
    const std::string full_q = RequestParam(request, "q");
    // Utf8Prefix cuts the query to MaxQueryBytes. QueryCut below is true exactly when this cut
    // shortened it.
    const std::string q(Utf8Prefix(full_q, MaxQueryBytes));
    const std::string k = RequestParam(request, "k");
    // zo=1 sends the search to the public site's Quor library. Any '&' still in the encoded query
    // becomes %26, so it cannot end the q parameter.
    if (RequestParam(request, "zo") == "1") {
      Draft.Redirect(std::string(PublicSiteUrl) +
                     "Quor/0/Suche?q=" + ReplaceAll(UrlEncode(q), "&", "%26"));
      return;
    }
    // Blog and Wiki in k name outside searches. They are redirected to the configured addresses
    // with the cut query.
    if (k == "Blog") {
      Draft.Redirect(Site_.Config->UrlBlog + "/index.php?s=" + UrlEncode(q));
      return;
    }
    if (k == "Wiki") {
      Draft.Redirect(Site_.Config->UrlWiki + "/Spezial:Suche?search=" + UrlEncode(q) +
                     "&fulltext=Suche");
      return;
    }
    params.LibraryName = LibName;
    // In the query, '~' stands for '&'; the extended search form does the same swap.
    params.QueryText = ReplaceChar(q, '~', '&');
    params.QueryCut = q.size() < full_q.size();
    params.Display = RequestParam(request, "o");
    params.TitlesOnly = FlagParam(RequestParam(request, "lo"));
    params.Tolerant = FlagParam(RequestParam(request, "h"));
    params.C = IntParam(request, "c", 20);
    params.S = IntParam(request, "s", 0);
    // k "Bibliothek" means the whole library, so nothing is restricted. Any other k restricts to
    // its value.
    params.Restrict = k == "Bibliothek" ? "" : k;
    Data.Query = params.QueryText;
  }

  TQuorServerIndex index(*Site_.Libraries, *Site_.Categories);
  // The budget runs from the request's arrival: a search that waited for its turn has less of it
  // left, and one whose wait took all of it is not started.
  const auto now = std::chrono::steady_clock::now();
  // A Received left at its default means no arrival time was recorded, so the budget starts now.
  // min() stops an arrival stamped after now from lengthening it. Example: with a 3000 ms budget
  // and an arrival 3200 ms ago, Deadline is 200 ms past and the answer is 503.
  const auto arrived = request.Received == std::chrono::steady_clock::time_point{}
                           ? now
                           : std::min(now, request.Received);
  index.Deadline = arrived + std::chrono::milliseconds(Site_.Config->TimeBudgetMs);
  if (now >= index.Deadline) {
    Draft.Page.Status = 503;
    Draft.Page.Cache = TCacheRule::Moment;
    return;
  }
  // Converts kilobytes to bytes before the multiply, e.g. 64 becomes 65536.
  index.SampleWindowBytes = static_cast<std::size_t>(Site_.Config->SampleWindowKB) * 1024;
  index.HitTexts = Site_.HitTexts;
  TSearchPage page = index.BuildPage(params);
  Data.Content = std::move(page.Content);
  Draft.Page.Status = page.Status;
  // A non-200 result leaves its content in Data but builds no page, so the body stays empty.
  if (Draft.Page.Status != 200) return;
  Data.LeftMenuHtml = std::move(page.RefineHtml);
  // The top bar repeats the search. HasParam tells whether k was sent at all, even empty, which
  // Restrict alone cannot show because "Bibliothek" also gives "".
  Data.TopBarHtml = BuildSearchForm(params.LibraryName, params.QueryText, params.Restrict,
                                    HasParam(request, "k"), params.Tolerant, params.TitlesOnly);
  Data.ContentId = "quorCOResults";
  Data.Title = SearchPageTitle(params);
  Draft.Body = Data.BuildPage();
}

void TQuorServerPages::Entry(TQuorRequestData& Data, std::string_view Rest,
                             TPageDraft& Draft) const {
  TQuorLibrary& library = *Data.Library;
  // The fragment is cut before the path is decoded; a "#" here is part of the name.
  const std::string_view rest = Rest;
  // The packed form of the path is the key FindEntry and DeliverImage take.
  const std::string packed = Utf8ToPacked(rest);
  int index = -1;
  bool found = false, picture = false;
  {
    // The lookup and the image test read the directory, so they run under a short lock that ends
    // with this block.
    TQuorLibraryLock lock(library);
    found = library.FindEntry(packed, index);
    picture = found && library.EntryIsImage(index);
  }
  // A picture is decoded and scaled without the library's lock: in windowed mode that lock
  // would make every page of the library wait for the scaling.
  std::optional<TQuorLibraryLock> lock;
  // Every other path, including a name not found, keeps the lock until Entry returns, since the
  // fallbacks below read the directory too.
  if (!picture) lock.emplace(library);
  if (found) {
    Data.EntryIndex = index;
    // A Kind of 0 is rendered as an article below; any other kind is sent as stored.
    Draft.Kind = library.EntryMimeType(index);
    if (picture) {
      const TQuorHttpRequest& request = Data.Request;
      std::string picture;
      TQuorLibrary* scaled_from = nullptr;
      // w and h are clamped to 0..10000, and vid to 32 bits. DeliverImage fills the bytes, the
      // date and, when it scaled, the library it read from. A failure gives 404.
      if (!Site_.Images->DeliverImage(
              library, index, packed, ClampedIntParam(RequestParam(request, "w"), 0, 0, 10000),
              ClampedIntParam(RequestParam(request, "h"), 0, 0, 10000),
              ClampedIntParam(RequestParam(request, "vid"), 0, INT32_MIN, INT32_MAX), picture,
              Draft.Page.LastModified, &scaled_from)) {
        Draft.Page.Status = 404;
        return;
      }
      Draft.Body = std::move(picture);
      Draft.Page.Cache = TCacheRule::Picture;
      Draft.Page.Stored = true;
      // Only scaled pictures are kept: a stored one costs one read.
      Draft.KeepFrom = scaled_from;
      return;
    }
    // An article requested with any action parameter gets 401 and no body after a one-second
    // delay.
    if (Draft.Kind == 0 && !RequestParam(Data.Request, "action").empty()) {
      // Answered late, to slow down guessing.
      Draft.Page.Cache = TCacheRule::Moment;
      Draft.Page.Status = 401;
      Draft.Page.Delay = std::chrono::seconds(1);
      return;
    }
    if (Draft.Kind == 0) {
      // BuildArticle also sets the content id, the categories and the date, and hl is passed on to
      // it. A failure gives 404.
      TQuorServerArticle article(*Site_.Categories);
      std::string body;
      if (!article.BuildArticle(library, index, RequestParam(Data.Request, "hl"), body,
                                Data.ContentId, Data.CategoriesHtml, Draft.Page.LastModified)) {
        Draft.Page.Status = 404;
        return;
      }
      Data.Content = std::move(body);
      Draft.Body = Data.BuildPage();
      // The framed article may be kept under this library's entry.
      Draft.KeepFrom = &library;
      return;
    }
    // Utf8Text is true only for valid UTF-8 with a byte above 0x7F. The router uses it together
    // with Kind to choose the content type.
    if (!library.ReadEntryString(index, Draft.Body, Draft.Page.LastModified)) {
      Draft.Page.Status = 404;
      return;
    }
    Draft.Utf8Text = IsUtf8Text(Draft.Body);
    Draft.Page.Stored = true;
    Draft.KeepFrom = &library;
    return;
  }
  // Not found in the main library: the orphan-licence path gets its fixed page. Its categories are
  // cleared so the frame lists none.
  if (&library == Site_.Libraries->MainLibrary() && rest == "-/Lizenz: verwaist") {
    Data.ContentId = "quorCOMain";
    Data.CategoriesHtml.clear();
    Data.Content = OrphanLicenceText;
    Draft.Body = Data.BuildPage();
    Draft.KeepFrom = &library;
    return;
  }
  // Encyclopedia libraries get no fallback lookups.
  if (library.IsWikipedia()) {
    Draft.Page.Status = 404;
    return;
  }
  // Names that end in a full-width question mark or hold a full-width solidus arrive with the
  // plain character, or cut off at it.
  auto redirect_to = [&](const std::string& Candidate) {
    // Looks up Candidate and, if it exists, redirects with 301 to the entry's stored full name,
    // path-encoded.
    int found = -1;
    if (!library.FindEntry(Utf8ToPacked(Candidate), found)) return false;
    Draft.Redirect("/" + UrlEncodePath(library.NameUTF8()) + "/" +
                   UrlEncodePath(PackedToUtf8(library.EntryFullName(found))));
    return true;
  };
  // First try: the name with a full-width question mark appended, for a name cut off at that
  // character.
  const std::string question = XhtmlToUtf8("&#xFF1F;");
  if (redirect_to(std::string(rest) + question)) return;
  // Next try: the last '/' is replaced by the full-width solidus, so "A/x/y" is looked up as
  // "A/x", solidus, "y". A path without a slash skips this try.
  const std::size_t slash = rest.rfind('/');
  if (slash != std::string_view::npos &&
      redirect_to(std::string(rest.substr(0, slash)) + XhtmlToUtf8("&#xFF0F;") +
                  std::string(rest.substr(slash + 1))))
    return;
  // Neither candidate exists.
  Draft.Page.Status = 404;
}

void TQuorServerPages::Static(TQuorRequestData& Data, const std::string& Path,
                              TPageDraft& Draft) const {
  bool fragment = false;
  // GetPage fills the body, the fragment flag and the date. A missing file gives 404, except the
  // built-in placeholder picture, which is served as PNG.
  if (!Site_.StaticPages->GetPage(Path, Draft.Body, fragment, Draft.Page.LastModified)) {
    if (Path == PlaceholderPicturePath) {
      Draft.Body = PlaceholderPicture();
      Draft.Kind = static_cast<std::uint8_t>(TLibMimeType::lmPng);
      return;
    }
    Draft.Page.Status = 404;
    return;
  }
  const std::size_t dot = Path.rfind('.');
  // Kind comes from the extension including its dot; a path without a dot gets an empty extension.
  Draft.Kind = static_cast<std::uint8_t>(
      MimeTypeOfExtension(dot == std::string::npos ? std::string_view() : Path.substr(dot)));
  // A fragment is framed without the search box; the body is copied first because Body is then
  // overwritten. A whole file is sent as is, with Utf8Text set as for stored entries.
  if (fragment) {
    Data.Content = Draft.Body;
    Data.HideSearchBox = true;
    Data.ContentId = "quorCOStatic";
    Draft.Body = Data.BuildPage();
  } else {
    Draft.Utf8Text = IsUtf8Text(Draft.Body);
  }
}

}  // namespace quor
