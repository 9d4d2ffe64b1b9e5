// The C runtime's lenient number readers as the clusterizer's files and
// requests rely on them: the longest leading number wins, no number gives 0.
// Unlike atoi/atof they never consult the locale, never overflow (integers
// saturate) and read only plain decimal text: "inf", "nan" and hex floats
// give 0. Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

namespace clusterizer::internal {

// Leading white space, optional sign, decimal digits up to the first other
// byte; saturates at the 32-bit limits.
int32_t AtoiPrefix(std::string_view s);

// Leading white space, optional sign, digits with one optional ".", optional
// exponent. A value out of the double range gives 0.
double AtofPrefix(std::string_view s);

// The bytes the C locale counts as white space: blank, \t \n \v \f \r.
inline bool IsCSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace clusterizer::internal
