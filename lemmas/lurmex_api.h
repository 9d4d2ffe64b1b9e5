// The C interface of the lemma converter (liblurmex.so): its one export,
// declared once for the library that defines it and the hosts that link it
// or bind it by name with dlsym. The returned text belongs to the library:
// it stays valid on the calling thread until that thread's next call or the
// library's unloading; callers copy it at once. A failed call returns an
// empty text and leaves the thread's previous result in place. No exception
// crosses the interface. Texts are zero-terminated CP1251 bytes.
#pragma once

extern "C" {
// The lemma-list sections of one document; see lemmas/lemma_list.h. sts and
// fn may be null; prefix holds at most 255 characters.
const char* makelm(const char* plmFile, const char* sts, const char* fn, const char* prefix,
                   bool withSents, bool simple);
}

namespace lemmas {

inline constexpr const char* kMakeLmName = "makelm";
using TMakeLm = decltype(&makelm);

}  // namespace lemmas
