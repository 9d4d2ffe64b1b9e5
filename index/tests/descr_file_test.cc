/*
 * Checks how TDescrFile turns key=value text into flags, type tables and read masks. Input comes
 * either from a string list in memory together with a folder name, or from idx_descr.txt in a
 * folder whose path is passed. One test walks a full description field by field, a second runs a
 * table of masks, and the last covers the console warning and the errors thrown by the
 * constructor.
 */
#include "index/descr_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/console.h"
#include "core/errors.h"
#include "core/testing/temp_dir.h"

namespace idx {
namespace {

core::TStringList Lines(const std::string& text) {
  core::TStringList sl;
  sl.SetText(text);
  return sl;
}

TEST(DescrFileTest, ReadsABuilderWrittenDescription) {
  const core::testing::TempDir tmp;
  const std::string& path = tmp.path();
  core::TStringList sl = Lines(
      "VERSION=920170917\r\nMAX_DOC_ID=123456789012\r\nINDEX_SENT_PACK= 2 \r\nFEAT_TYPE_SIZE=2\r\n"
      "has_feat_sent=1\r\nHAS_FEAT_LEN=0\r\nHAS_FEAT_POS=1\r\nDOC_TEXT_IN_INDEX=1\r\n"
      "ZONE=0,TEXT\r\nZONE=1,TITLE\r\nZONE=5,TEXT\r\n"
      "CLASSES=1[news],2[blogs],7\r\nCLASSES=3\r\n"
      "DOC_DATA_FIELD=1,ZGL\r\nDOC_DATA_FIELD=2,SRC\r\n"
      "FEAT_TYPE=10,LEM,,\r\nFEAT_TYPE=30,SLF,,15\r\nFEAT_TYPE=80,RUBR\r\nFEAT_TYPE=101,DATE*HDR,"
      "D\r\n"
      "FEAT_TYPE=10,OTHER,MS,1\r\nUNKNOWN_KEY=kept\r\n");
  sl.SaveToFile(path + "/idx_descr.txt");
  TDescrFile d(path);
  EXPECT_EQ(920170917, d.Version());
  EXPECT_EQ(123456789012, d.MaxDocId());
  // The text has spaces on both sides of this 2, and they do not stop the conversion.
  EXPECT_EQ(2, d.IndexPack());
  EXPECT_TRUE(d.Has_Feat_Sent);  // names are matched without regard to case
  EXPECT_FALSE(d.Has_Feat_Len);
  EXPECT_TRUE(d.Has_Feat_Pos);
  EXPECT_FALSE(d.Has_Feat_Rank);  // absent: flag false, bit kept
  // The mask starts at 15, and HAS_FEAT_LEN=0 takes off 8, which leaves 7.
  EXPECT_EQ(7, d.DefFeatTypeRead);
  EXPECT_TRUE(d.DocTextInStrDat);
  EXPECT_TRUE(d.FileNameInStrDat);
  ASSERT_EQ(2, d.Zones.Count());  // the second TEXT line changes nothing
  EXPECT_EQ("TEXT", d.Zones[0]);
  EXPECT_EQ(0, d.Zones.Objects(0));
  EXPECT_EQ("TITLE", d.Zones[1]);
  // The entries without a bracketed name, 7 and the 3 of the second CLASSES line, do not appear.
  EXPECT_EQ((std::vector<int32_t>{1, 2}), d.DocClasses);
  ASSERT_EQ(2, d.DocDataFieldInfo.Count());
  // SRC comes before ZGL although it is second in the text: the list is ordered by name, and the
  // field number travels along as the object.
  EXPECT_EQ("SRC", d.DocDataFieldInfo[0]);
  EXPECT_EQ(2, d.DocDataFieldInfo.Objects(0));
  // The type arrays run in parallel, one position per type. The second line for type 10
  // (OTHER,MS,1) adds no entry and does not alter the first.
  EXPECT_EQ((std::vector<int32_t>{10, 30, 80, 101}), d.FeatTypes);
  EXPECT_EQ((std::vector<std::string>{"LEM", "SLF", "RUBR", "DATE*HDR"}), d.FeatTypeNames);
  EXPECT_EQ((std::vector<std::string>{"", "", "", "D"}), d.FeatTypeDopInd);
  EXPECT_EQ((std::vector<int32_t>{101}), d.HdrFeatTypes);
  // The per-type tables are indexed by the type number itself, so they need the highest number
  // plus one: 101 + 1 = 102.
  ASSERT_EQ(102u, d.ReadFeatTypeConf.size());
  EXPECT_TRUE(d.IsHdrFeatType[101]);
  EXPECT_FALSE(d.IsHdrFeatType[80]);
  EXPECT_EQ(7, d.ReadFeatTypeConf[10]);   // length bit already cleared
  EXPECT_EQ(15, d.ReadFeatTypeConf[30]);  // explicit override wins
  EXPECT_EQ(7, d.ReadFeatTypeConf[80]);
  // The result is a position in FeatTypes, not a type number, and -1 marks an unknown type.
  EXPECT_EQ(2, d.FeatTypeIndex(80));
  EXPECT_EQ(-1, d.FeatTypeIndex(81));
  EXPECT_EQ("kept", d.DescrSL.Values("UNKNOWN_KEY"));
}

TEST(DescrFileTest, DefaultsAndMasks) {
  struct Case {
    std::string text;
    // Expected DefFeatTypeRead. With both LEN and RANK set to 0 it is 15 - 8 - 1 = 6, while the
    // non-numeric HAS_FEAT_POS=x leaves its bit set.
    int32_t def_mask;
    // Expected table entry of type 10. Without a fourth value in its line it is the default mask
    // less the length bit, 15 - 8 = 7; an explicit 15 is taken as it stands.
    int32_t conf10;  // -1: no tables
    bool file_name_in_dat;
  } cases[] = {
      {"FEAT_TYPE_SIZE=2\n", 15, -1, true},
      {"FEAT_TYPE_SIZE=2\nFEAT_TYPE=10,LEM,,\n", 15, 7, true},
      {"FEAT_TYPE_SIZE=2\nFEAT_TYPE=10,LEM,,15\n", 15, 15, true},
      {"FEAT_TYPE_SIZE=2\nHAS_FEAT_LEN=0\nHAS_FEAT_RANK=0\nFEAT_TYPE=10,LEM\n", 6, 6, true},
      {"FEAT_TYPE_SIZE=2\nHAS_FEAT_POS=x\nHAS_LOAD_DOC_FILENAME=0\nFEAT_TYPE=10,LEM\n", 15, 7,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TDescrFile d(Lines(c.text), "dir");
    EXPECT_EQ(c.def_mask, d.DefFeatTypeRead);
    EXPECT_EQ(c.file_name_in_dat, d.FileNameInStrDat);
    if (c.conf10 < 0) {
      EXPECT_TRUE(d.ReadFeatTypeConf.empty());
      EXPECT_TRUE(d.IsHdrFeatType.empty());
    } else {
      EXPECT_EQ(c.conf10, d.ReadFeatTypeConf[10]);
    }
  }
}

TEST(DescrFileTest, WarningAndErrors) {
  // The text has no FEAT_TYPE_SIZE, so the index side of the message is blank against the 2 of the
  // search side.
  testing::internal::CaptureStdout();
  TDescrFile d(Lines("VERSION=1\n"), "/idx/0");
  EXPECT_EQ("Warning! FeatTypeIndex: ; FeatTypeSrch: 2; /idx/0\n",
            testing::internal::GetCapturedStdout());
  core::SetConsoleProgram(false);
  testing::internal::CaptureStdout();
  TDescrFile quiet(Lines("VERSION=1\n"), "/idx/0");
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  // The setting outlives the objects built under it, so it is put back for whatever runs next in
  // this process.
  core::SetConsoleProgram(true);

  EXPECT_THROW(TDescrFile(Lines("FEAT_TYPE_SIZE=2\nFEAT_TYPE=x,LEM\n"), "d"), core::ConvertError);
  EXPECT_THROW(TDescrFile(Lines("FEAT_TYPE_SIZE=2\nZONE=1\n"), "d"), core::ListError);
  // Types size the per-type tables: out-of-range numbers are refused.
  EXPECT_THROW(TDescrFile(Lines("FEAT_TYPE_SIZE=2\nFEAT_TYPE=2000000000,BIG\n"), "d"),
               core::CorruptionError);
  EXPECT_THROW(TDescrFile(Lines("FEAT_TYPE_SIZE=2\nFEAT_TYPE=-1,NEG\n"), "d"),
               core::CorruptionError);
  // 32000 is still accepted as a type, and a class number that does not convert is tolerated,
  // unlike the type number x above.
  EXPECT_NO_THROW(
      TDescrFile(Lines("FEAT_TYPE_SIZE=2\nFEAT_TYPE=32000,TOP\nCLASSES=x[bad],5[ok]\n"), "d"));
  EXPECT_THROW(TDescrFile("/nonexistent/index"), core::Exception);

  // An emptied file is damage, named, with nothing printed beside the error.
  const core::testing::TempDir tmp;
  Lines("").SaveToFile(tmp.path() + "/idx_descr.txt");
  testing::internal::CaptureStdout();
  try {
    TDescrFile empty(tmp.path());
    // ADD_FAILURE does not leave the test, so the capture started above is still collected below.
    ADD_FAILURE() << "no error";
  } catch (const core::CorruptionError& e) {
    EXPECT_NE(std::string(e.what()).find("idx_descr.txt\": it is empty"), std::string::npos);
  }
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

}  // namespace
}  // namespace idx
