/*
 * Checks the values and indices that processPlm puts into a feature map, using small texts whose
 * expected numbers can be worked out by hand. Word and Line build the token lines, Compute wraps
 * them in header and tail and starts from an empty map, and Value reads one result by name. The
 * tail takes the place of the token the reader drops, so each expectation follows from the body
 * alone.
 */
#include "style/features.h"

#include <gtest/gtest.h>

#include <string>

#include "core/cp1251.h"
#include "style/tests/plm_text.h"

namespace style {
namespace {

using core::Cp;

using test::kHeader;
using test::Line;

// The numbers and the lemma X are the same for every word; a test varies only the text, the
// reading code and, through end, the КПР item that closes a sentence.
std::string Word(const std::string& text, const std::string& code, bool end = false) {
  return Line(text, "1 0 1 ЛЕ бб" + std::string(end ? " КПР" : "") + "  - X " + code);
}

// Closes a text: the reader never returns the last token.
const std::string kTail = Line(".", "1 0 1 ЗПР");

FeatureMap Compute(const std::string& body, const TenseTable& tenses = {}) {
  FeatureMap f;
  processPlm(kHeader + body + kTail, tenses, f);
  return f;
}

// at() throws on an unknown name, so a misspelt feature fails the test instead of reading as 0.
float Value(const FeatureMap& f, const char* name) { return f.at(name).second; }

// All 44 features exist even without tokens, and the minimum keeps its starting value of 1000000.
// Indices follow what the map already holds: one earlier entry moves 1 to 2 and 44 to 45.
TEST(DocumentFeatures, IndicesAndNamesOfAnEmptyText) {
  FeatureMap f;
  processPlm("", {}, f);
  ASSERT_EQ(f.size(), 44u);
  EXPECT_EQ(f.at("average_words_in_sent").first, 1);
  EXPECT_EQ(f.at("noun_femenine_in_words").first, 34);
  EXPECT_EQ(f.at("verb_future_in_verbs").first, 44);
  for (const auto& [name, feature] : f)
    EXPECT_EQ(feature.second, name == "min_syllable_in_sent" ? 1000000.0f : 0.0f) << name;

  FeatureMap shifted{{"aaa", {1, 5.0f}}};
  processPlm("", {}, shifted);
  EXPECT_EQ(shifted.at("average_words_in_sent").first, 2);
  EXPECT_EQ(shifted.at("verb_future_in_verbs").first, 45);
}

// Averages over no sentences must come out as 0, not NaN, while shares per word still work: one
// noun and one verb in two words give 0.5 each.
TEST(DocumentFeatures, NoSentenceEnd) {
  const FeatureMap f = Compute(Word("мама", "гa") + Word("мыла", "ки") + Line("!", "1 0 1 ЗПР"));
  for (const char* zero :
       {"average_words_in_sent", "average_syllables_in_sent", "words_length_above_7",
        "average_punct_in_sent", "average_ex_punct_in_sent", "noun_dispersion",
        "adjective_dispersion", "verb_dispersion", "numeral_dispersion", "max_syllable_in_sent"})
    EXPECT_EQ(Value(f, zero), 0.0f) << zero;
  EXPECT_EQ(Value(f, "min_syllable_in_sent"), 1000000.0f);
  EXPECT_EQ(Value(f, "words_syllable_equal_2"), 1.0f);
  EXPECT_EQ(Value(f, "average_symbols_in_word"), 4.0f);
  EXPECT_EQ(Value(f, "noun"), 0.5f);
  EXPECT_EQ(Value(f, "noun_femenine_in_nouns"), 1.0f);
  EXPECT_EQ(Value(f, "verb"), 0.5f);
}

// The final "ок" is in a sentence that never ends: it is one of the 5 words, but its single
// syllable does not pull the minimum down to 1.
TEST(DocumentFeatures, SentenceEndWordCountsTowardsTheNextSentence) {
  // Sentence 1 ends on "раму" (КПР): its syllables (2) go to sentence 2.
  const FeatureMap f =
      Compute(Word("мама", "гa") + Word("мыла", "кз") + Word("раму", "гг", true) +
              Word("да", "яж") + Line(".", "1 0 1 ЗПР КПР  - . ??") + Word("ок", "яж"));
  EXPECT_EQ(Value(f, "max_syllable_in_sent"), 4.0f);   // "мама мыла"
  EXPECT_EQ(Value(f, "min_syllable_in_sent"), 3.0f);   // "раму да"
  EXPECT_EQ(Value(f, "average_words_in_sent"), 2.5f);  // 5 words, 2 sentences
  EXPECT_EQ(Value(f, "average_punct_in_sent"), 0.0f);  // the "." counts after its end
}

// The marker counts are plain totals, and "Ну" counts despite its capital. The shares divide by
// all 8 tokens, the number and the Latin word included.
TEST(DocumentFeatures, MarkerWordsCapitalsNumbersAndShortCodes) {
  const FeatureMap f = Compute(Word("Бы", "яж") + Word("Ну", "яж") + Word("вот", "яж") +
                               Word("ведь", "яж") + Word("Ёж", "аа") + Word("Zeta", "?") +
                               Line("2024", "4 0 4 ЦК  - 2024 ??") + Word("кот", "а"));
  EXPECT_EQ(Value(f, "bi_count"), 1.0f);
  EXPECT_EQ(Value(f, "nu_vot_ved_count"), 3.0f);
  EXPECT_FLOAT_EQ(Value(f, "upper_case_words"), 3.0f / 8.0f);  // Бы, Ну, Zeta; not Ёж
  EXPECT_FLOAT_EQ(Value(f, "particle"), 4.0f / 8.0f);
  EXPECT_FLOAT_EQ(Value(f, "noun"), 1.0f / 8.0f);  // Ёж; "а" alone is no class
  // Бы Ну вот ведь Ёж: one syllable each (Ё counts); 2024 and Zeta none; кот one.
  EXPECT_FLOAT_EQ(Value(f, "words_syllable_equal_1"), 6.0f / 8.0f);
}

TEST(DocumentFeatures, DispersionUsesTheIntegerMean) {
  // Three sentences with 4, 2 and 1 nouns: mean 7 / 3 = 2, spread 4 + 0 + 1.
  std::string body;
  for (int nouns : {4, 2, 1}) {
    for (int i = 0; i < nouns; ++i) body += Word("дом", "аа");
    body += Line(".", "1 0 1 ЗПР КПР  - . ??");
  }
  // Without a reading part the final КПР of a line is dropped: no sentence.
  EXPECT_EQ(Value(Compute(Word("дом", "аа") + Line(".", "1 0 1 ЗПР КПР") + Word("дом", "аа")),
                  "max_syllable_in_sent"),
            0.0f);
  const FeatureMap f = Compute(body);
  // The exact mean 7/3 would give about 1.56 instead of 1.67, so this value tells the two means
  // apart.
  EXPECT_FLOAT_EQ(Value(f, "noun_dispersion"), 5.0f / 3.0f);
  EXPECT_EQ(Value(f, "verb_dispersion"), 0.0f);
}

// "шёл" carries two codes and only the first, past, decides its tense; otherwise present would be
// 0.5. "идти" has no tense in the table yet still counts as a verb, so the three tenses add up to
// 3/4.
TEST(DocumentFeatures, TensesFromTheTable) {
  const TenseTable tenses = {{Cp("кб"), kPresent}, {Cp("кз"), kPast}, {Cp("лб"), kFuture}};
  const FeatureMap f = Compute(
      Word("иду", "кб") + Word("шёл", "кзкб") + Word("пойду", "лб") + Word("идти", "ка"), tenses);
  EXPECT_EQ(Value(f, "verb"), 1.0f);
  EXPECT_EQ(Value(f, "verb_present_in_verbs"), 0.25f);
  EXPECT_EQ(Value(f, "verb_past_in_verbs"), 0.25f);
  EXPECT_EQ(Value(f, "verb_future_in_words"), 0.25f);
}

TEST(DocumentFeatures, Syllables) {
  // Ten Cyrillic vowels in both cases make 20; the Latin ones below count for nothing.
  EXPECT_EQ(SlogNum(Cp("АЕЁИОУЫЭЮЯаеёиоуыэюя")), 20);
  EXPECT_EQ(SlogNum("aeiou"), 0);
  EXPECT_EQ(SlogNum(Cp("Переход")), 3);
}

}  // namespace
}  // namespace style
