// Encoder of index entries: the postings of one index key, per stream, turned into the entry's
// content and posting-stream table in the compressed or the plain form that the search reads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "builder/QuorLibraryWriter.h"

namespace quor {

// One posting. V, W and Y use Doc only; X uses Doc and Pos; Z uses Doc, Pos (first) and EndPos
// (last).
struct TIndexPosting {
  std::int32_t Doc = 0;
  std::int32_t Pos = 0;
  std::int32_t EndPos = 0;
};

// Postings of streams 0..3 (only stream 0 for kinds other than X). Each stream in the order the
// kind requires: X, W, Y and Z ascending by (Doc, Pos); V in listing order.
using TIndexStreams = std::array<std::vector<TIndexPosting>, 4>;

// The entry "Kind/Key" with its content and stream table, ready for TQuorLibraryWriter::AddEntry
// (stored, not compressed again; type code 7). MemberCount goes into the record (V entries carry
// the member count). Empty streams are left out of the table. No value, with the reason in Error,
// for a kind outside V..Z, streams 1..3 on a kind other than X, postings out of order, negative
// values, a document of 2147483647 (the exhausted cursor's), or, in the compressed form, a value
// or difference the variable coding cannot hold (above 1077952575).
std::optional<TWriterEntry> MakeIndexEntry(char Kind, const PackedText& Key,
                                           const TIndexStreams& Streams, bool Compressed,
                                           std::int32_t MemberCount, std::string& Error);

}  // namespace quor
