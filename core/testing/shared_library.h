// Test support: a shared library opened by file name with dlopen, as hosts
// bind the system's libraries, and its exports looked up by name. Closed
// when the object is destroyed. Linked into test binaries only.
#pragma once

#include <dlfcn.h>

#include <string>

namespace core::testing {

class SharedLibrary {
 public:
  explicit SharedLibrary(const std::string& path)
      : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) error_ = dlerror();
  }
  ~SharedLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  const std::string& Error() const { return error_; }

  // The export name as a function pointer of type F, or null.
  template <typename F>
  F Bind(const char* name) const {
    return handle_ == nullptr ? nullptr : reinterpret_cast<F>(dlsym(handle_, name));
  }

 private:
  void* handle_;
  std::string error_;
};

}  // namespace core::testing
