// Rubric conjunctions: the file read by the collection object, and rubric
// terms of a query replaced by their conjunction queries.
#include "analytics/rubr_conj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include "analytics/exec_query.h"
#include "collection/many_near_searcher.h"
#include "collection/tests/collection_fixture.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "index/testing/test_index_writer.h"
#include "search/near_search_res.h"

namespace analytics {
namespace {

namespace fs = std::filesystem;
using collection::TManyNearSearcher;

// Each test opens its own searcher over one shared kind of index. The searcher is a local of the
// test, so it is destroyed before dir_ and its files.
class RubrConjTest : public ::testing::Test {
 protected:
  // The index goes into main/IDX_0, while Open passes the parent folder main. Writing it also
  // fills rec_, which the tests use as the independent source of expected documents.
  void SetUp() override {
    TManyNearSearcher::TEST_SetFolderLockWaitMs(20);
    const std::vector<std::string> files = collection::testing::SampleFiles("fortunes", 40);
    idx::test_support::WriteTestIndex(dir_ / "main/IDX_0", files, rec_);
    fs::create_directories(dir_ / "prog/BROMMEL");
  }
  // The conjunction file has to be on disk before the constructor runs, because tests look at
  // RubrConjs right after opening.
  std::unique_ptr<TManyNearSearcher> Open(const std::string& rcj) {
    dir_.Write("prog/BROMMEL/_rubr_cj.rcj", rcj);
    core::TStringList ini, conn;
    conn.Add("KEX=localhost:1");
    return std::make_unique<TManyNearSearcher>(dir_ / "prog/Vostrel.ini", ini, conn, 100,
                                               dir_ / "main", dir_ / "prog");
  }
  // Repeated occurrences in one document collapse in the set. A word missing from the index makes
  // at() throw.
  std::set<int64_t> DocsOf(const std::string& w) const {
    std::set<int64_t> out;
    for (const auto& o : rec_.Occurrences.at(rec_.Ids.at(w))) out.insert(o.DocId);
    return out;
  }
  // Words held by a few documents each.
  std::vector<std::string> Words(size_t n) const {
    // May return fewer than n words, so callers check the size before indexing.
    std::vector<std::string> out;
    for (const auto& [w, id] : rec_.Ids) {
      const size_t c = DocsOf(w).size();
      if (c >= 3 && c <= 15 && w.size() > 3) out.push_back(w);
      if (out.size() == n) break;
    }
    return out;
  }

  core::testing::TempDir dir_;
  idx::test_support::TTestIndexRecord rec_;
};

TEST_F(RubrConjTest, LoaderReadsFourFieldLinesOnly) {
  // A title is split at its first space and stored under three prefixes: 0 for the whole, 1 for
  // the code, 2 for the name. Lines with three or five fields add nothing, leaving 3 lines x 3
  // keys = 9.
  auto ns = Open(
      "7\t1\ta&b,c,\tR1 Rubric one\n"
      "x\t2\tq\"x\tSolo\n"
      "1\t2\tonly three\n"
      "1\t2\t3\t4\t5\n"
      "9\t0\ta&&b\tR9 Nine\n");
  // Three keys per used line.
  ASSERT_EQ(9, ns->RubrConjs.Count());
  int at = 0;
  // Lookup ignores case. The empty alternative after the trailing comma in "a&b,c," gives no OR
  // group.
  ASSERT_TRUE(ns->RubrConjs.Find("0r1 rubric ONE", &at));
  EXPECT_EQ(7, ns->RubrConjs.Objects(at));
  EXPECT_EQ("(/RUBRCONJ=\"7_a\" AND /RUBRCONJ=\"7_b\") OR (/RUBRCONJ=\"7_c\")",
            ns->RubrConjsData[at]);
  EXPECT_EQ(1, ns->RubrConjsData.Objects(at));
  ASSERT_TRUE(ns->RubrConjs.Find("1R1", &at));
  ASSERT_TRUE(ns->RubrConjs.Find("2Rubric one", &at));
  ASSERT_TRUE(ns->RubrConjs.Find("2Solo", &at));
  EXPECT_EQ(0, ns->RubrConjs.Objects(at));  // a number that is not one
  // The quote inside the part is doubled, and the unreadable number becomes the 0 prefix.
  EXPECT_EQ("(/RUBRCONJ=\"0_q\"\"x\")", ns->RubrConjsData[at]);
  // "Solo" has no space, so its code is empty and its key is the bare prefix.
  ASSERT_TRUE(ns->RubrConjs.Find("1", &at));
  ASSERT_TRUE(ns->RubrConjs.Find("0R9 Nine", &at));
  // Unlike an empty alternative, an empty part between two ampersands is kept, as "9_".
  EXPECT_EQ("(/RUBRCONJ=\"9_a\" AND /RUBRCONJ=\"9_\" AND /RUBRCONJ=\"9_b\")",
            ns->RubrConjsData[at]);
}

TEST_F(RubrConjTest, AConjunctionQueryFindsTheDocumentsHoldingItsParts) {
  const std::vector<std::string> w = Words(4);
  ASSERT_EQ(4u, w.size());
  // The title's first word is w[3], so the term for w[3] matches this rubric's code.
  auto ns = Open("7\t0\t" + w[0] + "&" + w[1] + "," + w[2] + "\t" + w[3] + " title\n");
  // The word type stands in for a rubric type here.
  ns->RubrFeatTypesIds.Add(30);
  // Conjunction terms become word terms (the parser's part in service).
  TConjTranslator tr = [&](const std::string& q, core::TStringList& info) {
    std::string out = std::regex_replace(q, std::regex("/RUBRCONJ=\"7_([^\"]*)\""), "#$1");
    for (const std::string& x : w) {
      // The "$$" yields a literal dollar sign; "$30" would be read as a group reference. The \b
      // stops a word from matching the start of a longer one.
      out = std::regex_replace(out, std::regex("#" + x + "\\b"),
                               "$$30_" + std::to_string(rec_.Ids.at(x)));
      info.Add(x);
    }
    // AND groups are rewritten first because the OR pattern below expects the AND(...) form. The
    // result has the shape OR(AND($30_1, $30_2), $30_3).
    out = std::regex_replace(out, std::regex("\\((\\$30_\\d+) AND (\\$30_\\d+)\\)"), "AND($1, $2)");
    out =
        std::regex_replace(out, std::regex("(AND\\([^)]*\\)) OR \\((\\$30_\\d+)\\)"), "OR($1, $2)");
    return out;
  };
  core::TStringList info;
  const std::string t3 = "$30_" + std::to_string(rec_.Ids.at(w[3]));
  const std::string t0 = "$30_" + std::to_string(rec_.Ids.at(w[0]));
  const std::string q = ModifRubrConjReq(*ns, "AND(" + t3 + ", " + t0 + ")", tr, info);
  EXPECT_EQ(std::string::npos, q.find(t3 + ",")) << q;
  EXPECT_EQ(static_cast<int>(w.size()), info.Count());  // what the translator named
  std::set<int64_t> expected;
  for (int64_t d : DocsOf(w[0]))
    if (DocsOf(w[1]).count(d)) expected.insert(d);
  for (int64_t d : DocsOf(w[2])) expected.insert(d);
  // The untouched t0 term still narrows the result. With w[0] in {1,2,3}, w[1] in {2} and w[2] in
  // {3,5}, the conjunction gives {2,3,5} and the whole query {2,3}.
  std::set<int64_t> want;
  for (int64_t d : expected)
    if (DocsOf(w[0]).count(d)) want.insert(d);
  std::set<int64_t> got;
  for (auto r = GetExecQuery(*ns, q, 0, {}); !r->Eof(); r->Next(0))
    got.insert(r->GetCurrDoc()->DocId);
  EXPECT_EQ(want, got) << q;
}

TEST_F(RubrConjTest, TokensThatDoNotDecodeOrAreNoRubricsStayAsTheyAre) {
  auto ns = Open("7\t0\ta\tR1 x\n");
  core::TStringList info;
  // Type 30 is not registered as a rubric type here, so "$30_1" stays. The null translator means
  // these requests must come back without needing one.
  for (const std::string req : {"$9_[1]", "$_5", "$80_", "$30_1", "$80_99999999999999999999",
                                "$999999_1", "$", "AND($80_1_2, x)"}) {
    SCOPED_TRACE(req);
    EXPECT_EQ(req, ModifRubrConjReq(*ns, req, nullptr, info));
  }
}

}  // namespace
}  // namespace analytics
