/*
 * Checks how Windows-1251 text becomes shingles, runs of n words hashed with MD5, and how sets of
 * them are merged, compared and stored. BuildShingles adds file after file to one CShingleSet, the
 * set operations match records by hash, and the set files hold only the hashes. Stop words, the
 * shift and Detailed are process-wide: ShingleTest restores the first two after each of its tests,
 * while the test that uses Detailed resets it itself.
 */
#include "shingles/shingle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <vector>

#include "core/cp1251.h"
#include "core/testing/temp_dir.h"
#include "core/testing/unprivileged.h"

namespace shingles {
namespace {

using core::Cp;
using core::testing::ReadFile;
using core::testing::TempDir;

// OutputShingle writes one opening character and then the 16 bytes as 32 hex digits; substr cuts
// out just the digits.
std::string Hex(const THash& h) {
  std::ostringstream out;
  OutputShingle(out, CShingle{"", h, 1, 1});
  return out.str().substr(1, 32);
}

THash HashOf(unsigned char b) {
  THash h{};
  h.fill(b);
  return h;
}

std::vector<std::string> Texts(const CShingleSet& set) {
  std::vector<std::string> texts;
  for (const CShingle& s : set.list) texts.push_back(s.text);
  return texts;
}

// Restores the process-wide parameters a test changes.
class ShingleTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so a test may stop early without changing the ones after
  // it.
  void TearDown() override {
    Stopwords.clear();
    shingle_shift = 1;
  }
};

// Bytes 192 to 223 are the capitals А-Я and 224 to 255 the small letters, 32 apart. Ё (168) and ё
// (184) lie outside both ranges, so they are no letters here and no conversion changes them. ASCII
// letters keep their case as well.
TEST(CharClasses, AllBytes) {
  for (int ch = 0; ch < 256; ++ch) {
    SCOPED_TRACE(ch);
    const auto c = static_cast<unsigned char>(ch);
    const bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch >= 192;
    EXPECT_EQ(isalpha_cp1251(c), letter);
    EXPECT_EQ(toupper_cp1251(c), ch >= 224 ? ch - 32 : ch);
    EXPECT_EQ(tolower_cp1251(c), ch >= 192 && ch <= 223 ? ch + 32 : ch);
  }
}

// Whatever isalpha_cp1251 rejects ends a word, ё and digits included: Ёж-ик gives Ж and ИК. Fewer
// than n words give no shingle, and the last word counts even with no separator after it.
TEST_F(ShingleTest, Tokenising) {
  struct Case {
    const char* text;  // UTF-8, converted to Windows-1251
    int n;
    std::vector<const char*> want;
  } cases[] = {
      {"мама мыла раму.", 2, {"МАМА МЫЛА", "МЫЛА РАМУ"}},
      {"мама мыла раму.", 1, {"МАМА", "МЫЛА", "РАМУ"}},
      {"Hello мир", 1, {"Hello", "МИР"}},
      {"ёлка 2х2 Ёж-ик", 1, {"ЛКА", "Х", "Ж", "ИК"}},
      {"слово", 2, {}},
      {"", 1, {}},
      {"...,,, 123", 1, {}},
      {"конец", 1, {"КОНЕЦ"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CShingleSet set;
    BuildShinglesFromText(Cp(c.text), set, c.n);
    std::vector<std::string> want;
    for (const char* w : c.want) want.push_back(Cp(w));
    EXPECT_EQ(Texts(set), want);
    EXPECT_EQ(set.total, static_cast<int32_t>(want.size()));
    for (const CShingle& s : set.list) {
      EXPECT_EQ(s.count, 1);
      EXPECT_EQ(s.docCount, 1);
      // The hash covers the upper-cased words with one space between them, so Md5 of the stored
      // text must reproduce it.
      EXPECT_TRUE(HashEqual(s.hash, Md5(s.text)));
    }
  }
}

TEST(Md5, MatchesPythonHashlib) {
  EXPECT_EQ(Hex(Md5(Cp("МАМА МЫЛА"))), "3a05193aca092b56a44e7a9da38c0b2d");
  EXPECT_EQ(Hex(Md5(Cp("МАМА"))), "07c66e8391328e4752343986004d6dc4");
}

// The entry И also removes a small и. The dropped word leaves no gap: КОТ pairs with П, the next
// word kept. The ё splits пёс into П and С.
TEST_F(ShingleTest, StopWordsAreDroppedAndNeighboursJoin) {
  Stopwords.insert(Cp("И"));
  CShingleSet words, pairs;
  BuildShinglesFromText(Cp("кот и пёс."), words, 1);
  BuildShinglesFromText(Cp("кот и пёс."), pairs, 2);
  EXPECT_EQ(Texts(words), (std::vector<std::string>{Cp("КОТ"), Cp("П"), Cp("С")}));
  EXPECT_EQ(Texts(pairs), (std::vector<std::string>{Cp("КОТ П"), Cp("П С")}));
}

// The shift moves the start, not the window length: of five words, pairs start at a and c, and a
// start at e finds no second word.
TEST_F(ShingleTest, ShiftSkipsStartPositions) {
  shingle_shift = 2;
  CShingleSet set;
  BuildShinglesFromText("a b c d e", set, 2);
  EXPECT_EQ(Texts(set), (std::vector<std::string>{"a b", "c d"}));
  EXPECT_EQ(set.total, 2);
}

// The one-pass form gives the digests, counts and word texts of the two
// separate passes, with and without a shift and stop words.
TEST_F(ShingleTest, WordsAndPairsInOnePassMatchTwoPasses) {
  const std::string texts[] = {"", Cp("кот"), Cp("кот и пёс. Кот, пёс и мышь; ёж"),
                               "a b c d e f g"};
  for (const int shift : {1, 2, 3}) {
    for (const bool stop : {false, true}) {
      shingle_shift = shift;
      Stopwords.clear();
      if (stop) Stopwords.insert(Cp("И"));
      for (const std::string& text : texts) {
        SCOPED_TRACE(std::to_string(shift) + (stop ? " stop " : " ") + text);
        CShingleSet words, pairs, words2, pairs2;
        BuildShinglesFromText(text, words, 1);
        BuildShinglesFromText(text, pairs, 2);
        BuildWordAndPairShingles(text, words2, pairs2);
        EXPECT_EQ(Texts(words2), Texts(words));
        EXPECT_EQ(words2.total, words.total);
        EXPECT_EQ(pairs2.total, pairs.total);
        ASSERT_EQ(pairs2.list.size(), pairs.list.size());
        for (size_t i = 0; i < pairs.list.size(); ++i) {
          EXPECT_TRUE(HashEqual(pairs2.list[i].hash, pairs.list[i].hash));
          // The one-pass form stores no text for pairs, so they can be told apart by hash alone.
          EXPECT_EQ(pairs2.list[i].text, "");
        }
        for (size_t i = 0; i < words.list.size(); ++i)
          EXPECT_TRUE(HashEqual(words2.list[i].hash, words.list[i].hash));
      }
    }
  }
}

TEST_F(ShingleTest, BadLengthOrShiftIsRefused) {
  CShingleSet set;
  EXPECT_ANY_THROW(BuildShinglesFromText("a b", set, 0));
  shingle_shift = 0;
  EXPECT_ANY_THROW(BuildShinglesFromText("a b", set, 1));
}

TEST_F(ShingleTest, LearningSetKeepsEachDocumentsDistinctShingles) {
  TempDir dir;
  const std::string a = dir.Write("a.txt", "x y x y x");
  const std::string b = dir.Write("b.txt", "x z");
  CShingleSet learning;
  ASSERT_TRUE(BuildShingles(a, learning, 1));
  ASSERT_TRUE(BuildShingles(b, learning, 1));
  EXPECT_EQ(learning.total, 7);
  ASSERT_EQ(learning.list.size(), 4u);  // x, y from a; x, z from b
  int xElements = 0;
  for (const CShingle& s : learning.list) {
    EXPECT_EQ(s.docCount, 1);
    if (s.text == "x") {
      ++xElements;
      EXPECT_EQ(s.count, xElements == 1 ? 3 : 1);  // the first document's count first
    }
  }
  EXPECT_EQ(xElements, 2);
  // The set holds one entry per hash and keeps the first record's count: x stays at 3, not 3 + 1.
  // The list keeps both x records for Unique to merge below.
  learning.ConvertToSet();
  EXPECT_EQ(learning.set.size(), 3u);
  EXPECT_EQ(learning.CountOf(Md5("x")), 3);
  EXPECT_EQ(learning.CountOf(Md5("q")), 0);

  // Unique adds up both counters of equal hashes: x ends with 3 + 1 occurrences in 1 + 1
  // documents.
  Unique(learning);
  ASSERT_EQ(learning.list.size(), 3u);
  for (const CShingle& s : learning.list)
    if (s.text == "x") {
      EXPECT_EQ(s.count, 4);
      EXPECT_EQ(s.docCount, 2);
    }
  CShingleSet none;
  EXPECT_FALSE(BuildShingles(dir / "missing.txt", none, 1));
  EXPECT_TRUE(none.list.empty());
}

// Intersection only counts the equal hashes, here 3 and 7. Common moves them: out gets a's records
// and both inputs lose theirs, so the counting has to come first.
TEST(ShingleSetOps, CommonAndIntersection) {
  CShingleSet a, b, out;
  for (unsigned char v : {1, 3, 5, 7}) a.list.push_back(CShingle{"", HashOf(v), 2, 1});
  for (unsigned char v : {2, 3, 7, 9}) b.list.push_back(CShingle{"", HashOf(v), 1, 1});
  EXPECT_EQ(Intersection(a, b), 2);
  EXPECT_EQ(a.list.size(), 4u);
  Common(a, b, out);
  ASSERT_EQ(out.list.size(), 2u);
  EXPECT_TRUE(HashEqual(out.list[0].hash, HashOf(3)));
  EXPECT_EQ(out.list[0].count, 2);  // a's counters
  EXPECT_TRUE(HashEqual(out.list[1].hash, HashOf(7)));
  ASSERT_EQ(a.list.size(), 2u);
  EXPECT_TRUE(HashEqual(a.list[1].hash, HashOf(5)));
  ASSERT_EQ(b.list.size(), 2u);
  EXPECT_TRUE(HashEqual(b.list[1].hash, HashOf(9)));

  CShingleSet c, d, none;
  c.list.push_back(CShingle{"", HashOf(1), 1, 1});
  d.list.push_back(CShingle{"", HashOf(2), 1, 1});
  Common(c, d, none);
  EXPECT_EQ(c.list.size() + d.list.size(), 2u);
  EXPECT_TRUE(none.list.empty());
}

// The highest count leads, so c with 5 is first; a and b tie at 1 and follow by text, against the
// order of their hashes.
TEST(ShingleSetOps, DetailedIntersectionListsByCountThenText) {
  CShingleSet a, b;
  a.list = {CShingle{"b", HashOf(1), 1, 1}, CShingle{"c", HashOf(2), 5, 1},
            CShingle{"a", HashOf(3), 1, 1}};
  b.list = a.list;
  Detailed = true;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Intersection(a, b), 3);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // No fixture resets this switch. The expectation above is non-fatal, so a mismatch there cannot
  // skip this line.
  Detailed = false;
  EXPECT_EQ(out,
            "\t[02020202020202020202020202020202] \"c\" 5 1\n"
            "\t[03030303030303030303030303030303] \"a\" 1 1\n"
            "\t[01010101010101010101010101010101] \"b\" 1 1\n");
}

TEST(SetFile, RoundTripGoldenBytesAndDamage) {
  TempDir dir;
  CShingleSet set;
  // Unsorted, with 9 three times: the file must hold the hashes in ascending order with repeats
  // kept, 5 * 16 = 80 bytes, and neither text nor counters.
  for (unsigned char v : {9, 1, 9, 9, 4}) set.list.push_back(CShingle{"t", HashOf(v), 1, 1});
  const std::string path = dir / "p.bin";
  ASSERT_TRUE(saveShinglesToFile(path, set));
  std::string want;
  for (unsigned char v : {1, 4, 9, 9, 9}) want += std::string(16, static_cast<char>(v));
  EXPECT_EQ(ReadFile(path), want);

  struct Case {
    const char* name;
    std::string bytes;
    size_t records;
  } cases[] = {
      {"empty", "", 0},
      {"twenty", std::string(20, 'x'), 1},
      {"short", std::string(15, 'x'), 0},
      {"whole", want, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CShingleSet loaded;
    loaded.list.push_back(CShingle{"old", HashOf(0), 1, 1});
    ::testing::internal::CaptureStderr();
    // A broken tail does not fail the load: 20 bytes give one record, and the 4 left over only
    // cause a message. An empty file is a valid empty set. The record put in beforehand must be
    // gone each time.
    EXPECT_TRUE(loadShinglesFromFile(dir.Write(c.name, c.bytes), loaded));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded.list.size(), c.records);
    EXPECT_EQ(err.empty(), c.bytes.size() % 16 == 0) << err;
    for (const CShingle& s : loaded.list) {
      EXPECT_TRUE(s.text.empty());
      EXPECT_EQ(s.count, 1);
    }
    // Loading leaves total at 0 even when it reads five records, so the size of a loaded set comes
    // from its list.
    EXPECT_EQ(loaded.total, 0);
  }

  CShingleSet untouched;
  untouched.list.push_back(CShingle{"old", HashOf(0), 1, 1});
  ::testing::internal::CaptureStderr();
  // Unlike a damaged file, a missing one gives false and leaves the old records in place.
  EXPECT_FALSE(loadShinglesFromFile(dir / "missing.bin", untouched));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error opening file: " + (dir / "missing.bin") + "\n");
  EXPECT_EQ(untouched.list.size(), 1u);
}

TEST(SetFile, FailedSaveIsReportedAndKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.Write("locked/p.bin", "old");
  // Mode 0500 allows entering and listing the folder but not writing in it. Root is not bound by
  // that, hence the save as an unprivileged user.
  ASSERT_EQ(chmod((dir / "locked").c_str(), 0500), 0);
  CShingleSet set;
  set.list.push_back(CShingle{"", HashOf(1), 1, 1});
  ::testing::internal::CaptureStderr();
  {
    const core::testing::TAsUnprivilegedUser user(dir.path());
    EXPECT_FALSE(saveShinglesToFile(path, set));
  }
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Error opening file: "),
            std::string::npos);
  EXPECT_EQ(ReadFile(path), "old");
}

TEST(SetFile, SaveIntoMissingFolderIsReported) {
  TempDir dir;
  CShingleSet set;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(saveShinglesToFile(dir / "no/such/p.bin", set));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Error opening file: "),
            std::string::npos);
}

// Entries are split at any white space, so a line may hold several and the carriage return falls
// away. Case is kept as written.
TEST_F(ShingleTest, StopWordFile) {
  TempDir dir;
  EXPECT_TRUE(LoadStopwords(dir.Write("stop.txt", Cp("И\nВ  на\r\n"))));
  EXPECT_EQ(Stopwords, (std::set<std::string>{Cp("И"), Cp("В"), Cp("на")}));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(LoadStopwords(dir / "none.txt"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error opening file: " + (dir / "none.txt") + "\n");
}

// Words of a text are upper-cased but entries load as written, so a small Russian letter, byte 224
// or above, would keep an entry from matching. The cast matters because char may be signed.
TEST_F(ShingleTest, ShippedStopWordsAreUpperCaseWindows1251) {
  const std::string path = std::string(VOSTREL_SOURCE_DIR) + "/shingles/data/stopwords_ru.txt";
  ASSERT_TRUE(LoadStopwords(path));
  EXPECT_GT(Stopwords.size(), 500u);
  EXPECT_EQ(Stopwords.count(Cp("БЕЗ")), 1u);
  for (const std::string& w : Stopwords)
    for (const char c : w) EXPECT_LT(static_cast<unsigned char>(c), 224) << w;
  CShingleSet words;
  BuildShinglesFromText(Cp("кот без хвоста"), words, 1);
  EXPECT_EQ(Texts(words), (std::vector<std::string>{Cp("КОТ"), Cp("ХВОСТА")}));
}

}  // namespace
}  // namespace shingles
