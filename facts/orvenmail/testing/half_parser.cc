// A test fixture: a mail parser library that lacks mail_delete_result, so
// that binding it fails after the first function.

extern "C" __attribute__((visibility("default"))) const char* mail_process_htm_file(
    const char* text) {
  (void)text;
  return nullptr;
}
