// What one document of a data library gives to the full-text and category index: its words with
// their positions and weight classes, its categories, the entries it links to and its elements
// marked with a class. Used by the index builder; the server never links it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/QuorIndexKeys.h"
#include "render/ZZZXHTMLParser.h"
#include "text/ZZZCharsets.h"

namespace quor {

// Weight classes of word occurrences, the streams of a word's index entry, heaviest first.
enum TWordStream : std::uint8_t {
  wsTitle = 0,     // the entry's title
  wsHeading = 1,   // h1..h6 and the title element of whole documents
  wsEmphasis = 2,  // b, strong, i, em and the texts of links
  wsText = 3,      // everything else
};

// Longer keys are left out of the index: a directory record of the index must stay within the
// 1024 bytes a windowed reader maps, and such words are no words a reader searches for.
inline constexpr std::size_t MaxIndexKeyLength = 240;

// The categories every document of a kind belongs to, by their names.
inline constexpr std::string_view PictureCategory = "Bild";
inline constexpr std::string_view ArticleCategory = "Lexikalischer Artikel";

struct TDocumentInput {
  std::string_view LibraryName;  // the data library's name (UTF-8), for relative links
  std::string_view LibraryKey;   // key of the category named after the library
  char Namespace = 'A';
  std::string_view Name;   // stored name (packed text)
  std::string_view Title;  // the entry's title (packed text)
  std::uint8_t MimeType = 0;
  bool HasPictureProperty = false;  // the entry carries a property "i"
  std::string_view Content;         // empty unless WantsContent
};

// The findings of one document. Reused from document to document, so the buffers keep their
// capacity.
struct TDocumentTerms {
  struct TWord {
    std::uint32_t KeyStart;  // in Keys
    std::uint32_t KeyLength;
    std::int32_t Pos;
    TWordStream Stream;
  };
  struct TMarked {
    std::string Key;
    std::int32_t First;
    std::int32_t Last;
  };

  std::string Keys;  // the word keys, one after another
  std::vector<TWord> Words;
  std::vector<std::string> Categories;  // keys, possibly repeated
  std::vector<std::string> Links;       // keys of link targets, possibly repeated
  std::vector<TMarked> Marked;          // in the order the elements closed
  std::vector<std::string> Problems;    // malformed markup, for the report
  std::int32_t WordCount = 0;           // positions used, title included

  std::string_view Key(const TWord& w) const {
    return std::string_view(Keys).substr(w.KeyStart, w.KeyLength);
  }
  void Clear();
};

// Cuts documents into terms. One instance per thread; it keeps its tokenizer and buffers.
class TDocumentIndexer {
 public:
  // Entries of namespace "-" are the library's own pages and data, those of "Q" the version
  // histories of articles: numbered, but not indexed.
  static bool Indexes(char Namespace);
  // Whether the content of an entry is read: HTML and plain text.
  static bool WantsContent(char Namespace, std::uint8_t MimeType);

  // Replaces Out with the terms of one document: title words first (stream 0), then the words of
  // the content; the categories of the document's "categories" element (books and categories,
  // not licences), the library's category, "Bild" for pictures and "Lexikalischer Artikel" for
  // HTML entries of the article namespaces; link targets; class-marked elements holding words.
  // Malformed markup is noted in Out.Problems; what could be read before it is kept.
  void Index(const TDocumentInput& In, TDocumentTerms& Out);

 private:
  struct TOpenElement {
    std::string Name;  // lower case
    std::uint8_t Role;
    std::int32_t FirstPos;
    std::uint32_t ClassStart;  // its class keys are PendingClasses_[ClassStart..]
  };

  void IndexTitle(std::string_view Title, TDocumentTerms& Out);
  void IndexMarkup(const TDocumentInput& In, std::string_view Markup, TDocumentTerms& Out);
  void AddWord(TWordStream Stream, TDocumentTerms& Out);
  void OpenTag(const TDocumentInput& In, TDocumentTerms& Out);
  void CloseElement(TDocumentTerms& Out);
  void AddCategories(std::string_view Attribute, TDocumentTerms& Out);
  void AddLink(const TDocumentInput& In, std::string_view Href, TDocumentTerms& Out);
  TWordStream CurrentStream() const;

  TXHTMLParser Parser_;
  RXMLToken Token_;
  RXMLTag Tag_;
  std::string Lower_;
  std::vector<TOpenElement> Open_;
  std::size_t OpenCount_ = 0;  // used part of Open_, whose entries keep their buffers
  std::vector<std::string> PendingClasses_;
  int Headings_ = 0, Emphasis_ = 0, Links_ = 0, Skipped_ = 0;
  bool SeenCategories_ = false;
};

}  // namespace quor
