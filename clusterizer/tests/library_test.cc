// clusterizator.so as a host binds it (dlopen by file name, the six exports)
// and its test driver as a program, on real documents of the sample.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/testing/temp_dir.h"

namespace clusterizer {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;
namespace fs = std::filesystem;

constexpr char kEmpty[] = "<clusters>\n</clusters>\n";

struct SLibrary {
  void* (*open)(const char*);
  char* (*first)(void*, unsigned*, char*, unsigned);
  char* (*direct)(void*, unsigned*, char*, unsigned);
  char* (*agglomerative)(void*, unsigned*, char*, unsigned);
  void (*clear)(void*);
  void (*close)(void*);
};

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    so_ = dlopen(CLUSTERIZATOR_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(so_, nullptr) << dlerror();
    Bind(lib_.open, "_OpenClusterizator");
    Bind(lib_.first, "_BuildFirstClusters");
    Bind(lib_.direct, "_BuildFirstClustersDirect");
    Bind(lib_.agglomerative, "_BuildAgglomerativeClusters");
    Bind(lib_.clear, "_ClearBuffer");
    Bind(lib_.close, "_CloseClusterizator");
  }
  void TearDown() override {
    if (so_ != nullptr) dlclose(so_);
  }
  template <typename F>
  void Bind(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(so_, name));
    ASSERT_NE(f, nullptr) << name;
  }
  // An instance over a settings file in the temporary folder.
  void* Open(const std::string& settings) {
    testing::internal::CaptureStderr();
    void* h = lib_.open(dir_.Write("config.ini", settings).c_str());
    testing::internal::GetCapturedStderr();
    return h;
  }

  TempDir dir_;
  void* so_ = nullptr;
  SLibrary lib_{};
};

std::string Record(int id, const std::string& text) {
  return "<doc>\n\t<doc_id>" + std::to_string(id) +
         "</doc_id>\n\t<date></date>\n\t<rank>0</rank>\n\t<fulltext>1</fulltext>\n"
         "\t<region>g</region>\n\t<type>g</type>\n\t<type_ext> * g * </type_ext>\n"
         "\t<beg_end_date>20110101@20120101</beg_end_date>\n\t<source></source>\n"
         "\t<title></title>\n\t<text>\n" +
         text + "\n\t</text>\n</doc>\n";
}

TEST_F(LibraryTest, EmptyRequestClearBufferAndNullHandles) {
  void* h = Open("[main]\n");
  ASSERT_NE(h, nullptr);
  testing::internal::CaptureStdout();
  unsigned length = 99;
  char* out = lib_.first(h, &length, nullptr, 0);
  EXPECT_EQ(length, 23u);
  EXPECT_EQ(std::string(out), kEmpty);
  lib_.clear(h);
  lib_.clear(h);  // twice is harmless
  std::string request = Record(1, "text") + Record(2, "text");
  out = lib_.agglomerative(h, &length, request.data(), static_cast<unsigned>(request.size()));
  const std::string response(out, length);
  EXPECT_EQ(out[length], '\0');
  EXPECT_EQ(response.find("<clusters>\n\t<cluster id=\"0\">\n"), 0u) << response;
  EXPECT_NE(response.find("<cluster_id>0</cluster_id>\n\t<internal_id>1</internal_id>\n</doc>"),
            std::string::npos)
      << response;
  out = lib_.direct(h, &length, request.data(), static_cast<unsigned>(request.size()));
  EXPECT_EQ(std::string(out, length).find("<clusters>\n\t<cluster id=\"0\">"), 0u);
  testing::internal::GetCapturedStdout();
  lib_.close(h);
  lib_.close(nullptr);

  // A build call on no instance answers the empty block instead of crashing.
  testing::internal::CaptureStderr();
  out = lib_.first(nullptr, &length, request.data(), 5);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(out, length), kEmpty);
}

TEST_F(LibraryTest, OversizedRequestsGetTheEmptyBlock) {
  void* h = Open("[main]\nMaxDocuments=2\n");
  std::string two = Record(1, "a") + Record(2, "b");
  std::string three = two + Record(3, "c");
  unsigned length = 0;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  char* out = lib_.first(h, &length, three.data(), static_cast<unsigned>(three.size()));
  EXPECT_EQ(std::string(out, length), kEmpty + three);
  out = lib_.first(h, &length, two.data(), static_cast<unsigned>(two.size()));
  EXPECT_NE(std::string(out, length), kEmpty + two);
  // A length whose response could not be counted in 32 bits is refused
  // before a byte of it is read.
  out = lib_.first(h, &length, two.data(), 0xFFFFFFF0u);
  EXPECT_EQ(std::string(out, length), kEmpty);
  const std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_NE(err.find("more than 2 documents"), std::string::npos) << err;
  EXPECT_NE(err.find("too long"), std::string::npos) << err;
  lib_.close(h);
}

// The sample documents of one folder as plain text: markup removed, no "<"
// or ">" left (the host sends texts without markup).
std::vector<std::string> SampleTexts(const std::string& folder, size_t count) {
  std::vector<fs::path> files;
  for (const auto& e :
       fs::directory_iterator(std::string(VOSTREL_SOURCE_DIR) + "/data/sample/" + folder))
    files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<std::string> texts;
  for (size_t k = 0; k < files.size() && texts.size() < count; ++k) {
    const std::string raw = ReadFile(files[k].string());
    std::string text;
    bool inTag = false;
    for (char c : raw) {
      if (c == '<') inTag = true;
      if (!inTag) text += c == '>' ? ' ' : c;
      if (c == '>') inTag = false, text += ' ';
    }
    texts.push_back(text);
  }
  return texts;
}

int RunTool(const std::string& dir, const std::string& args) {
  const std::string command = "cd '" + dir + "' && '" + SARVEL_TOOL + "' " + args;
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Texts without titles: a document's self-similarity is the text brick's
// 0.6, and cells between unrelated Russian texts reach 0.2 on shared
// trigrams, so the leader threshold sits above that.
std::string SampleSettings() {
  const std::string data = CLUSTERIZER_DATA_DIR;
  return "[main]\nN=3\nOffset=0\nClusterThreshold=0.25\nStopWords=" + data +
         "/StopWords.txt\nStopSymbols=" + data + "/StopSymbols.txt\nIDF=" + CLUSTERIZER_TEST_IDF +
         "\n";
}

TEST(SarvelToolTest, ClustersThreeHundredSampleDocuments) {
  TempDir dir;
  dir.Write("config.ini", SampleSettings());
  // Ids: 1000 + k fortunes, 2000 + k manual pages, 3000 + k HTML guides.
  std::string request = "<query></query>\n";
  std::map<std::string, char> kindOf;
  int count = 0;
  const std::pair<const char*, size_t> folders[] = {{"fortunes", 150},
                                                    {"manpages", 120},
                                                    {"debian-faq", 15},
                                                    {"maint-guide", 8},
                                                    {"developers-reference", 7}};
  int guides = 0;
  for (const auto& [folder, n] : folders) {
    int k = 0;
    for (const std::string& text : SampleTexts(folder, n)) {
      const int id = folder[0] == 'f' ? 1000 + k : folder[0] == 'm' ? 2000 + k : 3000 + guides++;
      ++k;
      request += Record(id, text);
      kindOf[std::to_string(id)] = folder[0];
      ++count;
    }
  }
  ASSERT_EQ(count, 300);
  dir.Write("req.xml", request);
  ASSERT_EQ(RunTool(dir.path(), "req.xml resp.xml > out.txt"), 0);
  const std::string response = ReadFile(dir / "resp.xml");
  const std::string stdoutText = ReadFile(dir / "out.txt");
  EXPECT_NE(stdoutText.find("matrix density = "), std::string::npos);
  EXPECT_NE(stdoutText.find("Elapsed time: "), std::string::npos);
  EXPECT_NE(stdoutText.find("Complete: 0%\r"), std::string::npos);

  const size_t blockEnd = response.find("</clusters>\n");
  ASSERT_NE(blockEnd, std::string::npos);
  const std::string block = response.substr(0, blockEnd);
  EXPECT_EQ(response.substr(blockEnd + 12, 16), "<query></query>\n");
  // Every record got a cluster id; every document is in exactly one cluster.
  size_t inserts = 0;
  for (size_t p = 0; (p = response.find("\t<cluster_id>", p)) != std::string::npos; ++p) ++inserts;
  EXPECT_EQ(inserts, 300u);

  std::map<std::string, std::set<char>> kindsOfCluster;
  std::map<std::string, int> clusterSizes;
  std::string cluster;
  size_t members = 0;
  for (size_t p = 0; p < block.size();) {
    const size_t e = block.find('\n', p);
    const std::string line = block.substr(p, e - p);
    p = e + 1;
    if (line.rfind("\t<cluster id=\"", 0) == 0) cluster = line.substr(14, line.find('"', 14) - 14);
    if (line.rfind("\t\t<doc id=\"", 0) == 0) {
      const std::string id = line.substr(11, line.find('"', 11) - 11);
      ASSERT_TRUE(kindOf.contains(id)) << line;
      kindsOfCluster[cluster].insert(kindOf[id]);
      ++clusterSizes[cluster];
      ++members;
    }
  }
  EXPECT_EQ(members, 300u);
  EXPECT_GT(kindsOfCluster.size(), 1u);
  for (const auto& [id, kinds] : kindsOfCluster) {
    SCOPED_TRACE("cluster " + id);
    EXPECT_FALSE(kinds.contains('f') && kinds.contains('m')) << "fortunes and man pages mixed";
  }
}

// Adjusted Rand index of two labelings of the same documents.
double AdjustedRand(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::map<std::pair<std::string, std::string>, double> both;
  std::map<std::string, double> ofA, ofB;
  for (size_t k = 0; k < a.size(); ++k) ++both[{a[k], b[k]}], ++ofA[a[k]], ++ofB[b[k]];
  const auto pairs = [](double x) { return x * (x - 1) / 2; };
  double sumBoth = 0, sumA = 0, sumB = 0;
  for (const auto& [key, n] : both) sumBoth += pairs(n);
  for (const auto& [key, n] : ofA) sumA += pairs(n);
  for (const auto& [key, n] : ofB) sumB += pairs(n);
  const double expected = sumA * sumB / pairs(static_cast<double>(a.size()));
  return (sumBoth - expected) / ((sumA + sumB) / 2 - expected);
}

// The shipped settings file and word lists with the idf table made as the
// shipped one is (scaled document counts), here of the sample. The shipped
// table used to hold plain counts, with which every pair of Russian texts
// shared enough common n-grams to pass the threshold: 262 of 300 documents
// fell into one cluster (adjusted Rand index about 0).
TEST(SarvelToolTest, ShippedSettingsKeepSourcesApart) {
  TempDir dir;
  const std::string data = CLUSTERIZER_DATA_DIR;
  for (const char* name : {"config.ini", "StopWords.txt", "StopSymbols.txt"})
    dir.Write(name, ReadFile(data + "/" + name));
  dir.Write("idf.txt", ReadFile(CLUSTERIZER_TEST_SCALED_IDF));
  std::string request;
  std::map<std::string, std::string> sourceOf;
  int id = 0;
  for (const char* folder : {"fortunes", "manpages", "debian-faq", "maint-guide"}) {
    for (const std::string& text : SampleTexts(folder, 100)) {
      request += Record(id, text);
      sourceOf[std::to_string(id++)] = folder[0] == 'f' || folder[0] == 'm' ? folder : "guides";
    }
  }
  dir.Write("req.xml", request);
  ASSERT_EQ(RunTool(dir.path(), "req.xml resp.xml > /dev/null"), 0);
  const std::string response = ReadFile(dir / "resp.xml");
  std::vector<std::string> truth, found;
  std::map<std::string, int> sizes;
  std::string cluster;
  for (size_t p = 0; p < response.find("</clusters>");) {
    const size_t e = response.find('\n', p);
    const std::string line = response.substr(p, e - p);
    p = e + 1;
    if (line.rfind("\t<cluster id=\"", 0) == 0) cluster = line.substr(14, line.find('"', 14) - 14);
    if (line.rfind("\t\t<doc id=\"", 0) == 0) {
      const std::string doc = line.substr(11, line.find('"', 11) - 11);
      truth.push_back(sourceOf.at(doc));
      found.push_back(cluster);
      ++sizes[cluster];
    }
  }
  ASSERT_EQ(truth.size(), static_cast<size_t>(id));
  int largest = 0;
  for (const auto& [c, n] : sizes) largest = std::max(largest, n);
  // Measured 0.33 with a largest cluster of 133 among 228 documents (0.46
  // with plain counts in this folder order; shuffled corpus requests gain
  // from the scaled counts, bench/clusterizer_quality.py): the leader rule compares each document
  // with the first of every cluster only, which caps it well below average linkage on the same
  // cells.
  EXPECT_GT(AdjustedRand(truth, found), 0.2);
  EXPECT_LT(largest, id * 2 / 3);
}

// Above MaxDocuments the library answers an empty clusters block; the
// program says so and fails instead of writing it as a result.
// Above MaxRequestMB too, before the request is copied.
TEST(SarvelToolTest, RefusedRequestFails) {
  TempDir dir;
  dir.Write("config.ini", "[main]\nMaxDocuments=2\nMaxRequestMB=1\n");
  const std::string two = Record(1, "a") + Record(2, "b");
  const std::string big = Record(1, std::string(1 << 20, 'a') + " b") + Record(2, "b");
  struct Case {
    const char* name;
    std::string request;
    int status;
    const char* err;
  } cases[] = {
      {"two documents", two, 0, ""},
      {"three documents", two + Record(3, "c"), 1, "more than 2 documents: no clusters built"},
      {"one megabyte", std::string(Record(1, std::string((1 << 20) - 400, 'a'))), 0, ""},
      {"above one megabyte", big, 1, " bytes is above MaxRequestMB=1: no clusters built"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("req.xml", c.request);
    EXPECT_EQ(RunTool(dir.path(), "req.xml resp.xml > /dev/null 2> err.txt") != 0, c.status != 0);
    const std::string err = ReadFile(dir / "err.txt");
    if (c.status == 0) {
      EXPECT_EQ(err.find("no clusters built"), std::string::npos) << err;
    } else {
      EXPECT_NE(err.find(c.err), std::string::npos) << err;
      EXPECT_NE(err.find("Error; no clusters built for req.xml"), std::string::npos) << err;
      EXPECT_EQ(ReadFile(dir / "resp.xml").rfind(kEmpty, 0), 0u);
    }
  }
}

TEST(SarvelToolTest, CommandLineAndFailures) {
  TempDir dir;
  EXPECT_EQ(RunTool(dir.path(), "> usage.txt"), 0);
  EXPECT_EQ(ReadFile(dir / "usage.txt"), "usage:\nmorvane INPUTFILE OUTPUTFILE\n");
  dir.Write("config.ini", "[main]\n");
  dir.Write("empty.xml", "");
  ASSERT_EQ(RunTool(dir.path(), "empty.xml resp.xml > /dev/null 2>&1"), 0);
  EXPECT_EQ(ReadFile(dir / "resp.xml"), kEmpty);
  EXPECT_NE(RunTool(dir.path(), "missing.xml resp2.xml > /dev/null 2> err.txt"), 0);
  EXPECT_NE(ReadFile(dir / "err.txt").find("Error reading file: missing.xml\n"), std::string::npos);
  EXPECT_NE(RunTool(dir.path(), "empty.xml no/such/dir/resp.xml > /dev/null 2> err.txt"), 0);
  EXPECT_NE(ReadFile(dir / "err.txt").find("Error writing file: no/such/dir/resp.xml\n"),
            std::string::npos);
}

}  // namespace
}  // namespace clusterizer
