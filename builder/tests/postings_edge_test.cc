#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "builder/first_index.h"
#include "builder/tests/first_index_fixture.h"
#include "core/errors.h"
#include "core/stream.h"
#include "core/testing/temp_dir.h"
#include "index/feat_reader.h"
#include "index/pack_int.h"
#include "index/records_format.h"
#include "index/stream_reader.h"

namespace builder {
namespace {

class PostingsEdgeTest : public test_util::FirstIndexFixture {
 protected:
  void SetUp() override {
    Open({"SaveDocDateLoad=FALSE"});
    fi_->AddZone("title", "t_", "");
    Begin();
  }
  // Saves the table, takes it as synchronised and sorts the features.
  void Finish() {
    fi_->SaveFeats("");
    fi_->EndPass();
    std::filesystem::copy_file(dir_ / "et1_feats_info.dat", dir_ / "~feat_sync.dat");
    fi_->SortFeatFile();
    fi_->SortDocFile();
  }
  // "name zone:docs:occurrences" for every feature of the index.
  std::string Describe() {
    std::string s;
    idx::TFeatReader reader(dir_ / "idx_feats.dat", 0, 1 << 20);
    core::TFileStream postings(dir_ / "idx_feat_docs.dat", core::fmOpenRead);
    for (; !reader.Eof(); reader.Next()) {
      s += reader.Name();
      for (int z = 0; z < reader.ZoneCount(); ++z) {
        const idx::TFeatPLF& plf = reader.PLF(z);
        int64_t occ = 0;
        if (plf.DocCount > 0) {
          idx::TStreamReader r(idx::TDataAction::daRead, &postings, plf.DocFirstPos, plf.Len, 2, 0,
                               1 << 16);
          for (int32_t d = 0; d < plf.DocCount; ++d) {
            const idx::TDocFeatInfo2 e = r.ReadDocFeatInfo2(true, true);
            for (int32_t o = 0; o < e.PosCnt; ++o) r.ReadDocPosSentLen(true, false);
            occ += e.PosCnt;
          }
        }
        s += " " + std::to_string(z) + ":" + std::to_string(std::max(plf.DocCount, 0)) + ":" +
             std::to_string(occ);
      }
      s += ";";
    }
    return s;
  }
};

TEST_F(PostingsEdgeTest, ManyOccurrencesEmptyZoneAndARerun) {
  fi_->AddDoc(0, 1, 0);
  fi_->SetLastDocNamePath("a", "/");
  for (int i = 1; i <= 100001; ++i) fi_->AddLemPos("DOM", i, 1, 1, 0);
  fi_->AddDoc(0, 2, 0);
  fi_->SetLastDocNamePath("b", "/");
  fi_->AddLemPos("DOM", 3, 2, 1, 0);
  fi_->AddLemPos("KOT", 4, 2, 1, 0);
  Finish();
  std::filesystem::copy_file(dir_ / "idx_feats.tmp", dir_ / "feats.keep");
  fi_->SortPosFile();
  const std::string first = Describe();
  EXPECT_EQ(first, "DOM 0:2:100002 1:0:0;KOT 0:1:1 1:0:0;");
  // The step again, as a resumed run does it: the lists are written anew
  // from the start, the same bytes, not a second copy after the first.
  const std::string bytes = core::testing::ReadFile(dir_ / "idx_feat_docs.dat");
  std::filesystem::copy_file(dir_ / "feats.keep", dir_ / "idx_feats.tmp",
                             std::filesystem::copy_options::overwrite_existing);
  fi_->SortPosFile();
  EXPECT_TRUE(core::testing::ReadFile(dir_ / "idx_feat_docs.dat") == bytes);
  EXPECT_EQ(Describe(), first);
}

// The lists are encoded in jobs on worker threads and laid out in order:
// whatever the size of a job (one feature, one record, a feature longer
// than a job, a job ending on a page's edge, all in one), the feature index
// and the postings are the bytes of the whole step in one job, over
// lemmas and forms (ranks recalculated), terms, two zones and several runs.
TEST_F(PostingsEdgeTest, ListsAreTheSameWhateverTheJobSize) {
  fi_->SortBuff = 24 * 64;  // many runs
  for (int d = 1; d <= 40; ++d) {
    fi_->AddDoc(0, d * 3, 0);
    fi_->SetLastDocNamePath("d" + std::to_string(d), "/");
    for (int i = 1; i <= 30; ++i) {
      const std::string w = "W" + std::to_string((d * i) % (5 + d % 7));
      fi_->AddLemPos(w, i, d * 3, i / 4, i % 3 == 0 ? 1 : 0);
      fi_->AddFormPos(w + "S", i, d * 3, i / 4, 0);
      if (i % 5 == 0) fi_->AddTermPos(100 + d % 4, i, d * 3, i / 4, 0, 2, 70);
    }
    if (d % 10 == 0)  // one word far longer than a job
      for (int i = 31; i <= 400; ++i) fi_->AddLemPos("LONG", i, d * 3, i / 4, 0);
  }
  Finish();
  std::filesystem::copy_file(dir_ / "idx_feats.tmp", dir_ / "feats.keep");
  auto run = [&](size_t records, size_t feats) {
    std::filesystem::copy_file(dir_ / "feats.keep", dir_ / "idx_feats.tmp",
                               std::filesystem::copy_options::overwrite_existing);
    fi_->TEST_SetListJobSize(records, feats);
    fi_->SortPosFile();
    // The feature-order runs lose their names as soon as they are open.
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      EXPECT_EQ(e.path().filename().string().rfind("et2feats_doc_", 0), std::string::npos)
          << e.path();
    return core::testing::ReadFile(dir_ / "idx_feats.dat") + "|" +
           core::testing::ReadFile(dir_ / "idx_feat_docs.dat");
  };
  const std::string whole = run(size_t{1} << 30, size_t{1} << 30);
  ASSERT_NE(Describe().find("LONG 0:4:1480"), std::string::npos) << Describe();
  const std::pair<size_t, size_t> sizes[] = {{1, 1}, {1, 1000}, {1000, 1},
                                             {7, 3}, {100, 2},  {65536, 4096}};
  for (const auto& [records, feats] : sizes) {
    SCOPED_TRACE(std::to_string(records) + " records, " + std::to_string(feats) + " features");
    EXPECT_TRUE(run(records, feats) == whole);
  }
}

// Runs an earlier attempt of the step left, killed after it had cut the
// position file into more chunks, are gone once the step has written its
// own: the document lists would read them as this attempt's.
TEST_F(PostingsEdgeTest, RunsOfAnEarlierAttemptGo) {
  for (int d = 1; d <= 3; ++d) {
    fi_->AddDoc(0, d, 0);
    fi_->SetLastDocNamePath("d" + std::to_string(d), "/");
    for (int i = 1; i <= 5; ++i) fi_->AddLemPos("W" + std::to_string(i % 3), i, d, 1, 0);
  }
  Finish();
  std::vector<std::filesystem::path> stale;
  for (int n = 1; n <= 20; ++n)
    for (const char* kind : {"et2doc_feats", "et2feats_doc"}) {
      char name[64];
      std::snprintf(name, sizeof name, "%s_%08X.z0.tmp", kind, n);
      stale.push_back(dir_ / name);
    }
  for (const auto& f : stale) core::testing::WriteFile(f, "stale");
  fi_->SortPosFile();
  // One chunk: run 1 is this attempt's, none after it is left.
  EXPECT_TRUE(std::filesystem::exists(stale[0]));
  for (size_t i = 2; i < stale.size(); ++i)
    EXPECT_FALSE(std::filesystem::exists(stale[i])) << stale[i];
}

// The last step deletes the iteration's temporary files, also the runs that
// a run killed while it deleted them left with gaps in their numbers, in
// either zone; files of the folder that are no temporary ones stay.
TEST_F(PostingsEdgeTest, TemporaryFilesLeftWithGapsAllGo) {
  const std::vector<std::string> temporary = {"et2doc_feats_00000002.z0.tmp",
                                              "et2doc_feats_00000003.z0.tmp",
                                              "et2doc_feats_0000000B.z0.tmp",
                                              "et2doc_feats_00000005.z1.tmp",
                                              "et2feats_doc_00000004.z0.tmp",
                                              "et2feats_doc_00000001.z1.tmp",
                                              "et1doc_feats.txt.z0",
                                              "et1doc_feats.txt.z1",
                                              "idx_docs_str.dat",
                                              "idx_docs.tmp"};
  for (const std::string& f : temporary) core::testing::WriteFile(dir_ / f, "x");
  core::testing::WriteFile(dir_ / "idx_feat_docs.dat", "kept");
  fi_->DelTempFiles();
  for (const std::string& f : temporary) EXPECT_FALSE(std::filesystem::exists(dir_ / f)) << f;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "idx_feat_docs.dat"));
}

TEST_F(PostingsEdgeTest, FeatureTypesGoingDownAreRefused) {
  fi_->AddDoc(0, 1, 0);
  fi_->SetLastDocNamePath("a", "/");
  fi_->AddLemPos("DOM", 1, 1, 1, 0);
  Finish();
  std::string list;
  char rec[idx::kFeatInfoSize];
  for (int type : {30, 10}) {
    idx::EncodeFeatInfo(rec, idx::TFeatInfo{type, 1, 1, 0, 0});
    list.append(rec, sizeof rec);
    idx::PutStrWithLenHBin(&list, "X");
  }
  core::testing::WriteFile(dir_ / "idx_feats.tmp", list);
  try {
    fi_->SortPosFile();
    ADD_FAILURE() << "no error";
  } catch (const core::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "PrevLI.FeatType > LI.FeatType!!!");
  }
}

class SortBuffSetting : public test_util::FirstIndexFixture {};

// The sort's memory: 128 MiB unless set; a setting is held between one
// record and the largest buffer.
TEST_F(SortBuffSetting, DefaultAndBounds) {
  const std::pair<const char*, int32_t> cases[] = {
      {"SaveDocDateLoad=FALSE", 134217728}, {"SortBuff=96000", 96000},
      {"SortBuff= 67108864 ", 67108864},    {"SortBuff=10", 24},
      {"SortBuff=2000000000", 1207959552},  {"SortBuff=-5", 24},
  };
  for (const auto& [line, want] : cases) {
    Open({line});
    EXPECT_EQ(fi_->SortBuff, want) << line;
  }
}

}  // namespace
}  // namespace builder
