// Test support: the body of a gzip stream, read with zlib (not the server's own codec).
#pragma once

#include <zlib.h>

#include <string>
#include <string_view>

namespace quor::test {

// The data of one gzip member, or "<bad>" when Data is not exactly that.
inline std::string Gunzip(std::string_view Data) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return "<bad>";
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
  stream.avail_in = static_cast<uInt>(Data.size());
  std::string out;
  int status = Z_OK;
  while (status == Z_OK) {
    char chunk[16384];
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - stream.avail_out);
  }
  inflateEnd(&stream);
  return status == Z_STREAM_END && stream.avail_in == 0 ? out : "<bad>";
}

}  // namespace quor::test
