// Document sentiment, analytics and markers over PLM text from the real
// morphology library (skipped without VOSTREL_DICTS) with the committed
// hand-made lists, and over hand-written PLM where only lemmas matter.
#include "facts/santiment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "dictionaries/text_entry_list.h"
#include "facts/marker.h"
#include "facts/tests/plm_text.h"
#include "facts/tests/real_plm.h"

namespace facts {
namespace {

using core::Cp;
namespace fs = std::filesystem;

// A committed folder with the grammatical table and the stop words that
// the vocabulary build adds.
std::string ScorerFolder(const core::testing::TempDir& Dir, const std::string& Sub,
                         const std::string& Dicts) {
  const std::string to = testing::CopyVocabFolder(Dir, Sub, Dicts);
  fs::copy_file(std::string(VOSTREL_SOURCE_DIR) + "/shingles/data/stopwords_ru.txt",
                to + "/stopwords.txt");
  return to;
}

struct TEntry {
  int32_t Group;
  std::string Sign;
  double Weight;
  std::string Text;  // the words of the span, UTF-8
};

std::vector<TEntry> EntriesOf(const core::TPLMFile& P, const dictionaries::TTextEntryList& L) {
  std::vector<TEntry> out;
  for (int32_t i = 0; i < L.Count(); ++i) {
    const dictionaries::TTextEntry e = L.GetItems(i);
    const bool doc = e.GroupId == kSantimentDocGroup || e.GroupId == kAnalyticsDocGroup;
    const std::string span = doc ? "" : P.GetSentText(e.BegPLMIndex, e.EndPLMIndex);
    out.push_back({e.GroupId, e.TEStr, e.Weight, core::AnsiToUtf8(core::Trim(span))});
  }
  return out;
}

class SantimentTest : public testing::ExtractorSuite<TSantiment> {
 protected:
  static void SetUpTestSuite() {
    OpenSuite([](const core::testing::TempDir& Dir, const std::string& Dicts) {
      analytics_ = new TAnalytics(ScorerFolder(Dir, "Analytics", Dicts));
      return new TSantiment(ScorerFolder(Dir, "Santiment", Dicts));
    });
  }
  static void TearDownTestSuite() {
    delete analytics_;
    analytics_ = nullptr;
    ExtractorSuite::TearDownTestSuite();
  }
  static std::vector<TEntry> Run(TPhraseScorer& S, const char* Utf8) {
    const auto plm = Plm(Cp(Utf8));
    dictionaries::TTextEntryList l;
    S.ProcPLM(*plm, &l);
    return EntriesOf(*plm, l);
  }
  static inline TAnalytics* analytics_ = nullptr;
};

// "group sign weight [text]" lines, weights to 4 decimals.
std::string Shown(const std::vector<TEntry>& Entries) {
  std::string out;
  for (const TEntry& e : Entries) {
    char w[32];
    std::snprintf(w, sizeof w, "%.4f", e.Weight);
    out += std::to_string(e.Group) + " " + e.Sign + " " + w + " [" + e.Text + "]\n";
  }
  return out;
}

void ExpectEntries(const std::vector<TEntry>& Got, const std::vector<TEntry>& Want) {
  EXPECT_EQ(Shown(Got), Shown(Want));
}

TEST_F(SantimentTest, ClauseScores) {
  struct Case {
    const char* text;
    std::vector<TEntry> want;  // in list order, the document entry by its span
  } cases[] = {
      // An operator of weight 2 just before the phrase doubles it; the
      // entry spans the phrase only.
      {"Это очень хороший фильм.", {{195, "+", 0.5, ""}, {95, "+", 0.5, "хороший"}}},
      // Decimal weights with a comma and a point.
      {"Это провал.", {{195, "-", 0.375, ""}, {95, "-", 0.375, "провал"}}},
      {"Слегка скучный фильм.", {{195, "-", 0.125, ""}, {95, "-", 0.125, "скучный"}}},
      // Two phrases with one blank between form one group with their sum,
      // capped at 1.
      {"Фильм замечательный прекрасный, конец отличный.",
       {{195, "+", 1, ""}, {95, "+", 1, "замечательный прекрасный"}, {95, "+", 0.5, "отличный"}}},
      // Any hit joins a group, a stop word with its weight 0.
      {"Фильм хороший и красивый.", {{195, "+", 0.5, ""}, {95, "+", 0.5, "хороший и красивый"}}},
      // A negative phrase right after a positive one keeps the first weight.
      {"Фильм хороший плохой.", {{195, "+", 0.25, ""}, {95, "+", 0.25, "хороший плохой"}}},
      // Conditional clause: 0.4 of the weight.
      {"Если фильм хороший, приходите.", {{195, "+", 0.1, ""}, {95, "+", 0.1, "хороший"}}},
      {"Фильм был бы хороший.", {{195, "+", 0.1, ""}, {95, "+", 0.1, "хороший"}}},
      // A question gives nothing.
      {"Это хороший фильм?", {{195, "=", 0, ""}}},
      // An operator three words away has no effect.
      {"Мне очень долго показывали хороший фильм.",
       {{195, "+", 0.25, ""}, {95, "+", 0.25, "хороший"}}},
      // Clauses of one document add up.
      {"Фильм хороший, но конец ужасный.",
       {{195, "-", 0.25, ""}, {95, "+", 0.25, "хороший"}, {95, "-", 0.5, "ужасный"}}},
      {"Ничего особенного.", {{195, "=", 0, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExpectEntries(Run(*extractor_, c.text), c.want);
  }
}

TEST_F(SantimentTest, AnalyticsScores) {
  // The operator's distance runs from its first word to the group's last.
  ExpectEntries(Run(*analytics_, "Значительный рост прибыли."),
                {{185, "+", 1, ""}, {85, "+", 1, "рост прибыли"}});
  // A line without a weight is a phrase of weight 1 or -1.
  // ("остаться" is a stop word: it joins the group with weight 0.)
  ExpectEntries(
      Run(*analytics_, "Инвестиции ушли, инфляция осталась."),
      {{85, "+", 0.25, "Инвестиции"}, {185, "=", 0, ""}, {85, "-", 0.25, "инфляция осталась"}});
  ExpectEntries(Run(*analytics_, "Небольшой дефицит."),
                {{185, "-", 0.1875, ""}, {85, "-", 0.1875, "дефицит"}});
}

TEST_F(SantimentTest, NoEntriesWithoutAList) {
  const auto plm = Plm(Cp("Это очень хороший фильм."));
  extractor_->ProcPLM(*plm, nullptr);
  EXPECT_EQ(extractor_->OperDist(), 3);
}

// A scorer folder written by hand: files given as UTF-8 text.
void WriteFolder(const std::string& Folder,
                 const std::vector<std::pair<std::string, std::string>>& Files) {
  fs::create_directories(Folder);
  for (const auto& [name, text] : Files) std::ofstream(Folder + "/" + name) << Cp(text);
}

TEST(SantimentFilesTest, RequiredFilesAndWeights) {
  const std::string dicts = testing::DictsFolder();
  if (dicts.empty()) GTEST_SKIP() << "needs the grammatical table of VOSTREL_DICTS";
  core::testing::TempDir dir;
  const std::string folder = dir / "Santiment";
  WriteFolder(folder, {{"pos.txt", "хороший 2\nбез веса\n"},
                       {"neg.txt", "плохой -1,5\nужасный abc\nгрустный -100000\n"},
                       {"OPERATORS.txt", "очень 0.5\n"},
                       {"stopwords.txt", "и\n"},
                       {"sant.ini", "oper_dist=x\n"}});
  fs::copy_file(dicts + "/ru/AGRAMTAB.TAB", folder + "/AGRAMTAB.TAB");
  TSantiment s(folder);
  EXPECT_EQ(s.OperDist(), 3);  // no integer: the default
  const core::TPLMFile p = [] {
    core::TStringList lines;
    lines.SetText(testing::PlmText({"очень/ОЧЕНЬ", "плохой/ПЛОХОЙ", ".", "|", "ужасный/УЖАСНЫЙ",
                                    "без/БЕЗ", "веса/ВЕС", ".", "|", "грустный/ГРУСТНЫЙ", "."}));
    return core::TPLMFile(lines, 5);
  }();
  dictionaries::TTextEntryList l;
  s.ProcPLM(p, &l);
  // -1.5 x 0.5 = -0.75; unreadable weights and -100000 load nothing.
  ExpectEntries(EntriesOf(p, l), {{195, "-", 0.1875, ""}, {95, "-", 0.1875, "плохой"}});

  // Every list and the settings file must be there.
  for (const char* missing :
       {"pos.txt", "neg.txt", "OPERATORS.txt", "stopwords.txt", "sant.ini", "AGRAMTAB.TAB"}) {
    SCOPED_TRACE(missing);
    const std::string broken = dir / (std::string("broken_") + missing);
    fs::copy(folder, broken);
    fs::remove(broken + "/" + missing);
    EXPECT_THROW(TSantiment{broken}, core::Exception);
  }
  // Analytics reads "conf.ini" only when it is there.
  const std::string anl = dir / "Analytics";
  fs::copy(folder, anl);
  fs::remove(anl + "/sant.ini");
  EXPECT_EQ(TAnalytics(anl).OperDist(), 3);
  std::ofstream(anl + "/conf.ini") << "oper_dist=5\n";
  EXPECT_EQ(TAnalytics(anl).OperDist(), 5);
}

// Markers over hand-written PLM: the dictionary matches lemmas.
struct TMarkerSums {
  std::string Name, Sign, DopInfo;
  double Sum;
};

std::vector<TMarkerSums> MarkersOf(TMarker& M, const std::vector<std::string>& Words) {
  core::TStringList lines;
  lines.SetText(testing::PlmText(Words));
  const core::TPLMFile p(lines, 5);
  dictionaries::TTextEntryList l;
  M.ProcPLM(p, &l);
  std::vector<TMarkerSums> out;
  for (int32_t i = 0; i < l.Count(); ++i) {
    const dictionaries::TTextEntry e = l.GetItems(i);
    EXPECT_EQ(e.GroupId, kMarkerGroup);
    EXPECT_EQ(e.BegPLMIndex, 1);
    out.push_back({e.ConcStr, e.TEStr, e.DopInfo, e.Weight});
  }
  return out;
}

TEST(MarkerTest, SumsPerMarker) {
  core::testing::TempDir dir;
  const std::string folder = dir / "Markers";
  WriteFolder(folder, {{"markers.ini",
                        "politics=politics.txt\n economy = eco/economy.txt\n"
                        "=nameless.txt\nmissing=none.txt\npolitics=more.txt\n"
                        "up=../politics.txt\nabs=/etc/passwd\n"},
                       {"politics.txt", "президент 1\nкоррупция -2\nзакон 1.5\n"},
                       {"more.txt", "выборы 2\n"},
                       {"nameless.txt", "президент 7\n"}});
  fs::create_directories(folder + "/eco");
  std::ofstream(folder + "/eco/economy.txt") << Cp("кризис -2,5\nденьги\nрынок abc\n");
  ::testing::internal::CaptureStdout();
  TMarker m(folder);
  ::testing::internal::GetCapturedStdout();
  // "missing" has no file; ".." and absolute paths are refused; the second
  // "politics" line adds its file to the same marker.
  EXPECT_EQ(m.MarkerCount(), 2);
  const auto sums =
      MarkersOf(m, {"Президент/ПРЕЗИДЕНТ", "и/И", "выборы/ВЫБОРЫ", ",", "коррупция/КОРРУПЦИЯ", ",",
                    "кризис/КРИЗИС", "и/И", "деньги/ДЕНЬГИ", "рынок/РЫНОК", "abc/ABC"});
  ASSERT_EQ(sums.size(), 2u);
  // Entries in name order.
  EXPECT_EQ(sums[0].Name, "economy");
  EXPECT_EQ(sums[0].Sign, "-");
  EXPECT_DOUBLE_EQ(sums[0].Sum, -0.5);
  EXPECT_EQ(sums[0].DopInfo, "\"+=2\",\"-=-2.5\",\"+cnt=2\",\"-cnt=1\"");
  EXPECT_EQ(sums[1].Name, "politics");
  EXPECT_EQ(sums[1].Sign, "+");
  EXPECT_DOUBLE_EQ(sums[1].Sum, 1);
  EXPECT_EQ(sums[1].DopInfo, "\"+=3\",\"-=-2\",\"+cnt=2\",\"-cnt=1\"");

  // Without hits every marker still gets its entry.
  const auto none = MarkersOf(m, {"Тишина/ТИШИНА"});
  ASSERT_EQ(none.size(), 2u);
  EXPECT_EQ(none[0].Sign, "0");
  EXPECT_EQ(none[0].DopInfo, "\"+=0\",\"-=0\",\"+cnt=0\",\"-cnt=0\"");

  EXPECT_EQ(TMarker(dir / "nowhere").MarkerCount(), 0);
  EXPECT_DOUBLE_EQ(TMarker::ReadNumber("1,5", 0), 1.5);
  EXPECT_DOUBLE_EQ(TMarker::ReadNumber("x", -7), -7);
}

}  // namespace
}  // namespace facts
