// Postmorphology: context strings of words and tokens, the collection of
// context statistics from unambiguous text, and the choice among the readings
// of ambiguous Russian words by the statistics of their neighbours.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <iterator>

#include "morphology/cp1251_ctype.h"
#include "morphology/morph.h"
#include "morphology/word_analysis.h"
#include "morphology/sentence_context.h"

namespace morphology {

namespace {

using List = std::vector<SCompound>;
using Iter = List::const_iterator;

constexpr char kWordItself[] = "\xFF\xE2";  // "яв": the word stands for its readings
constexpr char kAdjectiveEnd[] = "\xDB\xC9";  // "ЫЙ"
constexpr char kNoun[] = "\xD1";             // "С"

// One walk of the sentence window over a compound list.
template <class Visit>
void ScanWindow(const List& list, Visit visit) {
  Iter cur;
  Iter prev[2];
  Iter next[2];
  scanInitialize(list, cur, prev, next);
  while (cur != list.end()) {
    visit(cur, prev, next);
    scanNext(list, cur, prev, next);
  }
}

// Entropy-based weight of one position: 2 when every count falls on one
// reading, less the more evenly they spread; 1 with at most one observation.
double PositionWeight(const std::vector<int>& counts) {
  double sum = 0;
  for (int x : counts) sum += x;
  if (sum <= 1) return 1;
  double weight = 1;
  for (int x : counts) {
    if (x > 0) weight += (x / sum) * std::log2(static_cast<double>(x)) / std::log2(sum);
  }
  return weight;
}

}  // namespace

std::string CMorph::getStatContextString(const SLemma& word, const SMorphInfo& reading) const {
  const std::string grammar = vocabularyManager.getRuDeftongDecode(reading.deftong);
  if (grammar.compare(0, 2, kWordItself) == 0) return UpperCase_win1251(word.text);
  std::string context = word.caseCode == kCaseCapital ? UpperCase_win1251(grammar) : grammar;
  if (reading.classLetter == 'g' || reading.classLetter == 'o' || reading.classLetter == 'n') {
    context += reading.classLetter;
  }
  if (word.text.size() > 2 &&
      UpperCase_win1251(word.text.substr(word.text.size() - 2)) == kAdjectiveEnd &&
      vocabularyManager.getSDeftongDecode(reading.deftong).partOfSpeech == kNoun) {
    context += 'i';
  }
  return context;
}

std::vector<std::string> CMorph::getStatContextString(const SLemma& token) const {
  if (token.initial) return {"|I"};
  switch (token.kind) {
    case kKindSentenceBegin: return {"|B"};
    case kKindSentenceEnd: return {"|E"};
    case kKindPunct: {
      if (token.text.size() != 1) return {};
      char c = token.text[0];
      if (c == '[') c = '(';
      if (c == ']') c = ')';
      return {std::string("|") + c};
    }
    case kKindRuWord: {
      std::vector<std::string> strings;
      strings.reserve(token.readings.size());
      for (const SMorphInfo& r : token.readings) strings.push_back(getStatContextString(token, r));
      return strings;
    }
    default: return {};
  }
}

int CMorph::getStatValue(const SMorphInfo& reading, const SLemma& word, const SLemma& neighbour,
                         int distance, bool left) {
  const int position = left ? -(distance + 1) : distance + 1;
  const std::string key = getStatContextString(word, reading);
  const std::vector<std::string> names = getStatContextString(neighbour);
  if (!debug) return contextStat.get(key, names, position);
  std::string text;
  const int count = contextStat.get(key, names, position, &text, &neighbour.text);
  debugLog << text;
  return count;
}

void CMorph::AddStatData(const SLemma& word, const SLemma& neighbour, int distance, bool right) {
  const std::vector<std::string> keys = getStatContextString(word);
  const std::vector<std::string> names = getStatContextString(neighbour);
  if (keys.size() != 1 || names.size() != 1 || keys[0].empty() || names[0].empty()) return;
  const std::string& key = keys[0];
  const std::string& name = names[0];
  const char* sep = distance == 1 ? " ... " : " ";
  if (right) {
    contextStat.add(key, name, distance + 1,
                    word.text + "(" + key + ")" + sep + neighbour.text + "(" + name + ")");
  } else {
    contextStat.add(key, name, -(distance + 1),
                    neighbour.text + "(" + name + ")" + sep + word.text + "(" + key + ")");
  }
}

void CMorph::AddStatData(const std::vector<SCompound>& compounds) {
  ScanWindow(compounds, [&](Iter cur, Iter* prev, Iter* next) {
    const SCompound& c = *cur;
    const bool plainWord = c.kind == kKindRuWord && c.parts.empty();
    if (c.kind == kKindSentenceBegin || c.kind == kKindSentenceEnd || c.kind == kKindPunct ||
        (plainWord && c.readings.size() == 1)) {
      for (int d = 0; d < 2; ++d) {
        if (prev[d] != compounds.end()) AddStatData(c, *prev[d], d, false);
      }
      for (int d = 0; d < 2; ++d) {
        if (next[d] != compounds.end()) AddStatData(c, *next[d], d, true);
      }
    }
    if (!plainWord) return;
    if (c.readings.size() == 1) {
      ambiguousDeftongs.erase(c.readings[0].deftong);
      unambiguousDeftongs.insert(c.readings[0].deftong);
    } else if (c.readings.size() > 1) {
      for (const SMorphInfo& r : c.readings) {
        if (unambiguousDeftongs.count(r.deftong) == 0) ambiguousDeftongs.insert(r.deftong);
      }
    }
  });
}

void CMorph::AnalyseStatData(std::vector<SCompound>& compounds) {
  // Positions in the order of the count vectors: left 0, left 1, right 0,
  // right 1. The trace writes them as left 1, left 0, right 0, right 1.
  static constexpr int kTraceOrder[4] = {1, 0, 2, 3};
  // Without statistics every count is 0 and no reading changes; only the
  // debug trace still has something to say.
  if (contextStat.empty() && !debug) return;
  std::vector<std::string> names[4];
  std::string key;
  ScanWindow(compounds, [&](Iter cur, Iter* prev, Iter* next) {
    if (cur->kind != kKindRuWord || cur->readings.size() < 2) return;
    SCompound& item = compounds[static_cast<size_t>(cur - compounds.cbegin())];
    const Iter neighbours[4] = {prev[0], prev[1], next[0], next[1]};
    const size_t n = item.readings.size();
    std::vector<int> counts[4];
    bool supported = false;
    if (!debug) {
      // What getStatValue gives, with the context strings of each neighbour
      // and of each reading worked out once instead of once per pair.
      for (int p = 0; p < 4; ++p) {
        if (neighbours[p] != compounds.end()) names[p] = getStatContextString(*neighbours[p]);
      }
      for (size_t m = 0; m < n; ++m) {
        key = getStatContextString(item, item.readings[m]);
        const SStatGroup* group = contextStat.findGroup(key);
        for (int p = 0; p < 4; ++p) {
          int count = 0;
          if (neighbours[p] != compounds.end()) {
            const int position = p < 2 ? -(p % 2 + 1) : p % 2 + 1;
            count = Statistics::get(group, names[p], position);
          }
          counts[p].push_back(count);
          supported = supported || count >= 1;
        }
      }
    } else {
      for (size_t m = 0; m < n; ++m) {
        for (int p = 0; p < 4; ++p) {
          int count = 0;
          if (neighbours[p] != compounds.end()) {
            count = getStatValue(item.readings[m], item, *neighbours[p], p % 2, p < 2);
          }
          counts[p].push_back(count);
          supported = supported || count >= 1;
        }
      }
    }
    std::vector<std::string> grammar;
    if (debug) {
      auto neighbourText = [&](int p) {
        return neighbours[p] == compounds.end() ? std::string("\t-----") : "\t" + neighbours[p]->text;
      };
      debugLog << "context" << neighbourText(1) << neighbourText(0) << "\t[" << item.text << "]"
               << neighbourText(2) << neighbourText(3) << "\n";
      for (size_t m = 0; m < n; ++m) {
        grammar.push_back(vocabularyManager.getRuDeftongDecode(item.readings[m].deftong));
        debugLog << grammar[m];
        for (int p : kTraceOrder) {
          if (p == 2) debugLog << "\t=====";
          debugLog << "\t" << counts[p][m];
        }
        debugLog << "\n";
      }
    }
    if (!supported) return;

    double weights[4];
    for (int p = 0; p < 4; ++p) weights[p] = PositionWeight(counts[p]);
    if (debug) {
      debugLog << "norm";
      for (int p : kTraceOrder) {
        if (p == 2) debugLog << "\t=====";
        debugLog << "\t" << weights[p];
      }
      debugLog << "\n";
      for (size_t m = 0; m < n; ++m) {
        debugLog << grammar[m];
        for (int p : kTraceOrder) {
          if (p == 2) debugLog << "\t=====";
          debugLog << "\t" << weights[p] * counts[p][m];
        }
        debugLog << "\n";
      }
    }

    std::vector<std::pair<SMorphInfo, double>> scored;
    scored.reserve(n);
    for (size_t m = 0; m < n; ++m) {
      double score = 0;
      for (int p = 0; p < 4; ++p) score += weights[p] * counts[p][m];
      scored.emplace_back(item.readings[m], score);
      if (debug) {
        debugLog << vocabularyManager.getRuNormForm(item.text, item.readings[m]) << " "
                 << grammar[m] << " " << score << "\n";
      }
    }
    if (debug) debugLog << "\n";
    std::stable_sort(scored.begin(), scored.end(), sortMDPair);

    std::vector<SMorphInfo> high, low;
    for (const auto& [reading, score] : scored) {
      if (static_cast<int64_t>(high.size()) < pmNumber1 && score >= pmThreshold1) {
        high.push_back(reading);
      } else if (static_cast<int64_t>(low.size()) < pmNumber2 && score >= pmThreshold2) {
        low.push_back(reading);
      }
    }
    if (high.empty() && low.empty()) {
      high.push_back(scored.front().first);
    } else {
      high.insert(high.end(), low.begin(), low.end());
    }
    item.readings = std::move(high);
  });
}

std::string CMorph::MorphInfoListToString(const std::vector<SMorphInfo>& readings) const {
  std::set<std::string> codes;
  for (const SMorphInfo& r : readings) {
    const std::string grammar = vocabularyManager.getRuDeftongDecode(r.deftong);
    for (size_t i = 0; i + 1 < grammar.size(); i += 2) codes.insert(grammar.substr(i, 2));
  }
  std::string joined;
  for (const std::string& code : codes) joined += code;
  return joined;
}

void CMorph::printAmbiguousDeftongs(std::ostream& out) const {
  morphology::printAmbiguousDeftongs(out, vocabularyManager, unambiguousDeftongs, ambiguousDeftongs);
  out.flush();
}

}  // namespace morphology
