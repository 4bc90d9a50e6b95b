// One mail through an SMTP relay: the message in MIME form (UTF-8 text, German letters intact) and
// its submission with libcurl, without authentication, within fixed time limits.
#pragma once

#include <string>
#include <string_view>

namespace quor {

// Time limits of one delivery: to connect to the relay, and for the whole dialogue.
inline constexpr long MailConnectTimeoutSeconds = 10;
inline constexpr long MailTotalTimeoutSeconds = 30;

// The message as it goes to the relay: Date, From, To, Subject (an RFC 2047 encoded word when it
// is not plain ASCII), Message-ID and MIME headers, then Body (UTF-8) as quoted-printable text;
// every line ends in CR LF. Sender and Recipient are plain addresses, checked by the caller
// (IsValidEmail), so they carry no line breaks. Date is the header's date text.
std::string BuildMailMessage(std::string_view Subject, std::string_view Recipient,
                             std::string_view Sender, std::string_view Body, std::string_view Date);

// Submits one message to Server ("host" for port 25, "host:port", "[IPv6]:port"). True when the
// relay accepted it; false, with a log line, when an address fails IsValidEmail (the relay is
// not asked), or the relay could not be reached within MailConnectTimeoutSeconds, refused
// sender or recipient, or the dialogue took longer than MailTotalTimeoutSeconds. Thread-safe;
// blocks the calling thread for the dialogue.
bool SendMail(std::string_view Server, std::string_view Subject, std::string_view Recipient,
              std::string_view Sender, std::string_view Body);

}  // namespace quor
