// The console listing and exports of VostrelCns2 run as real processes over
// an index of sample documents: document ids with bounds, features of a type
// with their frequencies and documents, the unknown type, and the cluster
// listing of a request file with and without titles.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "core/cp1251.h"
#include "core/testing/temp_dir.h"
#include "index/testing/test_index_writer.h"
#include "server/tests/pembrik_index.h"
#include "server/tests/server_fixture.h"

namespace server {
namespace {

namespace fs = std::filesystem;
using core::Cp;
using testing::TServerFolder;
using testing::TServerProcess;

class ConsoleModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = testing::SampleFiles("fortunes", 7);
    fs::remove_all(f_.Dir() + "/idx/IDX_1");
    idx::test_support::TTestIndexRecord rec;
    idx::test_support::WriteTestIndex(f_.Dir() + "/idx/IDX_1", files_, rec);
    ids_ = rec.Ids;
    for (size_t k = 0; k < files_.size(); ++k)
      for (const auto& t : idx::test_support::SplitTestText(core::testing::ReadFile(files_[k])))
        docs_[t.Word].insert(static_cast<int64_t>(k) + 1);
    f_.WriteIni("");
  }
  // The program's output lines that match re.
  std::vector<std::string> Run(const std::vector<std::string>& args, const std::string& re) {
    TServerProcess p(f_, 0, "console.log", args);
    EXPECT_EQ(0, p.WaitExit(60000)) << p.Log();
    std::vector<std::string> out;
    std::istringstream in(p.Log());
    const std::regex r(re);
    for (std::string line; std::getline(in, line);)
      if (std::regex_match(line, r)) out.push_back(line);
    return out;
  }
  TServerFolder f_;
  std::vector<std::string> files_;
  std::map<std::string, int32_t> ids_;
  std::map<std::string, std::set<int64_t>> docs_;
};

TEST_F(ConsoleModesTest, DocumentIdsWithBounds) {
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}),
            Run({"-export", "-doc_list"}, "[0-9]+"));
  EXPECT_EQ((std::vector<std::string>{"3", "4"}),
            Run({"-export", "-doc_list", "-min_doc_id", "3", "-max_doc_id", "4"}, "[0-9]+"));
}

TEST_F(ConsoleModesTest, FeaturesOfATypeByFrequency) {
  // Features with 2 to 4 documents, and their documents.
  std::map<int32_t, std::string> by_id;
  for (const auto& [word, id] : ids_) {
    const size_t n = docs_[word].size();
    if (n < 2 || n > 4) continue;
    std::string block = "#SLF\t" + word + "\t" + std::to_string(id) + "\t" + std::to_string(n);
    for (int64_t d : docs_[word]) block += "\n " + std::to_string(d) + "\t";
    by_id[id] = block;
  }
  ASSERT_FALSE(by_id.empty());
  const std::vector<std::string> got =
      Run({"-export", "slf", "-min_freq", "1", "-max_freq", "5", "-d"}, "(#SLF\t| ).*");
  std::string joined;
  for (const std::string& l : got) joined += (joined.empty() ? "" : "\n") + l;
  // Position counts and ranks are the index's own; compare the rest.
  joined = std::regex_replace(joined, std::regex("\n ([0-9]+)\t[0-9]+\t[0-9]+"), "\n $1\t");
  std::string expect;
  for (const auto& [id, block] : by_id) expect += (expect.empty() ? "" : "\n") + block;
  EXPECT_EQ(expect, joined);

  // Half of 7 documents is 4 after rounding: features in fewer than 4.
  size_t under4 = 0;
  for (const auto& [word, ids] : docs_) under4 += ids.size() < 4 ? 1 : 0;
  EXPECT_EQ(under4, Run({"-export", "SLF", "-max_freq", "HALF_DOC_COUNT"}, "#SLF\t.*").size());
  EXPECT_EQ(1u, Run({"-export", "NOPE"}, "Error FeatType: NOPE").size());
}

TEST_F(ConsoleModesTest, ClusterListingOfARequestFile) {
  // An index the builder wrote, whose names the request language finds.
  const std::string word = Cp("кот");
  const std::map<std::string, std::set<int64_t>> docs = {{word, {3, 9}}};
  ASSERT_TRUE(testing::BuildPembrikIndex(f_, {{3, testing::PreText({word, Cp("пёс")})},
                                              {5, testing::PreText({Cp("мышь")})},
                                              {9, testing::PreText({word})}}));
  const std::string req = Cp("/SLF=\"кот\"");
  const std::string reqs =
      f_.Write("reqs.txt", "7\tx\t" + req + "\n8\tx\t" + req + "\tTitle & Co\nshort\tline\n");
  const std::string out = f_.Dir() + "/clust.xml";
  TServerProcess p(f_, 0, "clust.log", {"-clust_list", "-file", reqs, "-out", out});
  ASSERT_EQ(0, p.WaitExit(60000)) << p.Log();
  const std::string xml = core::testing::ReadFile(out);
  EXPECT_EQ(0, testing::RunWait({"/usr/bin/xmllint", "--noout", out})) << xml;
  EXPECT_EQ(0u,
            xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<docs>\n  <doc id=\"7\">\n", 0))
      << xml;
  EXPECT_NE(std::string::npos, xml.find("  <doc id=\"8\" title=\"Title &amp; Co\">\n")) << xml;
  EXPECT_EQ(xml.size() - 8, xml.rfind("</docs>\n"));
  // Both requests list the word's documents, in ascending id order.
  std::string ids;
  for (int64_t d : docs.at(word)) ids += "    <ndoc id=\"" + std::to_string(d) + "\" wt=\"";
  const std::regex untitled("    <ndoc id=\"[0-9]+\" wt=\"[0-9.]+\" />\n");
  const std::regex titled("    <ndoc id=\"[0-9]+\" wt=\"[0-9.]+\" title=\"[^\"]*\" />\n");
  const size_t a = xml.find("<doc id=\"7\">"), b = xml.find("<doc id=\"8\"");
  const std::string first = xml.substr(a, b - a), second = xml.substr(b);
  auto count = [](const std::string& s, const std::regex& re) {
    return static_cast<size_t>(
        std::distance(std::sregex_iterator(s.begin(), s.end(), re), std::sregex_iterator()));
  };
  EXPECT_EQ(docs.at(word).size(), count(first, untitled)) << xml;
  EXPECT_EQ(docs.at(word).size(), count(second, titled)) << xml;
  std::string seen;
  const std::regex ndoc("<ndoc id=\"[0-9]+\" wt=\"");
  for (std::sregex_iterator it(first.begin(), first.end(), ndoc); it != std::sregex_iterator();
       ++it)
    seen += "    " + it->str();
  EXPECT_EQ(ids, seen);

  // An output that cannot be written ends the program with an error.
  TServerProcess bad(f_, 0, "clust3.log",
                     {"-clust_list", "-file", reqs, "-out", f_.Dir() + "/none/x.xml"});
  EXPECT_NE(0, bad.WaitExit(60000)) << bad.Log();
  // A missing request file gives the frame alone.
  TServerProcess q(f_, 0, "clust2.log", {"-clust_list", "-file", f_.Dir() + "/none.txt"});
  ASSERT_EQ(0, q.WaitExit(60000)) << q.Log();
  EXPECT_NE(std::string::npos,
            q.Log().find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<docs>\n</docs>\n"));
}

}  // namespace
}  // namespace server
