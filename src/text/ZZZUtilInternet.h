// Checks and repairs of texts that arrive with requests: mail addresses typed into a form, and
// query texts whose blanks arrived as "+".
#pragma once

#include <string>
#include <string_view>

namespace quor {

// Whether s is an acceptable mail address: a local part of at most 64 characters, made of
// dot-separated words of ASCII letters, digits and # $ & ' * + - = ? ^ _ ` { | } ~, then "@",
// then at least two dot-separated ASCII labels of at most 63 characters, each starting with a
// letter and not ending with a hyphen; 254 characters in all. Whatever a relay or mail reader
// could take for several addresses or another one is refused: quoted local parts, blanks,
// commas, semicolons, angle brackets, parentheses (comments), backslashes, a second "@", and
// "%" and "!" (routed by some relays). So are control characters (no line break reaches a
// header) and bytes above 127: such addresses would need SMTPUTF8 from every relay on the way.
bool IsValidEmail(std::string_view s);

// From the first "=+" on, every "+" becomes a blank (a blank that arrived as "+" after an "=");
// texts without "=+" come back unchanged.
std::string FixPlusAfterEquals(std::string_view s);

}  // namespace quor
