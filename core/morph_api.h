// The C interface of the morphology library (morph.so): its five exports,
// declared once for the library that defines them, the hosts that bind them
// by name with dlsym (their function types and names) and the stand-in the
// binding's tests load. The handle is opaque. Result buffers belong to the
// handle and stay valid until the next _ProcessMorph or _Highlight on it, or
// _CloseMorph. No export lets an exception out: failures are one line on the
// error stream and a null handle or empty results. Texts are CP1251 bytes.
#pragma once

#include <cstdint>
#include <iosfwd>

extern "C" {
// Opens an engine over a dictionary folder (reads its "morph.cfg"); null on
// failure.
void* _OpenMorph(const char* vocsDir);
// Analyses length bytes of data into the PLM text and the sentence table.
void _ProcessMorph(void* handle, const char* data, int32_t length, char** plm, int32_t* plmLength,
                   char** sts, int32_t* stsLength);
// PLM text from one stream to another; only for callers built with the
// library, since C++ streams cross the interface.
void _ProcessMorphStream(void* handle, std::istream* in, std::ostream* out);
// Marks the forms of the query's words in a zero-terminated HTML text.
const char* _Highlight(void* handle, const char* html, const char* query);
void _CloseMorph(void* handle);
}

namespace core {

// Names a host looks up with dlsym.
inline constexpr const char* kOpenMorphName = "_OpenMorph";
inline constexpr const char* kProcessMorphName = "_ProcessMorph";
inline constexpr const char* kProcessMorphStreamName = "_ProcessMorphStream";
inline constexpr const char* kHighlightName = "_Highlight";
inline constexpr const char* kCloseMorphName = "_CloseMorph";

// Types of the bound entry points, taken from the declarations above so the
// two can never differ.
using OpenMorphFn = decltype(&_OpenMorph);
using ProcessMorphFn = decltype(&_ProcessMorph);
using ProcessMorphStreamFn = decltype(&_ProcessMorphStream);
using HighlightFn = decltype(&_Highlight);
using CloseMorphFn = decltype(&_CloseMorph);

}  // namespace core
