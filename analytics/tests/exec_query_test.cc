// Query execution and saved queries over a real two-index collection written
// from the sample documents (different ids in each index, shared feature
// numbers).
#include "analytics/exec_query.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "analytics/rubr_conj.h"
#include "collection/many_near_searcher.h"
#include "collection/saved_queries.h"
#include "collection/tests/collection_fixture.h"
#include "core/errors.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "core/testing/unprivileged.h"
#include "index/testing/test_index_writer.h"
#include "search/near_search_res.h"

namespace analytics {
namespace {

namespace fs = std::filesystem;
using collection::TManyNearSearcher;
using core::testing::TempDir;
using idx::test_support::TTestIndexRecord;

// Equality compares both fields, so comparing two lists checks ids, ranks and order at once. Ranks
// are held as whole thousandths, which makes exact comparison possible: 0.1234 becomes 123.
struct Doc {
  int64_t id;
  int64_t rank;  // RankRes x 1000, as saved
  bool operator==(const Doc&) const = default;
};

// Reads on from the stream's current position and does not rewind it, so a stream can be walked
// once. A null pointer gives an empty list.
std::vector<Doc> Walk(search::TNearSearchRes* r) {
  std::vector<Doc> out;
  for (; r && !r->Eof(); r->Next(0))
    out.push_back({r->GetCurrDoc()->DocId, std::llround(r->GetCurrDoc()->RankRes * 1000)});
  return out;
}

std::vector<int64_t> Ids(const std::vector<Doc>& d) {
  std::vector<int64_t> out;
  for (const Doc& x : d) out.push_back(x.id);
  return out;
}

// The indexes are built once for the whole suite and kept in static members, since the tests only
// read them. Saved queries and other files accumulate in the same folder, so a test must not count
// on finding it empty.
class ExecQueryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    TTestIndexRecord rec;
    // The same record is passed to both writes, which gives a word one feature number in both
    // indexes.
    idx::test_support::WriteTestIndex(*dir_ / "main/IDX_0",
                                      collection::testing::SampleFiles("fortunes", 60), rec);
    // Copied before the second write, which fills the same record again.
    first_ = rec.Occurrences;
    // Numbering the second index from 1001 keeps the two id ranges apart, so an id alone tells
    // which index answered.
    rec.FirstDocId = 1001;
    idx::test_support::WriteTestIndex(*dir_ / "main/IDX_1",
                                      collection::testing::SampleFiles("debian-faq", 20), rec);
    second_ = rec.Occurrences;
    ids_ = rec.Ids;
  }
  static void TearDownTestSuite() { delete dir_; }
  void SetUp() override {
    TManyNearSearcher::TEST_SetFolderLockWaitMs(20);
    fs::create_directories(*dir_ / "prog/BROMMEL");
  }
  std::unique_ptr<TManyNearSearcher> Open(std::vector<std::string> extra = {}) {
    core::TStringList ini, conn;
    ini.Add("SaveQueryPath=" + (*dir_ / "sq"));
    for (const auto& l : extra) ini.Add(l);
    conn.Add("KEX=localhost:1");
    return std::make_unique<TManyNearSearcher>(*dir_ / "prog/Vostrel.ini", ini, conn, 100,
                                               *dir_ / "main", *dir_ / "prog");
  }
  // A word of both indexes held by many documents.
  static std::string Term(const std::string& word) {
    // at() throws for a word that isn't indexed, so an empty result of Word stops the test here
    // and doesn't turn into an odd query.
    return "$30_" + std::to_string(ids_.at(word));
  }
  // Works out the expected documents from what was written to the indexes, independently of the
  // search under test. The set removes duplicates and sorts by id.
  static std::set<int64_t> DocsOf(const std::string& word) {
    std::set<int64_t> out;
    const int32_t id = ids_.at(word);
    for (const auto* occ : {&first_, &second_}) {
      auto it = occ->find(id);
      if (it != occ->end())
        for (const auto& o : it->second) out.insert(o.DocId);
    }
    return out;
  }
  // Returns the first suitable word in map order, so the same argument gives the same word each
  // time. Word(5) may be the same as Word(30), because a word with 30 documents passes the lower
  // limit as well.
  static std::string Word(size_t min_docs) {
    for (const auto& [w, id] : ids_)
      if (DocsOf(w).size() >= min_docs && first_.count(id) && second_.count(id)) return w;
    return {};
  }

  static TempDir* dir_;
  static std::map<int32_t, std::vector<idx::test_support::TTestOccurrence>> first_, second_;
  static std::map<std::string, int32_t> ids_;
};
TempDir* ExecQueryTest::dir_;
std::map<int32_t, std::vector<idx::test_support::TTestOccurrence>> ExecQueryTest::first_,
    ExecQueryTest::second_;
std::map<std::string, int32_t> ExecQueryTest::ids_;

TEST_F(ExecQueryTest, SavedQueryReadsBackTheWholeResultWithItsRanks) {
  auto ns = Open();
  const std::string w = Word(30);
  ASSERT_FALSE(w.empty());
  const std::string q = "OR(" + Term(w) + ", " + Term(Word(5)) + ")";
  // A limit of 0 asks for the whole result, which comes in id order; a positive limit, as further
  // down, gives the best documents in rank order.
  const std::vector<Doc> all = Walk(GetExecQuery(*ns, q, 0, {}).get());
  ASSERT_GT(all.size(), 30u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                             [](const Doc& a, const Doc& b) { return a.id < b.id; }));
  // The list is sorted by id, so looking at its two ends is enough to see that both indexes
  // contributed.
  EXPECT_GT(all.back().id, 1000);  // both indexes answer
  EXPECT_LT(all.front().id, 1000);
  const std::string id = GetExecQueryId(*ns, q, false, {});
  EXPECT_TRUE(collection::IsQueryId(id));
  EXPECT_EQ(12u, id.size());
  // The saved file must give back the same ids, order and ranks as the direct run, to the
  // thousandth that Doc keeps.
  EXPECT_EQ(all, Walk(collection::GetSaveQueryReader(*ns, id, nullptr).get()));

  // The best ten, best first, none better left out.
  const std::vector<Doc> top = Walk(GetExecQuery(*ns, q, 10, {}).get());
  ASSERT_EQ(10u, top.size());
  // The strict comparison lets documents of equal rank stand in either order.
  EXPECT_TRUE(std::is_sorted(top.begin(), top.end(),
                             [](const Doc& a, const Doc& b) { return a.rank > b.rank; }));
  for (const Doc& d : all)
    if (std::find(top.begin(), top.end(), d) == top.end()) {
      // Equal rank is allowed for a document left out, since a tie at the tenth place can be cut
      // either way.
      EXPECT_LE(d.rank, top.back().rank);
    }
}

TEST_F(ExecQueryTest, UseQueryUserAndMinusDocumentsRestrict) {
  const std::string a = Word(30), b = Word(10);
  // The expected answer to "a restricted to b" is the intersection of the two words' documents.
  std::set<int64_t> both;
  for (int64_t d : DocsOf(a))
    if (DocsOf(b).count(d)) both.insert(d);
  ASSERT_FALSE(both.empty());
  auto ns = Open();
  const std::string saved = GetExecQueryId(*ns, Term(b), false, {});
  TExecQueryArgs args;
  args.UseQuery = saved;
  const std::vector<int64_t> got = Ids(Walk(GetExecQuery(*ns, Term(a), 0, args).get()));
  // The set is in ascending order, so this checks the order of the result as well as its content.
  EXPECT_EQ(std::vector<int64_t>(both.begin(), both.end()), got);

  // Kept only as part files, it restricts the same way.
  const std::string parted = GetExecQueryId(*ns, Term(b), false, {});
  const std::string fn = collection::SavedQueryFile(ns->FSaveQueryPath, parted);
  // Turns "sq<id>.tmp" into "sq<id>.0.tmp", the name of a first part, and leaves no whole file
  // under that id.
  fs::rename(fn, fs::path(fn).replace_extension(".0.tmp"));
  args.UseQuery = parted;
  EXPECT_EQ(got, Ids(Walk(GetExecQuery(*ns, Term(a), 0, args).get())));

  // Unknown or malformed ids are an error, not the whole result.
  for (const std::string& bad : std::vector<std::string>{
           "999999999999", "../x", "1/2", std::string("1\0", 2), std::string(300, '7')}) {
    SCOPED_TRACE(bad);
    args.UseQuery = bad;
    try {
      GetExecQuery(*ns, Term(a), 0, args);
      ADD_FAILURE() << "no error";
    } catch (const core::Exception& e) {
      // what() ends at a NUL byte of the id.
      EXPECT_EQ(std::string(("saved query " + bad + " not found").c_str()), std::string(e.what()));
    }
    // The reader itself answers such ids with nothing and does not throw. The error comes from
    // GetExecQuery, which must not run a query without the restriction it was asked to apply.
    EXPECT_TRUE(Walk(collection::GetSaveQueryReader(*ns, bad, nullptr).get()).empty());
  }

  // A user's chosen documents: written unsorted, with a bad line.
  const int64_t d1 = *both.begin(), d2 = *both.rbegin();
  fs::create_directories(*dir_ / "main/GoodDocs");
  // The larger id comes first, line ends are mixed, one line isn't a number, and the last id has
  // no LF and isn't in the result. The answer must still be d1 and d2 in ascending order.
  dir_->Write("main/GoodDocs/user_gd_u1.lst",
              std::to_string(d2) + "\r\nabc\n" + std::to_string(d1) + "\n999999");
  TExecQueryArgs user;
  user.UserId = "u1";
  EXPECT_EQ((d1 == d2 ? std::vector<int64_t>{d1} : std::vector<int64_t>{d1, d2}),
            Ids(Walk(GetExecQuery(*ns, Term(a), 0, user).get())));
  user.UserId = "../GoodDocs/user_gd_u1";
  // An id containing path parts yields no documents, not the unrestricted result.
  EXPECT_TRUE(Walk(GetExecQuery(*ns, Term(a), 0, user).get()).empty());

  // Excluded documents of "MinusDocsFile" never come back.
  std::string minus;
  for (int64_t d : {d1, d2})
    for (int k = 0; k < 8; ++k) minus += static_cast<char>((d >> (8 * k)) & 0xFF);
  const std::string mf = dir_->Write("minus.bin", minus);
  ns.reset();
  // The file is named in the settings given at opening, so a new searcher is needed for it to
  // apply.
  auto ns2 = Open({"MinusDocsFile=" + mf});
  const std::vector<int64_t> rest = Ids(Walk(GetExecQuery(*ns2, Term(a), 0, {}).get()));
  EXPECT_EQ(DocsOf(a).size() - (d1 == d2 ? 1 : 2), rest.size());
  EXPECT_EQ(rest.end(), std::find(rest.begin(), rest.end(), d1));
  EXPECT_EQ(rest.end(), std::find(rest.begin(), rest.end(), d2));
}

// The caller's list is extended, not replaced: its own line stays in front and the features named
// during translation follow.
TEST_F(ExecQueryTest, ReqFeatsKeepTheirLinesAndGetTheNamedFeatures) {
  auto ns = Open();
  core::TStringList feats;
  feats.Add("old=1");
  TExecQueryArgs args;
  args.ReqFeats = &feats;
  const std::string t = Term(Word(5));
  args.Translate = [&](const std::string& req, bool use_trgm, core::TStringList& named) {
    // The third argument of GetExecQueryId reaches the translator as this flag.
    EXPECT_TRUE(use_trgm);
    // Drops the leading "$", so a term like "$30_17" is recorded as "30_17=word".
    named.Add(req.substr(1) + "=word");
    return req;
  };
  GetExecQueryId(*ns, t, true, args);
  EXPECT_EQ("old=1," + t.substr(1) + "=word", feats.CommaText());
}

TEST_F(ExecQueryTest, BrokenSavedFilesEndAtTheLastWholeRecord) {
  auto ns = Open();
  const std::string id = GetExecQueryId(*ns, Term(Word(30)), false, {});
  const std::string fn = collection::SavedQueryFile(ns->FSaveQueryPath, id);
  // The good file is read and counted before the first case, since each case overwrites it.
  const std::string whole = core::testing::ReadFile(fn);
  const size_t n = Walk(collection::GetSaveQueryReader(*ns, id, nullptr).get()).size();
  // max_docs is the most that may come back. Cutting one byte damages only the last record, hence
  // n - 1. In the last case the four-byte count at the front is replaced by FF FF 00 00, and
  // reading must stop at n when the records run out.
  struct Case {
    const char* name;
    std::string bytes;
    size_t max_docs;
  } cases[] = {
      {"empty reservation", "", 0},
      {"cut inside the head", whole.substr(0, 2), 0},
      {"cut inside a record", whole.substr(0, whole.size() - 1), n - 1},
      {"count larger than the records", std::string("\xFF\xFF\x00\x00", 4) + whole.substr(4), n},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::testing::WriteFile(fn, c.bytes);
    EXPECT_LE(Walk(collection::GetSaveQueryReader(*ns, id, nullptr).get()).size(), c.max_docs);
  }
}

TEST_F(ExecQueryTest, AMissingOrUnwritableFolderIsAnErrorNamingIt) {
  const std::string missing = *dir_ / "no/such/folder";
  try {
    collection::ReserveQueryId(missing);
    ADD_FAILURE();
  } catch (const core::FileError& e) {
    // The message has to contain the folder, so that whoever reads it knows which setting to
    // correct.
    EXPECT_NE(std::string::npos, std::string(e.what()).find(missing)) << e.what();
  }
  EXPECT_THROW(collection::ReserveQueryId(""), core::FileError);
  {
    // Declared before the change of user, so it is destroyed after it, once that object's scope
    // has ended.
    const TempDir own;
    const std::string ro = own / "ro";
    fs::create_directories(ro);
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
    // Permission bits don't stop root from writing, so without this the check would fail when the
    // tests run as root.
    const core::testing::TAsUnprivilegedUser user(own.path());
    EXPECT_THROW(collection::ReserveQueryId(ro), core::FileError);
  }
}

// A result whose third step fails, as a damaged posting file does.
class TFailingStream final : public search::TNearSearchRes {
 public:
  // Puts the stream on its first document at once, as a walk expects a current document without
  // calling First itself.
  TFailingStream() { First(); }
  void First() override {
    n_ = 0;
    FCurrDoc = search::TDocInfo{};
    FCurrDoc.DocId = 1;
    FCurrDoc.RankRes = 1;
  }
  // Documents 1, 2 and 3 are delivered; the third call throws. The failure therefore comes after
  // several good records, when saving is already under way.
  void Next(int32_t) override {
    if (++n_ == 3) throw core::CorruptionError("damaged posting");
    FCurrDoc.DocId = n_ + 1;
  }
  // The end is never reported, so a save can finish only through the exception.
  bool Eof() override { return false; }
  bool NextPos() override { return false; }
  std::string Describe() const override { return "FAIL"; }

 private:
  int n_ = 0;
};

TEST_F(ExecQueryTest, AFailedSaveLeavesNoFileBehind) {
  const std::string folder = *dir_ / "failing";
  fs::create_directories(folder);
  TFailingStream s;
  // The original exception must reach the caller, and the file reserved for the id must be gone by
  // then.
  EXPECT_THROW(collection::SaveQueryStream(folder, s), core::CorruptionError);
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(ExecQueryTest, TwoProcessesReservingAtOnceNeverShareAnId) {
  const std::string folder = *dir_ / "race";
  fs::create_directories(folder);
  constexpr int kPerProcess = 5000;
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = ::fork();
    ASSERT_GE(kids[k], 0);
    if (kids[k] == 0) {
      std::string out;
      try {
        // Ids are collected in memory and written out at the end, so the two processes spend the
        // loop reserving against each other.
        for (int i = 0; i < kPerProcess; ++i) out += collection::ReserveQueryId(folder) + "\n";
      } catch (...) {
        ::_exit(3);
      }
      core::testing::WriteFile(folder + "/ids" + std::to_string(k) + ".txt", out);
      ::_exit(0);
    }
  }
  for (pid_t p : kids) {
    int st = 0;
    ASSERT_EQ(p, ::waitpid(p, &st, 0));
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  std::set<std::string> all;
  for (int k = 0; k < 2; ++k) {
    const std::string text = core::testing::ReadFile(folder + "/ids" + std::to_string(k) + ".txt");
    // Cuts the text at each LF. insert reports false for an id already present, which catches
    // repeats within one process as well as between the two.
    for (size_t b = 0, e; (e = text.find('\n', b)) != std::string::npos; b = e + 1)
      EXPECT_TRUE(all.insert(text.substr(b, e - b)).second) << text.substr(b, e - b);
  }
  EXPECT_EQ(2u * kPerProcess, all.size());
  // Reserving an id means creating its file, so each of the 10000 ids must have one.
  for (const std::string& id : all) ASSERT_TRUE(fs::exists(folder + "/sq" + id + ".tmp")) << id;
}

TEST(CheckAndDelSavedQuery, DeletesOnlyOldPlainFilesOfOtherDays) {
  TempDir d;
  const std::string path = d.path() + "/";
  auto make = [&](const std::string& name, int days_old) {
    d.Write(name, "x");
    // Sets access and modification time back by whole days, so the files look old without waiting.
    const timeval now{::time(nullptr) - days_old * 86400L, 0};
    const timeval tv[2] = {now, now};
    ::utimes((path + name).c_str(), tv);
  };
  // Day 15: 13..17 stay; the others go once they are old.
  for (const char* n : {"sq13000000000.tmp", "sq17000000000.tmp", "sq53000000000.tmp"}) make(n, 30);
  // These five make up the count of 5 below. Days 12 and 18 are three away from 15, 45 stands for
  // day 5 just as 53 stands for day 13, and files of parts are removed like whole ones.
  for (const char* n : {"sq12000000000.tmp", "sq18000000000.tmp", "sq45000000000.tmp",
                        "sq01000000000.tmp.0.tmp", "sq20000000001.3.tmp"})
    make(n, 30);
  make("sq20999999999.tmp", 1);   // recent: kept whatever its stamp
  make("sqab000000000.tmp", 30);  // no day stamp
  make("xx01000000000.tmp", 30);  // another name
  fs::create_directories(path + "sq01dir.tmp");
  EXPECT_EQ(5, collection::CheckAndDelSavedQuery(path, 15));
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(d.path())) left.insert(e.path().filename().string());
  EXPECT_EQ((std::set<std::string>{"sq13000000000.tmp", "sq17000000000.tmp", "sq53000000000.tmp",
                                   "sq20999999999.tmp", "sqab000000000.tmp", "xx01000000000.tmp",
                                   "sq01dir.tmp"}),
            left);
  // Day 1: the 30th and 31st are far, and so are the 13th and 17th now.
  make("sq30000000000.tmp", 5);
  make("sq71000000000.tmp", 5);
  make("sq02000000000.tmp", 5);
  // The distance doesn't wrap at the end of the month: from day 1, the 30th and 31st (30 and 71)
  // count as far, while the 2nd is near. With 13, 17 and 53 that makes five.
  EXPECT_EQ(5, collection::CheckAndDelSavedQuery(path, 1));
  EXPECT_TRUE(fs::exists(path + "sq02000000000.tmp"));
  EXPECT_TRUE(fs::exists(path + "sq20999999999.tmp"));
  // A folder that doesn't exist is no error; nothing is deleted.
  EXPECT_EQ(0, collection::CheckAndDelSavedQuery(path + "none/", 1));
}

TEST(BoundSavedQueries, TheQueriesUsedLongestAgoGoButNoneUsedLately) {
  TempDir d;
  const std::string path = d.path();
  auto make = [&](const std::string& name, int minutes_ago) {
    d.Write(name, "x");
    const timeval t{::time(nullptr) - minutes_ago * 60L, 0};
    const timeval tv[2] = {t, t};
    ::utimes((path + "/" + name).c_str(), tv);
  };
  // Six queries, one of them saved in parts (its newest part counts).
  make("sq100.tmp", 500);
  make("sq101.tmp", 400);
  make("sq102.0.tmp", 300);
  // The parts of one query count as one, with the age of the newest: 102 is 5 minutes old, not
  // 300.
  make("sq102.1.tmp", 5);
  make("sq103.tmp", 200);
  make("sq104.tmp", 30);
  make("sq105.tmp", 10);
  // Older than the rest, but not named like a saved query, so it is neither counted nor removed.
  make("notes.txt", 900);
  // At most 3, sparing what was used in the last hour: 100, 101, 103 go,
  // 102 stays for its fresh part although it is over the bound.
  EXPECT_EQ(3, collection::BoundSavedQueries(path, {3, 3600}));
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(path)) left.insert(e.path().filename().string());
  EXPECT_EQ(
      (std::set<std::string>{"sq102.0.tmp", "sq102.1.tmp", "sq104.tmp", "sq105.tmp", "notes.txt"}),
      left);
  // Within the bound, or no bound: nothing goes.
  EXPECT_EQ(0, collection::BoundSavedQueries(path, {3, 0}));
  // A bound of 0 means no limit, not that everything should go.
  EXPECT_EQ(0, collection::BoundSavedQueries(path, {0, 0}));
  // Reading a query marks it used: it outlives an older unread one.
  make("sq106.tmp", 100);
  make("sq107.tmp", 90);
  // 6000 seconds is 100 minutes, ten more than 107, so without the read that follows 106 would be
  // the one to go.
  const timeval old{::time(nullptr) - 6000, 0};
  const timeval tv[2] = {old, old};
  ::utimes((path + "/sq106.tmp").c_str(), tv);
  (void)collection::GetSaveQueryReaderIn(path, "106", nullptr);
  // Five queries are left and four may stay. Reading made 106 the most recent, so 107 with its 90
  // minutes is now the oldest.
  EXPECT_EQ(1, collection::BoundSavedQueries(path, {4, 60}));
  EXPECT_TRUE(fs::exists(path + "/sq106.tmp"));
  EXPECT_FALSE(fs::exists(path + "/sq107.tmp"));
}

}  // namespace
}  // namespace analytics
