// The response builder on its own: Accept-Encoding, byte ranges, ETag and the order of the
// conditional headers, gzip, and what a 304 or 206 carries.
#include "server/QuorResponseBuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "Gunzip.h"
#include "library/QuorUtil.h"

namespace quor::test {
namespace {

// Returns the value of the first header whose name equals Name exactly, case included, or an empty
// string when there is none. A missing header and an empty one therefore compare alike in the
// assertions.
std::string HeaderOf(const TQuorHttpResponse& Response, const std::string& Name) {
  for (const auto& [name, value] : Response.Headers)
    if (name == Name) return value;
  return {};
}

// Unlike HeaderOf, this tells a missing header from one with an empty value. It is used where only
// presence matters, as with Content-Encoding, Vary and Accept-Ranges.
bool HasHeader(const TQuorHttpResponse& Response, const std::string& Name) {
  for (const auto& header : Response.Headers)
    if (header.first == Name) return true;
  return false;
}

// Each string in Headers is a whole "Name: value" line, left for the builder to parse. The target
// is always the same document, and Method defaults to GET so that only the HEAD and POST rows need
// to pass it.
TQuorHttpRequest Get(std::vector<std::string> Headers, std::string Method = "GET") {
  TQuorHttpRequest request;
  request.Method = std::move(Method);
  request.Document = "/Lib/A/Seite";
  request.RawHeaders = std::move(Headers);
  return request;
}

// A page of about 6 KB that gzip shrinks well, with its validators.
TPageResult Page(bool Stored = false, std::string ContentType = "text/html; charset=iso-8859-1") {
  std::string text;
  // Numbered paragraphs are appended until the text holds at least 6000 bytes. The repeated markup
  // is what lets gzip bring it under a quarter of its size in GzipWhereItPays.
  for (int i = 0; text.size() < 6000; ++i) text += "<p>Absatz " + std::to_string(i) + "</p>\n";
  TPageResult page;
  page.Body = std::make_shared<const std::string>(text);
  page.ContentType = std::move(ContentType);
  page.LastModified = std::chrono::system_clock::from_time_t(1700000000);  // 14 Nov 2023 22:13:20
  // The tests pass this identity to MakeETag to compute the tags they expect, rather than writing
  // them out.
  page.Identity = "Bibliothek|A/Seite";
  // The rows below expect If-Modified-Since and byte ranges to count only when Stored is true; a
  // made page gets neither.
  page.Stored = Stored;
  return page;
}

TEST(ResponseBuilder, AcceptEncodingWeights) {
  // By these rows, token case and the x-gzip alias do not matter, and empty entries between commas
  // are skipped. Any weight above zero accepts, down to 0.001. A weight of zero in any written
  // form refuses. So does a weight above 1, one with more than three decimals, an empty q, or a
  // parameter other than q.
  const struct {
    const char* Value;
    bool Gzip;
  } rows[] = {
      {"gzip", true},
      {"GZip", true},
      {"x-gzip", true},
      {"deflate, gzip;q=1.0, br", true},
      {"gzip;q=0.001", true},
      {"gzip ; Q=0.5", true},
      {"*", true},
      {"br;q=1, *;q=0.1", true},
      {"", false},
      {"identity", false},
      {"deflate, br", false},
      {"gzip;q=0", false},
      {"gzip;q=0.000", false},
      {"*;q=0", false},
      {"gzip;q=0, *", false},  // the explicit entry outranks "*"
      {"*;q=0, gzip", true},   // in either order
      {"gzip;q=2", false},     // malformed weights refuse
      {"gzip;q=0.1234", false},
      {"gzip;q=", false},
      {"gzip;level=1", false},
      {"gzipper", false},
      {" , gzip , ", true},
  };
  // The row's value is streamed into the failure message so that a failing row names itself.
  for (const auto& row : rows) EXPECT_EQ(AcceptsGzip(row.Value), row.Gzip) << row.Value;
}

TEST(ResponseBuilder, RangeForms) {
  // A size of 1000 keeps the numbers readable. "bytes=-200" is the last 200 bytes, 1000 - 200 =
  // 800 through 999, and an end past the body, as in 990-5000, is clamped to 999.
  constexpr std::size_t size = 1000;
  using K = TRangeAnswer;
  // There are three outcomes. Part carries an inclusive First and Last. Unsatisfiable means the
  // start lies at or past the end, or the suffix length is zero. Whole means the header is ignored
  // and the full body is sent, which happens for several ranges or any form that is not well
  // formed.
  const struct {
    const char* Value;
    K::TKind Kind;
    std::size_t First, Last;
  } rows[] = {
      {"bytes=0-99", K::Part, 0, 99},
      {"bytes=100-", K::Part, 100, 999},
      {"bytes=-200", K::Part, 800, 999},
      {"bytes=-5000", K::Part, 0, 999},  // longer than the body: all of it
      {"bytes=990-5000", K::Part, 990, 999},
      {"bytes=999-999", K::Part, 999, 999},
      {"Bytes = 5-9", K::Part, 5, 9},
      {"bytes=0-99999999999999999999999", K::Part, 0, 999},
      {"bytes=1000-", K::Unsatisfiable, 0, 0},
      {"bytes=1000-2000", K::Unsatisfiable, 0, 0},
      {"bytes=-0", K::Unsatisfiable, 0, 0},
      {"bytes=99999999999999999999999-", K::Unsatisfiable, 0, 0},
      {"bytes=0-1,5-9", K::Whole, 0, 0},  // several ranges: the whole body
      {"bytes=9-5", K::Whole, 0, 0},      // malformed forms are ignored
      {"bytes=-", K::Whole, 0, 0},
      {"bytes=a-b", K::Whole, 0, 0},
      {"bytes=1-2x", K::Whole, 0, 0},
      {"bytes=+1-2", K::Whole, 0, 0},
      {"bytes=5", K::Whole, 0, 0},
      {"bytes=", K::Whole, 0, 0},
      {"items=0-5", K::Whole, 0, 0},
      {"0-5", K::Whole, 0, 0},
  };
  for (const auto& row : rows) {
    const TRangeAnswer answer = ParseRange(row.Value, size);
    EXPECT_EQ(answer.Kind, row.Kind) << row.Value;
    // First and Last are compared only for Part rows. For the other kinds the zeros in the row are
    // placeholders and the answer's fields go unchecked.
    if (row.Kind == K::Part) {
      EXPECT_EQ(answer.First, row.First) << row.Value;
      EXPECT_EQ(answer.Last, row.Last) << row.Value;
    }
  }
  // With an empty body every range is unsatisfiable, even a suffix or open range that would cover
  // all of a non-empty body.
  EXPECT_EQ(ParseRange("bytes=-1", 0).Kind, K::Unsatisfiable);
  EXPECT_EQ(ParseRange("bytes=0-", 0).Kind, K::Unsatisfiable);
}

TEST(ResponseBuilder, ETagsAndNoneMatch) {
  const std::string plain = MakeETag("a", false), gzip = MakeETag("a", true);
  EXPECT_EQ(plain, MakeETag("a", false));
  EXPECT_NE(plain, MakeETag("b", false));
  // The plain and gzip tags of one identity must differ, so a tag for one encoding never
  // revalidates the other.
  EXPECT_NE(plain, gzip);
  EXPECT_TRUE(plain.starts_with('"') && plain.ends_with('"')) << plain;
  EXPECT_TRUE(NoneMatchHits(plain, plain));
  EXPECT_TRUE(NoneMatchHits("\"x\", " + plain, plain));
  EXPECT_TRUE(NoneMatchHits("W/" + plain, plain));  // weak comparison
  EXPECT_TRUE(NoneMatchHits("*", plain));
  // The client's tag may carry W/ and still match, and "*" matches anything. A tag of the other
  // encoding, an unrelated tag or an empty header does not match.
  EXPECT_FALSE(NoneMatchHits(gzip, plain));
  EXPECT_FALSE(NoneMatchHits("\"x\"", plain));
  EXPECT_FALSE(NoneMatchHits("", plain));
}

// Which status each mix of conditional headers gets (RFC 9110 section 13.2.2): If-None-Match
// decides alone when present; If-Modified-Since counts only for stored bytes.
TEST(ResponseBuilder, ConditionalPrecedence) {
  const TCacheLines lines;
  // The tag and date come from Page() with default arguments. The Stored flag of a row changes
  // neither Identity nor LastModified, so these expected values hold for every row.
  const std::string tag = MakeETag(Page().Identity, false);
  const std::string date = FormatHttpDate(Page().LastModified);
  // These dates lie after and before the page's LastModified, which makes If-Modified-Since say
  // "not modified" and "modified" respectively.
  const std::string later = "Sat, 01 Jan 2050 00:00:00 GMT";
  const std::string earlier = "Sun, 06 Nov 1994 08:49:37 GMT";
  const struct {
    std::vector<std::string> Headers;
    bool Stored;
    int Status;
    std::string Method = "GET";
  } rows[] = {
      {{}, false, 200},
      {{"If-None-Match: " + tag}, false, 304},
      {{"if-none-match: " + tag}, false, 304},
      {{"If-None-Match: \"anders\""}, false, 200},
      {{"If-None-Match: *"}, false, 304},
      {{"If-None-Match: " + tag}, false, 304, "HEAD"},
      {{"If-None-Match: " + tag}, false, 200, "POST"},
      // If-None-Match that fails wins over a date that would say "not modified".
      {{"If-None-Match: \"anders\"", "If-Modified-Since: " + later}, true, 200},
      {{"If-None-Match: " + tag, "If-Modified-Since: " + earlier}, true, 304},
      {{"If-Modified-Since: " + later}, true, 304},
      {{"If-Modified-Since: " + date}, true, 304},
      {{"If-Modified-Since: " + earlier}, true, 200},
      {{"If-Modified-Since: garbage"}, true, 200},
      {{"If-Modified-Since: " + later}, false, 200},  // a made page: dates do not validate
  };
  // Every answer, 304 included, must carry the same ETag, Last-Modified, Cache-Control, Vary and a
  // Date. A 304 additionally has an empty body and no content type.
  for (const auto& row : rows) {
    const TPageResult page = Page(row.Stored);
    const TQuorHttpResponse response = BuildResponse(Get(row.Headers, row.Method), page, lines);
    // Only the first header goes into the label, so the two-header rows are told apart by that
    // first header together with the method.
    const std::string what = (row.Headers.empty() ? "(none)" : row.Headers[0]) + " " + row.Method;
    EXPECT_EQ(response.Status, row.Status) << what;
    EXPECT_EQ(HeaderOf(response, "ETag"), tag) << what;
    EXPECT_EQ(HeaderOf(response, "Last-Modified"), date) << what;
    EXPECT_EQ(HeaderOf(response, "Cache-Control"), lines.Page) << what;
    EXPECT_EQ(HeaderOf(response, "Vary"), "Accept-Encoding") << what;
    EXPECT_FALSE(HeaderOf(response, "Date").empty()) << what;
    if (row.Status == 304) {
      EXPECT_TRUE(response.BodyView().empty()) << what;
      EXPECT_TRUE(response.ContentType.empty()) << what;
    } else {
      EXPECT_EQ(response.BodyView(), *page.Body) << what;
    }
  }
}

TEST(ResponseBuilder, GzipWhereItPays) {
  const TCacheLines lines;
  const TPageResult page = Page();
  const TQuorHttpResponse plain = BuildResponse(Get({}), page, lines);
  const TQuorHttpResponse packed =
      BuildResponse(Get({"Accept-Encoding: gzip, deflate"}), page, lines);
  EXPECT_FALSE(HasHeader(plain, "Content-Encoding"));
  EXPECT_EQ(HeaderOf(packed, "Content-Encoding"), "gzip");
  // A quarter of the plain size is the bar that the repeated paragraphs of Page() easily pass.
  EXPECT_LT(packed.BodyView().size(), page.Body->size() / 4);
  // Unpacking the body must give back exactly the original bytes.
  EXPECT_EQ(Gunzip(packed.BodyView()), *page.Body);
  EXPECT_EQ(packed.ContentType, plain.ContentType);
  EXPECT_EQ(HeaderOf(packed, "Vary"), "Accept-Encoding");
  EXPECT_NE(HeaderOf(packed, "ETag"), HeaderOf(plain, "ETag"));
  EXPECT_EQ(HeaderOf(packed, "ETag"), MakeETag(page.Identity, true));
  // The gzip form's tag revalidates the gzip form only.
  EXPECT_EQ(
      BuildResponse(Get({"Accept-Encoding: gzip", "If-None-Match: " + HeaderOf(packed, "ETag")}),
                    page, lines)
          .Status,
      304);
  // Without Accept-Encoding the plain form is chosen, and the gzip tag does not match the plain
  // tag, so the full page comes back.
  EXPECT_EQ(BuildResponse(Get({"If-None-Match: " + HeaderOf(packed, "ETag")}), page, lines).Status,
            200);
  // HEAD has GET's headers; the HTTP layer drops the body, so its length is the GET body's.
  const TQuorHttpResponse head = BuildResponse(Get({"Accept-Encoding: gzip"}, "HEAD"), page, lines);
  EXPECT_EQ(head.BodyView().size(), packed.BodyView().size());
  // An equal header count shows that HEAD adds and drops no header compared with the GET it
  // mirrors.
  EXPECT_EQ(head.Headers.size(), packed.Headers.size());

  // A kept page brings its gzip form along, and one that does not shrink is sent as it is.
  TPageResult kept = Page();
  // PrepareForKeeping is expected to attach a compressed copy to the page's Gzip member.
  PrepareForKeeping(kept);
  ASSERT_TRUE(kept.Gzip);
  const TQuorHttpResponse from_kept = BuildResponse(Get({"Accept-Encoding: gzip"}), kept, lines);
  // The pointers are compared, not the contents, so the response must share the kept buffer rather
  // than compress again.
  EXPECT_EQ(from_kept.SharedBody, kept.Gzip);
  // With Gzip cleared the kept page stands for one whose compressed form did not shrink, and it
  // must then go out uncompressed.
  kept.Gzip.reset();
  EXPECT_FALSE(
      HasHeader(BuildResponse(Get({"Accept-Encoding: gzip"}), kept, lines), "Content-Encoding"));

  // Small bodies, pictures and refused gzip go out as they are; only compressible types vary.
  TPageResult small = Page();
  // One byte under MinGzipBytes is too small to compress. Vary still appears because the type is
  // compressible and another request could be answered with gzip.
  small.Body = std::make_shared<const std::string>(std::string(MinGzipBytes - 1, 'x'));
  const TPageResult picture = Page(true, "image/png");
  const TPageResult audio = Page(false, "audio/wav");
  const TPageResult drawing = Page(true, "image/svg+xml");
  const TPageResult opensearch = Page(false, "application/opensearchdescription+xml");
  const TPageResult script = Page(false, "application/javascript; charset=iso-8859-1");
  const TPageResult json = Page(false, "application/json; charset=utf-8");
  // Vary appears only where the content type could be compressed. PNG, WAV and SVG get neither
  // header, while the OpenSearch, JavaScript and JSON types are compressed. A refused or absent
  // gzip on a compressible page still varies.
  const struct {
    const TPageResult* Result;
    const char* Accept;
    bool Gzip, Vary;
  } rows[] = {
      {&small, "gzip", false, true},     {&picture, "gzip", false, false},
      {&audio, "gzip", false, false},    {&drawing, "gzip", false, false},
      {&opensearch, "gzip", true, true}, {&script, "gzip", true, true},
      {&json, "gzip", true, true},       {&page, "gzip;q=0", false, true},
      {&page, "identity", false, true},
  };
  for (const auto& row : rows) {
    const TQuorHttpResponse response =
        BuildResponse(Get({std::string("Accept-Encoding: ") + row.Accept}), *row.Result, lines);
    EXPECT_EQ(HasHeader(response, "Content-Encoding"), row.Gzip) << row.Result->ContentType;
    EXPECT_EQ(HasHeader(response, "Vary"), row.Vary) << row.Result->ContentType;
  }
}

TEST(ResponseBuilder, RangesOfStoredBytes) {
  const TCacheLines lines;
  // Stored bytes of a compressible type show that ranges are cut from the plain bytes. The gzip
  // row gets a 206 without Content-Encoding.
  const TPageResult stored = Page(true, "text/plain; charset=iso-8859-1");
  const std::string& body = *stored.Body;
  const std::string tag = MakeETag(stored.Identity, false);
  // The total size goes into every Content-Range, as in "bytes 0-9/" followed by this number.
  const std::string size = std::to_string(body.size());
  const struct {
    std::vector<std::string> Headers;
    int Status;
    std::string ContentRange;  // "" for none
    std::string Body;
  } rows[] = {
      {{"Range: bytes=0-9"}, 206, "bytes 0-9/" + size, body.substr(0, 10)},
      {{"Range: bytes=-4"},
       206,
       "bytes " + std::to_string(body.size() - 4) + "-" + std::to_string(body.size() - 1) + "/" +
           size,
       body.substr(body.size() - 4)},
      {{"Range: bytes=10-", "Accept-Encoding: gzip"},
       206,
       "bytes 10-" + std::to_string(body.size() - 1) + "/" + size,
       body.substr(10)},
      {{"Range: bytes=" + size + "-"}, 416, "bytes */" + size, ""},
      {{"Range: bytes=0-1,4-5"}, 200, "", body},
      {{"Range: bytes=5-1"}, 200, "", body},
      {{"Range: bytes=0-9", "If-Range: " + tag}, 206, "bytes 0-9/" + size, body.substr(0, 10)},
      {{"Range: bytes=0-9", "If-Range: \"alt\""}, 200, "", body},
      {{"Range: bytes=0-9", "If-Range: W/" + tag}, 200, "", body},
      {{"Range: bytes=0-9", "If-Range: " + FormatHttpDate(stored.LastModified)},
       206,
       "bytes 0-9/" + size,
       body.substr(0, 10)},
      {{"Range: bytes=0-9", "If-Range: Sun, 06 Nov 1994 08:49:37 GMT"}, 200, "", body},
      {{"Range: bytes=0-9", "If-None-Match: " + tag}, 304, "", ""},
  };
  for (const auto& row : rows) {
    const TQuorHttpResponse response = BuildResponse(Get(row.Headers), stored, lines);
    // The last header labels the row, because Range always comes first and the header after it is
    // what distinguishes most rows.
    const std::string what = row.Headers.back();
    EXPECT_EQ(response.Status, row.Status) << what;
    EXPECT_EQ(HeaderOf(response, "Content-Range"), row.ContentRange) << what;
    EXPECT_EQ(response.BodyView(), row.Body) << what;
    // Accept-Ranges is expected on every answer about stored bytes, including 304 and 416.
    EXPECT_EQ(HeaderOf(response, "Accept-Ranges"), "bytes") << what;
    EXPECT_FALSE(HasHeader(response, "Content-Encoding")) << what;
  }
  // Made pages and answers other than 200 take no ranges.
  const TQuorHttpResponse page = BuildResponse(Get({"Range: bytes=0-9"}), Page(), lines);
  EXPECT_EQ(page.Status, 200);
  EXPECT_FALSE(HasHeader(page, "Accept-Ranges"));
  TPageResult missing = Page(true);
  missing.Status = 404;
  EXPECT_EQ(BuildResponse(Get({"Range: bytes=0-9"}), missing, lines).Status, 404);
}

TEST(ResponseBuilder, CacheLinesRedirectsAndStatuses) {
  TCacheLines lines;
  // Different numbers in the two lines show which one a response picked.
  lines.Page = "max-age=1, s-maxage=2";
  lines.Picture = "max-age=3, s-maxage=4";
  TPageResult picture = Page(true, "image/jpeg");
  // The Picture rule selects lines.Picture in place of lines.Page.
  picture.Cache = TCacheRule::Picture;
  const TQuorHttpResponse sent = BuildResponse(Get({}), picture, lines);
  const TQuorHttpResponse not_modified =
      BuildResponse(Get({"If-Modified-Since: " + HeaderOf(sent, "Last-Modified")}), picture, lines);
  EXPECT_EQ(not_modified.Status, 304);
  // A 304 says what the 200 says of the same picture.
  for (const char* name : {"Cache-Control", "Last-Modified", "ETag"})
    EXPECT_EQ(HeaderOf(not_modified, name), HeaderOf(sent, name)) << name;
  EXPECT_EQ(HeaderOf(sent, "Cache-Control"), lines.Picture);

  TPageResult redirect;
  redirect.Status = 302;
  redirect.Location = "/Lib/A/Ziel";
  // The Moment rule yields "max-age=0, s-maxage=0" whatever the configured lines say.
  redirect.Cache = TCacheRule::Moment;
  redirect.ContentType = "text/html; charset=iso-8859-1";
  redirect.Body = std::make_shared<const std::string>(StandardBody(302));
  // "If-None-Match: *" would match any tag, yet the redirect keeps its 302 and has no ETag. The
  // 404 below behaves the same way.
  const TQuorHttpResponse moved = BuildResponse(Get({"If-None-Match: *"}), redirect, lines);
  EXPECT_EQ(moved.Status, 302);
  EXPECT_EQ(HeaderOf(moved, "Location"), "/Lib/A/Ziel");
  EXPECT_EQ(HeaderOf(moved, "Cache-Control"), "max-age=0, s-maxage=0");
  EXPECT_FALSE(HasHeader(moved, "ETag"));
  EXPECT_TRUE(moved.Server.empty());

  TPageResult missing = Page();
  missing.Status = 404;
  const TQuorHttpResponse gone = BuildResponse(Get({"If-None-Match: *"}), missing, lines);
  EXPECT_EQ(gone.Status, 404);
  // A 404 asks the HTTP layer to close the connection after sending.
  EXPECT_TRUE(gone.CloseConnection);
  EXPECT_FALSE(HasHeader(gone, "ETag"));

  // A default-built result with only the status set is enough for the 503 headers: Retry-After of
  // 5 and Cache-Control no-store.
  TPageResult busy;
  busy.Status = 503;
  const TQuorHttpResponse refused = BuildResponse(Get({}), busy, lines);
  EXPECT_EQ(HeaderOf(refused, "Retry-After"), "5");
  EXPECT_EQ(HeaderOf(refused, "Cache-Control"), "no-store");
}

}  // namespace
}  // namespace quor::test
