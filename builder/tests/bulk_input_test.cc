/*
 * Checks how a tab-separated lpl line is split into fields and which bytes a bulk pass leaves in
 * the document files. The file test depends on call order: settings and zones come before Begin,
 * and SaveTabDocs and EndPass run before the files are read back. Expected values are decoded from
 * raw bytes at fixed offsets, so a change of record layout shows up here.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "builder/first_index.h"
#include "builder/run_records_format.h"
#include "builder/tests/first_index_fixture.h"
#include "core/coding.h"

namespace builder {
namespace {

TEST(LplLine, Fields) {
  TFirstIndex::TLplLine l;
  // Type and name come out in upper case, and the seventh column is split at its bars into
  // position, length and sentence. The eighth column is accepted and ignored.
  ASSERT_TRUE(TFirstIndex::GetLplStrInfo("Z\t7\tslf\tab\t-1\t5\t1|2|3\trest", &l));
  EXPECT_EQ(l.zone + ";" + l.doc_id + ";" + l.ft + ";" + l.name + ";" + l.id + ";" + l.rank + ";" +
                l.pos + ";" + l.len + ";" + l.sent,
            "Z;7;SLF;AB;-1;5;1;2;3");
  // Empty columns are allowed as long as both bars are present.
  ASSERT_TRUE(TFirstIndex::GetLplStrInfo("\t7\tSLF\tab\t\t\t||", &l));
  EXPECT_EQ(l.sent, "");
  // One bar too few fails, and so does the next line, where a bar in place of a tab leaves a
  // column missing.
  EXPECT_FALSE(TFirstIndex::GetLplStrInfo("\t7\tSLF\tab\t-1\t5\t1|2", &l));
  EXPECT_FALSE(TFirstIndex::GetLplStrInfo("\t7\tSLF\tab\t-1\t5|1|2|3", &l));
}

// The document files of bulk documents: one record per parsed id, the
// empty stored record of 3 bytes, and a block of absent additional values
// like that of a list-mode document without header.
class BulkDocsTest : public test_util::FirstIndexFixture {};

TEST_F(BulkDocsTest, DocumentFiles) {
  Open({"SaveDocDateLoad=FALSE", "FEAT_HDR_INFO=100,D,d,0,,D", "FEAT_HDR_INFO=101,F,f,0,,F",
        "FEAT_HDR_INFO=102,L,l,0,,L", "FEAT_HDR_INFO=103,I,i,0,,I", "FEAT_HDR_INFO=104,S,s,0,,S"});
  fi_->AddZone("TITLE", "", "");
  Begin();
  // "007" and "7" are the same parsed id, so three lines make two documents. The id 3000000000
  // does not fit a signed 32-bit integer.
  dir_.Write("a.lpl",
             "\t007\tSLF\tA\t-1\t99\t1|1|1\n\t7\tSLF\tB\t-1\t99\t2|1|1\n"
             "\t3000000000\tSLF\tC\t-1\t99\t1|1|1\n");
  fi_->AddFileBulk(0, dir_ / "a.lpl");
  fi_->SaveTabDocs();
  fi_->EndPass();
  const std::string docs = core::testing::ReadFile(dir_ / "et1docs.dat");
  ASSERT_EQ(docs.size(), 2u * kDoc2Size);
  for (int i = 0; i < 2; ++i) {
    const idx::TDoc2 d = DecodeDoc2(docs.data() + i * kDoc2Size);
    EXPECT_EQ(d.DocId, i == 0 ? 7 : 3000000000);
    EXPECT_EQ(d.DocFilePos, 0);
    EXPECT_EQ(d.FileDataLen, 3);
    EXPECT_EQ(d.Index, 0);
  }
  EXPECT_EQ(core::testing::ReadFile(dir_ / "idx_docs_str.dat"), std::string(4, '\0'));
  const std::string shifts = core::testing::ReadFile(dir_ / "et1shift.dat");
  ASSERT_EQ(shifts.size(), 4u * kDocShiftInfoSize);  // two documents, two zones
  for (int i = 0; i < 4; ++i) {
    const TDocShiftInfo s = DecodeDocShiftInfo(shifts.data() + i * kDocShiftInfoSize);
    // Each entry starts 4 bytes after the one before, across both documents and both zones.
    EXPECT_EQ(s.Pos, 4 * i);
    EXPECT_EQ(s.Count, 1);
  }
  const std::string zones = core::testing::ReadFile(dir_ / "idx_shift_info.dat");
  ASSERT_EQ(zones.size(), 16u);
  EXPECT_EQ(core::DecodeFixed32(zones.data() + 4), 1u);
  // D, F, L, I, S absent, each with rank 99.
  const std::string dop = core::testing::ReadFile(dir_ / "et1_dop_doc_ind.dat");
  ASSERT_EQ(dop.size(), 2u * (9 + 9 + 9 + 5 + 5));
  double d = 0, f = 0;
  std::memcpy(&d, dop.data(), 8);
  std::memcpy(&f, dop.data() + 9, 8);
  EXPECT_EQ(d, 2958465.99999999);
  EXPECT_EQ(f, 1.7e308);
  EXPECT_EQ(core::DecodeFixed64(dop.data() + 18), static_cast<uint64_t>(INT64_MAX));
  EXPECT_EQ(core::DecodeFixed32(dop.data() + 27), 2147483647u);
  EXPECT_EQ(core::DecodeFixed32(dop.data() + 32), 0xFFFFFFFFu);
  for (size_t at : {8u, 17u, 26u, 31u, 36u}) EXPECT_EQ(static_cast<uint8_t>(dop[at]), 99) << at;
  const std::string loc = core::testing::ReadFile(dir_ / "et1_dop_doc.dat");
  ASSERT_EQ(loc.size(), 2u * kDocShiftInfoSize);
  // The second document's block begins right after the first one's 37 bytes.
  EXPECT_EQ(DecodeDocShiftInfo(loc.data() + kDocShiftInfoSize).Pos, 37);
}

}  // namespace
}  // namespace builder
