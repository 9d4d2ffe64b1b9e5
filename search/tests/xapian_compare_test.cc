// The searcher checked against Xapian: the same real documents (Russian
// fortunes, one per document, in Windows-1251) indexed by the test index
// writer and by Xapian with the same words and positions (no stemming, no
// stop words); a seeded set of queries must match the same documents in
// both engines.
#include <gtest/gtest.h>
#include <xapian.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/tests/temp_dir.h"
#include "index/testing/test_index_writer.h"
#include "search/near_searcher.h"

namespace search {
namespace {

namespace fs = std::filesystem;
using idx::test_support::TTestWord;

// A cap, not a requirement: Documents returns as soon as it holds this many, while SetUp accepts
// as few as 400.
constexpr size_t kDocs = 2500;
// mt19937 output is fixed by the C++ standard, and the picks use plain modulo instead of a library
// distribution, so the same documents always give the same queries.
constexpr unsigned kSeed = 20240611;

// Fortunes of fortunes-ru (UTF-8 files), each converted to Windows-1251;
// the repository's sample documents when the package is not installed.
std::vector<std::string> Documents() {
  std::vector<std::string> docs;
  const fs::path ru = "/usr/share/games/fortunes/ru";
  if (fs::is_directory(ru)) {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(ru))
      if (e.path().extension() == ".u8") files.push_back(e.path().string());
    // directory_iterator has no specified order. Sorting fixes which fortune gets which document
    // number, and with it what the seeded picks select.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      std::string line, text;
      while (std::getline(in, line)) {
        if (line == "%") {
          if (!text.empty()) docs.push_back(core::Utf8ToAnsi(text));
          text.clear();
          if (docs.size() == kDocs) return docs;
        } else {
          text += line + "\n";
        }
      }
    }
  }
  // The sample files are also used when the directory exists but yields no fortunes.
  if (!docs.empty()) return docs;
  for (const auto& e :
       fs::recursive_directory_iterator(std::string(VOSTREL_SOURCE_DIR) + "/data/sample"))
    if (e.is_regular_file() && e.path().filename() != "NOTICE") {
      // These files go in byte for byte, without the Utf8ToAnsi step used for the fortunes.
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      docs.push_back(ss.str());
    }
  return docs;
}

class XapianCompareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<std::string> texts = Documents();
    // A fatal failure here makes gtest skip the test body, so no query runs on a half-built
    // fixture.
    ASSERT_GE(texts.size(), 400u);
    std::vector<std::string> files;
    for (size_t i = 0; i < texts.size(); ++i) {
      files.push_back(dir_ / ("d" + std::to_string(i) + ".txt"));
      testing_util::WriteFile(files.back(), texts[i]);
    }
    idx::test_support::WriteTestIndex(dir_ / "ix", files, rec_);
    db_ = Xapian::WritableDatabase(std::string(), Xapian::DB_BACKEND_INMEMORY);
    for (const auto& t : texts) {
      words_.push_back(idx::test_support::SplitTestText(t));
      Xapian::Document doc;
      // Xapian gets the splitter's own Pos values, not a fresh count, so that phrase matching
      // works on the same positions in both engines.
      for (const TTestWord& w : words_.back())
        doc.add_posting(w.Word, static_cast<Xapian::termpos>(w.Pos));
      // Xapian numbers documents from 1 in the order added, so texts[0] becomes 1. A text without
      // words is added too; skipping it would shift every later id against the other index.
      db_.add_document(doc);
    }
    searcher_ = std::make_unique<TNearSearcher>(dir_ / "ix", "", false);
  }

  // A word with id 17 becomes $30_17. The at() call throws for a word that WriteTestIndex did not
  // record.
  std::string Term(const std::string& w) const { return "$30_" + std::to_string(rec_.Ids.at(w)); }

  std::vector<int64_t> Ours(const std::string& q) {
    std::vector<int64_t> ids;
    auto r = searcher_->Exec(q, "", false, false, false, false, false, false, 0, 0, 0, 0, 0,
                             nullptr, false);
    // A null result counts as no matches.
    if (!r) return ids;
    // Ids are kept in the order the searcher yields them. Since Theirs is sorted, the comparison
    // also fails on unordered or repeated ids.
    for (r->First(); !r->Eof(); r->Next(0)) ids.push_back(r->GetCurrDoc()->DocId);
    return ids;
  }

  std::vector<int64_t> Theirs(const Xapian::Query& q) {
    Xapian::Enquire enq(db_);
    enq.set_weighting_scheme(Xapian::BoolWeight());
    enq.set_query(q);
    // Passing the document count as the page size returns every match instead of a first page.
    const Xapian::MSet m = enq.get_mset(0, db_.get_doccount(), db_.get_doccount());
    std::vector<int64_t> ids;
    for (auto it = m.begin(); it != m.end(); ++it) ids.push_back(*it);
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // A random word of a random document.
  const TTestWord& RandomWord() {
    // Ends only if at least one document has words.
    for (;;) {
      const auto& doc = words_[rng_() % words_.size()];
      if (!doc.empty()) return doc[rng_() % doc.size()];
    }
  }

  // n consecutive distinct words of one sentence, or an empty list.
  std::vector<std::string> RandomPhrase(size_t n) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto& doc = words_[rng_() % words_.size()];
      // Also keeps the unsigned subtraction below from wrapping. With 5 words and n = 3, the start
      // falls in 0 to 2.
      if (doc.size() < n) continue;
      const size_t at = rng_() % (doc.size() - n + 1);
      std::vector<std::string> p;
      std::set<std::string> seen;
      for (size_t k = 0; k < n; ++k) {
        // A sentence change or a repeated word cuts the list short, and the size check below then
        // rejects the attempt.
        if (doc[at + k].Sent != doc[at].Sent || !seen.insert(doc[at + k].Word).second) break;
        p.push_back(doc[at + k].Word);
      }
      if (p.size() == n) return p;
    }
    return {};
  }

  testing_util::TempDir dir_;
  idx::test_support::TTestIndexRecord rec_;
  std::vector<std::vector<TTestWord>> words_;
  Xapian::WritableDatabase db_;
  // Declared after dir_, so it is destroyed before the directory that holds its index.
  std::unique_ptr<TNearSearcher> searcher_;
  std::mt19937 rng_{kSeed};
};

TEST_F(XapianCompareTest, SameDocumentsForEveryQuery) {
  struct Query {
    std::string ours;
    Xapian::Query theirs;
    std::string kind;
  };
  std::vector<Query> queries;
  // Builds the searcher's syntax, for example AND($30_5,$30_9).
  const auto terms = [&](const std::vector<std::string>& ws, const char* op) {
    std::string q = std::string(op) + "(";
    for (size_t i = 0; i < ws.size(); ++i) q += (i ? "," : "") + Term(ws[i]);
    return q + ")";
  };
  for (int i = 0; i < 40; ++i) {
    const std::string w = RandomWord().Word;
    queries.push_back({Term(w), Xapian::Query(w), "term"});
  }
  for (size_t n : {2u, 3u}) {
    for (int i = 0; i < 40; ++i) {
      std::vector<std::string> ws;
      for (size_t k = 0; k < n; ++k) ws.push_back(RandomWord().Word);
      queries.push_back(
          {terms(ws, "AND"), Xapian::Query(Xapian::Query::OP_AND, ws.begin(), ws.end()), "and"});
    }
    for (int i = 0; i < 40; ++i) {
      // Words of one document, so that the intersection is rarely empty.
      std::vector<std::string> p = RandomPhrase(n);
      if (p.empty()) continue;
      // Reversed, because AND must match whatever the word order; the source document still
      // qualifies.
      std::reverse(p.begin(), p.end());
      queries.push_back(
          {terms(p, "AND"), Xapian::Query(Xapian::Query::OP_AND, p.begin(), p.end()), "and-near"});
    }
    for (int i = 0; i < 40; ++i) {
      const std::vector<std::string> p = RandomPhrase(n);
      if (p.empty()) continue;
      // A window of n for n terms leaves no room for gaps, so Xapian accepts only adjacent words
      // in this order.
      queries.push_back({terms(p, "PHRASE"),
                         Xapian::Query(Xapian::Query::OP_PHRASE, p.begin(), p.end(), n), "phrase"});
    }
  }
  for (int i = 0; i < 40; ++i) {
    std::vector<std::string> ws;
    for (int k = 0; k < 3; ++k) ws.push_back(RandomWord().Word);
    queries.push_back(
        {terms(ws, "OR"), Xapian::Query(Xapian::Query::OP_OR, ws.begin(), ws.end()), "or"});
  }
  for (int i = 0; i < 40; ++i) {
    const std::vector<std::string> p = RandomPhrase(2);
    const std::string a = p.empty() ? RandomWord().Word : p[0];
    // Even rounds subtract the word that follows a, which must exclude the source document; odd
    // rounds, or a failed phrase pick, subtract a random word.
    const std::string b = i % 2 || p.empty() ? RandomWord().Word : p[1];
    queries.push_back({terms({a, b}, "MINUS"),
                       Xapian::Query(Xapian::Query::OP_AND_NOT, Xapian::Query(a), Xapian::Query(b)),
                       "minus"});
  }

  std::map<std::string, int> non_empty;
  for (const Query& q : queries) {
    SCOPED_TRACE(q.kind + " " + q.ours + " / " + q.theirs.get_description());
    const std::vector<int64_t> ours = Ours(q.ours);
    EXPECT_EQ(ours, Theirs(q.theirs));
    if (!ours.empty()) ++non_empty[q.kind];
  }
  // The set exercises every operator with real matches.
  for (const char* kind : {"term", "and", "and-near", "phrase", "or", "minus"}) {
    SCOPED_TRACE(kind);
    // Two empty results also compare equal, so agreement alone proves little. At least 20 queries
    // of each kind must find something, out of 40 for term, or and minus; a kind never counted
    // reads as 0 and fails.
    EXPECT_GE(non_empty[kind], 20);
  }
}

}  // namespace
}  // namespace search
