// Postmorphology: context strings of words and tokens, the collection of
// context statistics from unambiguous text, and the choice among the readings
// of ambiguous Russian words by the statistics of their neighbours.
#include "morphology/postmorph.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <iterator>
#include <span>

#include "morphology/cp1251_ctype.h"
#include "morphology/sentence_context.h"
#include "morphology/word_analysis.h"

namespace morphology {

namespace {

using List = std::vector<SCompound>;
using Iter = List::const_iterator;

constexpr char kWordItself[] = "\xFF\xE2";    // "—è–≤": the word stands for its readings
constexpr char kAdjectiveEnd[] = "\xDB\xC9";  // "–´–ô"
constexpr char kNoun[] = "\xD1";              // "–°"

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
// The logarithms of small counts, taken once from the same function: the
// library's call was a tenth of the postmorphology.
double Log2OfCount(int x) {
  static constexpr int kKept = 1024;
  static const std::array<double, kKept> kLogs = [] {
    std::array<double, kKept> logs{};
    for (int i = 1; i < kKept; ++i) logs[i] = std::log2(static_cast<double>(i));
    return logs;
  }();
  return x < kKept ? kLogs[x] : std::log2(static_cast<double>(x));
}

double PositionWeight(const std::vector<int>& counts) {
  double sum = 0;
  for (int x : counts) sum += x;
  if (sum <= 1) return 1;
  const double logSum = std::log2(sum);
  double weight = 1;
  for (int x : counts) {
    if (x > 0) weight += (x / sum) * Log2OfCount(x) / logSum;
  }
  return weight;
}

// A capitalised word whose readings mix proper names with other readings
// holds dictionary readings followed by name readings guessed from its
// ending: had the dictionary known the word as a name, only the name readings
// would be left, and a word in lower case keeps no name beside other readings.
// A guess that brings a lemma of its own must not win over the dictionary.
// Their context strings (an upper-cased name code) are learned from real
// names, which training sees unambiguous at sentence starts and after
// punctuation, while a capitalised dictionary word there always carries its
// guesses too, is never unambiguous and so teaches nothing: left to the
// scores alone, "¬ÓÁ‚‡˘‡ÂÚ" would become the name "¬Œ«¬–¿Ÿ¿≈“¿". A guess
// with the lemma of a dictionary reading ("Ã‡ÍÂ‰ÓÌÒÍËÈ" after "¿ÎÂÍÒ‡Ì‰")
// only says the word is a name here, and competes by its score. A word
// guessed whole from its ending has no dictionary reading: the scores decide.
// Marks, reading by reading, the guesses with a lemma of their own; false
// when the word has none.
bool MarkLemmaGuesses(const CVocabularyManager& vocabulary, const SCompound& item,
                      std::vector<char>& guess) {
  guess.assign(item.readings.size(), 0);
  if (item.caseCode != kCaseCapital || item.guessed) return false;
  std::vector<std::string> lemmas;
  for (const SMorphInfo& r : item.readings) {
    if (!IsProperNameClass(r.classLetter)) {
      lemmas.push_back(vocabulary.getRuNormForm(item.text, r));
    }
  }
  if (lemmas.empty()) return false;
  bool any = false;
  for (size_t m = 0; m < item.readings.size(); ++m) {
    const SMorphInfo& r = item.readings[m];
    if (!IsProperNameClass(r.classLetter)) continue;
    const std::string lemma = vocabulary.getRuNormForm(item.text, r);
    guess[m] = std::find(lemmas.begin(), lemmas.end(), lemma) == lemmas.end();
    any = any || guess[m];
  }
  return any;
}

}  // namespace

namespace {

void UpperFrom(std::string& s, size_t from) {
  for (size_t i = from; i < s.size(); ++i) s[i] = ToUpperCp1251(s[i]);
}

// The word is longer than two bytes and ends in "–´–ô" in either case.
bool EndsInYj(const std::string& text) {
  const size_t n = text.size();
  return n > 2 && ToUpperCp1251(text[n - 2]) == kAdjectiveEnd[0] &&
         ToUpperCp1251(text[n - 1]) == kAdjectiveEnd[1];
}

// The part of speech of the grammar code is a noun: what
// getSDeftongDecode(...).partOfSpeech says, without copying the parsed code.
bool IsNoun(const CVocabularyManager& vocabulary, const std::string& grammar) {
  auto it = vocabulary.deftongs.find(grammar.substr(0, 2));
  return it != vocabulary.deftongs.end() && it->second.partOfSpeech == kNoun;
}

// What the context string of a reading that is not the word itself
// depends on besides its grammar code: the name class (0 for none, then
// 'g', 'o', 'n'), times four for the capital letter and the "–´–ô" ending.
constexpr size_t kVariants = 16;
size_t NameClassIndex(char c) { return c == 'g' ? 1 : c == 'o' ? 2 : c == 'n' ? 3 : 0; }

// Appends the context string of one reading of word to out.
void AppendContextString(const CVocabularyManager& vocabulary, const SLemma& word,
                         const SMorphInfo& reading, bool endsInYj, std::string& out) {
  const std::string& grammar = vocabulary.getRuDeftongDecode(reading.deftong);
  const size_t from = out.size();
  if (grammar.compare(0, 2, kWordItself) == 0) {
    out += word.text;
    UpperFrom(out, from);
    return;
  }
  out += grammar;
  if (word.caseCode == kCaseCapital) UpperFrom(out, from);
  if (IsProperNameClass(reading.classLetter)) {
    out += reading.classLetter;
  }
  if (endsInYj && IsNoun(vocabulary, grammar)) out += 'i';
}

// Calls emit with each context string of a whole token, built in scratch.
template <class Emit>
void ForEachContextString(const CVocabularyManager& vocabulary, const SLemma& token,
                          std::string& scratch, Emit emit) {
  scratch.clear();
  if (token.initial) {
    emit(scratch.assign("|I"));
    return;
  }
  switch (token.kind) {
    case kKindSentenceBegin:
      emit(scratch.assign("|B"));
      return;
    case kKindSentenceEnd:
      emit(scratch.assign("|E"));
      return;
    case kKindPunct: {
      if (token.text.size() != 1) return;
      char c = token.text[0];
      if (c == '[') c = '(';
      if (c == ']') c = ')';
      scratch += '|';
      scratch += c;
      emit(scratch);
      return;
    }
    case kKindRuWord: {
      const bool endsInYj = EndsInYj(token.text);
      for (const SMorphInfo& r : token.readings) {
        scratch.clear();
        AppendContextString(vocabulary, token, r, endsInYj, scratch);
        emit(scratch);
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace

std::string CPostMorph::getStatContextString(const SLemma& word, const SMorphInfo& reading) const {
  std::string context;
  AppendContextString(vocabularies_, word, reading, EndsInYj(word.text), context);
  return context;
}

std::vector<std::string> CPostMorph::getStatContextString(const SLemma& token) const {
  std::vector<std::string> strings;
  std::string scratch;
  ForEachContextString(vocabularies_, token, scratch,
                       [&](const std::string& s) { strings.push_back(s); });
  return strings;
}

int CPostMorph::getStatValue(const SMorphInfo& reading, const SLemma& word, const SLemma& neighbour,
                             int distance, bool left) {
  const int position = left ? -(distance + 1) : distance + 1;
  const std::string key = getStatContextString(word, reading);
  const std::vector<std::string> names = getStatContextString(neighbour);
  if (!debug_) return contextStat.get(key, names, position);
  std::string text;
  const int count = contextStat.get(key, names, position, &text, &neighbour.text);
  debugLog_ << text;
  return count;
}

void CPostMorph::AddStatData(const SLemma& word, const SLemma& neighbour, int distance,
                             bool right) {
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

void CPostMorph::AddStatData(const std::vector<SCompound>& compounds) {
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

void CPostMorph::AnalyseStatData(std::vector<SCompound>& compounds) {
  // Positions in the order of the count vectors: left 0, left 1, right 0,
  // right 1. The trace writes them as left 1, left 0, right 0, right 1.
  static constexpr int kTraceOrder[4] = {1, 0, 2, 3};
  static constexpr uint32_t kUnset = UINT32_MAX;
  // Without statistics every count is 0 and no reading changes; only the
  // debug trace still has something to say.
  if (contextStat.empty() && !debug_) return;
  // The ids of the context strings of a compound (kNoId for a string the
  // table does not know), worked out once per compound and kept in ids
  // from first[i] to last[i]: a word is a neighbour of up to four others.
  // A compound whose readings change has its ids worked out afresh.
  // Kept from run to run (cleared here): lists of a text's size taken anew
  // for every text made the allocator gather the small blocks given back.
  std::vector<uint32_t>& ids = idsScratch_;
  std::vector<uint32_t>& first = firstScratch_;
  std::vector<uint32_t>& last = lastScratch_;
  ids.clear();
  first.clear();
  last.clear();
  if (!debug_) {
    first.assign(compounds.size(), kUnset);
    last.assign(compounds.size(), kUnset);
  }
  std::string scratch;
  // A word keeps the ids of its readings even when it is an initial: they
  // are its keys, while as a neighbour it is "|I".
  const uint32_t initialId = debug_ ? Statistics::kNoId : contextStat.findId("|I");
  if (!debug_) {
    if (++run_ == 0) {
      knownIds_.clear();
      knownMarks_.fill({});
      run_ = 1;
    }
    knownIds_.resize(kVariants * vocabularies_.ruDeftongDecode.size());
  }
  // A code whose context string is the word itself is never kept by code.
  static constexpr uint32_t kWordItselfId = Statistics::kNoId - 1;
  auto idOf = [&](const SCompound& c, const SMorphInfo& r, bool endsInYj) {
    scratch.clear();
    AppendContextString(vocabularies_, c, r, endsInYj, scratch);
    return contextStat.findId(scratch);
  };
  auto idsOf = [&](size_t i) {
    if (first[i] != kUnset) return;
    first[i] = static_cast<uint32_t>(ids.size());
    const SCompound& c = compounds[i];
    if (c.kind == kKindRuWord) {
      const bool endsInYj = EndsInYj(c.text);
      const size_t word = (c.caseCode == kCaseCapital ? 2 : 0) + (endsInYj ? 1 : 0);
      for (const SMorphInfo& r : c.readings) {
        const size_t at = size_t{r.deftong} * kVariants + NameClassIndex(r.classLetter) * 4 + word;
        if (at >= knownIds_.size()) {
          ids.push_back(idOf(c, r, endsInYj));
          continue;
        }
        KnownId& known = knownIds_[at];
        if (known.run != run_) {
          const bool itself =
              vocabularies_.getRuDeftongDecode(r.deftong).compare(0, 2, kWordItself) == 0;
          known = {run_, itself ? kWordItselfId : idOf(c, r, endsInYj)};
        }
        ids.push_back(known.id != kWordItselfId ? known.id : idOf(c, r, endsInYj));
      }
    } else if (!c.initial && (c.kind == kKindSentenceBegin || c.kind == kKindSentenceEnd ||
                              (c.kind == kKindPunct && c.text.size() == 1))) {
      // A marker or a mark of one byte has one string, the same all
      // through the text: its id is kept by the byte (after the bytes, the
      // begin marker and the end one).
      const size_t at = c.kind == kKindPunct           ? static_cast<unsigned char>(c.text[0])
                        : c.kind == kKindSentenceBegin ? 256
                                                       : 257;
      KnownId& known = knownMarks_[at];
      if (known.run != run_) {
        uint32_t id = Statistics::kNoId;
        ForEachContextString(vocabularies_, c, scratch,
                             [&](const std::string& s) { id = contextStat.findId(s); });
        known = {run_, id};
      }
      ids.push_back(known.id);
    } else {
      ForEachContextString(vocabularies_, c, scratch,
                           [&](const std::string& s) { ids.push_back(contextStat.findId(s)); });
    }
    last[i] = static_cast<uint32_t>(ids.size());
  };
  auto keysOf = [&](size_t i) {
    return std::span<const uint32_t>(ids.data() + first[i], last[i] - first[i]);
  };
  auto namesOf = [&](size_t i) {
    return compounds[i].initial ? std::span<const uint32_t>(&initialId, 1) : keysOf(i);
  };
  std::vector<int> counts[4];
  std::vector<std::pair<SMorphInfo, double>> scored;
  std::vector<SMorphInfo> kept;
  std::vector<char> guess;  // by reading of scored: a guess with a lemma of its own
  ScanWindow(compounds, [&](Iter cur, Iter* prev, Iter* next) {
    if (cur->kind != kKindRuWord || cur->readings.size() < 2) return;
    const size_t index = static_cast<size_t>(cur - compounds.cbegin());
    SCompound& item = compounds[index];
    const Iter neighbours[4] = {prev[0], prev[1], next[0], next[1]};
    const size_t n = item.readings.size();
    // Every count is written below but those of a missing neighbour, which
    // are zeroed there: the lists are not filled twice for every word.
    for (auto& c : counts) c.resize(n);
    bool supported = false;
    if (!debug_) {
      // What getStatValue gives, through the ids of the context strings:
      // the keys are the item's own strings, reading by reading.
      idsOf(index);
      for (const Iter& nb : neighbours) {
        if (nb != compounds.end()) idsOf(static_cast<size_t>(nb - compounds.cbegin()));
      }
      const std::span<const uint32_t> keys = keysOf(index);
      for (int p = 0; p < 4; ++p) {
        if (neighbours[p] == compounds.end()) {
          std::fill(counts[p].begin(), counts[p].end(), 0);
          continue;
        }
        const std::span<const uint32_t> names =
            namesOf(static_cast<size_t>(neighbours[p] - compounds.cbegin()));
        const int position = p < 2 ? -(p % 2 + 1) : p % 2 + 1;
        for (size_t m = 0; m < n; ++m) {
          const int count = contextStat.get(keys[m], names, position);
          counts[p][m] = count;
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
          counts[p][m] = count;
          supported = supported || count >= 1;
        }
      }
    }
    std::vector<std::string> grammar;
    if (debug_) {
      auto neighbourText = [&](int p) {
        return neighbours[p] == compounds.end() ? std::string("\t-----")
                                                : "\t" + neighbours[p]->text;
      };
      debugLog_ << "context" << neighbourText(1) << neighbourText(0) << "\t[" << item.text << "]"
                << neighbourText(2) << neighbourText(3) << "\n";
      for (size_t m = 0; m < n; ++m) {
        grammar.push_back(vocabularies_.getRuDeftongDecode(item.readings[m].deftong));
        debugLog_ << grammar[m];
        for (int p : kTraceOrder) {
          if (p == 2) debugLog_ << "\t=====";
          debugLog_ << "\t" << counts[p][m];
        }
        debugLog_ << "\n";
      }
    }
    if (!supported) return;

    double weights[4];
    for (int p = 0; p < 4; ++p) weights[p] = PositionWeight(counts[p]);
    if (debug_) {
      debugLog_ << "norm";
      for (int p : kTraceOrder) {
        if (p == 2) debugLog_ << "\t=====";
        debugLog_ << "\t" << weights[p];
      }
      debugLog_ << "\n";
      for (size_t m = 0; m < n; ++m) {
        debugLog_ << grammar[m];
        for (int p : kTraceOrder) {
          if (p == 2) debugLog_ << "\t=====";
          debugLog_ << "\t" << weights[p] * counts[p][m];
        }
        debugLog_ << "\n";
      }
    }

    scored.clear();
    for (size_t m = 0; m < n; ++m) {
      double score = 0;
      for (int p = 0; p < 4; ++p) score += weights[p] * counts[p][m];
      scored.emplace_back(item.readings[m], score);
      if (debug_) {
        debugLog_ << vocabularies_.getRuNormForm(item.text, item.readings[m]) << " " << grammar[m]
                  << " " << score << "\n";
      }
    }
    if (debug_) debugLog_ << "\n";
    // Stable, in place: a word has a handful of readings, and the library's
    // stable sort would take a buffer from the heap for every word. Guessed
    // name readings go after every dictionary reading, whatever their score.
    // Guesses with a lemma of their own go after every dictionary reading,
    // whatever their score.
    const bool guesses = MarkLemmaGuesses(vocabularies_, item, guess);
    for (size_t i = 1; i < scored.size(); ++i) {
      for (size_t j = i; j > 0; --j) {
        const bool ahead =
            guess[j] != guess[j - 1] ? guess[j - 1] != 0 : sortMDPair(scored[j], scored[j - 1]);
        if (!ahead) break;
        std::swap(scored[j], scored[j - 1]);
        std::swap(guess[j], guess[j - 1]);
      }
    }

    // The high group, then the low group, each in descending score.
    kept.clear();
    int64_t high = 0, low = 0;
    bool guessFirst = false;
    for (size_t m = 0; m < scored.size(); ++m) {
      const auto& [reading, score] = scored[m];
      if (high < pmNumber1 && score >= pmThreshold1) {
        if (high == 0) guessFirst = guess[m] != 0;
        kept.insert(kept.begin() + high, reading);
        ++high;
      } else if (low < pmNumber2 && score >= pmThreshold2) {
        if (high == 0 && low == 0) guessFirst = guess[m] != 0;
        kept.push_back(reading);
        ++low;
      }
    }
    if (kept.empty()) kept.push_back(scored.front().first);
    // Guesses may follow the dictionary's best reading but never replace it:
    // scored.front() is that reading, the guesses being sorted behind it.
    if (guesses && guessFirst) {
      kept.insert(kept.begin(), scored.front().first);
      const size_t most = static_cast<size_t>(std::max<int64_t>(1, int64_t{pmNumber1} + pmNumber2));
      if (kept.size() > most) kept.resize(most);
    }
    item.readings.assign(kept.begin(), kept.end());
    if (!debug_) first[index] = kUnset;
  });
}

std::string CPostMorph::MorphInfoListToString(const std::vector<SMorphInfo>& readings) const {
  std::set<std::string> codes;
  for (const SMorphInfo& r : readings) {
    const std::string grammar = vocabularies_.getRuDeftongDecode(r.deftong);
    for (size_t i = 0; i + 1 < grammar.size(); i += 2) codes.insert(grammar.substr(i, 2));
  }
  std::string joined;
  for (const std::string& code : codes) joined += code;
  return joined;
}

void CPostMorph::printAmbiguousDeftongs(std::ostream& out) const {
  morphology::printAmbiguousDeftongs(out, vocabularies_, unambiguousDeftongs, ambiguousDeftongs);
  out.flush();
}

}  // namespace morphology
