// Day clusters over short Russian news texts whose words are terms: seeds
// gather the documents of their topic, every found document is in exactly
// one cluster, and titles from the index reach the page escaped.
#include "analytics/day_clusters.h"

#include <gtest/gtest.h>

#include <regex>

#include "analytics/tests/sample_coll.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/string_list.h"

namespace analytics {
namespace {

using core::Cp;
using testing::SampleColl;

// Builds one small collection for the whole suite and opens a fresh searcher on it for each test.
// The tests only read the collection, so their order does not matter; one that changed it would
// affect the others.
class DayClustersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new core::testing::TempDir;
    // The position in this list gives the document id, which the tests rely on when they turn
    // member 2 back into "d2.txt". The first eight texts share the word "новость" that the
    // requests look for; the ninth lacks it and must stay out of the clusters. The eighth has
    // markup characters in its file name, which serves as its title.
    const std::pair<const char*, const char*> texts[] = {
        {"d1.txt", "Новость. Выборы мэра: кандидаты, голосование, выборы, избиратели."},
        {"d2.txt", "Новость. Выборы мэра прошли; голосование, кандидаты, избиратели."},
        {"d3.txt", "Новость. Избиратели выбрали мэра на выборах; кандидаты, голосование."},
        {"d4.txt", "Новость. Футбол: матч Спартак Динамо, стадион, болельщики, футбол."},
        {"d5.txt", "Новость. Спартак выиграл матч; болельщики, стадион, футбол."},
        {"d6.txt", "Новость. Погода: снег, мороз, метель, гололёд, сугробы."},
        {"d7.txt", "Новость. Мороз и снег, метель и гололёд, сугробы."},
        {"d<8>&amp.txt", "Новость. Театр: премьера спектакля, актёры, режиссёр, сцена."},
        {"d9.txt", "Река и лес."},
    };
    std::vector<std::string> files;
    for (const auto& [name, text] : texts) files.push_back(files_->Write(name, Cp(text)));
    SampleColl::TOwnFiles own;
    own.FeatType = 20;
    own.FeatTypeName = "TERM";
    // The id becomes the day of March 2021, so document 2 is dated 02.03.2021 12:00:00. This holds
    // for up to 31 documents.
    coll_ = new SampleColl(own, files, [](int64_t id) {
      return core::EncodeDateTime(2021, 3, static_cast<int>(id), 12, 0, 0, 0);
    });
  }
  static void TearDownTestSuite() {
    delete coll_;
    delete files_;
  }
  void SetUp() override { ns_ = coll_->Open({"DocDateFeatTypes=DT", "DocZglField=TITLE"}); }
  std::string Page(const std::vector<std::string>& lines) {
    core::TStringList p;
    for (const auto& l : lines) p.Add(l);
    return CreateDayClusters(*ns_, p, coll_->Translator(*ns_));
  }

  static core::testing::TempDir* files_;
  static SampleColl* coll_;
  std::unique_ptr<collection::TManyNearSearcher> ns_;
};
core::testing::TempDir* DayClustersTest::files_;
SampleColl* DayClustersTest::coll_;

// The clusters of a page: seed title and member ids.
std::vector<std::pair<std::string, std::vector<int64_t>>> Clusters(const std::string& page) {
  std::vector<std::pair<std::string, std::vector<int64_t>>> out;
  const std::regex seed("<br />([^<]*)</b>");
  const std::regex member("<span class=\"rtd-doc-id\">(\\d+)</span>");
  for (size_t at = page.find("<p>"); at != std::string::npos; at = page.find("<p>", at + 1)) {
    // Kept in a named string because the match results and the regex iterator below point into it.
    const std::string block = page.substr(at, page.find("</p>", at) - at);
    std::smatch m;
    std::regex_search(block, m, seed);
    out.push_back({m[1].str(), {}});
    for (auto it = std::sregex_iterator(block.begin(), block.end(), member);
         it != std::sregex_iterator(); ++it)
      out.back().second.push_back(std::stoll((*it)[1].str()));
  }
  return out;
}

TEST_F(DayClustersTest, SeedsGatherTheirTopicsEachDocumentOnce) {
  const std::string page = Page({Cp("req=/TERM=\"новость\""), "soft_or_coef_clust=0.8"});
  const auto clusters = Clusters(page);
  std::map<std::string, std::vector<int64_t>> by_seed;
  // Seed titles and member names go into one set, so a document that is a member of two clusters,
  // or both seed and member, makes an insert fail.
  std::set<std::string> seen;
  for (const auto& [title, members] : clusters) {
    by_seed[title] = members;
    EXPECT_TRUE(seen.insert(title).second) << title;
    for (int64_t m : members)
      EXPECT_TRUE(seen.insert("d" + std::to_string(m) + ".txt").second) << m;
  }
  // Eight is d1 to d8: fewer means a found document was lost, more means d9 came in or a document
  // was counted under two names.
  EXPECT_EQ(8u, seen.size()) << page;
  EXPECT_NE(std::string::npos,
            page.find("<h3>Count: " + std::to_string(clusters.size()) + "</h3>\n"));
  // Topics stay together: one cluster each for elections, football, weather.
  auto topic = [&](std::set<std::string> docs) {
    for (const auto& [title, members] : by_seed) {
      // Which document becomes the seed is left open: seed and members together must equal the
      // topic, with nothing missing and nothing extra.
      std::set<std::string> all{title};
      for (int64_t m : members) all.insert("d" + std::to_string(m) + ".txt");
      if (all == docs) return true;
    }
    return false;
  };
  EXPECT_TRUE(topic({"d1.txt", "d2.txt", "d3.txt"})) << page;
  EXPECT_TRUE(topic({"d4.txt", "d5.txt"})) << page;
  EXPECT_TRUE(topic({"d6.txt", "d7.txt"})) << page;
  // The title with markup characters comes escaped; member lines carry
  // the date.
  EXPECT_NE(std::string::npos, page.find("d&lt;8&gt;&amp;amp.txt")) << page;
  EXPECT_EQ(std::string::npos, page.find("<8>"));
  EXPECT_NE(std::string::npos, page.find("<span class=\"rtd-date\">02.03.2021 12:00:00</span>"))
      << page;
  EXPECT_EQ(0u, page.find("<html><body class=\"req-clust-body\">\n<h3>Count: "));
  // The closing text is 18 characters long (three line feeds, two tags of seven and a last line
  // feed), so this proves that the page ends with it.
  EXPECT_EQ(page.size() - 18, page.rfind("\n\n\n</body></html>\n"));
}

TEST_F(DayClustersTest, EmptyAndFruitlessRequests) {
  // An empty request and a missing one both give the empty text, while a request that runs and
  // finds nothing still gives the whole page frame with a count of 0.
  EXPECT_EQ("", Page({"req="}));
  EXPECT_EQ("", Page({"soft_or_coef=0.5"}));
  EXPECT_EQ("<html><body class=\"req-clust-body\">\n<h3>Count: 0</h3>\n\n\n\n</body></html>\n",
            Page({Cp("req=/TERM=\"нигде\"")}));
}

TEST_F(DayClustersTest, AStrictClusterRequestLeavesSeedsAlone) {
  // Every term of a seed's request must be found: only the seed matches.
  const auto clusters = Clusters(Page({Cp("req=/TERM=\"новость\""), "soft_or_coef_clust=0"}));
  size_t alone = 0;
  // Adds 1 for each cluster without members. With eight clusters and eight of them alone, no
  // document was gathered by another, unlike the same request with 0.8 above.
  for (const auto& c : clusters) alone += c.second.empty();
  EXPECT_EQ(8u, clusters.size());
  EXPECT_EQ(8u, alone);
}

}  // namespace
}  // namespace analytics
