#include "morphology/word_analysis.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/cp1251.h"
#include "morphology/cp1251_ctype.h"
#include "morphology/sentence_splitter.h"
#include "morphology/tests/dictionary_fixture.h"
#include "morphology/tests/token_describe.h"
#include "morphology/tokenizer.h"
#include "morphology/vocabulary_manager.h"
#include "morphology/word_cache.h"

namespace morphology {
namespace {

using core::Cp;
using testing::Reading;

// A dictionary for word analysis: КОШКА and МЫШКА (mark +) are nouns, СИНИЙ a full
// adjective, СИН a short one, ТЕМНО an adverb, КТО-ТО a hyphenated word of
// its own, ИВАН a proper name that is also a common word, У a preposition,
// Ф a letter that is a noun (the codes of every case of an indeclinable
// masculine); the ending automaton guesses words in -КА and in -Т; cat is
// English.
void WriteDictionary(const core::testing::TempDir& dir) {
  dir.Write("ru/deftong_decode.txt", Cp("га\nка\nкб\nна\nяв\nааабавагадаеажазаиайакал\n"));
  dir.Write("ru/tail_decode.txt", Cp("\nА\nИЙ\n"));
  dir.Write("ru/AGRAMTAB.TAB", Cp("га 1 С жр,ед,им\n"
                                  "ка 2 П кр,мр,ед\n"
                                  "кб 3 П мр,ед,им\n"
                                  "на 4 Н\n"
                                  "яв 5 ПРЕДЛ\n"
                                  "аа 6 С мр,ед,им\n"));
  std::string paradigms;
  EncodeParadigm(&paradigms, {Reading(0, 1, 0, 1)});
  dir.Write("ru/paradigms.bin", paradigms);
  testing::Entries big;
  big[Cp("КОШКА")] = {Reading(0, 1, 0, 1)};
  big[Cp("КОШКИ")] = {Reading(0, 1, 0, 1)};
  big[Cp("МЫШКА")] = {Reading(0, 1, 0, 1, 0, '+')};
  big[Cp("СИНИЙ")] = {Reading(2, 2, 0, 2)};
  big[Cp("СИН")] = {Reading(1, 2, 0, 0)};
  big[Cp("ТЕМНО")] = {Reading(3, 0, 0, 0)};
  big[Cp("КТО-ТО")] = {Reading(0, 0, 0, 0, 0, '+')};
  big[Cp("ИВАН")] = {Reading(0, 0, 0, 0, 'n'), Reading(0, 0, 0, 0)};
  big[Cp("ПЕТР")] = {Reading(0, 0, 0, 0, 'n')};
  big[Cp("У")] = {Reading(4, 0, 0, 0)};
  big[Cp("Ф")] = {Reading(5, 0, 0, 0, 0, '+')};
  dir.Write("ru/big.bin", testing::TrieBin(big));
  dir.Write("ru/tails.bin", testing::TrieBin({{Cp("АК"), {Reading(0, 1, 0, 1)}},
                                              {Cp("Т"), {Reading(3, 0, 0, 0)}}}));
  dir.Write("ru/suffix_extended.bin", testing::TrieBin({}));
  dir.Write("ru/prefix.bin", testing::TrieBin({}, true));
  dir.Write("eng/deftong_decode.txt", "NN\n");
  dir.Write("eng/tail_decode.txt", "\n");
  std::string eng;
  EncodeParadigm(&eng, {Reading(0, 0, 0, 0)});
  dir.Write("eng/paradigms.bin", eng);
  dir.Write("eng/big.bin",
            testing::TrieBin({{"cat", {Reading(0, 0, 0, 0)}}, {"e-mail", {Reading(0, 0, 0, 0)}}}));
}

class WordAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteDictionary(dir_);
    ::testing::internal::CaptureStderr();
    vocabulary_.loadVocs(dir_.path());
    ::testing::internal::GetCapturedStderr();
    hyphens_['-'] = true;
  }

  std::vector<SCompound> Analyse(const std::string& text, bool sentences = true,
                                 WordCache* cache = nullptr) {
    std::vector<SLemma> tokens;
    tokenizer_.process(text, tokens);
    if (sentences) SplitSentences(tokens, {});
    processUpperCase(tokens);
    std::vector<SCompound> compounds;
    WordAnalysis analysis(vocabulary_, hyphens_, 3, 6);
    analysis.cache = cache;
    analysis.ProcessTokens(tokens, compounds);
    return compounds;
  }

  // Words of a compound list with their readings' grammar codes, normal
  // forms and marks, and their parts in braces: "кошка(га КОШКА -)".
  std::string Show(const std::vector<SCompound>& compounds) {
    std::string out;
    for (const SCompound& c : compounds) {
      if (c.kind < kKindRuWord) continue;
      if (!out.empty()) out += ' ';
      out += ShowLemma(c);
      if (!c.parts.empty()) {
        out += '{';
        for (size_t i = 0; i < c.parts.size(); ++i) {
          if (i > 0) out += ' ';
          out += ShowLemma(c.parts[i]);
        }
        out += '}';
      }
    }
    return out;
  }

  std::string ShowLemma(const SLemma& t) {
    std::string out = core::AnsiToUtf8(t.text);
    if (!t.normalForm.empty()) out += "=" + core::AnsiToUtf8(t.normalForm);
    for (const SMorphInfo& mi : t.readings) {
      out += "(" + core::AnsiToUtf8(t.kind == kKindEngWord
                                        ? vocabulary_.getEngDeftongDecode(mi.deftong)
                                        : vocabulary_.getRuDeftongDecode(mi.deftong));
      if (mi.classLetter != 0) out += std::string(" ") + mi.classLetter;
      out += std::string(" ") + mi.mark + ")";
    }
    if (t.guessed) out += "?";
    for (const std::string& d : t.descriptors) out += " " + core::AnsiToUtf8(d);
    return out;
  }

  core::testing::TempDir dir_;
  CVocabularyManager vocabulary_;
  std::array<bool, 256> hyphens_{};
  Tokenizator tokenizer_;
};

TEST_F(WordAnalysisTest, Table) {
  const struct {
    const char* name;
    const char* input;
    const char* expected;
  } cases[] = {
      {"dictionary word", "кошка", "кошка(га -)"},
      {"hyphenated word of the dictionary", "кто-то", "кто-то(га +)"},
      {"two nouns", "кошка-мышка",
       "кошка-мышка=КОШКА-МЫШКА(га -) ДЕ1&2{кошка(га -) ДЕ1 - ДЕФ мышка(га +) ДЕ2}"},
      {"noun forms give their normal forms", "кошки-кошки",
       "кошки-кошки=КОШКА-КОШКА(га -) ДЕ1&2{кошки(га -) ДЕ1 - ДЕФ кошки(га -) ДЕ2}"},
      {"adverb and adjective", "темно-синий",
       "темно-синий(кб -) ДЕ1&2{темно(на -) ДЕ1 - ДЕФ синий(кб -) ДЕ2}"},
      {"short adjective and adjective", "син-синий",
       "син-синий(кб -) ДЕ1&2{син(ка -) ДЕ1 - ДЕФ синий(кб -) ДЕ2}"},
      {"no rule applies", "синий-кошка",
       "синий-кошка ДЕ1&2{синий(кб -) ДЕ1 - ДЕФ кошка(га -) ДЕ2}"},
      {"numbers", "1-2", "1-2 ДЕ1&2{1 ДЕ1 - ДЕФ 2 ДЕ2}"},
      {"english and russian nouns", "cat-кошка",
       "cat-кошка ДЕ1&2{cat(NN -) ДЕ1 - ДЕФ кошка(га -) ДЕ2}"},
      {"russian and english nouns", "кошка-cat",
       "кошка-cat ДЕ1&2{кошка(га -) ДЕ1 - ДЕФ cat(NN -) ДЕ2}"},
      {"hyphen before a blank", "а- кошка", "а кошка(га -)"},
      {"five words keep four", "а-б-в-г-д",
       "а-б-в-г ДЕ1&2{а ДЕ1 - ДЕФ б ДЕ1 ДЕ2 - ДЕФ в ДЕ1 ДЕ2 - ДЕФ г ДЕ2} д"},
      {"lower case loses proper names", "иван", "иван(га -)"},
      {"capitalised keeps them", "Иван", "Иван(га n -)"},
      {"only proper names stay", "петр", "петр(га n -)"},
      {"three letters are not guessed", "бка", "бка"},
      {"longer words are guessed", "лапка", "лапка(га -)?"},
      {"six consonants are not guessed", "бвгджт", "бвгджт"},
      {"seven consonants are guessed", "бвгджкт", "бвгджкт(на -)?"},
      {"english", "cat cats", "cat(NN -) cats"},
      {"english hyphenated whole", "e-mail", "e-mail(NN -)"},
      {"capital inside a sentence", "кошка Иван", "кошка(га -) Иван(га n -) ИМ?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, Show(Analyse(Cp(c.input))));
  }
}

// A capital letter directly before a dot (an initial, or a letter named) is
// a noun whose lemma is the letter, whatever else the letter is; a letter
// that is a noun keeps its own reading. The same letter elsewhere, in lower
// case or before a blank, keeps its readings.
TEST_F(WordAnalysisTest, InitialsAreNounsNamedByTheLetter) {
  const std::string noun = "ааабавагадаеажазаиайакал";
  const struct {
    const char* name;
    const char* input;
    std::string expected;
  } cases[] = {
      {"preposition as an initial", "У. Петр", "У(" + noun + " -) Петр(га n -) ИМ?"},
      {"initial without a blank", "У.Петр", "У(" + noun + " -) Петр(га n -) ИМ?"},
      {"two initials", "Ф. У. Петр", "Ф(" + noun + " +) У(" + noun + " -) Петр(га n -) ИМ?"},
      {"unknown letter", "Ю. Петр", "Ю(" + noun + " -) Петр(га n -) ИМ?"},
      {"preposition before a word", "У кошки", "У(яв -) кошки(га -)"},
      {"lower case before a dot", "кошка у.", "кошка(га -) у(яв -)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<SCompound> compounds = Analyse(Cp(c.input));
    EXPECT_EQ(c.expected, Show(compounds));
    for (const SCompound& k : compounds) {
      if (k.kind == kKindRuWord && k.text.size() == 1 && !k.readings.empty()) {
        EXPECT_EQ(UpperCase_win1251(k.text),
                  UpperCase_win1251(vocabulary_.getRuNormForm(k.text, k.readings[0])));
      }
    }
  }
}

// Remembered readings are the readings a look-up gives: the same word in
// another case, a guessed word (its flag too), a proper name and the parts
// of hyphenated words, met once and again.
TEST_F(WordAnalysisTest, RememberedWordsAreAnalysedAlike) {
  const std::string text =
      Cp("иван Иван ИВАН иВан петр лапка Лапка бка бвгджкт кошка-мышка кошка мышка "
         "темно-синий син cat Cat CAT cats e-mail 12 кто-то ");
  WordCache cache;
  const std::string fresh = Show(Analyse(text + text));
  EXPECT_EQ(fresh, Show(Analyse(text + text, true, &cache)));
  EXPECT_EQ(fresh, Show(Analyse(text + text, true, &cache)));  // all remembered now
  // Words only (no numbers, no hyphenated word found whole), each kind,
  // case and text once: 18 keys.
  EXPECT_EQ(18u, cache.size());
}

// Words of every length up to the longest the look-up compares in pieces
// and beyond, and each of them with one byte changed at every place (the
// low bit and the high one): all are words of their own, each found again
// with its own readings. Given one hash, all of them share one chain of
// places, where each is compared with those before it; by their own
// hashes, worked out once or at the look-up, they are found alike.
TEST(WordCacheTest, TellsWordsApartByEveryByte) {
  std::vector<SLemma> words;
  for (size_t length = 0; length <= 40; ++length) {
    SLemma word;
    for (size_t i = 0; i < length; ++i) word.text += static_cast<char>('\xE0' + i % 32);
    words.push_back(word);
    for (size_t at = 0; at < length; ++at) {
      for (const int flip : {0x01, 0x80}) {
        SLemma other = word;
        other.text[at] = static_cast<char>(other.text[at] ^ flip);
        words.push_back(other);
      }
    }
  }
  for (const bool oneHash : {true, false}) {
    SCOPED_TRACE(oneHash);
    WordCache cache;
    auto hash = [&](const SLemma& w) { return oneHash ? uint64_t{12345} : WordCache::Hash(w); };
    for (size_t i = 0; i < words.size(); ++i) {
      WordCache::Entry& e = cache.Slot(words[i], hash(words[i]));
      ASSERT_FALSE(e.filled) << i;
      cache.Fill(e, std::vector{Reading(static_cast<uint16_t>(i), 0, 0, 0)}, false);
    }
    EXPECT_EQ(words.size(), cache.size());
    for (size_t i = 0; i < words.size(); ++i) {
      WordCache::Entry& e =
          oneHash || i % 2 == 0 ? cache.Slot(words[i], hash(words[i])) : cache.Slot(words[i]);
      ASSERT_TRUE(e.filled) << i;
      ASSERT_EQ(1u, cache.Readings(e).size()) << i;
      EXPECT_EQ(Reading(static_cast<uint16_t>(i), 0, 0, 0), cache.Readings(e)[0]) << i;
    }
    EXPECT_EQ(words.size(), cache.size());
  }
}

TEST(WordCacheTest, KeepsTheWordsFoundAgainWhenFull) {
  WordCache cache;
  SLemma word;
  for (size_t i = 0; i < WordCache::kMaxEntries; ++i) {
    word.text = std::to_string(i);
    WordCache::Entry& e = cache.Slot(word);
    EXPECT_FALSE(e.filled);
    cache.Fill(e, std::vector{Reading(static_cast<uint16_t>(i % 7), 0, 0, 0)}, i % 7 == 0);
  }
  EXPECT_EQ(WordCache::kMaxEntries, cache.size());
  for (const char* again : {"7", "12345"}) {
    word.text = again;
    ASSERT_TRUE(cache.Slot(word).filled) << again;
  }
  word.caseCode = kCaseCapital;  // another key, and the cache is full
  EXPECT_FALSE(cache.Slot(word).filled);
  EXPECT_EQ(3u, cache.size());  // the two found again and the new one
  word.caseCode = kCaseLower;
  word.text = "7";
  ASSERT_TRUE(cache.Slot(word).filled);
  // The readings of the words kept, and their guessed flags, stay theirs.
  ASSERT_EQ(1u, cache.Readings(cache.Slot(word)).size());
  EXPECT_EQ(Reading(0, 0, 0, 0), cache.Readings(cache.Slot(word))[0]);
  EXPECT_TRUE(cache.Slot(word).guessed);
  word.text = "12345";
  ASSERT_EQ(1u, cache.Readings(cache.Slot(word)).size());
  EXPECT_EQ(Reading(12345 % 7, 0, 0, 0), cache.Readings(cache.Slot(word))[0]);
  EXPECT_FALSE(cache.Slot(word).guessed);
  word.text = "8";  // not found again: dropped
  EXPECT_FALSE(cache.Slot(word).filled);
  EXPECT_EQ(4u, cache.size());

  // When most words were found again it starts afresh.
  WordCache busy;
  word.caseCode = kCaseLower;
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < WordCache::kMaxEntries; ++i) {
      word.text = std::to_string(i);
      busy.Slot(word).filled = true;
    }
  }
  word.text = "new";
  EXPECT_FALSE(busy.Slot(word).filled);
  EXPECT_EQ(1u, busy.size());

  // When more than half were found again, those found most often stay: a
  // text whose words do not all fit keeps its frequent ones.
  WordCache frequent;
  for (size_t i = 0; i < WordCache::kMaxEntries; ++i) {
    word.text = std::to_string(i);
    frequent.Slot(word).filled = true;
  }
  for (size_t i = 0; i <= WordCache::kMaxEntries / 2; ++i) {
    word.text = std::to_string(i);
    ASSERT_TRUE(frequent.Slot(word).filled);
  }
  word.text = "7";
  for (int again = 0; again < 3; ++again) ASSERT_TRUE(frequent.Slot(word).filled);
  word.text = "new";
  EXPECT_FALSE(frequent.Slot(word).filled);
  EXPECT_EQ(2u, frequent.size());
  word.text = "7";
  EXPECT_TRUE(frequent.Slot(word).filled);
  word.text = "8";
  EXPECT_FALSE(frequent.Slot(word).filled);

  // Other options of word analysis: nothing remembered stays.
  cache.Validate(3, 6, 0);
  EXPECT_EQ(0u, cache.size());
  word.text = "7";
  EXPECT_FALSE(cache.Slot(word).filled);
  cache.Validate(3, 6, 0);
  EXPECT_EQ(1u, cache.size());
  cache.Validate(4, 6, 0);
  EXPECT_EQ(0u, cache.size());
}

TEST_F(WordAnalysisTest, LongChainsJoinPartsButNotText) {
  // 14 + 1 + 14 = 29 bytes join; a third word would pass 30 and joins the
  // parts only; a first pair past 30 is no compound at all.
  const std::string a(14, '\xE0'), b(16, '\xE1');
  std::vector<SCompound> c = Analyse(a + "-" + a + "-" + a, false);
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(a + "-" + a, c[0].text);
  EXPECT_EQ(5u, c[0].parts.size());
  EXPECT_EQ(44u, c[0].sourceLength);
  c = Analyse(b + "-" + b, false);
  EXPECT_EQ(3u, c.size());  // word, hyphen, word
}

TEST_F(WordAnalysisTest, LinksAddressesAndTags) {
  std::vector<SCompound> c = Analyse("http://a.example.org/x//y/ z@mail.ru #tag", false);
  ASSERT_GE(c.size(), 5u);
  auto parts = [](const SCompound& k) {
    std::string out;
    for (const SLemma& p : k.parts) {
      out += testing::Describe(p) + "@" + std::to_string(p.offset) + "+" +
             std::to_string(p.sourceLength) + "; ";
    }
    return out;
  };
  EXPECT_EQ(
      "ДМН a.example.org@7+13; ДМН example.org@9+11; ДМН org@17+3; ЧУР x@21+1; ЧУР @23+0; "
      "ЧУР y@24+1; ",
      parts(c[0]));
  EXPECT_EQ("ЕМЧ z@27+1; ЕМЧ mail.ru@29+7; ", parts(c[2]));
  EXPECT_EQ("ХШТ tag@38+3; ", parts(c[4]));
}

TEST_F(WordAnalysisTest, UserDictionaryComesFirst) {
  WordAnalysis analysis(vocabulary_, hyphens_, 3, 6);
  analysis.findUserVocWord = [](SLemma& w) {
    if (w.text != Cp("кошка")) return false;
    w.readings = {Reading(3, 0, 0, 0, 0, '*')};
    return true;
  };
  analysis.findUserVocCompound = [](SCompound& k) {
    k.parts.clear();
    return true;
  };
  std::vector<SLemma> tokens;
  tokenizer_.process(Cp("кошка мышка-кошка"), tokens);
  std::vector<SCompound> c;
  analysis.ProcessTokens(tokens, c);
  EXPECT_EQ("кошка(на *) мышка-кошка", Show(c));
}

TEST(WordAnalysisHelpersTest, Consonants) {
  EXPECT_TRUE(isConsonant(std::string()));
  EXPECT_TRUE(isConsonant(Cp("бвгд") + "xyz"));
  for (const char* vowel :
       {"а", "е", "ё", "и", "о", "у", "ы", "э", "ю", "я", "А", "Е", "Ё", "И", "О",
        "У", "Ы", "Э", "Ю", "Я", "a", "e", "i", "o", "u", "A", "E", "I", "O", "U"}) {
    SCOPED_TRACE(vowel);
    EXPECT_FALSE(isConsonant(static_cast<unsigned char>(Cp(vowel)[0])));
  }
}

TEST(WordAnalysisHelpersTest, SymbolVocabulary) {
  core::testing::TempDir dir;
  const std::string path = dir.Write("sym.voc", "\x01\n; \n\x96 -\n+");
  std::array<bool, 256> space{}, punct{}, hyphen{};
  LoadSymbolVoc(path, space, punct, hyphen);
  EXPECT_TRUE(space[1]);
  EXPECT_TRUE(punct[';']);
  EXPECT_FALSE(punct[' ']);
  EXPECT_TRUE(hyphen[0x96]);
  EXPECT_TRUE(hyphen['-']);
  EXPECT_TRUE(punct[0x96]);
  EXPECT_FALSE(hyphen[';']);
  EXPECT_FALSE(punct['+']);  // a fourth line is not read

  ::testing::internal::CaptureStderr();
  LoadSymbolVoc(dir.path() + "/missing.voc", space, punct, hyphen);
  EXPECT_EQ("Error opening file: " + dir.path() + "/missing.voc\n",
            ::testing::internal::GetCapturedStderr());
}

TEST_F(WordAnalysisTest, HyphenSymbolsOfTheSymbolVocabulary) {
  std::array<bool, 256> space{}, punct{};
  LoadSymbolVoc(testing::DataPath("gra/sym.voc"), space, punct, hyphens_);
  EXPECT_TRUE(hyphens_['-']);
  EXPECT_TRUE(space[0xA0]);
  EXPECT_TRUE(punct[0xAB]);      // «
  EXPECT_FALSE(hyphens_[0x97]);  // a dash stands between words, not inside one
  // An en dash joins like a hyphen and the joined text uses "-"; but only a
  // "-" part counts as the hyphen, so the dash is a word part without a
  // reading and neither joining rule gives the compound readings.
  EXPECT_EQ("кошка-мышка ДЕ1&2{кошка(га -) ДЕ1 – ДЕ1 ДЕ2 мышка(га +) ДЕ2}",
            Show(Analyse(Cp("кошка–мышка"))));
}

TEST_F(WordAnalysisTest, AmbiguityReport) {
  std::ostringstream out;
  printAmbiguousDeftongs(out, vocabulary_, {0, 3}, {1});
  EXPECT_EQ(Cp("========== ambiguous report ==========\n"
               "nonambiguous deftong number: 2\n"
               "  га\n"
               "  на\n"
               "\n"
               "ambiguous deftong number: 1\n"
               "  ка\n"),
            out.str());
}

}  // namespace
}  // namespace morphology
