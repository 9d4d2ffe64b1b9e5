// The program in bulk mode over hand-made LPL files: documents known only
// by the ids of their lines, a rerun of the pass, the document files; and
// over LPL files of real text, whose index answers like Xapian's.
#include <gtest/gtest.h>
#include <xapian.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "builder/tests/test_util.h"
#include "core/cp1251.h"
#include "core/file_util.h"
#include "core/testing/temp_dir.h"
#include "index/feat_find_index.h"
#include "index/testing/test_index_writer.h"
#include "search/near_searcher.h"

namespace builder {
namespace {

using core::Cp;
using core::testing::TempDir;
namespace fs = std::filesystem;

// Runs the built program as a separate process on LPL files, then opens the index left in
// work/Iter_1 and checks which documents a word finds. The fixture writes two small inputs, a list
// naming them and an ini; one test runs the program twice over the same work folder, so the second
// run meets what the first left. The last test gives the same words and positions to LPL files and
// to an in-memory Xapian database and compares the answers query by query. Searches go by numeric
// feature id, so a word is first looked up in the feature index.
class BulkProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The leading tab leaves the zone field empty. The lines vary the id (007 and 7 are one
    // document, 2147483648 is past the signed 32-bit range), the case of the type, the line ending
    // and the number of fields.
    dir_.Write("a.lpl", Cp("\t007\tSLF\tслово\t-1\t99\t1|1|1\n"
                           "\t7\tslf\tдело\t-1\t99\t2|1|1\r\n"
                           "\t8\tNOSUCHTYPE\tx\t-1\t99\t1|1|1\n"
                           "\t2147483648\tSLF\tслово\t-1\t99\t1|1|1\tignored\n"
                           "not an lpl line\n"
                           "\tx\tSLF\tбез\t-1\t99\t1|1|1\n"
                           "\t10\tSLF\tбез черты\t-1\t99\t1|1\n"
                           "\n"));
    dir_.Write("b.lpl", Cp("\t9\tSLF\tдругое\t-1\t99\t3|1|1\n"
                           "NOZONE\t11\tSLF\tслово\t-1\t99\t1|1|1\n"));
    // The operator / binds tighter than +, so each path is built before the pieces are joined. The
    // 1 and 2 number the files; the indexed document ids come from the LPL lines.
    dir_.Write("list.txt", "1\t" + dir_ / "a.lpl" + "\n2\t" + dir_ / "b.lpl" + "\n");
    dir_.Write("b.ini",
               "IN_FILE_FIELDS=doc_id,plm_file\nIN_FILE_DELIMITER=#9\nUNION_OFF=TRUE\n"
               "SaveDocDateLoad=FALSE\nFEAT_HDR_INFO=100,DATE,date,0,,D\n");
    // The program refuses an output folder that does not exist, so it is made before the run.
    fs::create_directories(dir_ / "out");
  }
  test_util::TRunResult Run(const std::vector<std::string>& env = {}) {
    return test_util::RunProgram({PEMBRIK_PROGRAM, "-ini", dir_ / "b.ini", "-bulklist", "-i",
                                  dir_ / "list.txt", "-o", dir_ / "out", "-temp", dir_ / "work"},
                                 env);
  }
  // Converts the word to upper-case cp1251, finds its id under type 30, where the SLF lines end
  // up, and collects the documents of the query "$30_<id>".
  std::set<int64_t> Docs(const std::string& utf8_word) {
    const std::string dir = dir_ / "work/Iter_1";
    search::TNearSearcher s(dir, "", false);
    idx::TFeatFindIndex fi(dir + "/idx_feat_srt.spg", dir + "/idx_feat_srt.dat", "", false);
    const int32_t id = fi.FindFeat(core::AnsiUpperCaseN(Cp(utf8_word)), 30);
    std::set<int64_t> out;
    // A negative id means the index has no such word, so there is nothing to query.
    if (id < 0) return out;
    auto r = s.Exec("$30_" + std::to_string(id), "", false, false, false, false, false, false, 0, 0,
                    0, 0, 0, nullptr, false);
    if (r)
      for (r->First(); !r->Eof(); r->Next(0)) out.insert(r->GetCurrDoc()->DocId);
    return out;
  }
  TempDir dir_;
};

TEST_F(BulkProgramTest, DocumentsOfTheLines) {
  const test_util::TRunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("2 end of firstproc"), std::string::npos) << r.output;
  search::TNearSearcher s(dir_ / "work/Iter_1", "", false);
  // 7 ("007" and "7"), 8 (its line names no configured type), 2^31, 9 and
  // 11 (no configured zone); not "x" nor the line without its second bar.
  EXPECT_EQ(s.GetDocCount(), 5);
  // Document 11 also has this word, but in a zone that is not configured: it counts as a document
  // while the word does not find it.
  EXPECT_EQ(Docs("слово"), (std::set<int64_t>{7, 2147483648}));
  EXPECT_EQ(Docs("дело"), (std::set<int64_t>{7}));
  EXPECT_EQ(Docs("другое"), (std::set<int64_t>{9}));
  // Only the line with the id "x" carries this word alone; document 10 is ruled out by the count
  // of 5.
  EXPECT_TRUE(Docs("без").empty());
}

// A pass cut short after its document files were written is read again
// whole, without writing any document twice.
TEST_F(BulkProgramTest, RerunOfThePass) {
  test_util::TRunResult r = Run({"PEMBRIK_CRASH_POINT=bulk_docs_saved"});
  // A process killed by SIGKILL (9) is reported as 128 + 9 = 137, which shows that the crash point
  // was really reached.
  ASSERT_EQ(r.status, 128 + 9) << r.output;
  r = Run();
  ASSERT_EQ(r.status, 0) << r.output;
  search::TNearSearcher s(dir_ / "work/Iter_1", "", false);
  // Docs returns a set, which would hide a repeated document, so the total is checked too.
  EXPECT_EQ(s.GetDocCount(), 5);
  EXPECT_EQ(Docs("слово"), (std::set<int64_t>{7, 2147483648}));
}

// The sample's fortunes as LPL lines with the peers' tokenisation (the
// test index writer's words, positions and sentences), split over two
// files, ids from 1001: the bulk index gives for every query the documents
// Xapian gives over the same words and positions.
TEST(BulkXapianTest, CountsEqualXapians) {
  namespace ts = idx::test_support;
  TempDir dir;
  std::vector<std::string> files;
  for (const std::string& f : test_util::SampleFiles())
    if (f.find("/fortunes/") != std::string::npos) files.push_back(f);
  ASSERT_GE(files.size(), 200u);
  Xapian::WritableDatabase db(std::string(), Xapian::DB_BACKEND_INMEMORY);
  std::string lpl[2];
  std::set<std::string> vocabulary;
  for (size_t d = 0; d < files.size(); ++d) {
    std::string raw;
    ASSERT_TRUE(core::ReadWholeFile(files[d], raw));
    Xapian::Document doc;
    for (const ts::TTestWord& w : ts::SplitTestText(raw)) {
      lpl[d % 2] += "\t" + std::to_string(1001 + d) + "\tSLF\t" + w.Word + "\t-1\t99\t" +
                    std::to_string(w.Pos) + "|1|" + std::to_string(w.Sent) + "\n";
      doc.add_posting(w.Word, static_cast<Xapian::termpos>(w.Pos));
      vocabulary.insert(w.Word);
    }
    // The explicit id makes Xapian's numbers equal those in the LPL lines; add_document would
    // number from 1.
    db.replace_document(static_cast<Xapian::docid>(1001 + d), doc);
  }
  dir.Write("a.lpl", lpl[0]);
  dir.Write("b.lpl", lpl[1]);
  dir.Write("list.txt", "1\t" + dir / "a.lpl" + "\n2\t" + dir / "b.lpl" + "\n");
  dir.Write("b.ini",
            "IN_FILE_FIELDS=doc_id,plm_file\nIN_FILE_DELIMITER=#9\nUNION_OFF=TRUE\n"
            "SaveDocDateLoad=FALSE\n");
  fs::create_directories(dir / "out");
  const test_util::TRunResult r =
      test_util::RunProgram({PEMBRIK_PROGRAM, "-ini", dir / "b.ini", "-bulklist", "-i",
                             dir / "list.txt", "-o", dir / "out", "-temp", dir / "work"});
  ASSERT_EQ(r.status, 0) << r.output;

  const std::string ix = dir / "work/Iter_1";
  search::TNearSearcher s(ix, "", false);
  EXPECT_EQ(s.GetDocCount(), static_cast<int64_t>(db.get_doccount()));
  idx::TFeatFindIndex names(ix + "/idx_feat_srt.spg", ix + "/idx_feat_srt.dat", "", false);
  // The set gives sorted, distinct words, so k and k + 1 are neighbours in byte order, not in a
  // text.
  const std::vector<std::string> words(vocabulary.begin(), vocabulary.end());
  // The index wraps round the vocabulary, so callers may pass any k; word below wraps the same
  // way, which keeps both sides on the same word.
  auto term = [&](size_t k) {
    return "$30_" +
           std::to_string(names.FindFeat(core::AnsiUpperCaseN(words[k % words.size()]), 30));
  };
  auto ours = [&](const std::string& q) {
    std::vector<int64_t> ids;
    auto res =
        s.Exec(q, "", false, false, false, false, false, false, 0, 0, 0, 0, 0, nullptr, false);
    if (res)
      for (res->First(); !res->Eof(); res->Next(0)) ids.push_back(res->GetCurrDoc()->DocId);
    // Both sides are sorted because only the matching ids are compared, not their ranking. A
    // vector keeps a repeated id visible.
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  auto xapian = [&](const Xapian::Query& q) {
    Xapian::Enquire enq(db);
    enq.set_weighting_scheme(Xapian::BoolWeight());
    enq.set_query(q);
    std::vector<int64_t> ids;
    // Asking for as many results as there are documents keeps the match set from being cut short.
    const Xapian::MSet m = enq.get_mset(0, db.get_doccount());
    for (auto it = m.begin(); it != m.end(); ++it) ids.push_back(*it);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  auto word = [&](size_t k) { return Xapian::Query(words[k % words.size()]); };
  size_t non_empty = 0, queries = 0;
  // Every 13th word of the vocabulary, with partners spread over it.
  for (size_t k = 0; k < words.size(); k += 13) {
    const std::vector<Xapian::Query> pair = {word(k), word(k + 1)};
    // Each entry pairs a query with its Xapian equivalent. For k = 13 the partners are words 92
    // (AND), 174 (OR), 14 (PHRASE) and 41 (MINUS), before wrapping. The phrase window of 2 for two
    // words demands that they stand next to each other in order.
    const std::vector<std::pair<std::string, Xapian::Query>> qs = {
        {term(k), word(k)},
        {"AND(" + term(k) + "," + term(k * 7 + 1) + ")",
         Xapian::Query(Xapian::Query::OP_AND, word(k), word(k * 7 + 1))},
        {"OR(" + term(k) + "," + term(k * 13 + 5) + ")",
         Xapian::Query(Xapian::Query::OP_OR, word(k), word(k * 13 + 5))},
        {"PHRASE(" + term(k) + "," + term(k + 1) + ")",
         Xapian::Query(Xapian::Query::OP_PHRASE, pair.begin(), pair.end(), 2)},
        {"MINUS(" + term(k) + "," + term(k * 3 + 2) + ")",
         Xapian::Query(Xapian::Query::OP_AND_NOT, word(k), word(k * 3 + 2))}};
    for (const auto& [q, xq] : qs) {
      const std::vector<int64_t> want = xapian(xq);
      EXPECT_EQ(ours(q), want) << q;
      non_empty += !want.empty();
      ++queries;
    }
  }
  // Five queries per step means at least 101 steps, hence a vocabulary of 1301 words or more.
  EXPECT_GT(queries, 500u);
  // Two empty answers agree trivially, so over half must find something. The single word and OR
  // guarantee only two in five.
  EXPECT_GT(non_empty, queries / 2);
}

}  // namespace
}  // namespace builder
