#include "server/QuorServerRandomArticle.h"

#include <chrono>
#include <random>
#include <thread>

#include "library/QuorLibraries.h"
#include "library/QuorLibrary.h"
#include "search/QuorPostings.h"
#include "text/ZZZCharsets.h"

namespace quor {
namespace {

constexpr const char* ArticleCategory = "Lexikalischer Artikel";

std::int64_t ThreadRandom(std::int64_t Bound) {
  if (Bound < 1) return 0;
  thread_local std::mt19937_64 generator(
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                                 std::hash<std::thread::id>()(std::this_thread::get_id())));
  return std::uniform_int_distribution<std::int64_t>(0, Bound - 1)(generator);
}

}  // namespace

TQuorServerRandomArticle::TQuorServerRandomArticle(const TQuorLibraries& Set)
    : Random(ThreadRandom), Set_(Set) {}

TQuorServerRandomArticle::TEntryRef TQuorServerRandomArticle::Map(std::int32_t Doc) const {
  TQuorLibrary* index = Set_.IndexLibrary();
  if (index == nullptr) return {};
  std::int32_t library_no = -1, local = -1;
  RMapCache cache;
  index->MapGlobalDocument(Doc, library_no, cache, local);
  // The list comes from the index file: a number it holds may lie outside every library.
  TQuorLibrary* library = Set_.Library(library_no);
  if (library == nullptr || local < 0 || local >= library->Count()) return {};
  return {library_no, local};
}

std::int64_t TQuorServerRandomArticle::Score(std::int32_t Doc) {
  const TEntryRef ref = Map(Doc);
  if (ref.LibraryNo < 0) return 0;
  TQuorLibrary& library = *Set_.Library(ref.LibraryNo);
  std::int64_t size = 0;
  {
    TQuorLibraryLock lock(library);
    const char letter = library.EntryNamespace(ref.Index);
    if (letter != 'A' && letter != 'B' && letter != 'M') return 0;
    size = library.EntrySize(ref.Index);
  }
  if (library.IsWikipedia()) size /= 4;
  return size + Random(10000);
}

std::optional<TRandomPick> TQuorServerRandomArticle::PickRandom() {
  TQuorLibrary* index = Set_.IndexLibrary();
  if (index == nullptr) return std::nullopt;
  TPostingStreamInfo list;
  {
    TQuorLibraryLock lock(*index);
    int entry = -1;
    if (!index->FindEntry("W/" + CategoryKey(EntitiesToPacked(ArticleCategory)), entry))
      return std::nullopt;
    list = PostingStream(*index, entry, 0);
  }
  if (list.First.Doc < 0 || list.First.Doc == PostingEndValue) return std::nullopt;

  // The list may also name entries that are no articles (a book's tree data, say): they are never
  // the answer. A first entry of that kind leaves the pick to the challenger, drawn again while it
  // is none either.
  std::int64_t target = list.ByteLength > 0 ? Random(list.ByteLength) : 0;
  const std::int64_t first_score = Score(list.First.Doc);
  std::int32_t chosen = first_score > 0 ? list.First.Doc : -1;
  for (int attempt = 0; attempt < 8 && list.ByteLength > 0; ++attempt) {
    if (attempt > 0) target = Random(list.ByteLength);
    TIntegerCompressor reader;
    reader.Mode = PostingMode('W', index->CompressedIndex());
    reader.OpenStream(index->Stream(), list.ByteLength, list.Offset);
    // The document read when the reader passes the target byte challenges the first one.
    std::int32_t challenger = -1;
    do {
      const int doc = reader.Next();
      if (doc < 0) break;
      challenger = doc;
    } while (reader.Consumed() < target);
    if (challenger >= 0 && Score(challenger) > first_score / 10) chosen = challenger;
    if (chosen >= 0) break;
  }
  if (chosen < 0) return std::nullopt;

  const TEntryRef ref = Map(chosen);
  if (ref.LibraryNo < 0) return std::nullopt;
  TQuorLibrary& library = *Set_.Library(ref.LibraryNo);
  TQuorLibraryLock lock(library);
  return TRandomPick{library.NameUTF8(), PackedToUtf8(library.EntryFullName(ref.Index))};
}

}  // namespace quor
