// A "shingle.so" that exports only the open function, as a library of the
// wrong build would: binding its other exports fails.
extern "C" __attribute__((visibility("default"))) void* _openShingles(const char*) {
  return nullptr;
}
