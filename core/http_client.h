// A small blocking HTTP/1.1 client for requests between search servers:
// one GET, the body read whole; http, or https over OpenSSL with the
// server's certificate checked. Connections may be kept open for the next
// request to the same server (a process-wide pool, each connection used by
// one request at a time). Thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "core/errors.h"

namespace core {

// A failed request: no connection, a timeout, a non-2xx status, a body over
// the limit, or an answer that is not HTTP.
class HttpError : public Exception {
 public:
  using Exception::Exception;
};

// GETs url ("http[s]://host[:port][/path][?query]"; the scheme compared
// without regard to case) and returns the body (chunked transfer decoded).
// Every connect, handshake, send and read waits at most timeout_ms; a body
// longer than max_bytes is refused. An https server's certificate must chain
// to ca_file (a PEM file or a folder of hashed certificates; the system's
// store when empty) and name the host (TLS 1.2 at least). With keep_alive
// the connection is taken from the pool when one is idle and goes back to
// it after a whole answer (a kept connection that the server closed
// meanwhile is replaced by a new one once). Raises HttpError.
std::string HttpGet(const std::string& url, int32_t timeout_ms, int64_t max_bytes,
                    const std::string& ca_file = "", bool keep_alive = false);

// Connections of the pool now idle (for tests).
size_t IdleHttpConnections();

}  // namespace core
