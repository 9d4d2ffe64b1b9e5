// The exception hierarchy of the whole system. Real failures inside programs
// throw one of these with the message the system prints; "not found" and
// "end of list" are return values, never exceptions. Library exports catch
// everything at the boundary (see core/c_boundary.h).
#pragma once

#include <cerrno>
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

// The machine failed, not the data: no space left, a limit of the file
// size or of open files, a device error, no memory. A run that meets it
// stops and is repeated later; the input it was reading is never blamed.
class MachineError : public FileError {
 public:
  using FileError::FileError;
};

// True for the errno values of such failures.
inline bool IsMachineErrno(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
    case EROFS:
    case ENOMEM:
    case ENOBUFS:
    case EMFILE:
    case ENFILE:
      return true;
    default:
      return false;
  }
}

// Throws MachineError when err is such a failure, else FileError.
[[noreturn]] inline void ThrowFileError(const std::string& message, int err) {
  if (IsMachineErrno(err)) throw MachineError(message);
  throw FileError(message);
}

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
