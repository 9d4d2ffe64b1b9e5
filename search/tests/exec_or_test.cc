/*
 * Runs TExec_OR nodes of different kinds over small in-memory streams and checks which documents
 * they yield, what each record holds and which positions can be walked. A node stands on its first
 * matching document as soon as it is built, so tests read the record before any Next, while the id
 * and position helpers drive the node to its end and leave it there. Most expectations are worked
 * out by hand; the tests with generated layouts compare the node with a brute-force answer
 * computed from the same operand lists.
 */
#include "search/exec_or.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "search/rank_formulas.h"
#include "search/tests/test_stream.h"

namespace search {
namespace {

using testing::Ids;
using testing::IdsWithPositions;
using testing::Positions;
using testing::Stream;
using testing::TestDoc;
using testing::TestPos;

using Docs = std::vector<TestDoc>;

// Operands are numbered from 1: the n-th is called "t" plus n in Describe and carries n as its
// NewFeatId, which the phrase and source tests rely on to tell operands apart.
TNearSearchResArr Args(std::vector<Docs> ops) {
  TNearSearchResArr arr;
  int n = 0;
  for (auto& d : ops) {
    ++n;
    arr.push_back(Stream("t" + std::to_string(n), std::move(d), n));
  }
  return arr;
}

// The defaults set no window limits and keep no source list. An AND or soft OR also gathers no
// positions with the default cp; tests that look at merged positions of these kinds pass one with
// CalcNear set.
std::unique_ptr<TExec_OR> Node(TExecType t, double stiffness, TNearSearchResArr arr,
                               TCalcParam cp = {}, int32_t pos_win = 0, int32_t sent_win = 0,
                               bool save_sources = false) {
  return std::make_unique<TExec_OR>(stiffness, std::move(arr), t, 1000, cp, pos_win, sent_win,
                                    save_sources);
}

// Docs at the given ids, each with one position 1.
Docs At(std::vector<int64_t> ids) {
  Docs d;
  for (int64_t id : ids) d.push_back({id, {{1}}});
  return d;
}

// Worked by hand: the weight is (0.6 + 0.4) / 2 = 0.5. Positions 10 to 12 span a window of 3,
// whose near rank is 1 / ln(3.72) = 0.7612, and the result is 1 * 0.5 + 0.5 * 0.7612 = 0.8806.
TEST(ExecOrTest, RankExampleOfTwoTermAnd) {
  TCalcParam cp;
  cp.CalcNear = true;
  cp.TFIDFAlpha = 1;
  cp.NearAlpha = 0.5;
  auto node = Node(TExecType::etAnd, 0, Args({{{7, {{10}}, 0.6}}, {{7, {{12}}, 0.4}}}), cp);
  ASSERT_FALSE(node->Eof());
  const TDocInfo& d = *node->GetCurrDoc();
  EXPECT_EQ(d.DocId, 7);
  EXPECT_DOUBLE_EQ(d.RankTFIDF, 0.5);
  EXPECT_EQ(d.MinWindow, 3);
  EXPECT_EQ(d.MinWinPos, 10);
  EXPECT_NEAR(d.RankNear, 0.76120, 1e-5);
  EXPECT_NEAR(d.RankRes, 0.88060, 1e-5);
  EXPECT_EQ(d.RankSrt, d.RankRes);
  EXPECT_EQ(d.ElemFeats, 2);
  EXPECT_EQ(d.FeatsFound, 2);
  EXPECT_EQ(d.PosCnt, 1);
  // An AND node reports the first position of its array.
  EXPECT_EQ(Positions(*node), "10");
}

TEST(ExecOrTest, RankFormulas) {
  EXPECT_NEAR(NearRank(2, 2, kNearWindowConst), 1 / std::log(2.72), 1e-12);
  EXPECT_NEAR(NearRank(2, 2, kNearWindowConst), 0.99937, 1e-5);
  // 0.52 is 0.6 * 0.6 + 0.4 * 0.4, the squares behind a sum of 1.0. Type 0 divides the sum by the
  // operand count; type 1 divides it by sqrt(2) * sqrt(0.52), about 1.02, which gives about 0.98.
  EXPECT_DOUBLE_EQ(TermWeightAggregate(1.0, 0.52, 2, 0), 0.5);
  EXPECT_NEAR(TermWeightAggregate(1.0, 0.52, 2, 1), 1.0 / (std::sqrt(2.0) * std::sqrt(0.52)),
              1e-12);
  // A document of zero ranks must weigh 0, although the type 1 quotient itself would be 0 / 0, a
  // NaN.
  EXPECT_EQ(TermWeightAggregate(0, 0, 2, 1), 0);
  EXPECT_NEAR(QuorumFactor(2, 3, 0.5, false), 0.02222, 1e-5);
  EXPECT_NEAR(QuorumFactor(2, 3, 0.5, true), 2.0 / 3, 1e-12);
  EXPECT_EQ(QuorumFactor(3, 3, 0.5, false), 1);
  // Stiffness 1 asks for no quorum, so even one operand of three keeps the full factor, just as
  // three of three do at stiffness 0.5.
  EXPECT_EQ(QuorumFactor(1, 3, 1.0, false), 1);
}

// The expected ids are written as the Ids helper prints them, separated by spaces; an empty string
// stands for a node that has no document at all.
struct IdsCase {
  const char* name;
  TExecType type;
  double stiffness;
  std::vector<Docs> ops;
  std::string expected;
};

TEST(ExecOrTest, DocumentAlignmentByKind) {
  // In the soft OR case four operands at stiffness 0.5 need two: documents 2, 3 and 4 are each
  // held twice, 1 and 5 only once. In the minus case 6 is held only by the subtracted operand and
  // so never shows up.
  const std::vector<IdsCase> cases = {
      {"and of three",
       TExecType::etAnd,
       0,
       {At({1, 2, 5, 9}), At({2, 5, 7, 9}), At({0, 5, 9, 11})},
       "5 9"},
      {"and with an empty operand", TExecType::etAnd, 0, {At({1, 2}), {}}, ""},
      {"and ends with the shortest", TExecType::etAnd, 0, {At({1, 2, 3}), At({3})}, "3"},
      {"or is the union", TExecType::etSoftOr, 1, {At({1, 5}), At({2, 5}), At({9})}, "1 2 5 9"},
      {"soft or needs two of four",
       TExecType::etSoftOr,
       0.5,
       {At({1, 2, 3}), At({2, 4}), At({3, 4}), At({5})},
       "2 3 4"},
      {"soft or of stiffness 0 is an and",
       TExecType::etSoftOr,
       0,
       {At({1, 2, 3}), At({2, 3, 4})},
       "2 3"},
      {"variant is the union", TExecType::etVariant, 1, {At({1, 5}), At({2, 5})}, "1 2 5"},
      {"first variant is the union", TExecType::etVarFirst, 1, {At({3}), At({1, 3})}, "1 3"},
      {"minus", TExecType::etMinus, 0.1, {At({1, 2, 3, 4, 8}), At({2, 4, 6})}, "1 3 8"},
      {"minus of nothing", TExecType::etMinus, 0.1, {At({1, 2}), {}}, "1 2"},
      {"non include is a union", TExecType::etNonIncludePos, 1, {At({1, 3}), At({2})}, "1 2 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto node = Node(c.type, c.stiffness, Args(c.ops));
    EXPECT_EQ(Ids(*node), c.expected);
    // After the end the node stays there, and First starts over.
    node->Next(0);
    EXPECT_TRUE(node->Eof());
    node->First();
    EXPECT_EQ(Ids(*node), c.expected);
  }
}

// The need is the operand count times (1 - stiffness), rounded up, and does not depend on
// documents, so empty operands will do: 3 * 0.5 = 1.5 becomes 2.
TEST(ExecOrTest, SoftOrNeedsCeilOfShare) {
  EXPECT_EQ(Node(TExecType::etSoftOr, 1, Args({{}, {}, {}}))->SoftOrNeedMinFeatCount(), 0);
  EXPECT_EQ(Node(TExecType::etSoftOr, 0.5, Args({{}, {}, {}, {}}))->SoftOrNeedMinFeatCount(), 2);
  EXPECT_EQ(Node(TExecType::etSoftOr, 0.5, Args({{}, {}, {}}))->SoftOrNeedMinFeatCount(), 2);
  // Stiffness 0 needs every operand, which is what an AND does, and the node reports itself as
  // one.
  EXPECT_EQ(Node(TExecType::etSoftOr, 0, Args({{}, {}}))->ExecType(), TExecType::etAnd);
}

// The need stays between 0 and one more than the operand count. With two operands a huge stiffness
// gives 0, a union, and a negative one gives 3, which no document can reach. NaN acts as a union
// too. Turning such values into a 32-bit integer without a range check would be undefined
// behaviour.
TEST(ExecOrTest, SoftOrStiffnessOutOfRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double stiffness;
    int32_t need;
    std::string ids;
  } cases[] = {
      {1e30, 0, "1 2 3"}, {2, 0, "1 2 3"}, {-1e30, 3, ""}, {-0.5, 3, ""}, {nan, 0, "1 2 3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stiffness);
    auto node = Node(TExecType::etSoftOr, c.stiffness, Args({At({1, 2}), At({2, 3})}));
    EXPECT_EQ(node->SoftOrNeedMinFeatCount(), c.need);
    EXPECT_EQ(Ids(*node), c.ids);
  }
}

TEST(ExecOrTest, SoftOrQuorumAndZones) {
  // Two of three operands on document 4 in zone 0; the third is in zone 1.
  for (bool by_cnt : {false, true}) {
    SCOPED_TRACE(by_cnt);
    TCalcParam cp;
    cp.CalcQuorumByCnt = by_cnt;
    auto node = Node(TExecType::etSoftOr, 0.5,
                     Args({{{4, {{3}}, 0.6}}, {{4, {{9}}, 0.3}}, {{4, {{1}}, 0.9, 1}}}), cp);
    ASSERT_FALSE(node->Eof());
    const TDocInfo& d = *node->GetCurrDoc();
    // FeatsFound counts operands on the document in whatever zone, ElemFeats only those in the
    // document's own zone. The third operand's rank stays out of the sum, which is (0.6 + 0.3) / 3
    // and not 1.8 / 3.
    EXPECT_EQ(d.FeatsFound, 3);
    EXPECT_EQ(d.ElemFeats, 2);
    EXPECT_EQ(d.FromZone, 0);
    EXPECT_NEAR(d.RankTFIDF, 0.9 / 3, 1e-12);
    // By count the factor is the plain share of operands found, 2 / 3; otherwise it is 0.1 * 2 /
    // 9, about 0.022, a far harder cut for the one operand missing from the zone.
    EXPECT_NEAR(d.RankQuorum, by_cnt ? 2.0 / 3 : 0.1 * 2 / 9, 1e-12);
    EXPECT_NEAR(d.RankRes, d.RankQuorum * d.RankTFIDF, 1e-12);
    // Without position gathering the window is the last positional
    // operand's own.
    EXPECT_EQ(d.MinWindow, 1);
    // 9 is the second operand's position; the third stands at 1, but in the other zone, and must
    // not set the window.
    EXPECT_EQ(d.MinWinPos, 9);
    EXPECT_EQ(d.RankNear, 0);
  }
}

TEST(ExecOrTest, SoftOrWithoutPositionsUsesNearConstantFour) {
  auto node = Node(TExecType::etSoftOr, 1, Args({{{4, {}}}, {{4, {}}}}));
  const TDocInfo& d = *node->GetCurrDoc();
  EXPECT_EQ(d.MinWindow, 2);
  // ln(6) is ln(4 + 2), the constant four plus the window. With positions the same window of 2
  // gives 1 / ln(2.72), so a document whose operands carry no positions ranks lower.
  EXPECT_NEAR(d.RankNear, 1 / std::log(6.0), 1e-12);
}

// The zone is 3 because the first operand is in it, although the second operand's zone has the
// lower number. That leaves one operand in the document's zone but two on the document.
TEST(ExecOrTest, UnionTakesZoneOfFirstOperandOnTheDocument) {
  auto node = Node(TExecType::etSoftOr, 1, Args({{{1, {{2}}, 0.5, 3}}, {{1, {{4}}, 0.5, 2}}}));
  EXPECT_EQ(node->GetCurrDoc()->FromZone, 3);
  EXPECT_EQ(node->GetCurrDoc()->ElemFeats, 1);
  EXPECT_EQ(node->GetCurrDoc()->FeatsFound, 2);
}

TEST(ExecOrTest, FirstVariantRank) {
  const double R = 0.9;
  // Document 5 is held by the first operand alone, the others start at 6 and 7. Its rank of 0.9 is
  // therefore cut to 2 * 0.9 / 3 = 0.6.
  auto node = Node(TExecType::etVarFirst, 1, Args({{{5, {{4}}, R}}, {{6, {{1}}}}, {{7, {{1}}}}}));
  ASSERT_EQ(node->GetCurrDoc()->DocId, 5);
  EXPECT_NEAR(node->GetCurrDoc()->RankTFIDF, 2 * R / 3, 1e-12);
  EXPECT_NEAR(node->GetCurrDoc()->RankRes, 2 * R / 3, 1e-12);
  EXPECT_EQ(node->GetCurrDoc()->FeatsFound, 1);
  EXPECT_EQ(Positions(*node), "4");
  // Held by all three: the largest rank.
  auto all = Node(TExecType::etVarFirst, 1,
                  Args({{{5, {{4}}, 0.2}}, {{5, {{1}}, 0.7}}, {{5, {{1}}, 0.4}}}));
  EXPECT_DOUBLE_EQ(all->GetCurrDoc()->RankRes, 0.7);
}

TEST(ExecOrTest, VariantMergesPositionsOnce) {
  auto node = Node(TExecType::etVariant, 1,
                   Args({{{1, {{3}, {5}}}, {2, {{8}}}}, {{1, {{4}, {5}, {9}}}, {3, {}}}}));
  // PosCnt counts position 5 for both operands, 2 + 3 = 5, while the walk reports it once and
  // gives four positions. Document 3 stays in the union even though it has none.
  EXPECT_EQ(node->GetCurrDoc()->PosCnt, 5);
  EXPECT_EQ(IdsWithPositions(*node), "1:3,4,5,9 2:8 3:");
}

// Expected strings have the form "id:pos,pos", with the documents separated by spaces.
struct PhraseCase {
  const char* name;
  std::vector<Docs> ops;
  std::string expected;
};

TEST(ExecOrTest, Phrase) {
  // The expected strings fit neighbours that stand at most one apart, in either direction: the
  // first case steps from 6 back to 5. In the overlapping case the second run starts at 6 and goes
  // 6, 6, 7; as equal neighbours are printed once, 5, 6, 7, 6, 6, 7 becomes 5,6,7,6,7.
  const std::vector<PhraseCase> cases = {
      {"adjacent", {{{1, {{5}}}}, {{1, {{6}}}}, {{1, {{5}}}}}, "1:5,6,5"},
      {"gap", {{{1, {{5}}}}, {{1, {{7}}}}}, ""},
      {"overlapping matches keep their order",
       {{{1, {{5}, {6}}}}, {{1, {{6}, {7}}}}, {{1, {{7}, {8}}}}},
       "1:5,6,7,6,7"},
      {"repeated neighbours dropped", {{{2, {{4}, {5}}}}, {{2, {{5}}}}}, "2:4,5"},
      {"skips documents without a run",
       {{{1, {{1}}}, {2, {{3}}}, {3, {{10}}}}, {{1, {{5}}}, {2, {{4}}}, {3, {{11}}}}},
       "2:3,4 3:10,11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto node = Node(TExecType::etPhrase, 1, Args(c.ops));
    EXPECT_EQ(IdsWithPositions(*node), c.expected);
  }
}

TEST(ExecOrTest, PhraseRecordTakesRarestOperand) {
  // After the positions come the rank, the zone and the operand's document count. The second
  // operand is the rarer one, 7 against 50, so its feature and its rank of 0.8 end up in the
  // record, not the mean of 0.55.
  Docs a = {{1, {{5}}, 0.3, 0, 50}};
  Docs b = {{1, {{6}}, 0.8, 0, 7}};
  auto node = Node(TExecType::etPhrase, 1, Args({a, b}));
  const TDocInfo& d = *node->GetCurrDoc();
  EXPECT_EQ(d.FromFeatPLF.DocCount, 7);
  EXPECT_EQ(d.FromFeat.NewFeatId, 2);
  EXPECT_DOUBLE_EQ(d.RankRes, 0.8);
  EXPECT_EQ(d.MinWindow, 2);
  EXPECT_EQ(d.MinWinLen, 2);
  EXPECT_EQ(d.MinWinPos, 5);
  EXPECT_EQ(d.PosCnt, 2);
}

TEST(ExecOrTest, IncludeAndNonInclude) {
  // Operand 0: occurrences at 2 (length 1) and 10 (length 4) in document 1;
  // operand 1 at 11 lies inside the second.
  std::vector<Docs> ops = {{{1, {{2, 1, 1}, {10, 2, 4}}}, {3, {{5, 1, 2}}}},
                           {{1, {{11}}}, {3, {{9}}}}};
  auto inc = Node(TExecType::etIncludePos, 1, Args(ops));
  ASSERT_FALSE(inc->Eof());
  // The occurrence at 10 covers 10 to 13 and so holds 11. In document 3 the occurrence covers 5
  // and 6 but the other operand stands at 9, so this node has no second document.
  EXPECT_EQ(inc->GetCurrDoc()->DocId, 1);
  EXPECT_EQ(inc->GetCurrDoc()->MinWinPos, 10);
  EXPECT_EQ(inc->GetCurrDoc()->MinWinLen, 4);
  EXPECT_EQ(inc->GetCurrDoc()->MinWinPosSent, 2);
  EXPECT_EQ(IdsWithPositions(*inc), "1:10");

  auto non = Node(TExecType::etNonIncludePos, 1, Args(ops));
  // The complement of the node above on the same operands: the occurrence at 2 holds nothing of
  // operand 1, and neither does the one in document 3.
  EXPECT_EQ(IdsWithPositions(*non), "1:2 3:5");
}

TEST(ExecOrTest, MinusReportsItsWholeArray) {
  // The default cp is used, yet all three positions must come back, where an AND built the same
  // way reports a single one. Document 2 goes because the second operand holds it.
  auto node = Node(TExecType::etMinus, 0.1, Args({{{1, {{3}, {7}, {9}}}, {2, {{1}}}}, At({2})}));
  EXPECT_EQ(IdsWithPositions(*node), "1:3,7,9");
}

TEST(ExecOrTest, WindowConstraintsMoveToTheNextDocument) {
  // Document 1: operands 20 positions apart; document 2: adjacent.
  std::vector<Docs> ops = {{{1, {{5}}}, {2, {{5, 1}}}}, {{1, {{25}}}, {2, {{6, 2}}}}};
  // Limits have to work without CalcNear being asked for, and already while the node is being
  // built: document 1 fails, so the node must come to rest on document 2.
  auto pos_win = Node(TExecType::etAnd, 0, Args(ops), {}, 5, 0);
  EXPECT_EQ(Ids(*pos_win), "2");
  // Document 2 spans two sentences: a sentence window of 2 keeps it, of 1
  // drops it.
  auto sent2 = Node(TExecType::etAnd, 0, Args(ops), {}, 0, 2);
  EXPECT_EQ(Ids(*sent2), "1 2");
  auto sent1 = Node(TExecType::etAnd, 0, Args(ops), {}, 0, 1);
  EXPECT_EQ(Ids(*sent1), "1");
  EXPECT_EQ(sent1->Describe(), "AND(t1, t2)[sent 1]");
}

// A window constraint keeps a document when some window holds positions of
// at least the needed number of operands: within N positions (the first
// and last less than N apart) and within N sentences. Checked against every
// window of generated layouts: operands far apart, adjacent, on equal
// positions, and shortest windows of just N and N + 1 positions.
TEST(ExecOrTest, WindowConstraintsKeepExactlyTheDocumentsWithAWindow) {
  // Shape of one generated run. A window of 0 means no limit, and a stiffness above 0 makes the
  // node a soft OR instead of an AND.
  struct Case {
    int operands;
    double stiffness;
    int32_t pos_win;
    int32_t sent_win;
    int32_t spread;  // largest step between an operand's positions
  };
  // A position window of 1 keeps only documents where both operands share a position. The spreads
  // are picked per window so that each run both keeps and drops documents.
  const Case cases[] = {
      {2, 0, 8, 0, 12},  {2, 0, 8, 0, 3},   {2, 0, 1, 0, 2},  {2, 0, 2, 0, 2},
      {2, 0, 3, 2, 6},   {3, 0, 8, 0, 10},  {3, 0, 4, 0, 4},  {3, 0, 5, 1, 6},
      {3, 0.5, 6, 0, 9}, {4, 0.5, 3, 0, 5}, {2, 0, 0, 1, 20}, {3, 0, 2, 0, 1},
  };
  // With a fixed seed mt19937 gives the same numbers on every platform. The draws are reduced with
  // % because the standard distributions may differ between library implementations.
  std::mt19937 rng(91);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.operands) + " operands, window " + std::to_string(c.pos_win) +
                 ", sentences " + std::to_string(c.sent_win) + ", stiffness " +
                 std::to_string(c.stiffness));
    std::vector<Docs> ops(static_cast<size_t>(c.operands));
    for (int64_t doc = 1; doc <= 300; ++doc) {
      for (auto& op : ops) {
        // Only soft OR operands skip documents, about one in four; in the AND cases all operands
        // hold all documents, so any drop is due to a window.
        if (c.stiffness > 0 && rng() % 4 == 0) continue;  // not on this document
        std::vector<TestPos> pos;
        // Positions from 1; other operands may stand on the same ones.
        int32_t p = static_cast<int32_t>(rng() % static_cast<uint32_t>(4 * c.spread));
        // One to eight positions, each at least 1 past the last, so they ascend strictly as the
        // streams' position lists must.
        const int count = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < count; ++k) {
          p += 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(c.spread));
          // Sentences change at multiples of 7: positions 1 to 6 are in sentence 1, 7 to 13 in
          // sentence 2. Close positions can thus fall into different sentences.
          pos.push_back({p, 1 + p / 7});
        }
        op.push_back({doc, pos});
      }
    }
    // The node's own rule restated: three or four operands at stiffness 0.5 need two, and at
    // stiffness 0 all of them are needed.
    const int32_t need = static_cast<int32_t>(std::ceil(c.operands * (1 - c.stiffness)));
    // Operands with a position in [from, from + width) of positions or
    // sentences.
    auto operands_within = [&](int64_t id, int32_t from, int32_t width, bool sentences) {
      // Counts operands, not positions: several positions of one operand inside the window still
      // add only 1, since an operand lists a document at most once.
      int32_t n = 0;
      for (const Docs& op : ops)
        for (const TestDoc& d : op)
          if (d.id == id && std::any_of(d.pos.begin(), d.pos.end(), [&](const TestPos& p) {
                const int32_t v = sentences ? p.sent : p.pos;
                return v >= from && v < from + width;
              }))
            ++n;
      return n;
    };
    // Trying windows that start at an existing position is enough: any other window can be moved
    // up to its first position without losing one.
    auto has_window = [&](int64_t id, int32_t width, bool sentences) {
      for (const Docs& op : ops)
        for (const TestDoc& d : op)
          if (d.id == id)
            for (const TestPos& p : d.pos)
              if (operands_within(id, sentences ? p.sent : p.pos, width, sentences) >= need)
                return true;
      return false;
    };
    std::string want;
    int32_t kept = 0, dropped = 0;
    for (int64_t doc = 1; doc <= 300; ++doc) {
      int32_t on = 0;
      for (const Docs& op : ops)
        on += std::any_of(op.begin(), op.end(), [&](const TestDoc& d) { return d.id == doc; });
      // A document on too few operands is no candidate in the first place and counts neither as
      // kept nor as dropped, so that both counters speak only of the windows.
      if (on < need || on == 0) continue;
      // Each limit may be met by a window of its own. Where a case sets both, no single window has
      // to satisfy the two at once.
      if ((c.pos_win > 0 && !has_window(doc, c.pos_win, false)) ||
          (c.sent_win > 0 && !has_window(doc, c.sent_win, true))) {
        ++dropped;
        continue;
      }
      ++kept;
      want += (want.empty() ? "" : " ") + std::to_string(doc);
    }
    // Guards against an idle run: if nearly all or nearly no documents passed, a node that ignored
    // its limits or dropped too much could go unnoticed.
    EXPECT_GT(kept, 5);
    EXPECT_GT(dropped, 5);
    TCalcParam cp;
    cp.CalcNear = true;
    auto node = Node(c.stiffness > 0 ? TExecType::etSoftOr : TExecType::etAnd, c.stiffness,
                     Args(ops), cp, c.pos_win, c.sent_win);
    EXPECT_EQ(Ids(*node), want);
  }
}

TEST(ExecOrTest, LongDocumentsGrowThePositionArray) {
  // 5000 positions per operand: operand 0 on even, operand 1 on odd ones,
  // except near 9000 where they meet at distance 1.
  Docs a, b;
  std::vector<TestPos> pa, pb;
  for (int i = 1; i <= 5000; ++i) {
    pa.push_back({i * 4});
    // Operand 1 stands 2 past operand 0, a window of 3, except at i = 2250, where the pair is 9000
    // and 9001. That only window of 2 lies behind 4498 merged positions, so it is found only if
    // the array keeps its contents as it grows.
    pb.push_back({i * 4 + 2 + (i == 2250 ? -1 : 0)});
  }
  a.push_back({1, pa});
  b.push_back({1, pb});
  TCalcParam cp;
  cp.CalcNear = true;
  cp.TFIDFAlpha = 1;
  cp.NearAlpha = 1;
  auto node = Node(TExecType::etAnd, 0, Args({a, b}), cp);
  ASSERT_FALSE(node->Eof());
  EXPECT_EQ(node->PosArray().PosCnt, 10000);
  EXPECT_GE(node->PosArray().ArrLen, 10000);
  EXPECT_EQ(node->GetCurrDoc()->MinWindow, 2);
  EXPECT_EQ(node->GetCurrDoc()->MinWinPos, 9000);
  EXPECT_NEAR(node->GetCurrDoc()->RankNear, 1 / std::log(2.72), 1e-12);
}

// The position array of a union document is the operands' positions merged
// in ascending order, the lower operand first on equal positions; operands
// without positions on the document (or in another zone) add nothing.
TEST(ExecOrTest, PositionArrayIsAStableMergeOfTheOperands) {
  std::mt19937 rng(17);
  for (int operands : {2, 3, 5}) {
    SCOPED_TRACE(operands);
    std::vector<Docs> ops(static_cast<size_t>(operands));
    for (int64_t doc = 1; doc <= 40; ++doc) {
      for (auto& op : ops) {
        // Leaves out about a quarter of the operand and document pairs, so the merge meets
        // documents with one, some or all of the operands.
        if (rng() % 4 == 0) continue;  // not on this document
        std::vector<TestPos> pos;
        int32_t p = 0;
        const int count = 1 + static_cast<int>(rng() % 12);
        // The elements of a braced list are evaluated left to right, so the sentence is computed
        // from the position already moved on.
        for (int k = 0; k < count; ++k)
          pos.push_back({p += 1 + static_cast<int32_t>(rng() % 4), 1 + p / 10});
        // About one entry in nine is put in zone 1, so that some documents have operands whose
        // positions must stay out of the array.
        op.push_back({doc, pos, 0.5, rng() % 9 == 0 ? 1 : 0});
      }
    }
    TCalcParam cp;
    cp.CalcNear = true;
    auto node = Node(TExecType::etSoftOr, 1, Args(ops), cp);
    int docs = 0;
    for (; !node->Eof(); node->Next(0), ++docs) {
      const int64_t id = node->GetCurrDoc()->DocId;
      // The zone is taken from the node itself; how it is chosen has its own test above, and here
      // only the merge is checked.
      const int32_t zone = node->GetCurrDoc()->FromZone;
      // Brute force: (position, operand, sentence) of the operands in the
      // document's zone, sorted by position then operand.
      std::vector<std::array<int32_t, 3>> want;
      for (int i = 0; i < operands; ++i)
        for (const TestDoc& d : ops[static_cast<size_t>(i)])
          if (d.id == id && d.zone == zone)
            for (const TestPos& p : d.pos) want.push_back({p.pos, i, p.sent});
      // Entries were pushed operand by operand, so a stable sort on the position alone leaves the
      // lower operand first on ties. An unstable sort could swap them and fail a correct node.
      std::stable_sort(want.begin(), want.end(), [](auto& a, auto& b) { return a[0] < b[0]; });
      const TPosArray& vp = node->PosArray();
      // Has to be an ASSERT: it leaves the test on a different count, and the loop below would
      // otherwise read past the end of want.
      ASSERT_EQ(vp.PosCnt, static_cast<int32_t>(want.size())) << id;
      for (int32_t k = 0; k < vp.PosCnt; ++k) {
        EXPECT_EQ(vp.PosNum[k], want[k][0]) << id << " " << k;
        // PosLem is the operand's index from 0, unlike the names and feature ids, which start at
        // 1.
        EXPECT_EQ(vp.PosLem[k], want[k][1]) << id << " " << k;
        EXPECT_EQ(vp.SentNum[k], want[k][2]) << id << " " << k;
      }
    }
    // Even with two operands only about one document in sixteen is on neither, so some 37 of the
    // 40 should come up.
    EXPECT_GT(docs, 30);
  }
}

TEST(ExecOrTest, AbsentOperandIsAnEmptyStream) {
  {
    // A null entry is a legal operand: it acts as a stream without documents, ends an AND at once
    // and is described as "none".
    TNearSearchResArr arr = Args({At({1, 2})});
    arr.push_back(nullptr);
    auto node = Node(TExecType::etAnd, 0, std::move(arr));
    EXPECT_TRUE(node->Eof());
    EXPECT_EQ(node->Describe(), "AND(t1, none)");
  }
  {
    TNearSearchResArr arr;
    arr.push_back(nullptr);
    arr.push_back(Stream("t", At({1, 2})));
    auto node = Node(TExecType::etAnd, 0, std::move(arr));
    EXPECT_TRUE(node->Eof());
  }
  for (TExecType t :
       {TExecType::etSoftOr, TExecType::etVariant, TExecType::etVarFirst, TExecType::etMinus,
        TExecType::etNonIncludePos, TExecType::etPhrase, TExecType::etIncludePos}) {
    SCOPED_TRACE(static_cast<int>(t));
    TNearSearchResArr arr = Args({At({1, 2})});
    arr.push_back(nullptr);
    TCalcParam cp;
    cp.CalcNear = true;
    auto node = Node(t, 1, std::move(arr), cp);
    // These two kinds need both operands on a document, so an absent one leaves nothing. For the
    // others documents 1 and 2 remain: the unions have one source left, and the minus has nothing
    // to take away.
    const bool intersects = t == TExecType::etPhrase || t == TExecType::etIncludePos;
    EXPECT_EQ(Ids(*node), intersects ? "" : "1 2");
  }
  TNearSearchResArr only_absent;
  only_absent.push_back(nullptr);
  // No usable operand at all, be it a single null or an empty list, must give a node that is at
  // its end from the start.
  EXPECT_TRUE(Node(TExecType::etSoftOr, 1, std::move(only_absent))->Eof());
  EXPECT_TRUE(Node(TExecType::etSoftOr, 1, {})->Eof());
}

TEST(ExecOrTest, AbsentOperandHasNoPositionToWalk) {
  // NON_INCLUDE walks operand 0's positions against the others' without
  // asking whether they hold the document: an absent operand in any place,
  // and one under another node, must end the walk (each of these hung).
  using Build = std::function<TNearSearchResArr()>;
  // A function and not a ready array, because a node takes ownership of its streams and each node
  // built below needs fresh ones.
  const Build absent_first = [] {
    TNearSearchResArr arr;
    arr.push_back(nullptr);
    arr.push_back(Stream("t", {{1, {{3}}}, {2, {{5}}}}));
    return arr;
  };
  const Build absent_after = [] {
    TNearSearchResArr arr = Args({{{1, {{3}, {8, 1, 2}}}, {2, {{5}}}}});
    arr.push_back(nullptr);
    arr.push_back(nullptr);
    return arr;
  };
  // Operand 0 supplies the positions, so with it absent the documents of the other operand still
  // come up but have none to show.
  EXPECT_EQ(IdsWithPositions(*Node(TExecType::etNonIncludePos, 1, absent_first())), "1: 2:");
  // With nothing to be included in, both occurrences of operand 0 in document 1 qualify, yet only
  // the first one, 3, is reported.
  EXPECT_EQ(IdsWithPositions(*Node(TExecType::etNonIncludePos, 1, absent_after())), "1:3 2:5");
  EXPECT_EQ(Ids(*Node(TExecType::etIncludePos, 1, absent_first())), "");
  for (const Build& b : {absent_first, absent_after}) {
    TNearSearchResArr outer;
    // Repeats both layouts one level down, where the outer node is the one that drives the inner
    // node from document to document.
    outer.push_back(Node(TExecType::etNonIncludePos, 1, b()));
    auto first = Node(TExecType::etVarFirst, 1, std::move(outer));
    EXPECT_EQ(Ids(*first), "1 2");
  }
}

TEST(ExecOrTest, PositionArraysAreTakenOnFirstUse) {
  // Without gathering a node never holds position arrays; with it they are
  // taken, as large as needed, by the first document that has positions.
  auto plain = Node(TExecType::etAnd, 0, Args({At({1, 2}), At({2})}));
  EXPECT_EQ(Ids(*plain), "2");
  EXPECT_EQ(plain->PosArray().ArrLen, 0);
  TCalcParam cp;
  cp.CalcNear = true;
  auto gathering = Node(TExecType::etAnd, 0, Args({At({1, 2}), At({2})}), cp);
  // The node already stands on document 2, the only one both operands hold, with one position from
  // each, hence room for at least two.
  EXPECT_GE(gathering->PosArray().ArrLen, 2);
}

TEST(ExecOrTest, EmptyPositionArrayGivesNoPosition) {
  // Document 1 fills the array; document 2 holds no positions at all, so
  // nothing of document 1 may show through.
  TCalcParam cp;
  cp.CalcNear = true;
  auto node = Node(TExecType::etAnd, 0, Args({{{1, {{10}}}, {2, {}}}, {{1, {{12}}}, {2, {}}}}), cp);
  EXPECT_EQ(node->GetCurrDoc()->MinWinPos, 10);
  node->Next(0);
  ASSERT_FALSE(node->Eof());
  EXPECT_EQ(node->GetCurrDoc()->DocId, 2);
  // Left-over contents would show up as 10 here; 0 is what the record holds when there is no
  // position.
  EXPECT_EQ(node->GetCurrDoc()->MinWinPos, 0);
  EXPECT_EQ(node->GetCurrDoc()->PosCnt, 0);
  EXPECT_TRUE(node->EofPos());
}

TEST(ExecOrTest, WithoutGatheringAnAndReportsPositionZero) {
  auto node = Node(TExecType::etAnd, 0, Args({{{1, {{10}}}}, {{1, {{12}}}}}));
  EXPECT_EQ(node->GetCurrDoc()->MinWinPos, 10);
  EXPECT_EQ(node->GetCurrDoc()->PosCnt, 1);
  // The record does know the window's position, 10, but walking the positions yields 0. With
  // CalcNear set an AND walks to the real position, as the two-term example shows.
  EXPECT_EQ(Positions(*node), "0");
}

TEST(ExecOrTest, SourcesAreGatheredInOperandOrder) {
  auto node = Node(TExecType::etSoftOr, 1, Args({At({1}), At({1, 2}), At({1})}), {}, 0, 0, true);
  ASSERT_EQ(node->GetCurrDoc()->SourceFeats.size(), 3u);
  EXPECT_EQ(node->GetCurrDoc()->SourceFeats[1].NewFeatId, 2);
  node->Next(0);
  // The list is built anew for each document and holds only the operands found on it: operand 2
  // was at index 1 before and is at index 0 now. An index therefore does not tell the operand;
  // NewFeatId does.
  ASSERT_EQ(node->GetCurrDoc()->SourceFeats.size(), 1u);
  EXPECT_EQ(node->GetCurrDoc()->SourceFeats[0].NewFeatId, 2);
}

TEST(ExecOrTest, NestedDescribe) {
  TNearSearchResArr inner = Args({At({1}), At({1})});
  TNearSearchResArr outer;
  outer.push_back(Node(TExecType::etPhrase, 1, std::move(inner)));
  outer.push_back(Stream("x", At({1})));
  auto node = Node(TExecType::etSoftOr, 0.5, std::move(outer), {}, 4, 0);
  // Only the soft OR prints its stiffness; the inner phrase was given 1 and shows none. Just the
  // limit that is set gets a suffix, so the sentence window of 0 leaves no trace.
  EXPECT_EQ(node->Describe(), "SOFT_OR(0.5, PHRASE(t1, t2), x)[pos 4]");
}

}  // namespace
}  // namespace search

namespace search {
namespace {

// The weight of a document from its operands' ranks, document after
// document with sums that repeat, change back, and come from zeros of both
// signs: each record carries the formula's own bits.
TEST(ExecOrTest, WeightsFollowEveryDocumentsRanks) {
  // In the AND the last document sums to 0.5 like the first, but its squares add up to 0.125
  // instead of 0.13. A weight reused because the sum alone matches would be wrong for type 1.
  const std::vector<double> r1 = {0.3, 0.3, -0.0, 0.0, 0.0, -0.0, 0.6, 0.6, 0.25};
  const std::vector<double> r2 = {0.2, 0.2, -0.0, 0.0, -0.0, -0.0, 0.2, 0.1, 0.25};
  for (TExecType type : {TExecType::etAnd, TExecType::etSoftOr}) {
    for (int32_t calc_type : {0, 1}) {
      SCOPED_TRACE(std::string(type == TExecType::etAnd ? "and" : "or") + " type " +
                   std::to_string(calc_type));
      Docs a, b;
      for (size_t i = 0; i < r1.size(); ++i) {
        a.push_back({static_cast<int64_t>(i + 1), {{1}}, r1[i]});
        // The union also has documents of one operand.
        if (type == TExecType::etAnd || i % 3 != 2)
          b.push_back({static_cast<int64_t>(i + 1), {{2}}, r2[i]});
      }
      TCalcParam cp;
      cp.CalcAndTFIDFType = calc_type;
      auto node = Node(type, type == TExecType::etAnd ? 0 : 1, Args({a, b}), cp);
      for (size_t i = 0; i < r1.size(); ++i, node->Next(0)) {
        ASSERT_FALSE(node->Eof());
        const bool both = type == TExecType::etAnd || i % 3 != 2;
        // The sums start from +0, as the node's do.
        double sum = 0, sum_sq = 0;
        // Under IEEE rules +0 plus -0 is +0, so a document of negative zeros also ends with a
        // positive sum. Starting from r1[i] itself would keep the minus sign and change the
        // expected bits.
        sum += r1[i];
        sum_sq += r1[i] * r1[i];
        if (both) {
          sum += r2[i];
          sum_sq += r2[i] * r2[i];
        }
        // The count stays 2 for a union document that only one operand holds: its weight is shared
        // out over all operands of the node.
        const double want = TermWeightAggregate(sum, sum_sq, 2, calc_type);
        const double got = node->GetCurrDoc()->RankTFIDF;
        // Compares bits because == takes +0 and -0 for equal and would let a wrong sign pass.
        EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want))
            << "document " << i + 1 << ": " << got << " against " << want;
      }
      EXPECT_TRUE(node->Eof());
    }
  }
}

}  // namespace
}  // namespace search
