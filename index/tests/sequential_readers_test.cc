// Sequential readers over small hand-made files: the edge cases of their
// formats and of their unions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/coding.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/stream.h"
#include "core/typed_list.h"
#include "index/doc_data_format.h"
#include "index/doc_reader.h"
#include "index/feat_name_format.h"
#include "index/feat_srt_name_reader.h"
#include "index/pack_int.h"
#include "index/page_format.h"
#include "index/testing/test_index_writer.h"
#include "index/tests/temp_folder.h"

namespace idx {
namespace {

using testing::TempFolder;

void Save(const std::string& fn, const std::string& bytes) {
  core::TMemoryStream(bytes).SaveToFile(fn);
}

// One document with texts in zones 1 and 2 (the zone-1 text carries its
// zone shift), in a 3-zone index; the record with or without file names.
void WriteDocFolder(const TempFolder& dir, bool with_file_name) {
  const std::string rec = EncodeDocDataRecord(
      with_file_name, "a.txt", "/docs",
      {{.Kind = kDocText, .Zone = 1, .Plain = "zone one", .ZoneShift = 4},
       {.Kind = kDocText, .Zone = 2, .Plain = std::string(300, 'z'), .ZoneShift = 9}});
  Save(dir.File("str.dat"), rec);
  TDocPage page;
  TDocPageRecord r;
  r.Doc = {.DocId = 42, .DocFilePos = 0, .FileDataLen = static_cast<int64_t>(rec.size())};
  r.Zones.resize(3);
  r.Zones[1] = {.DocSentPos = 0, .Len = 10, .DocSentCount = 2, .DocPosCnt = 5};
  page.Records.push_back(r);
  core::TMemoryStream f;
  f.WriteString(EncodeDocsHeader({.Count = 1, .ZoneCount = 3}));
  WritePackInt2Stream(f, 1);
  core::TMemoryStream body(EncodeDocPageBody(page));
  SavePageWithCompress(body, -1, f, true);
  f.SaveToFile(dir.File("docs.dat"));
}

TEST(DocReader, StoredItemsWithAndWithoutFileNames) {
  for (const bool with_names : {true, false}) {
    SCOPED_TRACE(with_names);
    TempFolder dir("doc_reader");
    WriteDocFolder(dir, with_names);
    TDocReader r(dir.File("docs.dat"), dir.File("str.dat"), with_names);
    ASSERT_FALSE(r.Eof());
    EXPECT_EQ(42, r.Current().DocId);
    EXPECT_EQ(3, r.ZoneCount());
    EXPECT_EQ(-1, r.CurrPLFs()[0].DocSentPos);
    EXPECT_EQ(0, r.CurrPLFs()[0].Len);
    EXPECT_EQ(2, r.CurrPLFs()[1].DocSentCount);
    int32_t unc = 0;
    const std::string z2 = r.GetDocCompTextFromStream(2, kDocText, unc);
    EXPECT_EQ(300, unc);
    EXPECT_LT(z2.size(), 300u);  // stored compressed
    EXPECT_EQ("zone one", r.GetDocCompTextFromStream(1, kDocText, unc));
    EXPECT_EQ(8, unc);
    EXPECT_EQ("", r.GetDocCompTextFromStream(0, kDocText, unc));
    EXPECT_EQ(-1, unc);
    EXPECT_EQ("", r.GetDocCompTextFromStream(1, kDocFields, unc));
    EXPECT_EQ(-1, unc);
    r.Next();
    EXPECT_TRUE(r.Eof());
  }
}

TEST(DocReaderUnion, ZoneCountIsTheLargest) {
  TempFolder a("doc_union"), b("doc_union");
  WriteDocFolder(a, true);
  {
    // A 1-zone index holding documents 7 and 42.
    TDocPage page;
    for (TDocId id : {7, 42}) {
      TDocPageRecord r;
      r.Doc.DocId = id;
      r.Zones.push_back(
          {.DocSentPos = id, .Len = 1, .DocSentCount = 1, .DocPosCnt = static_cast<int32_t>(id)});
      page.Records.push_back(r);
    }
    core::TMemoryStream f;
    f.WriteString(EncodeDocsHeader({.Count = 2, .ZoneCount = 1}));
    WritePackInt2Stream(f, 2);
    core::TMemoryStream body(EncodeDocPageBody(page));
    SavePageWithCompress(body, -1, f, false);
    f.SaveToFile(b.File("docs.dat"));
    Save(b.File("str.dat"), "");
  }
  std::vector<std::unique_ptr<TDocReader>> ar;
  ar.push_back(std::make_unique<TDocReader>(a.File("docs.dat"), a.File("str.dat")));
  ar.push_back(std::make_unique<TDocReader>(b.File("docs.dat"), b.File("str.dat")));
  TDocReaderUnion u(std::move(ar));
  EXPECT_EQ(3, u.ZoneCount());
  ASSERT_FALSE(u.Eof());
  EXPECT_EQ(7, u.Current().DocId);
  EXPECT_EQ(1, u.ReaderIndex());
  EXPECT_EQ(7, u.CurrPLFs()[0].DocPosCnt);
  u.Next();
  EXPECT_EQ(42, u.Current().DocId);
  EXPECT_EQ(0, u.ReaderIndex());  // the lower-numbered index wins
  EXPECT_EQ(5, u.CurrPLFs()[1].DocPosCnt);
  u.Next();
  EXPECT_TRUE(u.Eof());
  EXPECT_EQ(-1, u.Current().DocId);
  u.First();
  EXPECT_EQ(7, u.Current().DocId);
}

TEST(DocIdReader, SkipsTheMinusList) {
  TempFolder dir("doc_ids");
  std::string ids;
  for (uint64_t id : {1, 3, 5, 7}) core::PutFixed64(&ids, id);
  Save(dir.File("ids.dat"), ids + "xyz");  // trailing bytes are ignored
  core::TDocIdList minus;
  minus.SetSorted(true);
  minus.Add(3);
  minus.Add(7);
  TDocIdReader r(dir.File("ids.dat"), &minus);
  EXPECT_EQ(4, r.Count());
  std::vector<TDocId> got;
  for (; !r.Eof(); r.Next()) got.push_back(r.Current());
  EXPECT_EQ((std::vector<TDocId>{1, 5}), got);
  core::TMemoryStream m(ids);
  TDocIdReader all(m, nullptr);
  got.clear();
  for (; !all.Eof(); all.Next()) got.push_back(all.Current());
  EXPECT_EQ((std::vector<TDocId>{1, 3, 5, 7}), got);
}

std::string PagedNames(const std::vector<std::string>& pages_with_pairs) {
  std::string out(8, '\0');
  for (const auto& p : pages_with_pairs) out += p;
  return out;
}

std::string StoredPage(uint16_t type, const std::vector<std::pair<int32_t, std::string>>& recs) {
  std::string page;
  core::PutFixed16(&page, type);
  std::string prev;
  for (const auto& [id, name] : recs) {
    PutFeatNameRecord(&page, id, name, prev);
    prev = name;
  }
  std::string out;
  PutPackInt(&out, static_cast<int64_t>(page.size()));
  PutPackInt32(&out, static_cast<int32_t>(page.size()));
  return out + page;
}

TEST(FeatSrtNameReader, PagePairsAndShortRecords) {
  TempFolder dir("srt_names");
  const std::string p1 = StoredPage(10, {{1, "abc"}, {2, "abd"}});
  const std::string p2 = StoredPage(11, {{3, "x"}});
  struct Case {
    const char* what;
    std::string bytes;
    std::string names;  // read before the end or the error
    const char* error;  // nullptr: ends cleanly
  };
  const Case cases[] = {
      {"clean", PagedNames({p1, p2}), "10:abc/1 10:abd/2 11:x/3", nullptr},
      {"empty pair skipped", PagedNames({p1, std::string("\0\0", 2), p2}),
       "10:abc/1 10:abd/2 11:x/3", nullptr},
      {"bad pair", PagedNames({p1, std::string("\0\x05", 2), p2}), "10:abc/1 10:abd/2",
       "Error Data [0,0] in TFeatSrtNameReader!"},
      {"flat",
       [] {
         std::string f;
         PutFlatFeatNameRecord(&f, 9, 4, "q");
         PutFlatFeatNameRecord(&f, 9, 5, "r");
         return f;
       }(),
       "9:q/4 9:r/5", nullptr},
      {"flat cut short",
       [] {
         std::string f;
         PutFlatFeatNameRecord(&f, 9, 4, "qqqq");
         return f.substr(0, f.size() - 1);
       }(),
       "", "!"},
      {"shorter than a header", std::string("\x09\x00\x01", 3), "", "!"},
      {"empty", "", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Save(dir.File("n.dat"), c.bytes);
    std::string got;
    try {
      TFeatSrtNameReader r(dir.File("n.dat"));
      for (; !r.Eof(); r.Next())
        got += (got.empty() ? "" : " ") + std::to_string(r.FeatType()) + ":" + r.Name() + "/" +
               std::to_string(r.CurrentId());
      EXPECT_EQ(nullptr, c.error);
    } catch (const core::Exception& e) {
      ASSERT_NE(nullptr, c.error) << e.what();
      EXPECT_STREQ(c.error, e.what());
    }
    EXPECT_EQ(c.names, got);
  }
}

TEST(FeatSrtNameReaderUnion, DuplicatesGiveTheLowestId) {
  TempFolder dir("srt_union");
  const std::vector<std::pair<std::string, int32_t>> runs[] = {
      {{"B", 7}}, {{"A", 3}}, {{"A", 5}, {"C", 1}}};
  std::vector<std::unique_ptr<TFeatSrtNameReader>> own;
  std::vector<TFeatSrtNameReader*> ar;
  for (size_t i = 0; i < 3; ++i) {
    std::string f;
    for (const auto& [n, id] : runs[i]) PutFlatFeatNameRecord(&f, 10, id, n);
    Save(dir.File("r" + std::to_string(i)), f);
    own.push_back(std::make_unique<TFeatSrtNameReader>(dir.File("r" + std::to_string(i))));
    ar.push_back(own.back().get());
  }
  for (int32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    TFeatSrtNameReaderUnion u(ar, n);
    std::string got;
    for (; !u.Eof(); u.Next()) got += u.Name() + std::to_string(u.CurrentId()) + " ";
    EXPECT_EQ(n == 1 ? "B7 " : n == 2 ? "A3 B7 " : "A3 B7 C1 ", got);
  }
  TFeatSrtNameReaderUnion none(ar, 0);
  EXPECT_TRUE(none.Eof());
}

TEST(FeatSrtIdReader, RecordsWithTheirNames) {
  TempFolder dir("srt_ids");
  std::string f;
  for (const auto& [id, name] : std::vector<std::pair<int32_t, std::string>>{{4, "ab"}, {9, ""}}) {
    char rec[kFeatInfoSize];
    EncodeFeatInfo(rec, {.FeatType = 10,
                         .NewFeatId = id + 100,
                         .FeatId = id,
                         .FeatStrPos = static_cast<int64_t>(name.size()),
                         .IDF = 3});
    f.append(rec, kFeatInfoSize);
    f += name;
  }
  Save(dir.File("ids.dat"), f);
  TFeatSrtIdReader r(dir.File("ids.dat"));
  EXPECT_EQ(4, r.FI().FeatId);
  EXPECT_EQ(104, r.FI().NewFeatId);
  EXPECT_EQ("ab", r.Name());
  r.Next();
  EXPECT_EQ(9, r.FI().FeatId);
  EXPECT_EQ("", r.Name());
  r.Next();
  EXPECT_TRUE(r.Eof());
  Save(dir.File("cut.dat"), f.substr(0, kFeatInfoSize + 1));
  try {
    TFeatSrtIdReader cut(dir.File("cut.dat"));
    FAIL() << "read";
  } catch (const core::Exception& e) {
    EXPECT_STREQ("!", e.what());
  }
}

TEST(TestIndexWriterText, WordBytes) {
  for (int c = 0; c < 256; ++c) {
    const bool want = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      c >= 0xC0 || c == 0xA8 || c == 0xB8;
    EXPECT_EQ(want, test_support::IsTestWordByte(static_cast<unsigned char>(c))) << c;
  }
}

TEST(TestIndexWriterText, WordsPositionsAndSentences) {
  struct Case {
    std::string text;
    const char* words;  // word@pos.sent, UTF-8
  };
  const Case cases[] = {
      {"Привет, Мир! Ёлка... ёж? <b>Tag</b>text",
       "привет@1.1 мир@2.1 ёлка@3.2 ёж@4.3 tag@5.4 text@6.4"},
      {core::Cp("Дом 2024г. В<!-- x -->доме"), "дом@1.1 2024г@2.1 в@3.2 доме@4.2"},
      {"...Start. a < b > c", "start@1.1 a@2.2 b@3.2 c@4.2"},
      {"<p>unclosed <tag", "unclosed@1.1"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    std::string got;
    for (const auto& w : test_support::SplitTestText(c.text))
      got += (got.empty() ? "" : " ") + core::AnsiToUtf8(w.Word) + "@" + std::to_string(w.Pos) +
             "." + std::to_string(w.Sent);
    EXPECT_EQ(c.words, got);
  }
}

}  // namespace
}  // namespace idx
