// A stand-in for the polysemy library "libtrivane.so", for the tests of the
// thematic library's binding: it records what it was given and answers
// with a reply the test sets (or the request itself). Built once with all
// three exports and once without UnInit.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/com_stream.h"

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::string g_request, g_reply;
bool g_echo = true;
int g_inits = 0, g_uninits = 0;
std::string g_initArgs;
}  // namespace

STUB_EXPORT int32_t Init(const char* settings, const char* thesaurus) {
  ++g_inits;
  g_initArgs = std::string(settings) + "|" + thesaurus;
  // A settings file named "fail.ini" stands for one the library refuses.
  const size_t n = std::strlen(settings);
  return n >= 8 && std::strcmp(settings + n - 8, "fail.ini") == 0 ? 255 : 0;
}

STUB_EXPORT int32_t ResolvePolysemy(IStream* in, IStream* out) {
  uint64_t size = 0;
  in->lpVtbl->Seek(in, 0, COM_STREAM_SEEK_END, &size);
  in->lpVtbl->Seek(in, 0, COM_STREAM_SEEK_SET, nullptr);
  g_request.assign(size, '\0');
  uint32_t got = 0;
  if (size > 0) in->lpVtbl->Read(in, g_request.data(), static_cast<uint32_t>(size), &got);
  g_request.resize(got);
  const std::string& answer = g_echo ? g_request : g_reply;
  uint32_t written = 0;
  if (!answer.empty())
    out->lpVtbl->Write(out, answer.data(), static_cast<uint32_t>(answer.size()), &written);
  return 7;
}

#ifndef STUB_TRIVANE_NO_UNINIT
STUB_EXPORT void UnInit() { ++g_uninits; }
#endif

// Test controls.
STUB_EXPORT void StubTrivaneSetReply(const char* data, size_t size) {
  g_echo = data == nullptr;
  g_reply.assign(data == nullptr ? "" : data, size);
}
STUB_EXPORT const char* StubTrivaneLastRequest(size_t* size) {
  *size = g_request.size();
  return g_request.data();
}
STUB_EXPORT int StubTrivaneCalls(int* uninits) {
  *uninits = g_uninits;
  return g_inits;
}
STUB_EXPORT const char* StubTrivaneInitArgs() { return g_initArgs.c_str(); }
