// The exception hierarchy of the whole system. Real failures inside programs
// throw one of these with the message the system prints; "not found" and
// "end of list" are return values, never exceptions. Library exports catch
// everything at the boundary (see core/c_boundary.h).
#pragma once

#include <stdexcept>
#include <string>

namespace core {

// Base of every failure the system raises on purpose; what() is the message
// shown to the user or written to the log, as the system words it.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A file could not be opened, created, read, written, renamed or locked.
class FileError : public Exception {
 public:
  using Exception::Exception;
};

// Stored bytes do not decode: a count past the end, a bad length, a broken
// page. The message names the file (when known) and where it failed.
class CorruptionError : public Exception {
 public:
  using Exception::Exception;
};

// A text could not be converted (number, date, code page, escape sequence).
class ConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A caller broke a rule of the interface (index out of range, sorted-list
// misuse). The message is the one the list or container reports.
class ListError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace core
