#include "mail/QuorServerTellAFriend.h"

#include <climits>

#include "library/QuorLibrary.h"
#include "library/QuorUtil.h"
#include "mail/QuorSendMail.h"
#include "mail/ZZZCaptchas.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZStrings.h"
#include "text/ZZZUtilInternet.h"

namespace quor {
namespace {

int IntValue(std::string_view s) { return ClampedIntParam(s, 0, INT_MIN, INT_MAX); }

// One labelled row of the form: the opening lines up to the right-hand cell.
// A row of the form; with Field, the caption is the label of the field of that id, so a screen
// reader names the field by it.
std::string RowStart(std::string_view Label, std::string_view Field = {}) {
  const std::string caption = Field.empty() ? std::string(Label)
                                            : "<label for=\"" + std::string(Field) + "\">" +
                                                  std::string(Label) + "</label>";
  return "  <div class=\"quorEXLine\">\r\n  <div class=\"quorEXLeft\">" + caption +
         "</div>\r\n  <div class=\"quorEXRight\">\r\n";
}
constexpr const char* RowEnd = "  </div>\r\n  </div>\r\n";

std::string Warning(std::string_view Text) {
  return "    <p><span class=\"quorEXWarning\">" + std::string(Text) + "</span></p>\r\n";
}

}  // namespace

std::string LocalPathOrRoot(std::string_view Url) {
  if (Url.size() >= 1 && Url[0] == '/' && (Url.size() == 1 || (Url[1] != '/' && Url[1] != '\\')))
    return std::string(Url);
  return "/";
}

TQuorServerTellAFriend::TQuorServerTellAFriend(TUniqueCaptchas& Captchas, TQuorLibrary* MainLibrary,
                                               std::string MailServer, std::string SiteBase)
    : Captchas_(Captchas),
      MainLibrary_(MainLibrary),
      MailServer_(std::move(MailServer)),
      SiteBase_(std::move(SiteBase)) {
  while (!SiteBase_.empty() && SiteBase_.back() == '/') SiteBase_.pop_back();
}

RTellAFriendAnswer TQuorServerTellAFriend::HandleRequest(const RTellAFriendForm& Form) {
  const std::string url = LocalPathOrRoot(Form.Url);
  std::string display_code = Form.Code;
  const bool first_visit =
      Form.Code.empty() && Form.Recipient.empty() && Form.Sender.empty() && Form.Text.empty();
  bool recipient_invalid = false, sender_invalid = false, code_invalid = false;
  bool too_many_tries = false;
  if (!first_visit) {
    recipient_invalid = !IsValidEmail(Form.Recipient);
    sender_invalid = !IsValidEmail(Form.Sender);
    if (!recipient_invalid && !sender_invalid) {
      switch (
          Captchas_.CheckAnswer(Form.ClientAddress, IntValue(Form.Key), IntValue(Form.Code), 0)) {
        case TCaptchaCheck::Accepted: {
          const bool sent =
              SendLink(UrlEncodeLocalUrl(url), Form.Recipient, Form.Sender, Form.Text);
          return {UrlEncodeLocalUrl(url) + "?mailsent=" + (sent ? "1" : "2"), {}};
        }
        case TCaptchaCheck::TooManyTries:
          too_many_tries = true;
          break;
        case TCaptchaCheck::Refused:
          code_invalid = true;
          display_code.clear();
          break;
      }
    }
  }

  // When the captcha was not tried (an address error, or no tries left) its key, as the picture
  // showed it, stays; otherwise the key is spent and the form gets a fresh one.
  const int submitted_key = IntValue(Form.Key);
  const std::string key = (recipient_invalid || sender_invalid || too_many_tries) &&
                                  submitted_key >= 0 && submitted_key < CaptchaKeyCount
                              ? ZeroPad(submitted_key, 5)
                              : ZeroPad(Captchas_.NewKey(), 5);
  std::string c;
  c += "<h2>Link per E-Mail versenden</h2>\r\n";
  c += "<p><b>" + Link(XmlEscape(UrlEncodeLocalUrl(url)), Utf8ToMarkup(SiteBase_ + url)) +
       "</b></p>\r\n";
  c += "<p>Die hier eingegebenen Daten werden von uns nur dazu verwendet, die E-Mail in Ihrem "
       "Namen zu versenden. Es erfolgt keine Weitergabe an Dritte oder eine Analyse zu "
       "Marketing-Zwecken.</p>\r\n";
  c += "\r\n";
  // Sent with POST, so that addresses and message stay out of URLs, histories and logs; links
  // that carry them as parameters still work.
  c += "<form method=\"post\" action=\"/Quor/0/EMail\" accept-charset=\"utf-8\">\r\n";
  c += RowStart("E-Mail-Adresse des Empf\xE4ngers", "quorEXfrad");
  c += "    <input type=\"hidden\" name=\"key\" value=\"" + key + "\" />\r\n";
  c += "    <input type=\"hidden\" name=\"url\" value=\"" + Utf8ToMarkup(UrlDecode(url)) +
       "\" />\r\n";
  c += "    <input type=\"text\" name=\"frad\" id=\"quorEXfrad\" size=\"50\" value=\"" +
       Utf8ToMarkup(Form.Recipient) + "\" />\r\n";
  if (recipient_invalid) c += Warning("Die Adresse des Empf\xE4ngers ist ung\xFCltig.");
  c += RowEnd;
  c += RowStart("E-Mail-Adresse des Absenders", "quorEXownad");
  c += "    <input type=\"text\" name=\"ownad\" id=\"quorEXownad\" size=\"50\" value=\"" +
       Utf8ToMarkup(Form.Sender) + "\" />\r\n";
  if (sender_invalid) c += Warning("Die Adresse des Absenders ist ung\xFCltig.");
  c += RowEnd;
  c += RowStart("Zusatztext (optional)", "quorEXtext");
  c += "    <textarea name=\"text\" id=\"quorEXtext\" rows=\"5\" cols=\"50\">" +
       Utf8ToMarkup(RemoveDelimited(Form.Text, '<', '>')) + "</textarea>\r\n";
  c += RowEnd;
  c += RowStart("Sicherheitscode");
  c += "    <img src=\"/Quor/0/Captcha?key=" + key +
       "\" width=\"200\" height=\"80\" alt=\"Captcha\" />\r\n";
  // The same code spoken, for readers who cannot see the picture.
  c += "    <p><a href=\"/Quor/0/CaptchaAudio?key=" + key +
       "\">Sicherheitscode anh\xF6ren</a></p>\r\n";
  if (code_invalid) c += Warning("Der Sicherheitscode war ung\xFCltig.");
  if (too_many_tries) c += Warning("Zu viele Versuche. Bitte warten Sie eine Minute.");
  c += RowEnd;
  c += RowStart("Bitte geben Sie den 5-stelligen Code ein:", "quorEXcode");
  c += "    <input type=\"text\" name=\"code\" id=\"quorEXcode\" size=\"10\" value=\"" +
       Utf8ToMarkup(display_code) + "\" />\r\n";
  c += RowEnd;
  c += RowStart("&nbsp;");
  c += "    <input type=\"submit\" value=\"E-Mail abschicken\" />\r\n";
  c += RowEnd;
  c += "</form>\r\n";
  return {{}, std::move(c)};
}

bool TQuorServerTellAFriend::SendLink(std::string_view EncodedUrl, std::string_view Recipient,
                                      std::string_view Sender, std::string_view Text) {
  std::string stored;
  TDateTime date{};
  if (MainLibrary_ == nullptr || !MainLibrary_->ReadEntryByName(TellAFriendTemplate, stored, date))
    return false;
  // Library texts are in the 8-bit code page of the program; the mail goes out in UTF-8.
  std::string body = ReplaceAll(Cp1252ToUtf8(stored), "{{url}}", EncodedUrl);
  body = ReplaceAll(body, "{{ownemail}}", Sender);
  body = ReplaceAll(body, "{{text}}", Text);
  return SendMail(MailServer_, TellAFriendSubject, Recipient, Sender, body);
}

}  // namespace quor
