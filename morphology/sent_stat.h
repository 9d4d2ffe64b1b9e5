// Sentence-position statistics and the learning data for sentence
// boundaries: the engine operations live on CMorph (sent_stat.cc); this
// header holds the free helpers they share with their tests. Stateless and
// thread-safe.
#pragma once

#include <string>

namespace morphology {

// "09" for p of at least 0.9, "08" for at least 0.8, ... "01" for at least
// 0.1, "00" below.
std::string getProbabilityString(double p);

// The keys of the sentence-position statistics: a word at the given position
// from its sentence's start (0, 1, 2) or end (-1 last, -2 the one before),
// and their negations ("Not" prefix).
std::string SentPositionKey(int position, bool yes);

}  // namespace morphology
