#include <gtest/gtest.h>

#include "builder/first_index.h"
#include "builder/manual_thes_items.h"
#include "builder/pos_file_format.h"
#include "builder/tests/first_index_fixture.h"
#include "core/coding.h"
#include "core/cp1251.h"

namespace builder {
namespace {

using test_util::Join;

class PreReaderTest : public test_util::FirstIndexFixture {
 protected:
  void SetUp() override {
    Open({"FEAT_RUBR_INFO=300,R1,R1,1", "FEAT_RUBR_INFO=301,R2,R1,2", "FEAT_RUBR_INFO=302,R3,R1,0",
          "FEAT_FILE_INFO=200,PERSON,per,p,ANYPERSON,1", "FEAT_FILE_INFO=201,ORG,org,o,ANYORG,0",
          "SaveDocDateLoad=FALSE", "SaveDocSentFeatType=TRUE"});
    Begin();
  }
  // Reads text for a new document with both readers in turn; the
  // occurrences of each and the Zud reader's shift data.
  struct TBoth {
    std::string list, fast, shift_data;
  };
  TBoth Read(const std::string& text) {
    TBoth b;
    const size_t before = Occurrences().size();
    fi_->AddDoc(0, 1, 0);
    fi_->SetLastDocNamePath("a", "/d");
    fi_->ProcPreFileStr(1, text, fi_->ManualThesItems(), 0, 0);
    std::vector<std::string> all = Occurrences();
    b.list = Join(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()));
    fi_->AddDoc(0, 2, 0);
    fi_->SetLastDocNamePath("b", "/d");
    fi_->ProcPreFileStrFast(2, text, fi_->ManualThesItems(), 0, &b.shift_data, 0);
    std::vector<std::string> all2 = Occurrences();
    b.fast =
        Join(std::vector<std::string>(all2.begin() + static_cast<long>(all.size()), all2.end()));
    return b;
  }
  // Reads text for a new document as a worker reads ahead (planned, the
  // names the table holds found through its view, compacted) and records
  // it; its occurrences and the shift data.
  std::string ReadPlanned(const std::string& text, std::string* shift_data = nullptr,
                          TManualThesItems* items = nullptr) {
    const size_t before = Occurrences().size();
    fi_->AddDoc(0, 3, 0);
    fi_->SetLastDocNamePath("c", "/d");
    const TFirstIndex::TLinePlanner planner = fi_->Planner();
    TFirstIndex::TPreParsed parsed;
    TFirstIndex::ParsePre(text, 0, false, true, &parsed, &planner);
    std::string shifts;
    fi_->ApplyPre(3, parsed, items ? *items : fi_->ManualThesItems(), 0,
                  shift_data ? shift_data : &shifts);
    std::vector<std::string> all = Occurrences();
    return Join(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()));
  }
};

TEST_F(PreReaderTest, ReaderTable) {
  const std::string long_name(3000, 'a');
  const std::string huge_name(40000, 'b');
  struct Case {
    const char* name;
    std::string text;
    std::string list;
    std::string fast;  // "" = same as list
  } cases[] = {
      {"lemma line", "<index>\nz\tlem\tdom\t-1\t99\t5|1|2\n</index>\n", "10:DOM:5:2:0:0;", ""},
      {"marker with a blank is data", " <index>\nz\tLEM\tdom\t-1\t99\t5|1|2\n", "", ""},
      {"marker in capitals is data", "<INDEX>\nz\tLEM\tdom\t-1\t99\t5|1|2\n", "", ""},
      {"one bar: dropped", "<index>\nz\tLEM\tdom\t-1\t99\t5|1\n", "", ""},
      {"three bars: sentence -1", "<index>\nz\tLEM\tdom\t-1\t99\t5|1|2|7\n", "10:DOM:5:-1:0:0;",
       ""},
      {"unknown type dropped", "<index>\nz\tNOTYPE\tdom\t-1\t99\t5|1|2\n", "", ""},
      {"id 2^32+1", "<index>\nz\tTERM\tt\t4294967297\t50\t3|2|1\n", "20:T:3:1:2:50;",
       "20:T:3:1:2:50;"},
      {"rank 250 and -5", "<index>\nz\tTERM\tu\t7\t250\t3|1|1\nz\tTERM\tv\t8\t-5\t4|1|1\n",
       "20:U:3:1:1:250;20:V:4:1:1:251;", "20:U:3:1:1:100;20:V:4:1:1:100;"},
      {"name of 3000 bytes cut to 2048", "<index>\nz\tLEM\t" + long_name + "\t-1\t99\t1|1|1\n",
       "10:" + std::string(2048, 'A') + ":1:1:0:0;", ""},
      {"name over 32767 bytes", "<index>\nz\tLEM\t" + huge_name + "\t-1\t99\t1|1|1\n",
       "10:" + std::string(2048, 'B') + ":1:1:0:0;", ""},
      {"position -1 dropped", "<index>\nz\tLEM\tdom\t-1\t99\t-1|1|1\n", "", ""},
      {"CR endings", "<index>\rz\tLEM\tx\t-1\t99\t1|1|1\r</index>\r", "10:X:1:1:0:0;", ""},
      {"CR LF endings", "<index>\r\nz\tLEM\tx\t-1\t99\t1|1|1\r\n</index>\r\n", "10:X:1:1:0:0;", ""},
      {"no index section", "z\tLEM\tx\t-1\t99\t1|1|1\n", "", ""},
      {"double quote in a name", "<index>\nz\tLEM\ta\"b\t-1\t99\t1|1|1\n", "10:A&QUOT;B:1:1:0:0;",
       ""},
      {"rubric expansion", "<index>\nz\tRUBR\tr1/12.3 name\t77\t40\t2|1|1\n",
       "80:R1/12.3 NAME:2:1:1:40;300:12.3:2:1:1:40;301:NAME:2:1:1:40;302:12.3 NAME:2:1:1:40;", ""},
      {"rubric without code", "<index>\nz\tRUBR\tr1/\t78\t40\t2|1|1\n", "80:R1/:2:1:1:40;", ""},
      {"entity with catch-all only", "<index>\nz\tPERSON\tivanov\t-1\t70\t4|2|1\n",
       "200:ANYPERSON:4:1:2:99;", ""},
      {"entity and catch-all", "<index>\nz\tORG\t\t12\t70\t4|2|1\n",
       "201:12:4:1:2:70;201:ANYORG:4:1:2:99;", ""},
      {"sentence marks keep their length and rank",
       "<index>\nz\tSENT\tabz\t\t99\t1|21|1\nz\tSENT\t1\t\t300\t2|300|1\n",
       "2:ABZ:1:1:21:99;2:1:2:1:255:44;", "2:ABZ:1:1:21:99;2:1:2:1:255:100;"},
      {"Cyrillic upper-cased", "<index>\nz\tLEM\t" + core::Cp("дом") + "\t-1\t99\t1|1|1\n",
       "10:" + core::Cp("ДОМ") + ":1:1:0:0;", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read ahead before the list reader, most names are new to the table;
    // after it, all are found there.
    const std::string planned_new = ReadPlanned(c.text);
    const TBoth b = Read(c.text);
    EXPECT_EQ(b.list, c.list);
    EXPECT_EQ(b.fast, c.fast.empty() ? c.list : c.fast);
    EXPECT_EQ(planned_new, c.list);
    EXPECT_EQ(ReadPlanned(c.text), c.list);
  }
}

TEST_F(PreReaderTest, TextReadAheadRecordsTheListReadersShiftsAndIds) {
  // Offsets and index lines mixed, names repeated within the text, and a
  // name new to the table between names it holds: the ids are given in
  // text order, the offsets and shift data are the list reader's.
  const std::string text =
      "<shifts>\n1\t0\n2\t5\n2\t9\n3\t\t12\n</shifts>\n<index>\n"
      "z\tLEM\told\t-1\t99\t1|1|1\nz\tSLF\tnew\t-1\t99\t2|1|1\n"
      "z\tLEM\told\t-1\t99\t3|1|1\nz\tLEM\tnew\t-1\t99\t3|1|1\n"
      "z\tSLF\tnew\t-1\t99\t4|1|1\n</index>\n";
  fi_->AddDoc(0, 1, 0);
  fi_->SetLastDocNamePath("a", "/d");
  fi_->ProcPreFileStr(1, "<index>\nz\tLEM\told\t-1\t99\t1|1|1\n", fi_->ManualThesItems(), 0, 0);
  std::string list_data, planned_data;
  const std::string planned = ReadPlanned(text, &planned_data);
  EXPECT_EQ(planned, "10:OLD:1:1:0:0;30:NEW:2:1:0:0;10:OLD:3:1:0:0;10:NEW:3:1:0:0;30:NEW:4:1:0:0;");
  EXPECT_EQ(fi_->GetDocShift(1, 0).Count, 3);
  fi_->AddDoc(0, 2, 0);
  fi_->SetLastDocNamePath("b", "/d");
  fi_->ProcPreFileStr(2, text, fi_->ManualThesItems(), 0, 0, &list_data);
  EXPECT_EQ(planned_data, list_data);
  // OLD is 1, the names new to the table take 2 and 3 in text order, and
  // the list reader's document after it finds them all.
  std::vector<int32_t> ids;
  fi_->SavePoss(-1);
  const std::string bytes = core::testing::ReadFile(dir_ / "et1doc_feats.txt.z0");
  const char* p = bytes.data();
  std::vector<idx::TFeatPosInfo> group;
  while (p < bytes.data() + bytes.size() && DecodePosGroup(&p, bytes.data() + bytes.size(), &group))
    for (const idx::TFeatPosInfo& r : group) ids.push_back(r.FeatId);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 1, 2, 1, 3, 2, 1, 2, 1, 3, 2}));
  fi_->SaveShifts(0);
  const std::string shifts = core::testing::ReadFile(dir_ / "idx_shift_info.dat");
  std::vector<uint32_t> got;
  for (size_t i = 0; i + 4 <= shifts.size(); i += 4)
    got.push_back(core::DecodeFixed32(shifts.data() + i));
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 5, 7, 0, 5, 7}));
}

TEST_F(PreReaderTest, TextReadAheadMarksTheManualItemsItFinds) {
  // A manual keyword found in the text is marked, and so not added again
  // at position 1, also when a worker found its name in the table.
  core::TStringList ini;
  ini.Add("HDRManualKeyWordName=KW");
  TManualThesItems items(ini);
  const std::string text = "<index>\nz\tKEYWORD\tabc\t-1\t50\t3|1|1\n</index>\n";
  for (const char* when : {"name new to the table", "name in the table"}) {
    SCOPED_TRACE(when);
    items.LoadHdr(std::string_view("KW_1=abc\nKW_2=other"));
    EXPECT_EQ(ReadPlanned(text, nullptr, &items), "70:ABC:3:1:1:50;70:OTHER:1:1:1:99;");
  }
}

TEST_F(PreReaderTest, IdAboveTwoToThe32InTheZudReaderIsLookedUpByName) {
  const TBoth b = Read("<index>\nz\tKEYWORD\tk\t4294967297\t50\t3|1|1\n");
  // KEYWORD ids are synchronised: both readers give it a local id by name.
  EXPECT_EQ(b.list, "70:K:3:1:1:50;");
  EXPECT_EQ(b.fast, "70:K:3:1:1:50;");
}

TEST_F(PreReaderTest, SynchronisedTypesNeverTakeTheInputId) {
  // Two conjunction rubrics both arrive with id -1 and one with id 1, which
  // is the local id of another name: each must stay its own feature.
  fi_->AddDoc(0, 1, 0);
  fi_->SetLastDocNamePath("a", "/d");
  fi_->ProcPreFileStr(1,
                      "<index>\nz\tLEM\tfirst\t-1\t99\t1|1|1\nz\tRUBRCONJ\tc1\t-2\t50\t2|1|1\n"
                      "z\tRUBRCONJ\tc2\t-2\t50\t3|1|1\nz\tRUBRCONJ\tc3\t1\t50\t4|1|1\n",
                      fi_->ManualThesItems(), 0, 0);
  EXPECT_EQ(Join(Occurrences()), "10:FIRST:1:1:0:0;85:C1:2:1:1:50;85:C2:3:1:1:50;85:C3:4:1:1:50;");
  EXPECT_EQ(fi_->MaxFeat, 4);
}

TEST_F(PreReaderTest, ShiftsAndShiftData) {
  const TBoth b = Read("<shifts>\n1\t0\n2\t5\n2\t9\n3\t\t12\n</shifts>\n");
  std::string want;
  for (int v : {3, 0, 5, 7}) want.push_back(static_cast<char>(v));
  EXPECT_EQ(b.shift_data, want);
  EXPECT_EQ(fi_->GetDocShift(0, 0).Count, 3);
  EXPECT_EQ(fi_->GetDocShift(1, 0).Count, 3);
  fi_->SaveShifts(0);
  const std::string shifts = core::testing::ReadFile(dir_ / "idx_shift_info.dat");
  ASSERT_EQ(shifts.size(), 24u);  // three entries per reader
  std::vector<uint32_t> got;
  for (size_t i = 0; i < shifts.size(); i += 4)
    got.push_back(core::DecodeFixed32(shifts.data() + i));
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 5, 7, 0, 5, 7}));
}

TEST_F(PreReaderTest, ShiftLineWithoutTab) {
  const TBoth b = Read("<shifts>\n4\n</shifts>\n");
  EXPECT_EQ(b.shift_data, "");
  EXPECT_EQ(fi_->GetDocShift(0, 0).Count, 4);  // the list reader's count grew
  EXPECT_EQ(fi_->GetDocShift(1, 0).Count, 0);  // the Zud reader dropped the line
  const TBoth none = Read("<index>\nz\tLEM\tx\t-1\t99\t1|1|1\n");
  EXPECT_EQ(none.shift_data, "");
}

TEST(FirstIndexStatic, DateTable) {
  struct Case {
    const char* text;
    const char* want;  // yyyy-mm-dd hh:nn:ss, or "" for the default
  } cases[] = {
      {"31.12.2020 10:20:30", "2020-12-31 10:20:30"},
      {"31.12.2020 25:00:00", "2020-12-31 00:00:00"},
      {"2020/12/31", "2020-12-31 00:00:00"},
      {"2020-1-31", ""},
      {"2020-12-31T08:09:10", "2020-12-31 08:09:10"},
      {"31.02.2020", ""},
      {"3112.2020", ""},
      {"31.12-2020", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const core::TDateTime dt = TFirstIndex::Str2DateTime(c.text, -1);
    EXPECT_EQ(dt == -1 ? std::string() : core::FormatDateTime("yyyy-mm-dd hh:nn:ss", dt), c.want);
  }
  EXPECT_EQ(TFirstIndex::StrToFloatDef2("1 234,5", 0), 1234.5);
  EXPECT_EQ(TFirstIndex::StrToFloatDef2("1234.5", 0), 1234.5);
  EXPECT_EQ(TFirstIndex::StrToFloatDef2("1,234.5", -1), -1);
}

}  // namespace
}  // namespace builder
