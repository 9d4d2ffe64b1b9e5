// The exported C functions of libtrivane.so. Every body runs through
// core::CallGuarded. ResolvePolysemy answers -1 and copies the request
// unchanged into the response when there is no resolver, when the request
// is malformed or when scoring fails; the response is written only when it
// is complete.
#include <cstdint>
#include <iostream>
#include <string>

#include "core/c_boundary.h"
#include "core/com_stream.h"
#include "core/errors.h"
#include "core/istream_adapter.h"
#include "core/polysemy_candidate_stream.h"
#include "polysemy/resolver_registry.h"

#define TRIVANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Freed with the library: what the last UnInit left goes with it.
polysemy::TResolverRegistry& Registry() {
  static polysemy::TResolverRegistry registry;
  return registry;
}

std::string ReadAll(core::TIStreamAdapter& in) {
  const int64_t size = in.Seek(0, core::TSeekOrigin::soEnd);
  in.Seek(0, core::TSeekOrigin::soBeginning);
  if (size < 0 || size > INT32_MAX) throw core::CorruptionError("request of unusable size");
  std::string bytes(static_cast<size_t>(size), '\0');
  if (in.ReadFully(bytes.data(), size) != size) throw core::FileError("Stream read error");
  return bytes;
}

void WriteAll(core::TIStreamAdapter& out, const std::string& bytes) {
  if (!bytes.empty()) out.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace

TRIVANE_EXPORT int32_t Init(const char* settingsFile, const char* thesaurusDir) {
  return core::CallGuarded<int32_t>("Init", -2, [&]() -> int32_t {
    if (settingsFile == nullptr) return -1;
    return Registry().Init(settingsFile, thesaurusDir == nullptr ? "" : thesaurusDir);
  });
}

TRIVANE_EXPORT int32_t ResolvePolysemy(IStream* request, IStream* response) {
  return core::CallGuarded<int32_t>("ResolvePolysemy", -1, [&]() -> int32_t {
    core::TIStreamAdapter in(request);
    core::TIStreamAdapter out(response);
    const std::string bytes = ReadAll(in);
    std::string answer;
    int32_t result = -1;
    if (const auto resolver = Registry().Current()) {
      try {
        const core::TPolysemyCandidateStream candidates =
            core::DecodePolysemyCandidateStream(bytes, "polysemy request");
        answer = core::EncodePolysemyCandidateStream(resolver->Resolve(candidates));
        result = 0;
      } catch (const core::Exception& e) {
        std::cerr << "Error; ResolvePolysemy: " << e.what() << "\n";
      }
    }
    WriteAll(out, result == 0 ? answer : bytes);
    return result;
  });
}

TRIVANE_EXPORT void UnInit() {
  core::CallGuardedVoid("UnInit", [] { Registry().UnInit(); });
}
