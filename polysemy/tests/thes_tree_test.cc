/*
 * Checks the thesaurus queries, the binary relation format and the loading of the table from disk.
 * The ThesTree and RelationTableFormat cases work in memory on small literal tables and compare
 * whole trees through the text that Describe gives. The ThesTreeFiles cases each run on copies of
 * the Paradox tables in a temporary folder, because constructing a TThesTree there writes
 * RelFile.lst, and they are skipped when no fixture folder is compiled in.
 */
#include "polysemy/thes_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/testing/temp_dir.h"
#include "polysemy/relation_table_format.h"

namespace polysemy {
namespace {

namespace fs = std::filesystem;
using core::testing::TempDir;

// The hand-made hierarchy of the core Paradox fixture (concepts 1 to 9):
// 1 ТРАНСПОРТ over 2 АВТОМОБИЛЬ and 9 ВЕЛОСИПЕД, 2 over 3 ГРУЗОВИК, 4
// ДВИГАТЕЛЬ part of 2, 7 ПОРШЕНЬ part of 4, 5 КОЛЕСО part of 2 (aspect 1),
// 6 ДОРОГА associated with 1 (aspect 2), 8 АБСТРАКЦИЯ over 1.
std::vector<TRelation> HandTable() {
  // Most links stand here twice, once from each end with the opposite code (30 against 10, 40
  // against 20, 50 against 50). The last two are one-way: code 60 is followed in neither
  // direction, and 8 over 5 is missing from the upper tree of 5. The rows are deliberately usable
  // unsorted, since the constructor orders them.
  return {{1, 2, 30, 0},   {2, 1, 10, 0},   {1, 9, 30, 0},   {9, 1, 10, 0},   {2, 3, 30, 0},
          {3, 2, 10, 0},   {2, 4, 40, 0},   {4, 2, 20, 0},   {4, 7, 40, 0},   {7, 4, 20, 0},
          {2, 5, 40, '1'}, {5, 2, 20, '1'}, {1, 6, 50, '2'}, {6, 1, 50, '2'}, {8, 1, 30, 0},
          {1, 8, 10, 0},   {3, 6, 60, 0},   {8, 5, 40, 0}};
}

// A file that cannot be read gives an empty text, so callers check for emptiness before trusting a
// comparison.
std::string ReadFile(const std::string& path) {
  std::string bytes;
  if (!core::ReadWholeFile(path, bytes)) bytes.clear();
  return bytes;
}

TEST(ThesTree, LookUps) {
  const TThesTree t(HandTable());
  EXPECT_EQ(t.FindFirst(1), 0);
  EXPECT_EQ(t.Table()[static_cast<size_t>(t.FindFirst(2))].Concept1Id, 2);
  // 99 lies past the last id and 0 before the first, so the binary search ends once at the end of
  // the table and once on a record of another concept.
  EXPECT_EQ(t.FindFirst(99), -1);
  EXPECT_EQ(t.FindFirst(0), -1);
  EXPECT_TRUE(t.HasBroader(2));
  // Concept 7 does have a relation, but it is a whole (20), which does not count as broader.
  EXPECT_FALSE(t.HasBroader(7));
  EXPECT_FALSE(t.HasBroader(99));
}

TEST(ThesTree, Trees) {
  const TThesTree t(HandTable());
  // Each expected entry reads id:level/code/text, in id order rather than in the order of
  // discovery. The root is present at level 0 even with depth 0 or when the table does not know
  // it.
  struct Case {
    int root, depth, direction;
    std::string want;
  };
  const Case cases[] = {
      {7, 3, 0, "2:2/20/ 4:1/20/ 7:0/0/"},  // part of a part; no broader after a whole
      {3, 3, 0, "1:2/10/ 2:1/10/ 3:0/0/ 8:3/10/"},
      {5, 2, 0, "2:1/20/1 5:0/0/"},  // the aspect goes with the path
      {1, 2, 1, "1:0/0/ 2:1/30/ 3:2/30/ 6:1/50/2 9:1/30/"},
      {1, 0, 1, "1:0/0/"},
      {1, 1, 0, "1:0/0/ 8:1/10/"},  // aspect 2 stays out of the upper tree
      {99, 3, 0, "99:0/0/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.root) + " depth " + std::to_string(c.depth));
    EXPECT_EQ(t.BuildTree(c.root, c.depth, c.direction).Describe(), c.want);
  }
}

TEST(ThesTree, SameLevelKeepsSmallerCodeUpAndGreaterDown) {
  // 1 reaches 3 at level 1 both as broader (10) and as whole (20).
  const TThesTree up({{1, 3, 20, 0}, {1, 3, 10, 0}});
  EXPECT_EQ(up.BuildTree(1, 1, 0).Describe(), "1:0/0/ 3:1/10/");
  const TThesTree down({{1, 3, 30, 0}, {1, 3, 40, 0}});
  EXPECT_EQ(down.BuildTree(1, 1, 1).Describe(), "1:0/0/ 3:1/40/");
  // Met again at a deeper level: the lower level stays.
  const TThesTree deeper({{1, 2, 10, 0}, {1, 3, 10, 0}, {2, 3, 10, 0}});
  EXPECT_EQ(deeper.BuildTree(1, 2, 0).Describe(), "1:0/0/ 2:1/10/ 3:1/10/");
}

TEST(ThesTree, ComparePair) {
  // The trees are built upwards to depth 3. Concepts 3 and 7 meet at 2, one level above 3 and two
  // above 7, so the price is 10 - 1 - 2 = 7 with codes 10 and 20.
  const TThesTree t(HandTable());
  const TConceptTree up3 = t.BuildTree(3, 3, 0), up7 = t.BuildTree(7, 3, 0),
                     up4 = t.BuildTree(4, 3, 0), up2 = t.BuildTree(2, 3, 0),
                     up9 = t.BuildTree(9, 3, 0);
  struct Case {
    const char* name;
    // References avoid copying the trees. The temporary tree in the last row lives as long as the
    // array, since brace initialization of an aggregate extends the life of a temporary bound to
    // its reference member.
    const TConceptTree &a, &b;
    int rootA, rootB, top;
    int price, codeA, codeB;
  };
  const Case cases[] = {
      {"common concept", up3, up7, 3, 7, 0, 7, 10, 20},
      {"direct neighbours", up4, up2, 4, 2, 0, 9, 0, 0},
      {"direct neighbours reversed", up2, up4, 2, 4, 0, 9, 0, 0},
      // Concept 1 (10 - 2 - 1 = 7) loses the top price since it has a
      // broader concept; concept 8 (10 - 3 - 2 = 5) has none.
      {"top price", up3, up9, 3, 9, 3, 5, 10, 10},
      {"no top price", up3, up9, 3, 9, 0, 7, 10, 10},
      {"nothing in common", up7, t.BuildTree(6, 2, 0), 7, 6, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TPairPrice p = t.ComparePair(c.a, c.b, c.rootA, c.rootB, 4, c.top);
    EXPECT_EQ(p.Price, c.price);
    EXPECT_EQ(p.CodeA, c.codeA);
    EXPECT_EQ(p.CodeB, c.codeB);
    EXPECT_EQ(p.Text, "");
  }
}

TEST(RelationTableFormat, GoldenBytesAndDamage) {
  // A record takes 11 bytes: two 4-byte ids, a 2-byte code and a 1-byte aspect, low byte first.
  // With the 4-byte count in front, two records make 4 + 2 * 11 = 26 bytes; the length is passed
  // explicitly because the literal contains zero bytes.
  const std::string bytes = EncodeRelationTable({{1, 2, 30, 0}, {1, 6, 50, '2'}});
  EXPECT_EQ(bytes, std::string("\x02\x00\x00\x00"
                               "\x01\x00\x00\x00\x02\x00\x00\x00\x1E\x00\x00"
                               "\x01\x00\x00\x00\x06\x00\x00\x00\x32\x00\x32",
                               26));
  EXPECT_EQ(DecodeRelationTable(bytes, "x").size(), 2u);
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string negative = bytes, more = bytes, order = EncodeRelationTable({{2, 1, 10, 0}});
  // Byte 3 is the high byte of the count, so this sets its sign bit.
  negative[3] = '\xFF';
  more[0] = 3;
  // Appending the record without its count gives two copies of (2, 1). Offset 15 = 4 + 11 is the
  // low byte of the second record's first id.
  order += order.substr(4);
  order[0] = 2;
  order[15] = 1;  // the second record's Concept1Id 1 < 2
  const Case cases[] = {{"empty", ""},
                        {"truncated", bytes.substr(0, 20)},
                        {"negative count", negative},
                        {"count past the end", more},
                        {"trailing bytes", bytes + "x"},
                        {"out of order", order}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(DecodeRelationTable(c.bytes, "x"), core::CorruptionError);
  }
}

class ThesTreeFiles : public ::testing::Test {
 protected:
  // Skipping in SetUp also keeps the test body from running.
  void SetUp() override {
#ifndef PDX_FIXTURE_DIR
    GTEST_SKIP() << "no Paradox fixtures (pxlib missing)";
#else
    for (const char* name : {"Relats.DB", "Concepts.DB"})
      fs::copy_file(std::string(PDX_FIXTURE_DIR) + "/" + name, dir_ / name);
#endif
  }
  TempDir dir_;
};

TEST_F(ThesTreeFiles, CacheWrittenAndReloadedByteIdentical) {
  const TThesTree built(dir_.path());
  const std::string cache = ReadFile(dir_ / "RelFile.lst");
  ASSERT_FALSE(cache.empty());
  // Decoding and encoding again must give the same bytes, so nothing in the cache is lost or
  // normalized on reading.
  EXPECT_EQ(EncodeRelationTable(DecodeRelationTable(cache, "c")), cache);
  // Sorted by (Concept1Id, Concept2Id), the hand hierarchy first.
  ASSERT_GT(built.Table().size(), 100u);
  EXPECT_TRUE(std::is_sorted(built.Table().begin(), built.Table().end(), RelationBefore));
  EXPECT_EQ(built.Table()[0], (TRelation{1, 2, 30, 0}));
  EXPECT_EQ(built.BuildTree(3, 3, 0).Describe(), "1:2/10/ 2:1/10/ 3:0/0/ 8:3/10/");
  // Reloaded from the cache alone, even with the tables gone.
  fs::remove(dir_ / "Relats.DB");
  const TThesTree reloaded(dir_.path());
  EXPECT_EQ(reloaded.Table(), built.Table());
  EXPECT_EQ(ReadFile(dir_ / "RelFile.lst"), cache);
}

TEST_F(ThesTreeFiles, DamagedCacheIsRebuiltFromTheTables) {
  const TThesTree built(dir_.path());
  const std::string cache = ReadFile(dir_ / "RelFile.lst");
  std::string negative = cache;
  negative[3] = '\x80';
  // The damage covers a cut inside the last 11-byte record, surplus bytes, a negative count and a
  // file shorter than the count itself. Every pass restores a good cache, which the next one
  // overwrites.
  for (const std::string& damaged :
       {cache.substr(0, cache.size() - 5), cache + "zz", negative, std::string("\x01\x00", 2)}) {
    core::WriteFileAtomic(dir_ / "RelFile.lst", damaged);
    ::testing::internal::CaptureStderr();
    const TThesTree rebuilt(dir_.path());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("rebuilt from"), std::string::npos);
    EXPECT_EQ(rebuilt.Table(), built.Table());
    EXPECT_EQ(ReadFile(dir_ / "RelFile.lst"), cache);
  }
  // Without the tables a damaged cache is an error.
  fs::remove(dir_ / "Relats.DB");
  core::WriteFileAtomic(dir_ / "RelFile.lst", cache + "zz");
  EXPECT_THROW(TThesTree{dir_.path()}, core::CorruptionError);
}

TEST_F(ThesTreeFiles, NamesAreFoundWithoutRegardToCase) {
  // Only the spelling of the table changes; the new cache still gets its fixed spelling.
  fs::rename(dir_ / "Relats.DB", dir_ / "relats.db");
  const TThesTree t(dir_.path());
  EXPECT_TRUE(fs::exists(dir_ / "RelFile.lst"));
  EXPECT_EQ(FindFileNoCase(dir_.path(), "RELFILE.LST"), dir_ / "RelFile.lst");
}

TEST_F(ThesTreeFiles, NeitherFile) {
  TempDir empty;
  ::testing::internal::CaptureStderr();
  try {
    TThesTree t(empty.path());
    ADD_FAILURE() << "no exception";
  } catch (const core::Exception& e) {
    EXPECT_EQ(std::string(e.what()), core::Cp("Нет файлов Rel!"));
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            core::Cp("Нет файлов Relats или Concepts!") + "\n");
  // A damaged relation table is an error, and writes no cache.
  core::WriteFileAtomic(dir_ / "Relats.DB", "not a table");
  // The table is read before the cache is written, so the failure leaves no RelFile.lst behind.
  EXPECT_THROW(TThesTree{dir_.path()}, core::Exception);
  EXPECT_FALSE(fs::exists(dir_ / "RelFile.lst"));
}

}  // namespace
}  // namespace polysemy
