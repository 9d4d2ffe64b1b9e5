// CPostMorph: postmorphology of the engine. It builds the context strings of
// words and tokens, collects context statistics from unambiguous text (the
// statistics run) and, over a trained table, keeps among the readings of an
// ambiguous Russian word those its neighbours support. It refers to the
// engine's vocabulary manager and to its debug switch and trace stream,
// which must outlive it; one object serves one run at a time.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "morphology/statistics.h"
#include "morphology/token.h"
#include "morphology/vocabulary_manager.h"

namespace morphology {

class CPostMorph {
 public:
  // debug and debugLog: while debug is set, the statistics are the debug
  // table and every choice is traced to debugLog.
  CPostMorph(const CVocabularyManager& vocabularies, const bool& debug, std::ostream& debugLog)
      : vocabularies_(vocabularies), debug_(debug), debugLog_(debugLog) {}
  CPostMorph(const CPostMorph&) = delete;
  CPostMorph& operator=(const CPostMorph&) = delete;

  // The context string of a word in one of its readings (a statistics key).
  std::string getStatContextString(const SLemma& word, const SMorphInfo& reading) const;
  // The context strings of a token as a neighbour.
  std::vector<std::string> getStatContextString(const SLemma& token) const;
  int getStatValue(const SMorphInfo& reading, const SLemma& word, const SLemma& neighbour,
                   int distance, bool left);
  // The statistics run: counts the neighbours of unambiguous words.
  void AddStatData(const std::vector<SCompound>& compounds);
  void AddStatData(const SLemma& word, const SLemma& neighbour, int distance, bool right);
  // The choice among the readings of ambiguous Russian words.
  void AnalyseStatData(std::vector<SCompound>& compounds);
  std::string MorphInfoListToString(const std::vector<SMorphInfo>& readings) const;
  // The grammar codes seen alone and only among several readings.
  void printAmbiguousDeftongs(std::ostream& out) const;

  // Group thresholds and sizes of the choice.
  double pmThreshold1 = 1.0;
  double pmThreshold2 = 0.5;
  int32_t pmNumber1 = 2;
  int32_t pmNumber2 = 1;
  Statistics contextStat;  // "etc/mistat.txt"
  std::set<uint32_t> unambiguousDeftongs;
  std::set<uint32_t> ambiguousDeftongs;

 private:
  const CVocabularyManager& vocabularies_;
  const bool& debug_;
  std::ostream& debugLog_;
  // AnalyseStatData's context-string ids and their ranges by compound.
  std::vector<uint32_t> idsScratch_, firstScratch_, lastScratch_;
  // The id of the context string of a reading that is not the word itself,
  // by grammar code, name class, capital letter and "ЫЙ" ending: most
  // readings of a text share a few codes. Valid in the run of its stamp
  // only, as the table and the dictionaries may change between runs.
  struct KnownId {
    uint32_t run = 0;
    uint32_t id = 0;
  };
  std::vector<KnownId> knownIds_;
  // The same for the marks of one byte, by byte, and the two markers.
  std::array<KnownId, 258> knownMarks_{};
  uint32_t run_ = 0;
};

}  // namespace morphology
