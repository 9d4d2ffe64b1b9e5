// A small blocking HTTP/1.1 client for requests between search servers:
// one GET, "Connection: close", the body read whole. Plain http only.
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

// GETs url ("http://host[:port][/path][?query]"; the scheme compared without
// regard to case) and returns the body (chunked transfer decoded). Every
// connect, send and read waits at most timeout_ms; a body longer than
// max_bytes is refused. Raises HttpError.
std::string HttpGet(const std::string& url, int32_t timeout_ms, int64_t max_bytes);

}  // namespace core
