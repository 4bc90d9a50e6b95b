// Index entries as the search reads them (integers little-endian):
//
//   compressed index (the stream table follows the name's NUL; the writer writes n and the table)
//     table:  mask (bit s = stream s present), then per present stream
//               V, W:  length  d          first posting (d, 0, d, 0)
//               X:     length  a  b       first posting (a, b, a, b)
//               Y, Z:  length             no first posting in the table
//     data, stream after stream, from the entry's Position:
//               V  cmVariable  d ...                  postings after the first
//               W  cmDelta     d ...                  postings after the first, sum from 0
//               X  cmPairs     docpart pos ...        postings after the first, state from (0, 0)
//               Y  cmPlain     int32 d ...            every posting, the first included
//               Z  cmPlain     int32 d a b ...        every posting, the first included
//   plain index (fixed table, 4 x 24 bytes at the end of the variable part)
//     descriptor: int32 Doc Pos EndDoc EndPos Count 0
//     data:       int32 words of the postings after the first (V W Y: d; X: d p; Z: d a b)
//
// cmPairs: a document part of 0 repeats the previous document and makes the position a delta
// from the previous position; any other document part is added to the previous document and the
// position after it is absolute.

#include "builder/QuorIndexWriter.h"

#include <limits>

#include "containers/ZZZCompressIntegers.h"

namespace quor {

namespace {

constexpr std::int32_t NoDocument = std::numeric_limits<std::int32_t>::max();

void PutI32(std::string& Out, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) Out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

// (Doc, Pos) order; equal postings may repeat.
bool Before(const TIndexPosting& a, const TIndexPosting& b) {
  return a.Doc < b.Doc || (a.Doc == b.Doc && a.Pos < b.Pos);
}

std::string Where(char Kind, const PackedText& Key, std::size_t Stream, std::size_t Posting) {
  return std::string(1, Kind) + "/" + PackedToUtf8(Key) + ": stream " + std::to_string(Stream) +
         ", posting " + std::to_string(Posting);
}

// The values of one posting: V, W and Y keep the document, X adds the position, Z both positions.
bool CheckPosting(char Kind, const TIndexPosting& p, std::string& Why) {
  // The largest int32 is the exhausted cursor's document; a posting cannot stand there.
  if (p.Doc < 0 || p.Doc >= NoDocument) {
    Why = "document " + std::to_string(p.Doc) + " is outside 0..2147483646";
    return false;
  }
  if ((Kind == 'X' || Kind == 'Z') && p.Pos < 0) {
    Why = "position " + std::to_string(p.Pos) + " is negative";
    return false;
  }
  if (Kind == 'Z' && p.EndPos < 0) {
    Why = "end position " + std::to_string(p.EndPos) + " is negative";
    return false;
  }
  return true;
}

bool Variable(std::string& Out, std::int64_t Value, std::string& Why) {
  if (Value < 0 || Value > kMaxVariableInteger) {
    Why = "value " + std::to_string(Value) + " does not fit the variable coding (0..1077952575)";
    return false;
  }
  return AppendVariableInteger(Out, static_cast<std::uint32_t>(Value));
}

// The stream data in the compressed form, with the delta state of the reader starting at zero.
bool CompressedData(char Kind, const std::vector<TIndexPosting>& Postings, std::string& Out,
                    std::size_t& Failed, std::string& Why) {
  std::int64_t Sum = 0;
  std::int64_t PairDoc = 0;
  std::int64_t PairPos = 0;
  // Y and Z keep no first posting in the table, so their data start with it.
  const std::size_t From = (Kind == 'Y' || Kind == 'Z') ? 0 : 1;
  for (std::size_t i = From; i < Postings.size(); ++i) {
    const TIndexPosting& p = Postings[i];
    Failed = i;
    switch (Kind) {
      case 'V':
        if (!Variable(Out, p.Doc, Why)) return false;
        break;
      case 'W':
        if (!Variable(Out, p.Doc - Sum, Why)) return false;
        Sum = p.Doc;
        break;
      case 'X':
        if (p.Doc == PairDoc) {
          if (!Variable(Out, 0, Why) || !Variable(Out, p.Pos - PairPos, Why)) return false;
        } else {
          if (!Variable(Out, p.Doc - PairDoc, Why) || !Variable(Out, p.Pos, Why)) return false;
          PairDoc = p.Doc;
        }
        PairPos = p.Pos;
        break;
      case 'Y':
        PutI32(Out, p.Doc);
        break;
      default:  // 'Z'
        PutI32(Out, p.Doc);
        PutI32(Out, p.Pos);
        PutI32(Out, p.EndPos);
        break;
    }
  }
  return true;
}

void PlainData(char Kind, const std::vector<TIndexPosting>& Postings, std::string& Out) {
  for (std::size_t i = 1; i < Postings.size(); ++i) {
    const TIndexPosting& p = Postings[i];
    PutI32(Out, p.Doc);
    if (Kind == 'X' || Kind == 'Z') PutI32(Out, p.Pos);
    if (Kind == 'Z') PutI32(Out, p.EndPos);
  }
}

// The first posting as the table holds it: (d, 0, d, 0) for V, W and Y, (a, b, a, b) for X and
// (d, a, d, b) for Z.
TWriterPosting FirstPosting(char Kind, const TIndexPosting& p) {
  switch (Kind) {
    case 'X':
      return {p.Doc, p.Pos, p.Doc, p.Pos};
    case 'Z':
      return {p.Doc, p.Pos, p.Doc, p.EndPos};
    default:
      return {p.Doc, 0, p.Doc, 0};
  }
}

}  // namespace

std::optional<TWriterEntry> MakeIndexEntry(char Kind, const PackedText& Key,
                                           const TIndexStreams& Streams, bool Compressed,
                                           std::int32_t MemberCount, std::string& Error) {
  Error.clear();
  if (Kind < 'V' || Kind > 'Z') {
    Error = "index kind " + std::string(1, Kind) + " is not one of V, W, X, Y, Z";
    return std::nullopt;
  }
  TWriterEntry Entry;
  Entry.Namespace = Kind;
  Entry.Name = Key;
  Entry.Compression = TEntryCompression::Stored;
  Entry.MimeType = 7;
  Entry.MemberCount = MemberCount;
  TPostingStreamTable Table;

  for (std::size_t s = 0; s < Streams.size(); ++s) {
    const std::vector<TIndexPosting>& Postings = Streams[s];
    if (Postings.empty()) continue;
    if (s > 0 && Kind != 'X') {
      Error = Where(Kind, Key, s, 0) + ": only X entries have streams 1..3";
      return std::nullopt;
    }
    std::string Why;
    for (std::size_t i = 0; i < Postings.size(); ++i) {
      if (!CheckPosting(Kind, Postings[i], Why)) {
        Error = Where(Kind, Key, s, i) + ": " + Why;
        return std::nullopt;
      }
      // Listing order is free for V; the cursors of the other kinds only move forward.
      if (Kind != 'V' && i > 0 && Before(Postings[i], Postings[i - 1])) {
        Error = Where(Kind, Key, s, i) + ": postings out of order";
        return std::nullopt;
      }
    }

    TWriterStream& Stream = Table.Streams[s];
    Stream.Present = true;
    Stream.First = FirstPosting(Kind, Postings.front());
    if (Postings.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      Error = Where(Kind, Key, s, 0) + ": too many postings";
      return std::nullopt;
    }
    Stream.Count = static_cast<std::int32_t>(Postings.size());
    std::string Data;
    if (Compressed) {
      // The table holds the first posting of V, W and X in the variable coding.
      std::string TableValues;
      const TIndexPosting& f = Postings.front();
      if ((Kind == 'V' || Kind == 'W' || Kind == 'X') && !Variable(TableValues, f.Doc, Why)) {
        Error = Where(Kind, Key, s, 0) + ": " + Why;
        return std::nullopt;
      }
      if (Kind == 'X' && !Variable(TableValues, f.Pos, Why)) {
        Error = Where(Kind, Key, s, 0) + ": " + Why;
        return std::nullopt;
      }
      std::size_t Failed = 0;
      if (!CompressedData(Kind, Postings, Data, Failed, Why)) {
        Error = Where(Kind, Key, s, Failed) + ": " + Why;
        return std::nullopt;
      }
    } else {
      PlainData(Kind, Postings, Data);
    }
    if (Data.size() > kMaxVariableInteger) {
      Error = Where(Kind, Key, s, 0) + ": stream of " + std::to_string(Data.size()) +
              " bytes is longer than a stream table can state";
      return std::nullopt;
    }
    Stream.ByteLength = static_cast<std::uint32_t>(Data.size());
    Entry.Content += Data;
  }
  Entry.Streams = Table;
  return Entry;
}

}  // namespace quor
