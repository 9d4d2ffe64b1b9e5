// The zip export through the server's route, then the exported pre-index
// archives indexed again by Pembrik_cns and served: the documents come back
// searchable under the same ids, with the same word occurrences. And the
// route's answers for the user document lists and the export errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "core/cp1251.h"
#include "core/testing/temp_dir.h"
#include "index/testing/test_index_writer.h"
#include "server/tests/server_fixture.h"

namespace server {
namespace {

namespace fs = std::filesystem;
using testing::RunWait;
using testing::TServerFolder;
using testing::TServerProcess;
using testing::XmlIds;

// "id TAB archive/member" for every member of the "*_pre.zip" archives of a
// folder, in id order: the list the builder reads.
constexpr char kListScript[] = R"PY(
import sys, os, zipfile
arch, out = sys.argv[1], sys.argv[2]
lines = []
for f in sorted(os.listdir(arch)):
    if f.endswith('_pre.zip'):
        z = os.path.join(arch, f)
        for m in zipfile.ZipFile(z).namelist():
            lines.append((int(m.split('.')[0]), z + '/' + m))
lines.sort()
with open(out, 'w') as o:
    for i, p in lines:
        o.write('%d\t%s\n' % (i, p))
)PY";

// The complete success body for an operation. Callers compare it for equality, so stray text
// before or after the status element fails the test.
std::string Ok(const char* oper) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><status oper=\"") + oper +
         "\" result=\"OK\">Ready</status>";
}

TEST(ExportReindexTest, ExportedArchivesIndexAgainAndSearch) {
  TServerFolder srv;
  const std::vector<std::string> files = testing::SampleFiles("fortunes", 6);
  // IDX_1 is emptied first so that the searches see just the six files written below, which take
  // ids 101 to 106 in file order.
  fs::remove_all(srv.Dir() + "/idx/IDX_1");
  idx::test_support::TTestIndexRecord rec;
  rec.FirstDocId = 101;
  rec.StoreText = true;
  rec.StoreShifts = true;
  idx::test_support::WriteTestIndex(srv.Dir() + "/idx/IDX_1", files, rec);
  const std::string root = srv.Dir() + "/BROMMEL/EXPORT";
  int port = srv.WriteIni("");
  std::string exported;
  {
    // The block bounds the life of this first server: p is destroyed at its end, before the index
    // folder is replaced further down.
    TServerProcess p(srv, port);
    ASSERT_TRUE(p.WaitReady()) << p.Log();
    auto r = p.Client().Get("/export_doc_to_zip?res_dir=all&docids=all");
    ASSERT_TRUE(r);
    EXPECT_EQ(Ok("export_doc_to_zip"), r->body);
    struct Case {
      const char* target;
      const char* message;
    } errors[] = {
        {"/export_doc_to_zip?res_dir=x&docids_file=none.lst",
         "Error parameter: not find file and doclist"},
        {"/export_doc_to_zip?res_dir=x", "Error parameter: not find file and doclist"},
        {"/export_doc_to_zip?res_dir=..%2F..&docids=1", "Error parameter: "},
        {"/export_doc_to_zip?res_dir=%2Ftmp&docids=1", "Error parameter: "},
        {"/set_user_good_docs?user_id=..%2Fx&docids=1", "Error parameter: user_id"},
    };
    // Each message is matched as the start of the error text, so the two entries ending in "Error
    // parameter: " leave the rest of the wording open.
    for (const Case& c : errors) {
      SCOPED_TRACE(c.target);
      r = p.Client().Get(c.target);
      ASSERT_TRUE(r);
      EXPECT_NE(std::string::npos, r->body.find("result=\"error\">" + std::string(c.message)))
          << r->body;
    }
    // A user list restricts a search to its documents.
    const std::string term = "%2430_" + std::to_string(rec.Ids.begin()->second);
    auto all = p.Client().Get("/?req=" + term + "&show=xml&doccnt=100");
    ASSERT_TRUE(all);
    const std::set<int64_t> found = XmlIds(all->body);
    ASSERT_FALSE(found.empty());
    // "%0A" puts a line feed between the two ids. 999 lies outside 101 to 106: the list is still
    // accepted, and the restricted search must return the one real document alone.
    r = p.Client().Get("/set_user_good_docs?user_id=u1&docids=" + std::to_string(*found.begin()) +
                       "%0A999");
    ASSERT_TRUE(r);
    EXPECT_EQ(Ok("set_user_good_docs"), r->body);
    auto mine = p.Client().Get("/?req=" + term + "&show=xml&doccnt=100&user_id=u1");
    ASSERT_TRUE(mine);
    EXPECT_EQ(std::set<int64_t>{*found.begin()}, XmlIds(mine->body)) << mine->body;
  }
  size_t sets = 0;
  for (const auto& e : fs::directory_iterator(root + "/all")) {
    const std::string f = e.path().string();
    EXPECT_EQ(0, RunWait({"/usr/bin/unzip", "-tqq", f})) << f;
    ++sets;
  }
  // The loop counts archive files, so 3 means one set of three for the six documents.
  EXPECT_EQ(3u, sets);

  // Index the export again with the builder.
  const std::string w = srv.Dir() + "/re";
  fs::create_directories(w + "/out");
  srv.Write("re/list.py", kListScript);
  ASSERT_EQ(0, RunWait({"/usr/bin/python3", w + "/list.py", root + "/all", w + "/list.txt"}));
  // The field order and the tab delimiter (#9) must match the lines list.py writes: the document
  // id, a tab, then the archive path with its member.
  srv.Write("re/build.ini",
            "IN_FILE_FIELDS=doc_id,plm_file\nIN_FILE_DELIMITER=#9\nUNION_OFF=TRUE\n"
            "SaveDocDateLoad=FALSE\nFEAT_SYNC_PATH=" +
                w + "/sync\n");
  ASSERT_EQ(0, RunWait({PEMBRIK_EXE, "-ini", w + "/build.ini", "-i", w + "/list.txt", "-o",
                        w + "/out", "-temp", w + "/work"}));
  // The old folder has to go first, because a directory cannot be renamed onto one that still has
  // content. The name files come from the FEAT_SYNC_PATH folder set in build.ini and change their
  // name from "srt" to "idx" on the way.
  fs::remove_all(srv.Dir() + "/idx/IDX_1");
  fs::rename(w + "/work/Iter_1", srv.Dir() + "/idx/IDX_1");
  fs::copy_file(w + "/sync/feat_srt_name.dat", srv.Dir() + "/idx/feat_idx_name.dat");
  fs::copy_file(w + "/sync/feat_srt_name.spg", srv.Dir() + "/idx/feat_idx_name.spg");
  port = srv.WriteIni("");
  TServerProcess p(srv, port);
  ASSERT_TRUE(p.WaitReady()) << p.Log();

  // Every word of a document finds it again, under its own id.
  std::map<std::string, std::set<int64_t>> docs;
  // The expected answers come from the source files, not from the export: file k must come back as
  // document 101 + k, so a shifted or renumbered id shows up as a difference.
  for (size_t k = 0; k < files.size(); ++k)
    for (const auto& t : idx::test_support::SplitTestText(core::testing::ReadFile(files[k])))
      docs[t.Word].insert(rec.FirstDocId + static_cast<int64_t>(k));
  int checked = 0;
  for (const auto& [word, ids] : docs) {
    // The counter moves only for words of four bytes or more, since the left test short-circuits.
    // The first twelve such words in map order are searched and the rest are passed over.
    if (word.size() < 4 || ++checked > 12) continue;
    SCOPED_TRACE(core::AnsiToUtf8(word));
    std::string enc;
    // Every byte is percent-encoded, which also covers the slash, the quotes and the two-byte
    // Cyrillic letters. The loop variable must be unsigned: a negative char would print as eight
    // hex digits and be cut off by the four-byte buffer, which has room for "%", two digits and
    // the terminator.
    for (unsigned char c : core::AnsiToUtf8("/SLF=\"" + word + "\"")) {
      char b[4];
      std::snprintf(b, sizeof(b), "%%%02X", c);
      enc += b;
    }
    auto r = p.Client().Get("/?reqtext=" + enc + "&show=xml&doccnt=100");
    ASSERT_TRUE(r);
    // The sets must be equal, so an extra document fails as surely as a lost one. The limit of 100
    // is far above six documents and cannot cut the answer.
    EXPECT_EQ(ids, XmlIds(r->body)) << r->body.substr(0, 400);
  }
}

// The limit applies to "all" and to an explicit list alike, and it is inclusive: with
// MaxExportDocs=2, three ids are refused and two are exported.
TEST(ExportReindexTest, ExportsAboveMaxExportDocsAreRefused) {
  TServerFolder srv;
  const std::vector<std::string> files = testing::SampleFiles("fortunes", 6);
  fs::remove_all(srv.Dir() + "/idx/IDX_1");
  idx::test_support::TTestIndexRecord rec;
  rec.FirstDocId = 101;
  idx::test_support::WriteTestIndex(srv.Dir() + "/idx/IDX_1", files, rec);
  TServerProcess p(srv, srv.WriteIni("MaxExportDocs=2\n"));
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  struct TCase {
    const char* target;
    const char* message;  // empty: exported
  } cases[] = {
      {"/export_doc_to_zip?res_dir=a&docids=all",
       "Error parameter: the export asks for 6 documents, MaxExportDocs allows 2"},
      {"/export_doc_to_zip?res_dir=b&docids=101,102,103",
       "Error parameter: the export asks for 3 documents, MaxExportDocs allows 2"},
      {"/export_doc_to_zip?res_dir=c&docids=101,102", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.target);
    auto r = p.Client().Get(c.target);
    ASSERT_TRUE(r);
    if (*c.message == 0) {
      EXPECT_EQ(Ok("export_doc_to_zip"), r->body);
    } else {
      EXPECT_NE(std::string::npos, r->body.find("result=\"error\">" + std::string(c.message)))
          << r->body;
    }
  }
  // A refused export must leave no result folder behind, while the accepted one creates its own.
  EXPECT_FALSE(fs::exists(srv.Dir() + "/BROMMEL/EXPORT/a"));
  EXPECT_FALSE(fs::exists(srv.Dir() + "/BROMMEL/EXPORT/b"));
  EXPECT_TRUE(fs::exists(srv.Dir() + "/BROMMEL/EXPORT/c"));
}

}  // namespace
}  // namespace server
