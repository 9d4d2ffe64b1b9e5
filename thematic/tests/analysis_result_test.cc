// The last stages of the analysis: concept trees, annotation, thematic
// annotation and key words, on hand-made texts with the analysis fields set
// by hand where a case needs them.
#include <gtest/gtest.h>

#include <memory>

#include "thematic/ini_params.h"
#include "thematic/lem_entrys.h"
#include "thematic/quorvy_vocs.h"
#include "thematic/tests/test_util.h"
#include "thematic/tests/text_fixture.h"
#include "thematic/theme_info.h"

namespace thematic {
namespace {

using testing::Fixture;
using testing::Text;
using testing::W;

class AnalysisResult : public ::testing::Test {
 protected:
  void SetUp() override {
    param_ = std::make_unique<TIniParam>(Fixture("cfg/defaults.cfg"));
    param_->CenterAllowedDomains.Add(1);
    param_->CenterAllowedDomains.SetSorted(true);
    param_->AllowedDomains.Add(1);
    param_->AllowedDomains.SetSorted(true);
    vocs_ = std::make_unique<TQuorvyVocs>(Fixture("vocs"), 0);
  }
  std::unique_ptr<TThemInfo> Run(const Text& t, int32_t& code) {
    return std::make_unique<TThemInfo>(t.entrys, t.concepts, -1, -1, *param_, *vocs_, code);
  }
  std::unique_ptr<TIniParam> param_;
  std::unique_ptr<TQuorvyVocs> vocs_;
};

TEST(TreeRank, Contributions) {
  struct Case {
    const char* name;
    int32_t rank;
    const char* value;
    TTreeWeights want;
  } cases[] = {
      {"direct kind 1", 60, "10", {54, 54, 0, 0}},
      {"indirect kind 1", 60, "11", {0, 0, 27, 27}},
      {"direct kind 2", 50, "20", {40, 40, 0, 0}},
      {"indirect kind 5", 50, "52", {0, 0, 13, 13}},
      {"direct kind 6", 95, "60", {57, 57, 0, 0}},
      {"kind 3 adds nothing", 60, "30", {0, 0, 0, 0}},
      {"a value without direction", 60, "1", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTreeWeights w;
    w.Add(c.rank, c.value);
    EXPECT_EQ(w.Dmax, c.want.Dmax);
    EXPECT_EQ(w.Dsum, c.want.Dsum);
    EXPECT_EQ(w.Imax, c.want.Imax);
    EXPECT_EQ(w.Isum, c.want.Isum);
  }
  TTreeWeights many;
  for (int i = 0; i < 3; ++i) many.Add(95, "10");  // 86 each: the highest stops at 95
  EXPECT_EQ(many.Dmax, 86);
  EXPECT_EQ(many.Dsum, 258);
}

TEST(TreeRank, Ranks) {
  struct Case {
    const char* name;
    TTreeWeights w;
    int32_t own;
    bool in_text;
    int32_t want;
  } cases[] = {
      {"a lone concept of the text keeps its rank", {}, 40, true, 40},
      {"outside, one direct member of rank 60", {54, 54, 0, 0}, 0, false, 38},
      {"in the text, one indirect member", {0, 0, 27, 27}, 30, true, 47},
      {"outside with indirect members only", {0, 0, 27, 27}, 0, false, 0},
      {"outside, direct and indirect", {54, 54, 12, 12}, 0, false, 38},
      {"never above 95", {95, 400, 95, 400}, 95, true, 95},
      {"never below its own rank", {10, 10, 0, 0}, 60, true, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TreeRank(c.w, c.own, c.in_text), c.want);
  }
}

TEST_F(AnalysisResult, TreesUnderMinAmbigious) {
  // 9001 (rank 60) and 9002 (rank 25) are concepts of the text; both relate
  // to 9003, which is not: 9001 directly, 9002 indirectly. 9002's kind-3
  // item to 9001 makes no member.
  ASSERT_EQ(vocs_->AddConcept(9001, "A", "a", "9003=10", 1), 9001);
  ASSERT_EQ(vocs_->AddConcept(9002, "B", "b", "9003=11,9001=30", 1), 9002);
  ASSERT_EQ(vocs_->AddConcept(9003, W("КОРЕНЬ"), "root", "", 1), 9003);
  Text t({{9001, 0}, {9002, 1}}, {9001, 9002});
  int32_t code = -1;
  auto ti = Run(t, code);
  ti->FConcInfo.Items[0].Rank = 60;
  ti->FConcInfo.Items[1].Rank = 25;
  struct Case {
    double min;
    std::vector<int32_t> roots, ranks, in_text;
  } cases[] = {
      {0, {9001, 9002, 9003}, {60, 25, 38}, {1, 1, 0}},
      {0.3, {9001, 9003}, {60, 38}, {1, 0}},
      {0.6, {9001, 9002, 9003}, {60, 25, 38}, {1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.min);
    param_->MinAmbigious = c.min;
    ti->MakeTrees(*vocs_);
    std::vector<int32_t> roots;
    for (const TConceptTree& tree : ti->FTrees) roots.push_back(tree.Id);
    EXPECT_EQ(roots, c.roots);
    EXPECT_EQ(ti->FTreeRanks, c.ranks);
    EXPECT_EQ(ti->FTreeInText, c.in_text);
  }
  const TConceptTree& root = ti->FTrees.back();
  EXPECT_EQ(root.Members, (std::map<int32_t, int32_t>{{9001, '0' * 10 + 1}, {9002, '1' * 10 + 1}}));
  EXPECT_EQ(ti->FTrees[0].Members, (std::map<int32_t, int32_t>{{9001, 0}}));
}

TEST_F(AnalysisResult, TreeStageFailureLeavesEmptyLists) {
  ASSERT_EQ(vocs_->AddConcept(9001, "A", "a", "x=10", 1), 9001);
  Text t({{9001, 0}}, {9001});
  int32_t code = -1;
  ::testing::internal::CaptureStdout();
  auto ti = Run(t, code);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 1060);
  EXPECT_EQ(out, std::string(kTreesError) + "\n");
  EXPECT_TRUE(ti->FTrees.empty());
  EXPECT_TRUE(ti->FTreeRanks.empty());
  EXPECT_TRUE(ti->FTreeInText.empty());
  // The later stages still ran: the annotation fell back to the first
  // sentence.
  EXPECT_EQ(ti->FAnnotation.Count, 0);  // the hand-made text has no sentences
}

// A sentence of exactly Length bytes: a capital, several words, padding.
std::string Sentence(size_t Length, const std::string& head = "Abc def ghi") {
  std::string s = head;
  while (s.size() < Length) s += 'x';
  s.resize(Length);
  return s;
}

class Annotation : public AnalysisResult {
 protected:
  // Sentence texts; theme concepts 1, 2, 3 (main themes 0, 1, 2, one
  // concept each) met in the sentences listed per concept.
  std::vector<int32_t> Choose(const std::vector<std::string>& sents,
                              const std::vector<std::vector<int32_t>>& themes_in,
                              std::vector<int32_t> mest = {}) {
    std::vector<std::pair<int32_t, int32_t>> occ;
    for (size_t k = 0; k < themes_in.size(); ++k)
      for (int32_t s : themes_in[k]) occ.push_back({static_cast<int32_t>(k + 1), s});
    Text t(occ, {1, 2, 3});
    for (const std::string& s : sents) t.entrys.FSentTexts.Add(s);
    mest.resize(sents.size(), 0);
    for (int32_t m : mest) t.entrys.FMestSents.Add(m);
    t.entrys.FHeaderSent = header_;
    t.entrys.FSentenceHeaderBeg = header_beg_;
    t.entrys.FSentenceHeaderEnd = header_end_;
    int32_t code = -1;
    auto ti = Run(t, code);
    ti->FThemes.MainThemes.clear();
    for (size_t k = 0; k < themes_in.size(); ++k)
      ti->FThemes.MainThemes.push_back({static_cast<int32_t>(k)});
    ti->MakeAnnotation();
    EXPECT_EQ(ti->FAnnotation.Count, static_cast<int32_t>(ti->FAnnotation.Sents.size()));
    return ti->FAnnotation.Sents;
  }
  int32_t header_ = -1, header_beg_ = -1, header_end_ = -1;
};

using Sents = std::vector<int32_t>;

TEST_F(Annotation, FallbackAndLimits) {
  const std::string s80 = Sentence(80);
  EXPECT_EQ(Choose({s80, s80, s80, s80, s80}, {}), (Sents{0, 1, 2}));
  EXPECT_EQ(Choose({"lower case only"}, {}), (Sents{0}));
  // A sentence joining two themes is preferred over one per theme.
  EXPECT_EQ(Choose({s80, s80, s80, s80}, {{0, 1}, {1, 2}}), (Sents{1}));
  // MaxAnno 300: 200 then 150 is refused; the first is taken even when long.
  param_->MaxAnno = 300;
  EXPECT_EQ(Choose({Sentence(200), Sentence(150), s80, s80}, {{0}, {1}}), (Sents{0}));
  EXPECT_EQ(Choose({Sentence(240), Sentence(60), s80, s80}, {{0}, {1}}), (Sents{0, 1}));
  param_->MaxAnno = 0;  // no limit
  EXPECT_EQ(Choose({Sentence(200), Sentence(150), s80, s80}, {{0}, {1}}), (Sents{0, 1}));
  // 50% of 240: 100 stays, 100 + 80 > 120 drops the rest.
  param_->MaxAnno = 50;
  param_->MaxAnnoPercent = true;
  EXPECT_EQ(Choose({Sentence(100), Sentence(80), Sentence(60), s80}, {{0}, {1}, {2}}), (Sents{0}));
}

TEST_F(Annotation, Exclusion) {
  param_->MaxLemInQuote = 4;
  param_->BadSentBeg.Add("Bad ");
  param_->BadSentEnd.Add(" end");
  param_->BadSentPosl.Add("middle");
  const std::string s80 = Sentence(80);
  struct Case {
    const char* name;
    std::string text;
    bool eligible;
  } cases[] = {
      {"plain", s80, true},
      {"250 characters", Sentence(250), true},
      {"251 characters", Sentence(251), false},
      {"lower-case start", "abc def ghi", false},
      {"Cyrillic capital", W("Банк выдал кредит"), true},
      {"Cyrillic small", W("банк выдал кредит"), false},
      {"one quote", "Abc \"def ghi jkl", false},
      {"four quoted words", "Abc \"one two three four\" ghi", true},
      {"five quoted words", "Abc \"one two three four five\" ghi", false},
      {"angle quotes, five words", "Abc \xABone two three four five\xBB ghi", false},
      {"two words", "Abc def", false},
      {"three words", "Abc def g", true},
      {"bad beginning", "Bad abc def", false},
      {"bad end", "Abc def end", false},
      {"bad inside", "Abc middle def", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The theme stands in sentence 3 only: chosen when eligible, else the
    // first three sentences.
    EXPECT_EQ(Choose({s80, s80, s80, c.text}, {{3}}), c.eligible ? Sents{3} : (Sents{0, 1, 2}));
  }
}

TEST_F(Annotation, Header) {
  const std::string s80 = Sentence(80);
  header_ = 3;
  EXPECT_EQ(Choose({s80, s80, s80, s80}, {{3}}), (Sents{0, 1, 2}));
  header_ = 0;
  header_beg_ = 2;
  header_end_ = 3;
  param_->AddHeaderInAnnotation = false;
  EXPECT_EQ(Choose({s80, s80, s80, s80}, {{3}}), (Sents{0, 1, 2}));
  param_->AddHeaderInAnnotation = true;
  EXPECT_EQ(Choose({s80, s80, s80, s80}, {{3}}), (Sents{3}));
}

TEST_F(Annotation, DependentChains) {
  const std::string s80 = Sentence(80);
  const std::vector<std::string> six(6, s80);
  // 4 and 5 lean on the sentence before; the theme in 5 brings 3 and 4.
  EXPECT_EQ(Choose(six, {{5}}, {0, 0, 0, 0, 1, 1}), (Sents{3, 4, 5}));
  param_->MaxSentWithMestSent = 1;
  EXPECT_EQ(Choose(six, {{5}}, {0, 0, 0, 0, 1, 1}), (Sents{0, 1, 2}));
  param_->MaxSentWithMestSent = 2;
  // Two themes in one dependent sentence: the pair pass takes the chain.
  EXPECT_EQ(Choose(six, {{5}, {5}}, {0, 0, 0, 0, 1, 1}), (Sents{3, 4, 5}));
  // A dependent sentence after an excluded one of more than one character
  // is excluded itself.
  EXPECT_EQ(Choose({s80, s80, s80, s80, "lower case words", s80}, {{5}}, {0, 0, 0, 0, 0, 1}),
            (Sents{0, 1, 2}));
}

TEST_F(AnalysisResult, ThematicAnnotationLevels) {
  // Five heads: main node 0 (rank 80), local nodes 1..4 (60, 59, 20, 19).
  Text t({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}, {1, 2, 3, 4, 5});
  int32_t code = -1;
  auto ti = Run(t, code);
  auto& items = ti->FConcInfo.Items;
  const int32_t ranks[] = {80, 60, 59, 20, 19};
  for (size_t i = 0; i < 5; ++i) {
    items[i] = TConcItem();
    items[i].Rank = ranks[i];
    items[i].Freq = 1;
  }
  ti->FThemes.MainNodes = {0};
  ti->FThemes.LocalNodes = {4, 3, 2, 1};
  items[0].Links = {1, 2, 3, 4};
  items[0].LinkWeights = {5, 3, 2, 1};  // maxLink 5
  items[1].Links = {0};
  items[1].LinkWeights = {3};
  items[2].Links = {0, 1};
  items[2].LinkWeights = {2, 1};
  items[3].Links = {0};
  items[3].LinkWeights = {1};
  ti->MakeThematicAnnotation();
  const TThematicAnnotation& ta = ti->FThematicAnnotation;
  ASSERT_EQ(ta.Count, 5);
  const std::vector<int32_t> levels = {4, 4, 3, 2, 1};
  const std::vector<std::vector<int32_t>> links = {{}, {3}, {2, 1}, {1, 0, 0}, {0, 0, 0, 0}};
  for (size_t r = 0; r < 5; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(ta.Items[r].Concepts.front(), static_cast<int32_t>(r));
    EXPECT_EQ(ta.Items[r].Level, levels[r]);
    EXPECT_EQ(ta.Items[r].LinkLevels, links[r]);
  }
  // maxLink 1: every link of weight 1 is the strongest.
  items[0].LinkWeights = {1, 1, 1, 1};
  ti->MakeThematicAnnotation();
  EXPECT_EQ(ti->FThematicAnnotation.Items[3].LinkLevels, (std::vector<int32_t>{3, 0, 0}));
}

TEST_F(AnalysisResult, ThematicAnnotationRowsAndMembers) {
  std::vector<std::pair<int32_t, int32_t>> occ;
  std::vector<int32_t> ids;
  for (int32_t id = 1; id <= 13; ++id) {
    occ.push_back({id, 0});
    ids.push_back(id);
  }
  Text t(occ, ids);
  int32_t code = -1;
  auto ti = Run(t, code);
  auto& items = ti->FConcInfo.Items;
  for (size_t i = 0; i < items.size(); ++i) {
    items[i] = TConcItem();
    items[i].Freq = 1;
    items[i].Rank = 50 - static_cast<int32_t>(i);
  }
  ti->FThemes.MainNodes.clear();
  ti->FThemes.LocalNodes.clear();
  for (int32_t h = 0; h < 10; ++h) ti->FThemes.LocalNodes.insert(h);
  // Head 0's members 11, 12, 13 with frequencies 1, 1, 2.
  items[0].RelIds = {11, 12, 13};
  items[12].Freq = 2;
  ti->MakeThematicAnnotation();
  ASSERT_EQ(ti->FThematicAnnotation.Count, 7);
  EXPECT_EQ(ti->FThematicAnnotation.Items[0].Concepts, (std::vector<int32_t>{0, 11, 12, 10}));
  // A local node goes in front of a main node of equal rank.
  items[1].Rank = items[0].Rank;
  ti->FThemes.LocalNodes = {1};
  ti->FThemes.MainNodes = {0};
  ti->MakeThematicAnnotation();
  EXPECT_EQ(ti->FThematicAnnotation.Items[0].Concepts.front(), 1);
  ti->FThemes.LocalNodes.clear();
  ti->FThemes.MainNodes.clear();
  ti->MakeThematicAnnotation();
  EXPECT_EQ(ti->FThematicAnnotation.Count, 0);
}

TEST_F(AnalysisResult, KeyWords) {
  Text t({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}, {1, 2, 3, 4, 5});
  t.concepts.FItems[0].Name = W("ЦЕНТРАЛЬНЫЙ БАНК");
  t.concepts.FItems[1].Name = W("БАНК, КРЕДИТ");
  t.concepts.FItems[2].Name = W("ОДИН ДВА ТРИ ЧЕТЫРЕ ПЯТЬ");
  t.concepts.FItems[3].Name = W("КРЕДИТ");
  t.concepts.FItems[4].Name = W("ЦЕНТРАЛЬНЫЙ БАНК");
  t.entrys.FItems[3].TextEntries[0].Name = W("ССУДА");
  int32_t code = -1;
  auto ti = Run(t, code);
  auto rows = [&](std::vector<std::vector<int32_t>> r) {
    ti->FThemes.MainThemes = std::move(r);
    ti->MakeKeyWords();
    std::vector<std::pair<std::string, int32_t>> got;
    for (int i = 0; i < ti->FKeyWords.Count(); ++i)
      got.push_back({ti->FKeyWords[i], ti->FKeyWordIds[static_cast<size_t>(i)]});
    return got;
  };
  using KW = std::vector<std::pair<std::string, int32_t>>;
  // A comma, or five words: the walk goes on to the next member.
  EXPECT_EQ(rows({{1, 2, 0}}), (KW{{W("ЦЕНТРАЛЬНЫЙ БАНК"), 1}}));
  EXPECT_EQ(rows({{1, 2}}), KW{});
  // Two themes picking the same string: one key word, the first id.
  EXPECT_EQ(rows({{4}, {0}}), (KW{{W("ЦЕНТРАЛЬНЫЙ БАНК"), 5}}));
  // A text-entry name of the KeyWordTE list is preferred.
  param_->KeyWordTE.Add(W("ССУДА"));
  param_->KeyWordTE.Sort();
  EXPECT_EQ(rows({{3}, {0}}), (KW{{W("ССУДА"), 4}, {W("ЦЕНТРАЛЬНЫЙ БАНК"), 1}}));
  // KeyWordConc limits the concepts.
  param_->KeyWordConc.Add(W("КРЕДИТ"));
  param_->KeyWordConc.Sort();
  EXPECT_EQ(rows({{0, 3}}), (KW{{W("ССУДА"), 4}}));
}

}  // namespace
}  // namespace thematic
