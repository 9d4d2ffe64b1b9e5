/*
 * Writes document records to a stream, loads them with TDocDataFields by offset and length, and
 * compares texts, fields and shifts with what went in. One reader object is reused for several
 * records, so leftovers of an earlier document would show. Further tests walk a TDocShifts table,
 * feed hand-built and damaged records, and renumber the fields of a stored block.
 */
#include "index/doc_data_fields.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/stream.h"
#include "core/testing/temp_dir.h"
#include "index/compress.h"
#include "index/pack_int.h"

namespace idx {
namespace {

// Real Russian text: fortunes of the fortunes-ru package, in CP1251.
std::vector<std::string> RussianFortunes(size_t n) {
  // If the file is missing, the read yields no text, the result is empty and the caller skips its
  // test.
  std::ifstream in("/usr/share/games/fortunes/ru/knowledge.u8");
  std::stringstream ss;
  ss << in.rdbuf();
  std::vector<std::string> out;
  std::string text = ss.str(), cur;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line) && out.size() < n;) {
    if (line == "%") {
      // A fortune is stored when its closing % line is met, so text after the last % is not
      // returned.
      if (!cur.empty()) out.push_back(core::Utf8ToAnsi(cur));
      cur.clear();
    } else {
      // The caller cuts titles at the first \r, so the line ends have to be CR LF here.
      cur += line + "\r\n";
    }
  }
  return out;
}

TEST(DocDataFieldsTest, RealRussianDocumentsReadBackExactly) {
  const std::vector<std::string> docs = RussianFortunes(12);
  if (docs.size() < 12) GTEST_SKIP() << "fortunes-ru is not installed";
  core::TStringList names;
  names.SetSorted(true);
  // The object of each name is its field number. Number 3 is left out on purpose of the lookups
  // below, which expect an empty string for it.
  names.AddObject("ZGL", 1);
  names.AddObject("SRC", 2);
  names.AddObject("DATE", 4);
  const core::testing::TempDir tmp;
  const std::string path = tmp / "idx_docs_str.dat";
  // Offset and length of each record in the file, needed later to load it.
  std::vector<std::pair<int64_t, int64_t>> where;
  {
    core::TFileStream f(path, core::fmCreate);
    for (size_t i = 0; i < docs.size(); ++i) {
      const std::string& text = docs[i];
      const std::string title = text.substr(0, text.find('\r'));
      // Each item is kind, zone, data and shift, with -1 for no shift. The day in the date is i %
      // 9 + 1, which keeps it to one digit: i = 9 gives 2024-01-01 again.
      std::vector<TDocDataItem> items = {
          {kDocText, 0, text, -1},
          {kDocFields, 0,
           EncodeDataFields({{1, title},
                             {2, core::Cp("Источник ") + std::to_string(i)},
                             {4, "2024-01-0" + std::to_string(i % 9 + 1)}}),
           -1},
          {kDocShifts, 0, EncodeShifts({0, 6, 13, static_cast<int32_t>(text.size())}), -1},
          {kDocText, 1, title, 42},
      };
      if (i == 5) items.erase(items.begin() + 1);  // no fields in this one
      const std::string rec = EncodeDocDataRecord(
          true, core::Cp("файл") + std::to_string(i) + ".htm", core::Cp("/архив/2024"), items);
      where.emplace_back(f.Position(), static_cast<int64_t>(rec.size()));
      f.WriteString(rec);
    }
  }
  // The writing stream has gone out of scope by now, so the file is closed before it is opened for
  // reading.
  core::TFileStream f(path, core::fmOpenRead | core::fmShareDenyWrite);
  TDocDataFields d(2, true, true, &names);
  // The first number selects the field behind GetTitleStr and the third the one behind GetDateStr,
  // here 1 and 4.
  d.SetMainFieldNum(1, 2, 4, 0, 0, 0);
  EXPECT_EQ(-1, d.DocId());
  for (size_t i = 0; i < docs.size(); ++i) {
    SCOPED_TRACE(i);
    // The document id is supplied by the caller and is not part of the record, hence the arbitrary
    // 100 + i.
    ASSERT_TRUE(d.LoadFromStream(f, where[i].first, static_cast<TDocId>(100 + i), true,
                                 static_cast<int32_t>(where[i].second)));
    EXPECT_EQ(static_cast<TDocId>(100 + i), d.DocId());
    EXPECT_EQ(core::Cp("файл") + std::to_string(i) + ".htm", d.FileName());
    EXPECT_EQ(core::Cp("/архив/2024"), d.FilePath());
    EXPECT_EQ(docs[i], d.GetDocText(0));
    // This is the length of the unpacked text, whatever form the record stores it in.
    EXPECT_EQ(static_cast<int32_t>(docs[i].size()), d.GetRealDataLen(0, kDocText));
    const std::string title = docs[i].substr(0, docs[i].find('\r'));
    EXPECT_EQ(title, d.GetDocText(1));
    EXPECT_EQ(-1, d.GetZoneShift(0));
    EXPECT_EQ(42, d.GetZoneShift(1));
    if (i == 5) {
      EXPECT_EQ("", d.GetTitleStr(0));  // loaded after a document that had fields
      EXPECT_EQ("", d.GetFieldStrByName(0, "SRC"));
    } else {
      EXPECT_EQ(title, d.GetTitleStr(0));
      EXPECT_EQ(core::Cp("Источник ") + std::to_string(i), d.GetFieldStrByName(0, "src"));
      EXPECT_EQ("2024-01-0" + std::to_string(i % 9 + 1), d.GetDateStr(0));
      // An unused number, one out of range and a negative one all give an empty string, not an
      // error.
      EXPECT_EQ("", d.GetFieldStrByNum(0, 3));
      EXPECT_EQ("", d.GetFieldStrByNum(0, 99));
      EXPECT_EQ("", d.GetFieldStrByNum(0, -1));
      EXPECT_EQ("", d.GetFieldStrByName(0, "NOPE"));
    }
    // The fields were stored for zone 0, so zone 1 has no title field even though it holds the
    // title as its text.
    EXPECT_EQ("", d.GetTitleStr(1));
    auto shifts = d.GetDocShift(0);
    EXPECT_EQ(4, shifts->Count());
    EXPECT_EQ(0, shifts->Shift());
    shifts->Next();
    EXPECT_EQ(6, shifts->Shift());
  }
}

TEST(DocDataFieldsTest, ShiftTableWalk) {
  std::string data;
  // The table is a count followed by differences. The shifts are running sums: 10, 10 + 5 = 15, 15
  // + 7 = 22, and Pos counts from 1.
  PutPackInt32(&data, 3);
  for (int32_t delta : {10, 5, 7}) PutPackInt32(&data, delta);
  TDocShifts s(data);
  std::string walk;
  for (; !s.Eof(); s.Next())
    walk += "(" + std::to_string(s.Pos()) + ", " + std::to_string(s.Shift()) + ")";
  EXPECT_EQ("(1, 10)(2, 15)(3, 22)", walk);
  // Going back must also restart the running sum, or the first shift would not be 10 again.
  s.First();
  EXPECT_EQ(10, s.Shift());
  TDocShifts empty("");
  EXPECT_TRUE(empty.Eof());
  // A count beyond the stored entries is damage.
  std::string cut;
  PutPackInt32(&cut, 5);
  PutPackInt32(&cut, 1);
  // One of the five promised entries is there, so construction succeeds and the damage shows on
  // the first step beyond it.
  TDocShifts bad(cut);
  EXPECT_THROW(bad.Next(), core::CorruptionError);
}

// A record built byte by byte: kind, zone, plain length, data, [shift].
std::string RawItem(uint8_t kind, int32_t zone, int32_t plain_len, const std::string& data) {
  std::string out(1, static_cast<char>(kind));
  PutPackInt32(&out, zone);
  PutPackInt32(&out, plain_len);
  PutStrWithLenHBin(&out, data);
  // The shift is present for text of a zone above 0 and for nothing else. A reader that skips such
  // an item has to consume it too, or it would take the shift for the next item's kind.
  if (kind == kDocText && zone > 0) PutPackInt32(&out, 8);
  return out;
}

TEST(DocDataFieldsTest, StoredBytesAndDamage) {
  const std::string zlib_looking = CompressFastest(std::string(300, 'a'));
  std::string rec = RawItem(kDocText, 0, static_cast<int32_t>(zlib_looking.size()), zlib_looking) +
                    RawItem(kDocText, 7, 3, "abc") +  // zone out of range: skipped whole
                    RawItem(9, 0, 3, "xyz") +         // unknown kind: skipped
                    RawItem(kDocShifts, 0, 50, "not zlib") + std::string(1, '\0');
  // Four bytes stand ahead of the record, which matches the offset 4 passed to LoadFromStream.
  core::TMemoryStream m("junk" + rec);
  TDocDataFields d(2, false, false, nullptr);
  ASSERT_TRUE(d.LoadFromStream(m, 4, 7, false, static_cast<int32_t>(rec.size())));
  EXPECT_EQ(zlib_looking, d.GetDocText(0));  // equal lengths: plain, even if it looks like zlib
  EXPECT_EQ("", d.GetDocText(1));
  EXPECT_EQ(-1, d.GetZoneShift(1));
  EXPECT_EQ("", d.GetFieldStrByName(0, "ZGL"));                       // no name list
  // Loading succeeded with this item in the record: the data is unpacked on request, so the error
  // appears here.
  EXPECT_THROW(d.GetRealData(0, kDocShifts), core::CorruptionError);  // does not inflate: reported
  // A record that never reaches its end mark inside its length.
  const std::string open = RawItem(kDocText, 0, 3, "abc");
  // An end mark does follow in the stream, but behind the second item and so beyond the length
  // given. It must not be accepted.
  core::TMemoryStream m2(open + RawItem(kDocText, 0, 3, "def") + std::string(1, '\0'));
  EXPECT_THROW(d.LoadFromStream(m2, 0, 8, false, static_cast<int32_t>(open.size())),
               core::CorruptionError);
  // With -1 for the length, the end of the stream is the limit.
  core::TMemoryStream m3(open);
  EXPECT_THROW(d.LoadFromStream(m3, 0, 9, false, -1), core::CorruptionError);
  // A data string longer than the stream.
  core::TMemoryStream m4(
      std::string("\x01\x00\x03\x7F"
                  "abc",
                  7));
  // The length byte 0x7F has just three bytes behind it. The literal is given its size, 7, because
  // it contains a zero byte.
  EXPECT_THROW(d.LoadFromStream(m4, 0, 10, false, -1), core::CorruptionError);
}

TEST(DocDataFieldsTest, FieldRenumberingOnUnion) {
  std::vector<std::pair<int32_t, std::string>> fields = {
      {3, "value three"}, {0, "dropped"}, {1, std::string(400, 'x')}};
  const std::string rec =
      EncodeDocDataRecord(false, "", "", {{kDocFields, 0, EncodeDataFields(fields), -1}});
  core::TMemoryStream m(rec);
  TDocDataFields d(1, false, false, nullptr);
  d.LoadFromStream(m, 0, 1, false, static_cast<int32_t>(rec.size()));
  int32_t new_len = 0;
  // Old number n takes entry n - 1 of the table: field 3 becomes 5, field 1 becomes 7, and field 0
  // is absent from the result.
  const std::string out = d.GetDataWithChangeFieldNumOnUnion(0, kDocFields, {7, 8, 5}, new_len);
  const std::string plain = EncodeDataFields({{5, "value three"}, {7, std::string(400, 'x')}});
  EXPECT_EQ(static_cast<int32_t>(plain.size()), new_len);
  EXPECT_LT(out.size(), plain.size());  // compressed because shorter
  EXPECT_EQ(plain, DecompressString(out, new_len));
  // Two entries leave no new number for field 3.
  EXPECT_THROW(d.GetDataWithChangeFieldNumOnUnion(0, kDocFields, {7, 8}, new_len),
               core::CorruptionError);
  // The record has no item of this kind, which is told by an empty string and a length of -1.
  EXPECT_EQ("", d.GetDataWithChangeFieldNumOnUnion(0, kDocShifts, {7, 8, 5}, new_len));
  EXPECT_EQ(-1, new_len);
}

}  // namespace
}  // namespace idx
