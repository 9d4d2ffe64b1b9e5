// The weighted fragments of a clusterizer text: "plain (phrase) 2.5 plain"
// gives the plain runs with weight 1 and the phrase with weight 2.5; a phrase
// without a weight, and the rest of the text after an unclosed "(", are
// dropped. Never reads past the text. Stateless.
#pragma once

#include <string>

#include "core/text_fragments.h"

namespace clusterizer::internal {

void ParseWeightedFragments(const std::string& text, core::TFragmentList& list);

}  // namespace clusterizer::internal
