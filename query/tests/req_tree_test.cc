/*
 * Builds TReqTree objects from operator texts and checks their verdicts, ranks and feature lists
 * against hand-made windows. A tree numbers the distinct feature keys of its requests, and the
 * index of a key in ReqFeats is the number by which it asks a window for positions. The tests look
 * that number up with Num, put positions under it in a FakeWindow and then call the check for one
 * request index. Numbers hold for one tree only, so a window filled for one tree means nothing to
 * another.
 */
#include "query/req_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/cp1251.h"
#include "core/errors.h"
#include "index/feat_id.h"

namespace query {
namespace {

// Positions per feature number, the same in both windows unless dop is set.
class FakeWindow : public TReqWindow {
 public:
  std::map<int32_t, std::vector<int32_t>> cur, dop;
  bool use_dop = false;
  const std::vector<int32_t>& Of(const std::map<int32_t, std::vector<int32_t>>& m,
                                 int32_t f) const {
    // Static, because a reference to it is returned for a feature without positions and must
    // outlive the call.
    static const std::vector<int32_t> none;
    auto it = m.find(f);
    return it == m.end() ? none : it->second;
  }
  int32_t GetCurrWinPosCount(int32_t f) const override {
    return static_cast<int32_t>(Of(cur, f).size());
  }
  // The bounds check of at() turns a read past the reported count into an exception instead of a
  // stray value.
  int32_t GetCurrWinPos(int32_t f, int32_t i) const override { return Of(cur, f).at(i); }
  int32_t GetDopCurrWinPosCount(int32_t f) const override {
    return static_cast<int32_t>(Of(use_dop ? dop : cur, f).size());
  }
  int32_t GetDopCurrWinPos(int32_t f, int32_t i) const override {
    return Of(use_dop ? dop : cur, f).at(i);
  }
  int32_t GetFirstSents(int32_t n, const std::vector<int32_t>& feats,
                        std::vector<std::pair<int32_t, int32_t>>& res) const override {
    // Pairs each requested feature with n, so that a caller's result shows both which features
    // were passed on and with what n.
    for (int32_t f : feats) res.emplace_back(f, n);
    return 0;
  }
};

// Feature numbers of one tree by key.
int32_t Num(const TReqTree& t, int32_t type, int32_t id) {
  for (size_t i = 0; i < t.ReqFeats.size(); ++i)
    if (t.ReqFeats[i] == idx::Feat2Int64(static_cast<uint16_t>(type), id))
      return static_cast<int32_t>(i);
  // Keys the tree did not number give -1, which tests must not use as a feature number.
  return -1;
}

TEST(ReqTreeTest, OperatorsAsTheTestsSeeThem) {
  // A = $10_1, B = $10_2; A present only.
  struct Case {
    const char* req;
    bool a_only, b_only, both;
  };
  // With coefficient 1 SOFT_OR accepts either term, while 0.5 and 0 demand both. MINUS and
  // DOC_CLASS follow their first term alone: B beside A does not refuse the match. The "#2" suffix
  // is not part of the key, since $10_1#2 is still found as type 10, id 1.
  const Case cases[] = {
      {"SOFT_OR(1, $10_1, $10_2)", true, true, true},
      {"SOFT_OR(1.0, $10_1, $10_2)", true, true, true},
      {"SOFT_OR(0.5, $10_1, $10_2)", false, false, true},
      {"SOFT_OR(0, $10_1, $10_2)", false, false, true},
      {"POS_WINDOW(5, $10_1, $10_2)", false, false, true},
      {"SENT_WINDOW(2, $10_1, $10_2)", false, false, true},
      {"soft_or_var($10_1,$10_2)", true, true, true},
      {"MINUS($10_1, $10_2)", true, false, true},
      {"DOC_CLASS($10_1, $10_2)", true, false, true},
      {"AND($10_1#2, $10_2~b3)", false, false, true},
      {"OR($10_1, MLT_RANK(2, $10_2))", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.req);
    TReqTree t({}, {c.req});
    const int32_t a = Num(t, 10, 1), b = Num(t, 10, 2);
    ASSERT_GE(a, 0);
    double r;
    FakeWindow w;
    w.cur[a] = {5};
    EXPECT_EQ(c.a_only, t.CheckFeatFound(0, w, r));
    // A tree may leave $10_2 without a number; the b_only and both columns are then not checked.
    if (b >= 0) {
      FakeWindow wb;
      wb.cur[b] = {5};
      EXPECT_EQ(c.b_only, t.CheckFeatFound(0, wb, r));
      wb.cur[a] = {7};
      EXPECT_EQ(c.both, t.CheckFeatFound(0, wb, r));
    }
  }
}

TEST(ReqTreeTest, RanksOfAndAndOr) {
  TReqTree t({}, {"AND($10_1, $10_2)", "OR($10_1, $10_2, $10_3)", "MLT_RANK(3, $10_1)"});
  const int32_t a = Num(t, 10, 1), b = Num(t, 10, 2);
  double r = -1;
  FakeWindow w;
  w.cur[a] = {1};
  EXPECT_FALSE(t.CheckFeatFound(0, w, r));
  // One of two children found gives 1/2, although the verdict is false.
  EXPECT_DOUBLE_EQ(0.5, r);
  FakeWindow w2;
  w2.cur[b] = {1};
  EXPECT_FALSE(t.CheckFeatFound(0, w2, r));
  // B alone gives 0, not 1/2: the rank of a failed AND depends on which child is missing, not just
  // on how many.
  EXPECT_DOUBLE_EQ(0, r);
  EXPECT_TRUE(t.CheckFeatFound(1, w2, r));
  // One child of three is enough for the full rank; OR does not divide by the number of children.
  EXPECT_DOUBLE_EQ(1, r);
  // A weighted group adds nothing: the empty conjunction holds with rank 0.
  EXPECT_TRUE(t.Root(2).empty());
  EXPECT_TRUE(t.CheckFeatFound(2, FakeWindow(), r));
  // The previous call left 1 in r, so 0 here proves that the rank is written even for an empty
  // tree.
  EXPECT_DOUBLE_EQ(0, r);
  // Nested: AND(A, OR(B, C)) with A and B: both halves count.
  TReqTree n({}, {"AND($10_1, OR($10_2, $10_3))"});
  FakeWindow w3;
  w3.cur[Num(n, 10, 1)] = {1};
  w3.cur[Num(n, 10, 2)] = {2};
  EXPECT_TRUE(n.CheckFeatFound(0, w3, r));
  EXPECT_DOUBLE_EQ(1, r);
}

TEST(ReqTreeTest, PositionTests) {
  struct Case {
    const char* req;
    std::vector<int32_t> a, b;
    bool found;
  };
  // For PHRASE a gap of 2 passes and 3 does not, and any one pair will do: 20 and 21 match
  // although 10 and 5 do not. INCLUDE needs a position common to both lists. NON_INCLUDE needs a
  // position of the first list absent from the second: 11 survives in {10, 11} against {10}, but
  // an empty first list has none to offer.
  const Case cases[] = {
      {"PHRASE($10_1, $10_2)", {10}, {12}, true},
      {"PHRASE($10_1, $10_2)", {10}, {13}, false},
      {"PHRASE($10_1, $10_2)", {10}, {10}, true},
      {"PHRASE($10_1, $10_2)", {10, 20}, {5, 21}, true},
      {"PHRASE($10_1, $10_2)", {10}, {}, false},
      {"INCLUDE($10_1, $10_2)", {10, 15}, {15}, true},
      {"INCLUDE($10_1, $10_2)", {10}, {11}, false},
      {"NON_INCLUDE($10_1, $10_2)", {10}, {10}, false},
      {"NON_INCLUDE($10_1, $10_2)", {10, 11}, {10}, true},
      {"NON_INCLUDE($10_1, $10_2)", {10}, {}, true},
      {"NON_INCLUDE($10_1, $10_2)", {}, {3}, false},
      // An operator among the children: presence decides.
      {"PHRASE($10_1, OR($10_2))", {10}, {40}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.req);
    TReqTree t({}, {c.req});
    FakeWindow w;
    w.cur[Num(t, 10, 1)] = c.a;
    w.cur[Num(t, 10, 2)] = c.b;
    double r;
    EXPECT_EQ(c.found, t.CheckFeatFound(0, w, r));
  }
}

TEST(ReqTreeTest, AdditionalWindowUsesItsOwnPositions) {
  TReqTree t({}, {"PHRASE($10_1, $10_2)"});
  FakeWindow w;
  w.use_dop = true;
  w.cur[Num(t, 10, 1)] = {10};
  w.dop[Num(t, 10, 1)] = {10, 30};
  w.dop[Num(t, 10, 2)] = {31};
  double r;
  // The main window has no position for $10_2, so only the additional one, with 30 and 31 side by
  // side, can match.
  EXPECT_FALSE(t.CheckFeatFound(0, w, r));
  EXPECT_TRUE(t.CheckFeatFoundDopFrag(0, w, r));
}

TEST(ReqTreeTest, NumbersSharedAcrossRequests) {
  TReqTree t({}, {"AND($20_7, $10_3)", "OR($10_3, $12_5-9, $12_-4)", "", "$11_1"});
  // Keys ascending: 10_3, 11_1, 12_-4, 12_0 (the value range), 20_7.
  ASSERT_EQ(5u, t.ReqFeats.size());
  // The lists are ascending by number, not in text order: $20_7 is written first but comes last as
  // 4. $10_3 has number 0 in both requests.
  EXPECT_EQ((std::vector<int32_t>{0, 4}), t.FeatList4Items[0]);
  EXPECT_EQ((std::vector<int32_t>{0, 2, 3}), t.FeatList4Items[1]);
  EXPECT_TRUE(t.FeatList4Items[2].empty());
  EXPECT_EQ(3, Num(t, 12, 0));
  EXPECT_EQ(2, Num(t, 12, -4));
  double r;
  FakeWindow w;
  w.cur[0] = {1};
  w.cur[4] = {1};
  EXPECT_FALSE(t.CheckFeatFound(2, w, r));  // an empty text never matches
  // There are four requests; an index past them is answered with false, not an exception.
  EXPECT_FALSE(t.CheckFeatFound(7, w, r));
  EXPECT_TRUE(t.CheckFeatFound(0, w, r));
  std::vector<std::pair<int32_t, int32_t>> sents;
  t.FindOptimalSents(1, w, sents);
  // The second value is the n handed to the window, here 3, and the request has three features.
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {2, 3}, {3, 3}}), sents);
}

TEST(ReqTreeTest, ExcludedTypesAndTermsThatAreNotFeatures) {
  TReqTree t({40}, {"AND($40_2, $10_1)", "MINUS($ALL_DOCS, $10_1)", "AND($X_1, $10_1)",
                    "AND($10_ABC, $10_1)", "$L_EMPTY_REQUEST"});
  // Only $10_1 is numbered, so number 0 below is that feature.
  ASSERT_EQ(1u, t.ReqFeats.size());
  FakeWindow w;
  w.cur[0] = {1};
  double r;
  // The excluded type keeps its leaf, which is never present.
  EXPECT_FALSE(t.CheckFeatFound(0, w, r));
  // Skipped terms leave no leaf: the negated-word query holds everywhere.
  EXPECT_TRUE(t.Root(1).empty());
  EXPECT_TRUE(t.CheckFeatFound(1, FakeWindow(), r));
  // With its first term skipped, the AND rests on $10_1 alone.
  EXPECT_TRUE(t.CheckFeatFound(2, w, r));
  EXPECT_TRUE(t.CheckFeatFound(3, w, r));
  // This text yields an empty tree that holds everywhere, unlike an empty string, which never
  // matches.
  EXPECT_TRUE(t.CheckFeatFound(4, FakeWindow(), r));
}

TEST(ReqTreeTest, BadTexts) {
  EXPECT_THROW(
      {
        try {
          TReqTree t({}, {"MINUS($10_1, $10_2, $10_3)"});
        } catch (const core::Exception& e) {
          EXPECT_EQ(core::Cp("Не верно заданы параметры оператора MINUS"), e.what());
          // Rethrown so that the outer EXPECT_THROW still sees the exception after the message has
          // been compared.
          throw;
        }
      },
      core::Exception);
  EXPECT_THROW(TReqTree({}, {"MINUS($10_1)"}), core::Exception);
  // Unbalanced: the rest of the text is the argument.
  TReqTree u({}, {"AND($10_1, OR($10_2"});
  EXPECT_EQ(2u, u.ReqFeats.size());
  // Malformed pieces are dropped without an exception and leave no feature behind.
  TReqTree j({}, {"(((", ")))", "AND(,,)", "PHRASE()", "$", "$_5", "$10_"});
  EXPECT_TRUE(j.ReqFeats.empty());
}

TEST(ReqTreeTest, FlagTests) {
  TReqTree t({}, {"AND($10_1, OR($10_2, $10_3))", "PHRASE($10_1, $10_2)", ""});
  // Flags are indexed by feature number: 0, 1 and 2 are $10_1, $10_2 and $10_3. Here the first and
  // third are set, which satisfies both the AND and its inner OR.
  EXPECT_TRUE(t.CheckFeatFoundArray(0, std::vector<int32_t>{1, 0, 1}));
  EXPECT_FALSE(t.CheckFeatFoundArray(0, std::vector<int32_t>{1, 0, 0}));
  // Features beyond the end of a short array count as absent.
  EXPECT_FALSE(t.CheckFeatFoundArray(0, std::vector<int32_t>{1}));
  // PHRASE fails even with every flag set; flags carry no positions to compare.
  EXPECT_FALSE(t.CheckFeatFoundArray(1, std::vector<int32_t>{1, 1, 1}));
  EXPECT_FALSE(t.CheckFeatFoundArray(2, std::vector<int32_t>{1, 1, 1}));
  // Whether read by rows or by columns, $10_1 is never set together with another feature, so the
  // AND cannot hold. Index 5 lies outside both dimensions and gives false.
  const std::vector<std::vector<int32_t>> two{{1, 0}, {0, 1}, {0, 0}};
  EXPECT_FALSE(t.CheckFeatFoundArray(0, 0, two));
  EXPECT_FALSE(t.CheckFeatFoundArray(0, 1, two));
  EXPECT_FALSE(t.CheckFeatFoundArray(0, 5, two));
}

TEST(ReqTreeTest, CommaTextAndBrackets) {
  // Commas inside brackets do not split, blanks around an item are trimmed, and a trailing comma
  // adds an empty last item.
  EXPECT_EQ((std::vector<std::string>{"A", "B(C, D)", ""}), CommaText(" A ,B(C, D),"));
  // Counting from 1, the bracket at 2 closes at 6. The next text is five characters long and never
  // closes it, so the result is one past its end.
  EXPECT_EQ(6, FindCloseSkob("A(B())", 2));
  EXPECT_EQ(6, FindCloseSkob("A(B()", 2));
}

}  // namespace
}  // namespace query
