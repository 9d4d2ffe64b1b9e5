// The C interface of the morphology library (morph.so), as hosts bind it by
// name with dlsym: the five export names and their function types. The
// handle is opaque. Result buffers belong to the handle and stay valid until
// the next _ProcessMorph or _Highlight on it, or _CloseMorph. No export lets
// an exception out: failures are one line on the error stream and a null
// handle or empty results.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace morphology {

inline constexpr const char* kOpenMorphName = "_OpenMorph";
inline constexpr const char* kProcessMorphName = "_ProcessMorph";
inline constexpr const char* kProcessMorphStreamName = "_ProcessMorphStream";
inline constexpr const char* kHighlightName = "_Highlight";
inline constexpr const char* kCloseMorphName = "_CloseMorph";

extern "C" {
// Opens an engine over a dictionary folder (reads its "morph.cfg"); null on
// failure.
using OpenMorphFn = void* (*)(const char* vocsDir);
// Analyses length bytes of data into the PLM text and the sentence table.
using ProcessMorphFn = void (*)(void* handle, const char* data, int32_t length, char** plm,
                                int32_t* plmLength, char** sts, int32_t* stsLength);
// PLM text from one stream to another; only for callers built with the
// library, since C++ streams cross the interface.
using ProcessMorphStreamFn = void (*)(void* handle, std::istream* in, std::ostream* out);
// Marks the forms of the query's words in a zero-terminated HTML text.
using HighlightFn = const char* (*)(void* handle, const char* html, const char* query);
using CloseMorphFn = void (*)(void* handle);
}

}  // namespace morphology
