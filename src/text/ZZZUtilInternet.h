// Checks and repairs of texts that arrive with requests: mail addresses typed into a form, and
// query texts whose blanks arrived as "+".
#pragma once

#include <string>
#include <string_view>

namespace quor {

// Whether s is an acceptable mail address: a local part of dot-separated words (atoms of
// letters, digits, bytes 128..255 and ! # $ % & ' * + - = ? ^ _ ` { | } ~, or quoted strings
// with backslash escapes), "@", then at least two dot-separated ASCII labels, each starting with
// a letter and not ending with a hyphen. No control character is accepted anywhere, not even
// inside quotes, so an address can never carry a line break into a mail header.
bool IsValidEmail(std::string_view s);

// From the first "=+" on, every "+" becomes a blank (a blank that arrived as "+" after an "=");
// texts without "=+" come back unchanged.
std::string FixPlusAfterEquals(std::string_view s);

}  // namespace quor
