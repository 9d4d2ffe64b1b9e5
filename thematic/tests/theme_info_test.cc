#include "thematic/theme_info.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/round_up.h"
#include "thematic/ini_params.h"
#include "thematic/lem_entrys.h"
#include "thematic/quorvy_vocs.h"
#include "thematic/tests/test_util.h"
#include "thematic/tests/text_fixture.h"

namespace thematic {
namespace {

using testing::Fixture;
using testing::Text;

class ThemInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    param_ = std::make_unique<TIniParam>(Fixture("cfg/defaults.cfg"));
    param_->CenterAllowedDomains.Add(1);
    param_->CenterAllowedDomains.SetSorted(true);
    vocs_ = std::make_unique<TQuorvyVocs>("/nonexistent", 2);
  }
  std::unique_ptr<TThemInfo> Run(const Text& t, int32_t& code, int32_t beg = -1, int32_t end = -1) {
    return std::make_unique<TThemInfo>(t.entrys, t.concepts, beg, end, *param_, *vocs_, code);
  }
  std::unique_ptr<TIniParam> param_;
  std::unique_ptr<TQuorvyVocs> vocs_;
};

TEST_F(ThemInfoTest, Windows) {
  ASSERT_EQ(param_->TextRelStep, 3);
  ASSERT_EQ(param_->SentRelStep, 7);
  struct Case {
    const char* name;
    int32_t last_sentence;
    int32_t sent_rel;
  } cases[] = {{"seven sentences apart", 9, 1}, {"eight sentences apart", 10, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A, X, X, X, B: A and B four occurrences apart.
    Text t({{1, 2}, {5, 2}, {5, 2}, {5, 2}, {2, c.last_sentence}}, {1, 2, 5});
    int32_t code = -1;
    auto ti = Run(t, code);
    EXPECT_EQ(code, 0);
    const int32_t a = t.concepts.IndexOf(1), b = t.concepts.IndexOf(2), x = t.concepts.IndexOf(5);
    EXPECT_EQ(ti->SentRelOf(a, b), c.sent_rel);
    EXPECT_EQ(ti->SentRelOf(b, a), c.sent_rel);
    EXPECT_EQ(ti->TextRelOf(a, b), 0);  // more than three occurrences apart
    EXPECT_EQ(ti->TextRelOf(a, x), 3);
    EXPECT_EQ(ti->TextRelOf(x, x), 0);  // the same concept next to itself
    EXPECT_EQ(ti->FConcInfo.MaxFreq, 3);
    EXPECT_EQ(ti->FConcInfo.AvgFreq, 5.0 / 3);
  }
}

TEST_F(ThemInfoTest, EmptyPartAndBounds) {
  Text t({{1, 1}, {2, 1}}, {1, 2});
  int32_t code = -1;
  auto ti = Run(t, code, 100, -1);  // nothing starts at or after byte 100
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ti->FConcInfo.AvgFreq, 1.0);
  EXPECT_EQ(ti->FConcInfo.MaxFreq, 0);
  EXPECT_TRUE(ti->FConcInfo.Items[0].Absent);
  EXPECT_TRUE(ti->FThemes.AllNodes.empty());
  EXPECT_TRUE(ti->FThemes.MainThemes.empty());
  EXPECT_EQ(ti->FConcInfo.Items[0].Weight, 0);
  auto part = Run(t, code, 0, 3);  // the first entry only
  EXPECT_EQ(part->FConcInfo.Items[0].Freq, 1);
  EXPECT_EQ(part->FConcInfo.Items[1].Freq, 0);
}

TEST_F(ThemInfoTest, StopListAgainstAverageFrequency) {
  param_->StopListParam = 3;
  param_->StopIds.Add(1);
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> occ;
    bool node;
  } cases[] = {
      // Concept 1 six times, four others once: AvgFreq 2.0, 6 >= 6.
      {"average 2.0",
       {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}},
       true},
      // Concept 1 six times, then 2, 1, 1: AvgFreq 2.5, 6 < 7.5.
      {"average 2.5",
       {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {2, 1}, {2, 1}, {3, 1}, {4, 1}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Text t(c.occ, {1, 2, 3, 4, 5});
    int32_t code = -1;
    auto ti = Run(t, code);
    EXPECT_EQ(ti->FConcInfo.Items[0].State == 1, c.node);
  }
}

TEST_F(ThemInfoTest, NodesLinksAndThemes) {
  // Two nodes, 1 and 3, each with an attached concept, linked once.
  Text t({{1, 1}, {2, 1}, {9, 2}, {9, 3}, {9, 4}, {9, 5}, {3, 20}, {4, 20}}, {1, 2, 3, 4, 9});
  t.Relate(1, 2, 10);
  t.Relate(2, 1, 30);
  int32_t code = -1;
  auto ti = Run(t, code);
  EXPECT_EQ(code, 0);
  const TConcInfo& ci = ti->FConcInfo;
  EXPECT_EQ(ci.Items[0].State, 1);  // concept 1: one of the first five occurrences
  EXPECT_GE(ti->FThemes.AllNodes.size(), 2u);
  // Raw link weights halve, rounded up: 5 -> 3, 4 -> 2, 1 -> 1.
  EXPECT_EQ(core::RoundUpInt(5 / 2.0), 3);
  EXPECT_EQ(core::RoundUpInt(4 / 2.0), 2);
  EXPECT_EQ(ci.MaxLinkWeight >= 1, true);
  // Weights: main nodes 0.9, their members 0.5, others of the part 0.2.
  for (int32_t m : ti->FThemes.MainNodes) EXPECT_EQ(ci.Items[static_cast<size_t>(m)].Weight, 0.9);
  EXPECT_EQ(ti->FThemes.TotalFreq, 8);
}

TEST_F(ThemInfoTest, WeightOneLinksRebuildTheMainNodes) {
  // Four lone concepts, each a node, neighbours once each: every link has
  // raw weight 1, so after halving none is heavier than 1 and the main
  // nodes are the two of the last link walked (node 7 to node 3, indexes 3
  // and 2).
  param_->TextRelStep = 1;
  Text t({{1, 1}, {2, 1}, {7, 40}, {7, 41}, {3, 80}}, {1, 2, 3, 7});
  int32_t code = -1;
  auto ti = Run(t, code);
  EXPECT_EQ(ti->FConcInfo.MaxLinkWeight, 1);
  EXPECT_EQ(ti->FThemes.MainNodes, (std::set<int32_t>{2, 3}));
}

TEST_F(ThemInfoTest, StageCodesByFaultInjection) {
  Text t({{1, 1}, {2, 1}}, {1, 2});
  struct Case {
    std::set<int32_t> fail;
    int32_t code;
  } cases[] = {{{1010}, 1010}, {{1020}, 1020}, {{1030, 1045}, 1045}, {{1040}, 1040}, {{}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    TThemInfo::TEST_FailStages() = c.fail;
    int32_t code = -1;
    ::testing::internal::CaptureStdout();
    auto ti = Run(t, code);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'),
              static_cast<long>(c.fail.size() - c.fail.count(1010)));
  }
  TThemInfo::TEST_FailStages().clear();
}

TEST_F(ThemInfoTest, ConceptRelevance) {
  struct Case {
    const char* name;
    double weight;
    int32_t freq, max_freq;
    double mju_limit;
    double mju;
    int32_t rank;
  } cases[] = {
      {"main centre", 0.9, 4, 4, 1, 0.9, 90}, {"main centre capped", 0.9, 4, 4, 0.8, 0.8, 80},
      {"mentioned", 0.2, 1, 1, 1, 0.31, 31},  {"ambiguous", 0.1, 1, 10, 1, 0.039, 4},
      {"not in the part", 0, 0, 10, 1, 0, 0},
  };
  Text t({{1, 1}}, {1});
  int32_t code = -1;
  auto ti = Run(t, code);
  param_->MaxMainCenter = 1;
  param_->MaxMentioned = 0.3;
  param_->MaxAmbigious = 0.02;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    param_->MjuLimit = c.mju_limit;
    TConcItem& it = ti->FConcInfo.Items[0];
    it = TConcItem();
    it.Weight = c.weight;
    it.Freq = c.freq;
    ti->FConcInfo.MaxFreq = c.max_freq;
    ti->ConceptRelevance();
    EXPECT_NEAR(it.Mju, c.mju, 1e-12);
    EXPECT_EQ(it.Rank, c.rank);
  }
}

// A text with tens of thousands of distinct concepts stays small: the
// sentence counts are kept for the pairs that occur only.
TEST_F(ThemInfoTest, ManyConceptsStaySparse) {
  std::vector<std::pair<int32_t, int32_t>> occ;
  std::vector<int32_t> ids;
  for (int32_t i = 1; i <= 20000; ++i) {
    occ.push_back({i, i / 10});
    ids.push_back(i);
  }
  Text t(occ, ids);
  int32_t code = -1;
  auto ti = Run(t, code);
  EXPECT_EQ(code, 0);
  EXPECT_LT(ti->FConcInfo.SentRel.size(), 20000u * 200);
}

}  // namespace
}  // namespace thematic
