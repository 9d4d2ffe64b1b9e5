/*
 * Feeds hand-made PLM text to LoadGraFile and a small table to LoadAgramTab, then compares the
 * tokens, tenses and error messages. In the token lists entry 0 is the header token and the last
 * token is not returned, so the cases close with an extra "." and look at entries from 1 on.
 * Expected Cyrillic goes through Cp, because the reader's strings hold Windows-1251 bytes.
 */
#include "style/plm_reader.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/testing/temp_dir.h"
#include "style/tests/plm_text.h"

namespace style {
namespace {

using core::Cp;

using test::kHeader;
using test::Line;

std::vector<SWord> Read(const std::string& plm) {
  std::vector<SWord> words;
  PlmInput in(plm);
  LoadGraFile(in, words, 0);
  return words;
}

// A set, so the comparisons check which descriptors a token has, not their order.
std::set<std::string> Cps(std::initializer_list<const char*> items) {
  std::set<std::string> out;
  for (const char* i : items) out.insert(Cp(i));
  return out;
}

// Without a reading part the final item of a line is dropped: "ЗПР КПР" leaves ЗПР, while the same
// КПР before "- ДОМ" stays. A number after СТС becomes a descriptor of its own.
TEST(PlmReader, DescriptorItems) {
  struct Case {
    const char* name;
    std::string line;
    std::set<std::string> descriptors;
    int32_t kind;
  } cases[] = {
      {"punctuation keeps no final item", Line(".", "1 53 1 ЗПР КПР"), Cps({"ЗПР"}), kKindPunct},
      {"word with reading", Line("Дом", "3 0 3 ЛЕ бб КПР  - ДОМ aa"), Cps({"ЛЕ", "бб", "КПР"}),
       kKindWord},
      {"sentence number split", Line("Дом", "3 0 3 ЛЕ Бб СТС 12  - ДОМ aa"),
       Cps({"ЛЕ", "Бб", "СТС", "12"}), kKindWord},
      {"separator", Line("\x81", "1 7 1 РЗД ПРБ"), Cps({"РЗД"}), kKindSeparator},
      {"number", Line("12", "2 0 2 ЦК  - 12 ??"), Cps({"ЦК"}), kKindNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<SWord> words = Read(kHeader + c.line + Line(".", "1 99 1 ЗПР"));
    // Header plus the token under test. ASSERT keeps the indexing below in range, but a failure
    // ends the whole test, not just this case.
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[1].descriptors, c.descriptors);
    EXPECT_EQ(words[1].kind, c.kind);
  }
}

// The second "Дом" line, set off by two blanks, adds readings to the token before it instead of
// starting a new one. The numbers "3 5 4" are length, offset and source length.
TEST(PlmReader, NumbersReadingsAndTheLastTokenDropped) {
  const std::string plm = kHeader + Line("Дом", "3 5 4 ЛЕ Бб  + ДОМ аавг") + "  " +
                          Line("Дом", "3 5 4 ЛЕ Бб  - ДОМА ааб") +
                          Line("стоит", "5 9 5 ЛЕ бб  - СТОЯТЬ кг") + Line(".", "1 14 1 ЗПР КПР");
  const std::vector<SWord> words = Read(plm);
  ASSERT_EQ(words.size(), 3u);  // four tokens; the last is never returned
  EXPECT_EQ(words[0].kind, kKindSeparator);
  EXPECT_EQ(words[0].offset, -1);
  const SWord& dom = words[1];
  EXPECT_EQ(dom.text, Cp("Дом"));
  EXPECT_EQ(dom.length, 3);
  EXPECT_EQ(dom.offset, 5);
  EXPECT_EQ(dom.sourceLength, 4);
  std::vector<std::string> readings;
  for (const SMorphInfo2& r : dom.readings)
    readings.push_back(std::string(1, r.mark) + " " + r.lemma + " " + r.code);
  // Codes are cut into pairs of letters, each with the mark and lemma of its line: "аавг" gives аа
  // and вг, and the odd "ааб" gives аа and a lone б.
  EXPECT_EQ(readings, (std::vector<std::string>{Cp("+ ДОМ аа"), Cp("+ ДОМ вг"), Cp("- ДОМА аа"),
                                                Cp("- ДОМА б")}));
  EXPECT_EQ(words[2].text, Cp("стоит"));
}

TEST(PlmReader, MalformedLinesAreReportedAndSkipped) {
  ::testing::internal::CaptureStderr();
  const std::vector<SWord> words =
      Read(kHeader + Line("Дом", "3 5 4 ЛЕ бб  - ДОМ аа") + Line("урл", "3 9 3 УРЛ") +
           Line("плохо", "x 9 3 ЛЕ") + Line(".", "1 14 1 ЗПР"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Both bad lines still take an entry: header, "Дом", "урл" and "плохо". The unknown type costs
  // only the kind, the unreadable number also the descriptors.
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[2].kind, kKindWord);  // kept from the token before
  EXPECT_EQ(words[2].descriptors, Cps({"УРЛ"}));
  EXPECT_TRUE(words[3].descriptors.empty());
  EXPECT_NE(err.find(Cp("unknown type: \"УРЛ\"\n")), std::string::npos) << err;
  EXPECT_NE(err.find("Wrong gra format: \""), std::string::npos) << err;
}

// Both tokens come after a word, so a kind carried over from the token before would show up as
// kKindWord. The empty error stream confirms that neither type is reported as unknown.
TEST(PlmReader, HashTagsAndMentionsAreKnownKindsAndNoWords) {
  ::testing::internal::CaptureStderr();
  const std::vector<SWord> words =
      Read(kHeader + Line("Дом", "3 5 4 ЛЕ бб  - ДОМ аа") + Line("#отпуск", "7 9 7 ХШТ") +
           Line("@друг", "5 17 5 ФЛВ") + Line(".", "1 22 1 ЗПР"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[2].kind, kKindHashTag);
  EXPECT_EQ(words[3].kind, kKindMention);
  EXPECT_EQ(words[2].descriptors, Cps({"ХШТ"}));
  EXPECT_EQ(err, "");
}

TEST(PlmReader, EmptyAndCarriageReturns) {
  EXPECT_TRUE(Read("").empty());
  // The header is here also the last token, so nothing is returned.
  EXPECT_TRUE(Read(kHeader).empty());
  const std::vector<SWord> words =
      Read(kHeader + "\r\n" + Line("а", "1 0 1 ЛЕ бб  - А яг\r") + Line(".", "1 1 1 ЗПР"));
  // The bare "\r\n" line takes entry 1, which puts "а" at 2; the "\r" ending its own line must not
  // become part of the code.
  ASSERT_EQ(words.size(), 3u);
  ASSERT_EQ(words[2].readings.size(), 1u);
  EXPECT_EQ(words[2].readings[0].code, Cp("яг"));
}

TEST(AgramTab, TensesOfVerbLinesUpToTheFirstStar) {
  core::testing::TempDir dir;
  const std::string path = dir.Write("AGRAMTAB.TAB", Cp("кб V Г нс,нст,1л,ед\n"
                                                        "кз V Г нс,прш,мр,ед\n"
                                                        "аа N С мр,нст\n"
                                                        "лб V Г св,буд,1л\n"
                                                        "ка V Г нс,инф\n"
                                                        "кб V Г нс,прш\n"
                                                        "*\n"
                                                        "мм V Г нс,нст\n"));
  TenseTable tenses;
  ASSERT_TRUE(LoadAgramTab(path, tenses));
  // The later "кб" line replaces the earlier one, so present turns into past. "аа" is no verb
  // line, "ка" names no tense and "мм" stands after the star, so none of them gets an entry.
  EXPECT_EQ(tenses, (TenseTable{{Cp("кб"), kPast}, {Cp("кз"), kPast}, {Cp("лб"), kFuture}}));

  TenseTable none;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(LoadAgramTab(dir / "missing.tab", none));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error opening file: " + (dir / "missing.tab") + "\n");

  TenseTable real;
  ASSERT_TRUE(
      LoadAgramTab(std::string(VOSTREL_SOURCE_DIR) + "/morphology/data/AGRAMTAB.TAB", real));
  // In the real table "кб" is present; the past above comes only from the repeated line in the
  // small one.
  EXPECT_EQ(real.at(Cp("кб")), kPresent);
  EXPECT_EQ(real.at(Cp("кз")), kPast);
}

}  // namespace
}  // namespace style
