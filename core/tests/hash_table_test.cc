/*
 * Exercises a hash table of names with ids and document counts, whose nodes stay in memory or,
 * past a limit, go to a spill file. Many tests run the same steps over the table shapes in
 * kShapes. Finding or adding a name marks it as touched, and GetAddedLemCountAndClear, called at
 * the end of a document, turns the marks into document counts. A shared view lets other threads
 * look up ids without setting marks, until the table moves or frees the memory they read. The last
 * tests use real text and a failing write.
 */
#include "core/hash_table.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/string_list.h"
#include "core/tests/temp_dir.h"
#include "core/typed_list.h"

namespace core {
namespace {

using testing_util::ReadFile;
using testing_util::TempDir;

// The type goes in front as two bytes, low byte first: type 10 and "w0" give 0A 00 'w' '0'. Names
// therefore contain zero bytes and must be handled by length, not as C strings.
std::string Typed(uint16_t type, const std::string& text) {
  std::string s;
  s.push_back(static_cast<char>(type & 0xFF));
  s.push_back(static_cast<char>(type >> 8));
  return s + text;
}

// Tables of the three shapes every behaviour must agree on: all in memory,
// partly spilled, and everything spilled.
struct Shape {
  const char* name;
  // Without spilling this is only the starting capacity; with it, a fixed limit.
  int32_t slots;
  bool spill;
};
const Shape kShapes[] = {
    {"memory", 2, false}, {"partly spilled", 3, true}, {"all spilled", 0, true}};

// An empty path means no spill file. Both spilling shapes use the same path in dir; the loops let
// one table go out of scope before they make the next.
std::unique_ptr<THashTable> MakeTable(const Shape& shape, const TempDir& dir,
                                      int32_t buckets = 16) {
  return std::make_unique<THashTable>(buckets, shape.slots, shape.spill ? dir / "spill.tmp" : "");
}

TEST(HashTableTest, EmptyNameLivesInBucketZero) {
  TempDir dir;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    auto t = MakeTable(shape, dir);
    // Bucket 0 is kept for the empty name. A table of two buckets thus puts all other names into
    // one chain, which SharedViewStopsAtSpilledNodes relies on.
    EXPECT_EQ(t->TEST_GetKey(""), 0);
    EXPECT_NE(t->TEST_GetKey("a"), 0);
    EXPECT_EQ(t->FindItem(""), -1);
    const int32_t n = t->AddItem("", 7, 0);
    EXPECT_EQ(t->FindItem(""), n);
    EXPECT_EQ(t->GetPNode(0), n);
    EXPECT_EQ(t->GetFeatId(n), 7);
  }
}

TEST(HashTableTest, LaterOfTwoEqualNamesIsFound) {
  TempDir dir;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    auto t = MakeTable(shape, dir);
    t->AddItem("x", 1, 0);
    const int32_t second = t->AddItem("x", 2, 0);
    EXPECT_EQ(t->Count(), 2);
    // Which of the two is found is checked only where both nodes lie in memory. With everything
    // spilled, only the count and the highest id are compared.
    if (!shape.spill || shape.slots >= 2) {
      EXPECT_EQ(t->FindItem("x"), second);
    }
    EXPECT_EQ(t->MaxID(), 2);
  }
}

TEST(HashTableTest, NodeArrayGrowsOrSpills) {
  THashTable grows(16, 2, "");
  std::vector<int32_t> sizes;
  for (int i = 0; i < 6; ++i) {
    grows.AddItem("n" + std::to_string(i), i, 0);
    sizes.push_back(grows.MaxInMemoryCount());
  }
  // Capacity rises by half, rounded down, as soon as an add would fill the last slot: the second
  // add turns 2 into 3, the third makes it 4, the fourth 6, the fifth fits, and the sixth makes it
  // 9.
  EXPECT_EQ(sizes, (std::vector<int32_t>{2, 3, 4, 6, 6, 9}));

  TempDir dir;
  THashTable spills(16, 2, dir / "spill.tmp");
  EXPECT_EQ(spills.AddItem("a", 1, 0), 0);
  EXPECT_EQ(spills.AddItem("b", 2, 0), 1);
  EXPECT_EQ(spills.AddItem("third", 3, 0), 2);
  // Spilled nodes are numbered by their place in the file, starting from the slot count: "third"
  // is 2, its record takes 23 bytes plus 5 of name, so the next is 30. The numbers have gaps;
  // callers must keep what AddItem returned and not count upwards.
  EXPECT_EQ(spills.AddItem("fourth", 4, 0), 2 + 23 + 5);
  EXPECT_EQ(spills.MaxInMemoryCount(), 2);
  EXPECT_EQ(spills.GetString(2 + 23 + 5), "fourth");
  EXPECT_EQ(spills.FindItem("third"), 2);
  // The names in memory are read in place, a spilled one is not.
  std::string_view name = "untouched";
  EXPECT_TRUE(spills.PeekName(0, &name));
  EXPECT_EQ(name, "a");
  EXPECT_TRUE(spills.PeekName(1, &name));
  EXPECT_EQ(name, "b");
  name = "untouched";
  EXPECT_FALSE(spills.PeekName(2, &name));
  EXPECT_FALSE(spills.PeekName(2 + 23 + 5, &name));
  EXPECT_EQ(name, "untouched");
  EXPECT_TRUE(grows.PeekName(5, &name));
  EXPECT_EQ(name, "n5");
}

TEST(HashTableTest, TouchedNodesAreCountedOncePerDocument) {
  TempDir dir;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    auto t = MakeTable(shape, dir);
    // A count of -1 means "first seen in the current document": the node starts at 0 with its mark
    // set, and the next clear brings it to 1.
    const int32_t a = t->AddItem("A", 1, -1);
    const int32_t b = t->AddItem("B", 2, -1);
    EXPECT_EQ(t->FindItem("A"), a);
    // "A" was added and then found, yet counts once, since its mark was already set.
    EXPECT_EQ(t->GetAddedLemCountAndClear(), 2);
    EXPECT_EQ(t->GetNode(a).DocCnt, 1);
    EXPECT_EQ(t->GetNode(b).DocCnt, 1);
    EXPECT_EQ(t->GetAddedLemCountAndClear(), 0);

    // A count of 0 or more is taken as it stands and sets no mark, so the clear after it reports
    // nothing. Only the later FindItem brings C from 5 to 6.
    const int32_t c = t->AddItem("C", 3, 5);
    EXPECT_EQ(t->GetNode(c).DocCnt, 5);
    EXPECT_EQ(t->GetAddedLemCountAndClear(), 0);
    EXPECT_EQ(t->FindItem("C"), c);
    EXPECT_EQ(t->FindItem("B"), b);
    EXPECT_EQ(t->GetAddedLemCountAndClear(), 2);
    EXPECT_EQ(t->GetNode(c).DocCnt, 6);
    EXPECT_EQ(t->GetNode(b).DocCnt, 2);

    // Added straight to the count without a mark: 1 + 10 = 11.
    t->AddDocCount(a, 10);
    t->SetIsIs(a, true);
    EXPECT_EQ(t->GetNode(a).DocCnt, 11);
    EXPECT_EQ(t->GetNode(a).IsIs, 1);
  }
}

// Every bucket's mark is set and cleared on its own, whatever the number of
// buckets (marks are kept 64 to a word): over documents that touch names
// of every bucket, each document counts exactly the names it touched, and
// each name ends with the number of documents that touched it.
TEST(HashTableTest, MarksOfEveryBucketCountEachDocument) {
  TempDir dir;
  // 63, 64 and 65 lie around the end of the first word of marks, and 130 needs three words.
  for (const int32_t buckets : {2, 63, 64, 65, 130}) {
    for (const bool spill : {false, true}) {
      SCOPED_TRACE(std::to_string(buckets) + (spill ? " buckets, spilled" : " buckets"));
      THashTable t(buckets, spill ? 50 : 1000, spill ? dir / "spill.tmp" : "");
      std::map<std::string, int32_t> doc_count;
      uint32_t x = 12345;
      for (int doc = 0; doc < 6; ++doc) {
        std::set<std::string> touched;
        for (int k = 0; k < 300; ++k) {
          // A fixed pseudo-random sequence in wrapping unsigned arithmetic, the same for each
          // table. The first two documents draw from 150 names and the later ones from 400, so
          // known and new names mix.
          x = x * 1103515245 + 12345;
          const std::string name = "n" + std::to_string((x >> 16) % (doc < 2 ? 150 : 400));
          // A hit marks the name in FindItem, a miss marks it through the -1, so either way it is
          // touched.
          if (t.FindItem(name) < 0) t.AddItem(name, 1, -1);
          touched.insert(name);
        }
        EXPECT_EQ(t.GetAddedLemCountAndClear(), static_cast<int32_t>(touched.size()));
        for (const std::string& name : touched) ++doc_count[name];
      }
      for (const auto& [name, count] : doc_count) {
        SCOPED_TRACE(name);
        // This look-up sets a mark as well, but the count changes only at a clear, so the value
        // read is still the final one.
        EXPECT_EQ(t.GetNode(t.FindItem(name)).DocCnt, count);
      }
    }
  }
}

// A caller that found the bucket first (and fetched ahead) sees what
// FindItem sees, touched marks included, in every shape of the table.
TEST(HashTableTest, LookUpInAKnownBucketAsFindItem) {
  TempDir dir;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    auto t = MakeTable(shape, dir, 4);  // few buckets: chains of several nodes
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) names.push_back(Typed(10, "w" + std::to_string(i)));
    std::vector<int32_t> nodes;
    for (const std::string& name : names) nodes.push_back(t->AddItem(name, 1, 0));
    EXPECT_EQ(t->GetAddedLemCountAndClear(), 0);
    // Goes over empty buckets too. Fetching ahead must not mark anything, or the count of 6 below
    // would be off.
    for (int32_t b = 0; b < t->FirstNodeCount(); ++b) {
      t->PrefetchBucket(b);
      t->PrefetchFirstNode(b);
      t->PrefetchFirstName(b);
    }
    // The hasher copied out answers as the table, also once the table is gone.
    const THashTable::THasher hasher = t->Hasher();
    // Only every second name is looked up, so that six of the twelve carry a mark and the check of
    // DocCnt can tell touched nodes from the rest.
    for (size_t i = 0; i < names.size(); i += 2) {
      const int32_t b = t->Bucket(names[i]);
      EXPECT_EQ(b, t->TEST_GetKey(names[i]));
      EXPECT_EQ(b, hasher.Bucket(names[i]));
      EXPECT_EQ(t->FindItemInBucket(names[i], b), nodes[i]);
      // A miss leaves no mark either.
      EXPECT_EQ(t->FindItemInBucket(names[i] + "x", t->Bucket(names[i] + "x")), -1);
    }
    EXPECT_EQ(t->GetAddedLemCountAndClear(), 6);
    for (size_t i = 0; i < names.size(); ++i)
      EXPECT_EQ(t->GetNode(nodes[i]).DocCnt, i % 2 == 0 ? 1 : 0) << i;
    std::vector<int32_t> buckets;
    for (const std::string& name : names) buckets.push_back(t->Bucket(name));
    t.reset();
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(hasher.Bucket(names[i]), buckets[i]);
  }
}

TEST(HashTableTest, SharedViewAnswersIdsOfNamesInMemoryAndSetsNoMarks) {
  TempDir dir;
  THashTable t(4, 64, dir / "spill.tmp");  // few buckets: chains of several nodes
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    names.push_back(Typed(10, "w" + std::to_string(i)));
    t.AddItem(names.back(), 100 + i, 0);
  }
  // The later of two equal names, as FindItem finds it.
  t.AddItem(names[3], 555, 0);
  EXPECT_EQ(t.GetAddedLemCountAndClear(), 0);
  const THashTable::TSharedView view = t.SharedView();
  EXPECT_TRUE(view.Of(t));
  EXPECT_FALSE(THashTable::TSharedView().Of(t));
  {
    THashTable::TSharedView::TReads reads(view);
    ASSERT_TRUE(reads.Open());
    for (size_t i = 0; i < names.size(); ++i) {
      const int32_t b = t.Bucket(names[i]);
      reads.PrefetchBucket(b);
      reads.PrefetchFirstNode(b);
      reads.PrefetchFirstName(b);
      // Name 3 was added twice, with ids 103 and 555, and the view must answer with the later one.
      EXPECT_EQ(reads.FindId(names[i], b), i == 3 ? 555 : 100 + static_cast<int32_t>(i)) << i;
      for (const std::string& other : {names[i] + "x", Typed(10, "v" + std::to_string(i))})
        EXPECT_EQ(reads.FindId(other, t.Bucket(other)), -1) << other;
    }
  }
  // Nothing was touched: no document counts.
  EXPECT_EQ(t.GetAddedLemCountAndClear(), 0);
  // The marks set by FindItem here are never turned into counts, so a 0 proves that the earlier
  // reads left none.
  for (const std::string& name : names) EXPECT_EQ(t.GetNode(t.FindItem(name)).DocCnt, 0);
  // A view of another table of the same shape is not one of this table.
  THashTable other(4, 64, "");
  EXPECT_FALSE(view.Of(other));
  EXPECT_TRUE(other.SharedView().Of(other));
}

TEST(HashTableTest, SharedViewClosesBeforeTheTableMovesWhatItReads) {
  TempDir dir;
  struct Case {
    const char* name;
    int32_t slots;
    bool spill;
    // The one step that moves or frees memory a reader may be using. It takes the pointer by
    // reference so that the last case can destroy the table.
    std::function<void(std::unique_ptr<THashTable>&)> event;
  } cases[] = {
      {"the name buffer grows", 100, false,
       [](std::unique_ptr<THashTable>& t) { t->AddItem(std::string(900, 'n'), 9, 0); }},
      {"the node array grows", 3, false,
       [](std::unique_ptr<THashTable>& t) { t->AddItem("n2", 9, 0); }},
      {"the first node spills", 3, true,
       [](std::unique_ptr<THashTable>& t) { t->AddItem("n2", 9, 0); }},
      {"the table goes", 100, true, [](std::unique_ptr<THashTable>& t) { t.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = std::make_unique<THashTable>(16, c.slots, c.spill ? dir / "spill.tmp" : "");
    t->AddItem("a", 1, 0);
    const THashTable::TSharedView view = t->SharedView();
    {
      // The reads end with this scope, before the event runs: the table waits for look-ups in
      // progress before it goes, and here both are on one thread.
      THashTable::TSharedView::TReads reads(view);
      ASSERT_TRUE(reads.Open());
      EXPECT_EQ(reads.FindId("a", t->Bucket("a")), 1);
    }
    // Names that move nothing leave it open.
    t->AddItem("b", 2, 0);
    // The temporary reader ends with the statement, so it is not open during the event either.
    EXPECT_TRUE(THashTable::TSharedView::TReads(view).Open());
    c.event(t);
    EXPECT_FALSE(THashTable::TSharedView::TReads(view).Open());
    // For good: a view made later is closed too.
    if (t) {
      EXPECT_FALSE(THashTable::TSharedView::TReads(t->SharedView()).Open());
    }
  }
  // No view at all reads nothing.
  EXPECT_FALSE(THashTable::TSharedView::TReads(THashTable::TSharedView()).Open());
}

TEST(HashTableTest, SharedViewStopsAtSpilledNodes) {
  TempDir dir;
  THashTable t(2, 1, dir / "spill.tmp");  // one bucket for every name, one node in memory
  t.AddItem("m0", 1, 0);
  t.AddItem("s1", 2, 0);
  t.AddItem("s2", 3, 0);
  // Made once the table spills, before it adds more.
  const THashTable::TSharedView view = t.SharedView();
  THashTable::TSharedView::TReads reads(view);
  ASSERT_TRUE(reads.Open());
  const int32_t b = t.Bucket("m0");
  ASSERT_EQ(t.Bucket("s2"), b);
  // "m0" is found although two later names share its bucket. The spilled names give -1, so that
  // answer means "not known to the view" and not "absent"; a caller has to ask the table itself
  // before it adds the name.
  EXPECT_EQ(reads.FindId("m0", b), 1);
  EXPECT_EQ(reads.FindId("s1", b), -1);
  EXPECT_EQ(reads.FindId("s2", b), -1);
}

TEST(HashTableTest, SharedViewReadersSeeOnlyRightIdsWhileNamesAreAdded) {
  // Readers on other threads while the table's thread adds names, and then
  // destroys the table: every answer is either "not known" or the name's
  // own id, a name added before a batch of look-ups began is known to it,
  // and the table waits for the look-ups in progress before it goes.
  TempDir dir;
  constexpr int kNames = 20000;
  // Twice as many slots as names, so that adding does not move the nodes and the view stays open
  // until the reset. If it closed earlier, the readers would stop and the wait for six batches
  // might not end.
  auto t = std::make_unique<THashTable>(1024, 2 * kNames, dir / "spill.tmp");
  std::vector<std::string> names;
  for (int i = 0; i < kNames; ++i) names.push_back(Typed(10, "n" + std::to_string(i)));
  // The readers need bucket numbers but must not touch the table, which its own thread changes and
  // then destroys; the copied hasher serves them.
  const THashTable::THasher hasher = t->Hasher();
  const THashTable::TSharedView view = t->SharedView();
  std::atomic<int> added{0};
  std::atomic<int64_t> wrong{0}, batches{0};
  auto reader = [&](int from) {
    while (true) {
      // Read before the look-ups are opened: the names counted here were in the table when the
      // batch began, so the batch must find them.
      const int known = added.load();
      THashTable::TSharedView::TReads reads(view);
      if (!reads.Open()) break;
      for (int i = from; i < kNames; i += 3) {
        const int32_t id = reads.FindId(names[i], hasher.Bucket(names[i]));
        // Name i has the id i + 1. An answer of -1 is accepted here, but the next line counts it
        // as wrong for a name already known.
        if (id != -1 && id != i + 1) ++wrong;
        if (i < known && id != i + 1) ++wrong;
      }
      ++batches;
    }
  };
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) readers.emplace_back(reader, r);
  for (int i = 0; i < kNames; ++i) {
    t->AddItem(names[i], i + 1, -1);
    // Stored only after AddItem has returned; the other way round, a reader could expect a name
    // that is not in the table yet.
    added.store(i + 1);
  }
  while (batches.load() < 6) std::this_thread::yield();
  for (int i = 0; i < kNames; i += 97) EXPECT_EQ(t->GetFeatId(t->FindItem(names[i])), i + 1);
  // The reset comes before the joins because the closed view is what ends the readers' loops;
  // joining first would wait forever.
  t.reset();
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_FALSE(THashTable::TSharedView::TReads(view).Open());
}

TEST(HashTableTest, NameBufferGrowsByHalfOrToFitALongName) {
  THashTable t(16, 10, "");
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 7; ++i) t.AddItem(std::string(10, static_cast<char>('a' + i)), i, 0);
  std::string out = ::testing::internal::GetCapturedStdout();
  // 7 names of 10 bytes: the eighth ten would reach 80, so the 8th grows.
  EXPECT_EQ(out, "");
  ::testing::internal::CaptureStdout();
  // 70 + 10 would fill the 80 bytes, and the buffer must stay larger than what it holds, so it
  // grows by half to 120.
  t.AddItem(std::string(10, 'h'), 8, 0);
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "New HashTableSize=120 (Old= 80)\n");

  // A name longer than one growth step still fits whole.
  const std::string long_name(5000, 'z');
  ::testing::internal::CaptureStdout();
  // Half as much again would give 180, too little for 80 + 5000 bytes, so the size becomes what is
  // needed plus one: 5081.
  const int32_t n = t.AddItem(long_name, 9, 0);
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "New HashTableSize=5,081 (Old= 120)\n");
  EXPECT_EQ(t.GetString(n), long_name);
  // The earlier names must still be found after the buffer has moved twice.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(t.FindItem(std::string(10, static_cast<char>('a' + i))), i);
}

TEST(HashTableTest, FeatureTypePrefixAndMasks) {
  TempDir dir;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    auto t = MakeTable(shape, dir);
    const int32_t n = t->AddItem(Typed(5, "abc"), 42, 1);
    t->AddItem(Typed(6, "abd"), 43, 0);
    t->AddItem(Typed(5, Cp("Абв")), 44, 2);
    uint16_t type = 0;
    // The type bytes are taken off the name and returned apart from it.
    EXPECT_EQ(t->GetStringFeatBeg(n, &type), "abc");
    EXPECT_EQ(type, 5);

    struct Case {
      // 0 accepts any type, a positive number only that one, and -1 compares the mask with the
      // stored name, type bytes included.
      int32_t feat_type;
      std::string mask;
      // Names with a smaller document count are left out: 1 drops "abd", whose count is 0.
      int32_t min_freq;
      std::string expected;  // names: ids, types, counts
    };
    // A mask of nothing but stars finds nothing, not everything.
    const Case cases[] = {
        {5, "ab*", 0, "abc:42,5,1;"},
        {5, "*b*", 0, "abc:42,5,1;"},
        {5, "*bc", 0, "abc:42,5,1;"},
        {5, "abc", 0, "abc:42,5,1;"},
        {6, "abc", 0, ""},
        {0, "ab*", 0, "abc:42,5,1;abd:43,6,0;"},
        {0, "ab*", 1, "abc:42,5,1;"},
        {0, "*", 0, ""},
        {0, "**", 0, ""},
        {5, Cp("А*"), 0, Cp("Абв") + ":44,5,2;"},
        {-1, "ab*", 0, ""},  // compared whole: the type bytes come first
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.feat_type) + " " + c.mask);
      TIntegerList ids, ft, cnt;
      TStringList names;
      // The names are kept sorted while the other three are plain lists, and the loop below reads
      // all four by one index. Each id, type and count must therefore stand at its name's place.
      names.SetSorted(true);
      t->FindItemsByMask(c.feat_type, c.mask, c.min_freq, &ids, &ft, &cnt, &names);
      std::string got;
      for (int i = 0; i < names.Count(); ++i)
        got += names[i] + ":" + std::to_string(ids[i]) + "," + std::to_string(ft[i]) + "," +
               std::to_string(cnt[i]) + ";";
      EXPECT_EQ(got, c.expected);
    }
  }
}

// Words of the Russian fortunes, in CP1251, one document per fortune.
std::vector<std::vector<std::string>> CorpusDocuments(size_t max_files) {
  std::vector<std::vector<std::string>> docs;
  const std::filesystem::path root = "/usr/share/games/fortunes/ru";
  if (!std::filesystem::exists(root)) return docs;
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(root))
    if (e.path().extension() == ".u8") files.push_back(e.path().string());
  // Directory order is not defined, so the files are sorted before the cut to get the same ones on
  // each run.
  std::sort(files.begin(), files.end());
  if (files.size() > max_files) files.resize(max_files);
  for (const std::string& f : files) {
    const std::string text = Utf8ToAnsi(ReadFile(f));
    std::vector<std::string> doc;
    std::string word;
    size_t line_start = 0;
    // Runs one step past the end, where a newline is assumed, so that a last word or "%" line
    // without a line break is still closed.
    for (size_t i = 0; i <= text.size(); ++i) {
      const bool end = i == text.size();
      const auto c = end ? '\n' : text[i];
      if (!end && IsLetterCp1251(static_cast<unsigned char>(c))) {
        word.push_back(c);
        continue;
      }
      if (!word.empty()) doc.push_back(Typed(10, AnsiLowerCaseN(word)));
      word.clear();
      if (c == '\n') {
        // A line holding only "%" ends a fortune. Separators with no words before them yield no
        // document.
        if (text.compare(line_start, i - line_start, "%") == 0 && !doc.empty()) {
          docs.push_back(std::move(doc));
          // A moved-from vector may hold anything; clearing makes it surely empty for the next
          // document.
          doc.clear();
        }
        line_start = i + 1;
      }
    }
    if (!doc.empty()) docs.push_back(std::move(doc));
  }
  return docs;
}

TEST(HashTableTest, SpillFileGivesTheSameIdsAndCountsOnARealCorpus) {
  const auto docs = CorpusDocuments(25);
  if (docs.empty()) GTEST_SKIP() << "fortunes-ru is not installed";

  // Reference: ids in order of first appearance and document frequencies.
  std::map<std::string, std::pair<int32_t, int32_t>> expected;
  for (const auto& doc : docs) {
    std::set<std::string> seen;
    for (const std::string& w : doc) {
      // The size is taken before the insertion, so the first word gets id 1. For a known word
      // try_emplace changes nothing, and the id of its first appearance stays.
      auto [it, added] = expected.try_emplace(w, static_cast<int32_t>(expected.size()) + 1, 0);
      // The insertion succeeds once per word and document, which makes the second number a
      // document frequency.
      if (seen.insert(w).second) ++it->second.second;
    }
  }
  // Well above the 1000 slots of the "spill" table, so that it really uses its file.
  ASSERT_GT(expected.size(), 5000u);

  TempDir dir;
  struct Config {
    const char* name;
    int32_t buckets, slots;
    bool spill;
    // Size of the spill buffer: the small one has to be written out often, the large one holds
    // much more before that.
    int32_t buffer;
  };
  const Config configs[] = {{"memory", 4096, 16, false, 0},
                            {"spill", 4096, 1000, true, 4096},
                            {"all spilled", 1000, 0, true, 1 << 20}};
  for (const Config& c : configs) {
    SCOPED_TRACE(c.name);
    THashTable t(c.buckets, c.slots, c.spill ? dir / "corpus.tmp" : "", c.buffer);
    int32_t next_id = 0;
    int64_t counted = 0, expected_counted = 0;
    ::testing::internal::CaptureStdout();  // growth lines
    for (const auto& doc : docs) {
      std::set<std::string> distinct(doc.begin(), doc.end());
      expected_counted += static_cast<int64_t>(distinct.size());
      for (const std::string& w : doc)
        if (t.FindItem(w) < 0) t.AddItem(w, ++next_id, -1);
      counted += t.GetAddedLemCountAndClear();
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(counted, expected_counted);
    EXPECT_EQ(t.Count(), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(t.MaxID(), static_cast<int32_t>(expected.size()));
    // Counted, so that a broken table gives one number and not thousands of messages.
    int mismatches = 0;
    for (const auto& [w, id_cnt] : expected) {
      const int32_t n = t.FindItem(w);
      if (n < 0 || t.GetString(n) != w || t.GetFeatId(n) != id_cnt.first ||
          t.GetNode(n).DocCnt != id_cnt.second)
        ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(HashTableTest, FailedSpillWriteIsAnError) {
  TempDir dir;
  const std::string spill = dir / "spill.tmp";
  THashTable t(64, 2, spill, 4096);
  t.AddItem("in memory 1", 1, 0);
  t.AddItem("in memory 2", 2, 0);

  // A file-size limit makes the next flush of the spill buffer fail.
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // By default this signal ends the process when a write passes the limit; ignored, it lets the
  // write fail with an error instead.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Less than the 4096 bytes of the buffer, so a full buffer cannot be written whole. Only the
  // soft limit changes, which the process may raise again afterwards.
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int32_t added = 2;
  bool failed = false;
  ::testing::internal::CaptureStdout();
  try {
    for (int i = 0; i < 1000; ++i) {
      t.AddItem("spilled word " + std::to_string(i), 100 + i, -1);
      // Reached only if the add returned, so added counts the two names in memory and each spilled
      // name that went in.
      ++added;
    }
  } catch (const FileError&) {
    failed = true;
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The limit and the handler hold for the whole process, so they are put back before the ASSERT
  // below can leave the function.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);

  ASSERT_TRUE(failed);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(out.rfind("Error add in THashTable! Msg: ' Str: spilled word ", 0), 0u) << out;
  // Everything added before the failure is still there and still counts.
  EXPECT_EQ(t.Count(), added);
  for (int i = 0; i < added - 2; ++i) {
    SCOPED_TRACE(i);
    const int32_t n = t.FindItem("spilled word " + std::to_string(i));
    ASSERT_GE(n, 0);
    EXPECT_EQ(t.GetFeatId(n), 100 + i);
  }
  // The failed add must leave no partial entry. With added at 102, words 0 to 99 went in, and word
  // 100 is the one that failed.
  EXPECT_EQ(t.FindItem("spilled word " + std::to_string(added - 2)), -1);
  // The spilled names were added with -1 and are marked; the two in memory came with a count of 0
  // and were not looked up, so they are left out.
  EXPECT_EQ(t.GetAddedLemCountAndClear(), added - 2);
}

}  // namespace
}  // namespace core
