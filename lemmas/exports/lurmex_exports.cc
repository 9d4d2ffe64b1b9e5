// The exported C function of liblurmex.so. The body runs through
// core::CallGuarded, so a failure becomes one line on the error stream and an
// empty text.
#include <string>

#include "core/c_boundary.h"
#include "core/errors.h"
#include "lemmas/lemma_list.h"
#include "lemmas/lurmex_api.h"

#define LURMEX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One result per thread: calls from several threads never overwrite each
// other's text.
thread_local std::string resultBuffer;

const char* const kEmpty = "";

std::string_view View(const char* s) { return s == nullptr ? std::string_view() : s; }

}  // namespace

LURMEX_EXPORT const char* makelm(const char* plmFile, const char* sts, const char* fn,
                                 const char* prefix, bool withSents, bool simple) {
  return core::CallGuarded<const char*>("makelm", kEmpty, [&]() -> const char* {
    if (plmFile == nullptr) throw core::Exception("No PLM text");
    lemmas::TMakeLmRequest request;
    request.plm = plmFile;
    request.sts = View(sts);
    request.fn = View(fn);
    request.prefix = View(prefix);
    request.withSents = withSents;
    request.simple = simple;
    std::string text = lemmas::MakeLemmaList(request);
    resultBuffer.swap(text);
    return resultBuffer.c_str();
  });
}
