// Document comparison over a real collection: two manual pages and two small
// Russian texts written as lemma documents, and two concept documents, with
// their texts and shift tables stored in the index.
#include "analytics/doc_compare.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "collection/many_near_searcher.h"
#include "collection/tests/collection_fixture.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "index/feat_id.h"
#include "index/testing/test_index_writer.h"

namespace analytics {
namespace {

namespace fs = std::filesystem;
using collection::TManyNearSearcher;
using core::Cp;
using idx::test_support::TTestIndexRecord;

// The type is part of every feature key (see Key), so the numbers used for writing an index and
// for building the expected keys must agree.
constexpr int32_t kLem = 10, kTerm = 20;

// Holds two collections in one temporary folder, built once for the suite: "main" with the lemma
// documents 1 to 4 and "terms" with the concept documents 101 and 102. The records kept from
// writing them tell the tests which words and ids to expect, so most expectations are computed
// from the index and not typed in.
class DocCompareTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new core::testing::TempDir;
    const auto man = collection::testing::SampleFiles("manpages", 100);
    std::vector<std::string> files;
    // Only two manual pages are kept. They come first in the list and so become documents 1 and 2;
    // the two texts appended below become 3 and 4. A change of order here shifts the ids in the
    // tests.
    for (const std::string& f : man)
      if (f.find("/cat.1.txt") != std::string::npos || f.find("/chage.1.txt") != std::string::npos)
        files.push_back(f);
    files.push_back(
        dir_->Write("src/a.txt", Cp("Версия 2023 и 1999 выпуск <NOMORPH>скрыто</NOMORPH> конец")));
    files.push_back(dir_->Write("src/b.txt", Cp("Новая версия 2023 года")));
    TTestIndexRecord lem;
    lem.FeatType = kLem;
    lem.FeatTypeName = "LEM";
    lem.StoreText = true;
    lem.StoreShifts = true;
    // The rank depends on the word alone, 10 plus its length in bytes, so a test can compute it
    // again: "cat" gets 13 in whichever document it occurs.
    lem.RankOf = [](const std::string& w) { return static_cast<uint8_t>(10 + w.size()); };
    idx::test_support::WriteTestIndex(*dir_ / "main/IDX_0", files, lem);
    NameIndex("main");
    // Copied only after the index is written, since writing fills Ids and Occurrences; an earlier
    // copy would leave Key and WordsOf nothing to look up.
    lem_ = new TTestIndexRecord(lem);
    TTestIndexRecord term;
    term.FeatType = kTerm;
    term.FeatTypeName = "TERM";
    term.StoreText = true;
    term.StoreShifts = true;
    // Starts the concept documents at 101, apart from the ids of the lemma documents.
    term.FirstDocId = 101;
    idx::test_support::WriteTestIndex(*dir_ / "terms/IDX_0",
                                      {dir_->Write("src/c.txt", Cp("налог 100 бюджет закон")),
                                       dir_->Write("src/d.txt", Cp("закон 300 суд налог 100"))},
                                      term);
    term_ = new TTestIndexRecord(term);
    NameIndex("terms");
    fs::create_directories(*dir_ / "prog/BROMMEL");
  }
  // Names are looked up in the collection's feature name index.
  static void NameIndex(const std::string& main) {
    for (const char* ext : {".dat", ".spg"})
      fs::copy_file(*dir_ / (main + "/IDX_0/idx_feat_srt" + ext),
                    *dir_ / (main + "/feat_idx_name" + ext));
  }
  static void TearDownTestSuite() {
    delete lem_;
    delete term_;
    delete dir_;
  }
  void SetUp() override { TManyNearSearcher::TEST_SetFolderLockWaitMs(20); }
  // The lemma documents, or the concept documents.
  std::unique_ptr<TManyNearSearcher> Open(const std::string& main = "main") {
    core::TStringList ini, conn;
    conn.Add("KEX=localhost:1");
    return std::make_unique<TManyNearSearcher>(*dir_ / "prog/Vostrel.ini", ini, conn, 100,
                                               *dir_ / main, *dir_ / "prog");
  }
  // A word that the index does not hold makes at() throw, so a mistyped word stops the test
  // instead of giving a key that matches nothing.
  static int64_t Key(int32_t type, const TTestIndexRecord& rec, const std::string& word) {
    return idx::Feat2Int64(static_cast<uint16_t>(type), rec.Ids.at(word));
  }
  // The words of one document.
  static std::set<std::string> WordsOf(const TTestIndexRecord& rec, int64_t doc) {
    // Occurrences are listed by word id, so the word-to-id map is turned round first to get the
    // words back.
    std::map<int32_t, std::string> names;
    for (const auto& [w, id] : rec.Ids) names[id] = w;
    std::set<std::string> out;
    for (const auto& [id, occ] : rec.Occurrences)
      for (const auto& o : occ)
        if (o.DocId == doc) out.insert(names[id]);
    return out;
  }
  static std::string Compare(TManyNearSearcher& ns, int64_t a, int64_t b,
                             const std::vector<std::string>& params) {
    return ExecDocCompareShow(ns, a, b, 0, collection::testing::Lines(params));
  }
  // The halves of the page: up to the compared document's text, and after.
  static std::pair<std::string, std::string> Halves(const std::string& page) {
    // A page without the mark fails the expectation, and the second substr then throws, which ends
    // the test. An ASSERT is not possible here because the function returns a value.
    const size_t at = page.find("compare-clust-doc-2-in");
    EXPECT_NE(std::string::npos, at);
    return {page.substr(0, at), page.substr(at)};
  }

  static inline core::testing::TempDir* dir_ = nullptr;
  static inline TTestIndexRecord* lem_ = nullptr;
  static inline TTestIndexRecord* term_ = nullptr;
};

TEST_F(DocCompareTest, FullLemmaListMarksSharedAndOwnLemmasOfTwoManualPages) {
  auto ns = Open();
  const std::string page = Compare(*ns, 1, 2, {"lems=use_full_list"});
  const auto [main, second] = Halves(page);
  // The expected marks come from the index's own word lists: a word in both documents must be "eq"
  // in both halves, one only in the first "minus" in the main half, one only in the second "plus"
  // in the other.
  const std::set<std::string> a = WordsOf(*lem_, 1), b = WordsOf(*lem_, 2);
  int shared = 0, only_a = 0, only_b = 0;
  for (const std::string& w : a) {
    const std::string k = std::to_string(Key(kLem, *lem_, w));
    if (b.count(w) != 0) {
      ++shared;
      EXPECT_NE(std::string::npos, main.find("lem " + k + " clust-feat-eq")) << w;
      EXPECT_NE(std::string::npos, second.find("lem " + k + " clust-feat-eq")) << w;
      // Both weights are the same because the rank depends on the word alone; for "cat" the title
      // ends in "W1: 13; W2: 13".
      const std::string title = "Znak: =; Lem: &quot;" + w +
                                "&quot;; W1: " + std::to_string(10 + w.size()) +
                                "; W2: " + std::to_string(10 + w.size());
      EXPECT_NE(std::string::npos, main.find(title)) << w;
    } else {
      ++only_a;
      EXPECT_NE(std::string::npos, main.find("lem " + k + " clust-feat-minus")) << w;
      // The blank after the key matters: without it key 12 would also be found at the start of key
      // 123.
      EXPECT_EQ(std::string::npos, second.find("lem " + k + " ")) << w;
    }
  }
  for (const std::string& w : b) {
    if (a.count(w) != 0) continue;
    ++only_b;
    const std::string k = std::to_string(Key(kLem, *lem_, w));
    EXPECT_NE(std::string::npos, second.find("lem " + k + " clust-feat-plus")) << w;
    // The main document does not hold the word, so its weight is 0.
    EXPECT_NE(std::string::npos, second.find("Znak: +; Lem: &quot;" + w + "&quot;; W1: 0; W2: "))
        << w;
    EXPECT_EQ(std::string::npos, main.find("lem " + k + " ")) << w;
  }
  // Keeps the loops above from passing on empty word lists, where they would check nothing.
  EXPECT_GT(shared, 10);
  EXPECT_GT(only_a, 10);
  EXPECT_GT(only_b, 10);
  // The page frame, side by side.
  EXPECT_EQ(0u, page.find("<!DOCTYPE html>\r\n<html>\n"));
  EXPECT_NE(std::string::npos,
            page.find("<a class=\"compare-doc-title main-doc-title\" doc_id=\"1\" "
                      "href=\"/doc_text?doc_id=1\">MAIN DOC: 1</a></td>"));
  EXPECT_NE(std::string::npos, page.find("SECOND DOC: 2</a></td></tr>\n"));
  EXPECT_NE(std::string::npos, page.find("</div></div></td></tr></table>\n</td></tr></table>\n"
                                         "</body>\n</html>\n"));
  // The concept list was not asked for.
  EXPECT_EQ(std::string::npos, page.find("term "));
}

TEST_F(DocCompareTest, LemmaLinesAndTheUpperCaseFullListLine) {
  auto ns = Open();
  // "USE_FULL_LIST" is a full list for concepts only: for lemmas it is a
  // line without fields.
  std::string page = Compare(*ns, 3, 4, {"lems=USE_FULL_LIST"});
  EXPECT_EQ(std::string::npos, page.find("lem "));
  // The number field is ignored: lemmas are looked up by name (names in
  // upper case; the test index has digits alike in both cases).
  const std::string lines =
      "lems=-\t77\t1999\tw one\tw two\n=\t0\t2023\tx\ty\n+\t1\tnone-such\ta\tb\n+\t5\t\tno\tname";
  // The fields, split at tabs, are sign, number, name and two weights. 77 and 0 do no harm because
  // the name decides; the two "+" lines, one with an unknown name and one with an empty name, must
  // leave no mark.
  page = Compare(*ns, 3, 4, {lines});
  const auto [main, second] = Halves(page);
  const std::string k = std::to_string(Key(kLem, *lem_, "1999"));
  const std::string k2023 = std::to_string(Key(kLem, *lem_, "2023"));
  // "-" is shown in the main document only, "=" in both.
  EXPECT_NE(std::string::npos, main.find("lem " + k + " clust-feat-minus"));
  EXPECT_EQ(std::string::npos, second.find("lem " + k + " "));
  // The weights are shown as the line gives them and need not be numbers; their blanks survive
  // because only tabs separate fields.
  EXPECT_NE(std::string::npos, main.find("Znak: -; Lem: &quot;1999&quot;; W1: w one; W2: w two"));
  EXPECT_NE(std::string::npos, main.find("lem " + k2023 + " clust-feat-eq"));
  EXPECT_NE(std::string::npos, second.find("lem " + k2023 + " clust-feat-eq"));
  EXPECT_EQ(std::string::npos, page.find("none-such"));
  EXPECT_EQ(std::string::npos, page.find("Znak: +"));
}

TEST_F(DocCompareTest, ConceptLinesByNameFirstLineWinsAndTheFacetList) {
  auto ns = Open("terms");
  // Names looked up: digits, the same in both cases.
  const std::string nalog = Cp("налог"), zakon = Cp("закон"), sud = Cp("суд");
  const std::string n300 = "300", n100 = "100";
  // The five lines cover the ways to name a concept. "x" and "-1" are no usable numbers, so 300
  // and 100 are looked up by name; the second line for 300 loses to the first, so its "zz" must
  // not appear. An empty number field drops the line, even though its name is in the index. The
  // last line has a real number, and its name is only shown.
  std::string page =
      Compare(*ns, 101, 102,
              {"concepts=+\tx\t" + n300 + "\tw1\tw2\n-\tx\t" + n300 + "\tzz\tzz\n=\t-1\t" + n100 +
               "\ta\tb\n+\t\t" + zakon + "\tno\tnumber\n-\t" +
               std::to_string(term_->Ids.at(Cp("бюджет"))) + "\tany name\tq\tr"});
  auto [main, second] = Halves(page);
  const std::string ksud = std::to_string(Key(kTerm, *term_, sud));
  const std::string knalog = std::to_string(Key(kTerm, *term_, nalog));
  const std::string k300 = std::to_string(Key(kTerm, *term_, n300));
  const std::string k100 = std::to_string(Key(kTerm, *term_, n100));
  const std::string kbudget = std::to_string(Key(kTerm, *term_, Cp("бюджет")));
  EXPECT_NE(std::string::npos, second.find("term " + k300 + " clust-feat-plus"));
  EXPECT_NE(std::string::npos, second.find("Znak: +; Concept: &quot;300&quot;; W1: w1; W2: w2"));
  EXPECT_EQ(std::string::npos, page.find("zz"));
  EXPECT_NE(std::string::npos, main.find("term " + k100 + " clust-feat-eq"));
  EXPECT_NE(std::string::npos, second.find("term " + k100 + " clust-feat-eq"));
  // A number is taken as it is, whatever the name field says.
  EXPECT_NE(std::string::npos, main.find("term " + kbudget + " clust-feat-minus"));
  EXPECT_NE(std::string::npos, main.find("Concept: &quot;any name&quot;; W1: q; W2: r"));
  // A line without a number is skipped.
  EXPECT_EQ(std::string::npos, page.find("number"));

  // The full list: "налог" and "закон" in both, "бюджет" in the main one,
  // "суд" in the compared one.
  page = Compare(*ns, 101, 102, {"concepts=use_full_list", "show_params=1", "horizontal=1"});
  std::tie(main, second) = Halves(page);
  // The concept index was written without a rank function, so every concept is expected with the
  // same weight, 99.
  EXPECT_NE(std::string::npos,
            main.find("Znak: =; Concept: &quot;" + nalog + "&quot;; W1: 99; W2: 99"));
  EXPECT_NE(std::string::npos,
            second.find("Znak: +; Concept: &quot;" + sud + "&quot;; W1: 0; W2: 99"));
  EXPECT_NE(std::string::npos,
            main.find("Znak: -; Concept: &quot;" + Cp("бюджет") + "&quot;; W1: 99"));
  // The button is picked by its id: horizontal=1 checks "horizontal", although the value attribute
  // of that button is "0".
  EXPECT_NE(std::string::npos, page.find("id=\"horizontal\" type=\"radio\" value=\"0\" checked>"));
  EXPECT_NE(std::string::npos, page.find("id=\"vertical\" type=\"radio\" value=\"1\">"));
  EXPECT_NE(std::string::npos, page.find("<div class=\"compare-clust-doc-1-horiz\">"));
  EXPECT_NE(std::string::npos, page.find("class=\"compare-doc-horiz\">"));

  // The facet list names "суд" only; a line that is no number is -1.
  dir_->Write("prog/BROMMEL/compare_doc_short_list.lst",
              "junk\r\n" + std::to_string(term_->Ids.at(sud)) + "\r\n");
  // "junk" turns into -1, which matches no concept, so only the second line of the file selects
  // one. The shared concept "налог" has to vanish from the page.
  page = Compare(*ns, 101, 102, {"concepts=use_facet_list", "show_params=1"});
  EXPECT_NE(std::string::npos, page.find("term " + ksud + " clust-feat-plus"));
  EXPECT_EQ(std::string::npos, page.find("term " + knalog));
  EXPECT_NE(std::string::npos, page.find(" checked=\"checked\" value=\"use_facet_list\"/>FACET"));
  // The folder is shared by the suite, and the next comparison needs the file to be gone.
  fs::remove(*dir_ / "prog/BROMMEL/compare_doc_short_list.lst");
  // Without the file the facet choice compares every concept.
  page = Compare(*ns, 101, 102, {"concepts=use_facet_list"});
  EXPECT_NE(std::string::npos, page.find("term " + knalog + " clust-feat-eq"));
}

TEST_F(DocCompareTest, ContextNamesAreFoundInTheTextAlsoInsideWords) {
  auto ns = Open();
  // LEM twice: one context type, at its first position.
  const std::string page =
      Compare(*ns, 3, 4, {"context_ft=NONE,LEM,LEM", "show_params=1", "only_data=1"});
  // In "NONE,LEM,LEM" the first LEM stands at position 1, counted from 0, and that is the number
  // in the class "cntx-1".
  const auto [main, second] = Halves(page);
  EXPECT_NE(std::string::npos,
            main.find("class=\"cntx-1 clust-feat-eq\" id=\"0\"  title=\"Znak: =; 2023\""));
  EXPECT_NE(std::string::npos,
            second.find("class=\"cntx-1 clust-feat-eq\" id=\"0\"  title=\"Znak: =; 2023\""));
  EXPECT_NE(std::string::npos,
            main.find("cntx-1 clust-feat-minus\" id=\"0\"  title=\"Znak: -; 1999\""));
  // The compared text does not contain 1999, and a "minus" name is not listed in its half either.
  EXPECT_EQ(std::string::npos, second.find("1999"));
  // only_data: no frame and no parameter bar.
  EXPECT_EQ(0u, page.find("<table class=\"compare-clust-doc-tbl\">\n"));
  // only_data=1 wins over show_params=1, which is given in the same request.
  EXPECT_EQ(std::string::npos, page.find("compare-params"));
}

TEST_F(DocCompareTest, NormalizeKeepsTheLength) {
  // Each removed byte becomes a blank, so a position in the original text is the same position in
  // the result. "<b>" leaves three blanks and "</b>" four. The nested case counts depth: the inner
  // closing tag does not end the hidden run, so "c" is blanked too, 41 bytes in all. The four
  // bytes of a double line break become "<p> ", again four.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a<b>x</b>c", "a   x    c"},
      {"x<NOMORPH>hid</NOMORPH>y", "x                      y"},
      {"x<nomorph>a<NOMORPH>b</NOMORPH>c</nomorph>y0123456789",
       "x" + std::string(41, ' ') + "y0123456789"},
      {"x<NOMORPH>never closed, runs to the end", "x" + std::string(38, ' ')},
      {"p1\r\n\r\np2", "p1<p> p2"},
      {"short<NOMORPH>", "short         "},  // too near the end: only the tag blanked
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::string got = NormalizeDocText(c.in);
    EXPECT_EQ(c.out, got) << c.in;
    EXPECT_EQ(c.in.size(), got.size()) << c.in;
  }
}

TEST_F(DocCompareTest, BadInputsAreErrorsOrEscaped) {
  auto ns = Open();
  // Caught by hand because the message is checked as well as the type; it has to name the missing
  // id.
  try {
    Compare(*ns, 1, 999999, {});
    FAIL() << "no error for an unknown document";
  } catch (const core::Exception& e) {
    EXPECT_STREQ("document 999999 not found", e.what());
  }
  // Every value here is request text that the page repeats. Three of them try to bring in tags,
  // and the quotation mark in "doc_info" would end an attribute value if it came out unescaped.
  const std::string page =
      Compare(*ns, 1, 2,
              {"title=<script>alert(1)</script>", "main_doc_title=<b>m</b>", "doc_info=\"><i>",
               "context_ft=LEM,<img src=x>", "show_params=1"});
  EXPECT_EQ(std::string::npos, page.find("<script>alert"));
  EXPECT_EQ(std::string::npos, page.find("<b>m</b>"));
  EXPECT_EQ(std::string::npos, page.find("\"><i>"));
  EXPECT_EQ(std::string::npos, page.find("<img src=x>"));
  EXPECT_NE(std::string::npos,
            page.find("<div class=\"compare-title\">&lt;script&gt;alert(1)&lt;/script&gt;</div>"));
  // The context list is echoed in an input field of the parameter bar, hence show_params=1 in the
  // request.
  EXPECT_NE(std::string::npos, page.find("value=\"LEM,&lt;img src=x&gt;\">"));
  // Empty lists: the texts without spans, normalised on request.
  const std::string plain = Compare(*ns, 3, 4, {"norm_text=1", "only_data=1"});
  // With no lemma, concept or context parameter there is nothing to mark, so not a single span may
  // appear.
  EXPECT_EQ(std::string::npos, plain.find("<span"));
  EXPECT_EQ(std::string::npos, plain.find(Cp("скрыто")));
  // "конец" follows the closing NOMORPH tag, so its presence shows that only the text between the
  // tags was blanked and not the rest of the document.
  EXPECT_NE(std::string::npos, plain.find(Cp("конец")));
}

}  // namespace
}  // namespace analytics
