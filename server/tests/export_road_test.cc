// The export of every document over a collection made the way operators
// make one (Tolvask, then Pembrik_cns) from exactly 1,000 short documents:
// the sayings of the sample's fortune files, two a document. A whole
// thousand is the walk's batch size, where the export used to end on a
// set of three empty archives. Info-ZIP checks and lists the archives; every
// document must be in them once, with its own text and header, and an
// export of a list must give the same entries. Skips without the
// dictionaries named by VOSTREL_DICTS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/testing/temp_dir.h"
#include "core/zip_file.h"
#include "server/tests/sample_road.h"
#include "server/tests/server_fixture.h"

namespace server {
namespace {

namespace fs = std::filesystem;
using testing::TServerFolder;
using testing::TServerProcess;

constexpr int kDocs = 1000;

// The sayings of the sample's fortune files in file order, CR LF made LF.
std::vector<std::string> Sayings() {
  std::vector<std::string> out;
  for (const std::string& f : testing::SampleFiles("fortunes", 1000)) {
    std::string text = core::testing::ReadFile(f);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    for (size_t b = 0; b < text.size();) {
      size_t e = text.find("\n\n", b);
      if (e == std::string::npos) e = text.size();
      if (text.find_first_not_of(" \t\n", b) < e) out.push_back(text.substr(b, e - b) + "\n");
      b = e + 2;
    }
  }
  return out;
}

// The first word of at least six letters of a CP1251 text, lower-cased.
std::string LongWord(const std::string& text) {
  size_t b = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && core::IsLetterCp1251(static_cast<unsigned char>(text[i]))) continue;
    if (i - b >= 6) return core::AnsiLowerCaseN(text.substr(b, i - b));
    b = i + 1;
  }
  return {};
}

// What Info-ZIP's unzip says of an archive: the exit status of "unzip -tqq"
// and the member names of "unzip -Z1".
struct TUnzip {
  int Test = -1;
  std::vector<std::string> Names;
};

TUnzip Unzip(const std::string& zip) {
  TUnzip u;
  u.Test = std::system(("unzip -tqq '" + zip + "' >/dev/null 2>&1").c_str());
  FILE* p = ::popen(("unzip -Z1 '" + zip + "' 2>/dev/null").c_str(), "r");
  if (p == nullptr) return u;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    u.Names.push_back(s);
  }
  ::pclose(p);
  return u;
}

TEST(ExportRoadTest, AWholeThousandOfDocumentsIsExportedInFullWithoutAnEmptySet) {
  const char* dicts = std::getenv("VOSTREL_DICTS");
  if (dicts == nullptr || !fs::exists(std::string(dicts) + "/morph.cfg"))
    GTEST_SKIP() << "VOSTREL_DICTS does not name built dictionaries";
  const std::vector<std::string> sayings = Sayings();
  ASSERT_GE(sayings.size(), 2u * kDocs);
  TServerFolder srv;
  std::vector<std::string> docs;  // CP1251 text of document id = place + 1
  for (int i = 0; i < kDocs; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "road/sample/fortunes/f%04d.txt", i);
    docs.push_back(sayings[2 * i] + "\n" + sayings[2 * i + 1]);
    srv.Write(name, docs.back());
  }
  // The export is the subject: the morphology road makes the thousand
  // documents in a fraction of the whole road's time.
  testing::BuildRoadIndex(srv, dicts, /*morph_only=*/true);
  if (HasFatalFailure()) return;

  TServerProcess p(srv, srv.WriteIni(std::string("MorphDLLPath=Pelgor\nMorphVocsPath=dicts\n") +
                                     testing::RoadServerSettings(srv)));
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  auto count = p.Client().Get("/get_doc_count");
  ASSERT_TRUE(count);
  ASSERT_EQ(std::to_string(kDocs), count->body);
  auto r = p.Client().Get("/export_doc_to_zip?res_dir=all&docids=all");
  ASSERT_TRUE(r);
  EXPECT_NE(std::string::npos, r->body.find("result=\"OK\"")) << r->body;

  // One set of three archives, each accepted by unzip -t and holding every
  // document once, in id order.
  std::map<std::string, std::vector<std::string>> names_by_kind;
  std::vector<std::string> zips;
  for (const auto& e : fs::directory_iterator(srv.Dir() + "/BROMMEL/EXPORT/all"))
    zips.push_back(e.path().string());
  std::sort(zips.begin(), zips.end());
  ASSERT_EQ(3u, zips.size());
  for (const std::string& zip : zips) {
    SCOPED_TRACE(zip);
    const TUnzip u = Unzip(zip);
    EXPECT_EQ(0, u.Test);
    const std::string kind = zip.substr(zip.size() - 7, 3);
    std::vector<std::string> want;
    for (int id = 1; id <= kDocs; ++id) want.push_back(std::to_string(id) + "." + kind);
    EXPECT_EQ(want, u.Names);
  }

  // Each entry is its own document's: the text holds the document's first
  // long word, the header ends on its id.
  const std::string base = zips[0].substr(0, zips[0].size() - 8);
  core::TZipFile htm, hdr;
  htm.LoadFromFile(base + "_htm.zip");
  hdr.LoadFromFile(base + "_hdr.zip");
  ASSERT_EQ(kDocs, htm.Count());
  ASSERT_EQ(kDocs, hdr.Count());
  int wrong_text = 0, wrong_header = 0;
  for (int i = 0; i < kDocs; ++i) {
    const std::string word = LongWord(docs[static_cast<size_t>(i)]);
    if (word.empty() ||
        core::AnsiLowerCaseN(htm.GetUncompressed(i)).find(word) == std::string::npos)
      ++wrong_text;
    const std::string h = hdr.GetUncompressed(i);
    const std::string tail = "DocId=" + std::to_string(i + 1) + "\n";
    if (h.size() < tail.size() || h.compare(h.size() - tail.size(), tail.size(), tail) != 0)
      ++wrong_header;
  }
  EXPECT_EQ(0, wrong_text);
  EXPECT_EQ(0, wrong_header);

  // A list of ids, read in windows on several threads, down and up again
  // with an id no index holds: sets of 500 in list order whose entries are
  // those of the whole export, byte for byte.
  std::string list;
  for (int id = kDocs; id >= 1; --id) list += std::to_string(id) + "\n";
  list += "5000\n";
  for (int id = 1; id <= kDocs; ++id) list += std::to_string(id) + "\n";
  srv.Write("BROMMEL/EXPORT/lists/ids.lst", list);
  r = p.Client().Get("/export_doc_to_zip?res_dir=list&docids_file=lists/ids.lst&max_in_zip=500");
  ASSERT_TRUE(r);
  EXPECT_NE(std::string::npos, r->body.find("result=\"OK\"")) << r->body;
  std::vector<std::string> bases;
  for (const auto& e : fs::directory_iterator(srv.Dir() + "/BROMMEL/EXPORT/list")) {
    const std::string f = e.path().string();
    if (f.size() > 8 && f.compare(f.size() - 8, 8, "_htm.zip") == 0)
      bases.push_back(f.substr(0, f.size() - 8));
  }
  std::sort(bases.begin(), bases.end());
  ASSERT_EQ(4u, bases.size());
  const int firsts[] = {kDocs, kDocs / 2, 1, kDocs / 2 + 1}, steps[] = {-1, -1, 1, 1};
  for (size_t b = 0; b < bases.size(); ++b) {
    for (const char* kind : {"htm", "hdr", "pre"}) {
      SCOPED_TRACE(bases[b] + " " + kind);
      const std::string zip = bases[b] + "_" + kind + ".zip";
      const TUnzip u = Unzip(zip);
      EXPECT_EQ(0, u.Test);
      std::vector<std::string> want;
      for (int k = 0, id = firsts[b]; k < kDocs / 2; ++k, id += steps[b])
        want.push_back(std::to_string(id) + "." + kind);
      ASSERT_EQ(want, u.Names);
      core::TZipFile got, all;
      got.LoadFromFile(zip);
      all.LoadFromFile(base + "_" + kind + ".zip");
      int differ = 0;
      for (int k = 0, id = firsts[b]; k < kDocs / 2; ++k, id += steps[b])
        if (got.GetUncompressed(k) != all.GetUncompressed(id - 1)) ++differ;
      EXPECT_EQ(0, differ);
    }
  }
}

}  // namespace
}  // namespace server
