// The first stage of an index over pipeline archives made from the sample
// (with the identity as the feature synchronisation): the posting lists of
// the lemmas equal a brute-force count over the pre-index texts, read back
// through the index readers and through the posting_dump tool.
#include <gtest/gtest.h>

#include <map>

#include "builder/first_index.h"
#include "builder/proc_list_format.h"
#include "builder/tests/first_index_fixture.h"
#include "builder/tests/sample_fixture.h"
#include "core/coding.h"
#include "core/stream.h"
#include "index/feat_reader.h"
#include "index/pack_int.h"
#include "index/stream_reader.h"

namespace builder {
namespace {

// lemma -> doc -> occurrences
using TCounts = std::map<std::string, std::map<int64_t, int>>;

class PostingsTest : public test_util::FirstIndexFixture {
 protected:
  void SetUp() override {
    if (test_util::SampleDocs().empty())
      GTEST_SKIP() << "VOSTREL_DICTS does not name the built dictionaries";
    Open({"SaveDocDateLoad=FALSE", "FeatHeadSize=2000"});
    fi_->TEST_SetFeatTableSize(1 << 16, 1 << 17);
    fi_->SortBuff = 24 * 20000;  // several runs per zone
    Begin();
  }
};

TEST_F(PostingsTest, LemmaPostingsEqualBruteForce) {
  std::filesystem::create_directories(dir_ / "in");
  const test_util::TSampleSet set = test_util::MakeSampleArchives(dir_ / "in", 40, 2);
  TArchiveSlots z(0);
  TCounts want;
  std::map<int64_t, int32_t> words;  // the words of each document, from its shifts
  for (size_t i = 0; i < set.docs.size(); ++i) {
    const test_util::TSampleDoc& d = set.docs[i];
    TDocFileListItem item;
    item.DocId = d.id;
    fi_->AddDoc(0, d.id, 0);
    fi_->ProcOneFileFromList(item, set.list_lines[i].substr(set.list_lines[i].find('\t') + 1), "",
                             z, 0);
    ASSERT_EQ(item.Error, 0);
    core::TStringList lines;
    lines.SetText(d.pre);
    for (int k = 0; k < lines.Count(); ++k) {
      const size_t tab = lines[k].find('\t');
      if (lines[k].rfind("z\t", 0) != 0 && tab != std::string::npos)
        words[d.id] = std::max(words[d.id], std::stoi(lines[k].substr(0, tab)));
      if (lines[k].rfind("z\tLEM\t", 0) == 0) {
        const std::string rest = lines[k].substr(6);
        want[core::AnsiUpperCaseN(rest.substr(0, rest.find('\t'))).substr(0, 2048)][d.id]++;
      }
    }
  }
  fi_->SaveFeats("");
  fi_->EndPass();
  std::filesystem::copy_file(dir_ / "et1_feats_info.dat", dir_ / "~feat_sync.dat");
  const int64_t feats = fi_->SortFeatFile();
  fi_->SortDocFile();
  fi_->SortPosFile();

  // Word counts of the document id and length file: the words of each text.
  const std::string ids_len = core::testing::ReadFile(dir_ / "idx_docs_ids_len.dat");
  ASSERT_GE(ids_len.size(), 8u);
  EXPECT_EQ(core::DecodeFixed32(ids_len.data()), set.docs.size());
  EXPECT_EQ(core::DecodeFixed32(ids_len.data() + 4), 1u);
  std::map<int64_t, int32_t> got_words;
  const char* p = ids_len.data() + 8;
  const char* end = ids_len.data() + ids_len.size();
  int64_t doc = 0;
  while (p < end) {
    doc += idx::ReadPackInt64FromBuff(p, end);
    got_words[doc] = idx::ReadPackIntFromBuff(p, end);
  }
  EXPECT_EQ(got_words, words);

  TCounts got;
  idx::TFeatReader reader(dir_ / "idx_feats.dat", 0, 1 << 20);
  EXPECT_EQ(reader.Count(), feats);
  core::TFileStream postings(dir_ / "idx_feat_docs.dat", core::fmOpenRead);
  int64_t lemma_features = 0, prev_key = -1;
  std::string busiest;
  for (; !reader.Eof(); reader.Next()) {
    const int64_t key = (int64_t{reader.Current().FeatType} << 32) + reader.Current().FeatId;
    EXPECT_GT(key, prev_key);
    prev_key = key;
    if (reader.Current().FeatType != 10) continue;
    ++lemma_features;
    const idx::TFeatPLF& plf = reader.PLF(0);
    ASSERT_GE(plf.DocCount, 1) << reader.Name();
    idx::TStreamReader r(idx::TDataAction::daRead, &postings, plf.DocFirstPos, plf.Len, 2, 0,
                         1 << 16);
    for (int32_t d = 0; d < plf.DocCount; ++d) {
      const idx::TDocFeatInfo2 e = r.ReadDocFeatInfo2(true, true);
      for (int32_t o = 0; o < e.PosCnt; ++o) r.ReadDocPosSentLen(true, false);
      got[reader.Name()][e.DocId] += e.PosCnt;
    }
    if (busiest.empty() || want[reader.Name()].size() > want[busiest].size())
      busiest = reader.Name();
  }
  EXPECT_EQ(lemma_features, static_cast<int64_t>(want.size()));
  EXPECT_EQ(got, want);

  // The outside tool reads the busiest lemma's list the same way.
  idx::TFeatReader again(dir_ / "idx_feats.dat", 0, 1 << 20);
  for (; !again.Eof() && !(again.Current().FeatType == 10 && again.Name() == busiest);
       again.Next()) {
  }
  ASSERT_FALSE(again.Eof());
  const idx::TFeatPLF& plf = again.PLF(0);
  const test_util::TRunResult dump = test_util::RunProgram(
      {POSTING_DUMP, dir_ / "idx_feat_docs.dat", std::to_string(plf.DocFirstPos),
       std::to_string(plf.Len), std::to_string(plf.DocCount), "2", "7"});
  EXPECT_EQ(dump.status, 0) << dump.output;
  size_t docs = 0;
  for (size_t at = dump.output.find("doc "); at != std::string::npos;
       at = dump.output.find("\ndoc ", at + 1))
    ++docs;
  EXPECT_EQ(docs, want[busiest].size());
}

// Step 7000 cuts its chunks from the groups the first pass kept of the
// position files, or (a step run again, as after an interruption) by
// passing over the files: with several runs, both give the
// same postings, feature index and document lists.
TEST_F(PostingsTest, ChunksFromTheKeptGroupsAsFromTheFile) {
  std::filesystem::create_directories(dir_ / "in");
  const test_util::TSampleSet set = test_util::MakeSampleArchives(dir_ / "in", 40, 2);
  TArchiveSlots z(0);
  for (size_t i = 0; i < set.docs.size(); ++i) {
    TDocFileListItem item;
    item.DocId = set.docs[i].id;
    fi_->AddDoc(0, item.DocId, 0);
    fi_->ProcOneFileFromList(item, set.list_lines[i].substr(set.list_lines[i].find('\t') + 1), "",
                             z, 0);
    ASSERT_EQ(item.Error, 0);
  }
  fi_->SaveFeats("");
  fi_->EndPass();
  std::filesystem::copy_file(dir_ / "et1_feats_info.dat", dir_ / "~feat_sync.dat");
  fi_->SortFeatFile();
  fi_->SortDocFile();
  ASSERT_GT(fi_->TEST_KeptPosGroups(), 0u);
  const char* const files[] = {"idx_feat_docs.dat", "idx_feats.dat", "idx_docs.dat",
                               "idx_docs_data.dat"};
  fi_->SortPosFile();
  EXPECT_EQ(fi_->TEST_KeptPosGroups(), 0u);
  std::vector<std::string> kept;
  for (const char* f : files) kept.push_back(core::testing::ReadFile(dir_ / f));
  fi_->SortPosFile();
  for (size_t k = 0; k < kept.size(); ++k) {
    SCOPED_TRACE(files[k]);
    EXPECT_FALSE(kept[k].empty());
    EXPECT_TRUE(core::testing::ReadFile(dir_ / files[k]) == kept[k]);
  }
}

}  // namespace
}  // namespace builder
