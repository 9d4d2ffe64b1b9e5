// The document index of a small hand-made batch: pages, per-document
// feature lists, the value-list indexes (also of type 32000), the
// description, and a rerun of the step.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "builder/step_log.h"
#include "builder/tests/first_index_fixture.h"
#include "core/buff_file_stream.h"
#include "core/stream.h"
#include "index/descr_file.h"
#include "index/dop_ind_format.h"
#include "index/feat_reader.h"
#include "index/page_format.h"
#include "index/posting_heads.h"
#include "index/stream_reader.h"

namespace builder {
namespace {

using core::testing::ReadFile;

class DocIndexTest : public test_util::FirstIndexFixture {
 protected:
  // Documents 1..5: words in all but document 3, two entity values in
  // document 2 and one in document 4, a term in document 5.
  void BuildBatch(std::initializer_list<const char*> extra = {}) {
    std::vector<const char*> s = {"SaveDocDateLoad=FALSE", "FEAT_FILE_INFO=32000,BIG,big,p,,,D",
                                  "DocHeadSize=10"};
    s.insert(s.end(), extra);
    core::TStringList sl;
    for (const char* x : s) sl.Add(x);
    fi_ = std::make_unique<TFirstIndex>(sl, dir_.path(), "");
    fi_->ResFileDir = fi_->TempFileDir = dir_.path();
    fi_->TEST_SetFeatTableSize(1024, 4096);
    Begin();
    for (int64_t d = 1; d <= 5; ++d) {
      fi_->AddDoc(0, d * 10, 0);
      fi_->SetLastDocNamePath("doc" + std::to_string(d), "folder");
      if (d != 3) {
        fi_->AddNameFeatPos("ALPHA", 30, 1, d * 10, 1, 0, 5, 40);
        fi_->AddNameFeatPos("BETA", 30, 2, d * 10, 1, 0, 4, 50);
        fi_->AddNameFeatPos("ALPHA", 30, 7, d * 10, 2, 0, 5, 60);
      }
      if (d == 2) {
        fi_->AddNameFeatPos("IVANOV", 32000, 1, d * 10, 1, 0, 1, 77);
        fi_->AddNameFeatPos("PETROV", 32000, 2, d * 10, 1, 0, 1, 88);
      }
      if (d == 4) fi_->AddNameFeatPos("PETROV", 32000, 3, d * 10, 1, 0, 1, 66);
      if (d == 5) fi_->AddTermPos(12, 1, d * 10, 1, 0, 1, 55);
    }
    EndBatch();
  }
  // The pass over the added documents ends and its files are sorted.
  void EndBatch() {
    fi_->SaveFeats("");
    fi_->EndPass();
    fi_->SetNewFeatIdLocalNew();
    fi_->IndexFeatCount = fi_->SortFeatFile();
    fi_->SortDocFile();
    fi_->SortDopIndexFile();
    fi_->SortPosFile();
    // The postings wrote the document lists beside them; the step alone
    // writes them again from the feature index.
    for (const std::string& name : kListFiles)
      beside_[name] = std::filesystem::exists(dir_ / name) ? ReadFile(dir_ / name) : "(none)";
    fi_->SortSentFile();
  }
  const std::vector<std::string> kListFiles = {"idx_docs.dat", "idx_docs_data.dat",
                                               idx::DopIndFileName(32000), idx::DopIndFileName(20)};
  std::map<std::string, std::string> beside_;
  struct TBlock {
    int64_t doc;
    std::vector<std::pair<int64_t, int>> values;  // id, rank
  };
  std::vector<TBlock> ValueList(int type) {
    core::TFileStream in(dir_ / idx::DopIndFileName(type), core::fmOpenRead);
    std::vector<TBlock> out;
    idx::TDocId doc = 0, delta = 0;
    int32_t count = 0;
    while (in.Position() < in.Size() && idx::ReadDopMultiHead(in, &delta, &count)) {
      doc += delta;
      TBlock b{doc, {}};
      int32_t prev_s = 0;
      for (int32_t i = 0; i < count; ++i) {
        const idx::TDopValue v = idx::ReadDopValue(in, 'S', &prev_s);
        b.values.emplace_back(v.I, v.Rank);
      }
      out.push_back(b);
    }
    return out;
  }
};

// The document lists are written on a thread of their own while the
// postings merge, with the document counts the postings' first stage made:
// they must be the bytes step 8000 writes alone from the feature index, with
// one run or many.
TEST_F(DocIndexTest, ListsBesideThePostingsAreTheStepsOwn) {
  for (const int32_t sort_buff : {0, 64}) {
    SCOPED_TRACE(sort_buff);
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      std::filesystem::remove_all(e.path());
    beside_.clear();
    if (sort_buff > 0) {
      BuildBatch({"SortBuff=64"});
    } else {
      BuildBatch();
    }
    for (const std::string& name : kListFiles) {
      SCOPED_TRACE(name);
      ASSERT_NE(beside_[name], "(none)");
      EXPECT_TRUE(beside_[name] == ReadFile(dir_ / name));
    }
  }
}

TEST_F(DocIndexTest, PagesListsAndValueIndexes) {
  BuildBatch();
  core::TFileStream docs(dir_ / "idx_docs.dat", core::fmOpenRead);
  const idx::TDocsHeader h = idx::ReadDocsHeader(docs, "idx_docs.dat");
  EXPECT_EQ(h.Count, 5);
  EXPECT_EQ(h.ZoneCount, 1);
  std::vector<idx::TDocPageRecord> recs;
  int pages = 0;
  idx::TDocPage page;
  auto decode = [&](const std::string& body, int32_t n) {
    return idx::DecodeDocPageBody(body, n, h.ZoneCount);
  };
  while (idx::ReadNextFilledPage(docs, decode, &page)) {
    EXPECT_EQ(page.FirstOrdinal, static_cast<int32_t>(recs.size()));
    EXPECT_EQ(page.BaseOffset, page.Records[0].Doc.DocFilePos);
    recs.insert(recs.end(), page.Records.begin(), page.Records.end());
    ++pages;
  }
  EXPECT_GT(pages, 1) << "a page of 10 bytes holds few documents";
  ASSERT_EQ(recs.size(), 5u);
  const std::string data = ReadFile(dir_ / "idx_docs_data.dat");
  std::vector<int32_t> conf(32001, 15);
  conf[30] = 7;  // word forms keep no lengths
  for (size_t i = 0; i < recs.size(); ++i) {
    SCOPED_TRACE(i);
    const idx::TDocPageRecord& r = recs[i];
    EXPECT_EQ(r.Doc.DocId, static_cast<int64_t>(i + 1) * 10);
    // The stored data are the document's name and folder first.
    ASSERT_LE(r.Doc.DocFilePos + r.Doc.FileDataLen, static_cast<int64_t>(data.size()));
    const idx::TDocPLF& z = r.Zones[0];
    const int want_feats = i == 2 ? 0 : (i == 1 ? 4 : (i == 3 || i == 4 ? 3 : 2));
    EXPECT_EQ(z.DocSentCount, want_feats);
    if (want_feats == 0) continue;
    core::TFileStream in(dir_ / "idx_docs_data.dat", core::fmOpenRead);
    idx::TStreamReader rd(idx::TDataAction::daRead, &in, z.DocSentPos, z.Len, 2, 0, 1024);
    std::map<int, std::vector<int>> got;  // type -> ranks of its features
    for (int f = 0; f < z.DocSentCount; ++f) {
      const idx::TDocSentFeat1 e = rd.ReadDocSentFeat1(conf);
      got[e.FeatType].push_back(e.Rank);
      std::vector<int> pos;
      for (int k = 0; k < e.PosCount; ++k)
        pos.push_back(rd.ReadDocSentFeat2(true, e.FeatType != 30).Pos);
      // ALPHA: the second position stored as a delta, read back whole.
      if (e.FeatType == 30 && e.PosCount == 2) {
        EXPECT_EQ(pos, (std::vector<int>{1, 7}));
      }
      if (e.FeatType == 32000 && i == 3) {
        EXPECT_EQ(e.Rank, 66);
      }
    }
    EXPECT_EQ(got[30].size(), 2u);
  }
  // Value lists: only documents with values, ids ascending, first ranks.
  const std::vector<TBlock> big = ValueList(32000);
  ASSERT_EQ(big.size(), 2u);
  EXPECT_EQ(big[0].doc, 20);
  ASSERT_EQ(big[0].values.size(), 2u);
  EXPECT_LT(big[0].values[0].first, big[0].values[1].first);
  EXPECT_EQ(big[1].doc, 40);
  ASSERT_EQ(big[1].values.size(), 1u);
  EXPECT_EQ(big[1].values[0].second, 66);
  const std::vector<TBlock> terms = ValueList(20);
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms[0].doc, 50);
  EXPECT_EQ(terms[0].values, (std::vector<std::pair<int64_t, int>>{{12, 55}}));

  fi_->CreateDescrFile();
  const std::string descr = ReadFile(dir_ / "idx_descr.txt");
  EXPECT_NE(descr.find("\nDOC_COUNT=5\n"), std::string::npos);
  EXPECT_NE(descr.find("\nFEAT_TYPE=20,TERM,MS\n"), std::string::npos);
  EXPECT_NE(descr.find("\nFEAT_TYPE=32000,BIG*NDX,MS\n"), std::string::npos);
}

TEST_F(DocIndexTest, RerunWritesTheSameFiles) {
  BuildBatch();
  std::map<std::string, std::string> first;
  for (const char* f :
       {"idx_docs.dat", "idx_docs_data.dat", "idx_docs_ft_20.dat", "idx_docs_ft_32000.dat"})
    first[f] = ReadFile(dir_ / f);
  fi_->StrAndShiftSize = 0;
  fi_->SortSentFile();
  for (const auto& [f, bytes] : first) EXPECT_EQ(ReadFile(dir_ / f), bytes) << f;
}

// The lists are encoded in jobs on worker threads and laid out in order:
// whatever the size of a job (one document, one record, a document longer
// than a job, all in one), the pages, lists and value indexes are the bytes
// of one job, also with the lists written beside the postings.
TEST_F(DocIndexTest, ListsAreTheSameWhateverTheJobSize) {
  BuildBatch();
  const std::vector<std::string> files = {"idx_docs.dat", "idx_docs_data.dat", "idx_docs_ft_20.dat",
                                          "idx_docs_ft_32000.dat"};
  auto run = [&](size_t records, size_t docs) {
    fi_->TEST_SetListJobSize(records, docs);
    fi_->StrAndShiftSize = 0;
    fi_->SortSentFile();
    std::string all;
    for (const std::string& f : files) all += ReadFile(dir_ / f) + "|";
    return all;
  };
  const std::string whole = run(size_t{1} << 30, size_t{1} << 30);
  const std::pair<size_t, size_t> sizes[] = {{1, 1}, {1, 1000}, {1000, 1}, {3, 2}, {65536, 4096}};
  for (const auto& [records, docs] : sizes) {
    SCOPED_TRACE(std::to_string(records) + " records, " + std::to_string(docs) + " documents");
    EXPECT_TRUE(run(records, docs) == whole);
  }
  for (const char* name : {"idx_docs.dat", "idx_docs_data.dat"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(beside_[name] == ReadFile(dir_ / name));
  }
}

TEST_F(DocIndexTest, DescriptionFollowsTheSettings) {
  BuildBatch({"SaveFeatRank=FALSE", "SaveDocSentFeatType=TRUE", "FEAT_HDR_INFO=100,TITLE,title,0"});
  fi_->CreateDescrFile();
  const std::string descr = ReadFile(dir_ / "idx_descr.txt");
  for (const char* line :
       {"\nHAS_FEAT_RANK=0\n", "\nFEAT_TYPE=2,SENT\nFEAT_TYPE=9,TRGM\nFEAT_TYPE=10,LEM,,6\n",
        "\nFEAT_TYPE=30,SLF,,6\n", "\nFEAT_TYPE=40,TERMTREE\n", "\nFEAT_TYPE=100,TITLE*HDR,,0\n"})
    EXPECT_NE(descr.find(line), std::string::npos) << line << descr;
}

TEST_F(DocIndexTest, TheLastStepLeavesTheHeadsOfTheLongLists) {
  // Seventy documents: ALPHA in all (a long list), BETA in every second.
  Open({"SaveDocDateLoad=FALSE"});
  Begin();
  for (int64_t d = 1; d <= 70; ++d) {
    fi_->AddDoc(0, d, 0);
    fi_->SetLastDocNamePath("doc" + std::to_string(d), "folder");
    fi_->AddNameFeatPos("ALPHA", 30, 1, d, 1, 0, 5, 40);
    if (d % 2 == 0) fi_->AddNameFeatPos("BETA", 30, 2, d, 1, 0, 4, 50);
  }
  EndBatch();
  const int fd = ::open((dir_ / "process.tmp").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  TStepLog log(fd);
  fi_->ProcessFile = &log;
  fi_->CreateIndexFileList(8000);  // step 9000 alone
  ::close(fd);
  auto heads = idx::TPostingHeads::Open(dir_.path());
  ASSERT_NE(heads, nullptr);
  ASSERT_EQ(heads->ListCount(), 1u);
  core::TFileStream feats_file(dir_ / "idx_feats.dat", core::fmOpenRead);
  idx::TFeatReader feats(feats_file);
  for (; !feats.Eof() && feats.PLF(0).DocCount != 70; feats.Next()) {
  }
  ASSERT_FALSE(feats.Eof());
  const idx::TFeatPLF& p = feats.PLF(0);
  const idx::TPostingHeads::TList* l = heads->Find(p.DocFirstPos, p.Len, p.DocCount);
  ASSERT_NE(l, nullptr);
  idx::TListHeadsReader r(*heads, *l);
  ASSERT_EQ(r.BlockCount(), 2);
  idx::TEntryHeads h;
  ASSERT_EQ(r.DecodeBlock(1, &h), 6);
  EXPECT_EQ(h.DocId[0], 65);
  EXPECT_EQ(h.DocId[5], 70);
  // The postings entered there give the occurrence at position 1.
  const idx::TDescrFile descr(dir_.path());
  const int32_t conf = descr.ReadFeatTypeConf.at(30);
  core::TFileStream postings(dir_ / "idx_feat_docs.dat", core::fmOpenRead);
  idx::TStreamReader jump(idx::TDataAction::daRead, &postings, p.DocFirstPos, p.Len, 2, 0, 1024);
  ASSERT_TRUE(jump.JumpToEntry(h.OccOffset[5], h.DocId[5]));
  EXPECT_EQ(jump.ReadDocPosSentLen((conf & 4) != 0, (conf & 8) != 0).Pos, 1);
}

}  // namespace
}  // namespace builder
