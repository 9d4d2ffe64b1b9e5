// The report's window walk over documents written from the sample, checked
// against a scan of the same texts' sentences.
#include "reports/report_window_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "collection/rubricator.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "index/testing/test_index_writer.h"
#include "query/req_tree.h"
#include "views/doc_text.h"
#include "views/tests/views_fixture.h"

namespace reports {
namespace {

using core::Cp;

class WindowWalkTest : public views::testing::ViewsCollection {
 protected:
  void SetUp() override {
    ViewsCollection::SetUp();
    files_ = views::testing::SampleFiles("debian-faq", 3);
    WriteIndex(files_, true);
    ns_ = Open();
    for (size_t i = 0; i < files_.size(); ++i)
      words_[static_cast<int64_t>(i + 1)] =
          idx::test_support::SplitTestText(core::testing::ReadFile(files_[i]));
  }
  // A word of at least five letters in many sentences of every document.
  std::string Frequent(size_t skip = 0) const {
    std::vector<std::pair<size_t, std::string>> f;
    for (const auto& [w, id] : rec_.Ids) {
      if (w.size() < 5) continue;
      std::set<int64_t> docs;
      for (const auto& o : rec_.Occurrences.at(id)) docs.insert(o.DocId);
      if (docs.size() == files_.size()) f.emplace_back(rec_.Occurrences.at(id).size(), w);
    }
    std::sort(f.rbegin(), f.rend());
    return f.at(skip).second;
  }
  std::string Term(const std::string& w) const { return "$30_" + std::to_string(WordId(w)); }
  // Window starts (sentences) of a walk of `win` sentences, by the rule:
  // a window holding the word is taken and the next starts after it.
  std::vector<int32_t> Expected(int64_t doc, const std::string& word, int32_t win) const {
    const auto& ws = words_.at(doc);
    int32_t last = 0;
    std::set<int32_t> with;
    for (const auto& w : ws) {
      last = std::max(last, w.Sent);
      if (w.Word == word) with.insert(w.Sent);
    }
    std::vector<int32_t> out;
    for (int32_t s = 1; s <= last;) {
      const int32_t e = std::min(s + win - 1, last);
      if (with.lower_bound(s) != with.end() && *with.lower_bound(s) <= e) {
        out.push_back(s);
        s = e + 1;
      } else {
        ++s;
      }
    }
    return out;
  }
  std::vector<TReportDoc> Docs() const { return {{1, 0, 0, 0.5}, {2, 0, 0, 0.9}, {3, 0, 0, 0.7}}; }

  std::vector<std::string> files_;
  std::map<int64_t, std::vector<idx::test_support::TTestWord>> words_;
  std::unique_ptr<collection::TManyNearSearcher> ns_;
  std::map<int64_t, std::string> raw_;
};

TEST_F(WindowWalkTest, WholeSentencesThatDoNotOverlap) {
  const std::string word = Frequent();
  query::TReqTree rtr({}, {"AND(" + Term(word) + ")", ""});
  TReportParams p;
  p.MaxRepSent = 3;
  TReportFragTable t;
  MakeReportFragments(*ns_, p, Docs(), rtr, nullptr, 0, {word}, "", false, t);
  ASSERT_GT(t.Count(), 3);
  for (int64_t d = 1; d <= 3; ++d)
    raw_[d] = views::GetDocText(*ns_, d, 0, -1, -1, 0, "", nullptr, false, true, false, "");
  std::map<int64_t, std::vector<int32_t>> frags;
  for (int32_t i = 0; i < t.Count(); ++i) frags[t.SLDocId[i]].push_back(i);
  for (const auto& [doc, list] : frags) {
    SCOPED_TRACE(doc);
    const std::vector<int32_t> want = Expected(doc, word, 3);
    ASSERT_EQ(want.size(), list.size());
    const auto& ws = words_.at(doc);
    for (size_t k = 0; k < list.size(); ++k) {
      const int32_t i = list[k];
      const std::string text = t.SLHL[i];
      const std::string lower = core::AnsiLowerCaseN(text);
      SCOPED_TRACE(text);
      // It begins with the first word of its first sentence and holds the
      // last word of its last sentence, then the first blank after it.
      const int32_t s1 = want[k];
      int32_t s2 = s1;
      for (const auto& w : ws)
        if (w.Sent <= s1 + 2) s2 = std::max(s2, w.Sent);
      const auto first =
          std::find_if(ws.begin(), ws.end(), [&](const auto& w) { return w.Sent == s1; });
      const auto lastw =
          std::find_if(ws.rbegin(), ws.rend(), [&](const auto& w) { return w.Sent == s2; });
      EXPECT_EQ(0u, lower.find(first->Word));
      EXPECT_NE(std::string::npos, lower.rfind(lastw->Word));
      EXPECT_NE(std::string::npos, lower.find(word));
      // From the last word on nothing but its tail up to that blank (the
      // stored markup may follow a word without a blank, so the texts of
      // neighbouring windows can share a tag; the windows never do).
      const size_t lw = lower.rfind(lastw->Word);
      ASSERT_NE(std::string::npos, lw);
      const std::string& raw = raw_.at(doc);
      const size_t b0 = static_cast<size_t>(t.SLFrPos[i] - 1);
      const size_t last = static_cast<size_t>(t.SLFrPos[i] + t.SLFrLen[i] - 2);
      ASSERT_LT(last, raw.size());
      EXPECT_TRUE(static_cast<unsigned char>(raw[last]) <= ' ' || last + 1 == raw.size());
      const std::string tail = raw.substr(b0 + lw, last - b0 - lw);
      EXPECT_TRUE(std::none_of(tail.begin(), tail.end(),
                               [](char ch) { return static_cast<unsigned char>(ch) <= ' '; }));
      if (k + 1 < list.size()) {
        EXPECT_LT(t.SLSDV[i], t.SLSDV[list[k + 1]]);
      }
      // The clustering text has no markup characters left.
      EXPECT_EQ(std::string::npos, t.TxtSL[i].find_first_of("<>&\""));
    }
  }
  // Best rank first; within a document the later fragment first.
  EXPECT_EQ(2, t.SLDocId[t.SLOrder.Frag(0)]);
  EXPECT_EQ(frags[2].back(), t.SLOrder.Frag(0));
  EXPECT_EQ(1, t.SLDocId[t.SLOrder.Frag(t.SLOrder.Count() - 1)]);
  // Limits: two fragments in all; one document examined.
  p.MaxFragCnt = 2;
  TReportFragTable t2;
  MakeReportFragments(*ns_, p, Docs(), rtr, nullptr, 0, {word}, "", false, t2);
  EXPECT_EQ(2, t2.Count());
  p.MaxFragCnt = 10000;
  p.TopDocCnt = 1;
  TReportFragTable t3;
  MakeReportFragments(*ns_, p, Docs(), rtr, nullptr, 0, {word}, "", false, t3);
  EXPECT_EQ(frags[1].size(), static_cast<size_t>(t3.Count()));
}

TEST_F(WindowWalkTest, RubricLabelsAndTheOtherGroup) {
  const std::string a = Frequent(0), b = Frequent(1), c = Frequent(2);
  // Main request: any of the three; rubric 0 holds a, rubric 1 holds b.
  query::TReqTree rtr(
      {}, {"OR(" + Term(a) + "," + Term(b) + "," + Term(c) + ")", "", Term(a), Term(b)});
  const collection::TRubricator rql(
      views::testing::Lines({"<rubricator name=\"R\">", "<item name=\"A\">a</item>",
                             "<item name=\"B\">b</item>", "</rubricator>"}));
  ASSERT_EQ(2, rql.GetCount());
  TReportParams p;
  p.MaxRepSent = 2;
  for (const bool other : {false, true}) {
    SCOPED_TRACE(other);
    p.OtherRubr = other;
    TReportFragTable t;
    MakeReportFragments(*ns_, p, Docs(), rtr, &rql, 0, {}, "", true, t);
    ASSERT_GT(t.Count(), 0);
    int others = 0;
    for (int32_t i = 0; i < t.Count(); ++i) {
      const std::string lower = core::AnsiLowerCaseN(t.SLHL[i]);
      const auto& l = t.Labels[i];
      ASSERT_FALSE(l.empty());
      if (l[0] == kOtherRubric) {
        ++others;
        EXPECT_EQ(std::string::npos, lower.find(a));
        continue;
      }
      // The first matching rubric labels; no duplicate weight lets a second in.
      ASSERT_EQ(1u, l.size());
      EXPECT_NE(std::string::npos, lower.find(l[0] == 0 ? a : b));
    }
    EXPECT_EQ(other, others > 0);
  }
}

TEST_F(WindowWalkTest, FullTextNoWindowAndErrors) {
  const std::string word = Frequent();
  TReportParams p;
  query::TReqTree rtr({}, {"AND(" + Term(word) + ")", ""});
  p.FullText = true;
  TReportFragTable t;
  MakeReportFragments(*ns_, p, Docs(), rtr, nullptr, 0, {}, "", true, t);
  ASSERT_EQ(3, t.Count());
  EXPECT_EQ(1, t.SLFrPos[0]);
  // A request that no window satisfies: the best sentences stand in.
  query::TReqTree none({}, {"AND(" + Term(word) + ", $30_999999)", ""});
  p.FullText = false;
  p.UseNoWin = true;
  TReportFragTable t2;
  MakeReportFragments(*ns_, p, Docs(), none, nullptr, 0, {}, "", true, t2);
  EXPECT_EQ(3, t2.Count());
  p.UseNoWin = false;
  TReportFragTable t3;
  MakeReportFragments(*ns_, p, Docs(), none, nullptr, 0, {}, "", true, t3);
  EXPECT_EQ(0, t3.Count());
  // A save folder that cannot be written names its part.
  p.SaveFrToFolder = true;
  TReportFragTable t4;
  try {
    MakeReportFragments(*ns_, p, Docs(), rtr, nullptr, 0, {}, tmp_ / "no/such/folder", true, t4);
    ADD_FAILURE() << "no error";
  } catch (const core::Exception& e) {
    EXPECT_EQ(0u, std::string(e.what()).find("RepErr part 26: ")) << e.what();
  }
}

}  // namespace
}  // namespace reports
