// Fixtures of the end-to-end page tests: small libraries written with the project's writer, and
// the XHTML 1.0 Strict check of served pages.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ServerProcess.h"
#include "builder/QuorLibraryWriter.h"
#include "containers/ZZZUtilFile.h"
#include "text/ZZZCharsets.h"

namespace quor::test {

struct TFixtureEntry {
  char Namespace;
  std::string NameUtf8;
  std::string Content;
  std::uint8_t MimeType = 0;
};

inline void WriteLibrary(const std::string& Path, const std::vector<TFixtureEntry>& Entries) {
  TQuorLibraryWriter writer;
  TWriterEntry root;
  root.Namespace = '-';
  root.Name = "RootData";
  ASSERT_TRUE(writer.AddEntry(root)) << writer.Error();
  for (const TFixtureEntry& e : Entries) {
    TWriterEntry entry;
    entry.Namespace = e.Namespace;
    entry.Name = Utf8ToPacked(e.NameUtf8);
    entry.Content = e.Content;
    entry.MimeType = e.MimeType;
    ASSERT_TRUE(writer.AddEntry(entry)) << writer.Error() << " " << e.NameUtf8;
  }
  ASSERT_TRUE(writer.WriteToFile(Path)) << writer.Error();
}

// Checks that a document is well-formed XML; its messages, or "" when it is.
inline std::string XmlErrors(const std::string& Document) {
  const std::string path = ::testing::TempDir() + "quor-xml-" + std::to_string(::getpid()) + ".xml";
  WriteStringToFile(path, Document);
  std::string out;
  if (RunCommand("xmllint --noout --nonet '" + path + "' 2>&1", out) != 0 && out.empty())
    out = "xmllint failed";
  return out;
}

// Validates a page against the XHTML 1.0 Strict DTD (from the local catalog, no network). The
// page's encoding travels in the HTTP header; the file for xmllint declares it itself.
inline std::string XhtmlErrors(const std::string& Page) {
  const std::string path =
      ::testing::TempDir() + "quor-page-" + std::to_string(::getpid()) + ".html";
  WriteStringToFile(path, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + Page);
  std::string out;
  if (RunCommand("xmllint --noout --nonet --valid '" + path + "' 2>&1", out) != 0 && out.empty())
    out = "xmllint failed";
  return out;
}

}  // namespace quor::test
