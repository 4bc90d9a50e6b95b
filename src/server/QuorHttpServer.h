// The HTTP/1.x protocol engine: accepts connections, parses requests within fixed limits, runs
// the request handler on a pool of worker threads and writes its response. It knows nothing
// about pages; everything it hands over and gets back is in QuorHttpTypes.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/QuorHttpTypes.h"

namespace quor {

struct TQuorHttpOptions {
  // Addresses to listen on, all on the same port. "::" listens dual-stack (IPv4 clients
  // included); it falls back to "0.0.0.0" where the host has no IPv6. Any other literal address
  // binds that address only. With Port 0 the first address picks the port and the others share it.
  std::vector<std::string> BindAddresses = {"::"};
  int Port = 8080;  // 0: an ephemeral port, see TQuorHttpServer::Port
  int WorkerThreads = 64;
  int NetworkThreads = 2;
  int ListenQueue = 1000;
  // Bytes of the header field lines after the request line (their CR LF included, the empty
  // line that ends the header not); more gives 431.
  std::size_t MaxHeaderBytes = 16 * 1024;
  std::size_t MaxRequestLine = 8 * 1024;  // without its CR LF; more gives 414
  std::size_t MaxBodyBytes = 1 << 20;     // more gives 413
  // A connection waiting for the first byte of a request, or a client not taking any of a
  // response, is closed after this long.
  std::chrono::seconds IdleTimeout{10};
  // From the first byte of a request, the header must be complete within this time, and then
  // the body within the same time again; a client that is slower is dropped without an answer.
  std::chrono::seconds HeaderTimeout{10};
  // Tried first, on the connection's network thread: answers what needs no work (a kept page)
  // by filling the response and returning true; false hands the request to a worker as usual.
  // Must neither block nor throw.
  std::function<bool(const TQuorHttpRequest&, TQuorHttpResponse&)> QuickHandler;
  // Tried next, on the network thread, for a request that needs a worker: may hold it back
  // (taking Run, for a limited resource) or refuse it, so that a request waiting for its turn
  // holds no worker. Must neither block nor throw; without it every request goes to a worker.
  TAdmitHandler Admit;
};

// Serves HTTP/1.0 and HTTP/1.1 (keep-alive, pipelining) with GET, HEAD and POST; other methods get
// 501 and an unsupported protocol version 505. Network threads only move bytes: every handler
// call runs on one of WorkerThreads worker threads, so a slow handler stalls neither other
// connections nor the acceptor, and an idle or slow client holds no worker. Requests on one
// connection are handled one after the other, answers go out in request order.
//
// The status line carries ReasonPhrase (ISO-8859-1 bytes). The response headers are, in this
// order: Content-Type (if set), Content-Length (not for 304), the handler's Headers, Server (if
// set), and Connection ("close" when the connection closes after the response, "keep-alive" to an
// HTTP/1.0 keep-alive client). The body goes out as given, also when empty; HEAD and 304 send
// none. Requests the layer refuses (400, 413, 414, 431, 501, 505) and a handler that throws (500)
// get StandardBody as text/html.
class TQuorHttpServer {
 public:
  TQuorHttpServer(TQuorHttpOptions Options, THttpHandler Handler);
  ~TQuorHttpServer();  // calls Stop
  TQuorHttpServer(const TQuorHttpServer&) = delete;
  TQuorHttpServer& operator=(const TQuorHttpServer&) = delete;

  // Binds, listens and starts the threads. False with the system's error text in Error (for
  // example when the port is in use); the server then stays stopped and may be started again.
  bool Start(std::string& Error);

  // The bound port while running (the chosen one for Port = 0), otherwise 0.
  int Port() const;

  // Stops accepting, closes every connection and joins all threads. Waits for handlers still
  // running; must not be called from a handler. Does nothing when not running.
  void Stop();

 private:
  class TImpl;
  std::unique_ptr<TImpl> Impl;
};

}  // namespace quor
