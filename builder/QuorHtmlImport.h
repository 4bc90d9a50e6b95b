// Import of a folder of ordinary HTML pages (a manual, an exported wiki, a saved web site) as a
// library: every page becomes an entry of cleaned article markup named after its title, links
// between pages become entry links, pictures (namespace "I", with their size) and style sheets
// ("-") become entries, a table-of-contents page gives the reading order, and "-/Hauptseite",
// "-/Meta" and "-/RootData" complete the library. Used by quorbuild; the server never links it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "builder/QuorLibraryWriter.h"

namespace quor {

struct THtmlImportOptions {
  std::filesystem::path Source;  // the folder of pages, searched with its sub-folders
  std::string LibraryName;       // UTF-8: the name the links carry, "/NAME/M/Kapitel"
  char Namespace = 'M';          // of the pages: 'M' (book, with reading order) or 'A'
  std::string MainPage;          // page for "-/Hauptseite", relative to Source; may be empty
  std::string TocPage;           // table-of-contents page, relative to Source; may be empty
  TEntryCompression Compression = TEntryCompression::Zlib;

  // Each problem, one line "! FILE: ...", naming the file relative to Source.
  std::function<void(const std::string& Line)> Report;
  // Files done of all files to import.
  std::function<void(std::int64_t Done, std::int64_t Total)> Progress;
};

struct THtmlImportSummary {
  std::int64_t Pages = 0;           // pages imported
  std::int64_t Pictures = 0;        // pictures imported
  std::int64_t StyleSheets = 0;     // style sheets imported
  std::int64_t LinksRewritten = 0;  // links and picture sources that now name entries
  std::int64_t OutsideLinks = 0;    // links kept as they were, leading out of the library
  std::int64_t DanglingLinks = 0;   // links to nothing in the folder, kept as plain text
  std::int64_t Problems = 0;        // reported lines, dangling links included
  double Seconds = 0;
};

// Fills Writer with the library of the folder, its reading order included. A page or file that
// cannot be read or parsed is reported and skipped; the import goes on. False, with the reason in
// Error, only when there is nothing to import or the writer refuses the result.
bool ImportHtmlFolder(const THtmlImportOptions& Options, TQuorLibraryWriter& Writer,
                      THtmlImportSummary& Summary, std::string& Error);

}  // namespace quor
