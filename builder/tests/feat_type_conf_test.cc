/*
 * Builds the feature type table from settings lines and checks it from two sides: the answers of
 * its look-ups and the text of feat_types.dat, which its constructor writes to a temporary folder.
 * Declarations come as header, entity or rubricator lines, each with comma-separated fields, and
 * join the built-in types in one id space. The per-type vectors are indexed by type id. Refused
 * declarations make the constructor throw, so those tests also look at what was printed and
 * whether the file exists.
 */
#include "builder/feat_type_conf.h"

#include <gtest/gtest.h>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/testing/temp_dir.h"

namespace builder {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;

core::TStringList Ini(std::initializer_list<const char*> lines) {
  core::TStringList sl;
  for (const char* l : lines) sl.Add(l);
  return sl;
}

TEST(FeatTypeConf, BuiltInsAndFileWithoutSentence) {
  TempDir dir;
  // With both flags false neither the load date (id 1) nor SENT (id 2) is registered, so the file
  // starts at id 9.
  TFeatTypeConf conf(Ini({}), dir.path(), false, false);
  EXPECT_EQ(conf.GetFeatTypeId("LEM"), 10);
  EXPECT_EQ(conf.GetFeatTypeId("NOPE"), -1);
  EXPECT_EQ(conf.GetFeatTypeId("SENT"), -1);
  EXPECT_EQ(conf.MaxFeatTypeId(), 85);
  const std::string text = ReadFile(dir / "feat_types.dat");
  // A line holds the id, the name, the source, the data mark and a 0, parted by tabs. Built-in
  // types such as LEM leave the source and the mark empty, which gives the three tabs in a row.
  // Each of the two lines is 11 bytes, 22 together.
  EXPECT_EQ(text.substr(0, 22), "9\tTRGM\t\t\t0\n10\tLEM\t\t\t0\n");
  EXPECT_EQ(text.find("\n2\t"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 16), "85\tRUBRCONJ\t\t\t0\n");
  // Id 2 is a synchronised id whether SENT is registered or not.
  const std::vector<uint8_t> sync = conf.GetFeatTypeSync();
  // The vector is indexed by type id, so its size is the highest id plus one: 85 + 1.
  ASSERT_EQ(sync.size(), 86u);
  for (int id : {2, 10, 11, 12, 13, 14, 15, 16, 30, 70, 85}) EXPECT_EQ(sync[id], 1) << id;
  for (int id : {9, 20, 21, 40, 80}) EXPECT_EQ(sync[id], 0) << id;
}

TEST(FeatTypeConf, DeclarationsAndFileLines) {
  TempDir dir;
  // Each line tries one rule. TAGS asks for mark D together with flag 1, NOID has an empty id,
  // SHORT lacks its fourth field, LOWERKEY has its key in lower case, and three header types read
  // the same field "author". The rubricator name in Cyrillic is given in lower case, so that the
  // file and the look-up can be seen to treat case differently.
  TFeatTypeConf conf(
      Ini({"FEAT_HDR_INFO=100,AUTHOR,author,0,,S,1", "FEAT_HDR_INFO=101,TAGS,tags,1,,D",
           "FEAT_HDR_INFO=,NOID,noid,0", "FEAT_HDR_INFO=103,TITLE2,author,0,w,,Y",
           "FEAT_HDR_INFO=104,TITLE3,author,0,,,a", "FEAT_HDR_INFO=105,SHORT,x",
           "feat_hdr_info=106,LOWERKEY,x,0", "FEAT_FILE_INFO=200,PERSON,per,p,,,D",
           "FEAT_FILE_INFO=201,ORG,org,,any,y,Q", "FEAT_RUBR_INFO=0,\xf0\xf3\xe1,pre",
           "FEAT_RUBR_INFO=300,Geo,g,2"}),
      dir.path(), true, true);
  const std::string text = ReadFile(dir / "feat_types.dat");
  // Ascending ids: the rubricator declared with id 0 comes first.
  EXPECT_EQ(text.substr(0, 51),
            "0\t\xf0\xf3\xe1\tRUBR\t\t0\n1\tINDEX_LOAD_DATE\tHDR\tD\t0\n2\tSENT\t\t\t0\n");
  for (const char* line :
       {"100\tAUTHOR\tHDR\tS\t0\n", "101\tTAGS\tHDR\t\t0\n", "102\tNOID\tHDR\t\t0\n",
        "200\tPERSON\tNDX\tMS\t0\n", "201\tORG\tNDX\t\t0\n", "300\tGeo\tRUBR\t\t0\n",
        "0\t\xf0\xf3\xe1\tRUBR\t\t0\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // A header line with three fields is skipped without an error, and so is one whose key is not in
  // upper case.
  EXPECT_EQ(text.find("SHORT"), std::string::npos);
  EXPECT_EQ(text.find("LOWERKEY"), std::string::npos);

  // The load date type takes header index 0 here, so the declared ones start at 1. Five declared
  // lines were accepted, which makes six with it.
  EXPECT_EQ(conf.HdrFeatCheckHdrBegNum(), 1);
  ASSERT_EQ(conf.HdrFeatCnt(), 6);
  const THdrFeat& author = conf.GetHdrFeat(1);
  EXPECT_EQ(author.DopInd, "S");
  EXPECT_FALSE(author.SavePoss);
  const THdrFeat& tags = conf.GetHdrFeat(2);
  // The mark D of the TAGS line is dropped: its fourth field is 1, and AUTHOR with 0 there keeps
  // its S.
  EXPECT_EQ(tags.DopInd, "");
  EXPECT_TRUE(tags.SavePoss);
  EXPECT_EQ(conf.GetHdrFeat(3).FeatType, 102);  // max id + 1 at that moment
  EXPECT_EQ(conf.GetHdrFeat(4).SyncName, 'Y');
  EXPECT_TRUE(conf.GetHdrFeat(4).SaveRank);
  EXPECT_EQ(conf.GetHdrFeat(5).SyncName, '1');  // "a" keeps the default
  // Three types read "author": records 1, then the newest after the first.
  int32_t data = 0;
  EXPECT_EQ(conf.GetHdrFieldIndex("author", &data), 1);
  // No data fields were loaded, so there is no position to report, although the field itself is
  // found.
  EXPECT_EQ(data, -1);
  // Each later type is linked in right behind the first one. TITLE2 (4) gives 1, 4; then TITLE3
  // (5) gives 1, 5, 4, and -1 ends the chain.
  EXPECT_EQ(conf.GetHdrFeat(1).PrevHdrFieldUse, 5);
  EXPECT_EQ(conf.GetHdrFeat(5).PrevHdrFieldUse, 4);
  EXPECT_EQ(conf.GetHdrFeat(4).PrevHdrFieldUse, -1);
  EXPECT_EQ(conf.GetHdrFieldIndex("unknown", &data), -1);

  ASSERT_EQ(conf.FileFeatCnt(), 2);
  EXPECT_EQ(conf.GetFileFeat(0).DopInd, "MS");
  EXPECT_EQ(conf.GetFileFeat(1).DopInd, "");
  EXPECT_TRUE(conf.GetFileFeat(1).UseOnlyAny);
  // Turns a type id into an index among the entity types; 100 is a header type and gives -1.
  EXPECT_EQ(conf.FullFeatList2FileFeatIndex(201), 1);
  EXPECT_EQ(conf.FullFeatList2FileFeatIndex(100), -1);

  ASSERT_EQ(conf.GetRubricatorFeatInfoCount(), 2);
  EXPECT_EQ(conf.GetRubricatorFeatInfoId(0), 0);
  // The rubricator list holds name and prefix in upper case, while feat_types.dat above keeps the
  // name as it was declared.
  EXPECT_EQ(conf.GetRubricatorFeatInfoName(0), "\xd0\xd3\xc1");
  EXPECT_EQ(conf.GetRubricatorFeatInfoPrefix(0), "PRE");
  EXPECT_EQ(conf.GetRubricatorFeatInfoType(1), 2);
  EXPECT_EQ(conf.GetRubricatorFeatInfoName(1), "GEO");

  const std::vector<uint8_t> sync = conf.GetFeatTypeSync();
  EXPECT_EQ(sync[1], 1);
  EXPECT_EQ(sync[100], 1);
  // TITLE2 was declared with Y and ORG with Q, and neither is synchronised; AUTHOR with 1 and
  // PERSON with D are.
  EXPECT_EQ(sync[103], 0);
  EXPECT_EQ(sync[200], 1);
  EXPECT_EQ(sync[201], 0);

  const std::vector<bool> len = conf.GetFeatTypeSaveLen(true);
  EXPECT_FALSE(len[10]);
  EXPECT_FALSE(len[30]);
  EXPECT_FALSE(len[100]);
  // Among the declared types, the entity type keeps a length and the header type AUTHOR does not.
  EXPECT_TRUE(len[200]);
  EXPECT_TRUE(len[150]);  // unused ids are true
  EXPECT_FALSE(conf.GetFeatTypeSaveLen(false)[9]);
  // TAGS has flag 1 in its fourth field and keeps positions; AUTHOR has 0 and does not.
  EXPECT_TRUE(conf.GetFeatTypeSavePos(true)[101]);
  EXPECT_FALSE(conf.GetFeatTypeSavePos(true)[100]);
  // The w in the fifth field of TITLE2 turns rank saving on for id 103.
  EXPECT_TRUE(conf.GetFeatTypeSaveRank(true)[103]);
  EXPECT_FALSE(conf.GetFeatTypeSaveRank(true)[100]);
  // Keeping positions does not bring the sentence with it: TAGS saves the one but not the other.
  EXPECT_FALSE(conf.GetFeatTypeSaveSent(true)[101]);
  EXPECT_TRUE(conf.GetFeatTypeSaveSent(true)[200]);
}

// A name may be given twice under different ids, unlike an id. The look-up then answers with the
// later registration, here the entity type.
TEST(FeatTypeConf, LastRegisteredNameWins) {
  TempDir dir;
  TFeatTypeConf conf(Ini({"FEAT_HDR_INFO=100,PERSON,p,0", "FEAT_FILE_INFO=200,PERSON,per,"}),
                     dir.path(), false, false);
  EXPECT_EQ(conf.GetFeatTypeId("PERSON"), 200);
}

TEST(FeatTypeConf, TypeOfATextIsTheTypeOfItsUpperCase) {
  // The type of a line's type text, as the name look-up of its upper case
  // gives it: every type name registered (built-in or declared, a name
  // given twice, names with lower-case letters, a blank or a Cyrillic
  // letter), its case variants, unknown and long texts.
  TempDir dir;
  // 70 characters, so that a declared name is longer than the 64 and 65 character texts tried
  // below.
  const std::string long_name(70, 'L');
  const std::string ini_long = "FEAT_HDR_INFO=110," + long_name + ",long,0";
  TFeatTypeConf conf(Ini({"FEAT_HDR_INFO=100,PERSON,p,0", "FEAT_FILE_INFO=200,PERSON,per,",
                          "FEAT_HDR_INFO=101,Mixed,m,0", "FEAT_HDR_INFO=102, SPACED ,s,0",
                          "FEAT_RUBR_INFO=300,\xf0\xf3\xe1,pre",
                          "FEAT_RUBR_INFO=301,\xd0\xd3\xc1,pre2", ini_long.c_str()}),
                     dir.path(), true, true);
  std::vector<std::string> texts = {"",
                                    "x",
                                    "NOPE",
                                    "LEM ",
                                    " LEM",
                                    "le m",
                                    "\xf0\xf3\xe1",
                                    long_name + "x",
                                    std::string(64, 'Q'),
                                    std::string(65, 'q'),
                                    std::string("LEM\0", 4)};
  // Adds each registered name in three spellings, so a type that joins the table is tested without
  // a change here.
  for (int i = 0; i < conf.FeatTypeSyncList.Count(); ++i) {
    const std::string& line = conf.FeatTypeSyncList[i];
    const size_t a = line.find('\t'), b = line.find('\t', a + 1);
    // The name lies between the first two tabs. In a line that begins with 10, tab, LEM, tab, a is
    // 2 and b is 6, which leaves 3 characters.
    const std::string name = line.substr(a + 1, b - a - 1);
    texts.push_back(name);
    texts.push_back(core::AnsiLowerCaseN(name));
    std::string mixed = name;
    // Lowers every second character from the first on: PERSON becomes pErSoN.
    for (size_t k = 0; k < mixed.size(); k += 2)
      mixed[k] = static_cast<char>(core::LowerCp1251(static_cast<unsigned char>(mixed[k])));
    texts.push_back(mixed);
  }
  int found = 0;
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    // The slow way is the reference: make the upper case first, then look the name up exactly.
    const int32_t want = conf.GetFeatTypeId(core::AnsiUpperCaseN(t));
    EXPECT_EQ(conf.GetFeatTypeIdOfText(t), want);
    // Counts the texts that have a type. Without it the loop would also pass if both look-ups
    // answered -1 throughout.
    found += want >= 0;
  }
  EXPECT_EQ(conf.GetFeatTypeIdOfText("person"), 200);
  EXPECT_EQ(conf.GetFeatTypeIdOfText("lem"), 10);
  // Both spellings are registered, 300 in lower case and 301 in upper case. The text is raised
  // first, so it meets 301.
  EXPECT_EQ(conf.GetFeatTypeIdOfText("\xf0\xf3\xe1"), 301);
  EXPECT_EQ(conf.GetFeatTypeIdOfText(long_name), 110);
  // A name registered with lower-case letters cannot be reached by text: "Mixed" is looked up as
  // "MIXED", which nobody registered.
  EXPECT_EQ(conf.GetFeatTypeIdOfText("Mixed"), -1);
  EXPECT_GT(found, 60);
}

// Ids outside the allowed range and ids already taken stop the constructor, and the error repeats
// the whole settings line. A taken id also prints a line with id, name and source; a range error
// prints nothing, shown by an empty printed field. Id 0 is refused for an entity, while a
// rubricator may have it.
TEST(FeatTypeConf, RefusedDeclarations) {
  struct Case {
    const char* name;
    const char* line;
    const char* error;
    const char* printed;
  } cases[] = {
      {"duplicate id", "FEAT_HDR_INFO=10,AUTHOR,author,0",
       "ERROR INI FEAT TYPE: FEAT_HDR_INFO=10,AUTHOR,author,0", "FeatTypeDuplicate: 10 AUTHOR*HDR"},
      {"id 32001", "FEAT_HDR_INFO=32001,BIG,big,0",
       "ERROR INI FEAT TYPE: FEAT_HDR_INFO=32001,BIG,big,0", ""},
      {"entity id 0", "FEAT_FILE_INFO=0,ZERO,z,", "ERROR INI FEAT TYPE: FEAT_FILE_INFO=0,ZERO,z,",
       ""},
      {"entity duplicate id", "FEAT_FILE_INFO=85,X,x,",
       "ERROR INI FEAT TYPE: FEAT_FILE_INFO=85,X,x,", "FeatTypeDuplicate: 85 X*NDX"},
      {"rubricator above 32000", "FEAT_RUBR_INFO=40000,R,p",
       "ERROR INI RUBR-FEAT TYPE: FEAT_RUBR_INFO=40000,R,p", ""},
      {"rubricator duplicate", "FEAT_RUBR_INFO=80,R,p",
       "ERROR INI RUBR-FEAT TYPE: FEAT_RUBR_INFO=80,R,p", "FeatTypeDuplicate: 80 R*RUBR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ::testing::internal::CaptureStdout();
    try {
      TFeatTypeConf conf(Ini({c.line}), dir.path(), false, false);
      ADD_FAILURE() << "no error";
    } catch (const core::Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, *c.printed ? std::string(c.printed) + "\n" : std::string());
    // The error comes before the file is written, so no partial table is left behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "feat_types.dat"));
  }
}

TEST(FeatTypeConf, SecondNamelessTypeOfOneNameIsADuplicate) {
  TempDir dir;
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(TFeatTypeConf(Ini({"FEAT_HDR_INFO=,A,a,0", "FEAT_HDR_INFO=,A,b,0"}), dir.path(),
                             false, false),
               core::Exception);
  // The message shows -1, the value of an empty id, and not a number the table would have
  // assigned. The different header fields a and b do not tell the two types apart.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "FeatTypeDuplicate: -1 A*HDR\n");
}

// A field listed twice keeps its first place: title is 0, not 2, and author stays 1. The place is
// reported through the pointer even when the field has no header type and the result is -1, as
// with title.
TEST(FeatTypeConf, DataFieldsKeepTheirFirstPosition) {
  TempDir dir;
  TFeatTypeConf conf(Ini({"FEAT_HDR_INFO=100,AUTHOR,author,0"}), dir.path(), false, false);
  core::TStringList fields;
  for (const char* f : {"title", "author", "title"}) fields.Add(f);
  conf.LoadHdrDataField(fields);
  int32_t data = 0;
  EXPECT_EQ(conf.GetHdrFieldIndex("title", &data), -1);
  EXPECT_EQ(data, 0);
  EXPECT_EQ(conf.GetHdrFieldIndex("author", &data), 0);
  EXPECT_EQ(data, 1);
}

}  // namespace
}  // namespace builder
