// A complete build over the pipeline's real output: a part of the sample
// packed into archives (scripts/pack_sample.sh), analysed by Tolvask with
// the real morphology library, indexed by the program with the merge off.
// The folder it leaves must answer like the test index writer's folder of
// the same files, its two sides (postings and per-document lists) must
// agree (so a graph drawn over it from the postings is the graph of the
// feature lists), and a run cut short in the document-index or description
// step must resume to the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "analytics/exec_query.h"
#include "analytics/tests/graph_both_ways.h"
#include "builder/internal/union_raw.h"
#include "builder/tests/test_util.h"
#include "builder/union_idx.h"
#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/file_util.h"
#include "core/stream.h"
#include "core/testing/temp_dir.h"
#include "core/zip_file.h"
#include "index/feat_find_index.h"
#include "index/feat_reader.h"
#include "index/feat_srt_name_reader.h"
#include "index/index_dir.h"
#include "index/posting_heads.h"
#include "index/stream_reader.h"
#include "index/testing/test_index_writer.h"
#include "search/near_searcher.h"

namespace builder {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;
namespace fs = std::filesystem;

constexpr int kEvery = 4;  // every 4th sample file: about 110 documents

class BuiltIndexTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* dicts = std::getenv("VOSTREL_DICTS");
    if (dicts == nullptr || !fs::exists(std::string(dicts) + "/.complete")) return;
    data_ = new TempDir();
    const std::string d = data_->path();
    // The part of the sample, in its own folder tree.
    const std::string root = std::string(VOSTREL_SOURCE_DIR) + "/data/sample/";
    std::vector<std::string> files = test_util::SampleFiles();
    int k = 0;
    for (const std::string& f : files) {
      if (k++ % kEvery != 0) continue;
      const std::string rel = f.substr(root.size());
      fs::create_directories(fs::path(d + "/sample/" + rel).parent_path());
      fs::copy_file(f, d + "/sample/" + rel);
      files_.push_back(d + "/sample/" + rel);
    }
    std::sort(files_.begin(), files_.end());
    auto run = [](const std::vector<std::string>& args) {
      const test_util::TRunResult r = test_util::RunProgram(args);
      if (r.status != 0) ADD_FAILURE() << args[0] << ": " << r.output;
      return r;
    };
    run({"/bin/bash", std::string(VOSTREL_SOURCE_DIR) + "/scripts/pack_sample.sh", d + "/in", "5",
         d + "/sample"});
    fs::copy_file(TOLVASK_PROGRAM, d + "/Tolvask");
    data_->Write("Tolvask.ini",
                 "FindFilesInSubdir=TRUE\nPLMCreate=TRUE\nPRECreate=TRUE\n"
                 "MorphDLLPath=" +
                     fs::path(MORPH_SO).parent_path().string() + "\nMorphVocsPath=" + dicts + "\n");
    run({d + "/Tolvask", d + "/in"});
    // The list: id (the file's place in path order) TAB archive/member.
    std::map<std::string, int> ids;
    for (size_t i = 0; i < files_.size(); ++i) {
      std::string m = files_[i].substr(d.size() + 8);
      for (char& c : m)
        if (c == '/') c = '_';
      ids[m.substr(0, m.rfind('.')) + ".pre"] = static_cast<int>(i) + 1;
    }
    std::map<int, std::string> lines;
    for (const auto& e : fs::recursive_directory_iterator(d + "/in")) {
      const std::string p = e.path().string();
      if (p.size() < 7 || p.substr(p.size() - 7) != "pre.zip") continue;
      core::TStringList members;
      members.SetText(run({"/usr/bin/unzip", "-Z1", p}).output);
      for (int i = 0; i < members.Count(); ++i)
        if (ids.count(members[i]) != 0) lines[ids[members[i]]] = p + "/" + members[i];
    }
    std::string list;
    for (const auto& [id, path] : lines) list += std::to_string(id) + "\t" + path + "\n";
    if (lines.size() != files_.size()) ADD_FAILURE() << lines.size() << " of " << files_.size();
    data_->Write("list.txt", list);
    // Without the load date, which differs from run to run.
    data_->Write("b.ini",
                 "IN_FILE_FIELDS=doc_id,plm_file\nIN_FILE_DELIMITER=#9\nUNION_OFF=TRUE\n"
                 "SaveDocDateLoad=FALSE\n");
    Build("built", {});
    idx::test_support::TTestIndexRecord rec;
    idx::test_support::WriteTestIndex(d + "/tw", files_, rec);
  }
  static void TearDownTestSuite() {
    delete data_;
    data_ = nullptr;
  }
  void SetUp() override {
    if (data_ == nullptr) GTEST_SKIP() << "VOSTREL_DICTS does not name the built dictionaries";
  }
  // Builds into work folder name; the index folder.
  static std::string Build(const std::string& name, const std::vector<std::string>& env,
                           const std::string& ini = "b.ini", int want = 0,
                           const std::string& list = "list.txt") {
    const std::string d = data_->path();
    fs::create_directories(d + "/" + name + "_out");
    const test_util::TRunResult r =
        test_util::RunProgram({PEMBRIK_PROGRAM, "-ini", d + "/" + ini, "-i", d + "/" + list, "-o",
                               d + "/" + name + "_out", "-temp", d + "/" + name},
                              env);
    EXPECT_EQ(r.status, want) << r.output;
    return d + "/" + name + "/Iter_1";
  }
  static std::string Dir(const std::string& name) { return data_->path() + "/" + name; }
  // Document ids of the feature (type 30) named name in the folder.
  static std::set<int64_t> Docs(search::TNearSearcher& s, const std::string& dir,
                                const std::string& name) {
    idx::TFeatFindIndex fi(dir + "/idx_feat_srt.spg", dir + "/idx_feat_srt.dat", "", false);
    return Docs(s, fi, name);
  }
  static std::set<int64_t> Docs(search::TNearSearcher& s, idx::TFeatFindIndex& fi,
                                const std::string& name) {
    const int32_t id = fi.FindFeat(name, 30);
    std::set<int64_t> out;
    if (id < 0) return out;
    auto r = s.Exec("$30_" + std::to_string(id), "", false, false, false, false, false, false, 0, 0,
                    0, 0, 0, nullptr, false);
    if (r)
      for (r->First(); !r->Eof(); r->Next(0)) out.insert(r->GetCurrDoc()->DocId);
    return out;
  }
  // The files of an index folder that a resumed run must write alike (the
  // page directories that the searcher adds when it opens the folder
  // aside).
  static std::map<std::string, std::string> IndexFiles(const std::string& dir) {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename() == "idx_docs.spg" || e.path().filename() == "idx_feats.spg") continue;
      std::string bytes = ReadFile(e.path().string());
      if (e.path().filename() == "idx_descr.txt") bytes = bytes.substr(bytes.find('\n', 20));
      m[e.path().filename().string()] = bytes;
    }
    return m;
  }

  static TempDir* data_;
  static std::vector<std::string> files_;
};
TempDir* BuiltIndexTest::data_ = nullptr;
std::vector<std::string> BuiltIndexTest::files_;

// Words of Cyrillic letters only are split alike by the pipeline and the
// test writer, unless a hyphen joins them to another word (the pipeline
// keeps "SNMP-агентах" whole): every such word must give the same documents
// in both folders.
TEST_F(BuiltIndexTest, AnswersLikeTheTestWriterFolder) {
  search::TNearSearcher built(Dir("built/Iter_1"), "", false);
  search::TNearSearcher tw(Dir("tw"), "", false);
  EXPECT_EQ(built.GetDocCount(), static_cast<int32_t>(files_.size()));
  EXPECT_EQ(built.GetDocCount(), tw.GetDocCount());
  std::set<std::string> words, hyphened;
  for (const std::string& f : files_) {
    const std::string text = core::AnsiLowerCaseN(ReadFile(f));
    for (size_t i = 0; i < text.size();) {
      if (!idx::test_support::IsTestWordByte(static_cast<unsigned char>(text[i]))) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < text.size() &&
             idx::test_support::IsTestWordByte(static_cast<unsigned char>(text[j])))
        ++j;
      const std::string w = text.substr(i, j - i);
      bool cyr = w.size() >= 3;
      for (char c : w) cyr = cyr && static_cast<unsigned char>(c) >= 0xC0;
      if (cyr) words.insert(w);
      if ((i > 0 && text[i - 1] == '-') || (j < text.size() && text[j] == '-')) hyphened.insert(w);
      i = j;
    }
  }
  idx::TFeatFindIndex fi_tw(Dir("tw/idx_feat_srt.spg"), Dir("tw/idx_feat_srt.dat"), "", false);
  idx::TFeatFindIndex fi_built(Dir("built/Iter_1/idx_feat_srt.spg"),
                               Dir("built/Iter_1/idx_feat_srt.dat"), "", false);
  int compared = 0, differ = 0, k = 0;
  for (const std::string& w : words) {
    if (hyphened.count(w) != 0 || k++ % 5 != 0) continue;
    const std::set<int64_t> a = Docs(tw, fi_tw, w);
    const std::set<int64_t> b = Docs(built, fi_built, core::AnsiUpperCaseN(w));
    ++compared;
    if (a != b && ++differ <= 5)
      ADD_FAILURE() << core::AnsiToUtf8(w) << ": " << a.size() << " vs " << b.size();
  }
  EXPECT_GT(compared, 1000);
  EXPECT_EQ(differ, 0) << "of " << compared;
}

// The per-document lists hold exactly the postings' documents, both ways,
// for every feature type and zone the folder holds, and each posting's
// document count is its length: the graph counts its first pass from the
// postings (bounded by those counts) and must find what the lists hold.
TEST_F(BuiltIndexTest, DocumentListsAgreeWithPostings) {
  const std::string dir = Dir("built/Iter_1");
  search::TNearSearcher s(dir, "", false);
  using TKey = std::tuple<int32_t, int32_t, int32_t>;  // type, id, zone
  std::map<TKey, std::set<int64_t>> from_docs, from_postings;
  int32_t zones = 0;
  std::set<int32_t> types;
  for (auto fr = s.GetFullFeatReader(-1, 0); !fr->Eof(); fr->Next()) {
    const idx::TFeatInfo& fi = fr->Current();
    zones = fr->ZoneCount();
    types.insert(fi.FeatType);
    for (int32_t z = 0; z < zones; ++z) {
      const int64_t count = fr->PLF(z).DocCount;
      if (count == 0) continue;
      auto r = s.GetFeatDocReader(fi.FeatType, fi.FeatId, z, false);
      ASSERT_TRUE(r) << fi.FeatType << "_" << fi.FeatId << " zone " << z;
      std::set<int64_t>& docs = from_postings[{fi.FeatType, fi.FeatId, z}];
      for (r->First(); !r->Eof(); r->Next(0)) docs.insert(r->GetCurrDoc()->DocId);
      EXPECT_EQ(static_cast<int64_t>(docs.size()), count)
          << fi.FeatType << "_" << fi.FeatId << " zone " << z;
    }
  }
  ASSERT_GT(zones, 0);
  // More than the words alone: the check covers each type the folder has.
  EXPECT_GT(types.size(), 2u);
  for (int32_t z = 0; z < zones; ++z)
    for (int64_t doc = 1; doc <= static_cast<int64_t>(files_.size()); ++doc) {
      const idx::TDocPLF dz = s.GetDocLPFById(doc, z);
      if (z == 0) {
        ASSERT_GT(dz.DocSentCount, 0) << doc;
      }
      if (dz.DocSentCount <= 0) continue;
      int n = 0;
      for (auto df = s.GetDocFeatReader(doc, dz, true); !df->Eof(); df->Next()) {
        const search::TFeatData f = df->CurrFeat();
        from_docs[{f.FeatType, f.FeatId, z}].insert(doc);
        ++n;
      }
      EXPECT_EQ(n, dz.DocSentCount) << doc << " zone " << z;
    }
  ASSERT_FALSE(from_docs.empty());
  int differ = 0;
  auto report = [&](const TKey& k, const std::set<int64_t>& lists,
                    const std::set<int64_t>& postings) {
    if (++differ <= 10)
      ADD_FAILURE() << std::get<0>(k) << "_" << std::get<1>(k) << " zone " << std::get<2>(k) << ": "
                    << lists.size() << " documents by the lists, " << postings.size()
                    << " by the postings";
  };
  const std::set<int64_t> none;
  for (const auto& [k, docs] : from_docs) {
    auto it = from_postings.find(k);
    if (it == from_postings.end() || it->second != docs)
      report(k, docs, it == from_postings.end() ? none : it->second);
  }
  for (const auto& [k, docs] : from_postings)
    if (from_docs.count(k) == 0) report(k, none, docs);
  EXPECT_EQ(differ, 0) << "of " << from_postings.size() << " postings";
}

// A graph over the built folder (the collection a server would open): its
// first pass counted from the postings draws byte for byte the graph the
// documents' feature lists draw, for a query of most of the documents and a
// small one, words and lemmas, with and without a query node and a cut.
TEST_F(BuiltIndexTest, GraphFromPostingsDrawsTheGraphOfTheFeatureLists) {
  const std::string own = Dir("graph");
  fs::create_directories(own + "/main");
  fs::create_directories(own + "/sq");
  fs::create_directories(own + "/prog/BROMMEL");
  // Built again with the collection's name dictionary, which the merge
  // step installs beside the index folders, so entries can name features.
  data_->Write("graph.ini", ReadFile(Dir("b.ini")) + "FEAT_SYNC_PATH=" + own + "/sync\n");
  fs::rename(Build("graph_build", {}, "graph.ini"), own + "/main/IDX_1");
  for (const char* ext : {".dat", ".spg"})
    fs::copy_file(own + "/sync/feat_srt_name" + ext, own + "/main/feat_idx_name" + ext);
  core::TStringList ini, conn;
  ini.Add("SaveQueryPath=" + own + "/sq");
  conn.Add("KEX=localhost:1");
  collection::TManyNearSearcher ns(own + "/prog/Vostrel.ini", ini, conn, 100, own + "/main",
                                   own + "/prog");
  ns.PlusUser();
  ASSERT_EQ(ns.Count(), 1);
  // The lemma of most documents and one of a few.
  int32_t most = -1, few = -1;
  int64_t most_docs = 0;
  for (auto r = ns.GetNearSearcher(0)->GetFullFeatReader(10, -1); !r->Eof(); r->Next()) {
    const idx::TFeatInfo& fi = r->Current();
    if (fi.FeatType < 10) continue;
    if (fi.FeatType > 10) break;
    const int64_t n = r->PLF(0).DocCount;
    if (n > most_docs) {
      most_docs = n;
      most = fi.FeatId;
    }
    if (few < 0 && n >= 5 && n <= 12) few = fi.FeatId;
  }
  ASSERT_GE(few, 0);
  ASSERT_EQ(ns.GetFeatId(10, ns.GetFeatName(10, few)), few);
  ASSERT_GE(most_docs * 4, static_cast<int64_t>(files_.size()));
  const std::string lem_most = "$10_" + std::to_string(most);
  const std::string big = analytics::GetExecQueryId(ns, lem_most, false, {});
  const std::string small = analytics::GetExecQueryId(ns, "$10_" + std::to_string(few), false, {});
  const std::vector<std::vector<std::string>> cases = {
      {"ft_chk_0=1", "ft_name_0=LEM", "ft_max_cnt_0=0", "v_count_limit=40"},
      {"ft_chk_0=1", "ft_name_0=SLF", "ft_max_cnt_0=0", "v_count_limit=5"},
      {"ft_chk_0=1", "ft_name_0=LEM", "ft_max_cnt_0=8", "ft_chk_1=1", "ft_name_1=SLF",
       "ft_max_cnt_1=6", "e_width_grad=3"},
      {"ft_chk_0=1", "ft_name_0=LEM", "ft_max_cnt_0=0", "v_doc_limit=3", "v_count_limit=2000"},
      {"ft_chk_0=1", "ft_name_0=LEM", "ft_max_cnt_0=10", "ft_chk_1=1", "ft_name_1=QUERY",
       "ft_featname_1=" + lem_most},
      {"ft_chk_0=1", "ft_name_0=LEM", "ft_featname_0=" + ns.GetFeatName(10, most),
       "ft_rel_0=use_featname", "ft_chk_1=1", "ft_name_1=LEM",
       "ft_featname_1=" + ns.GetFeatName(10, few), "ft_rel_1=use_featname"},
  };
  // The two drawings may fall on either side of midnight: their dates are not what is compared.
  auto draw = [&](const std::string& qid, const std::vector<std::string>& lines, bool postings) {
    std::string gexf = analytics::testing::DrawGraph(ns, qid, lines, postings);
    const std::string key = "lastmodifieddate=\"";
    if (const size_t at = gexf.find(key); at != std::string::npos)
      gexf.erase(at + key.size(), gexf.find('"', at + key.size()) - at - key.size());
    return gexf;
  };
  int drawn = 0;
  for (const std::string& qid : {big, small})
    for (const auto& lines : cases) {
      SCOPED_TRACE((qid == big ? "large query, " : "small query, ") + lines[1] + " " + lines[3]);
      const std::string lists = draw(qid, lines, false), postings = draw(qid, lines, true);
      EXPECT_TRUE(lists == postings) << lists.substr(0, 2000) << "\n----\n"
                                     << postings.substr(0, 2000);
      drawn += lists.find("<edge ") != std::string::npos;
    }
  EXPECT_GE(drawn, 10);
}

TEST_F(BuiltIndexTest, DescriptionDescribesTheFolder) {
  const std::string text = ReadFile(Dir("built/Iter_1/idx_descr.txt"));
  EXPECT_EQ(text.rfind("PROGRAM=Pembrik\nCREATE=", 0), 0u);
  // The last line: nothing follows the built-in types without header types.
  EXPECT_EQ(text.substr(text.size() - 23), "\nFEAT_TYPE=85,RUBRCONJ\n");
  for (const std::string& line :
       {"\nVERSION=920170917\nINDEX_SENT_PACK=2\nINDEX_FEAT_LEN=1\nDOC_COUNT=" +
            std::to_string(files_.size()) + "\n",
        std::string("\nDOC_TEXT_IN_INDEX=1\nSIZE_OF_DOC_ID=8\nFEAT_TYPE_SIZE=2\n"),
        std::string("\nZONE=0,,,\nFEAT_TYPE=9,TRGM\nFEAT_TYPE=10,LEM,,7\n"),
        std::string("\nFEAT_TYPE=30,SLF,,7\n"), std::string("\nHAS_DATE_DOC_LOAD=0\n")})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // The work files of the iteration are gone; the index files stay.
  for (const char* f : {"idx_docs.tmp", "idx_docs_str.dat", "idx_feats.old.new",
                        "et2doc_feats_00000001.z0.tmp", "~feat_sync.dat", "et1_feats_info.dat"})
    EXPECT_FALSE(fs::exists(Dir("built/Iter_1/") + f)) << f;
}

// A run killed as the feature list's sort starts, once it has ended or
// just before or after its end is recorded, inside the postings, once they
// are written (the document lists beside them perhaps not), just before or
// after the postings' end is recorded, inside the document index (in the
// middle, or at its last document once the postings are done), or between
// it and the description, resumes to the same index files, and nothing
// half-written under a temporary name stays behind.
TEST_F(BuiltIndexTest, ResumedDocumentIndexAndDescriptionGiveTheSameFiles) {
  const auto want = IndexFiles(Dir("built/Iter_1"));
  const struct {
    std::vector<std::string> kills;  // one killed run per point, then a whole run
    const char* name;
  } cases[] = {{{"begin_FeatSorting"}, "cut_5000"},
               {{"before_end_FeatSorting"}, "cut_5000_done"},
               {{"end_FeatSorting"}, "cut_5000_end"},
               {{"postings_run:1"}, "cut_7000_runs"},
               {{"postings_feat:500"}, "cut_7000"},
               {{"postings_feat:500", "postings_feat:700"}, "cut_7000_twice"},
               {{"postings_written"}, "cut_7000_written"},
               {{"before_end_FeatDocIndexWrite"}, "cut_7000_done"},
               {{"end_FeatDocIndexWrite"}, "cut_7000_end"},
               {{"doc_index_doc:50"}, "cut_8000"},
               // The last document's lists, written beside the postings,
               // most likely after the postings have ended.
               {{"doc_index_doc:" + std::to_string(files_.size())}, "cut_8000_last"},
               {{"begin_DelTempFiles"}, "cut_9000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& point : c.kills)
      Build(c.name, {"PEMBRIK_CRASH_POINT=" + point}, "b.ini", 128 + 9);
    const auto got = IndexFiles(Build(c.name, {}));
    EXPECT_EQ(got.size(), want.size());
    for (const auto& [f, bytes] : want) {
      auto it = got.find(f);
      ASSERT_NE(it, got.end()) << f;
      EXPECT_EQ(it->second.size(), bytes.size()) << f;
      EXPECT_TRUE(it->second == bytes) << f;
    }
    // No temporary file of a whole-file write ("." + name + ".tmp" + pid).
    for (const auto& e : fs::recursive_directory_iterator(Dir(c.name))) {
      const std::string n = e.path().filename().string();
      EXPECT_FALSE(n[0] == '.' && n.find(".tmp") != std::string::npos) << e.path();
    }
  }
}

// A build that runs out of room (every file limited to a small size, as on
// a nearly full volume) stops with the machine's error and blames no
// document; the rerun with room indexes every document and leaves the same
// index files as a build that never failed.
TEST_F(BuiltIndexTest, BuildOutOfRoomResumesWithEveryDocument) {
  const auto want = IndexFiles(Dir("built/Iter_1"));
  const std::string d = data_->path();
  fs::create_directories(d + "/full_out");
  const std::vector<std::string> args = {PEMBRIK_PROGRAM, "-ini", d + "/b.ini",    "-i",
                                         d + "/list.txt", "-o",   d + "/full_out", "-temp",
                                         d + "/full"};
  // The limit falls inside the first pass, when its buffers reach the files.
  std::vector<std::string> limited = {"/bin/bash", "-c", "trap '' XFSZ; ulimit -f 64; exec \"$@\"",
                                      "limited"};
  limited.insert(limited.end(), args.begin(), args.end());
  const test_util::TRunResult full = test_util::RunProgram(limited);
  EXPECT_EQ(full.status, 1) << full.output;
  EXPECT_NE(full.output.find("Error write"), std::string::npos) << full.output;
  EXPECT_EQ(full.output.find("Error proc File:"), std::string::npos) << full.output;

  const test_util::TRunResult rerun = test_util::RunProgram(args);
  EXPECT_EQ(rerun.status, 0) << rerun.output;
  EXPECT_EQ(rerun.output.find("Documents not indexed"), std::string::npos) << rerun.output;
  const auto got = IndexFiles(d + "/full/Iter_1");
  EXPECT_EQ(got.size(), want.size());
  for (const auto& [f, bytes] : want) {
    auto it = got.find(f);
    ASSERT_NE(it, got.end()) << f;
    EXPECT_TRUE(it->second == bytes) << f;
  }
  EXPECT_NE(ReadFile(d + "/full/Iter_1/idx_descr.txt")
                .find("\nDOC_COUNT=" + std::to_string(files_.size()) + "\n"),
            std::string::npos);
}

// A document whose own bytes are broken is set aside: the build finishes,
// says how many it left out and exits with its own status.
TEST_F(BuiltIndexTest, BrokenDocumentIsCountedAndTheExitStatusSaysSo) {
  const std::string d = data_->path();
  core::TStringList lines;
  lines.SetText(ReadFile(d + "/list.txt"));
  lines.Add("999999\t" + d + "/missing/nothing.pre");
  data_->Write("list_bad.txt", lines.Text());
  fs::create_directories(d + "/broken_out");
  const test_util::TRunResult r =
      test_util::RunProgram({PEMBRIK_PROGRAM, "-ini", d + "/b.ini", "-i", d + "/list_bad.txt", "-o",
                             d + "/broken_out", "-temp", d + "/broken"});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("Documents not indexed: 1 ("), std::string::npos) << r.output;
  EXPECT_NE(ReadFile(d + "/list_bad.res").find("\t999999\t"), std::string::npos);
}

// The list's order is the reader's business: the list in id order (its
// archives interleaved), grouped by archive, or shuffled gives the same
// folder, also when a run over the shuffled list is killed in the first pass
// and resumed from a checkpoint. So does a sort buffer that makes many runs.
TEST_F(BuiltIndexTest, ListOrderAndSortBufferDoNotChangeTheFolder) {
  core::TStringList all;
  all.SetText(ReadFile(Dir("list.txt")));
  std::vector<std::string> lines;
  for (int i = 0; i < all.Count(); ++i) lines.push_back(all[i]);
  auto archive = [](const std::string& l) {
    const size_t tab = l.find('\t');
    return l.substr(tab, l.find(".zip/") - tab);
  };
  auto write = [&](const char* name, const std::vector<std::string>& ls) {
    std::string text;
    for (const std::string& l : ls) text += l + "\n";
    data_->Write(name, text);
  };
  std::vector<std::string> grouped = lines;  // archives by name, members from the last
  std::stable_sort(grouped.begin(), grouped.end(), [&](const std::string& a, const std::string& b) {
    return archive(a) < archive(b);
  });
  for (auto from = grouped.begin(); from != grouped.end();) {
    auto to = std::find_if(from, grouped.end(),
                           [&](const std::string& l) { return archive(l) != archive(*from); });
    std::reverse(from, to);
    from = to;
  }
  std::vector<std::string> shuffled = lines;
  std::mt19937 rng(90);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  ASSERT_NE(grouped, lines);
  write("grouped.txt", grouped);
  write("shuffled.txt", shuffled);
  // The document killed: the one in the middle of the shuffled list.
  const std::string& mid = shuffled[shuffled.size() / 2];
  const std::string kill_at = "first_pass_doc_" + mid.substr(0, mid.find('\t'));

  const auto want = IndexFiles(Dir("built/Iter_1"));
  struct Case {
    const char* name;
    const char* list;
    int kills;  // at the document in the middle; the second run resumes from a checkpoint
    const char* ini;
  } cases[] = {
      {"grouped", "grouped.txt", 0, "b.ini"},
      {"shuffled", "shuffled.txt", 0, "b.ini"},
      {"shuffled, killed twice and resumed", "shuffled.txt", 2, "b.ini"},
      {"a sort buffer of 4,000 records", "list.txt", 0, "small_sort.ini"},
  };
  data_->Write("small_sort.ini", ReadFile(Dir("b.ini")) + "SortBuff=96000\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("order_") + std::to_string(&c - cases);
    for (int k = 0; k < c.kills; ++k)
      Build(name, {"PEMBRIK_CRASH_POINT=" + kill_at}, c.ini, 128 + SIGKILL, c.list);
    const auto got = IndexFiles(Build(name, {}, c.ini, 0, c.list));
    EXPECT_EQ(got.size(), want.size());
    for (const auto& [f, bytes] : want) {
      auto it = got.find(f);
      ASSERT_NE(it, got.end()) << f;
      EXPECT_TRUE(it->second == bytes) << f;
    }
  }
}

// Two builds of the two halves of the list against one synchronisation
// folder: a name in both halves has one id, the one the folder's dictionary
// holds, and names new to the second half get ids above the first half's.
TEST_F(BuiltIndexTest, HalfBuildsShareOneDictionary) {
  core::TStringList all;
  all.SetText(ReadFile(Dir("list.txt")));
  std::string a, b;
  for (int i = 0; i < all.Count(); ++i) (i < all.Count() / 2 ? a : b) += all[i] + "\n";
  data_->Write("half_a.txt", a);
  data_->Write("half_b.txt", b);
  data_->Write("sync.ini",
               "IN_FILE_FIELDS=doc_id,plm_file\nIN_FILE_DELIMITER=#9\nUNION_OFF=TRUE\n"
               "SaveDocDateLoad=FALSE\nFEAT_SYNC_PATH=" +
                   Dir("sync") + "\n");
  std::map<std::pair<int, std::string>, int32_t> ids[2];
  const char* halves[] = {"half_a", "half_b"};
  for (int h = 0; h < 2; ++h) {
    const std::string d = data_->path();
    fs::create_directories(d + "/" + halves[h] + "_out");
    const test_util::TRunResult r = test_util::RunProgram(
        {PEMBRIK_PROGRAM, "-ini", d + "/sync.ini", "-i", d + "/" + halves[h] + ".txt", "-o",
         d + "/" + halves[h] + "_out", "-temp", d + "/" + halves[h]});
    ASSERT_EQ(r.status, 0) << r.output;
    for (idx::TFeatSrtNameReader rd(d + "/" + halves[h] + "/Iter_1/idx_feat_srt.dat"); !rd.Eof();
         rd.Next())
      ids[h][{rd.FeatType(), rd.Name()}] = rd.CurrentId();
  }
  std::map<std::pair<int, std::string>, int32_t> dict;
  for (idx::TFeatSrtNameReader rd(Dir("sync/feat_srt_name.dat")); !rd.Eof(); rd.Next())
    dict[{rd.FeatType(), rd.Name()}] = rd.CurrentId();
  int shared = 0;
  std::map<int, int32_t> max_a;
  for (const auto& [k, id] : ids[0]) max_a[k.first] = std::max(max_a[k.first], id);
  for (const auto& [k, id] : ids[1]) {
    EXPECT_EQ(dict.at(k), id);
    auto it = ids[0].find(k);
    if (it != ids[0].end()) {
      ++shared;
      EXPECT_EQ(it->second, id) << core::AnsiToUtf8(k.second);
    } else {
      EXPECT_GT(id, max_a[k.first]) << core::AnsiToUtf8(k.second);
    }
  }
  EXPECT_GT(shared, 1000);
  const std::string lem = core::AnsiUpperCaseN(core::Utf8ToAnsi("пакет"));
  ASSERT_TRUE(ids[0].count({10, lem}) && ids[1].count({10, lem}));
  EXPECT_EQ(ids[0].at({10, lem}), ids[1].at({10, lem}));

  // The merge program takes the synchronised halves, and refuses the first
  // half with a second one numbered against a feature-id folder of its own:
  // their ids would merge unrelated words and split equal ones.
  const std::string d = data_->path();
  test_util::TRunResult r = test_util::RunProgram(
      {ULVENAR_PROGRAM, "-i", d + "/half_a/Iter_1", "-i", d + "/half_b/Iter_1", "-o", d + "/ab"});
  EXPECT_EQ(r.status, 0) << r.output;
  data_->Write("own.ini",
               "IN_FILE_FIELDS=doc_id,plm_file\nIN_FILE_DELIMITER=#9\nUNION_OFF=TRUE\n"
               "SaveDocDateLoad=FALSE\nFEAT_SYNC_PATH=" +
                   Dir("sync_own") + "\n");
  fs::create_directories(d + "/own_out");
  r = test_util::RunProgram({PEMBRIK_PROGRAM, "-ini", d + "/own.ini", "-i", d + "/half_b.txt", "-o",
                             d + "/own_out", "-temp", d + "/own"});
  ASSERT_EQ(r.status, 0) << r.output;
  r = test_util::RunProgram(
      {ULVENAR_PROGRAM, "-i", d + "/half_a/Iter_1", "-i", d + "/own/Iter_1", "-o", d + "/bad"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Union: feature ids disagree: "), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(d + "/bad"));
}

// The rank byte of every document in the zone-0 postings of one lemma.
std::map<int64_t, int> LemmaRanks(const std::string& dir, const std::string& lemma) {
  idx::TFeatReader r(dir + "/idx_feats.dat", 0, 1 << 16);
  core::TFileStream post(dir + "/idx_feat_docs.dat", core::fmOpenRead);
  std::map<int64_t, int> out;
  for (; !r.Eof(); r.Next()) {
    if (r.Current().FeatType != 10 || r.Name() != lemma) continue;
    const idx::TFeatPLF& plf = r.PLF(0);
    idx::TStreamReader rd(idx::TDataAction::daRead, &post, plf.DocFirstPos, plf.Len, 2, 0, 1 << 12);
    for (int32_t d = 0; d < plf.DocCount; ++d) {
      const idx::TDocFeatInfo2 e = rd.ReadDocFeatInfo2(true, true);
      for (int32_t o = 0; o < e.PosCnt; ++o) rd.ReadDocPosSentLen(true, false);
      out[e.DocId] = e.Rank;
    }
  }
  return out;
}

// The builder ranks a lemma in each document by how much of it the word
// fills, and a union of two builds carries each document's rank as its
// build gave it.
TEST_F(BuiltIndexTest, LemmaRanksFollowTheWordAndSurviveTheUnion) {
  const std::string lem = core::AnsiUpperCaseN(core::Utf8ToAnsi("пакет"));
  const std::map<int64_t, int> built = LemmaRanks(Dir("built/Iter_1"), lem);
  ASSERT_GE(built.size(), 3u);
  std::set<int> distinct;
  for (const auto& [doc, rank] : built) {
    EXPECT_GE(rank, 40) << doc;
    EXPECT_LE(rank, 91) << doc;
    distinct.insert(rank);
  }
  EXPECT_GE(distinct.size(), 3u);

  core::TStringList all;
  all.SetText(ReadFile(Dir("list.txt")));
  std::string half[2];
  for (int i = 0; i < all.Count(); ++i) half[i < all.Count() / 2 ? 0 : 1] += all[i] + "\n";
  data_->Write("rk.ini",
               "IN_FILE_FIELDS=doc_id,plm_file\nIN_FILE_DELIMITER=#9\nUNION_OFF=TRUE\n"
               "SaveDocDateLoad=FALSE\nFEAT_SYNC_PATH=" +
                   Dir("rk_sync") + "\n");
  std::map<int64_t, int> want;
  const std::string d = data_->path();
  const core::TStringList no_settings;
  TUnionIdx u(no_settings);
  for (int h = 0; h < 2; ++h) {
    const std::string name = "rk_" + std::to_string(h);
    data_->Write(name + ".txt", half[h]);
    fs::create_directories(d + "/" + name + "_out");
    const test_util::TRunResult r = test_util::RunProgram(
        {PEMBRIK_PROGRAM, "-ini", d + "/rk.ini", "-i", d + "/" + name + ".txt", "-o",
         d + "/" + name + "_out", "-temp", d + "/" + name});
    ASSERT_EQ(r.status, 0) << r.output;
    for (const auto& [doc, rank] : LemmaRanks(d + "/" + name + "/Iter_1", lem)) want[doc] = rank;
    u.AddFolder(d + "/" + name + "/Iter_1", 0);
  }
  u.UnionIndex(d + "/rk_union");
  EXPECT_EQ(LemmaRanks(d + "/rk_union", lem), want);
  EXPECT_EQ(want.size(), built.size());

  // Postings and document lists copied whole give the files of the
  // record-by-record union of the same builds.
  const bool was = internal::SetUnionRawCopy(false);
  TUnionIdx recoded(no_settings);
  for (const std::string& f : u.Folders()) recoded.AddFolder(f, 0);
  recoded.UnionIndex(d + "/rk_recoded");
  internal::SetUnionRawCopy(was);
  int compared = 0;
  for (const auto& e : fs::directory_iterator(d + "/rk_union")) {
    const std::string name = e.path().filename().string();
    if (name == "idx_descr.txt") continue;
    EXPECT_EQ(ReadFile(e.path().string()), ReadFile(d + "/rk_recoded/" + name)) << name;
    ++compared;
  }
  EXPECT_GT(compared, 8);
  // The side file of long lists, made as the postings were written, is the
  // one read back from them.
  idx::WritePostingHeads(d + "/rk_recoded");
  EXPECT_EQ(ReadFile(d + "/rk_union/" + idx::PostingHeadsFileName),
            ReadFile(d + "/rk_recoded/" + idx::PostingHeadsFileName));
  auto heads = idx::TPostingHeads::Open(d + "/rk_union");
  ASSERT_NE(heads, nullptr);
  EXPECT_GT(heads->ListCount(), 0u);
}

// Two builds into one main folder with the merge on: the first moves its
// index into level 1, the second lands beside it by the size rule, and the
// live folders together answer like the whole list built at once.
TEST_F(BuiltIndexTest, TwoBuildsIntoOneLiveIndex) {
  core::TStringList all;
  all.SetText(ReadFile(Dir("list.txt")));
  std::string a, b;
  // A large first half, so the second stays below half of it.
  for (int i = 0; i < all.Count(); ++i) (i < all.Count() * 4 / 5 ? a : b) += all[i] + "\n";
  data_->Write("live_a.txt", a);
  data_->Write("live_b.txt", b);
  data_->Write("live.ini",
               "IN_FILE_FIELDS=doc_id,plm_file\nIN_FILE_DELIMITER=#9\nSaveDocDateLoad=FALSE\n");
  const std::string d = data_->path(), out = d + "/live_out";
  fs::create_directories(out);
  const char* halves[] = {"live_a", "live_b"};
  for (const char* h : halves) {
    const test_util::TRunResult r =
        test_util::RunProgram({PEMBRIK_PROGRAM, "-ini", d + "/live.ini", "-i", d + "/" + h + ".txt",
                               "-o", out, "-temp", d + "/" + h});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("> Move one index without union"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("> Restart searchers"), std::string::npos);
  }
  const std::string l1 = idx::GetIndexActualDir(out + "/Idx_1", false, false);
  const std::string l2 = idx::GetIndexActualDir(out + "/Idx_2", false, false);
  ASSERT_FALSE(l1.empty());
  ASSERT_FALSE(l2.empty());
  search::TNearSearcher s1(out + "/Idx_1/" + l1, "", false);
  search::TNearSearcher s2(out + "/Idx_2/" + l2, "", false);
  EXPECT_EQ(s1.GetDocCount() + s2.GetDocCount(), static_cast<int32_t>(files_.size()));
  search::TNearSearcher built(Dir("built/Iter_1"), "", false);
  idx::TFeatFindIndex fi_built(Dir("built/Iter_1/idx_feat_srt.spg"),
                               Dir("built/Iter_1/idx_feat_srt.dat"), "", false);
  const std::string lem = core::AnsiUpperCaseN(core::Utf8ToAnsi("пакет"));
  std::set<int64_t> live = Docs(s1, out + "/Idx_1/" + l1, lem);
  for (int64_t id : Docs(s2, out + "/Idx_2/" + l2, lem)) live.insert(id);
  EXPECT_FALSE(live.empty());
  EXPECT_EQ(live, Docs(built, fi_built, lem));
  EXPECT_FALSE(fs::exists(out + "/union.tmp"));
  EXPECT_FALSE(fs::exists(out + "/exclusive.tmp"));
}

// An empty list still ends in an index folder that opens and finds nothing.
TEST_F(BuiltIndexTest, EmptyListGivesAnEmptyIndex) {
  const std::string d = data_->path();
  data_->Write("empty.txt", "");
  fs::create_directories(d + "/empty_out");
  const test_util::TRunResult r =
      test_util::RunProgram({PEMBRIK_PROGRAM, "-ini", d + "/b.ini", "-i", d + "/empty.txt", "-o",
                             d + "/empty_out", "-temp", d + "/empty"});
  ASSERT_EQ(r.status, 0) << r.output;
  search::TNearSearcher s(d + "/empty/Iter_1", "", false);
  EXPECT_EQ(s.GetDocCount(), 0);
  EXPECT_NE(ReadFile(d + "/empty/Iter_1/idx_descr.txt").find("\nDOC_COUNT=0\nFEAT_COUNT=0\n"),
            std::string::npos);
  EXPECT_TRUE(Docs(s, d + "/empty/Iter_1", "X").empty());
}

TEST_F(BuiltIndexTest, DocumentTextCanStayOutOfTheIndex) {
  data_->Write("notext.ini",
               "IN_FILE_FIELDS=doc_id,plm_file\nIN_FILE_DELIMITER=#9\n"
               "UNION_OFF=TRUE\nSaveDocTextToIndex=FALSE\n");
  const std::string dir = Build("notext", {}, "notext.ini");
  const std::string text = ReadFile(dir + "/idx_descr.txt");
  EXPECT_NE(text.find("\nDOC_TEXT_IN_INDEX=0\n"), std::string::npos);
  EXPECT_LT(fs::file_size(dir + "/idx_docs_data.dat"),
            fs::file_size(Dir("built/Iter_1/idx_docs_data.dat")));
  search::TNearSearcher s(dir, "", false);
  search::TNearSearcher full(Dir("built/Iter_1"), "", false);
  const std::string w = core::AnsiUpperCaseN(core::Utf8ToAnsi("пакет"));
  EXPECT_EQ(Docs(s, dir, w), Docs(full, Dir("built/Iter_1"), w));
}

// The same documents through the pipeline's ZUD archives (one per input
// archive, each document's id in its header) and the builder's Zud mode
// over the folder tree: every document is read once and answers like the
// list-mode build.
TEST_F(BuiltIndexTest, ZudArchivesGiveTheSameIndex) {
  const std::string d = data_->path();
  // The input archives again, each with a header archive naming the ids.
  std::map<std::string, int> ids;
  for (size_t i = 0; i < files_.size(); ++i) {
    std::string m = files_[i].substr(d.size() + 8);
    for (char& c : m)
      if (c == '/') c = '_';
    ids[m.substr(0, m.rfind('.')) + ".htm"] = static_cast<int>(i) + 1;
  }
  int archives = 0;
  for (const auto& e : fs::recursive_directory_iterator(d + "/in")) {
    const std::string p = e.path().string();
    if (p.size() < 7 || p.substr(p.size() - 7) != "htm.zip") continue;
    const std::string to = d + "/zin" + p.substr(d.size() + 3);
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(p, to);
    core::TZipFile htm, hdr;
    htm.LoadFromFile(p);
    for (int32_t i = 0; i < htm.GetCount(); ++i) {
      const std::string& name = htm.Files[static_cast<size_t>(i)].FileName;
      ASSERT_EQ(ids.count(name), 1u) << name;
      hdr.AddFile(name.substr(0, name.size() - 4) + ".hdr");
      hdr.SetUncompressed(hdr.GetCount() - 1, "DocID=" + std::to_string(ids[name]) + "\n");
    }
    hdr.SaveToFile(to.substr(0, to.size() - 7) + "hdr.zip");
    ++archives;
  }
  fs::create_directories(d + "/zt");
  fs::copy_file(TOLVASK_PROGRAM, d + "/zt/Tolvask");
  data_->Write("zt/Tolvask.ini",
               "FindFilesInSubdir=TRUE\nPLMCreate=TRUE\nCreateZUDFile=TRUE\n"
               "MorphDLLPath=" +
                   fs::path(MORPH_SO).parent_path().string() +
                   "\nMorphVocsPath=" + std::getenv("VOSTREL_DICTS") + "\n");
  test_util::TRunResult r = test_util::RunProgram({d + "/zt/Tolvask", d + "/zin"});
  ASSERT_EQ(r.status, 0) << r.output;
  fs::create_directories(d + "/zud_out");
  r = test_util::RunProgram({PEMBRIK_PROGRAM, "-ini", d + "/b.ini", "-zud", "-recurs", "-i",
                             d + "/zin", "-o", d + "/zud_out", "-temp", d + "/zud"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("DocZipItemCount: "), std::string::npos) << r.output;

  search::TNearSearcher zud(Dir("zud/Iter_1"), "", false);
  search::TNearSearcher built(Dir("built/Iter_1"), "", false);
  EXPECT_EQ(zud.GetDocCount(), static_cast<int32_t>(files_.size()));
  idx::TFeatFindIndex fi_zud(Dir("zud/Iter_1/idx_feat_srt.spg"), Dir("zud/Iter_1/idx_feat_srt.dat"),
                             "", false);
  idx::TFeatFindIndex fi_built(Dir("built/Iter_1/idx_feat_srt.spg"),
                               Dir("built/Iter_1/idx_feat_srt.dat"), "", false);
  int compared = 0, differ = 0;
  for (const std::string& f : files_) {
    core::TStringList words;
    words.SetText(core::AnsiUpperCaseN(ReadFile(f)).substr(0, 400));
    for (int i = 0; i < words.Count() && i < 3; ++i) {
      const std::string line = core::Trim(words[i]);
      const size_t sp = line.find(' ');
      const std::string w = line.substr(0, sp);
      bool cyr = w.size() >= 3;
      for (char c : w) cyr = cyr && static_cast<unsigned char>(c) >= 0xC0;
      if (!cyr) continue;
      const std::set<int64_t> a = Docs(built, fi_built, w);
      const std::set<int64_t> b = Docs(zud, fi_zud, w);
      ++compared;
      if (a != b && ++differ <= 5)
        ADD_FAILURE() << core::AnsiToUtf8(w) << ": " << a.size() << " vs " << b.size();
    }
  }
  EXPECT_GT(compared, 20);
  EXPECT_EQ(differ, 0) << "of " << compared;
  EXPECT_GT(archives, 1);
}

}  // namespace
}  // namespace builder
