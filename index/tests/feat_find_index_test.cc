/*
 * Exercises the writing of feature-name dictionaries and the lookup of names in them, end to end
 * through files in a temporary folder. Helpers write a list of records either as a paged file with
 * its .spg directory or as a flat file, and a TFeatFindIndex is then opened on the result. Some
 * tests pin exact bytes or the directory layout, others look every name up again, and the rest
 * feed unordered or cut data and expect exceptions. Records must reach the writer sorted by type
 * and then by name bytes, so the sample data is sorted with CompareFeatNames, which has a test of
 * its own.
 */
#include "index/feat_find_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/stream.h"
#include "index/feat_name_format.h"
#include "index/feat_name_writer.h"
#include "index/tests/temp_folder.h"

namespace idx {
namespace {

using core::Cp;
using testing::TempFolder;

// The loop variable is unsigned because Cyrillic CP1251 bytes are 0x80 and above: as signed chars
// they would shift to a negative index into the digit table.
std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

std::string ReadAll(const std::string& fn) {
  core::TMemoryStream m;
  m.LoadFromFile(fn);
  return m.Data();
}

struct Feat {
  uint16_t type;
  int32_t id;
  std::string name;
};

// Sorted in name order, ids deliberately not in that order.
std::vector<Feat> SampleFeats() {
  std::vector<std::string> words = {
      "ABC",      "Zebra",    "abc",        "abcd",    "abcde",       "b",
      Cp("Ёж"),   Cp("ёлка"), Cp("Азбука"), Cp("Яма"), Cp("азбука"),  Cp("азбучный"),
      Cp("дом"),  Cp("дома"), Cp("домик"),  Cp("ель"), Cp("ёмкость"), Cp("яблоко"),
      Cp("ящик"), "x1",       "x10",        "x2"};
  std::vector<Feat> feats;
  int32_t id = 1000;
  // The ids run 21, 14, 7, 0, 990 and so on (1000 * 7 % 997 = 21). 997 is prime and only 66 values
  // are drawn, so no id repeats. The "!" added for type 300 gives that type names which the other
  // two do not have.
  for (const uint16_t type : {uint16_t{9}, uint16_t{10}, uint16_t{300}})
    for (const auto& w : words)
      feats.push_back({type, id-- * 7 % 997, w + (type == 300 ? "!" : "")});
  // The paged writer throws on a name that sorts before the previous one, so the list must follow
  // its comparison exactly.
  std::sort(feats.begin(), feats.end(), [](const Feat& a, const Feat& b) {
    return CompareFeatNames(a.type, a.name, b.type, b.name) < 0;
  });
  return feats;
}

// The directory goes next to the names file: the last four characters are replaced, so "n.dat"
// gives "n.spg". The file name must therefore end in a four-character extension.
void WritePaged(const std::string& file, const std::vector<Feat>& feats, int64_t page_size,
                bool compress = true) {
  TFeatNameFileWriter w(file, compress, page_size);
  for (const Feat& f : feats) w.Add(f.type, f.id, f.name);
  w.Finish(file.substr(0, file.size() - 4) + ".spg");
}

// Records are joined in the order given, with no order check and no directory, which lets a test
// build a flat file that the index has to refuse.
void WriteFlat(const std::string& file, const std::vector<Feat>& feats) {
  std::string out;
  for (const Feat& f : feats) PutFlatFeatNameRecord(&out, f.type, f.id, f.name);
  core::TMemoryStream(out).SaveToFile(file);
}

TEST(FeatNameOrder, BytesUnsignedPrefixFirstTypeFirst) {
  struct Case {
    uint16_t t1;
    std::string n1;
    uint16_t t2;
    std::string n2;
    int expected;
  };
  // In CP1251 the letters Ё (0xA8) and ё (0xB8) lie below А (0xC0), and capitals up to Я (0xDF)
  // lie below а (0xE0), so byte order is not alphabetical order. The last row needs the type
  // compared as unsigned: 65535 read as a signed 16-bit value would be -1 and sort before 1.
  const Case cases[] = {
      {10, "abc", 10, "abcd", -1},
      {10, "Zebra", 10, Cp("азбука"), -1},
      {10, Cp("Яма"), 10, Cp("азбука"), -1},
      {10, Cp("Ёж"), 10, Cp("Азбука"), -1},
      {10, Cp("ёлка"), 10, Cp("Азбука"), -1},
      {9, Cp("яяя"), 10, "A", -1},
      {10, "x", 10, "x", 0},
      {65535, "", 1, "zzz", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(core::AnsiToUtf8(c.n1) + " / " + core::AnsiToUtf8(c.n2));
    EXPECT_EQ(c.expected, CompareFeatNames(c.t1, c.n1, c.t2, c.n2));
    // Swapping the sides must flip the sign, and the result has to be exactly -1, 0 or 1, not just
    // any negative or positive number.
    EXPECT_EQ(-c.expected, CompareFeatNames(c.t2, c.n2, c.t1, c.n1));
  }
}

TEST(FeatNameWriter, GoldenBytesOfPagesAndDirectory) {
  TempFolder dir("feat_names");
  WritePaged(dir.File("n.dat"), {{30, 1, "ABC"}, {30, 2, "ABD"}, {31, 3, "X"}},
             kFeatNameMaxPageSize, false);
  // Pages start at offset 8. The first has two sizes of 0x12 = 18, then type 30 once, then the
  // records: 11 bytes up to the end of "ABC", and 7 for id 2, which shares 2 letters and adds only
  // "D". Type 31 starts a new page because the type is stored per page.
  EXPECT_EQ(
      "00 00 00 00 00 00 00 00 "
      "12 12 1e 00 01 00 00 00 00 03 41 42 43 02 00 00 00 02 01 44 "
      "09 09 1f 00 03 00 00 00 00 01 58",
      Hex(ReadAll(dir.File("n.dat"))));
  // Each 12-byte entry is a key offset and a file position. The first pairs "ABC" with 8, where
  // the pages begin; the others pair the last name of a page with the position after it: 8 + 2 +
  // 18 = 28 (0x1c), then 28 + 2 + 9 = 39 (0x27). The type table then points type 30 at entry 1 and
  // type 31 at entry 2.
  EXPECT_EQ(
      "03 00 00 00 00 00 00 00 01 00 00 00 03 00 00 00 "
      "00 00 00 00 08 00 00 00 00 00 00 00 "
      "06 00 00 00 1c 00 00 00 00 00 00 00 "
      "0c 00 00 00 27 00 00 00 00 00 00 00 "
      "02 00 00 00 1e 00 00 00 01 00 00 00 1f 00 00 00 02 00 00 00 "
      "1e 00 41 42 43 00 1e 00 41 42 44 00 1f 00 58 00",
      Hex(ReadAll(dir.File("n.spg"))));
}

TEST(FeatNameWriter, PageThatDoesNotShrinkIsStoredPlain) {
  TempFolder dir("feat_names");
  // Compression is on, yet the nine bytes of the page come out unpacked with both sizes equal to
  // 9. The lookup below shows that the reader accepts such a page.
  WritePaged(dir.File("n.dat"), {{30, 7, "q"}}, kFeatNameMaxPageSize, true);
  EXPECT_EQ("00 00 00 00 00 00 00 00 09 09 1e 00 07 00 00 00 00 01 71",
            Hex(ReadAll(dir.File("n.dat"))));
  TFeatFindIndex fi(dir.File("n.spg"), dir.File("n.dat"), "", false);
  EXPECT_EQ(7, fi.FindFeat("q", 30));
}

TEST(FeatNameWriter, SharedPrefixStopsAt250) {
  TempFolder dir("feat_names");
  // The names share 260 letters but the prefix is capped at 250 (0xfa), so the second record
  // carries 261 - 250 = 11 bytes of its own. The first name is 291 bytes long, more than a
  // one-byte length can hold.
  const std::string a = std::string(260, 'k') + "a" + std::string(30, 'z');
  const std::string b = std::string(260, 'k') + "b";
  WritePaged(dir.File("n.dat"), {{30, 1, a}, {30, 2, b}}, kFeatNameMaxPageSize, false);
  const std::string bytes = ReadAll(dir.File("n.dat"));
  // Second record: id, Shared 250, packed 11, the 11 bytes after the prefix.
  const size_t at = bytes.size() - (4 + 1 + 1 + 11);
  EXPECT_EQ("02 00 00 00 fa 0b", Hex(bytes.substr(at, 6)));
  TFeatFindIndex fi(dir.File("n.spg"), dir.File("n.dat"), "", false);
  EXPECT_EQ(1, fi.FindFeat(a, 30));
  EXPECT_EQ(2, fi.FindFeat(b, 30));
  core::TIntegerList ids;
  fi.GetFeatByNum4FeatType(30, ids);
  EXPECT_EQ(2, ids.Count());
}

TEST(FeatNameWriter, OutOfOrderNamesRefused) {
  TempFolder dir("feat_names");
  TFeatNameFileWriter w(dir.File("n.dat"), true);
  // After (10, "b") a smaller name of the same type is refused, and so is type 9 with "z", because
  // the type outranks the name.
  w.Add(10, 1, "b");
  EXPECT_THROW(w.Add(10, 2, "a"), core::ConvertError);
  EXPECT_THROW(w.Add(9, 2, "z"), core::ConvertError);
}

// Every name is found through the paged file with its directory, through a
// flat file scanned at opening, and through the flat file with a saved
// directory; names that are not there are not found.
TEST(FeatFindIndex, EveryNameFoundInEveryForm) {
  TempFolder dir("feat_names");
  const std::vector<Feat> feats = SampleFeats();
  // A page size of 40 spreads the 66 names over many pages, so lookups have to choose a page
  // through the directory and not just read the first one.
  WritePaged(dir.File("paged.dat"), feats, 40);
  WriteFlat(dir.File("flat.dat"), feats);
  {
    // Opening the flat file without a directory scans it. Saving the result gives the directory
    // that the "flat with directory" form opens below.
    TFeatFindIndex scanned(dir.File("flat.dat"), "", false);
    scanned.SaveToFile(dir.File("flat.spg"));
  }
  struct Form {
    const char* what;
    std::unique_ptr<TFeatFindIndex> fi;
  };
  Form forms[] = {
      {"paged",
       std::make_unique<TFeatFindIndex>(dir.File("paged.spg"), dir.File("paged.dat"), "", false)},
      {"paged in memory",
       std::make_unique<TFeatFindIndex>(dir.File("paged.spg"), dir.File("paged.dat"), "", true)},
      {"flat scanned", std::make_unique<TFeatFindIndex>(dir.File("flat.dat"), "", false)},
      {"flat with directory",
       std::make_unique<TFeatFindIndex>(dir.File("flat.spg"), dir.File("flat.dat"), "", false)},
  };
  for (Form& f : forms) {
    SCOPED_TRACE(f.what);
    EXPECT_EQ(static_cast<int64_t>(feats.size()), f.fi->Count());
    EXPECT_EQ(feats.front().id, f.fi->FirstFeatId());
    for (const Feat& x : feats) {
      SCOPED_TRACE(std::to_string(x.type) + ":" + core::AnsiToUtf8(x.name));
      // No sample id is negative, so a lookup that reports success without setting the id is
      // noticed.
      int32_t id = -5;
      ASSERT_TRUE(f.fi->FindFeatInfo(x.type, x.name, id));
      EXPECT_EQ(x.id, id);
      EXPECT_EQ("$" + std::to_string(x.type) + "_" + std::to_string(x.id),
                f.fi->FindFeat(x.type, x.name));
    }
    // The misses fall at different places: before the first name, between names, after the last
    // name of a type ("ящика!" follows "ящик!"), in type 11, which lies between existing types,
    // and in types below and above all others.
    const std::vector<Feat> absent = {
        {9, 0, ""},    {9, 0, "AB"},   {10, 0, "abcdef"}, {10, 0, Cp("дом ")},
        {10, 0, "x3"}, {11, 0, "abc"}, {300, 0, "x2"},    {300, 0, Cp("ящика!")},
        {8, 0, "ABC"}, {65535, 0, "a"}};
    for (const Feat& x : absent) {
      SCOPED_TRACE("absent " + std::to_string(x.type) + ":" + core::AnsiToUtf8(x.name));
      // The argument order selects the overload: name first returns a number, type first a string.
      // Only the number marks a miss clearly, since "$9_0" is also the string for "abcd" of type
      // 9, whose id is 0.
      EXPECT_EQ(-1, f.fi->FindFeat(x.name, x.type));
      EXPECT_EQ("$" + std::to_string(x.type) + "_0", f.fi->FindFeat(x.type, x.name));
    }
    for (const uint16_t type : {uint16_t{9}, uint16_t{10}, uint16_t{300}}) {
      core::TIntegerList ids;
      // Ids come back in name order, not sorted by value.
      f.fi->GetFeatByNum4FeatType(type, ids);
      std::vector<int32_t> want;
      for (const Feat& x : feats)
        if (x.type == type) want.push_back(x.id);
      ASSERT_EQ(static_cast<int32_t>(want.size()), ids.Count());
      for (int32_t i = 0; i < ids.Count(); ++i) EXPECT_EQ(want[static_cast<size_t>(i)], ids[i]);
    }
    core::TIntegerList none;
    f.fi->GetFeatByNum4FeatType(11, none);
    EXPECT_EQ(0, none.Count());
  }
}

TEST(FeatFindIndex, PagedDirectoryKeysAreLastNamesOfPages) {
  TempFolder dir("feat_names");
  // With a page size of 1 each record fills a page of 2 + 9 = 11 bytes, so positions step 8, 19,
  // 30, 41, 52. Four pages give five entries, because the first name is also stored with the start
  // position.
  WritePaged(dir.File("n.dat"), {{9, 5, "a"}, {9, 6, "b"}, {9, 7, "c"}, {10, 1, "a"}}, 1, false);
  TFeatFindIndex fi(dir.File("n.spg"), dir.File("n.dat"), "", false);
  // One record per page (the page is full after its first record).
  EXPECT_EQ("9:a@8 9:a@19 9:b@30 9:c@41 10:a@52 | 9>1 10>4", fi.Describe());
  EXPECT_TRUE(fi.Pagging());
}

TEST(FeatFindIndex, EmptyDictionaryFindsNothing) {
  TempFolder dir("feat_names");
  WritePaged(dir.File("n.dat"), {}, kFeatNameMaxPageSize);
  TFeatFindIndex fi(dir.File("n.spg"), dir.File("n.dat"), "", false);
  EXPECT_EQ(0, fi.Count());
  EXPECT_EQ(-1, fi.FindFeat("a", 10));
  EXPECT_EQ("$10_0", fi.FindFeat(10, "a"));
  core::TIntegerList ids;
  fi.GetFeatByNum4FeatType(10, ids);
  EXPECT_EQ(0, ids.Count());
}

TEST(FeatFindIndex, FlatFileWithDescendingTypesIsRefused) {
  TempFolder dir("feat_names");
  // The names themselves ascend, so only the drop from type 10 to type 9 can cause the refusal.
  WriteFlat(dir.File("n.dat"), {{10, 1, "a"}, {10, 2, "b"}, {9, 3, "c"}});
  try {
    TFeatFindIndex fi(dir.File("n.dat"), "", false);
    FAIL() << "opened";
  } catch (const core::Exception& e) {
    EXPECT_STREQ("!", e.what());
  }
}

TEST(FeatFindIndex, DamagedFilesGiveClearErrors) {
  TempFolder dir("feat_names");
  const std::vector<Feat> feats = SampleFeats();
  WritePaged(dir.File("n.dat"), feats, 40);
  const std::string spg = ReadAll(dir.File("n.spg"));
  // A directory cut short, and one whose positions pass the names file.
  core::TMemoryStream(spg.substr(0, spg.size() / 2)).SaveToFile(dir.File("cut.spg"));
  EXPECT_THROW(TFeatFindIndex(dir.File("cut.spg"), dir.File("n.dat"), "", false),
               core::CorruptionError);
  const std::string names = ReadAll(dir.File("n.dat"));
  core::TMemoryStream(names.substr(0, names.size() / 2)).SaveToFile(dir.File("half.dat"));
  // The directory is intact here, but its positions run past the end of the halved file. This is
  // noticed at opening, not at the first lookup.
  EXPECT_THROW(TFeatFindIndex(dir.File("n.spg"), dir.File("half.dat"), "", false),
               core::CorruptionError);
  // A paged file is not opened without its directory.
  EXPECT_THROW(TFeatFindIndex(dir.File("n.dat"), "", false), core::CorruptionError);
  // A flat record cut short.
  std::string flat;
  PutFlatFeatNameRecord(&flat, 10, 1, "abcdef");
  core::TMemoryStream(flat.substr(0, flat.size() - 2)).SaveToFile(dir.File("flat.dat"));
  EXPECT_THROW(TFeatFindIndex(dir.File("flat.dat"), "", false), core::CorruptionError);
  // A page that does not inflate raises out of the lookup.
  std::string bad = names;
  // Pages begin at offset 8, so byte 12 belongs to the first page. The file keeps its length and
  // the directory still fits, so opening succeeds and the error appears only when the page is
  // read.
  bad[12] = static_cast<char>(bad[12] ^ 0x5A);
  core::TMemoryStream(bad).SaveToFile(dir.File("bad.dat"));
  TFeatFindIndex fi(dir.File("n.spg"), dir.File("bad.dat"), "", false);
  EXPECT_THROW(fi.FindFeat(feats[1].name, feats[1].type), core::CorruptionError);
}

TEST(FeatFindIndex, InUseMarkerLivesWithTheDictionary) {
  TempFolder dir("feat_names");
  WritePaged(dir.File("n.dat"), {{10, 1, "a"}}, kFeatNameMaxPageSize);
  {
    // The marker is given as a bare file name and appears in the folder of the dictionary. It
    // exists as long as the index object does, hence the inner block.
    TFeatFindIndex fi(dir.File("n.spg"), dir.File("n.dat"), "srv1.kex.tmp", false);
    EXPECT_TRUE(std::filesystem::exists(dir.File("srv1.kex.tmp")));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("srv1.kex.tmp")));
  // A marker that cannot be created makes the constructor throw; the index is not opened without
  // it.
  EXPECT_THROW(TFeatFindIndex(dir.File("n.spg"), dir.File("n.dat"), "no/such/folder/m.tmp", false),
               core::Exception);
}

TEST(FeatFindIndex, TermConceptLinesKeepOnlyTermsOfTheDictionary) {
  TempFolder dir("feat_names");
  WritePaged(dir.File("n.dat"), {{10, 5, "x"}, {20, 7, "a"}, {20, 8, "b"}, {40, 9, "c"}},
             kFeatNameMaxPageSize);
  TFeatFindIndex fi(dir.File("n.spg"), dir.File("n.dat"), "", false);
  EXPECT_EQ(0, fi.LoadTE_ConcIndex(dir.File("missing.lst")));
  // Kept are 7 (type 20) and 9 (type 40). Dropped are 5, which is of type 10, "x", which is no
  // number, 8, which has no "=", and 100, which is not in the dictionary.
  core::TMemoryStream(Cp("7=налог\n5=лемма\n9=доход\nx=мусор\n8\n100=нет\n"))
      .SaveToFile(dir.File("c.lst"));
  EXPECT_EQ(2, fi.LoadTE_ConcIndex(dir.File("c.lst")));
  EXPECT_EQ(Cp("7=налог"), fi.TEConcIndex()[0]);
  EXPECT_EQ(Cp("9=доход"), fi.TEConcIndex()[1]);
}

}  // namespace
}  // namespace idx
