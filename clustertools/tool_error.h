// The one failure class of the offline cluster tools. It carries the class
// name the tools print in their report ("Exception: EConvertError") and the
// message, so a failure anywhere in a run ends in the same report.
#pragma once

#include <stdexcept>
#include <string>

namespace clustertools {

class TToolError : public std::runtime_error {
 public:
  TToolError(std::string className, const std::string& message)
      : std::runtime_error(message), className_(std::move(className)) {}
  const std::string& ClassName() const { return className_; }

 private:
  std::string className_;
};

// A text that is no number or date.
inline TToolError ConvertError(const std::string& message) {
  return TToolError("EConvertError", message);
}
// A file that cannot be created, opened, read or written.
inline TToolError FileError(const std::string& message) {
  return TToolError("EFileError", message);
}

}  // namespace clustertools
