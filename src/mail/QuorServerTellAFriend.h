// The form that recommends a page by e-mail: it shows the fields and a captcha, checks what comes
// back, fills the mail template of the main library and sends the mail through the relay, then
// sends the browser back to the page.
#pragma once

#include <string>
#include <string_view>

namespace quor {

class TQuorLibrary;
class TUniqueCaptchas;

// The form's fields as received (UTF-8, decoded once by the HTTP layer).
struct RTellAFriendForm {
  std::string Url;            // path of the recommended page on this server
  std::string Recipient;      // "frad"
  std::string Sender;         // "ownad"
  std::string Text;           // optional text of the sender
  std::string Key;            // captcha key of the hidden field
  std::string Code;           // the code as typed
  std::string ClientAddress;  // the peer's IP address; its tries of the captcha are limited
};

// Exactly one of the two is set.
struct RTellAFriendAnswer {
  std::string RedirectUrl;  // back to the page, "?mailsent=1" (sent) or "=2" (sending failed)
  std::string Content;      // the form again, markup of the content area
};

// Name of the main library's entry that holds the mail text, with the markers "{{url}}",
// "{{ownemail}}" and "{{text}}".
inline constexpr const char* TellAFriendTemplate = "-/Per E-Mail versenden - Text";
inline constexpr const char* TellAFriendSubject = "Quorweb: Hinweis auf einen Link";

// One per request. MainLibrary may be null (then every mail fails); MailServer is the relay
// ("host" or "host:port"); SiteBase the public site's address shown before the page's path.
class TQuorServerTellAFriend {
 public:
  TQuorServerTellAFriend(TUniqueCaptchas& Captchas, TQuorLibrary* MainLibrary,
                         std::string MailServer, std::string SiteBase);

  // The first visit (no fields) and invalid answers get the form; valid ones send the mail. Any
  // answer with valid addresses spends the captcha key, unless the client has used up its tries
  // (then nothing is checked or sent). A "url" that is no path on this server counts as "/", so
  // neither the redirect nor the mail can point elsewhere. Blocks for the mail's SMTP dialogue.
  RTellAFriendAnswer HandleRequest(const RTellAFriendForm& Form);

  // Fills the template with EncodedUrl, Sender and Text (as received) and sends it to
  // Recipient. False when the template cannot be read or the relay does not take the mail.
  bool SendLink(std::string_view EncodedUrl, std::string_view Recipient, std::string_view Sender,
                std::string_view Text);

 private:
  TUniqueCaptchas& Captchas_;
  TQuorLibrary* MainLibrary_;
  std::string MailServer_;
  std::string SiteBase_;
};

// Url when it is a path on this server: one leading "/", not followed by "/" or "\" (which
// browsers read as another host); otherwise "/".
std::string LocalPathOrRoot(std::string_view Url);

}  // namespace quor
