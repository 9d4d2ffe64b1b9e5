// The window decisions of the shingles library: whether some run of a
// document's consecutive words is probable under the word-pair language model
// of the protected learning sets and improbable under that of the
// unprotected ones. Formula1 (additive smoothing) is the library's; the tool
// offers Formula2 (interpolation) and Formula3 (single words) for tuning.
//
// The document sets d1 and d2 hold a text's one-word and two-word shingles
// in text order (not made unique); the learning sets have their digest
// indexes filled. A hit writes its report ("values: ...", then the window's
// words, cut to kExcerptBytes) to standard output; errors go to standard
// error.
//
// Thread-safety: the parameters are process-wide and set only by the tool.
#pragma once

#include <cstdint>
#include <string>

#include "shingles/shingle.h"

namespace shingles {

extern double lm_threshold_1;  // a protected score at or above it decides alone
extern double lm_threshold_2;  // the unprotected score must lie below it
extern int32_t lm_length;      // window length in positions
extern double lm_lambda;       // smoothing addend (1, 3); interpolation weight (2)
extern double lm_lambda0;      // count weight (2)
extern bool lm_log;            // logarithms and sums instead of products
extern double lm_factor;       // margin of the protected over the unprotected score

// A hit report shows at most this many bytes of the window's words, so that
// the log of a run never holds a protected document's text.
constexpr size_t kExcerptBytes = 80;

bool Formula1(CShingleSet& d1, CShingleSet& d2, CShingleSet& P1, CShingleSet& U1, CShingleSet& P2,
              CShingleSet& U2);
bool Formula2(CShingleSet& d1, CShingleSet& d2, CShingleSet& P1, CShingleSet& U1, CShingleSet& P2,
              CShingleSet& U2);
bool Formula3(CShingleSet& d1, CShingleSet& P1, CShingleSet& U1);

// text cut to kExcerptBytes, with "..." when something was cut.
std::string Excerpt(const std::string& text);

}  // namespace shingles
