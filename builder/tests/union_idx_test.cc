// The index union over folders written by the test index writer from the
// sample texts: the reconciliation of zones, fields and types, the rebuilt
// value indexes, the document step read back through the index readers,
// and the inputs it must refuse.
#include "builder/union_idx.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xapian.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "builder/internal/union_raw.h"
#include "builder/tests/test_util.h"
#include "core/buff_file_stream.h"
#include "core/coding.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "core/testing/unprivileged.h"
#include "index/descr_file.h"
#include "index/doc_data_fields.h"
#include "index/doc_ids_len_format.h"
#include "index/doc_reader.h"
#include "index/dop_ind_format.h"
#include "index/dop_ind_reader.h"
#include "index/feat_reader.h"
#include "index/feat_srt_name_reader.h"
#include "index/page_format.h"
#include "index/posting_heads.h"
#include "index/stream_reader.h"
#include "index/testing/test_index_writer.h"
#include "search/near_searcher.h"

namespace builder {
namespace {

namespace ts = idx::test_support;

// Takes a slice of the sorted sample list, so the same range gives the same files in every test
// and file k of a slice gets document id FirstDocId + k. The list must hold at least from + count
// such files, because the iterators are not checked.
std::vector<std::string> Fortunes(size_t from, size_t count) {
  std::vector<std::string> all;
  for (const std::string& f : test_util::SampleFiles())
    if (f.find("/fortunes/") != std::string::npos) all.push_back(f);
  return {all.begin() + static_cast<std::ptrdiff_t>(from),
          all.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// A failed read is recorded against the running test without stopping it, and the caller goes on
// with whatever was read.
std::string Slurp(const std::string& fn) {
  std::string s;
  EXPECT_TRUE(core::ReadWholeFile(fn, s)) << fn;
  return s;
}

// Splits at line feeds. A final line feed adds no empty last line, while empty lines inside stay:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t e = text.find('\n', at);
    if (e == std::string::npos) e = text.size();
    out.push_back(text.substr(at, e - at));
    at = e + 1;
  }
  return out;
}

bool Has(const std::vector<std::string>& lines, const std::string& l) {
  return std::find(lines.begin(), lines.end(), l) != lines.end();
}

// One feature of a document's feature list with its occurrences.
struct TListEntry {
  int32_t Type = 0, Id = 0;
  std::vector<std::pair<int32_t, int32_t>> Occ;  // (pos, sent)
  // The defaulted comparison lets whole lists be compared, so a difference in type, number, order,
  // position or sentence fails a test.
  bool operator==(const TListEntry&) const = default;
};

// Decodes one zone's list of one document. The position, length and entry count come from the
// document's record in the pages file, the bytes from s. An empty list returns before a reader is
// set up.
std::vector<TListEntry> ReadList(core::TStream& s, const idx::TDocPLF& plf,
                                 const std::vector<int32_t>& conf, int32_t pack) {
  std::vector<TListEntry> out;
  if (plf.DocSentCount < 1) return out;
  idx::TStreamReader r(idx::TDataAction::daRead, &s, plf.DocSentPos, plf.Len,
                       static_cast<uint8_t>(pack), 0, 1 << 16);
  for (int32_t k = 0; k < plf.DocSentCount; ++k) {
    const idx::TDocSentFeat1 e = r.ReadDocSentFeat1(conf);
    // The type's configuration decides which parts of an occurrence are stored. Bits 4 and 8 must
    // be passed as they were at writing, or the reader would lose its place for what follows. With
    // a value of 6, bit 4 is set and bit 8 is clear.
    const int32_t c = conf[e.FeatType];
    TListEntry le{e.FeatType, e.FeatId, {}};
    // Occurrences lie inline after their entry, so they all have to be read before the next entry
    // can be.
    for (int32_t o = 0; o < e.PosCount; ++o) {
      const idx::TDocSentFeat2 p = r.ReadDocSentFeat2((c & 4) != 0, (c & 8) != 0);
      le.Occ.emplace_back(p.Pos, p.Sent);
    }
    out.push_back(le);
  }
  return out;
}

// Everything a test compares of one document of a folder.
struct TDocView {
  std::map<std::string, std::string> Fields;             // field name -> value
  std::map<std::string, std::vector<TListEntry>> Lists;  // zone name -> list
  std::map<std::string, int32_t> Lens;                   // zone name -> DocPosCnt
};

// The documents of a folder; prefix "~" reads a union's staged result.
std::map<idx::TDocId, TDocView> ReadFolder(const std::string& dir, const std::string& prefix) {
  // Loads the folder's description first, because the zone numbers, field names, type
  // configuration and packing needed to decode the other files come from it. The result is keyed
  // by names rather than numbers, so an input and a union that numbers its zones differently can
  // be compared directly.
  core::TStringList sl;
  for (const std::string& l : Lines(Slurp(dir + "/" + prefix + "idx_descr.txt"))) sl.Add(l);
  idx::TDescrFile descr(sl, dir);
  std::map<int32_t, std::string> zone_names;
  for (int i = 0; i < descr.Zones.Count(); ++i)
    zone_names[static_cast<int32_t>(descr.Zones.Objects(i))] = descr.Zones[i];
  // Stored field data sits in its own file in an input folder that has one. Otherwise, and for a
  // staged result, it shares idx_docs_data.dat with the feature lists, which are read from there
  // in both cases.
  const std::string str = prefix.empty() && core::FileExists(dir + "/idx_docs_str.dat")
                              ? dir + "/idx_docs_str.dat"
                              : dir + "/" + prefix + "idx_docs_data.dat";
  idx::TDocReader docs(dir + "/" + prefix + "idx_docs.dat", str, descr.FileNameInStrDat);
  core::TBuffFileStream lists(dir + "/" + prefix + "idx_docs_data.dat", core::fmOpenRead, 1 << 16);
  std::map<idx::TDocId, TDocView> out;
  for (; !docs.Eof(); docs.Next()) {
    const idx::TDoc2& d = docs.Current();
    // Taking out[d.DocId] below would silently merge a repeated document, so the duplicate is
    // caught before it.
    EXPECT_EQ(out.count(d.DocId), 0u) << "document " << d.DocId << " twice in " << dir;
    TDocView& v = out[d.DocId];
    idx::TDocDataFields f(docs.ZoneCount(), descr.DocTextInStrDat, descr.FileNameInStrDat,
                          &descr.DocDataFieldInfo);
    f.LoadFromStream(docs.StrDataStream(), d.DocFilePos, d.DocId, descr.DocTextInStrDat,
                     static_cast<int32_t>(d.FileDataLen));
    for (const auto& [z, zname] : zone_names) {
      for (int k = 0; k < descr.DocDataFieldInfo.Count(); ++k) {
        // Empty values are left out. A field that the union adds to the layout, but that the
        // source folder does not know, therefore makes no difference when the two views are
        // compared.
        const std::string val = f.GetFieldStrByName(z, descr.DocDataFieldInfo[k]);
        if (!val.empty()) v.Fields[descr.DocDataFieldInfo[k]] = val;
      }
      // CurrPLFs is indexed by the folder's own zone number, while the view stores the list under
      // the zone's name.
      v.Lists[zname] = ReadList(lists, docs.CurrPLFs()[static_cast<size_t>(z)],
                                descr.ReadFeatTypeConf, descr.IndexPack());
      v.Lens[zname] = docs.CurrPLFs()[static_cast<size_t>(z)].DocPosCnt;
    }
  }
  return out;
}

// Holds the input folders A and B, the result folder R and the record that carries the test
// writer's settings from one folder to the next. The members are public because the setup
// functions of the bad-input cases reach them through a UnionIdxTest reference.
class UnionIdxTest : public ::testing::Test {
 public:
  // A: ids 1..20, zones TEXT and TITLE, fields TITLE and DATE, words as
  // type 30. B: ids 20..39, zones TEXT and ABSTRACT, fields TITLE and
  // AUTHOR, words as type 20 with kind "MS". Feature numbers are shared.
  void WriteAB() {
    rec_.Zones = {"TEXT", "TITLE"};
    rec_.DataFields = {"TITLE", "DATE"};
    ts::WriteTestIndex(a_, Fortunes(0, 20), rec_);
    // A was written with ids 1..20, so starting at 20 puts document 20 in both folders with
    // different texts.
    rec_.FirstDocId = 20;
    rec_.Zones = {"TEXT", "ABSTRACT"};
    rec_.DataFields = {"TITLE", "AUTHOR"};
    rec_.FeatType = 20;
    rec_.FeatTypeName = "TERM";
    rec_.FeatTypeKind = "MS";
    ts::WriteTestIndex(b_, Fortunes(20, 20), rec_);
  }

  core::TStringList ini_;
  core::testing::TempDir tmp_;
  // The paths are built from tmp_, which must stay declared before them.
  std::string a_ = tmp_ / "idx/A", b_ = tmp_ / "idx/B", r_ = tmp_ / "idx/R";
  // Written folders leave their word numbers in here, so a second folder written with the same
  // record gives the same word the same number.
  ts::TTestIndexRecord rec_;
};

// Follows a full union of two folders that agree on little: first the merged layout and the maps
// to it, then the log, the description, the documents, the value index and the length file.
// RenameDir is off, so the results are read under their staged "~" names.
TEST_F(UnionIdxTest, TwoFoldersWithDifferentZonesFieldsAndTypes) {
  WriteAB();
  const auto src_a = ReadFolder(a_, "");
  const auto src_b = ReadFolder(b_, "");
  {
    // The deletion is recorded in A's own folder, and the block closes the searcher before the
    // union starts.
    search::TNearSearcher s(a_, "", false);
    ASSERT_EQ(s.DocDelete(5), 1);
  }
  // Of these lines two survive: 12 and 3000000000. The word, the negative number and the blank
  // line are dropped, the spaces around the last id are trimmed, and that id needs more than 32
  // bits.
  core::WriteFileAtomic(tmp_ / "del.txt", "12\nx\n-1\n\n 3000000000 \n");

  core::TStringList log;
  TUnionIdx u(ini_);
  u.RenameDir = false;
  u.Log = &log;
  u.AddFolder(a_, 0);
  u.AddFolder(b_, 0);
  u.DelDocList(tmp_ / "del.txt");
  ASSERT_EQ(u.UnionIndex(r_), 0);

  EXPECT_EQ(u.NewZones, (std::vector<std::string>{"ABSTRACT", "TEXT", "TITLE"}));
  // Indexed by new zone number, giving the input's own number or -1. For A, ABSTRACT is absent
  // (-1), TEXT was 0 and TITLE was 1. The last entry is 2, equal to the number of zones in each
  // input.
  EXPECT_EQ(u.OldZones[0], (std::vector<int32_t>{-1, 0, 1, 2}));
  EXPECT_EQ(u.OldZones[1], (std::vector<int32_t>{1, 0, -1, 2}));
  EXPECT_EQ(u.NewDocDataField, (std::vector<std::string>{"AUTHOR", "DATE", "TITLE"}));
  // This map runs the other way, from the input's field number to the new one, with numbers
  // starting at 1. A's field 1, TITLE, becomes 3 and its field 2, DATE, stays 2. In B, field 2 is
  // AUTHOR and becomes 1.
  EXPECT_EQ(u.OldDocDataField[0], (std::vector<int32_t>{3, 2, -1, 2}));
  EXPECT_EQ(u.OldDocDataField[1], (std::vector<int32_t>{3, 1, -1, 2}));
  EXPECT_EQ(u.FDelDocs, (std::vector<idx::TDocId>{12, 3000000000}));
  // Deletions made inside a folder are kept per input, apart from the list above that applies to
  // the whole union.
  EXPECT_EQ(u.FDelDoc[0], (std::vector<idx::TDocId>{5}));

  // The protocol and the rebuilt value indexes of both inputs.
  std::string all;
  for (int i = 0; i < log.Count(); ++i) all += log[i] + "\n";
  EXPECT_NE(all.find("> Union Params:\nFolder N0: " + a_ + "\nFolder N1: " + b_ +
                     "\nFolder[Result]: " + r_ + "\n"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("> Recreate DopIndex in " + a_ + ": \nMS = 20\n"), std::string::npos) << all;
  EXPECT_NE(all.find("> Recreate DopIndex in " + b_ + ": \nMS = 20\n"), std::string::npos) << all;
  EXPECT_EQ(core::FileSizeOf(a_ + "/idx_docs_ft_20.dat"), 0);  // A has no type 20
  EXPECT_FALSE(core::FileExists(a_ + "/~idx_docs_ft_20.dat"));

  const std::vector<std::string> d = Lines(Slurp(r_ + "/~idx_descr.txt"));
  ASSERT_GE(d.size(), 4u);
  EXPECT_EQ(d[0], "PROGRAM=Pembrik");
  EXPECT_EQ(d[1], "VERSION=920170917");
  // Ids 1..20 and 20..39 make 39 distinct documents. Taking away 5, deleted in A, and 12, named in
  // the list, leaves 37.
  EXPECT_EQ(d[2], "DOC_COUNT=37");
  for (const char* l :
       {"INDEX_SENT_PACK=2", "HAS_FEAT_SENT=1", "HAS_FEAT_LEN=0", "HAS_FEAT_POS=1",
        "HAS_FEAT_RANK=0", "HAS_LOAD_DOC_FILENAME=1", "CLASSES=", "ZONE=0,ABSTRACT", "ZONE=1,TEXT",
        "ZONE=2,TITLE", "FEAT_TYPE=20,TERM,MS,6", "FEAT_TYPE=30,SLF,,6", "DOC_DATA_FIELD=1,AUTHOR",
        "DOC_DATA_FIELD=2,DATE", "DOC_DATA_FIELD=3,TITLE"})
    EXPECT_TRUE(Has(d, l)) << l;
  // The description names the input it was built from.
  EXPECT_TRUE(Has(d, "PARENT_FOLDER=" + a_));

  // Every kept document once, in ascending id, from the folder added last.
  const auto res = ReadFolder(r_, "~");
  std::vector<idx::TDocId> ids;
  for (const auto& [id, v] : res) ids.push_back(id);
  std::vector<idx::TDocId> want;
  for (idx::TDocId id = 1; id <= 39; ++id)
    if (id != 5 && id != 12) want.push_back(id);
  EXPECT_EQ(ids, want);
  ASSERT_EQ(u.NewDocs.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(u.NewDocs[k].first, want[k]);
    // Document 20 is in both inputs and must be taken from folder 1, the one added last.
    EXPECT_EQ(u.NewDocs[k].second, want[k] >= 20 ? 1 : 0);
  }
  for (const auto& [id, v] : res) {
    SCOPED_TRACE("document " + std::to_string(id));
    const TDocView& src = id >= 20 ? src_b.at(id) : src_a.at(id);
    EXPECT_EQ(v.Fields, src.Fields);
    // Zones the source knows must come through unchanged, looked up by name because their numbers
    // moved. The loop after this one checks that zones added by the other input are present but
    // empty.
    for (const auto& [zone, list] : src.Lists) {
      EXPECT_EQ(v.Lists.at(zone), list) << zone;
      EXPECT_EQ(v.Lens.at(zone), src.Lens.at(zone)) << zone;
    }
    for (const auto& [zone, list] : v.Lists)
      if (src.Lists.count(zone) == 0) {
        EXPECT_TRUE(list.empty()) << zone;
        EXPECT_EQ(v.Lens.at(zone), 0) << zone;
      }
  }
  EXPECT_NE(res.at(20).Fields.at("AUTHOR"), "");  // document 20 came from B

  // The value index of type 20: B's documents, each with its word ids.
  idx::TDopIndReader dop(r_ + "/~idx_docs_ft_20.dat", "MS", nullptr, 1 << 16);
  std::vector<idx::TDocId> dop_ids;
  for (; !dop.Eof(); dop.Next(-1)) {
    dop_ids.push_back(dop.CurrentDoc());
    std::vector<int32_t> got, exp;
    // The values of a document are read in place with ValueNext before Next moves on. They must
    // match the word numbers of B's TEXT list in the same order.
    for (int32_t k = 0; k < dop.ValueCnt(); ++k, dop.ValueNext()) got.push_back(dop.CurrValueS());
    for (const TListEntry& e : src_b.at(dop.CurrentDoc()).Lists.at("TEXT")) exp.push_back(e.Id);
    EXPECT_EQ(got, exp) << dop.CurrentDoc();
  }
  // Ids below 20 number 19, less the deleted 5 and 12, so index 17 of want is document 20, the
  // first that came from B.
  EXPECT_EQ(dop_ids, std::vector<idx::TDocId>(want.begin() + 17, want.end()));

  // The id-and-length file: every document with its three zone lengths.
  core::TBuffFileStream il(r_ + "/~idx_docs_ids_len.dat", core::fmOpenRead, 1 << 16);
  idx::TDocIdsLenHeader h;
  ASSERT_TRUE(idx::ReadDocIdsLenHeader(il, &h));
  EXPECT_EQ(h.DocCount, 37);
  EXPECT_EQ(h.ZoneCount, 3);
}

// With equal zones, fields and types nothing needs renumbering, so a document's stored data must
// arrive as the same bytes.
TEST_F(UnionIdxTest, SameLayoutIsCopiedByteForByte) {
  ts::WriteTestIndex(a_, Fortunes(0, 10), rec_);
  rec_.FirstDocId = 11;
  ts::WriteTestIndex(b_, Fortunes(10, 10), rec_);
  TUnionIdx u(ini_);
  u.RenameDir = false;
  u.AddFolder(a_, 0);
  u.AddFolder(b_, 0);
  u.UnionIndex(r_);
  // The stored data comes from "idx_docs_str.dat" and lands in the result's
  // "idx_docs_data.dat" unchanged.
  idx::TDocReader src(a_ + "/idx_docs.dat", a_ + "/idx_docs_str.dat", true);
  // Both readers advance together. src holds A's ids 1..10, which are the first ten records of the
  // result; B's ten are covered by the two counts.
  idx::TDocReader res(r_ + "/~idx_docs.dat", r_ + "/~idx_docs_data.dat", true);
  EXPECT_EQ(res.DocCount(), 20);
  for (; !src.Eof(); src.Next(), res.Next()) {
    ASSERT_FALSE(res.Eof());
    EXPECT_EQ(res.Current().DocId, src.Current().DocId);
    EXPECT_EQ(res.CurrDocDataString(), src.CurrDocDataString());
  }
  EXPECT_EQ(ReadFolder(r_, "~").size(), 20u);
}

TEST_F(UnionIdxTest, EmptyInputsGiveAnEmptyIndex) {
  ts::WriteTestIndex(a_, {}, rec_);
  ts::WriteTestIndex(b_, {}, rec_);
  TUnionIdx u(ini_);
  u.RenameDir = false;
  u.AddFolder(a_, 0);
  u.AddFolder(b_, 0);
  u.UnionIndex(r_);
  // The length is given explicitly because the literal holds zero bytes and would otherwise end at
  // the first one.
  EXPECT_EQ(Slurp(r_ + "/~idx_docs.dat"), std::string("\0\0\0\0\1\0\0\0", 8));
  EXPECT_EQ(Slurp(r_ + "/~idx_docs_ids_len.dat"), std::string("\0\0\0\0\1\0\0\0", 8));
  EXPECT_TRUE(Has(Lines(Slurp(r_ + "/~idx_descr.txt")), "DOC_COUNT=0"));
}

// The input "A" has no folder part, so the lock file has to go into the current folder. The union
// must accept that, and must have removed the lock by the time it returns.
TEST_F(UnionIdxTest, BareRelativeFirstInputLocksTheCurrentFolder) {
  ts::WriteTestIndex(a_, Fortunes(0, 3), rec_);
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(tmp_ / "idx");
  TUnionIdx u(ini_);
  u.RenameDir = false;
  u.AddFolder("A", 0);
  // An exception is caught here and recorded, so the lines below still run and the working folder
  // is put back.
  EXPECT_NO_THROW(u.UnionIndex("R"));
  EXPECT_FALSE(core::FileExists(tmp_ / "idx/exclusive.tmp"));
  std::filesystem::current_path(cwd);
  EXPECT_EQ(ReadFolder(r_, "~").size(), 3u);
}

// Rewrites every record of a folder's document pages.
template <typename Fn>
void RewriteDocPages(const std::string& dir, Fn fn) {
  // Reads the whole file into memory, decodes page after page, lets fn change the records and
  // encodes them again under the same header. The file stays well formed, so what the union
  // rejects is the changed value and not a broken page.
  const std::string path = dir + "/idx_docs.dat";
  const std::string bytes = Slurp(path);
  core::TMemoryStream in(bytes);
  const idx::TDocsHeader h = idx::ReadDocsHeader(in, path);
  core::TMemoryStream out;
  out.WriteString(idx::EncodeDocsHeader(h));
  int32_t count = 0;
  std::string body;
  while (in.Position() < in.Size()) {
    idx::ReadPageFrame(in, in.Size() - in.Position(), &count, &body);
    idx::TDocPage page = idx::DecodeDocPageBody(body, count, h.ZoneCount);
    // fn may change records but not add or remove any, because the page is written back with the
    // count read from its frame.
    fn(page);
    // The body is encoded afresh, since a changed value may take a different number of bytes.
    idx::WritePage(out, count, idx::EncodeDocPageBody(page), false);
  }
  core::WriteFileAtomic(path, out.Data());
}

// Splits the first feature page in two, the second half given feat_type.
void SplitFeatPageAsType(const std::string& dir, int32_t feat_type) {
  // Builds a feature file whose types can go backwards. The header is kept as read and just the
  // two halves of the first page are written, which is enough for a union that must stop at the
  // second half.
  const std::string path = dir + "/idx_feats.dat";
  core::TMemoryStream in(Slurp(path));
  const idx::TFeatsHeader h = idx::ReadFeatsHeader(in, path);
  int32_t count = 0;
  std::string body;
  idx::ReadPageFrame(in, in.Size() - in.Position(), &count, &body);
  const idx::TFeatPage page = idx::DecodeFeatPageBody(body, count, h.ZoneCount);
  // Both halves need a record, because the base offset of the second is taken from its first one.
  ASSERT_GE(page.Records.size(), 2u);
  const size_t half = page.Records.size() / 2;
  idx::TFeatPage first = page, second = page;
  first.Records.resize(half);
  second.Records.erase(second.Records.begin(), second.Records.begin() + static_cast<long>(half));
  second.FeatType = feat_type;
  // The second page must continue the first one's numbering and start its offsets at its own first
  // record, or it would be damaged in more ways than its type. With 5 records, half is 2, so the
  // first page keeps records 0 and 1 and the second starts at ordinal 2.
  second.FirstOrdinal = static_cast<int64_t>(half);
  second.BaseOffset = second.Records[0].Zones[0].DocFirstPos;
  core::TMemoryStream out;
  out.WriteString(idx::EncodeFeatsHeader(h));
  for (const idx::TFeatPage* p : {&first, &second})
    idx::WritePage(out, static_cast<int32_t>(p->Records.size()), idx::EncodeFeatPageBody(*p),
                   false);
  core::WriteFileAtomic(path, out.Data());
}

TEST_F(UnionIdxTest, BadInputsStopBeforeTheResultIsWritten) {
  // One way to spoil a good folder or the union's settings, and a part of the message the union
  // must then give.
  struct TCase {
    std::string name;
    std::function<void(UnionIdxTest&, TUnionIdx&)> setup;
    std::string message;
  };
  // Returns a setup that appends one line to A's description, where it clashes with the valid
  // lines before it. The line is captured by value because the setup runs long after this call has
  // returned.
  auto descr_line = [](const std::string& line) {
    return [line](UnionIdxTest& t, TUnionIdx&) {
      std::string d = Slurp(t.a_ + "/idx_descr.txt");
      d += line + "\n";
      core::WriteFileAtomic(t.a_ + "/idx_descr.txt", d);
    };
  };
  const std::vector<TCase> cases = {
      {"no description",
       [](UnionIdxTest& t, TUnionIdx&) { std::filesystem::remove(t.a_ + "/idx_descr.txt"); },
       "cannot read \""},
      {"zone not a number", descr_line("ZONE=x,OTHER"), "not an integer"},
      {"zone beyond the count", descr_line("ZONE=5,OTHER"), "beyond the zone count"},
      {"zone repeated", descr_line("ZONE=0,OTHER"), "zone number repeated"},
      {"zone name repeated", descr_line("ZONE=1,text"), "zone name repeated"},
      {"type out of range", descr_line("FEAT_TYPE=40000,X,,"), "feature type out of range"},
      {"type repeated", descr_line("FEAT_TYPE=30,X,,"), "feature type repeated"},
      {"field zero", descr_line("DOC_DATA_FIELD=0,X"), "field number out of range"},
      {"field huge", descr_line("DOC_DATA_FIELD=99999999999,X"), "field number out of range"},
      {"field repeated", descr_line("DOC_DATA_FIELD=1,X"), "field number repeated"},
      {"field name repeated", descr_line("DOC_DATA_FIELD=2,Title"), "field name repeated"},
      {"missing deletion list",
       [](UnionIdxTest& t, TUnionIdx& u) { u.DelDocList(t.tmp_ / "none.txt"); }, "not found"},
      {"missing lock folder",
       [](UnionIdxTest& t, TUnionIdx& u) {
         // The loop has already added A. It is dropped so that the folder that does not exist
         // becomes the first input, whose parent folder takes the lock file.
         u.ClearFolders();
         u.AddFolder(t.tmp_ / "gone/A", 0);
       },
       "Unable to create file"},
      {"no inputs", [](UnionIdxTest&, TUnionIdx& u) { u.ClearFolders(); }, "no index folders"},
      {"ids not ascending",
       [](UnionIdxTest& t, TUnionIdx&) {
         // The ids become 1, 2, 1, so the third no longer ascends.
         RewriteDocPages(t.a_, [](idx::TDocPage& p) { p.Records[2].Doc.DocId = 1; });
       },
       "do not ascend in \""},
      {"type listed nowhere",
       [](UnionIdxTest& t, TUnionIdx&) {
         std::string d = Slurp(t.a_ + "/idx_descr.txt");
         // The 13 characters are the length of "FEAT_TYPE=30,". The description now lists type 31,
         // while the feature file still holds features of type 30.
         d.replace(d.find("FEAT_TYPE=30,"), 13, "FEAT_TYPE=31,");
         core::WriteFileAtomic(t.a_ + "/idx_descr.txt", d);
       },
       "Error FeatType!"},
      {"types going back", [](UnionIdxTest& t, TUnionIdx&) { SplitFeatPageAsType(t.a_, 20); },
       "LastFT > MF.FeatType!!!"},
      {"no postings file",
       [](UnionIdxTest& t, TUnionIdx&) { std::filesystem::remove(t.a_ + "/idx_feat_docs.dat"); },
       "idx_feat_docs.dat"},
      {"stored data beyond the file",
       [](UnionIdxTest& t, TUnionIdx&) {
         // A length of 1 << 30 bytes runs far past the end of the small stored-data file, so the
         // range has to be checked before the data is read.
         RewriteDocPages(t.a_, [](idx::TDocPage& p) { p.Records[1].Doc.FileDataLen = 1 << 30; });
       },
       "lies outside"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases damage their input, so the folder is deleted and written anew for each one, with a
    // fresh record that numbers documents and words from the start.
    std::filesystem::remove_all(tmp_ / "idx");
    ts::TTestIndexRecord rec;
    ts::WriteTestIndex(a_, Fortunes(0, 5), rec);
    TUnionIdx u(ini_);
    u.RenameDir = false;
    u.AddFolder(a_, 0);
    // This runs outside the try block, so the missing deletion list must be reported by UnionIndex
    // and not already by DelDocList.
    c.setup(*this, u);
    try {
      u.UnionIndex(r_);
      ADD_FAILURE() << "no error";
    } catch (const core::Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // The staged description must be absent, so a failed union cannot be taken for a finished one.
    EXPECT_FALSE(core::FileExists(r_ + "/~idx_descr.txt"));
  }
}

// A has no value index for type 20, so the union has to create one inside A. With A read-only that
// must fail with a file error and leave neither the staged nor the final name behind.
TEST_F(UnionIdxTest, AnInputThatCannotTakeTheRebuiltIndexFailsCleanly) {
  WriteAB();
  ASSERT_EQ(::chmod(a_.c_str(), 0555), 0);
  TUnionIdx u(ini_);
  u.RenameDir = false;
  u.AddFolder(a_, 0);
  u.AddFolder(b_, 0);
  {
    // The superuser is not held back by permission bits, so the union runs as an ordinary user
    // inside this block.
    const core::testing::TAsUnprivilegedUser user(tmp_.path());
    EXPECT_THROW(u.UnionIndex(r_), core::FileError);
  }
  // Write permission is given back so the temporary folder can be cleaned up, even though the
  // checks that follow only look at names.
  ASSERT_EQ(::chmod(a_.c_str(), 0775), 0);
  EXPECT_FALSE(core::FileExists(a_ + "/~idx_docs_ft_20.dat"));
  EXPECT_FALSE(core::FileExists(a_ + "/idx_docs_ft_20.dat"));
}

// Links are planted under two staged names, one in an input and one in the result folder. The
// union must replace a link with a file of its own; writing through it would change the file it
// points to.
TEST_F(UnionIdxTest, LeftoverLinksInPlaceOfOutputsAreNotFollowed) {
  WriteAB();
  core::WriteFileAtomic(tmp_ / "victim", "keep");
  std::filesystem::create_symlink(tmp_ / "victim", a_ + "/~idx_docs_ft_20.dat");
  std::filesystem::create_directories(r_);
  std::filesystem::create_symlink(tmp_ / "victim", r_ + "/~idx_docs.dat");
  TUnionIdx u(ini_);
  u.RenameDir = false;
  u.AddFolder(a_, 0);
  u.AddFolder(b_, 0);
  u.UnionIndex(r_);
  EXPECT_EQ(Slurp(tmp_ / "victim"), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(r_ + "/~idx_docs.dat"));
  // Nothing was deleted here, so all 39 distinct documents are present.
  EXPECT_EQ(ReadFolder(r_, "~").size(), 39u);
}

TEST_F(UnionIdxTest, AnAppendFolderAddsItsTypesToTheDocumentsOfTheOthers) {
  // A: documents 1..8 with words as type 30. C, the append folder: documents
  // 3..5 with the same texts' words as type 20.
  const std::vector<std::string> files = Fortunes(0, 8);
  ts::WriteTestIndex(a_, files, rec_);
  ts::TTestIndexRecord app;
  app.FirstDocId = 3;
  app.FeatType = 20;
  app.FeatTypeName = "TERM";
  // Copying the numbering from A gives a word the same number in both folders, though under
  // different types.
  app.Ids = rec_.Ids;
  app.NextId = rec_.NextId;
  const std::string c = tmp_ / "idx/C";
  // Files 2, 3 and 4 get ids 3, 4 and 5, the ids A gave to the same texts.
  ts::WriteTestIndex(c, {files.begin() + 2, files.begin() + 5}, app);
  const auto src_a = ReadFolder(a_, "");
  const auto src_c = ReadFolder(c, "");
  TUnionIdx u(ini_);
  u.AddFolder(a_, 0);
  // The second argument of 1 marks C as the append folder. Its documents add features to those of
  // A instead of replacing them, as document 20 was replaced in the first test.
  u.AddFolder(c, 1);
  EXPECT_EQ(u.AppendIndex(), 1);
  u.UnionIndex(r_);
  // RenameDir was left alone in this test, so the result is already under its final names and is
  // read without the "~".
  const auto res = ReadFolder(r_, "");
  ASSERT_EQ(res.size(), 8u);
  for (const auto& [id, v] : res) {
    SCOPED_TRACE("document " + std::to_string(id));
    std::vector<TListEntry> want;
    if (id >= 3 && id <= 5) want = src_c.at(id).Lists.at("TEXT");  // type 20 sorts first
    for (const TListEntry& e : src_a.at(id).Lists.at("TEXT")) want.push_back(e);
    EXPECT_EQ(v.Lists.at("TEXT"), want);
    // Stored fields still come from A, even for the documents that C has as well.
    EXPECT_EQ(v.Fields, src_a.at(id).Fields);
  }
  // The append folder's postings are kept for the documents A provided.
  search::TNearSearcher s(r_, "", false);
  // files[2] is the text of document 3, so its first word was indexed by C as type 20. Document 3
  // is C's lowest id and must be the first hit.
  const std::string first_word = idx::test_support::SplitTestText(Slurp(files[2]))[0].Word;
  auto r = s.Exec("$20_" + std::to_string(rec_.Ids.at(first_word)), "", false, false, false, false,
                  false, false, 0, 0, 0, 0, 0, nullptr, false);
  ASSERT_TRUE(r);
  r->First();
  ASSERT_FALSE(r->Eof());
  EXPECT_EQ(r->GetCurrDoc()->DocId, 3);
}

std::vector<int64_t> Ids(search::TNearSearcher& s, const std::string& q);

// Splits the union in two: UnionIndex stages the result, then a deletion reaches A, then
// RenameDirFiles commits. The commit must pick up deletions made after the documents were already
// copied.
TEST_F(UnionIdxTest, DeletionsRecordedDuringTheUnionSurviveTheCommit) {
  ts::WriteTestIndex(a_, Fortunes(0, 6), rec_);
  TUnionIdx u(ini_);
  u.RenameDir = false;
  u.AddFolder(a_, 0);
  u.UnionIndex(r_);
  {
    // A server deletes a document while the union runs.
    search::TNearSearcher s(a_, "", false);
    ASSERT_EQ(s.DocDelete(4), 1);
  }
  u.RenameDirFiles();
  search::TNearSearcher r(r_, "", false);
  // Fortunes(3, 1) is the text of document 4, so a search for its first word would find that
  // document if the deletion were lost.
  const std::string word = idx::test_support::SplitTestText(Slurp(Fortunes(3, 1)[0]))[0].Word;
  for (int64_t id : Ids(r, "$30_" + std::to_string(rec_.Ids.at(word)))) EXPECT_NE(id, 4);
  EXPECT_NE(Slurp(r_ + "/idx_docs_del.dat").find('4'), std::string::npos);
  EXPECT_FALSE(core::FileExists(tmp_ / "idx/exclusive.tmp"));
}

// Runs a query and collects the ids in the order the result gives them. A null result counts as no
// hits. Callers compare with a sorted list, so the order matters as well.
std::vector<int64_t> Ids(search::TNearSearcher& s, const std::string& q) {
  std::vector<int64_t> ids;
  auto r = s.Exec(q, "", false, false, false, false, false, false, 0, 0, 0, 0, 0, nullptr, false);
  if (!r) return ids;
  for (r->First(); !r->Eof(); r->Next(0)) ids.push_back(r->GetCurrDoc()->DocId);
  return ids;
}

// Compares the union of two halves with a single index over the same forty texts and with Xapian.
// The deletions take different routes to the same end: 3 is deleted inside A, 25 through the list
// file, and both directly in the single index.
TEST_F(UnionIdxTest, UnitedIndexAnswersLikeOneIndexOverTheKeptDocuments) {
  const std::vector<std::string> files = Fortunes(0, 40);
  const std::string one_dir = tmp_ / "one";
  ts::TTestIndexRecord one;
  ts::WriteTestIndex(one_dir, files, one);
  ts::WriteTestIndex(a_, {files.begin(), files.begin() + 20}, rec_);
  rec_.FirstDocId = 21;
  ts::WriteTestIndex(b_, {files.begin() + 20, files.end()}, rec_);
  // Queries name words by number, so one query text can be put to both indexes only if the
  // numbering agrees.
  ASSERT_EQ(rec_.Ids, one.Ids);  // the same numbering, as synchronised ids are
  {
    search::TNearSearcher sa(a_, "", false), so(one_dir, "", false);
    ASSERT_EQ(sa.DocDelete(3), 1);
    ASSERT_EQ(so.DocDelete(3), 1);
    ASSERT_EQ(so.DocDelete(25), 1);
  }
  core::WriteFileAtomic(tmp_ / "del.txt", "25\n");
  TUnionIdx u(ini_);
  u.AddFolder(a_, 0);
  u.AddFolder(b_, 0);
  u.DelDocList(tmp_ / "del.txt");
  u.UnionIndex(r_);
  // The staged name being gone shows that the files were renamed, so the reads below see the final
  // result.
  ASSERT_FALSE(core::FileExists(r_ + "/~idx_feats.dat"));  // committed

  // FEAT_COUNT is the count of the feature file; every name is listed once.
  core::TBuffFileStream fs(r_ + "/idx_feats.dat", core::fmOpenRead, 1 << 16);
  const int64_t count = idx::ReadFeatsHeader(fs, r_ + "/idx_feats.dat").Count;
  EXPECT_EQ(count, static_cast<int64_t>(one.Ids.size()));
  EXPECT_TRUE(Has(Lines(Slurp(r_ + "/idx_descr.txt")), "FEAT_COUNT=" + std::to_string(count)));
  std::map<std::string, int32_t> names;
  idx::TFeatSrtNameReader nr(r_ + "/idx_feat_srt.dat");
  for (; !nr.Eof(); nr.Next()) {
    EXPECT_EQ(nr.FeatType(), 30);
    // emplace reports false for a name already seen, which catches a word that both inputs had and
    // the union listed twice.
    EXPECT_TRUE(names.emplace(nr.Name(), nr.CurrentId()).second) << nr.Name();
  }
  const std::map<std::string, int32_t> want_names(one.Ids.begin(), one.Ids.end());
  EXPECT_EQ(names, want_names);

  search::TNearSearcher r(r_, "", false), o(one_dir, "", false);
  std::vector<std::string> words;
  for (const auto& [w, id] : one.Ids) words.push_back(w);
  // The index wraps around the word list, so the strides used below may run past its end. With 100
  // words, k * 7 + 1 for k = 20 is 141 and picks word 41.
  auto term = [&](size_t k) {
    return "$30_" + std::to_string(one.Ids.at(words[k % words.size()]));
  };
  // The outside peer: Xapian over the kept documents, with their ids.
  Xapian::WritableDatabase db(std::string(), Xapian::DB_BACKEND_INMEMORY);
  for (size_t d = 0; d < files.size(); ++d) {
    const auto id = static_cast<Xapian::docid>(d + 1);
    // The two deleted documents are left out here, while the others keep their ids, so no
    // renumbering is needed to compare results.
    if (id == 3 || id == 25) continue;
    Xapian::Document doc;
    for (const ts::TTestWord& w : ts::SplitTestText(Slurp(files[d])))
      doc.add_posting(w.Word, static_cast<Xapian::termpos>(w.Pos));
    // replace_document stores under the id it is given, where add_document would choose the next
    // free one.
    db.replace_document(id, doc);
  }
  auto xapian = [&](const Xapian::Query& q) {
    Xapian::Enquire enq(db);
    // Ranking plays no part: boolean weights are used, the limit of 100 is above the forty
    // documents, and the hits are sorted by id.
    enq.set_weighting_scheme(Xapian::BoolWeight());
    enq.set_query(q);
    std::vector<int64_t> ids;
    const Xapian::MSet m = enq.get_mset(0, 100);
    for (auto it = m.begin(); it != m.end(); ++it) ids.push_back(*it);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  auto word = [&](size_t k) { return Xapian::Query(words[k % words.size()]); };
  auto phrase = [&](size_t k) {
    const std::vector<Xapian::Query> v = {word(k), word(k + 1)};
    // A window of 2 for two terms means the words must be adjacent and in this order, which is
    // what PHRASE is compared with.
    return Xapian::Query(Xapian::Query::OP_PHRASE, v.begin(), v.end(), 2);
  };
  int non_empty = 0;
  for (size_t k = 0; k < words.size(); ++k) {
    const std::vector<std::pair<std::string, Xapian::Query>> qs = {
        {term(k), word(k)},
        {"AND(" + term(k) + "," + term(k * 7 + 1) + ")",
         Xapian::Query(Xapian::Query::OP_AND, word(k), word(k * 7 + 1))},
        {"OR(" + term(k) + "," + term(k * 13 + 5) + ")",
         Xapian::Query(Xapian::Query::OP_OR, word(k), word(k * 13 + 5))},
        {"PHRASE(" + term(k) + "," + term(k + 1) + ")", phrase(k)},
        {"MINUS(" + term(k) + "," + term(k * 3 + 2) + ")",
         Xapian::Query(Xapian::Query::OP_AND_NOT, word(k), word(k * 3 + 2))}};
    for (const auto& [q, xq] : qs) {
      // The single index gives the expected answer, and both the union and Xapian must match it. A
      // fault shared by the two indexes would still show against Xapian.
      const std::vector<int64_t> want = Ids(o, q);
      EXPECT_EQ(Ids(r, q), want) << q;
      EXPECT_EQ(xapian(xq), want) << q;
      for (int64_t id : want) EXPECT_TRUE(id != 3 && id != 25) << q;
      if (!want.empty()) ++non_empty;
    }
  }
  // Five queries are made per word, and the single-term ones can supply at most one non-empty
  // answer each. Passing this bound takes hits from the combined queries too, so the comparisons
  // are not between empty lists.
  EXPECT_GT(non_empty, static_cast<int>(words.size()));
}

// Lists that are short in both inputs can cross the limit once joined, so the heads must be made
// for the result's own lists and cannot be carried over from the inputs.
TEST_F(UnionIdxTest, TheCommittedResultHasTheHeadsOfItsOwnLongLists) {
  // Forty documents each: the inputs have no list of 64 documents, the
  // result has many.
  ts::WriteTestIndex(a_, Fortunes(0, 40), rec_);
  rec_.FirstDocId = 41;
  ts::WriteTestIndex(b_, Fortunes(40, 40), rec_);
  for (const std::string& in : {a_, b_}) {
    auto heads = idx::TPostingHeads::Open(in);
    ASSERT_NE(heads, nullptr) << in;
    EXPECT_EQ(heads->ListCount(), 0u) << in;
  }
  TUnionIdx u(ini_);
  u.AddFolder(a_, 0);
  u.AddFolder(b_, 0);
  u.UnionIndex(r_);
  EXPECT_FALSE(core::FileExists(r_ + "/~" + idx::PostingHeadsFileName));  // promoted
  auto heads = idx::TPostingHeads::Open(r_);
  ASSERT_NE(heads, nullptr);
  size_t long_lists = 0;
  idx::TFeatReader feats(r_ + "/idx_feats.dat", 0, 1 << 16);
  for (; !feats.Eof(); feats.Next()) {
    const idx::TFeatPLF& p = feats.PLF(0);
    // Lists under kMinDocs have no heads. Skipping them keeps long_lists equal to the number of
    // lists the side file should hold.
    if (p.DocCount < idx::TPostingHeads::kMinDocs) continue;
    ++long_lists;
    // A list is found by its place, length and document count in the result, so values left over
    // from an input would not match.
    const idx::TPostingHeads::TList* l = heads->Find(p.DocFirstPos, p.Len, p.DocCount);
    ASSERT_NE(l, nullptr) << feats.Name();
    idx::TListHeadsReader r(*heads, *l);
    idx::TEntryHeads h;
    int32_t entries = 0;
    // The blocks together must give one entry for each document of the list, so a lost or doubled
    // block shows up in the sum.
    for (int32_t k = 0; k < r.BlockCount(); ++k) entries += r.DecodeBlock(k, &h);
    EXPECT_EQ(entries, p.DocCount) << feats.Name();
    // A list of at least 64 documents cannot fit in A's forty, so its last id must lie in B's
    // range, above 40.
    EXPECT_GT(r.BlockLastDocId(r.BlockCount() - 1), 40) << feats.Name();
  }
  EXPECT_GT(long_lists, 0u);
  // The equal counts also rule out heads for lists that are too short or do not exist.
  EXPECT_EQ(heads->ListCount(), long_lists);
}

// The union copies packed records whole where their coding is the
// result's: every file must be the one the record-by-record union writes.
TEST_F(UnionIdxTest, CopiedRecordsGiveTheFilesOfTheRecodedUnion) {
  // Setup writes the input folders and adds them to a union object that is never run; the loop
  // below reads the folders back from it.
  struct TCase {
    const char* Name;
    std::function<void(TUnionIdx&)> Setup;
  };
  const std::vector<TCase> cases = {
      {"overlapping ids, one layout",
       [&](TUnionIdx& u) {
         ts::WriteTestIndex(a_, Fortunes(0, 40), rec_);
         // A has ids 1..40 and B gets 31..70, so 31..40 are in both. Some records must be dropped
         // from the middle of A's lists, where copying in bulk has to stop and start again.
         rec_.FirstDocId = 31;
         // Gives B's postings ranks that vary with word and document: a five-letter word in
         // document 70 gets (35 + 70) % 100 = 5.
         rec_.DocRankOf = [](const std::string& w, idx::TDocId d) {
           return static_cast<uint8_t>((w.size() * 7 + static_cast<size_t>(d)) % 100);
         };
         ts::WriteTestIndex(b_, Fortunes(40, 40), rec_);
         u.AddFolder(a_, 0);
         u.AddFolder(b_, 0);
       }},
      {"different zones, fields and types",
       [&](TUnionIdx& u) {
         WriteAB();
         u.AddFolder(a_, 0);
         u.AddFolder(b_, 0);
       }},
      {"deletions",
       [&](TUnionIdx& u) {
         ts::WriteTestIndex(a_, Fortunes(0, 40), rec_);
         rec_.FirstDocId = 41;
         ts::WriteTestIndex(b_, Fortunes(40, 40), rec_);
         {
           search::TNearSearcher s(a_, "", false);
           ASSERT_EQ(s.DocDelete(4), 1);
         }
         // Document 4 is deleted inside A, while 7 and 30 come from the list, so both kinds break
         // up runs of records.
         core::WriteFileAtomic(tmp_ / "del.txt", "7\n30\n");
         u.AddFolder(a_, 0);
         u.AddFolder(b_, 0);
         u.DelDocList(tmp_ / "del.txt");
       }},
      {"an append folder",
       [&](TUnionIdx& u) {
         const std::vector<std::string> files = Fortunes(0, 8);
         ts::WriteTestIndex(a_, files, rec_);
         ts::TTestIndexRecord app;
         app.FirstDocId = 3;
         app.FeatType = 20;
         app.Ids = rec_.Ids;
         app.NextId = rec_.NextId;
         ts::WriteTestIndex(b_, {files.begin() + 2, files.begin() + 5}, app);
         u.AddFolder(a_, 0);
         u.AddFolder(b_, 1);
       }},
  };
  size_t long_lists = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(tmp_ / "idx");
    std::filesystem::remove(tmp_ / "del.txt");
    // The setups change the record, including its first id and word numbers, so it is reset before
    // the next case.
    rec_ = {};
    std::map<std::string, std::string> files[3];
    TUnionIdx u(ini_);
    u.RenameDir = false;
    c.Setup(u);
    // Copied with the usual caches, re-coded, and copied through caches
    // that cut entries and lists at every refill.
    for (int way : {0, 1, 2}) {
      // Way 0 copies, way 1 re-codes each record and serves as the reference, and way 2 copies
      // through a 256-byte cache. Both setters return the former value, which is put back after
      // the union.
      const bool was = internal::SetUnionRawCopy(way != 1);
      const uint32_t cache_was = internal::SetUnionReadCache(way == 2 ? 256 : 0);
      const std::string out = r_ + std::to_string(way);
      TUnionIdx w(ini_);
      w.RenameDir = false;
      // The folders are added again in the same order, because a document in two folders is taken
      // from the later one. The append mark is rebuilt from AppendIndex.
      for (size_t i = 0; i < u.Folders().size(); ++i)
        w.AddFolder(u.Folders()[i], static_cast<int32_t>(i) == u.AppendIndex() ? 1 : 0);
      if (core::FileExists(tmp_ / "del.txt")) w.DelDocList(tmp_ / "del.txt");
      w.UnionIndex(out);
      internal::SetUnionRawCopy(was);
      internal::SetUnionReadCache(cache_was);
      // The side file of long lists, made as the postings were written, is
      // the one read back from them.
      const std::string heads = Slurp(out + "/~" + idx::PostingHeadsFileName);
      idx::WritePostingHeads(out, "~");
      EXPECT_EQ(heads, Slurp(out + "/~" + idx::PostingHeadsFileName));
      // This guards the next read, which takes four bytes at offset 32.
      ASSERT_GE(heads.size(), 40u);
      long_lists += core::DecodeFixed32(heads.data() + 32);  // the header's list count
      for (const auto& e : std::filesystem::directory_iterator(out))
        if (e.path().filename() != "~idx_descr.txt")
          files[way][e.path().filename().string()] = Slurp(e.path().string());
    }
    EXPECT_GT(files[0].size(), 5u);
    // The maps hold file names with their bytes, so a missing or extra file fails the comparison
    // as surely as a changed one.
    EXPECT_EQ(files[0], files[1]);
    EXPECT_EQ(files[2], files[1]);
  }
  // The total runs over all cases and ways. It shows that the heads compared above held real lists
  // and were not just matching empty files.
  EXPECT_GT(long_lists, 4u);
}

// Sends all 256 byte values through EncodeString at once and checks each against a rule. The
// output must have one byte per input byte, since both are read at the same index.
TEST(UnionIdxEncode, CyrillicGoesToCodePage866) {
  std::string all(256, '\0');
  for (int c = 0; c < 256; ++c) all[static_cast<size_t>(c)] = static_cast<char>(c);
  const std::string out = TUnionIdx::EncodeString(all);
  for (int c = 0; c < 256; ++c) {
    // 0xC0 to 0xEF move down by 0x40, so 0xC0 becomes 0x80 and 0xEF becomes 0xAF. 0xF0 to 0xFF
    // move down by 0x10, to 0xE0 through 0xEF. The gap between the two targets is why one shift is
    // not enough. Bytes below 0xC0 stay as they are.
    const int want = c >= 0xC0 && c <= 0xEF ? c - 0x40 : c >= 0xF0 ? c - 0x10 : c;
    EXPECT_EQ(static_cast<unsigned char>(out[static_cast<size_t>(c)]), want) << c;
  }
}

}  // namespace
}  // namespace builder
