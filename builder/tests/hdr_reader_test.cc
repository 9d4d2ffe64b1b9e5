/*
 * Feeds header lines and entity markup to a first-stage index and checks what reaches its files.
 * SetUp declares the types, starts a pass and opens one named document, so each test can add to
 * that document at once. Occurrences are read back from the position file through the fixture,
 * while document data and stored fields come back as byte strings that are compared with strings
 * built by hand. The last two tests leave the readers and check document slots, the data file and
 * how feature ids are given.
 */
#include <gtest/gtest.h>

#include "builder/first_index.h"
#include "builder/tests/first_index_fixture.h"
#include "core/coding.h"
#include "core/cp1251.h"
#include "index/pack_int.h"

namespace builder {
namespace {

using test_util::Join;

core::TStringList Lines(const std::string& text) {
  core::TStringList sl;
  sl.SetText(text);
  return sl;
}

class HdrReaderTest : public test_util::FirstIndexFixture {
 protected:
  void SetUp() override {
    Open({"FEAT_HDR_INFO=100,TITLE,title,0", "FEAT_HDR_INFO=101,TAGS,tags,1",
          "FEAT_HDR_INFO=102,AUTHOR,author,1", "FEAT_HDR_INFO=103,DATE,date,0,,D",
          "FEAT_HDR_INFO=104,SRC,src,0,,S", "FEAT_HDR_INFO=105,NUM,num,0,,I",
          "FEAT_HDR_INFO=106,VID,vid,0,,S,V", "HDR_DOC_FIELD=title", "HDR_DOC_FIELD=descr",
          "FEAT_FILE_INFO=200,PERSON,per,p", "FEAT_FILE_INFO=201,ORG,org,o,ANYORG,y",
          "SaveDocDateLoad=FALSE"});
    Begin();
    fi_->AddDoc(0, 1, 0);
    // Naming the slot makes it count; an unnamed one would be taken over by the next AddDoc.
    fi_->SetLastDocNamePath("a", "/d");
  }
  std::string dop_, fields_;
};

TEST_F(HdrReaderTest, FeaturesValuesAndStoredFields) {
  fi_->ProcHdrFile(
      1,
      Lines("title = First a\ntitle=b\ntags=x\ntags=y\nauthor_2=p\nauthor_3=q\nauthor_0=r\n"
            "date=31.12.2020 10:20:30\nvid=1234\ndescr=say \\\"Hi\\\"\\n\n=ignored\nnoequals\n"),
      0, &dop_, &fields_);
  // The second title is dropped and both tags are kept. A number after the underscore is the
  // position, with author_0 counted as 1. A date that parses adds four more features, for month,
  // day, hour and minute. The lines without a name or without an equals sign leave nothing, and
  // descr is a stored field but no feature.
  EXPECT_EQ(
      Join(Occurrences()),
      "100:FIRST A:1:1:1:99;101:X:1:1:1:99;101:Y:1:1:1:99;102:P:2:1:1:99;102:Q:3:1:1:99;"
      "102:R:1:1:1:99;103:31.12.2020 10:20:30:1:1:1:99;103:$M2020.12:1:1:1:99;"
      "103:$D2020.12.31:1:1:1:99;103:$H2020.12.31 10:1:1:1:99;103:$N2020.12.31 10:20:1:1:1:99;"
      "106:1234:1:1:1:99;");
  // date (8 + 1), src missing (-1, 99), num missing (max int, 99), vid 1234.
  std::string want;
  core::PutFloat64(&want, core::EncodeDateTime(2020, 12, 31, 10, 20, 30, 0));
  want.push_back(99);
  core::PutFixed32(&want, static_cast<uint32_t>(-1));
  want.push_back(99);
  core::PutFixed32(&want, 2147483647);
  want.push_back(99);
  core::PutFixed32(&want, 1234);
  want.push_back(99);
  EXPECT_EQ(dop_, want);
  // Stored fields: descr (1) unescaped, title (2) first line, case kept.
  std::string fields;
  // Each stored field is its number in the HDR_DOC_FIELD order, counted from 1, then its text with
  // a length. They follow the order of the numbers here.
  idx::PutPackInt(&fields, 1);
  idx::PutStrWithLenHBin(&fields, "say \"Hi\"\n");
  idx::PutPackInt(&fields, 2);
  idx::PutStrWithLenHBin(&fields, "First a");
  EXPECT_EQ(fields_, fields);
}

TEST_F(HdrReaderTest, BadValuesGiveDefaults) {
  fi_->ProcHdrFile(1, Lines("date=2020-1-31\nvid=abc\nnum=12\n"), 0, &dop_, &fields_);
  // The date that does not parse is still indexed as text, but without the derived $ features. The
  // vid that is no number leaves no occurrence at all.
  EXPECT_EQ(Join(Occurrences()), "103:2020-1-31:1:1:1:99;105:12:1:1:1:99;");
  std::string want;
  // A date that does not parse gets a large default instead of an error, so the data keeps its
  // fixed layout of 8 + 1 bytes for the date and 4 + 1 for each number.
  core::PutFloat64(&want, 2958465.99999999);
  want.push_back(99);
  core::PutFixed32(&want, static_cast<uint32_t>(-1));
  want.push_back(99);
  core::PutFixed32(&want, 12);
  want.push_back(99);
  core::PutFixed32(&want, static_cast<uint32_t>(-1));
  want.push_back(99);
  EXPECT_EQ(dop_, want);
  // Neither title nor descr is in the header, so nothing is stored, not even an empty entry.
  EXPECT_EQ(fields_, "");
}

TEST_F(HdrReaderTest, NdxEntities) {
  fi_->ProcNdxFile(
      1,
      Lines("junk\n<ndx>\n  <e id=\"5\" rank=\"70\" name=\"ivanov\"><doc_pos_sent>5|1, 9|2|3,x|1"
            "</doc_pos_sent></e>\n  <e rank=\"ab\" name=\"bad\"><doc_pos_sent>1|1</doc_pos_sent>\n"
            "  <e name=\"norank\"><doc_pos_sent>2|1|0</doc_pos_sent>\n"
            " <e name=\"onespace\"><doc_pos_sent>2|1</doc_pos_sent>\n"
            "</ndx>\n  <e name=\"after\"><doc_pos_sent>2|1</doc_pos_sent>\n"),
      0, 0);
  // A place reads position, sentence, length. A missing length and a length of 0 both become 1,
  // and x|1 is dropped while the rest of its list stays. A rank that is no number drops the
  // entity, a missing one means 99. Entities indented by one blank or standing after the closing
  // tag are passed over.
  EXPECT_EQ(Join(Occurrences()), "200:IVANOV:5:1:1:70;200:IVANOV:9:2:3:70;200:NORANK:2:1:1:99;");
}

TEST_F(HdrReaderTest, NdxOnlyAny) {
  fi_->ProcNdxFile(1,
                   Lines("<ndx>\n  <e id=\"5\" rank=\"70\" "
                         "name=\"x\"><doc_pos_sent>1|1,2|1,3|2</doc_pos_sent>\n</ndx>"),
                   1, 0);
  // ORG is declared with ANYORG and y, so the entity's own name is not written and each place goes
  // to ANYORG. The first place has rank 99, the later ones the entity's 70.
  EXPECT_EQ(Join(Occurrences()), "201:ANYORG:1:1:1:99;201:ANYORG:2:1:1:70;201:ANYORG:3:2:1:70;");
}

TEST_F(HdrReaderTest, DocumentSlotsAndData) {
  // The slot opened in SetUp is named; a second slot that is never named is
  // reused by the next AddDoc.
  fi_->SetLastDocTextByZone(std::string(1000, 'a'), 0, 1, 0);  // compresses
  fi_->SetLastDocTextByZone("ab", 1, 1, 7);                    // stays raw
  fi_->AddDoc(0, 2, 0);
  fi_->AddDoc(0, 3, 0);
  fi_->SetLastDocNamePath("c", "/d");
  EXPECT_EQ(fi_->DocCount(), 2);
  // The slot of document 2 was never named, so document 3 took it over and the count stays at two.
  EXPECT_EQ(fi_->GetDoc(1).DocId, 3);
  // The data file begins with one zero byte, so the first document starts at 1.
  EXPECT_EQ(fi_->GetDoc(0).StrDataPos, 1);
  const int64_t first_len = fi_->GetDoc(0).Len;
  fi_->EndPass();
  const std::string data = core::testing::ReadFile(dir_ / "idx_docs_str.dat");
  ASSERT_GT(data.size(), 10u);
  EXPECT_EQ(data[0], 0);
  EXPECT_EQ(data[1], 1);  // text
  EXPECT_EQ(data[2], 0);  // zone 0
  // An uncompressed item: the text mark 1, zone 1, two bytes of value 2, the characters as they
  // are, and the 7 passed in the call.
  const std::string raw_item = std::string("\x01\x01\x02\x02", 4) + "ab" + "\x07";
  EXPECT_NE(data.find(raw_item), std::string::npos);
  const std::string docs = core::testing::ReadFile(dir_ / "et1docs.dat");
  // Two records of 28 bytes each.
  ASSERT_EQ(docs.size(), 56u);
  const idx::TDoc2 d0 = DecodeDoc2(docs.data());
  const idx::TDoc2 d1 = DecodeDoc2(docs.data() + 28);
  EXPECT_EQ(d0.DocId, 1);
  EXPECT_EQ(d0.DocFilePos, 1);
  EXPECT_EQ(d0.FileDataLen, first_len);  // settled when the next slot was named
  // The documents lie one behind the other without a gap, and the last one ends where the file
  // ends.
  EXPECT_EQ(d1.DocFilePos, d0.DocFilePos + d0.FileDataLen);
  EXPECT_EQ(static_cast<int64_t>(data.size()), d1.DocFilePos + d1.FileDataLen);
  EXPECT_EQ(core::testing::ReadFile(dir_ / "et1shift.dat").size(), 40u);
  EXPECT_EQ(core::testing::ReadFile(dir_ / "et1_dop_doc.dat").size(), 40u);
}

TEST_F(HdrReaderTest, IdsOfNamesAndOfGivenIds) {
  // A name gets one id per type, whatever the position.
  EXPECT_EQ(fi_->AddLemPos("dom", 1, 1, 1, 0), fi_->AddLemPos("dom", 5, 1, 1, 0));
  const int32_t kw = fi_->AddFeatIdAndName(70, 5, "K");
  // The id given for a known name is ignored in both types. For type 20 the first given id is kept
  // as it is, here 5.
  EXPECT_EQ(fi_->AddFeatIdAndName(70, 9, "K"), kw);
  EXPECT_EQ(fi_->AddFeatIdAndName(20, 5, "T"), 5);
  EXPECT_EQ(fi_->AddFeatIdAndName(20, 9, "T"), 5);
  fi_->AddFeatPos("T", 20, 5, 1, 1, 1, 0, 0, 50);
  // A length above 255 is stored as 255.
  fi_->AddNameFeatPos("N", 60, 1, 1, 1, 0, 300, 50);
  // A name is cut to 32765 bytes, and a length of 0 stays 0 on this path, unlike in the entity
  // markup.
  fi_->AddNameFeatPos(std::string(40000, 'z'), 60, 2, 1, 1, 0, 0, 50);
  fi_->CreateTermIndex = false;
  fi_->AddTermPos(9, 1, 1, 1, 0, 1, 1);
  const std::string occ = Join(Occurrences());
  EXPECT_NE(occ.find("20:T:1:1:1:50;60:N:1:1:255:50;60:" + std::string(32765, 'z') + ":2:1:0:50;"),
            std::string::npos);
  // With CreateTermIndex off the term is not written. It would have shown as #9, since the table
  // has no name for it.
  EXPECT_EQ(occ.find("20:#9"), std::string::npos);
}

}  // namespace
}  // namespace builder
