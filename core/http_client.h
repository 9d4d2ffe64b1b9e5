// A small blocking HTTP/1.1 client for requests between search servers:
// one GET, "Connection: close", the body read whole; http, or https over
// OpenSSL with the server's certificate checked.
// Thread-safe (no shared state).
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
// store when empty) and name the host (TLS 1.2 at least). Raises HttpError.
std::string HttpGet(const std::string& url, int32_t timeout_ms, int64_t max_bytes,
                    const std::string& ca_file = "");

}  // namespace core
