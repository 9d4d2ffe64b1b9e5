/*
 * Feeds small pre-index texts through the list reader (ProcPreFileStr), the Zud reader
 * (ProcPreFileStrFast) and the read-ahead pair ParsePre and ApplyPre, and compares the
 * occurrences, ids, offsets and shift data that come out. The fixture's helpers each add a
 * document, name it and then read into it. Documents pile up in the one index a test opens, so a
 * helper takes only the occurrences added since its start. The name table carries over in the same
 * way, so the order of reads decides whether a name is new or found, and several tests depend on
 * that order. The last test needs no index and checks static date and number parsing.
 */
#include <gtest/gtest.h>

#include "builder/first_index.h"
#include "builder/manual_thes_items.h"
#include "builder/pos_file_format.h"
#include "builder/tests/first_index_fixture.h"
#include "core/coding.h"
#include "core/cp1251.h"
#include "core/testing/temp_dir.h"
#include "index/compress.h"
#include "index/pack_int.h"

namespace builder {
namespace {

using test_util::Join;

class PreReaderTest : public test_util::FirstIndexFixture {
 protected:
  void SetUp() override {
    // The last field of a rubric entry picks the part it receives: for "r1/12.3 name", R1 (1) gets
    // "12.3", R2 (2) gets "NAME" and R3 (0) gets both. For an entity entry, 1 records the
    // catch-all name alone, as PERSON does, and 0 records the entity as well, as ORG does.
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
    // Occurrences() returns everything recorded so far, so this count marks where the list
    // reader's share begins; all.size() later does the same for the Zud reader.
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
    // The third argument selects the list reader's rules (false) over the Zud reader's, and the
    // fourth asks for shift data. Parsing only fills the parsed structure; the document gets its
    // occurrences from ApplyPre below.
    TFirstIndex::ParsePre(text, 0, false, true, &parsed, &planner);
    std::string shifts;
    fi_->ApplyPre(3, parsed, items ? *items : fi_->ManualThesItems(), 0,
                  shift_data ? shift_data : &shifts);
    std::vector<std::string> all = Occurrences();
    return Join(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()));
  }
};

// Expected strings read type:NAME:position:sentence:length:rank, while the last input field is
// position|length|sentence. So a TERM line with rank 50 and 3|2|1 gives 20:T:3:1:2:50, and a LEM
// line with 5|1|2 gives 10:DOM:5:2:0:0, since lemmas record neither length nor rank here.
TEST_F(PreReaderTest, ReaderTable) {
  // Both long names must end at 2048 bytes; the second also exceeds 32767, the largest signed
  // 16-bit length.
  const std::string long_name(3000, 'a');
  const std::string huge_name(40000, 'b');
  struct Case {
    const char* name;
    std::string text;
    std::string list;
    // The readers part ways on ranks out of range. The list reader keeps the low byte, so 300
    // becomes 44 (300 - 256) and -5 becomes 251, while the Zud reader stores 100 for 250, 300 and
    // -5 alike. A sentence length of 300 is capped at 255 by both.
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
    // Because an empty fast stands for "same as list", this table cannot express a line that the
    // list reader keeps and the Zud reader drops.
    EXPECT_EQ(b.fast, c.fast.empty() ? c.list : c.fast);
    // Planned reads are held to the list reader's result, not the Zud reader's, because
    // ReadPlanned parses with the fast flag off.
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
  // Gives OLD the id 1 before ReadPlanned takes its planner, so that the text below mixes a found
  // name with new ones.
  fi_->ProcPreFileStr(1, "<index>\nz\tLEM\told\t-1\t99\t1|1|1\n", fi_->ManualThesItems(), 0, 0);
  std::string list_data, planned_data;
  const std::string planned = ReadPlanned(text, &planned_data);
  // NEW occurs under SLF (30) and LEM (10), which makes two features with separate ids, although
  // the name is the same.
  EXPECT_EQ(planned, "10:OLD:1:1:0:0;30:NEW:2:1:0:0;10:OLD:3:1:0:0;10:NEW:3:1:0:0;30:NEW:4:1:0:0;");
  // GetDocShift counts documents in the order they were added, not by id: the planned document has
  // id 3 but stands at place 1.
  EXPECT_EQ(fi_->GetDocShift(1, 0).Count, 3);
  fi_->AddDoc(0, 2, 0);
  fi_->SetLastDocNamePath("b", "/d");
  fi_->ProcPreFileStr(2, text, fi_->ManualThesItems(), 0, 0, &list_data);
  EXPECT_EQ(planned_data, list_data);
  // OLD is 1, the names new to the table take 2 and 3 in text order, and
  // the list reader's document after it finds them all.
  std::vector<int32_t> ids;
  // The position records have to be written out before the file can be read back below.
  fi_->SavePoss(-1);
  const std::string bytes = core::testing::ReadFile(dir_ / "et1doc_feats.txt.z0");
  const char* p = bytes.data();
  std::vector<idx::TFeatPosInfo> group;
  while (p < bytes.data() + bytes.size() && DecodePosGroup(&p, bytes.data() + bytes.size(), &group))
    for (const idx::TFeatPosInfo& r : group) ids.push_back(r.FeatId);
  // The first 1 is the opening document's OLD. Then 1, 2, 1, 3, 2 appears twice, once for the
  // planned document and once for the list reader's: OLD, SLF NEW, OLD, LEM NEW, SLF NEW.
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 1, 2, 1, 3, 2, 1, 2, 1, 3, 2}));
  fi_->SaveShifts(0);
  const std::string shifts = core::testing::ReadFile(dir_ / "idx_shift_info.dat");
  std::vector<uint32_t> got;
  for (size_t i = 0; i + 4 <= shifts.size(); i += 4)
    got.push_back(core::DecodeFixed32(shifts.data() + i));
  // Entries are differences between successive offsets: 0, then 5 - 0 = 5, then 12 - 5 = 7. The
  // repeated position 2 with offset 9 adds no entry, and the opening document has no shifts, so
  // only two groups of three appear.
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 5, 7, 0, 5, 7}));
}

TEST_F(PreReaderTest, TextReadAheadMarksTheManualItemsItFinds) {
  // A manual keyword found in the text is marked, and so not added again
  // at position 1, also when a worker found its name in the table.
  core::TStringList ini;
  // Makes KW the prefix of the header keys that carry manual keywords, here KW_1 and KW_2.
  ini.Add("HDRManualKeyWordName=KW");
  TManualThesItems items(ini);
  const std::string text = "<index>\nz\tKEYWORD\tabc\t-1\t50\t3|1|1\n</index>\n";
  for (const char* when : {"name new to the table", "name in the table"}) {
    SCOPED_TRACE(when);
    // Loaded again on each pass so that the marks set by the previous text do not carry over.
    items.LoadHdr(std::string_view("KW_1=abc\nKW_2=other"));
    // ABC keeps the position 3 and rank 50 of its line, while OTHER, absent from the text, is
    // added at position 1 with rank 99.
    EXPECT_EQ(ReadPlanned(text, nullptr, &items), "70:ABC:3:1:1:50;70:OTHER:1:1:1:99;");
  }
}

TEST_F(PreReaderTest, IdAboveTwoToThe32InTheZudReaderIsLookedUpByName) {
  // 4294967297 is 2^32 + 1, which would turn into the plausible id 1 if it were cut to 32 bits.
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
  // FIRST and the three rubrics make four ids. Taking the input ids would join C1 with C2 through
  // their shared -2, and C3 with FIRST through 1.
  EXPECT_EQ(fi_->MaxFeat, 4);
}

TEST_F(PreReaderTest, ShiftsAndShiftData) {
  const TBoth b = Read("<shifts>\n1\t0\n2\t5\n2\t9\n3\t\t12\n</shifts>\n");
  std::string want;
  // Shift data starts with the highest position, 3, followed by the offset differences 0, 5 and 7;
  // values this small pack into one byte each.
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
  // A line without an offset yields no difference, so there is nothing to store, not even the
  // highest position.
  EXPECT_EQ(b.shift_data, "");
  EXPECT_EQ(fi_->GetDocShift(0, 0).Count, 4);  // the list reader's count grew
  EXPECT_EQ(fi_->GetDocShift(1, 0).Count, 0);  // the Zud reader dropped the line
  const TBoth none = Read("<index>\nz\tLEM\tx\t-1\t99\t1|1|1\n");
  EXPECT_EQ(none.shift_data, "");
}

// What planning each line ParsePre reads, LookUp and Compact make of a
// text (the read-ahead's way before it read the lines in place).
TFirstIndex::TPreParsed PlannedFromReadLines(std::string_view text, bool fast, bool with_shift_data,
                                             const TFirstIndex::TLinePlanner& planner) {
  TFirstIndex::TPreParsed p;
  // Without a planner the parse keeps each line as read, which lets planning, lookup and
  // compaction run below as separate passes.
  TFirstIndex::ParsePre(text, 7, fast, with_shift_data, &p);
  // Only steps whose Word is 0 are planned; the others keep the plan they came with.
  for (TFirstIndex::TPreParsed::TStep& step : p.Steps)
    if (step.Word == 0) planner.Plan(step.Line, &step.Plan);
  p.Planned = true;
  planner.LookUp(&p);
  TFirstIndex::Compact(&p);
  // Stored shifts are the packed highest position followed by the differences, compressed only if
  // that is shorter. With no differences they stay empty, even when shift data was asked for.
  if (with_shift_data && !p.Deltas.empty()) {
    std::string shifts;
    idx::PutPackInt32(&shifts, p.MaxPos);
    shifts += p.Deltas;
    p.StoredShifts = idx::CompressIfShorter(shifts);
  }
  return p;
}

void ExpectSameParse(const TFirstIndex::TPreParsed& got, const TFirstIndex::TPreParsed& want) {
  EXPECT_EQ(got.Planned, want.Planned);
  EXPECT_EQ(got.MaxPos, want.MaxPos);
  EXPECT_EQ(got.Offsets, want.Offsets);
  EXPECT_EQ(got.Deltas, want.Deltas);
  EXPECT_EQ(got.StoredShifts, want.StoredShifts);
  // The loop indexes both lists by the size of got, so unequal sizes must stop here. The assertion
  // leaves only this function, and the calling test goes on with its next combination.
  ASSERT_EQ(got.Occs.size(), want.Occs.size());
  for (size_t i = 0; i < got.Occs.size(); ++i) {
    SCOPED_TRACE("occurrence " + std::to_string(i));
    const auto& a = got.Occs[i];
    const auto& b = want.Occs[i];
    EXPECT_EQ(std::tie(a.Step, a.Id, a.Pos, a.Sent, a.Tp, a.Len, a.Rank),
              std::tie(b.Step, b.Id, b.Pos, b.Sent, b.Tp, b.Len, b.Rank));
  }
  ASSERT_EQ(got.Steps.size(), want.Steps.size());
  for (size_t i = 0; i < got.Steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const auto& a = got.Steps[i];
    const auto& b = want.Steps[i];
    EXPECT_EQ(std::tie(a.Line.ft, a.Line.name, a.Line.id, a.Line.rank, a.Line.pos, a.Line.len,
                       a.Line.sent, a.Offset, a.Word),
              std::tie(b.Line.ft, b.Line.name, b.Line.id, b.Line.rank, b.Line.pos, b.Line.len,
                       b.Line.sent, b.Offset, b.Word));
    EXPECT_EQ(std::tie(a.Plan.Tp, a.Plan.Bucket, a.Plan.Id, a.Plan.Key),
              std::tie(b.Plan.Tp, b.Plan.Bucket, b.Plan.Id, b.Plan.Key));
  }
}

TEST_F(PreReaderTest, ReadingLinesInPlaceGivesWhatPlanningTheReadLinesGives) {
  // Real pre-index texts of the pipeline and malformed lines of every
  // field; each read with names new to the table, found in it, and with
  // no view of the table, by both readers, with and without shift data.
  std::vector<std::string> texts;
  for (const char* name : {"fortunes.pre", "nologin.pre", "upload.pre"})
    texts.push_back(core::testing::ReadFile(std::string(VOSTREL_SOURCE_DIR) +
                                            "/pipeline/testdata/golden/" + name));
  // Used whole, this name overruns the 2048-byte limit. Its first 2047 bytes followed by a double
  // quote make the six-byte &quot; straddle the cut.
  const std::string long_name(3000, 'n');
  // Numbers come with signs, leading blanks, letters and values just past 32 bits, such as
  // 2147483648 (2^31). Sections are also opened inside one another, left and entered again, and
  // the last line has no line end.
  texts.push_back(
      "<shifts>\n1\t0\n+2\t5\n 3\t9\n4\t\t\t12\n5\t-1\n6\tx\n7\n\n8\t 20\n9\t+21\n10\t2147483648\n"
      "2147483648\t5\n11\t30\r\n12\t31\r13\t32\n</shifts>\n"
      "<index>\n"
      "z\tLEM\tdom\t\t99\t5|1|2\n"
      "z\tlem\tDom\t\t99\t6|1|2\n"
      "z\tLeM\tdOm\t-1\t99\t7|1|2\n"
      "\tSLF\t\t\t\t||\n"
      "z\tSLF\tx\t\t99\t8|1|2|3\tmore\tfields\n"
      "z\tSLF\tx\t\t99\t8\t1|2|3\n"
      "z\tSLF\tx\t\t99\t8|1\n"
      "z\tSLF\tx\t\t99\n"
      "z\tSLF\n"
      "no tabs at all\n"
      "z\tTERM\tt\t4294967297\t50\t3|2|1\n"
      "z\tTERM\tt\t+12\t50\t3|2|1\n"
      "z\tTERM\tt\t 12\t50\t3|2|1\n"
      "z\tTERM\tt\t007\t-5\t3|2|1\n"
      "z\tTERM\tt\t99999999999999999999\t300\t3|2|1\n"
      "z\tTERM\tt\t-3\t2147483648\t3|2|1\n"
      "z\tTERM\tt\tx1\t50\t+3|2|1\n"
      "z\tKEYWORD\tkw\t\t50\t4|1|1\n"
      "z\tKEYWORD\tkw\t12\t50\t4|1|1\n"
      "z\tRUBR\tr1/12.3 name\t77\t40\t2|1|1\n"
      "z\tPERSON\tivanov\t\t70\t4|2|1\n"
      "z\tORG\t\t12\t70\t4|2|1\n"
      "z\tSENT\tabz\t\t99\t1|300|1\n"
      "z\tNOTYPE\tdom\t\t99\t5|1|2\n"
      "z\tLEM\tdom\t\t99\t-1|1|2\n"
      "z\tLEM\tdom\t\t99\t|1|2\n"
      "z\tLEM\tdom\t\t99\t5||\n"
      "z\tLEM\ta\"b\"\t\t99\t5|1|2\n"
      "z\tLEM\t" +
      long_name +
      "\t\t99\t5|1|2\n"
      "z\tLEM\t" +
      long_name.substr(0, 2047) +
      "\"\t\t99\t5|1|2\n"
      "z\tLEM\t" +
      core::Cp("ёлка Дом") +
      "\t\t99\t9|1|2\n"
      "<shifts>\n"
      "20\t40\n"
      "z\tLEM\tboth\t\t99\t9|1|2\n"
      "</index>\n"
      "z\tLEM\tafter\t\t99\t9|1|2\n"
      "21\t41\n"
      "<index>\nz\tLEM\tlast\t\t99\t1|1|1");
  // The explicit length keeps the NUL in the middle and drops only the literal's terminator;
  // building the string from the pointer alone would end it at "before".
  const char with_nul[] = "<index>\nz\tLEM\tbefore\t\t99\t1|1|1\n\0z\tLEM\tafter\t\t99\t1|1|1\n";
  texts.push_back(std::string(with_nul, sizeof with_nul - 1));
  texts.push_back("");
  texts.push_back("<index>");
  for (size_t t = 0; t < texts.size(); ++t) {
    SCOPED_TRACE("text " + std::to_string(t));
    // The order matters: the "new" pass ends by reading the text into the index, which is what
    // lets the "found" pass find its names.
    for (const char* table : {"new", "found", "no view"}) {
      SCOPED_TRACE(table);
      // Taken inside the loop so that the "found" pass gets a view that includes the names just
      // recorded.
      TFirstIndex::TLinePlanner planner = fi_->Planner();
      if (std::string(table) == "no view") planner.View = {};
      for (const bool fast : {false, true})
        for (const bool with_shift_data : {false, true}) {
          SCOPED_TRACE(std::string(fast ? "fast" : "list") +
                       (with_shift_data ? ", shift data" : ""));
          TFirstIndex::TPreParsed got;
          TFirstIndex::ParsePre(texts[t], 7, fast, with_shift_data, &got, &planner);
          // The expected parse uses the same planner as the one under test, so both look names up
          // in the same state of the table.
          ExpectSameParse(got, PlannedFromReadLines(texts[t], fast, with_shift_data, planner));
        }
      // The names go into the table.
      if (std::string(table) == "new") Read(texts[t]);
    }
  }
}

// An impossible time costs only the time: 25:00:00 leaves midnight of the given day. A wrong date
// loses everything, whether by a one-digit month, mixed or absent separators, or a day such as 31
// February.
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
    // The default -1 marks a failed parse, and the comparison below turns it into the table's
    // empty string.
    const core::TDateTime dt = TFirstIndex::Str2DateTime(c.text, -1);
    EXPECT_EQ(dt == -1 ? std::string() : core::FormatDateTime("yyyy-mm-dd hh:nn:ss", dt), c.want);
  }
  // A blank may group thousands, and either a comma or a point may mark the decimals. With both in
  // one number, as in "1,234.5", the default comes back.
  EXPECT_EQ(TFirstIndex::StrToFloatDef2("1 234,5", 0), 1234.5);
  EXPECT_EQ(TFirstIndex::StrToFloatDef2("1234.5", 0), 1234.5);
  EXPECT_EQ(TFirstIndex::StrToFloatDef2("1,234.5", -1), -1);
}

}  // namespace
}  // namespace builder
