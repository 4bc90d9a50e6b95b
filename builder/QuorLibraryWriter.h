// Writer of library files (".quor"): takes entries one by one, writes their contents at once and
// at the end the directory in directory order, offset table, tree data, namespace table and
// header. Used by the command-line builders and by tests; the server never links it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "text/ZZZCharsets.h"

namespace quor {

enum class TEntryCompression : std::uint8_t { Stored = 1, Zlib = 2 };

// A stream's first posting as the fixed stream table stores it.
struct TWriterPosting {
  std::int32_t Doc = 0;
  std::int32_t Pos = 0;
  std::int32_t EndDoc = 0;
  std::int32_t EndPos = 0;
};

// One of the four posting streams of an index entry. The streams' data lie one after another, in
// stream order, in the entry's content.
struct TWriterStream {
  bool Present = false;
  TWriterPosting First;
  // Postings of the stream, the first one included (>= 1 when present). Stored in the fixed form
  // only, where it also fixes the data length: (Count - 1) * bytes per posting of the kind.
  std::int32_t Count = 0;
  // Bytes of the stream's data in the entry content (the second and later postings).
  std::uint32_t ByteLength = 0;
};

// Posting-stream table of an index entry (namespaces "V".."Z"). Kinds other than "X" have one
// stream: only stream 0 may be present. The compressed form keeps of the first posting only the
// document (V, W), document and position (X) or nothing (Y, Z), so for V and W it must be
// (d, 0, d, 0) and for X (a, b, a, b), with values 0..1077952575.
struct TPostingStreamTable {
  std::array<TWriterStream, 4> Streams;
};

struct TWriterEntry {
  char Namespace = 'A';  // "-" .. "Z"
  PackedText Name;       // at most 4096 bytes, no NUL, well-formed packed text
  std::string Content;   // the raw bytes; the writer compresses them when asked to
  TEntryCompression Compression = TEntryCompression::Zlib;
  std::uint8_t MimeType = 0;  // 0..10
  std::int32_t MemberCount = 0;
  // Written in this order; keys are unique, non-empty and without "=", keys and values without NUL.
  std::vector<std::pair<std::string, std::string>> Properties;
  // Required for index entries (namespaces "V".."Z"), refused for all others.
  std::optional<TPostingStreamTable> Streams;
};

// One node of the reading order: a full entry name ("M/Buch") and its depth (>= 1).
struct TWriterTreeItem {
  std::string FullName;
  int Level = 1;
};

struct TWriterOptions {
  std::int32_t Version = 3;  // readers refuse 0..2; settable so tests can write such files
  bool CompressedIndex = false;
  bool WriteNamespaceTable = true;
  // False: every directory record fits in 1024 bytes, as a windowed directory reader needs. True
  // allows records up to 26 + 65535 bytes, readable in full-directory mode only.
  bool AllowLongRecords = false;
  // Readers refuse a file without "-/RootData"; tests of that refusal switch the check off.
  bool RequireRootData = true;
  // Largest value written into an int32 size or offset field. Only tests lower it, to exercise the
  // refusal of oversized files without writing gigabytes.
  std::int64_t Int32FieldLimit = 2147483647;
  // Threads that compress zlib entries; 1 compresses in AddEntry, 0 takes one per core. The file
  // is the same whatever the number.
  int CompressionThreads = 1;
  // A writer that has not been opened on its file keeps this many bytes of contents in memory,
  // the rest in a temporary file in ScratchDirectory (empty: $TMPDIR, else /tmp).
  std::size_t ContentMemory = 16 << 20;
  std::string ScratchDirectory;
};

// Writes one library file. The contents go out as the entries come in: into the file itself once
// Open has named it, else into memory and then a temporary file; per entry the writer keeps only
// its directory record, which it sorts when the file is written. Every operation that can fail
// returns false (or no value) and leaves the reason in Error(); a refused entry or tree leaves the
// writer as it was, while a failed read or write of its files ends it: every later call fails.
// Not thread-safe.
class TQuorLibraryWriter {
 public:
  explicit TQuorLibraryWriter(TWriterOptions Options = {});
  ~TQuorLibraryWriter();
  TQuorLibraryWriter(TQuorLibraryWriter&&) noexcept;
  TQuorLibraryWriter& operator=(TQuorLibraryWriter&&) noexcept;

  // Writes the contents from now on straight into Path + ".tmp", which WriteToFile(Path)
  // completes and renames to Path; until then, and if it fails, Path is untouched, and the
  // temporary file is removed when the writer is destroyed unfinished. Call before AddEntry. The
  // contents lie in the file in the order the entries were added, so the file has the bytes an
  // unopened writer writes when they were added in directory order (namespace byte, then
  // ComparePacked); readers take any order.
  [[nodiscard]] bool Open(const std::string& Path);

  // Checks the entry, compresses its content if asked to and passes it on. Refuses a name that is
  // already taken in its namespace, or that collates equal to a taken one.
  [[nodiscard]] bool AddEntry(TWriterEntry Entry);
  // Sets the reading order, in pre-order. Every name must already have been added, once; the first
  // level must be 1 and no level may exceed the one before it by more than one. Replaces any
  // earlier tree.
  [[nodiscard]] bool SetTree(std::vector<TWriterTreeItem> ReadingOrder);

  // The whole file, or no value if it cannot be written; not for an opened writer. Contents lie in
  // directory order. The writer can go on taking entries and be written again.
  [[nodiscard]] std::optional<std::string> WriteToString();
  // Writes the file to Path + ".tmp" and renames it to Path, so Path is never left half-written.
  // An opened writer completes the file it was opened on (Path must be the same) and is finished
  // afterwards, whether that succeeded or not.
  [[nodiscard]] bool WriteToFile(const std::string& Path);

  const std::string& Error() const;
  std::size_t EntryCount() const;
  const TWriterOptions& Options() const;

 private:
  class TImpl;
  std::unique_ptr<TImpl> Impl_;
};

}  // namespace quor
