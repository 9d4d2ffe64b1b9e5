// Sentence splitting of a token list straight from the tokenizer: marks
// initials, numbers paragraphs and sentences, flags sentence ends and frames
// every sentence with an empty begin (SNB) and end (SBE) marker token. The
// shortenings after which a dot does not end a sentence ("/gra/short.dic")
// belong to the caller (the engine's shortWords). Stateless and thread-safe
// for distinct lists.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "morphology/token.h"

namespace morphology {

// "/gra/short.dic": whitespace-separated words, each added unchanged (they
// are matched case-sensitively against a token's text). A file that cannot
// be opened is reported on the error stream and adds nothing.
void LoadShortWordVoc(const std::string& path, std::set<std::string>& shortWords);

// Sets initial, paragraph, sentence and sentenceEnd and inserts the markers.
// Linear in the number of tokens, however long a sentence or a run of breaks.
void SplitSentences(std::vector<SLemma>& tokens, const std::set<std::string>& shortWords);
// SplitSentences without the markers, for a run that puts them in as it
// makes the compounds (WordAnalysis::ProcessMarkedTokens): moving every
// token up to make room for them was a tenth of the analysis. A sentence's
// first token has its number and its last one sentenceEnd, as there: the
// begin marker goes before the one, the end marker after the other.
// Returns the number of sentences.
size_t MarkSentences(std::vector<SCompound>& tokens, const std::set<std::string>& shortWords);

}  // namespace morphology
