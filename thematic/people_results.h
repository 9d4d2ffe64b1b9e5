// Helpers shared by the results written for people (the ALD result, the
// portraits and the listings): fixed-width columns as the printf family
// pads them, the term selection of the ALD result, and the ordering of the
// concepts of a rubric conjunct. Stateless.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace thematic {

class TConcepts;
class TLemEntrys;
class TThemInfo;

// "%-Ns" and "%Ns": never cut, only filled.
std::string PadRight(std::string_view S, size_t Width);
std::string PadLeft(std::string_view S, size_t Width);

struct TTermLine {
  int32_t Id = 0, Freq = 0, Rank = 0;
};

// The concepts of the theme rows (main, local, then the other concepts) in
// order; with Once a concept id is taken at its first place only and its id
// joins Written.
std::vector<TTermLine> ThemeTerms(const TThemInfo& Info, const TConcepts& Concepts, bool Once,
                                  std::set<int32_t>& Written);
// Concept id -> occurrences as a reading not chosen, in the entries within
// BegPos .. EndPos (-1: open); ids in Skip are left out.
std::map<int32_t, int32_t> OtherReadings(const TLemEntrys& Entrys, int32_t BegPos, int32_t EndPos,
                                         const std::set<int32_t>& Skip);
// The concept indexes of a conjunct that are concepts of the text, highest
// rank first, then highest frequency, else in list order.
std::vector<int32_t> ConjunctConcepts(const std::vector<int32_t>& Ids, const TConcepts& Concepts,
                                      const TThemInfo& Info);

}  // namespace thematic
