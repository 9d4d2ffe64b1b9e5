/*
 * Turns a text list or a folder of archives into the binary list of documents to process, then
 * reads that list back through TProcListFile. A manager writes fixed-size records to proclist.dat
 * and the names to procliststr.dat; refused lines go to list.log and the step to the process log.
 * ReadList gives the records together with their names, which most checks here use. The middle
 * tests work on the list itself: reading grouped by archive, and results written into records
 * while the list is open.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "builder/manager.h"
#include "builder/proc_list.h"
#include "builder/proc_list_format.h"
#include "builder/step_log.h"
#include "builder/tests/test_util.h"
#include "core/coding.h"
#include "core/cp1251.h"
#include "core/file_util.h"
#include "core/testing/temp_dir.h"

namespace builder {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;

// A record with its two names resolved; the record alone holds just their positions and lengths in
// the name file.
struct TRecord {
  TDocFileListItem item;
  std::string plm, ald;
};

// Opens the list with false, as nothing is written to it; the tests that write results pass true.
std::vector<TRecord> ReadList(const std::string& dir) {
  std::vector<TRecord> out;
  TProcListFile list(dir, false);
  TDocFileListItem item;
  int64_t index = 0;
  while (list.Next(&item, &index))
    out.push_back({item, list.ReadName(item.DocPlmNamePos, item.DocPlmNameLen),
                   list.ReadName(item.DocAldNamePos, item.DocAldNameLen)});
  return out;
}

class InputListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fd_ = open((dir_ / "process.tmp").c_str(), O_RDWR | O_CREAT, 0644);
    log_ = std::make_unique<TStepLog>(fd_);
  }
  void TearDown() override { close(fd_); }
  std::unique_ptr<TManagerIndex> Manager(const std::string& fields, const std::string& delim) {
    auto m = std::make_unique<TManagerIndex>(core::TStringList());
    m->FTempFolder = dir_.path();
    // The manager gets a bare pointer, so the log must live as long as the manager does.
    m->FProcessFile = log_.get();
    m->FInFile = dir_ / "list.txt";
    m->FInFileFields = fields;
    m->FInFileDelimiter = delim;
    // The class for records whose line gives no usable one; 5 makes it easy to tell from values in
    // the lists.
    m->FClassId = 5;
    return m;
  }
  TempDir dir_;
  int fd_ = -1;
  std::unique_ptr<TStepLog> log_;
};

// Runs one list with a line per rule, then walks the table once, taking the next record for an
// accepted line and the next log entry for a refused one. This checks the order as well as the
// content. TembrinId repeats the document id as long as it fits 32 bits and is -1 above that, as
// for 3000000000.
TEST_F(InputListTest, LineTable) {
  const std::string long_name(70000, 'n');
  struct Case {
    const char* name;
    std::string line;
    bool accepted;
    int64_t doc_id;
    int32_t tembrin;
    const char* plm;
    const char* ald;
    const char* log;  // beginning of the list-log line, or ""
  } cases[] = {
      {"tab fields", "17\ta.plm\ta.cif", true, 17, 17, "a.plm", "a.cif", ""},
      {"leading zeros make the same id", "007\tb.plm\tb.cif", false, 0, 0, "", "",
       "Dublicate DocId"},
      {"negative id", "-3\tc.plm\tc.cif", false, 0, 0, "", "", "Error read info"},
      {"id above 2^31", "3000000000\td.plm\td.cif", true, 3000000000LL, -1, "d.plm", "d.cif", ""},
      {"empty plm field", "8\t\te.cif", false, 0, 0, "", "", "Error read info"},
      {"trailing delimiter adds no field", "9\tf.plm\t", true, 9, 9, "f.plm", "", ""},
      {"no plm field", "10", false, 0, 0, "", "", "Error read info"},
      {"id that does not parse", "x11\tg.plm", false, 0, 0, "", "", "Error read info"},
      {"empty line", "", false, 0, 0, "", "", "Error read info"},
      {"NUL byte kept in a name", std::string("12\th\0.plm", 10), true, 12, 12, "", "", ""},
      {"name over 65535 bytes refused", "13\t" + long_name, false, 0, 0, "", "", "Error read info"},
      {"CR before LF dropped", "14\ti.plm\r", true, 14, 14, "i.plm", "", ""},
  };
  std::string text;
  // Makes the later 007 a duplicate: ids are compared as numbers, not as text.
  text += "7\tfirst.plm\n";  // takes id 7 before the table
  for (const Case& c : cases) text += c.line + "\n";
  core::testing::WriteFile(dir_ / "list.txt", text);
  auto m = Manager("doc_id,plm_file,cif_file", "\t");
  m->PrepareDirFileList();

  const std::vector<TRecord> recs = ReadList(dir_.path());
  const std::string log = ReadFile(dir_ / "list.log");
  // Record 0 belongs to the line for id 7, so the table's records start at 1.
  size_t rec = 1, log_at = 0;
  ASSERT_GE(recs.size(), 1u);
  EXPECT_EQ(recs[0].item.DocId, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.accepted) {
      ASSERT_LT(rec, recs.size());
      const TRecord& r = recs[rec++];
      EXPECT_EQ(r.item.DocId, c.doc_id);
      EXPECT_EQ(r.item.TembrinId, c.tembrin);
      EXPECT_EQ(r.item.ClassId, 5);
      EXPECT_EQ(r.item.DocType, 0);
      EXPECT_EQ(r.item.Error, 0);
      // The row with a NUL byte leaves plm empty, as a C string could not hold the expected name;
      // only its numbers are compared.
      if (*c.plm != 0) {
        EXPECT_EQ(r.plm, c.plm);
      }
      EXPECT_EQ(r.ald, c.ald);
    } else {
      // The two messages are worded differently: a duplicate is reported "in" the input line, a
      // read error "from" it.
      const std::string want = std::string(c.log) + (c.log[0] == 'D' ? " in Input File String: "
                                                                     : " from Input File String: ");
      const size_t at = log.find(want, log_at);
      ASSERT_NE(at, std::string::npos) << want;
      const size_t end = log.find("\r\n", at);
      // The refused line is logged whole, even the one with a name of 70000 bytes.
      EXPECT_EQ(log.substr(at + want.size(), end - at - want.size()), c.line);
      // Skips the CR and LF, so the next search starts behind this entry and equal messages are
      // matched one by one.
      log_at = end + 2;
    }
  }
  // No record is left over, so no refused line made one.
  EXPECT_EQ(rec, recs.size());
  EXPECT_EQ(log_->ReadAll(), "ACTION=CreateProcFileList...+\r\n");
}

// Read grouped by archive, a list visits each archive once, and the members
// of an archive in the order of their names (the archive's sorted order, in
// which they are read ahead); the records and their result fields stay where
// the list put them. Each archive names the one read after it, whose
// archives are loaded ahead.
TEST_F(InputListTest, GroupedReadingVisitsEachArchiveOnce) {
  // Archives come in the order the list first names them, not by name: b.zip stays before a.zip.
  // Inside an archive names are compared as text, so 1.pre, 10.pre, 2.pre. Plain files form one
  // group of their own, placed where the first of them stands: a.zip, p, b.zip, q, c.zip is read
  // as 1, 2, 4, 3, 5. The ending counts in either case and before either slash, but zipdir and
  // d.zipx are no archives.
  struct Case {
    const char* name;
    std::string list;
    std::vector<int64_t> want;  // ids in reading order
    // "archive>next" for every archive the list names, in the list's order.
    std::string after;
  } cases[] = {
      {"interleaved",
       "1\ta/1pre.zip/x.pre\n2\tb/2pre.zip/x.pre\n3\ta/1pre.zip/y.pre\n"
       "4\tc.ZIP\\z.pre\n5\tb/2pre.zip/y.pre\n6\tc.ZIP\\w.pre\n",
       {1, 3, 2, 5, 6, 4},
       "a/1pre.zip>b/2pre.zip;b/2pre.zip>c.ZIP;c.ZIP>;"},
      {"members in id order",
       "1\ta.zip/1.pre\n2\ta.zip/2.pre\n10\ta.zip/10.pre\n",
       {1, 10, 2},
       "a.zip>;"},
      {"members shuffled", "3\ta.zip/y\n1\ta.zip/w\n2\ta.zip/x\n", {1, 2, 3}, "a.zip>;"},
      {"already grouped", "7\tb.zip/x\n3\tb.zip/y\n5\ta.zip/x\n", {7, 3, 5}, "b.zip>a.zip;a.zip>;"},
      {"plain files between archives",
       "1\tp.plm\n2\ta.zip/x\n3\tq.plm\n4\ta.zip/y\n",
       {1, 3, 2, 4},
       "a.zip>;"},
      {"plain files between different archives",
       "1\ta.zip/x\n2\tp.plm\n3\tb.zip/y\n4\tq.plm\n5\tc.zip/z\n",
       {1, 2, 4, 3, 5},
       "a.zip>b.zip;b.zip>c.zip;c.zip>;"},
      {"a zip that is a folder part only",
       "1\tzipdir/x.pre\n2\td.zipx/y\n3\tzipdir/z\n",
       {1, 2, 3},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::testing::WriteFile(dir_ / "list.txt", c.list);
    Manager("doc_id,plm_file", "\t")->PrepareDirFileList();
    const std::string before = ReadFile(dir_ / "proclist.dat");
    TProcListFile list(dir_.path(), true);
    // Before the grouping no archive has a successor, even one that the list names.
    EXPECT_EQ(list.ArchiveAfter("a.zip"), "");
    list.GroupByArchive();
    // The first pass only reads and the second also writes a result to each record. Both must give
    // the same order, so neither Rewind nor the writing disturbs the grouping.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<int64_t> ids;
      TDocFileListItem item;
      int64_t index = 0;
      while (list.Next(&item, &index)) {
        ids.push_back(item.DocId);
        // The index names the record's own place in the file.
        EXPECT_EQ(ReadList(dir_.path())[static_cast<size_t>(index)].item.DocId, item.DocId);
        if (pass == 1) list.WriteError(index, static_cast<int16_t>(item.DocId));
      }
      EXPECT_EQ(ids, c.want) << pass;
      list.Rewind();
    }
    std::string after;
    for (const TRecord& r : ReadList(dir_.path())) {
      const size_t zip = core::AnsiLowerCaseN(r.plm).find(".zip/");
      const size_t back = core::AnsiLowerCaseN(r.plm).find(".zip\\");
      // A search that finds nothing gives npos, the largest value, so the smaller of the two is
      // the separator that is there, and npos remains only for a plain file.
      const size_t at = std::min(zip, back);
      if (at == std::string::npos) continue;
      // Adds 4 to keep ".zip" and leave out the slash.
      const std::string archive = r.plm.substr(0, at + 4);
      const std::string line = archive + ">" + list.ArchiveAfter(archive) + ";";
      // An archive has several records but should appear once, at its first record.
      if (after.find(line) == std::string::npos) after += line;
    }
    EXPECT_EQ(after, c.after);
    EXPECT_EQ(list.ArchiveAfter("elsewhere.zip"), "");
    const std::vector<TRecord> recs = ReadList(dir_.path());
    // Each result was written as the document's own id, so one that landed in another record would
    // show here.
    for (const TRecord& r : recs) EXPECT_EQ(r.item.Error, r.item.DocId);
    // Results are written in place and the file does not grow.
    EXPECT_EQ(ReadFile(dir_ / "proclist.dat").size(), before.size());
  }
}

// A result is in the file as soon as it is written, while the list stays
// open (what a process killed right after leaves), also for a record added
// to the file after the list was opened; the grouped reading sees them.
TEST_F(InputListTest, ResultsReachTheFileAtOnce) {
  // 195 records fill two pages but two bytes (8,190 bytes), so the result
  // field of the one added lies on a page past those the list had.
  std::string text;
  for (int i = 0; i < 195; ++i)
    text += std::to_string(i + 1) + "\ta.zip/" + std::to_string(i) + "\n";
  core::testing::WriteFile(dir_ / "list.txt", text);
  Manager("doc_id,plm_file", "\t")->PrepareDirFileList();
  TProcListFile list(dir_.path(), true);
  // Reads the file afresh each time, so it sees what is on disk and not what the open list holds.
  // It answers -999, which no step below writes, when the record is not completely in the file.
  const auto error_at = [&](size_t i) {
    const std::string bytes = ReadFile(dir_ / "proclist.dat");
    return (i + 1) * kDocFileListItemSize > bytes.size()
               ? int16_t{-999}
               : static_cast<int16_t>(core::DecodeFixed16(bytes.data() + i * kDocFileListItemSize +
                                                          kDocFileListErrorOffset));
  };
  list.WriteError(1, 77);
  EXPECT_EQ(error_at(1), 77);
  list.WriteError(194, -3);
  EXPECT_EQ(error_at(194), -3);
  {
    const std::string first = ReadFile(dir_ / "proclist.dat").substr(0, kDocFileListItemSize);
    // The stream is a temporary and closes at the end of this statement, so the copied record is
    // in the file before the next result is written. The open list is not told that the file grew.
    std::ofstream(dir_ / "proclist.dat", std::ios::binary | std::ios::app) << first;
  }
  list.WriteError(195, 55);
  EXPECT_EQ(error_at(195), 55);
  // The write to the added record left the earlier result alone.
  EXPECT_EQ(error_at(1), 77);
  // Grouped, the records are read by their numbers.
  list.GroupByArchive();
  // Keyed by record number, because the grouped order follows the member names, in which 10 comes
  // before 2.
  std::map<int64_t, int16_t> got;
  TDocFileListItem item;
  int64_t index = 0;
  while (list.Next(&item, &index)) got[index] = item.Error;
  ASSERT_EQ(got.size(), 196u);
  EXPECT_EQ(got[1], 77);
  EXPECT_EQ(got[194], -3);
  EXPECT_EQ(got[195], 55);
  // Record 0 never got a result, so its 0 shows that the writes stayed in their own records.
  EXPECT_EQ(got[0], 0);
}

// Column names are accepted with or without the underscore, and a column with a name of no meaning
// to the list, like skip, is passed over. The second line has a class that is no number and an
// empty type, which give the run's class and 0.
TEST_F(InputListTest, ClassAndTypeFieldsAndRecordBytes) {
  core::testing::WriteFile(dir_ / "list.txt", "x;21;a.plm;4;2\nx;22;b.plm;zz;\n");
  auto m = Manager("skip,docid,plmfile,classid,doc_type", ";");
  m->PrepareDirFileList();
  const std::vector<TRecord> recs = ReadList(dir_.path());
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].item.ClassId, 4);
  EXPECT_EQ(recs[0].item.DocType, 2);
  EXPECT_EQ(recs[1].item.ClassId, 5);  // "zz" is no number: the run's class
  EXPECT_EQ(recs[1].item.DocType, 0);
  // Golden bytes of the first record: id 21, names at 0 (5 bytes) and 5 (0).
  const std::string bytes = ReadFile(dir_ / "proclist.dat");
  // Two records of 42 bytes each.
  ASSERT_EQ(bytes.size(), 84u);
  // The fields are 4 + 8 + 4 + 4 + 8 + 2 + 8 + 2 + 2 bytes, low byte first: the id twice, class,
  // type, position and length of both names, and the result. The length 42 is passed because the
  // bytes contain zeros, at which a plain literal would end. The missing second name has length 0
  // but still gets position 5, the end of the first.
  const std::string want(
      "\x15\0\0\0"
      "\x15\0\0\0\0\0\0\0"
      "\x04\0\0\0"
      "\x02\0\0\0"
      "\0\0\0\0\0\0\0\0"
      "\x05\0"
      "\x05\0\0\0\0\0\0\0"
      "\0\0"
      "\0\0",
      42);
  EXPECT_EQ(bytes.substr(0, 42), want);
  // The names follow each other without a separator, so a name can be found only by its position
  // and length.
  EXPECT_EQ(ReadFile(dir_ / "procliststr.dat"), "a.plmb.plm");
}

// Without field names no column is known to hold the id or the file, so each line is refused and
// logged, and the list is left empty.
TEST_F(InputListTest, EmptyFieldListRejectsEveryLine) {
  core::testing::WriteFile(dir_ / "list.txt", "1\ta.plm\n2\tb.plm\n");
  auto m = Manager("", "\t");
  m->PrepareDirFileList();
  EXPECT_TRUE(ReadList(dir_.path()).empty());
  EXPECT_EQ(ReadFile(dir_ / "list.log"),
            "Error read info from Input File String: 1\ta.plm\r\n"
            "Error read info from Input File String: 2\tb.plm\r\n");
}

TEST_F(InputListTest, SampleListHasEveryDocument) {
  const std::vector<std::string> files = test_util::SampleFiles();
  std::string text;
  for (size_t i = 0; i < files.size(); ++i) text += std::to_string(i + 1) + "\t" + files[i] + "\n";
  core::testing::WriteFile(dir_ / "list.txt", text);
  auto m = Manager("doc_id,plm_file", "\t");
  m->PrepareDirFileList();
  const std::vector<TRecord> recs = ReadList(dir_.path());
  ASSERT_EQ(recs.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(recs[i].item.DocId, static_cast<int64_t>(i + 1));
    EXPECT_EQ(recs[i].plm, files[i]);
  }
  // The list has only been prepared, so it still has documents to process.
  EXPECT_TRUE(FindNotProcDoc(dir_.path()));
}

// Here the input is a folder instead of a list. Archives of the subfolder come before those of the
// folder itself, and notes.txt is not taken.
TEST_F(InputListTest, ZudArchivesSubFoldersFirst) {
  const std::string in = dir_ / "in";
  dir_.Write("in/a.zud.zip", "x");
  dir_.Write("in/b.zud.zip", "x");
  dir_.Write("in/notes.txt", "x");
  dir_.Write("in/sub/c.zud.zip", "x");
  auto m = Manager("", "");
  m->FInFile = in;
  m->FZud = true;
  m->FInputSubDirUse = true;
  m->PrepareDirZipFileList();
  const std::vector<TRecord> recs = ReadList(dir_.path());
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].plm, in + "/sub/c.zud.zip");
  // The class is a number counted from 1 in each folder, not the 5 set by Manager: 1 in sub, then
  // 1 and 2 in the upper folder.
  EXPECT_EQ(recs[0].item.ClassId, 1);
  // The order of files within a folder is not fixed, so the two are compared as a set.
  std::set<std::string> top = {recs[1].plm, recs[2].plm};
  EXPECT_EQ(top, (std::set<std::string>{in + "/a.zud.zip", in + "/b.zud.zip"}));
  EXPECT_EQ(recs[1].item.ClassId, 1);
  EXPECT_EQ(recs[2].item.ClassId, 2);
  for (const TRecord& r : recs) {
    // An archive has no document id of its own, so both ids are -1.
    EXPECT_EQ(r.item.DocId, -1);
    EXPECT_EQ(r.item.TembrinId, -1);
    EXPECT_EQ(r.item.DocAldNamePos, 0);
    EXPECT_EQ(r.item.DocAldNameLen, 0);
  }
  EXPECT_EQ(log_->ReadAll(), "ACTION=CreateProcFileList...+\r\n");
}

}  // namespace
}  // namespace builder
