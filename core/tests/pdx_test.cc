/*
 * Opens Paradox tables through TPdx and checks what comes back: field values, code page
 * conversion, cursor moves, language settings and errors. Tests that need an odd or broken table
 * copy a fixture into a TempDir, read it with ReadAll, patch bytes at known offsets, write it back
 * with WriteAll and open the copy. In those offsets bytes 0-1 of the file hold the record size and
 * bytes 2-3 the header size. The first data block starts right after the header, with 6 bytes of
 * its own before the first record. Expected text goes through Cp because the reader gives CP1251
 * by default.
 */
#include "core/pdx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "core/code_page.h"
#include "core/coding.h"
#include "core/cp1251.h"
#include "core/testing/temp_dir.h"

namespace core {
namespace {

namespace fs = std::filesystem;

const std::string kDir = PDX_FIXTURE_DIR;

// Patched tables live here, so the fixtures shared by the tests keep their bytes.
class TempDir : public core::testing::TempDir {
 public:
  // Copies a fixture table (and its blob file) here; returns the new path.
  std::string Copy(const std::string& name, bool with_blob = true) const {
    // copy_file without options throws if the target exists, so one TempDir can take a given table
    // once.
    fs::copy_file(kDir + "/" + name + ".DB", path() + "/" + name + ".DB");
    if (with_blob && fs::exists(kDir + "/" + name + ".MB"))
      fs::copy_file(kDir + "/" + name + ".MB", path() + "/" + name + ".MB");
    return path() + "/" + name + ".DB";
  }
};

std::string ReadAll(const std::string& path) {
  TMemoryStream ms;
  ms.LoadFromFile(path);
  return ms.Data();
}
void WriteAll(const std::string& path, const std::string& data) {
  TMemoryStream ms(data);
  ms.SaveToFile(path);
}

// Rebuilds the long memo texts by repeating the unit with a running number and cutting at size
// bytes of CP1251. For the 100-byte memo the unit has 21 letters and spaces, so "unit 0. " takes
// 25 bytes and four rounds fill it exactly. The 5000-byte memo runs past the limit to 5020 and is
// cut in the middle of its last round.
std::string Memo(std::string_view utf8_unit, size_t size) {
  std::string s;
  for (int i = 0; s.size() < size; ++i)
    s += Cp(std::string(utf8_unit) + " " + std::to_string(i) + ". ");
  s.resize(size);
  return s;
}

TEST(PdxTest, EveryFieldKindOfARealTable) {
  TPdx t;
  t.SetTableName(kDir + "/types.DB");
  t.Open();
  ASSERT_TRUE(t.IsCursorOpen());
  EXPECT_FALSE(t.GetCanModify());
  EXPECT_EQ(12, t.Header().FileVersionID);
  EXPECT_EQ(1251, t.DataHeader().DosGlobalCodePage);
  EXPECT_EQ("ancyrr", t.SortOrderID());
  EXPECT_EQ(96, t.LanguageID());
  EXPECT_EQ("Pdox ANSI Cyrillic", t.Language());
  EXPECT_EQ(3, t.GetRecordCount());
  ASSERT_EQ(12, t.FieldCount());
  EXPECT_EQ("Memo", t.Fields(6).Name);
  EXPECT_EQ(TPdxFieldKind::fkMemo, t.Fields(6).Kind);
  EXPECT_EQ(74, t.Fields(6).Size);
  EXPECT_EQ(0, t.Fields(0).Size);

  // Open already puts the cursor on record 1; no call of First is needed.
  ASSERT_FALSE(t.Eof());
  EXPECT_EQ(1, t.GetRecNo());
  // The same column is asked for as "id" here and as "Id" below, so the lookup by name must ignore
  // case.
  EXPECT_EQ(5, t.AsInteger("id"));
  EXPECT_EQ(Cp("Москва"), t.AsString("Name"));
  EXPECT_EQ(-7, t.AsInteger("Small"));
  EXPECT_DOUBLE_EQ(2.5, t.AsFloat("Num"));
  EXPECT_DOUBLE_EQ(-1234.75, t.AsFloat("Money"));
  EXPECT_TRUE(t.AsBoolean("Flag"));
  EXPECT_EQ(737000, t.AsInteger("Day"));
  EXPECT_DOUBLE_EQ(63000000000000.0, t.AsFloat("Stamp"));
  EXPECT_EQ(1, t.AsInteger("Auto"));
  EXPECT_EQ(3600000, t.AsInteger("Clock"));
  // The text is 19 bytes long in CP1251, so substr leaves it whole. It fits in the part of the
  // memo that is kept inside the record.
  EXPECT_EQ(Cp("Короткая заметка 20").substr(0, 20), t.AsString("Memo"));
  auto data = t.CreateBlobStream(t.FieldByName("Data"), TBlobStreamMode::bmRead);
  ASSERT_EQ(8, data->Size());
  EXPECT_EQ('\x07', data->Data()[1]);
  EXPECT_EQ(0, data->Position());
  // A stream opened for writing starts empty, although the stored value has 8 bytes.
  EXPECT_EQ(0, t.CreateBlobStream(t.FieldByName("Data"), TBlobStreamMode::bmWrite)->Size());

  t.Next();
  EXPECT_EQ(2, t.GetRecNo());
  EXPECT_EQ(-5, t.AsInteger("Id"));
  EXPECT_EQ(Cp("Ёлка-ёжик"), t.AsString("Name"));
  EXPECT_EQ(300, t.AsInteger("Small"));
  EXPECT_DOUBLE_EQ(-2.5, t.AsFloat("Num"));
  EXPECT_FALSE(t.AsBoolean("Flag"));
  EXPECT_TRUE(t.IsNull("Day"));
  EXPECT_TRUE(t.IsNull("Stamp"));
  // A stored false is a value and must not be taken for a null.
  EXPECT_FALSE(t.IsNull("Flag"));
  EXPECT_FALSE(t.IsNull("Name"));
  std::string buf;
  // GetFieldData reports a null through its result, which the As... getters cannot do: they return
  // 0 or an empty string, as record 3 shows.
  EXPECT_FALSE(t.GetFieldData(t.FieldByName("Day"), &buf));
  EXPECT_EQ(Memo("Длинная заметка номер", 100), t.AsString("Memo"));
  data = t.CreateBlobStream(t.FieldByName("Data"), TBlobStreamMode::bmRead);
  ASSERT_EQ(300, data->Size());
  // The pattern wraps at 256: byte 36 is 252 and byte 37 is 259 - 256 = 3.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(static_cast<char>(i * 7), data->Data()[i]) << i;

  t.Next();
  EXPECT_EQ(3, t.AsInteger("Auto"));
  EXPECT_TRUE(t.IsNull("Id"));
  EXPECT_EQ(0, t.AsInteger("Id"));
  EXPECT_EQ("", t.AsString("Id"));
  EXPECT_EQ(Memo("Очень длинная заметка", 5000), t.AsString("Memo"));
  t.Next();
  EXPECT_TRUE(t.Eof());
  // Stepping past the last record sets Eof but leaves the record number at 3.
  EXPECT_EQ(3, t.GetRecNo());
  EXPECT_THROW(t.FieldByName("Missing"), EDatabaseError);
}

TEST(PdxTest, NumericDecodingFromStoredBytes) {
  // The stored integer bytes follow the documented coding: 5 is 80 00 00 05.
  const std::string db = ReadAll(kDir + "/types.DB");
  const uint16_t header_size = DecodeFixed16(db.data() + 2);
  EXPECT_EQ(std::string("\x80\x00\x00\x05", 4), db.substr(header_size + 6, 4));
  const uint16_t record_size = DecodeFixed16(db.data());
  // Integers are stored big-endian with the sign bit flipped, so that byte order equals numeric
  // order. -5 is FF FF FF FB in two's complement and becomes 7F FF FF FB.
  EXPECT_EQ(std::string("\x7F\xFF\xFF\xFB", 4), db.substr(header_size + 6 + record_size, 4));
  // Logical: Paradox (and pxlib) write true as 0x81 and false as 0x80; the
  // reader takes them so (record 1 reads true, record 2 false).
  EXPECT_EQ('\x81', db[header_size + 6 + 4 + 20 + 2 + 8 + 8]);
}

TEST(PdxTest, FloatOutsideTheIntegerRangeIsAConvertError) {
  // Record 1's Num field holds each value in turn; every one is a legal
  // stored double that has no int64_t.
  struct Case {
    const char* name;
    double value;
  };
  // 2^63 is the smallest positive double that does not fit, as the largest int64_t is 2^63 - 1. On
  // the negative side -2^63 still fits, so the list uses -2^64 and the end of the test covers the
  // limit itself.
  const Case cases[] = {
      {"2^63", 0x1p63},
      {"2^64", 0x1p64},
      {"-2^64", -0x1p64},
      {"1e300", 1e300},
      {"infinity", std::numeric_limits<double>::infinity()},
      {"NaN", std::numeric_limits<double>::quiet_NaN()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    const std::string path = d.Copy("types", false);
    std::string db = ReadAll(path);
    const uint16_t hs = DecodeFixed16(db.data() + 2);
    std::string le;
    PutFloat64(&le, c.value);
    // Stored big-endian, sign bit flipped; negative values fully inverted.
    std::string stored(le.rbegin(), le.rend());
    // Example: 2^63 is 43 E0 00 ... in big-endian order and is stored as C3 E0 00 ...; -2^64 is C3
    // F0 00 ... and is stored as 3C 0F FF ...
    if (static_cast<unsigned char>(stored[0]) & 0x80) {
      for (char& ch : stored) ch = static_cast<char>(~ch);
    } else {
      stored[0] = static_cast<char>(stored[0] ^ 0x80);
    }
    // Num lies 32 bytes past the file header: 6 for the block header, 4 for Id, 20 for Name and 2
    // for Small.
    db.replace(hs + 6 + 4 + 20 + 2, 8, stored);
    WriteAll(path, db);
    TPdx t;
    t.SetTableName(path);
    t.Open();
    // NaN never compares equal, not even to itself, so it needs its own check.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(t.AsFloat("Num")));
    } else {
      EXPECT_EQ(c.value, t.AsFloat("Num"));
    }
    EXPECT_THROW(t.AsInteger("Num"), ConvertError);
    // The error belongs to the one field; the rest of the record stays readable.
    EXPECT_EQ(5, t.AsInteger("id"));
  }
  // The lowest value, -2^63, still converts.
  TempDir d;
  const std::string path = d.Copy("types", false);
  std::string db = ReadAll(path);
  const uint16_t hs = DecodeFixed16(db.data() + 2);
  std::string le;
  PutFloat64(&le, -0x1p63);
  std::string stored(le.rbegin(), le.rend());
  for (char& ch : stored) ch = static_cast<char>(~ch);
  db.replace(hs + 6 + 4 + 20 + 2, 8, stored);
  WriteAll(path, db);
  TPdx t;
  t.SetTableName(path);
  t.Open();
  EXPECT_EQ(std::numeric_limits<int64_t>::min(), t.AsInteger("Num"));
}

// Opens each table three times: with the default output page, then as UTF-8, then as KOI8R. The
// stored page differs between the tables, yet the caller gets the page that was asked for.
TEST(PdxTest, TargetCodePages) {
  struct Case {
    std::string table, code_page, want_utf8;
    int language;
  };
  const Case cases[] = {
      {"types", "CP1251", "Москва", 96},
      {"cyr866", "CP1251", "Привет, мир", 75},
      {"v4", "CP1251", "Привет, мир", 75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    TPdx t;
    t.SetTableName(kDir + "/" + c.table + ".DB");
    t.Open();
    EXPECT_EQ(c.language, t.LanguageID());
    EXPECT_EQ(Cp(c.want_utf8), t.AsString("Name"));
    t.Close();
    // The page is changed while the table is closed and takes effect with the next Open.
    t.SetCodePage("UTF-8");
    t.Open();
    EXPECT_EQ(c.want_utf8, t.AsString("Name"));
    t.Close();
    t.SetCodePage("KOI8R");
    t.Open();
    EXPECT_EQ(Encoding(TEncoding::UTF8, TEncoding::KOI8R, c.want_utf8), t.AsString("Name"));
  }
}

TEST(PdxTest, OldVersionAndCp866Memos) {
  TPdx t;
  t.SetTableName(kDir + "/v4.DB");
  t.Open();
  EXPECT_EQ(4, t.Header().FileVersionID);
  EXPECT_EQ("cyrr", t.SortOrderID());
  EXPECT_EQ("Paradox Cyrr 866", t.Language());
  std::vector<std::string> names, memos;
  for (t.First(); !t.Eof(); t.Next()) {
    names.push_back(t.AsString("Name"));
    memos.push_back(t.AsString("Memo"));
  }
  const std::vector<std::string> want = {Cp("Привет, мир"), Cp("Ёж и ёлка"), Cp("Щука")};
  EXPECT_EQ(want, names);
  EXPECT_EQ(want, memos);
  // Memo conversion can be switched off: the CP866 bytes come through.
  t.SetEncodingMemo(false);
  // The loop above left the cursor at the end, so it has to go back to record 1 before the memo is
  // read again.
  t.First();
  EXPECT_EQ(Encoding(TEncoding::CP1251, TEncoding::CP866, want[0]), t.AsString("Memo"));
  // The hook replaces the conversion.
  t.SetOnEncode([](const TPdx&, const TPdxField& f, std::string_view raw) {
    return f.Name + ":" + std::to_string(raw.size());
  });
  // The hook gets the stored bytes before conversion: "Привет, мир" has 11 of them in CP866.
  EXPECT_EQ("Name:11", t.AsString("Name"));
}

TEST(PdxTest, CursorOverManyBlocks) {
  TPdx t;
  t.SetTableName(kDir + "/blocks.DB");
  t.Open();
  // Makes sure that the walk crosses block borders; with a single block the test would prove
  // little.
  ASSERT_GT(t.Header().FileBlocks, 5);
  ASSERT_EQ(500, t.GetRecordCount());
  int n = 0;
  for (t.First(); !t.Eof(); t.Next()) {
    ++n;
    ASSERT_EQ(n, t.AsInteger("Id"));
    ASSERT_EQ(n, t.GetRecNo());
  }
  EXPECT_EQ(500, n);
  t.Last();
  EXPECT_EQ(500, t.AsInteger("Id"));
  // Prior on record 1 sets Bof and ends the loop, by which time n has counted down from 500 to 0.
  for (n = 500; !t.Bof(); t.Prior()) ASSERT_EQ(n--, t.AsInteger("Id"));
  EXPECT_EQ(0, n);
  t.SetRecNo(321);
  EXPECT_EQ(321, t.AsInteger("Id"));
  EXPECT_EQ(Cp("Запись номер 321"), t.AsString("Name"));
  // Numbers outside 1..500 are ignored without an error, and the cursor stays on record 321.
  t.SetRecNo(0);
  t.SetRecNo(501);
  EXPECT_EQ(321, t.GetRecNo());
}

TEST(PdxTest, LanguageProperty) {
  TPdx t;
  // With no table open there is nothing to change, so the setting is dropped and not remembered
  // for a later Open.
  t.SetLanguage("Pdox ANSI Cyrillic");
  EXPECT_EQ(0, t.LanguageID());
  EXPECT_EQ("", t.Language());
  t.SetTableName(kDir + "/cyr866.DB");
  t.Open();
  t.SetLanguage("Pdox ANSI Cyrillic");
  EXPECT_EQ(96, t.LanguageID());
  // An unknown name leaves the current language in place.
  t.SetLanguage("No such driver");
  EXPECT_EQ(96, t.LanguageID());
  EXPECT_STREQ("Borland NLD Latin-1", PdxLang(18).Name);
  EXPECT_EQ("'WEurope' ANSI", std::string(PdxLang(118).Name));
  // Giving a new table name closes the open table, and its language goes with it.
  t.SetTableName(kDir + "/types.DB");
  EXPECT_FALSE(t.IsCursorOpen());
  EXPECT_EQ(0, t.LanguageID());
}

TEST(PdxTest, OpenErrors) {
  TPdx t;
  try {
    t.Open();
    FAIL();
  } catch (const EParadoxError& e) {
    EXPECT_STREQ("TableName is not set", e.what());
  }
  TempDir d;
  const std::string missing = d.path() + "/none.DB";
  t.SetTableName(missing);
  try {
    t.Open();
    FAIL();
  } catch (const EParadoxError& e) {
    // rfind with position 0 is a "starts with" test. The reason after the dash is left open.
    EXPECT_EQ(0, std::string(e.what()).rfind("Unable to open database \"" + missing + "\" - ", 0))
        << e.what();
  }
  const std::string path = d.Copy("cyr866");
  std::string db = ReadAll(path);
  // Byte 4 of the header is the file type. With 1 there the file is complete but is refused as not
  // being a data file.
  db[4] = 1;
  WriteAll(path, db);
  t.SetTableName(path);
  try {
    t.Open();
    FAIL();
  } catch (const EParadoxError& e) {
    EXPECT_EQ("\"" + path + "\" - is not .DB data file", std::string(e.what()));
  }
  EXPECT_FALSE(t.IsCursorOpen());
}

// Each case changes one thing in a good table. Header offsets used: 0 record size, 2 header size,
// 6 record count (32 bits), 14 number of the first block, 33 field count.
TEST(PdxTest, DamagedTablesRaiseTheReadersError) {
  struct Case {
    std::string name;
    std::string table;
    std::function<void(std::string&)> damage;
    // False means that the error may come from Open or from a later Next; one try block covers
    // both.
    bool fails_at_open;
  };
  auto put16 = [](std::string& s, size_t at, uint16_t v) { EncodeFixed16(s.data() + at, v); };
  const Case cases[] = {
      {"cut in the header", "cyr866", [](std::string& s) { s.resize(60); }, true},
      {"cut in the field area", "cyr866", [](std::string& s) { s.resize(0x90); }, true},
      {"cut in the blocks", "blocks", [](std::string& s) { s.resize(s.size() - 3000); }, true},
      {"record size 0", "cyr866", [&](std::string& s) { put16(s, 0, 0); }, true},
      {"fields wider than record", "cyr866", [&](std::string& s) { put16(s, 0, 10); }, true},
      {"too many fields", "cyr866", [&](std::string& s) { put16(s, 33, 3000); }, true},
      {"header size past end", "cyr866", [&](std::string& s) { put16(s, 2, 60000); }, true},
      {"more records than blocks hold", "blocks",
       [](std::string& s) { EncodeFixed32(s.data() + 6, 100000); }, false},
      {"first block 0", "blocks", [&](std::string& s) { put16(s, 14, 0); }, false},
      {"first block past the file", "blocks", [&](std::string& s) { put16(s, 14, 999); }, false},
      {"block chain loops", "blocks",
       [&](std::string& s) {
         // Blocks of this fixture are 2048 bytes long and begin with the number of the next block,
         // so block 2 starts at hs + 2048.
         const uint16_t hs = DecodeFixed16(s.data() + 2);
         put16(s, hs + 2048, 1);  // block 2 leads back to block 1
       },
       false},
      {"block claims more records than it holds", "blocks",
       [&](std::string& s) { put16(s, DecodeFixed16(s.data() + 2) + 4, 30000); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    const std::string path = d.Copy(c.table);
    std::string db = ReadAll(path);
    c.damage(db);
    WriteAll(path, db);
    TPdx t;
    t.SetTableName(path);
    if (c.fails_at_open) {
      EXPECT_THROW(t.Open(), EParadoxError);
      continue;
    }
    try {
      t.Open();
      // Stops a reader that misses the damage, such as a looping chain, so that the test fails
      // instead of hanging. The limit lies above the 100000 records claimed by one of the cases.
      int guard = 0;
      for (; !t.Eof() && guard < 200000; t.Next()) ++guard;
      ADD_FAILURE() << "no error after " << guard << " records";
    } catch (const EParadoxError& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find("read error")) << e.what();
    }
  }
}

TEST(PdxTest, BlobFileMissingOrDamaged) {
  TempDir d;
  const std::string path = d.Copy("types", false);
  TPdx t;
  t.SetTableName(path);
  t.Open();
  EXPECT_EQ(Cp("Короткая заметка 20").substr(0, 20), t.AsString("Memo"));
  t.Next();
  // The 100-byte memo of record 2 does not fit in the record. Without the blob file it reads as
  // empty and raises no error.
  EXPECT_EQ("", t.AsString("Memo"));  // no blob file: only inline values
  t.Close();

  // A blob reference pointing past the end of the blob file.
  fs::copy_file(kDir + "/types.MB", d.path() + "/types.mb");
  std::string db = ReadAll(path);
  const uint16_t hs = DecodeFixed16(db.data() + 2);
  const uint16_t rs = DecodeFixed16(db.data());
  // A memo field ends with a 10-byte reference: position in 4 bytes, then length in 4. Memo starts
  // 43 bytes into the record and is 74 long, so the reference of record 2 is at byte 43 + 64 = 107
  // of that record.
  const size_t memo_ref = hs + 6 + rs + (4 + 20 + 2 + 8 + 8 + 1) + 74 - 10;
  const uint32_t loc = DecodeFixed32(db.data() + memo_ref);
  EncodeFixed32(db.data() + memo_ref, (loc & 0xFF) | 0x7FFF0000u);
  WriteAll(path, db);
  t.Open();
  t.Next();
  // The file is opened and walked without complaint; the bad reference shows when the memo is
  // read.
  EXPECT_THROW(t.AsString("Memo"), EParadoxError);
  // An oversized length is refused the same way.
  t.Close();
  // The good position is put back first, so that the length is the one wrong value.
  EncodeFixed32(db.data() + memo_ref, loc);
  EncodeFixed32(db.data() + memo_ref + 4, 0x7FFFFFF0u);
  WriteAll(path, db);
  t.Open();
  t.Next();
  EXPECT_THROW(t.AsString("Memo"), EParadoxError);
}

// The direct 866 to 1251 path needs the option, a CP866 table and the code page spelled exactly
// "CP1251". "cp1251" in small letters does not switch it on.
TEST(PdxTest, Pipeline866TableOnlyWithItsOptionAndExactCodePage) {
  struct Case {
    const char* name;
    bool option;
    const char* code_page;
    bool want_flag;
  } cases[] = {{"option and CP1251", true, "CP1251", true},
               {"small letters", true, "cp1251", false},
               {"no option", false, "CP1251", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPdx t;
    t.SetUse866ConvertSet(c.option);
    t.SetCodePage(c.code_page);
    t.SetTableName(kDir + "/cyr866.DB");
    t.Open();
    EXPECT_EQ(t.Convert866To1251, c.want_flag);
    if (c.want_flag) {
      EXPECT_EQ(Cp("Привет, мир"), t.AsString("Name"));
    }
  }
  // The option alone is not enough: this table is stored in CP1251, so there is nothing to convert
  // from 866.
  TPdx ansi;
  ansi.SetUse866ConvertSet(true);
  ansi.SetTableName(kDir + "/types.DB");
  ansi.Open();
  EXPECT_FALSE(ansi.Convert866To1251);
}

}  // namespace
}  // namespace core
