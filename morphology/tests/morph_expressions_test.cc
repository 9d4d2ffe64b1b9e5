// The user dictionary (etc/user.txt) and the expression list (ru/OBOR.dic)
// through a whole engine, and the adjective-noun agreement test.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/cp1251.h"
#include "morphology/internal/vocab_file.h"
#include "morphology/morph.h"
#include "morphology/tests/engine_fixture.h"

namespace morphology {
namespace {

using core::AnsiToUtf8;
using core::Cp;
using testing::EngineFixture;
using testing::LinesOf;
using testing::PlmLine;

// Readings and marks of the words of a run, in UTF-8: "word(MARK LEMMA CODE,...) descriptors",
// parts in braces.
std::string Words(CMorph& engine, const std::string& text) {
  std::vector<SLemma> tokens;
  engine.tokenizer.process(text, tokens);
  engine.processSentences(tokens);
  engine.processUpperCase(tokens);
  std::vector<SCompound> compounds;
  engine.ProcessTokens(tokens, compounds);
  engine.ProcessExpression(compounds);
  auto show = [&](const SLemma& t) {
    std::string out = AnsiToUtf8(t.text);
    if (!t.readings.empty() && t.kind == kKindRuWord) {
      out += "(";
      for (size_t i = 0; i < t.readings.size(); ++i) {
        const SMorphInfo& mi = t.readings[i];
        if (i > 0) out += ",";
        out += std::string(1, mi.mark) + " " +
               AnsiToUtf8(engine.vocabularyManager.getRuNormForm(UpperCase_win1251(t.text), mi)) +
               " " + AnsiToUtf8(engine.vocabularyManager.getRuDeftongDecode(mi.deftong));
      }
      out += ")";
    }
    for (const std::string& d : t.descriptors) {
      if (d != Cp("ИМ?")) out += " " + AnsiToUtf8(d);
    }
    return out;
  };
  std::string out;
  for (const SCompound& c : compounds) {
    if (c.kind == kKindSeparator || c.kind <= kKindSentenceEnd) continue;
    if (!out.empty()) out += " ";
    out += show(c);
    if (c.parts.empty()) continue;
    out += "{";
    for (size_t i = 0; i < c.parts.size(); ++i) out += (i > 0 ? " " : "") + show(c.parts[i]);
    out += "}";
  }
  return out;
}

// The warning lines of what loading wrote (missing optional files aside).
std::string Warnings(const std::string& errors) {
  std::istringstream in(errors);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.rfind("Warning", 0) == 0) out += line + "\n";
  }
  return out;
}

// User entries of КОТ in each case column (readings гб, гв, аб as markers).
std::string CaseEntries() {
  return PlmLine("кот", 0, "ЛЕ бб", "КОТ", "гб") + PlmLine("Пес", 0, "ЛЕ Бб", "ПЕС", "гв") +
         PlmLine("ЕЖ", 0, "ЛЕ ББ", "ЕЖ", "аб");
}

TEST(UserVocTest, CaseRuleOfTheEntries) {
  EngineFixture f(std::nullopt, CaseEntries());
  EXPECT_EQ("", Warnings(f.Load()));
  const struct {
    const char* word;
    const char* expected;
  } cases[] = {
      {"кот", "кот(* КОТ гб)"},  // lower-case entry: lower case
      {"Кот", "Кот(* КОТ гб)"},  // ... and capitalised
      {"КОТ", "КОТ"},            // ... not upper case
      {"пес", "пес"},            // capitalised entry: capitalised only
      {"Пес", "Пес(* ПЕС гв)"},
      {"ПЕС", "ПЕС"},
      {"еж", "еж"},  // upper-case entry: upper case only
      {"Еж", "Еж"},
      {"ЕЖ", "ЕЖ(* ЕЖ аб)"},
      {"кОт", "кОт"},  // mixed case never
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(c.expected, Words(f.engine(), Cp(c.word)));
  }
}

TEST(UserVocTest, CaseCheckOnItsOwn) {
  SLemma entry, token;
  const char* expected[4] = {"100", "110", "001", "000"};  // token case x entry case 0..2
  for (uint32_t t = 0; t < 4; ++t) {
    std::string got;
    for (uint32_t e = 0; e < 3; ++e) {
      entry.caseCode = e;
      token.caseCode = t;
      got += CMorph::userVocCaseCheck(entry, token) ? '1' : '0';
    }
    EXPECT_EQ(expected[t], got) << "token case " << t;
  }
}

// An entry replaces the dictionary's readings; the PLM text shows them with
// the '*' mark, and a word written in the file in capitals keys the same.
TEST(UserVocTest, EntryReplacesDictionaryReadingsInThePlmText) {
  EngineFixture f(std::nullopt, PlmLine("КОШКА", 0, "ЛЕ бб", "КОШАРА", "аа"));
  const std::string lines = LinesOf(f.Run(Cp("кошка")).plm, "кошка");
  EXPECT_EQ("кошка" + std::string(27, ' ') + "5 0 5 ЛЕ бб СТС1 КПР АБЗ1  * КОШАРА" +
                std::string(24, ' ') + "аа\n",
            lines);
}

std::string HyphenEntry() {
  return PlmLine("кто-то", 0, "ЛЕ бб", "КТО-ТО", "гв") +
         PlmLine("кто", 0, "ЛЕ бб", "КТО", "аа", true) + PlmLine("-", 3, "ЗПР", "", "", true) +
         PlmLine("то", 4, "ЛЕ бб", "ТО", "аб", true);
}

TEST(UserVocTest, HyphenatedEntry) {
  EngineFixture f(std::nullopt, HyphenEntry());
  EXPECT_EQ("", Warnings(f.Load()));
  // Joined by "-": every part takes its entry's readings.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ("кто-то(* КТО-ТО гв){кто(* КТО аа) - то(* ТО аб)}", Words(f.engine(), Cp("кто-то")));
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  // Joined by an en dash (a hyphen of gra/sym.voc): the compound finds the
  // entry, but the dash and the second word do not match their parts.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ("кто-то(* КТО-ТО гв){кто(* КТО аа)}", Words(f.engine(), Cp("кто–то")));
  EXPECT_EQ(Cp("Warning; unable to apply user voc: КТО-ТО\n"),
            ::testing::internal::GetCapturedStderr());
}

TEST(UserVocTest, EntryWithoutPartsMakesOneWord) {
  EngineFixture f(std::nullopt, PlmLine("кошки-мышки", 0, "ЛЕ бб", "ИГРА", "гб"));
  EXPECT_EQ("кошки-мышки(* ИГРА гб)", Words(f.engine(), Cp("кошки-мышки")));
}

TEST(UserVocTest, LoadingReportsDuplicatesAndMissingFile) {
  EngineFixture f(std::nullopt, PlmLine("кот", 0, "ЛЕ бб", "КОТ", "гб") +
                                    PlmLine("Кот", 0, "ЛЕ Бб", "КОТ", "гв"));
  EXPECT_EQ(Cp("Warning; multiple declaration in user voc: КОТ\n"), Warnings(f.Load()));
  EXPECT_EQ("Кот(* КОТ гб)", Words(f.engine(), Cp("Кот")));  // the first entry stays

  EngineFixture none;
  EXPECT_NE(std::string::npos, none.Load().find("Error occured opening file: " + none.dir().path() +
                                                "/etc/user.txt\n"));
  EXPECT_TRUE(none.engine().userVoc.empty());
}

// The library's own PLM output read back as a user dictionary: the first
// line is an entry without text and must not attach to sentence markers.
TEST(UserVocTest, OwnPlmOutputAsUserDictionary) {
  EngineFixture first;
  const std::string plm = first.Run(Cp("Кошка мышка.")).plm;
  EngineFixture f(std::nullopt, plm);
  EXPECT_EQ("", Warnings(f.Load()));
  EXPECT_EQ(1u, f.engine().userVoc.count(Cp("КОШКА")));
  const testing::RunResult r = f.Run(Cp("Кошка мышка."));
  EXPECT_EQ(plm.size(), r.plm.size());
  EXPECT_NE(std::string::npos, LinesOf(r.plm, "мышка").find("ЛЕ бб  * МЫШКА"));
}

TEST(ExpressionTest, Table) {
  const std::string obor =
      Cp("ОБОР=в течение\n"
         "ОБОР=в отношении\n"     // a second expression of «в»
         "ОБОР=потому   что\r\n"  // white space runs and CR LF
         "ОБОР=Так как\n"         // upper-cased
         "ОБОР=так же как\n"      // «так» already has an expression
         "ОБОР=впрочем\n"         // one word
         "ОБОР=, а\n"             // punctuation begins one
         "обор=кроме того\n"      // no prefix: ignored
         "ОБОР=в течение\n");     // a repeated line adds nothing
  EngineFixture f(obor);
  f.Load();
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"в течение дня", "в ОБ1 течение ОБ2 дня"},
      {"в отношении нас", "в ОБ1 отношении ОБ2 нас"},
      {"в\nтечение", "в ОБ1 течение ОБ2"},  // a line break is a separator
      {"в, течение", "в , течение"},        // a comma interrupts
      {"в течение", "в ОБ1 течение ОБ2"},
      {"в", "в"},  // the text ends first
      {"потому что так как", "потому ОБ1 что ОБ2 так ОБ1 как ОБ2"},
      {"ТАК КАК", "ТАК ОБ1 КАК ОБ2"},
      {"так же как", "так ОБ1 же как ОБ2"},
      {"впрочем, впрочем", "впрочем ОБ1 ОБ2 , впрочем ОБ1 ОБ2"},
      {"кроме того", "кроме того"},
      // The compound right after an expression does not begin another one.
      {"так как,так как", "так ОБ1 как ОБ2 , так ОБ1 как ОБ2"},
      {"потому что, а", "потому ОБ1 что ОБ2 , а"},
      {"потому что , а", "потому ОБ1 что ОБ2 , ОБ1 а ОБ2"},
      {"в течение.в течение", "в ОБ1 течение ОБ2 . в ОБ1 течение ОБ2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expected, Words(f.engine(), Cp(c.text)));
  }
  ASSERT_EQ(1u, f.engine().expressions.count(Cp("В")));
  EXPECT_EQ(2u, f.engine().expressions.at(Cp("В")).size());
}

TEST(ExpressionTest, PrefixAloneAndMissingFile) {
  EngineFixture f(Cp("ОБОР=\n"));
  f.Load();
  ASSERT_EQ(1u, f.engine().expressions.count(""));
  EXPECT_TRUE(f.engine().expressions.at("").front().empty());
  EXPECT_NE(std::string::npos, f.Run("a").plm.find("a"));  // markers take it unseen

  EngineFixture none;
  EXPECT_NE(std::string::npos,
            none.Load().find("Error opening file: " + none.dir().path() + "/ru/OBOR.dic\n"));
}

// The project's own list: well-formed, and no line hidden behind an earlier
// one (the first expression of a first word that matches wins, so a longer
// expression must come before its own beginning).
TEST(ExpressionTest, ProjectListIsUsable) {
  std::string bytes;
  ASSERT_TRUE(internal::ReadVocabFile(testing::DataPath("ru/OBOR.dic"), bytes));
  std::istringstream in(bytes);
  std::string line;
  std::vector<std::vector<std::string>> seen;
  int lines = 0;
  while (std::getline(in, line)) {
    SCOPED_TRACE(AnsiToUtf8(line));
    ++lines;
    ASSERT_EQ(0u, line.find(Cp("ОБОР="))) << "every line holds an expression";
    const std::vector<std::string> words = internal::SplitWords(line.substr(5));
    ASSERT_GE(words.size(), 2u);
    for (const std::string& w : words) {
      EXPECT_EQ(std::string::npos, w.find_first_of("\xB8\xA8")) << "ё never reaches a lookup";
    }
    for (const auto& earlier : seen) {
      const bool prefix = earlier.size() <= words.size() &&
                          std::equal(earlier.begin(), earlier.end(), words.begin());
      EXPECT_FALSE(prefix) << "hidden behind an earlier line";
    }
    seen.push_back(words);
  }
  EXPECT_GT(lines, 50);
}

TEST(AgreementTest, AdjectiveAndNoun) {
  CMorph morph;
  morph.vocabularyManager.loadAgramtab(testing::DataPath("AGRAMTAB.TAB"));
  auto reading = [&](const char* code) {
    SMorphInfo mi;
    mi.deftong = static_cast<uint16_t>(
        morph.vocabularyManager.getEncode(Cp(code), morph.vocabularyManager.ruDeftongEncode,
                                          morph.vocabularyManager.ruDeftongDecode));
    return mi;
  };
  const struct {
    const char* adjective;
    const char* noun;
    bool agree;
  } cases[] = {
      {"йа", "аа", true},      // мр ед им
      {"йаяв", "аагб", true},  // only the first code counts
      {"йж", "га", true},      // жр ед им
      {"йа", "га", false},     // gender
      {"йб", "аа", false},     // case
      {"йа", "аж", false},     // number
      {"йт", "аж", true},      // a plural adjective has no gender
      {"аа", "йа", false},     // the order matters
      {"йа", "ка", false},     // a verb
      {"йа", "", false},       // no code
      {"ЯЯ", "аа", false},     // not in the table
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.adjective) + " " + c.noun);
    EXPECT_EQ(c.agree, morph.Agreement(reading(c.adjective), reading(c.noun)));
  }
}

}  // namespace
}  // namespace morphology
