/*
 * Both checks write the text to a fresh temporary file and run xmllint on it through /bin/sh,
 * returning its combined output.
 */
#include "tests/support/Xhtml.h"

#include "containers/ZZZUtilFile.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace quor::test {
namespace {

std::string Lint(const std::string& Options, const std::string& Document) {
  const TTempDir dir("xmllint");
  const std::string path = dir / "page.xml";
  WriteStringToFile(path, Document);
  std::string out;
  // A failure that printed nothing still returns text, so callers testing for "" see it.
  if (RunCommand("xmllint --noout --nonet " + Options + "'" + path + "' 2>&1", out) != 0 &&
      out.empty())
    out = "xmllint failed";
  return out;
}

}  // namespace

std::string XmlErrors(const std::string& Document) { return Lint("", Document); }

std::string XhtmlErrors(const std::string& Page) {
  return Lint("--valid ", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + Page);
}

}  // namespace quor::test
