// Sentence-position statistics (option "sent-stat") and the per-word
// learning data for sentence boundaries (options "sent", "sent-nopunct",
// "sent-nopunct-nocase").
#include "morphology/sent_stat.h"

#include <algorithm>
#include <ostream>

#include "morphology/morph.h"
#include "morphology/sentence_context.h"

namespace morphology {

namespace {

using List = std::vector<SCompound>;
using Iter = List::const_iterator;

// The test is on the order of the kind values: a kind counts as a word when its value comes after
// kKindSeparator, so a new kind must be placed on the right side of it.
bool IsWordLike(const SToken& t) { return t.kind > kKindSeparator; }

}  // namespace

// Rounds down to tenths and gives two characters, the first of them always '0'. A p of 0.37 first
// passes the test at k = 3 and gives "03"; below 0.1 the initial "00" stays, and 1.0 gives "09",
// the top bucket.
std::string getProbabilityString(double p) {
  std::string text = "00";
  for (int k = 9; k >= 1; --k) {
    if (p >= k / 10.0) {
      text[1] = static_cast<char>('0' + k);
      break;
    }
  }
  return text;
}

// Position -2 gives "OffsetBeg-2" or "NotOffsetBeg-2". addSentStatData writes under these keys and
// probability reads them back, so both must build them here.
std::string SentPositionKey(int position, bool yes) {
  return std::string(yes ? "" : "Not") + "OffsetBeg" + std::to_string(position);
}

// Each Russian word with a single reading adds one count for each of five positions, under either
// the plain or the "Not" key. A word with before == 1 adds to "OffsetBeg1", "NotOffsetBeg0" and
// "NotOffsetBeg2", so the two keys of a position together count the same occurrences.
void CMorph::addSentStatData(const std::vector<SCompound>& compounds) {
  for (Iter it = compounds.begin(); it != compounds.end(); ++it) {
    if (it->kind != kKindRuWord || it->readings.size() != 1) continue;
    // A copy, because the case code may be changed below while the list is const.
    SLemma word = *it;
    // A capital case code would upper-case the grammar code in the context string. Lowering it
    // makes both spellings share one count, and probability must do the same or its lookups would
    // miss.
    if (mlNoCase) word.caseCode = kCaseLower;
    const std::string context = postmorph.getStatContextString(word, word.readings[0]);
    const int before = sentBegToTheLeft(compounds, it);
    const int after = sentBegToTheRight(compounds, it);
    for (int position : {0, 1, 2}) {
      // The sentence position is already part of the key, so the table's own position is fixed at
      // 1, the value probability reads with.
      sentStat.add(SentPositionKey(position, before == position), context, 1, "");
    }
    // Negative positions are matched against the distance on the right: -1 when after is 1, -2
    // when it is 2.
    for (int position : {-1, -2}) {
      sentStat.add(SentPositionKey(position, after == -position), context, 1, "");
    }
  }
}

// The share of the "yes" count in both counts, over the context strings of all the word's
// readings. With 3 and 1 it is 0.75, and the prefix "probability_0_" becomes "probability_0_07".
std::string CMorph::probability(SLemma word, const std::string& keyYes, const std::string& keyNo,
                                const std::string& prefix) const {
  if (mlNoCase) word.caseCode = kCaseLower;
  std::vector<std::string> names;
  names.reserve(word.readings.size());
  for (const SMorphInfo& r : word.readings)
    names.push_back(postmorph.getStatContextString(word, r));
  const int yes = sentStat.get(keyYes, names, 1);
  const int no = sentStat.get(keyNo, names, 1);
  // Without observations the result is 0, which prints as "00" like any share below a tenth. The
  // cast keeps the division from being an integer one.
  const double p = yes + no > 0 ? static_cast<double>(yes) / (yes + no) : 0.0;
  return prefix + getProbabilityString(p);
}

// Writes one line per word-like compound: the names of the features that hold, separated by
// spaces, then the label. A feature that doesn't hold leaves no trace in the line.
void CMorph::processSentencesForML(const std::vector<SCompound>& compounds, std::ostream& features,
                                   std::ostream* offsets) {
  const auto grammar = [&](const SMorphInfo& r) {
    return vocabularyManager.getRuDeftongDecode(r.deftong);
  };
  // A verb's grammar code begins with a letter from "к" to "ц"; a
  // nominative's is a letter from "а" to "щ" followed by "а".
  const auto isVerb = [&](const SMorphInfo& r) {
    const std::string g = grammar(r);
    // The casts matter: where char is signed, these bytes are negative and would fail the
    // comparison.
    return !g.empty() && static_cast<unsigned char>(g[0]) >= 0xEA &&
           static_cast<unsigned char>(g[0]) <= 0xF6;
  };
  const auto isNominative = [&](const SMorphInfo& r) {
    const std::string g = grammar(r);
    return g.size() >= 2 && static_cast<unsigned char>(g[0]) >= 0xE0 &&
           static_cast<unsigned char>(g[0]) <= 0xF9 && static_cast<unsigned char>(g[1]) == 0xE0;
  };
  const auto feature = [&](bool on, const char* name) {
    if (on) features << name << ' ';
  };
  const auto path = [&](uint32_t distance, const char* name) {
    // UINT32_MAX means no distance, and the feature is left out. Distances above 5 share one name,
    // so 8 is written as 5.
    if (distance != UINT32_MAX) features << name << std::min<uint32_t>(distance, 5) << ' ';
  };

  for (Iter it = compounds.begin(); it != compounds.end(); ++it) {
    const SCompound& c = *it;
    if (!IsWordLike(c)) continue;
    const Iter nextIt = nextToken(compounds, it);
    const Iter prevIt = prevToken(compounds, it);
    const SCompound* next = nextIt == compounds.end() ? nullptr : &*nextIt;
    const SCompound* prev = prevIt == compounds.end() ? nullptr : &*prevIt;
    if (offsets != nullptr) *offsets << c.offset << '\n';

    // Besides punctuation, this switch also drops the features on initials, spaces and line feeds.
    if (!mlNoPunct) {
      feature(hasPunctToTheRight(compounds, it, "."), "has_dot_to_the_right");
      feature(hasPunctToTheLeft(compounds, it, "."), "has_dot_to_the_left");
      feature(hasPunctToTheRight(compounds, it, "!"), "has_exclamation_mark_to_the_right");
      feature(hasPunctToTheLeft(compounds, it, "!"), "has_exclamation_mark_to_the_left");
      feature(hasPunctToTheRight(compounds, it, "?"), "has_question_mark_to_the_right");
      feature(hasPunctToTheLeft(compounds, it, "?"), "has_question_mark_to_the_left");
      feature(c.initial, "is_initial");
      feature(next != nullptr && next->initial, "next_is_initial");
      feature(prev != nullptr && prev->initial, "prev_is_initial");
      feature(hasSpaceToTheRight(compounds, it), "has_space_to_the_right");
      feature(hasSpaceToTheLeft(compounds, it), "has_space_to_the_left");
      feature(hasLFToTheRight(compounds, it), "has_LF_to_the_right");
      feature(hasLFToTheLeft(compounds, it), "has_LF_to_the_left");
      feature(has2LFToTheRight(compounds, it), "has_2LF_to_the_right");
      feature(has2LFToTheLeft(compounds, it), "has_2LF_to_the_left");
    }
    feature(shortWords.count(c.text) != 0, "is_shortening");
    feature(next != nullptr && shortWords.count(next->text) != 0, "next_is_shortening");
    feature(prev != nullptr && shortWords.count(prev->text) != 0, "prev_is_shortening");
    if (!mlNoCase) {
      // Takes a pointer so that a missing neighbour simply counts as not capitalized.
      const auto capitalized = [](const SToken* t) {
        return t != nullptr && (t->caseCode == kCaseCapital || t->caseCode == kCaseUpper);
      };
      feature(capitalized(&c), "is_capitalized");
      feature(capitalized(next), "next_is_capitalized");
      feature(capitalized(prev), "prev_is_capitalized");
    }
    // Only the first reading is used, so the order of the readings decides this feature.
    if (!c.readings.empty()) features << "deftong_" << grammar(c.readings[0]) << ' ';
    if (next != nullptr && !next->readings.empty()) {
      features << "next_deftong_" << grammar(next->readings[0]) << ' ';
    }
    if (prev != nullptr && !prev->readings.empty()) {
      features << "prev_deftong_" << grammar(prev->readings[0]) << ' ';
    }
    path(pathToReading(compounds, it, true, isVerb), "path_to_verb_to_the_right_");
    path(pathToReading(compounds, it, false, isVerb), "path_to_verb_to_the_left_");
    path(pathToReading(compounds, it, true, isNominative), "path_to_nominative_to_the_right_");
    path(pathToReading(compounds, it, false, isNominative), "path_to_nominative_to_the_left_");
    // The prefixes probability_1_ and probability_2_ each name two features:
    // the position from the sentence's end and from its start.
    features << probability(c, SentPositionKey(-2, true), SentPositionKey(-2, false),
                            "probability_2_")
             << ' ';
    // The five probabilities are written for every word, whatever the switches and even without
    // statistics, in the order -2, -1, 0, 1, 2.
    features << probability(c, SentPositionKey(-1, true), SentPositionKey(-1, false),
                            "probability_1_")
             << ' ';
    features << probability(c, SentPositionKey(0, true), SentPositionKey(0, false),
                            "probability_0_")
             << ' ';
    features << probability(c, SentPositionKey(1, true), SentPositionKey(1, false),
                            "probability_1_")
             << ' ';
    features << probability(c, SentPositionKey(2, true), SentPositionKey(2, false),
                            "probability_2_")
             << ' ';
    features << (c.sentence != 0 ? "sent_begin_yes" : "sent_begin_no") << '\n';
  }
  // An empty line closes the list in both streams, so that line n of offsets belongs to line n of
  // features.
  features << '\n';
  if (offsets != nullptr) *offsets << '\n';
}

}  // namespace morphology
