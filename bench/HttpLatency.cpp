// quor_http_latency: sequential GET requests over one keep-alive connection, timed one by one, and
// their latency percentiles. The paths are requested in turn, round and round.
//
//   quor_http_latency --port N [--host ADDR] [--requests N] [--seconds S] [--warmup N]
//                     PATH... | @FILE
//
// @FILE reads the paths from a file, one per line. The run stops after --requests timed requests
// (default 200) or, when --seconds is given, when that time is up, whichever comes first. The
// --warmup requests (default 10) go first and are not timed. The last line on stdout is
//   requests=N errors=E p50=MS p90=MS p99=MS max=MS mean=MS bytes=B
// with milliseconds to the microsecond and B the mean body size; an error is an answer other than
// 200 or a broken connection (the connection is then opened again and the request not timed).

#include "BenchArgs.h"

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;
using TClock = std::chrono::steady_clock;

class TConnection {
 public:
  TConnection(std::string Host, std::string Port)
      : Host_(std::move(Host)), Port_(std::move(Port)) {}

  // One request; false when the connection broke (it is closed and reopened on the next call).
  bool Get(const std::string& Path, int& Status, std::size_t& Bytes) {
    try {
      if (!Stream_) Connect();
      http::request<http::empty_body> Request{http::verb::get, Path, 11};
      Request.set(http::field::host, Host_);
      Request.keep_alive(true);
      http::write(*Stream_, Request);
      http::response<http::string_body> Response;
      http::read(*Stream_, Buffer_, Response);
      Status = static_cast<int>(Response.result_int());
      Bytes = Response.body().size();
      if (!Response.keep_alive()) Stream_.reset();
      return true;
    } catch (const std::exception&) {
      Stream_.reset();
      Buffer_.clear();
      return false;
    }
  }

 private:
  void Connect() {
    tcp::resolver Resolver(Io_);
    Stream_.emplace(Io_);
    Stream_->connect(Resolver.resolve(Host_, Port_));
    Stream_->socket().set_option(tcp::no_delay(true));
  }

  boost::asio::io_context Io_;
  std::string Host_, Port_;
  std::optional<beast::tcp_stream> Stream_;
  beast::flat_buffer Buffer_;
};

int Usage() {
  std::cerr << "usage: quor_http_latency --port N [--host ADDR] [--requests N] [--seconds S] "
               "[--warmup N] PATH... | @FILE\n";
  return 64;
}

// Nearest rank: the smallest sample with at least Fraction of all samples at or below it.
double Percentile(const std::vector<double>& Sorted, double Fraction) {
  const auto Rank =
      static_cast<std::size_t>(std::ceil(Fraction * static_cast<double>(Sorted.size())));
  return Sorted[std::clamp<std::size_t>(Rank, 1, Sorted.size()) - 1];
}

}  // namespace

int main(int argc, char** argv) {
  std::string Host = "127.0.0.1", Port;
  long Requests = 200, Seconds = 0, Warmup = 10;
  std::vector<std::string> Paths;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--host" || a == "--port" || a == "--requests" || a == "--seconds" ||
        a == "--warmup") {
      if (i + 1 >= argc) return Usage();
      const std::string_view v = argv[++i];
      if (a == "--host") {
        Host = v;
        continue;
      }
      const auto n = quor::ParseCount(v);
      if (!n) return Usage();
      if (a == "--port") Port = v;
      if (a == "--requests") Requests = *n;
      if (a == "--seconds") Seconds = *n;
      if (a == "--warmup") Warmup = *n;
    } else if (a.starts_with("@")) {
      std::ifstream In{std::string(a.substr(1))};
      if (!In) {
        std::cerr << "Cannot read " << a.substr(1) << "\n";
        return 1;
      }
      for (std::string Line; std::getline(In, Line);)
        if (!Line.empty()) Paths.push_back(Line);
    } else if (a.starts_with("/")) {
      Paths.emplace_back(a);
    } else {
      return Usage();
    }
  }
  if (Port.empty() || Paths.empty()) return Usage();

  TConnection Connection(Host, Port);
  std::vector<double> Millis;
  long Errors = 0;
  double TotalBytes = 0;
  std::size_t Next = 0;
  const TClock::time_point End = TClock::now() + std::chrono::seconds(Seconds);
  for (long n = 0;; ++n) {
    if (n >= Warmup + Requests || (Seconds > 0 && n >= Warmup && TClock::now() >= End)) break;
    const std::string& Path = Paths[Next++ % Paths.size()];
    int Status = 0;
    std::size_t Bytes = 0;
    const TClock::time_point t0 = TClock::now();
    const bool Ok = Connection.Get(Path, Status, Bytes);
    const TClock::time_point t1 = TClock::now();
    if (!Ok || Status != 200) {
      if (++Errors <= 3)
        std::cerr << Path << ": " << (Ok ? "status " + std::to_string(Status) : "connection broke")
                  << "\n";
      if (!Ok && Errors > 100 && Millis.empty()) return 1;  // nobody answers
      continue;
    }
    if (n < Warmup) continue;
    Millis.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    TotalBytes += static_cast<double>(Bytes);
  }
  if (Millis.empty()) {
    std::cerr << "No request succeeded\n";
    return 1;
  }
  double Sum = 0;
  for (const double m : Millis) Sum += m;
  const double Mean = Sum / static_cast<double>(Millis.size());
  std::sort(Millis.begin(), Millis.end());
  std::printf("requests=%zu errors=%ld p50=%.3f p90=%.3f p99=%.3f max=%.3f mean=%.3f bytes=%.0f\n",
              Millis.size(), Errors, Percentile(Millis, 0.50), Percentile(Millis, 0.90),
              Percentile(Millis, 0.99), Millis.back(), Mean,
              TotalBytes / static_cast<double>(Millis.size()));
  return 0;
}
