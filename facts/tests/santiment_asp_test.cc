// Aspect sentiment over hand-written PLM (the dictionaries match lemmas),
// with the committed hand-made "SantimentAsp" folder: phrase weights,
// operators, questions, repeated phrases, the nearest sentiment of an
// unweighted aspect word, and the sums per aspect, group and document.
#include "facts/santiment_asp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "dictionaries/text_entry_list.h"
#include "facts/tests/plm_text.h"

namespace facts {
namespace {

using core::Cp;
namespace fs = std::filesystem;

// The committed folder with the grammatical table and the stop words the
// vocabulary build adds; Ini replaces "sant.ini" when given.
std::string AspFolder(const core::testing::TempDir& Dir, const std::string& Name,
                      const std::string& Ini = "") {
  const std::string to = Dir / Name;
  fs::copy(std::string(VOSTREL_SOURCE_DIR) + "/facts/vocab/SantimentAsp", to);
  fs::copy_file(std::string(VOSTREL_SOURCE_DIR) + "/morphology/data/AGRAMTAB.TAB",
                to + "/AGRAMTAB.TAB");
  fs::copy_file(std::string(VOSTREL_SOURCE_DIR) + "/shingles/data/stopwords_ru.txt",
                to + "/stopwords.txt");
  if (!Ini.empty()) std::ofstream(to + "/sant.ini", std::ios::trunc) << Ini;
  return to;
}

// "group TEStr weight [text] {ConcStr} (DopInfo)" per entry, in list order.
std::string Entries(TSantimentAsp& A, const std::vector<std::string>& Words) {
  core::TStringList lines;
  lines.SetText(testing::PlmText(Words));
  const core::TPLMFile p(lines, 5);
  dictionaries::TTextEntryList l;
  A.ProcPLM(p, l);
  std::string out;
  for (int32_t i = 0; i < l.Count(); ++i) {
    const dictionaries::TTextEntry e = l.GetItems(i);
    char w[32];
    std::snprintf(w, sizeof w, "%.4g", e.Weight);
    std::string line = std::to_string(e.GroupId) + " " + e.TEStr + " " + w;
    if (e.GroupId == 301 || e.GroupId == 302 || e.GroupId == 303)
      line += " [" + core::Trim(p.GetSentText(e.BegPLMIndex, e.EndPLMIndex)) + "]";
    if (!e.ConcStr.empty()) line += " {" + e.ConcStr + "}";
    if (!e.DopInfo.empty()) line += " (" + e.DopInfo + ")";
    out += core::AnsiToUtf8(line) + "\n";
  }
  return out;
}

class SantimentAspTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new core::testing::TempDir();
    asp_ = new TSantimentAsp(AspFolder(*dir_, "a"));
    near_ = new TSantimentAsp(AspFolder(*dir_, "b", "asp_dist=5\n"));
  }
  static void TearDownTestSuite() {
    delete asp_;
    delete near_;
    delete dir_;
  }
  static inline core::testing::TempDir* dir_ = nullptr;
  static inline TSantimentAsp* asp_ = nullptr;
  static inline TSantimentAsp* near_ = nullptr;
};

TEST_F(SantimentAspTest, Vocabulary) {
  EXPECT_DOUBLE_EQ(asp_->UnrealFactor(), 0.5);
  EXPECT_EQ(asp_->AspDist(), 10);
  EXPECT_EQ(near_->AspDist(), 5);
  std::vector<std::string> names;
  for (const std::string& n : asp_->AspectNames()) names.push_back(core::AnsiToUtf8(n));
  EXPECT_EQ(names, (std::vector<std::string>{"батарея", "доставка", "камера", "цена", "экран"}));
  // Groups by name; "Прочее" names no known aspect: it has lines but no pairs.
  const auto& groups = asp_->Groups();
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(core::AnsiToUtf8(groups[0].Name), "Прочее");
  EXPECT_TRUE(groups[0].HasPairs);
  EXPECT_TRUE(groups[0].Pairs.empty());
  EXPECT_EQ(core::AnsiToUtf8(groups[2].Name), "Телефон");
  // 2, 1 and an unweighted third (1/3) divided by their sum.
  ASSERT_EQ(groups[2].Pairs.size(), 3u);
  EXPECT_NEAR(groups[2].Pairs[0].first, 0.6, 1e-9);
  EXPECT_EQ(groups[2].Pairs[0].second, 4);
  EXPECT_NEAR(groups[2].Pairs[1].first, 0.3, 1e-9);
  EXPECT_NEAR(groups[2].Pairs[2].first, 0.1, 1e-9);
  EXPECT_EQ(asp_->AspectGroups(), (std::vector<int32_t>{2, 1, 2, 1, 2}));
}

TEST_F(SantimentAspTest, OperatorAspectGroupAndDocument) {
  // The operator (1.5) before "отличный" (2) makes one phrase of 3 that
  // starts at the operator; "экран" takes its weight.
  EXPECT_EQ(Entries(*asp_, {"Очень/ОЧЕНЬ", "отличный/ОТЛИЧНЫЙ", "экран/ЭКРАН", "."}),
            "301 + 3 [Очень отличный] (ОЧЕНЬ ОТЛИЧНЫЙ)\n"
            "306 @ 3 (Freq=1,FreqPlus=1,FreqMinus=0,Freq0=0)\n"
            "303 + 2 [отличный]\n"
            "302 экран 3 [экран]\n"
            "304 экран 3 {((SumWt = 3) / (SumFreq = 1)) * (Min(1,...) = 1)} "
            "(Freq=1,FreqPlus=1,FreqMinus=0,Freq0=0)\n"
            "304 @ 3 {+} (Freq=1,FreqPlus=1,FreqMinus=0,Freq0=0)\n"
            "305 Телефон 3 {экран (3 * 0.6)\r\n} (\"Items=4,0,2\",Freq=1,FreqPlus=1,FreqMinus=0,"
            "Freq0=0)\n");
}

TEST_F(SantimentAspTest, PhraseWeights) {
  struct Case {
    std::vector<std::string> words;
    const char* phrases;  // the 301 lines
  } cases[] = {
      // Joined across one separator: a positive then a negative word gives
      // the negative weight, a negative then a positive keeps the negative.
      {{"Хороший/ХОРОШИЙ", "ужасный/УЖАСНЫЙ", "."}, "301 - -2"},
      {{"Ужасный/УЖАСНЫЙ", "хороший/ХОРОШИЙ", "."}, "301 - -2"},
      {{"Яркий/ЯРКИЙ", "быстрый/БЫСТРЫЙ", "."}, "301 + 2"},
      // A negating operator turns the sign.
      {{"Не/НЕ", "плохой/ПЛОХОЙ", "."}, "301 + 1"},
      // A question halves (unreal_factor 0.5) unless it asks why.
      {{"Экран/ЭКРАН", "хороший/ХОРОШИЙ", "?"}, "301 + 0.5"},
      {{"Почему/ПОЧЕМУ", "экран/ЭКРАН", "хороший/ХОРОШИЙ", "?"}, "301 + 1"},
      // Conditional and doubting forms.
      {{"Экран/ЭКРАН", "был/БЫТЬ", "бы/БЫ", "хороший/ХОРОШИЙ", "."}, "301 + 0.5"},
      {{"Хорош/ХОРОШИЙ", "ли/ЛИ", "экран/ЭКРАН", "."}, "301 + 0.5"},
      // Three equal phrases get half their weight each, two keep theirs.
      {{"Хороший/ХОРОШИЙ", ",", "хороший/ХОРОШИЙ", ",", "хороший/ХОРОШИЙ", "."},
       "301 + 0.5|301 + 0.5|301 + 0.5"},
      {{"Хороший/ХОРОШИЙ", ",", "хороший/ХОРОШИЙ", "."}, "301 + 1|301 + 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phrases);
    const std::string out = Entries(*asp_, c.words);
    std::string got;
    size_t at = 0;
    while ((at = out.find("301 ", at)) != std::string::npos) {
      const size_t end = out.find(' ', out.find(' ', at + 4) + 1);
      got += (got.empty() ? "" : "|") + out.substr(at, end - at);
      at = end;
    }
    EXPECT_EQ(got, c.phrases) << out;
  }
}

TEST_F(SantimentAspTest, NearestSentimentWithinAspDist) {
  // "экран" stands six words after the phrase: within asp_dist 10, not 5.
  const std::vector<std::string> words = {"Хороший/ХОРОШИЙ", "и/И", "а/А", "б/Б", "в/В", "г/Г",
                                          "экран/ЭКРАН",     "."};
  EXPECT_NE(Entries(*asp_, words).find("302 экран 1 [экран]"), std::string::npos);
  EXPECT_NE(Entries(*near_, words).find("302 экран 0 [экран]"), std::string::npos);
  // Another sentence is never searched; the mention counts in Freq0.
  const std::string other =
      Entries(*asp_, {"Хороший/ХОРОШИЙ", "день/ДЕНЬ", ".", "|", "Экран/ЭКРАН", "есть/ЕСТЬ", "."});
  EXPECT_NE(other.find("302 экран 0 [Экран]"), std::string::npos) << other;
  EXPECT_NE(other.find("304 экран 0 {((SumWt = 0) / (SumFreq = 0.25)) * (Min(1,...) = 0)} "
                       "(Freq=1,FreqPlus=0,FreqMinus=0,Freq0=1)"),
            std::string::npos)
      << other;
  // A weighted aspect word is a sentiment phrase itself and a source.
  const std::string weighted = Entries(*asp_, {"Дорого/ДОРОГО", "и/И", "доставка/ДОСТАВКА", "."});
  EXPECT_NE(weighted.find("302 доставка -1"), std::string::npos) << weighted;
}

TEST_F(SantimentAspTest, NoAspectsStillGivesTheDocumentTotal) {
  // ("день" is a stop word: it joins the phrase with weight 0.)
  EXPECT_EQ(Entries(*asp_, {"Хороший/ХОРОШИЙ", "день/ДЕНЬ", "."}),
            "303 + 1 [Хороший]\n"
            "301 + 1 [Хороший день] (ХОРОШИЙ ДЕНЬ)\n"
            "306 @ 1 (Freq=1,FreqPlus=1,FreqMinus=0,Freq0=0)\n");
  EXPECT_EQ(Entries(*asp_, {"Тишина/ТИШИНА", "."}),
            "306 @ 0 (Freq=0,FreqPlus=0,FreqMinus=0,Freq0=0)\n");
}

TEST(SantimentAspFilesTest, BrokenFolders) {
  core::testing::TempDir dir;
  const std::string good = AspFolder(dir, "good");
  for (const char* missing : {"pos.txt", "neg.txt", "OPERATORS.txt", "free.txt", "stopwords.txt",
                              "sant.ini", "aspects_words.txt", "aspect_rubr.txt", "AGRAMTAB.TAB"}) {
    SCOPED_TRACE(missing);
    const std::string broken = dir / (std::string("no_") + missing);
    fs::copy(good, broken);
    fs::remove(broken + "/" + missing);
    EXPECT_THROW(TSantimentAsp{broken}, core::Exception);
  }
  // Weights that sum to zero cannot be normalised: the group is named.
  std::ofstream(good + "/aspect_rubr.txt", std::ios::trunc) << Cp("*Ноль\nэкран 1\nцена -1\n");
  try {
    TSantimentAsp a(good);
    FAIL() << "opened";
  } catch (const core::Exception& e) {
    EXPECT_NE(std::string(e.what()).find(Cp("Ноль")), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace facts
