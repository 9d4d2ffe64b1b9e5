/*
 * Each test feeds documents to the index builder in a temporary folder, ends the pass, runs the
 * sorting steps and compares the bytes they leave with values worked out by hand. The first
 * fixture gives each document only an id, a name and word counts for two zones, and looks at the
 * sorted document list and at how damaged input is refused. The second gives documents header
 * fields and looks at the per-type value files, whose rows follow the document ids. The sorts read
 * what the pass wrote, so they come after EndPass.
 */
#include <gtest/gtest.h>

#include "builder/first_index.h"
#include "builder/tests/first_index_fixture.h"
#include "core/coding.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "index/records_format.h"

namespace builder {
namespace {

class DocFilesTest : public test_util::FirstIndexFixture {
 protected:
  void SetUp() override {
    Open({"SaveDocDateLoad=FALSE"});
    fi_->AddZone("title", "t_", "");
    Begin();
  }
  // Makes a document whose zone lengths are known. The text is a "<shifts>" heading and one "word,
  // tab, shift" row per word, so words0 = 3 gives the rows 1/5, 2/10 and 3/15 and a stored length
  // of 3. With 0 words only the heading is left and the length is 0. Zone 1 exists because SetUp
  // adds it before Begin.
  void AddDoc(int64_t id, int words0, int words1) {
    fi_->AddDoc(0, id, 0);
    fi_->SetLastDocNamePath("d" + std::to_string(id), "/x");
    for (auto [zone, words] : {std::pair{0, words0}, std::pair{1, words1}}) {
      std::string pre = "<shifts>\n";
      for (int w = 1; w <= words; ++w)
        pre += std::to_string(w) + "\t" + std::to_string(w * 5) + "\n";
      fi_->ProcPreFileStr(id, pre, fi_->ManualThesItems(), zone, 0);
    }
  }
};

TEST_F(DocFilesTest, SortedListAndIdsWithZoneLengths) {
  AddDoc(9, 3, 0);
  AddDoc(2, 1, 4);
  AddDoc(300, 200, 1);
  fi_->EndPass();
  fi_->SortDocFile();
  EXPECT_EQ(fi_->LoadDocCount, 3);
  std::string want;
  // The head is the document count and the zone count. Each document then has its id as the
  // difference from the id before it, and one length per zone: 2,1,4 for document 2 and 7,3,0 for
  // document 9, since 9 - 2 = 7. Values above 127 take two bytes, the low seven bits first with
  // the high bit set.
  core::PutFixed32(&want, 3);
  core::PutFixed32(&want, 2);
  for (int v : {2, 1, 4, 7, 3, 0}) want.push_back(static_cast<char>(v));
  want += std::string("\xa3\x02", 2);  // 300 - 9 = 291
  want += std::string("\xc8\x01", 2);  // 200 words
  want.push_back(1);
  EXPECT_EQ(core::testing::ReadFile(dir_ / "idx_docs_ids_len.dat"), want);
  const std::string tmp = core::testing::ReadFile(dir_ / "idx_docs.tmp");
  // After a 4-byte head each document takes a 28-byte record and two 4-byte zone lengths. The
  // offset 4 + 28 + 4 below is therefore zone 1 of the first document, which has 4 words.
  ASSERT_EQ(tmp.size(), 4u + 3 * (28 + 8));
  const idx::TDoc2 first = DecodeDoc2(tmp.data() + 4);
  EXPECT_EQ(first.DocId, 2);
  EXPECT_EQ(first.Index, 1);  // its place in the unsorted list
  EXPECT_EQ(core::DecodeFixed32(tmp.data() + 4 + 28 + 4), 4u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "idx_shift_info.dat"));
}

TEST_F(DocFilesTest, SecondPassOnTheSameObject) {
  AddDoc(4, 1, 1);
  fi_->EndPass();
  EXPECT_NO_THROW(fi_->BeginPass());  // the first table's spill file is let go
  AddDoc(5, 1, 1);
  fi_->EndPass();
}

TEST_F(DocFilesTest, RepeatedDocIdIsAnError) {
  AddDoc(4, 1, 1);
  AddDoc(4, 2, 2);
  fi_->EndPass();
  try {
    fi_->SortDocFile();
    // This does not leave the test, so the check after the catch still runs: a refused list must
    // not leave an output file behind.
    ADD_FAILURE() << "no error";
  } catch (const core::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("repeated DocId 4"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "idx_docs_ids_len.dat"));
}

TEST_F(DocFilesTest, TornDocumentListIsAnError) {
  AddDoc(4, 1, 1);
  fi_->EndPass();
  std::string docs = core::testing::ReadFile(dir_ / "et1docs.dat");
  // Three extra bytes leave the list with a tail too short for a record, and the sort must refuse
  // it instead of dropping the tail.
  core::testing::WriteFile(dir_ / "et1docs.dat", docs + "xyz");
  EXPECT_THROW(fi_->SortDocFile(), core::CorruptionError);
}

}  // namespace
}  // namespace builder

namespace builder {
namespace {

class DopIndexTest : public test_util::FirstIndexFixture {
 protected:
  void SetUp() override {
    // The last letter decides the row: D gives 8 bytes of id, an 8-byte date and one more byte
    // (17), S gives 8 bytes of id, a 4-byte feature id and one more byte (13).
    Open({"FEAT_HDR_INFO=103,DATE,date,0,,D", "FEAT_HDR_INFO=104,SRC,src,0,,S",
          "FEAT_HDR_INFO=105,TAGS,tags,1"});
    Begin();
  }
  void Doc(int64_t id, const std::string& hdr) {
    fi_->AddDoc(0, id, 0);
    fi_->SetLastDocNamePath("d" + std::to_string(id), "/");
    core::TStringList sl;
    sl.SetText(hdr);
    std::string dop, fields;
    fi_->ProcHdrFile(id, sl, 0, &dop, &fields);
    fi_->TEST_AppendDopIndex(dop);
  }
};

TEST_F(DopIndexTest, ValuesInIdOrderWithMappedIds) {
  // The ids arrive as 30, 10, 20, so rows left in the order of arrival would fail the checks
  // below.
  Doc(30, "date=01.02.2020\nsrc=lenta\n");
  Doc(10, "");  // no header: the absent values
  Doc(20, "src=lenta\ndate=2021/03/04\n");
  fi_->SaveFeats("");
  fi_->EndPass();
  // The synchronisation gives SRC "LENTA" the id 17.
  std::string feats = core::testing::ReadFile(dir_ / "et1_feats_info.dat");
  // A record is 21 bytes followed by its name, and FeatStrPos holds the length of that name here,
  // so the step to the next record is 21 plus that length. The new id sits at offset 4, after the
  // 4-byte type.
  for (size_t p = 0; p + 21 <= feats.size();) {
    idx::TFeatInfo fi;
    idx::DecodeFeatInfo(feats.data() + p, feats.data() + feats.size(), &fi);
    if (fi.FeatType == 104) core::EncodeFixed32(feats.data() + p + 4, 17);
    p += 21 + static_cast<size_t>(fi.FeatStrPos);
  }
  core::testing::WriteFile(dir_ / "~feat_sync.dat", feats);
  fi_->SortFeatFile();
  fi_->SortDocFile();
  fi_->SortDopIndexFile();
  const std::string src = core::testing::ReadFile(dir_ / "idx_docs_ft_104.dat");
  ASSERT_EQ(src.size(), 3u * 13);
  const int64_t ids[] = {10, 20, 30};
  // Document 10 has no source and gets -1. The other two share one name and so one id, and 17
  // shows that the synchronised id replaced the local one.
  const int32_t vals[] = {-1, 17, 17};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(static_cast<int64_t>(core::DecodeFixed64(src.data() + i * 13)), ids[i]);
    EXPECT_EQ(static_cast<int32_t>(core::DecodeFixed32(src.data() + i * 13 + 8)), vals[i]);
    EXPECT_EQ(static_cast<uint8_t>(src[static_cast<size_t>(i * 13 + 12)]), 99);
  }
  const std::string dates = core::testing::ReadFile(dir_ / "idx_docs_ft_103.dat");
  ASSERT_EQ(dates.size(), 3u * 17);
  EXPECT_EQ(core::DecodeFloat64(dates.data() + 8), 2958465.99999999);
  // The two date spellings are read differently: 2021/03/04 is year first and gives 4 March,
  // 01.02.2020 is day first and gives 1 February.
  EXPECT_EQ(core::DecodeFloat64(dates.data() + 17 + 8), core::EncodeDate(2021, 3, 4));
  EXPECT_EQ(core::DecodeFloat64(dates.data() + 34 + 8), core::EncodeDate(2020, 2, 1));
  // SaveDocDateLoad is not switched off in this fixture, so type 1 has a row for each document
  // too, even the one without a header.
  const std::string load = core::testing::ReadFile(dir_ / "idx_docs_ft_1.dat");
  ASSERT_EQ(load.size(), 3u * 17);
  EXPECT_EQ(core::DecodeFloat64(load.data() + 8), fi_->LoadSessionDate);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "idx_docs_ft_105.dat"));  // multi-valued: none
}

}  // namespace
}  // namespace builder
