// The exported C functions of clusterizator.so. No exception crosses the
// boundary: a build call that fails answers the empty clusters block (from
// static memory, so it is valid even when the instance's block could not be
// made) with one line on the error stream. Nothing here changes the process
// locale: upper-casing uses the system's own CP1251 table.
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "clusterizer/clusterizator.h"
#include "clusterizer/exports/clusterizator_api.h"
#include "clusterizer/matrix.h"

#define CLUSTERIZATOR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using clusterizer::CClusterizator;

// Writable because the exports return char*; every handle shares this one array, so its text must
// stay as it is. The length reported for it leaves out the zero byte: 24 - 1 = 23.
char kEmptyAnswer[] = "<clusters>\n</clusters>\n";

// Swallows even a failure of the error stream itself: it runs inside Guarded's handlers, where an
// escaping exception would hit a noexcept boundary and end the process.
void ReportFailure(const char* where, const char* what) noexcept {
  try {
    std::cerr << "Error; " << where << ": " << what << std::endl;
  } catch (...) {
  }
}

// Returns the result of body, or failure once an exception was caught and reported; R lets one
// wrapper serve both opening and building.
template <typename R, typename Body>
R Guarded(const char* where, R failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    ReportFailure(where, e.what());
  } catch (...) {
    ReportFailure(where, "unknown failure");
  }
  return failure;
}

// Common path of the three build exports: checks the handle and the request, calls the given
// member on the instance and replaces a null answer by the shared empty block.
template <typename Member>
char* GuardedBuild(const char* where, void* handle, unsigned* outLength, const char* request,
                   unsigned length, Member member) noexcept {
  char* answer = Guarded<char*>(where, nullptr, [&]() -> char* {
    if (handle == nullptr) throw std::invalid_argument("no clusterizer handle");
    // A null request of length 0 passes as an empty one.
    if (request == nullptr && length > 0) throw std::invalid_argument("no request text");
    // The length goes through a local, so *outLength is set only once the member has returned;
    // after a throw the fallback below sets it.
    uint32_t written = 0;
    char* response = (static_cast<CClusterizator*>(handle)->*member)(&written, request, length);
    if (outLength != nullptr) *outLength = written;
    return response;
  });
  if (answer == nullptr) {
    if (outLength != nullptr) *outLength = sizeof kEmptyAnswer - 1;
    answer = kEmptyAnswer;
  }
  return answer;
}

}  // namespace

CLUSTERIZATOR_EXPORT void* _OpenClusterizator(const char* path) {
  return Guarded<void*>("_OpenClusterizator", nullptr, [&]() -> void* {
    // The unique_ptr frees the instance if loading throws; release() then hands it to the host,
    // which gives it back through _CloseClusterizator.
    auto instance = std::make_unique<CClusterizator>();
    instance->LoadConfiguration(path != nullptr ? path : "");
    return instance.release();
  });
}

CLUSTERIZATOR_EXPORT char* _BuildFirstClusters(void* handle, unsigned* outLength, char* request,
                                               unsigned length) {
  return GuardedBuild("_BuildFirstClusters", handle, outLength, request, length,
                      &CClusterizator::BuildFirstClusters);
}

CLUSTERIZATOR_EXPORT char* _BuildFirstClustersDirect(void* handle, unsigned* outLength,
                                                     char* request, unsigned length) {
  return GuardedBuild("_BuildFirstClustersDirect", handle, outLength, request, length,
                      &CClusterizator::BuildFirstClustersDirect);
}

CLUSTERIZATOR_EXPORT char* _BuildAgglomerativeClusters(void* handle, unsigned* outLength,
                                                       char* request, unsigned length) {
  return GuardedBuild("_BuildAgglomerativeClusters", handle, outLength, request, length,
                      &CClusterizator::BuildAgglomerativeClusters);
}

CLUSTERIZATOR_EXPORT void _ClearBuffer(void* handle) {
  if (handle == nullptr) return;
  static_cast<CClusterizator*>(handle)->ClearBuffer();
}

CLUSTERIZATOR_EXPORT void _CloseClusterizator(void* handle) {
  // Deleting null does nothing, so the result of a failed open can be passed here.
  delete static_cast<CClusterizator*>(handle);
}
