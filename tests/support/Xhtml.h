// Checks of served pages with xmllint, offline: well-formed XML, and valid XHTML 1.0 Strict against
// the DTD of the local catalog.
#pragma once

#include <string>

namespace quor::test {

// xmllint's messages about Document, or "" when it is well-formed XML.
std::string XmlErrors(const std::string& Document);

// xmllint's messages about Page, or "" when it is valid XHTML 1.0 Strict. The page's encoding
// travels in the HTTP header; the file for xmllint declares it itself.
std::string XhtmlErrors(const std::string& Page);

}  // namespace quor::test
