/*
 * Turns the annotated text of a document into numeric style features, stored by name in the
 * feature map. processPlm has the reader build token records, then walks them twice: the first
 * pass classes each word by its first grammatical code and adds up totals, the second measures how
 * unevenly four word classes spread over the sentences. The second pass needs the finished totals
 * and sentence count of the first, so the two cannot be merged. The counts then become values in
 * one table whose order fixes the feature indices.
 */
#include "style/features.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/cp1251.h"

namespace style {

namespace {

// The values index the count arrays, so kClasses has to stay last as their size. kNone is slot 0,
// where words without a class are counted.
enum WordClass { kNone, kNoun, kAdj, kVerb, kNum, kOrd, kAdv, kPrep, kPart, kInterj, kClasses };
enum Gender { kNoGender, kMasc, kFem, kNeut };

struct ClassInfo {
  WordClass wordClass = kNone;
  Gender gender = kNoGender;
};

// Class and gender from the first byte(s) of the first code.
ClassInfo Classify(const std::string& code) {
  // An empty code or a one-byte piece has no second byte to look at and stays without class or
  // gender.
  if (code.size() < 2) return {};
  // Russian letters lie above 0x7F, where a signed char is negative, so the bytes are compared as
  // unsigned.
  const auto b = static_cast<unsigned char>(code[0]);
  const auto b2 = static_cast<unsigned char>(code[1]);
  switch (b) {
    case 0xE0:
    case 0xE1:
    case 0xE2:
      return {kNoun, kMasc};  // а б в
    case 0xE3:
    case 0xE4:
      return {kNoun, kFem};  // г д
    case 0xE5:
    case 0xE6:
      return {kNoun, kNeut};  // е ж
    case 0xE7:
    case 0xE8:
      return {kNoun, kNoGender};  // з и
    case 0xE9:
      return {kAdj, kNoGender};  // й
    case 0xFD:
      return {kNum, kNoGender};  // э
    case 0xFE:
      return {kOrd, kNoGender};                     // ю
    case 0xFF:                                      // я
      if (b2 == 0xE0) return {kAdv, kNoGender};     // яа
      if (b2 == 0xE2) return {kPrep, kNoGender};    // яв
      if (b2 == 0xE6) return {kPart, kNoGender};    // яж
      if (b2 == 0xE5) return {kInterj, kNoGender};  // яе
      return {};
    default:
      if (b >= 0xEA && b <= 0xF6) return {kVerb, kNoGender};  // к to ц
      return {};
  }
}

// Numbers count as words and so enter the word total the ratios divide by; punctuation,
// separators, hash tags and mentions do not.
bool IsWordToken(const SWord& w) {
  return w.kind == kKindWord || w.kind == kKindWordInitial || w.kind == kKindNumber ||
         w.kind == kKindNumberLetters;
}

bool IsCapitalised(const std::string& text) {
  if (text.empty()) return false;
  const auto c = static_cast<unsigned char>(text[0]);
  // 0xC0 to 0xDF are А to Я in the code page; Ё lies outside that block and is not taken as a
  // capital.
  return (c >= 0xC0 && c <= 0xDF) || (c >= 'A' && c <= 'Z');
}

// а-я and a-z made capital (32 lower in the code page); ё is not changed.
std::string UpperCase_win1251(const std::string& text) {
  std::string out = text;
  for (char& ch : out) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0xE0 || (c >= 'a' && c <= 'z')) ch = static_cast<char>(c - 32);
  }
  return out;
}

// A zero divisor gives 0, so a text without words, nouns, verbs or sentence ends still yields
// finite ratios.
float Ratio(int32_t a, int32_t b) {
  return b == 0 ? 0.0f : static_cast<float>(a) / static_cast<float>(b);
}

}  // namespace

// One byte is one letter in this code page, so vowels are matched byte by byte: "вода" gives 2 and
// "СССР" gives 0.
int32_t SlogNum(std::string_view text) {
  static const std::string kVowels = core::Cp("АЕЁИОУЫЭЮЯаеёиоуыэюя");
  int32_t n = 0;
  for (const char c : text)
    if (kVowels.find(c) != std::string::npos) ++n;
  return n;
}

void processPlm(std::string_view plm, const TenseTable& tenses, FeatureMap& features) {
  std::vector<SWord> words;
  PlmInput in(plm);
  LoadGraFile(in, words, 0);

  static const std::string kSentenceEnd = core::Cp("КПР");
  static const std::string kBi = core::Cp("БЫ");
  static const std::array<std::string, 3> kNvv = {core::Cp("НУ"), core::Cp("ВОТ"),
                                                  core::Cp("ВЕДЬ")};

  std::array<int32_t, kClasses> classCount{};
  int32_t masc = 0, fem = 0, neut = 0, pres = 0, past = 0, fut = 0;
  int32_t S = 0, W = 0, LET = 0, SYL = 0, SYL1 = 0, SYL2 = 0, SYL8 = 0, LONG = 0, CAP = 0;
  // MIN starts high so that the first sentence end lowers it. With no sentence end at all, 1000000
  // and a MAX of 0 are passed on as the values.
  int32_t BI = 0, NVV = 0, PUNCT = 0, EX = 0, MAX = 0, MIN = 1000000;
  int32_t sentSyl = 0, sentPunct = 0, sentEx = 0;

  // Runs parallel to words, so the second pass can look a class up by token index. Tokens that are
  // not words keep kNone.
  std::vector<ClassInfo> classes(words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    const SWord& w = words[i];
    // The sentence is closed before its end token is counted, so anything that token adds itself
    // goes to the following sentence. Words of 2, 1 and 3 syllables before the first end token
    // give MAX and MIN a sentence of 6.
    if (w.descriptors.count(kSentenceEnd) != 0) {
      ++S;
      MAX = std::max(MAX, sentSyl);
      MIN = std::min(MIN, sentSyl);
      PUNCT += sentPunct;
      EX += sentEx;
      sentSyl = sentPunct = sentEx = 0;
    }
    if (IsWordToken(w)) {
      // Only the first reading decides the class, so an ambiguous word still counts once.
      const std::string firstCode = w.readings.empty() ? std::string() : w.readings[0].code;
      const ClassInfo info = Classify(firstCode);
      classes[i] = info;
      ++classCount[info.wordClass];
      if (info.gender == kMasc) ++masc;
      if (info.gender == kFem) ++fem;
      if (info.gender == kNeut) ++neut;
      if (info.wordClass == kVerb) {
        // A verb class implies a code of at least two bytes, so this is a full table key. A code
        // the table lacks adds to no tense, and the three tense counts may sum to less than the
        // verbs.
        const auto t = tenses.find(firstCode.substr(0, 2));
        if (t != tenses.end()) ++(t->second == kPresent ? pres : t->second == kPast ? past : fut);
      }
      if (IsCapitalised(w.text)) ++CAP;
      const std::string upper = UpperCase_win1251(w.text);
      if (upper == kBi)
        ++BI;
      else if (upper == kNvv[0] || upper == kNvv[1] || upper == kNvv[2])
        ++NVV;
      ++W;
      LET += static_cast<int32_t>(w.text.size());
      const int32_t syllables = SlogNum(w.text);
      SYL += syllables;
      sentSyl += syllables;
      if (syllables == 1) ++SYL1;
      if (syllables == 2) ++SYL2;
      if (syllables > 7) ++SYL8;
      if (w.text.size() > 7) ++LONG;
    }
    if (w.kind == kKindPunct) {
      ++sentPunct;
      // Counts tokens, not marks: a token "?!" adds 1.
      if (w.text.find_first_of("!?") != std::string::npos) ++sentEx;
    }
  }

  // Spread of nouns, adjectives, verbs and numerals over the sentences.
  constexpr std::array<WordClass, 4> kSpread = {kNoun, kAdj, kVerb, kNum};
  std::array<int32_t, kClasses> inSentence{};
  std::array<int64_t, 4> dispersion{};
  for (size_t i = 0; i < words.size(); ++i) {
    // Closes before counting, as the first pass does, so both cut the sentences at the same
    // tokens.
    if (words[i].descriptors.count(kSentenceEnd) != 0) {
      for (size_t x = 0; x < kSpread.size(); ++x) {
        // S cannot be 0 here, because the first pass counted the same sentence end. The mean is a
        // whole-number division: 7 nouns in 2 sentences give 3, so sentences with 5 and 2 nouns
        // deviate by 2 and -1, the squares add up to 5, and the feature becomes 5 / 2 = 2.5.
        const int64_t d = inSentence[kSpread[x]] - classCount[kSpread[x]] / S;
        dispersion[x] += d * d;
      }
      inSentence.fill(0);
    }
    if (IsWordToken(words[i]) && classes[i].wordClass != kNone) ++inSentence[classes[i].wordClass];
  }
  auto dispersionRatio = [&](size_t x) {
    return S == 0 ? 0.0f : static_cast<float>(dispersion[x]) / static_cast<float>(S);
  };

  // Taken before the loop below, since the map grows with each insertion.
  const int32_t base = static_cast<int32_t>(features.size());
  // A row's position gives its index, which ties it to its maximum and its model weight: starting
  // from an empty map, average_words_in_sent gets 1 and verb_future_in_verbs 44. Moving or
  // inserting a row would attach trained weights to other features.
  const std::pair<const char*, float> values[kDocumentFeatures] = {
      {"average_words_in_sent", Ratio(W, S)},
      {"average_syllables_in_sent", Ratio(SYL, S)},
      {"average_symbols_in_word", Ratio(LET, W)},
      {"words_length_above_7", Ratio(LONG, S)},
      {"words_syllable_above_7", Ratio(SYL8, W)},
      {"words_syllable_equal_1", Ratio(SYL1, W)},
      {"words_syllable_equal_2", Ratio(SYL2, W)},
      {"min_syllable_in_sent", static_cast<float>(MIN)},
      {"max_syllable_in_sent", static_cast<float>(MAX)},
      {"bi_count", static_cast<float>(BI)},
      {"nu_vot_ved_count", static_cast<float>(NVV)},
      {"average_punct_in_sent", Ratio(PUNCT, S)},
      {"average_ex_punct_in_sent", Ratio(EX, S)},
      {"upper_case_words", Ratio(CAP, W)},
      {"noun", Ratio(classCount[kNoun], W)},
      {"adjective", Ratio(classCount[kAdj], W)},
      {"verb", Ratio(classCount[kVerb], W)},
      {"numeral", Ratio(classCount[kNum], W)},
      {"ordinal", Ratio(classCount[kOrd], W)},
      {"adverb", Ratio(classCount[kAdv], W)},
      {"preposition", Ratio(classCount[kPrep], W)},
      {"particle", Ratio(classCount[kPart], W)},
      {"interjection", Ratio(classCount[kInterj], W)},
      {"noun_dispersion", dispersionRatio(0)},
      {"adjective_dispersion", dispersionRatio(1)},
      {"verb_dispersion", dispersionRatio(2)},
      {"numeral_dispersion", dispersionRatio(3)},
      {"ordinal_dispersion", 0.0f},
      {"adverb_dispersion", 0.0f},
      {"preposition_dispersion", 0.0f},
      {"particle_dispersion", 0.0f},
      {"interjection_dispersion", 0.0f},
      {"noun_masculine_in_words", Ratio(masc, W)},
      {"noun_femenine_in_words", Ratio(fem, W)},
      {"noun_neuter_in_words", Ratio(neut, W)},
      {"noun_masculine_in_nouns", Ratio(masc, classCount[kNoun])},
      {"noun_femenine_in_nouns", Ratio(fem, classCount[kNoun])},
      {"noun_neuter_in_nouns", Ratio(neut, classCount[kNoun])},
      {"verb_present_in_words", Ratio(pres, W)},
      {"verb_past_in_words", Ratio(past, W)},
      {"verb_future_in_words", Ratio(fut, W)},
      {"verb_present_in_verbs", Ratio(pres, classCount[kVerb])},
      {"verb_past_in_verbs", Ratio(past, classCount[kVerb])},
      {"verb_future_in_verbs", Ratio(fut, classCount[kVerb])},
  };
  for (int32_t k = 0; k < kDocumentFeatures; ++k)
    features[values[k].first] = {base + k + 1, values[k].second};
}

}  // namespace style
