// The zip export over a collection written from small Russian texts: the
// split into sets, "all", unknown ids, the parameter errors, the export
// folder's confinement, and the user document lists read back by a search.
// The archives are checked by Info-ZIP's unzip as well as by our reader.
#include "views/doc_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "collection/saved_queries.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/zip_file.h"
#include "index/doc_data_fields.h"
#include "index/testing/test_index_writer.h"
#include "search/near_search_res.h"
#include "search/near_searcher.h"
#include "views/doc_text.h"
#include "views/tests/views_fixture.h"

namespace views {
namespace {

namespace fs = std::filesystem;
using core::Cp;

class DocExportTest : public testing::ViewsCollection {
 protected:
  void SetUp() override {
    ViewsCollection::SetUp();
    std::vector<std::string> files;
    const char* texts[] = {"кот спит на окне", "пёс лает во дворе", "кошка ловит мышь",
                           "дождь идёт весь день", "снег лежит в лесу"};
    for (int i = 0; i < 5; ++i)
      files.push_back(tmp_.Write("d/" + std::to_string(i) + ".htm", Cp(texts[i])));
    WriteIndex(files, true);
    ns_ = Open();
    root_ = ns_->FExportRoot;
  }
  // The archive sets of dir, sorted: each the base path without "_htm.zip".
  std::vector<std::string> Sets(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string p = e.path().string();
      if (p.size() > 8 && p.compare(p.size() - 8, 8, "_htm.zip") == 0)
        out.push_back(p.substr(0, p.size() - 8));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // A second index, IDX_1, of texts with stored text and shifts, its ids
  // from first_id on.
  void WriteSecondIndex(const std::vector<const char*>& texts, int64_t first_id) {
    std::vector<std::string> files;
    for (size_t i = 0; i < texts.size(); ++i)
      files.push_back(tmp_.Write("e/" + std::to_string(i) + ".htm", Cp(texts[i])));
    idx::test_support::TTestIndexRecord rec;
    rec.FirstDocId = first_id;
    rec.StoreText = true;
    rec.StoreShifts = true;
    idx::test_support::WriteTestIndex(main_ + "/IDX_1", files, rec);
  }
  static std::vector<std::string> Names(const std::string& zip) {
    core::TZipFile z;
    z.LoadFromFile(zip);
    std::vector<std::string> out;
    for (int32_t i = 0; i < z.Count(); ++i) out.push_back(z.GetName(i));
    return out;
  }
  static std::string Entry(const std::string& zip, int32_t i) {
    core::TZipFile z;
    z.LoadFromFile(zip);
    return z.GetUncompressed(i);
  }
  core::TStringList Params(std::initializer_list<std::string> lines) {
    return testing::Lines(std::vector<std::string>(lines));
  }
  std::unique_ptr<collection::TManyNearSearcher> ns_;
  std::string root_;
};

TEST_F(DocExportTest, SetsHoldAtMostMaxInZipAndUnzipAcceptsThem) {
  EXPECT_EQ(6, ExportDocToZip(*ns_, Params({"res_dir=a", "docids=1,2,3,4,5,77", "max_in_zip=2"})));
  const std::vector<std::string> sets = Sets(root_ + "/a");
  ASSERT_EQ(3u, sets.size());
  const std::vector<std::vector<std::string>> want = {
      {"1", "2"}, {"3", "4"}, {"5"}};  // 77: no index holds it
  for (size_t s = 0; s < sets.size(); ++s) {
    SCOPED_TRACE(sets[s]);
    for (const char* kind : {"htm", "hdr", "pre"}) {
      const std::string zip = sets[s] + "_" + kind + ".zip";
      EXPECT_EQ(0, std::system(("unzip -tqq '" + zip + "' >/dev/null").c_str()));
      std::vector<std::string> names;
      for (const std::string& id : want[s]) names.push_back(id + "." + kind);
      EXPECT_EQ(names, Names(zip));
    }
  }
  const std::string pre = Entry(sets[0] + "_pre.zip", 0);
  EXPECT_EQ(0u, pre.rfind("<shifts>\n", 0));
  EXPECT_NE(std::string::npos, pre.find("</shifts>\n<index>\n\t"));
  EXPECT_NE(std::string::npos, pre.find(Cp("\tкот\t")));
  EXPECT_EQ(pre.size() - 9, pre.rfind("</index>\n"));
  EXPECT_EQ("DocId=1\n", Entry(sets[0] + "_hdr.zip", 0));
  EXPECT_NE(std::string::npos, Entry(sets[0] + "_htm.zip", 1).find(Cp("лает")));
}

TEST_F(DocExportTest, AllOnlyInLowerCaseAndEveryBatchSaved) {
  EXPECT_EQ(5, ExportDocToZip(*ns_, Params({"res_dir=all", "docids=all", "max_in_zip=1"})));
  std::vector<std::string> sets = Sets(root_ + "/all");
  ASSERT_EQ(1u, sets.size());  // max_in_zip does not apply to "all"
  EXPECT_EQ(5u, Names(sets[0] + "_pre.zip").size());

  EXPECT_EQ(0, ExportDocToZip(*ns_, Params({"res_dir=caps", "docids=ALL"})));
  sets = Sets(root_ + "/caps");
  ASSERT_EQ(1u, sets.size());
  EXPECT_TRUE(Names(sets[0] + "_hdr.zip").empty());
}

// The export reads documents on threads of its own, apart from the
// collection object: it must still take each document from the last index
// that holds it and is not deleted there, as the text view does.
TEST_F(DocExportTest, EachDocumentComesFromTheLastIndexThatHoldsIt) {
  WriteSecondIndex({"ворона сидит на крыше", "ёж бежит по тропе", "сова ухает ночью"}, 4);
  core::TDocIdList deleted;
  deleted.Add(5);
  deleted.SaveToFile(main_ + "/IDX_1/idx_docs_del.dat");
  ns_.reset();
  ns_ = Open();
  ASSERT_EQ(2, ns_->Count());

  EXPECT_EQ(7, ExportDocToZip(*ns_, Params({"res_dir=two", "docids=1,2,3,4,5,6,7"})));
  const std::vector<std::string> sets = Sets(root_ + "/two");
  ASSERT_EQ(1u, sets.size());
  EXPECT_EQ((std::vector<std::string>{"1.htm", "2.htm", "3.htm", "4.htm", "5.htm", "6.htm"}),
            Names(sets[0] + "_htm.zip"));
  struct {
    int64_t id;
    const char* word;  // in the text of the index it must come from
  } cases[] = {{1, "кот"}, {4, "ворона"}, {5, "снег"}, {6, "сова"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const int32_t at = static_cast<int32_t>(c.id - 1);
    const std::string htm = Entry(sets[0] + "_htm.zip", at);
    EXPECT_NE(std::string::npos, htm.find(Cp(c.word))) << htm;
    EXPECT_EQ(GetDocText(*ns_, c.id, 0, -1, -1, -1, "", nullptr, false, true, true, ""), htm);
    // The shift table of the same index (the test writer numbers each
    // index's words on its own, so names need not agree across the two).
    std::string shifts = "<shifts>\n";
    std::unique_ptr<idx::TDocShifts> sh = ns_->GetDocShift(c.id, 0, -1);
    ASSERT_TRUE(sh);
    for (sh->First(); !sh->Eof(); sh->Next())
      shifts += std::to_string(sh->Pos()) + "\t" + std::to_string(sh->Shift()) + "\n";
    shifts += "</shifts>\n<index>\n";
    EXPECT_EQ(0u, Entry(sets[0] + "_pre.zip", at).rfind(shifts, 0));
    EXPECT_EQ("DocId=" + std::to_string(c.id) + "\n", Entry(sets[0] + "_hdr.zip", at));
  }
}

// The pre-index form of document d as the collection object's own searcher
// gives it: the shift table, then a line for every occurrence of every
// feature with the feature's type name, name, number and rank.
std::string PreOf(collection::TManyNearSearcher& ns, int64_t d) {
  std::string pre = "<shifts>\n";
  std::unique_ptr<idx::TDocShifts> sh = ns.GetDocShift(d, 0, -1);
  for (sh->First(); !sh->Eof(); sh->Next())
    pre += std::to_string(sh->Pos()) + "\t" + std::to_string(sh->Shift()) + "\n";
  pre += "</shifts>\n<index>\n";
  search::TNearSearcher* s = nullptr;
  for (int32_t i = ns.Count(); s == nullptr && i-- > 0;) {
    idx::TDoc2 d2;
    if (ns.GetNearSearcher(i)->FindDocById(d, d2)) s = ns.GetNearSearcher(i);
  }
  for (int z = 0; z < ns.Zones.Count(); ++z) {
    std::unique_ptr<search::TDocSearchRes> r =
        s->GetDocFeatReader(d, static_cast<int32_t>(ns.Zones.Objects(z)), true);
    for (; r && !r->Eof(); r->Next()) {
      const search::TFeatData f = r->CurrFeat();
      for (; !r->EofPos(); r->NextPos())
        pre += "\t" + ns.GetFeatTypeName(f.FeatType, true) + "\t" +
               ns.GetFeatName(f.FeatType, f.FeatId) + "\t" + std::to_string(f.FeatId) + "\t" +
               std::to_string(f.RankTFIDF) + "\t" + std::to_string(r->CurrPos()) + "|" +
               std::to_string(r->CurrFeatLen()) + "|" + std::to_string(r->CurrSent()) + "\n";
    }
  }
  return pre + "</index>\n";
}

// A list longer than the export's windows, in an order of its own, read on
// all the export's threads: every entry in list order, each with the bytes
// the collection object gives for its document.
TEST_F(DocExportTest, LongListKeepsItsOrderAndEveryDocumentsBytes) {
  // A second index of texts of several sentences: occurrences whose
  // sentence numbers and lengths differ.
  WriteSecondIndex({"Ворона сидит. Кот спит на окне! Пёс лает? Снег идёт весь день.",
                    "Сова ухает ночью. Ёж бежит. Дождь, дождь и дождь."},
                   6);
  ns_.reset();
  ns_ = Open();
  ASSERT_EQ(2, ns_->Count());

  std::vector<int64_t> ids;
  const int64_t pattern[] = {3, 1, 77, 5, 6, 2, 4, 7, 4, 1};
  for (int i = 0; i < 2600; ++i) ids.push_back(pattern[(i * 7 + i / 10) % 10]);
  std::string list;
  for (const int64_t id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
  const int32_t handled =
      ExportDocToZip(*ns_, Params({"res_dir=long", "docids=" + list, "max_in_zip=0"}));
  EXPECT_EQ(static_cast<int32_t>(ids.size()), handled);
  const std::vector<std::string> sets = Sets(root_ + "/long");
  ASSERT_EQ(1u, sets.size());
  std::map<int64_t, std::string> pre, htm;
  for (int64_t d = 1; d <= 7; ++d) {
    pre[d] = PreOf(*ns_, d);
    htm[d] = GetDocText(*ns_, d, 0, -1, -1, -1, "", nullptr, false, true, true, "");
    ASSERT_NE(std::string::npos, pre[d].find("|")) << d;  // occurrences there to compare
  }
  core::TZipFile zips[3];
  const char* kinds[3] = {"htm", "hdr", "pre"};
  for (int k = 0; k < 3; ++k) zips[k].LoadFromFile(sets[0] + "_" + kinds[k] + ".zip");
  int32_t at = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    const int64_t d = ids[i];
    if (d == 77) continue;
    SCOPED_TRACE(std::to_string(i) + ": " + std::to_string(d));
    for (int k = 0; k < 3; ++k) {
      ASSERT_LT(at, zips[k].Count());
      EXPECT_EQ(std::to_string(d) + "." + kinds[k], zips[k].GetName(at));
    }
    EXPECT_EQ(htm[d], zips[0].GetUncompressed(at));
    EXPECT_EQ("DocId=" + std::to_string(d) + "\n", zips[1].GetUncompressed(at));
    EXPECT_EQ(pre[d], zips[2].GetUncompressed(at));
    ++at;
  }
  for (const core::TZipFile& z : zips) EXPECT_EQ(at, z.Count());
}

// A reading thread that meets damage ends the whole export with the error,
// however many windows and threads are at work, and none is left waiting.
TEST_F(DocExportTest, DamagedStoredDataEndsTheExportWithItsError) {
  std::string list;
  for (int i = 0; i < 3000; ++i) list += (list.empty() ? "" : ",") + std::to_string(1 + i % 5);
  const std::string data =
      main_ + "/IDX_0/" +
      (fs::exists(main_ + "/IDX_0/idx_docs_str.dat") ? "idx_docs_str.dat" : "idx_docs_data.dat");
  std::string bytes;
  ASSERT_TRUE(core::ReadWholeFile(data, bytes));
  ASSERT_GT(bytes.size(), 16u);
  for (size_t i = 8; i < bytes.size(); ++i) bytes[i] = '\xff';
  core::WriteFileAtomic(data, bytes);
  try {
    ExportDocToZip(*ns_, Params({"res_dir=bad", "docids=" + list, "max_in_zip=0"}));
    ADD_FAILURE() << "no error";
  } catch (const core::Exception& e) {
    EXPECT_NE(std::string(e.what()), "");
  }
}

TEST_F(DocExportTest, IdFileSubDirAndParameterErrors) {
  fs::create_directories(root_ + "/lists");
  tmp_.Write("ids.lst", "3\r\n1\r\n");
  fs::copy_file(tmp_ / "ids.lst", root_ + "/lists/ids.lst");
  EXPECT_EQ(2, ExportDocToZip(*ns_, Params({"res_dir=" + root_ + "/out", "sub_dir=s/t",
                                            "docids_file=lists/ids.lst"})));
  const std::vector<std::string> sets = Sets(root_ + "/out/s/t");
  ASSERT_EQ(1u, sets.size());
  EXPECT_EQ((std::vector<std::string>{"3.pre", "1.pre"}), Names(sets[0] + "_pre.zip"));

  tmp_.Write("plainfile", "x");
  fs::copy_file(tmp_ / "plainfile", root_ + "/plainfile");
  struct Case {
    const char* name;
    std::vector<std::string> params;
    const char* message;  // empty: any message
  } cases[] = {
      {"no list, no file", {"res_dir=x"}, "Error parameter: not find file and doclist"},
      {"missing file",
       {"res_dir=x", "docids_file=nope.lst"},
       "Error parameter: not find file and doclist"},
      {"parent in res_dir", {"res_dir=../x", "docids=1"}, ""},
      {"parent inside", {"res_dir=a/../../x", "docids=1"}, ""},
      {"absolute outside", {"res_dir=/tmp", "docids=1"}, ""},
      {"root's sibling prefix", {"res_dir=" + root_ + "X", "docids=1"}, ""},
      {"parent in sub_dir", {"res_dir=x", "sub_dir=../..", "docids=1"}, ""},
      {"absolute sub_dir", {"res_dir=x", "sub_dir=/tmp", "docids=1"}, ""},
      {"list file outside", {"res_dir=x", "docids_file=/etc/passwd"}, ""},
      {"unwritable output", {"res_dir=plainfile/x", "docids=1"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::TStringList p = testing::Lines(c.params);
    try {
      ExportDocToZip(*ns_, p);
      ADD_FAILURE() << "no error";
    } catch (const core::Exception& e) {
      if (*c.message != 0) {
        EXPECT_STREQ(c.message, e.what());
      }
    }
  }
  EXPECT_FALSE(fs::exists(tmp_ / "x"));
  EXPECT_FALSE(fs::exists(fs::path(root_).parent_path() / "x"));
}

TEST_F(DocExportTest, RequestsAboveMaxExportDocsWriteNothing) {
  fs::create_directories(root_ + "/lists");
  tmp_.Write("ids.lst", "1\n2\n3\n4\n");
  fs::copy_file(tmp_ / "ids.lst", root_ + "/lists/ids.lst");
  ns_->MaxExportDocs = 3;
  struct TCase {
    std::string name;
    std::vector<std::string> params;
    int32_t asked;  // 0: within the limit
  };
  const std::vector<TCase> cases = {
      {"all", {"res_dir=r1", "docids=all"}, 5},
      {"list", {"res_dir=r2", "docids=1,2,3,4"}, 4},
      {"file", {"res_dir=r3", "docids_file=lists/ids.lst"}, 4},
      {"list within", {"res_dir=r4", "docids=1,2,3"}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    core::TStringList p = testing::Lines(c.params);
    const std::string dir = root_ + "/" + p.Values("res_dir");
    if (c.asked == 0) {
      EXPECT_EQ(3, ExportDocToZip(*ns_, p));
      EXPECT_EQ(1u, Sets(dir).size());
      continue;
    }
    try {
      ExportDocToZip(*ns_, p);
      ADD_FAILURE() << "no error";
    } catch (const core::Exception& e) {
      EXPECT_EQ("Error parameter: the export asks for " + std::to_string(c.asked) +
                    " documents, MaxExportDocs allows 3",
                e.what());
    }
    EXPECT_FALSE(fs::exists(dir));
  }
}

TEST_F(DocExportTest, LinkOutOfTheRootIsRefused) {
  fs::create_directories(root_);
  fs::create_directories(tmp_ / "outside");
  fs::create_directory_symlink(tmp_ / "outside", root_ + "/link");
  EXPECT_THROW(ExportDocToZip(*ns_, Params({"res_dir=link", "docids=1"})), core::Exception);
  EXPECT_TRUE(fs::is_empty(tmp_ / "outside"));
}

std::vector<int64_t> Ids(search::TNearSearchRes& r) {
  std::vector<int64_t> out;
  for (r.First(); !r.Eof(); r.Next(0)) out.push_back(r.CurrDocId());
  return out;
}

TEST_F(DocExportTest, UserListsWrittenAndReadBack) {
  EXPECT_EQ(0, SetUserGoodDocs(*ns_, Params({"user_id=-1", "docids=4\n2"})));
  EXPECT_TRUE(fs::exists(ns_->FGoodDocsDir + "/user_gd_default.lst"));
  EXPECT_FALSE(fs::exists(ns_->FGoodDocsDir + "/user_gd_default.tmp"));
  EXPECT_EQ((std::vector<int64_t>{2, 4}), Ids(*collection::GetUserGoodDocsReader(*ns_, "-1")));

  SetUserGoodDocs(*ns_, Params({"user_id=ivan_2-b", "docids=1,3"}));
  std::string bytes;
  ASSERT_TRUE(core::ReadWholeFile(ns_->FGoodDocsDir + "/user_gd_ivan_2-b.lst", bytes));
  EXPECT_EQ("1,3", bytes);  // as received, no line end
  EXPECT_TRUE(Ids(*collection::GetUserGoodDocsReader(*ns_, "ivan_2-b")).empty());

  for (const char* bad : {"", "../x", "a/b", "a.b", "a b", "\xEF\xE5\xF2\xFF"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(SetUserGoodDocs(*ns_, Params({std::string("user_id=") + bad, "docids=1"})),
                 core::Exception);
    EXPECT_TRUE(Ids(*collection::GetUserGoodDocsReader(*ns_, bad)).empty());
  }
  EXPECT_FALSE(fs::exists(fs::path(ns_->FGoodDocsDir).parent_path() / "x.lst"));
}

}  // namespace
}  // namespace views
