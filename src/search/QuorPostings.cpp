// Where the posting streams of an index entry lie (integers little-endian; the record's fields
// are read through library/QuorFormat.h):
//
//   directory record: Position, Size, Namespace (the kind), VarLength, then Name NUL ...
//   compressed index: ... Name NUL n (<= 101) table[n]
//       table, cmVariable integers: mask, then per stream s with bit s set:
//                                    length [d (V, W) | a b (X)]
//       stream s: at Position + lengths of the present streams before it
//   plain index:      ... last 96 bytes of the variable part, per stream 0..3:
//       int32 Doc Pos EndDoc EndPos Count reserved
//       stream s: at Position + (Count - 1) * 8 of each earlier stream with Count >= 2,
//                 (Count - 1) * bytes per posting long
//
// In a compressed index Y and Z streams hold every posting; their first one is read from the
// data, so the stream handed to a cursor starts one posting later.

#include "search/QuorPostings.h"

#include <algorithm>
#include <limits>

#include "library/QuorBytes.h"
#include "library/QuorLibrary.h"
#include "library/QuorUtil.h"
#include "text/ZZZCharsets.h"

namespace quor {

namespace {

// Stream offsets in a plain index advance by 8 bytes per posting whatever the kind.
constexpr std::int64_t kPlainOffsetStep = 8;

using TStreams = std::array<TPostingStreamInfo, 4>;

// The entry's fixed fields and its record, for an undamaged index entry.
struct TEntryView {
  std::int64_t Position = 0;
  std::uint32_t Size = 0;
  char Kind = 0;
  TQuorRecordView Record;
};

bool ViewRecord(const TQuorRecordView& Record, TEntryView& View) {
  // The directory access clips a record at the directory's end: such a record is damaged.
  if (!Record.Whole() || !Record.AfterName()) return false;
  View.Position = Record.Position();
  View.Size = Record.Size();
  View.Kind = Record.Namespace();
  View.Record = Record;
  return View.Position >= 0 &&
         View.Position <= std::numeric_limits<std::int64_t>::max() - std::int64_t{View.Size};
}

// Sets stream s to Start..Start+Length of the entry's bytes, or leaves it empty when that runs
// past them.
bool PlaceStream(const TEntryView& View, std::int64_t Start, std::int64_t Length,
                 TPostingStreamInfo& Info) {
  if (Start < 0 || Length < 0) return false;
  // A stream without data reads nothing; where earlier streams end does not matter to it.
  if (Length == 0) Start = std::min<std::int64_t>(Start, View.Size);
  if (Start > View.Size || Length > View.Size - Start) return false;
  Info.Offset = View.Position + Start;
  Info.ByteLength = Length;
  return true;
}

// Y and Z: the first posting is the start of the data; the cursor gets the rest.
void TakeFirstFromData(const TQuorLibrary& Library, char Kind, TPostingStreamInfo& Info) {
  const std::int64_t Bytes = PostingBytes(Kind);
  std::uint8_t Raw[12] = {};
  const TThreadedFileStream* Stream = Library.Stream();
  if (Info.ByteLength < Bytes || Stream == nullptr ||
      !Stream->ReadAt(static_cast<std::size_t>(Bytes), Raw, Info.Offset)) {
    Info = {};
    return;
  }
  // The values of a posting are consecutive int32 words: document, then for Z first and last.
  const TBytes View(Raw, static_cast<std::size_t>(Bytes));
  const auto Value = [&](std::size_t k) { return LoadLE<std::int32_t>(View, k * 4); };
  const std::int32_t Doc = Value(0);
  if (Kind == 'Y')
    Info.First = {Doc, 0, Doc, PostingEndValue};
  else
    Info.First = {Doc, Value(1), Doc, Value(2)};
  Info.Offset += Bytes;
  Info.ByteLength -= Bytes;
}

// The streams of a compressed index's entry. Y and Z streams still hold their first posting,
// which TakeFirstFromData moves into First.
TStreams CompressedStreams(const TEntryView& View) {
  TStreams Streams{};
  const std::optional<TBytes> Bytes = View.Record.CompressedStreamTable();
  if (!Bytes) return Streams;
  TIntegerCompressor Table;
  Table.Mode = TCompressionMode::cmVariable;
  Table.OpenBuffer(Bytes->data(), Bytes->size());
  const int Mask = Table.Next();
  if (Mask < 0) return Streams;

  TStreams Decoded{};
  std::array<bool, 4> Fits{};
  std::int64_t Start = 0;
  for (int s = 0; s < 4; ++s) {
    if ((Mask & (1 << s)) == 0) continue;
    const int Length = Table.Next();
    if (Length < 0) return Streams;
    TPostingStreamInfo& Info = Decoded[s];
    if (View.Kind == 'V' || View.Kind == 'W') {
      const int d = Table.Next();
      if (d < 0) return Streams;
      Info.First = {d, 0, d, 0};
    } else if (View.Kind == 'X') {
      const int a = Table.Next();
      const int b = Table.Next();
      if (a < 0 || b < 0) return Streams;
      Info.First = {a, b, a, b};
    }
    Fits[s] = PlaceStream(View, Start, Length, Info);
    Start += Length;
  }
  for (int s = 0; s < 4; ++s) {
    if (Fits[s]) Streams[s] = Decoded[s];
  }
  return Streams;
}

TStreams PlainStreams(const TEntryView& View) {
  TStreams Streams{};
  const std::optional<TBytes> Table = View.Record.FixedStreamTable();
  if (!Table) return Streams;
  const std::int64_t PerPosting = PostingBytes(View.Kind);
  std::int64_t Start = 0;
  for (int s = 0; s < 4; ++s) {
    const TQuorStreamDescriptor d = StreamDescriptorAt(*Table, s);
    if (d.Count <= 0) continue;
    const std::int64_t Rest = std::int64_t{d.Count} - 1;
    TPostingStreamInfo Info;
    Info.First = {d.Doc, d.Pos, d.EndDoc, d.EndPos};
    if (PlaceStream(View, Start, Rest * PerPosting, Info)) Streams[s] = Info;
    Start += Rest * kPlainOffsetStep;
  }
  return Streams;
}

}  // namespace

int PostingBytes(char Kind) {
  switch (Kind) {
    case 'V':
    case 'W':
    case 'Y':
      return 4;
    case 'X':
      return 8;
    case 'Z':
      return 12;
    default:
      return 0;
  }
}

TCompressionMode PostingMode(char Kind, bool CompressedIndex) {
  if (!CompressedIndex) return TCompressionMode::cmPlain;
  switch (Kind) {
    case 'V':
      return TCompressionMode::cmVariable;
    case 'W':
      return TCompressionMode::cmDelta;
    case 'X':
      return TCompressionMode::cmPairs;
    default:
      return TCompressionMode::cmPlain;
  }
}

std::array<TPostingStreamInfo, 4> PostingStreams(TQuorLibrary& Library, int Index) {
  TStreams Streams{};
  char Kind = 0;
  {
    // The view lies in the directory window: the lock keeps it there while the table is read.
    TQuorLibraryLock Lock(Library);
    TEntryView View;
    if (!ViewRecord(Library.EntryRecordView(Index), View) || !IsIndexNamespace(View.Kind))
      return {};
    Kind = View.Kind;
    Streams = Library.CompressedIndex() ? CompressedStreams(View) : PlainStreams(View);
  }
  if (Library.CompressedIndex() && (Kind == 'Y' || Kind == 'Z')) {
    // An absent stream has no bytes, so this leaves it empty.
    for (TPostingStreamInfo& Info : Streams) TakeFirstFromData(Library, Kind, Info);
  }
  return Streams;
}

TPostingStreamInfo PostingStream(TQuorLibrary& Library, int Index, int StreamNo) {
  if (StreamNo < 0 || StreamNo > 3) return {};
  return PostingStreams(Library, Index)[StreamNo];
}

std::int32_t PostingCount(TQuorLibrary& Library, int Index) {
  const int Bytes = PostingBytes(Library.EntryNamespace(Index));
  if (Bytes == 0) return 0;
  return static_cast<std::int32_t>(Library.EntrySize(Index) / static_cast<std::uint32_t>(Bytes));
}

TPositions::TPositions(const TQuorLibrary& Library, char KindLetter)
    : Kind(KindLetter), Library_(Library) {
  Compressor_.Mode = PostingMode(Kind, Library.CompressedIndex());
}

void TPositions::Open(const TPostingStreamInfo& Info) {
  FirstPosting = Info.First;
  Current = FirstPosting;
  if (Info.ByteLength > 0 && FirstPosting.Doc != PostingEndValue)
    Compressor_.OpenStream(Library_.Stream(), Info.ByteLength, Info.Offset);
  else
    Compressor_.Clear();
}

void TPositions::Reset() {
  Current = FirstPosting;
  Compressor_.Rewind();
}

bool TPositions::Next() {
  const auto End = [this] {
    Current = PostingEnd;
    return false;
  };
  if (Current.Doc == PostingEndValue) return false;
  const int d = Compressor_.Next();
  // Damaged data may hold negative words or the exhausted cursor's document: both end the stream.
  if (d < 0 || d == PostingEndValue) return End();
  switch (Kind) {
    case 'X': {
      const int p = Compressor_.Next();
      if (p < 0) return End();
      Current = {d, p, d, p};
      return true;
    }
    case 'Z': {
      const int a = Compressor_.Next();
      const int b = Compressor_.Next();
      if (a < 0 || b < 0) return End();
      Current = {d, a, d, b};
      return true;
    }
    default:
      Current = {d, 0, d, PostingEndValue};
      return true;
  }
}

bool TPositions::SkipTo(const TPostingKey& Key, TStepBudget* Budget) {
  for (;;) {
    if (Current.Doc == PostingEndValue) return false;
    if (!PostingBefore(Current, Key)) return true;
    if (Budget != nullptr && !Budget->Step()) {
      Current = PostingEnd;
      return false;
    }
    if (!Next()) return false;
  }
}

}  // namespace quor
