// The read-ahead stream a pass over many documents' feature lists goes
// through: the same bytes as the stream itself, whatever the order of the
// reads and whoever else moves the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/testing/temp_dir.h"
#include "index/descr_file.h"
#include "index/doc_index.h"
#include "index/testing/test_index_writer.h"
#include "search/doc_feats.h"

namespace search {
namespace {

namespace fs = std::filesystem;

std::string Bytes(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(i * 7 + i / 251);
  return s;
}

TEST(ReadAheadStreamTest, ReadsWhatTheStreamHolds) {
  const std::string data = Bytes(1000);
  struct Step {
    int64_t at;  // -1: go on from where the last read stopped
    int32_t count;
  };
  // Ascending, within and across pieces, backwards, longer than a piece,
  // up to and past the end, and before the start.
  const std::vector<Step> steps = {{0, 10},   {-1, 5},  {-1, 20}, {3, 4},    {500, 100},
                                   {490, 8},  {-1, 40}, {0, 300}, {990, 20}, {1000, 1},
                                   {1200, 5}, {-5, 3},  {999, 1}, {0, 1000}};
  for (int32_t piece : {1, 16, 64, 1 << 20}) {
    core::TMemoryStream in(data);
    TReadAheadStream ahead(&in, piece);
    int64_t pos = 0;
    for (const Step& s : steps) {
      SCOPED_TRACE("piece " + std::to_string(piece) + ", at " + std::to_string(s.at));
      if (s.at != -1) {
        pos = s.at;
        EXPECT_EQ(ahead.Seek(s.at, core::TSeekOrigin::soBeginning), s.at);
      }
      // Others move the stream between our reads.
      in.Seek(123, core::TSeekOrigin::soBeginning);
      std::string got(static_cast<size_t>(s.count), '\0');
      const int32_t n = ahead.Read(got.data(), s.count);
      const int64_t expect =
          pos < 0 ? 0 : std::clamp<int64_t>(static_cast<int64_t>(data.size()) - pos, 0, s.count);
      ASSERT_EQ(n, expect);
      if (n > 0) {
        EXPECT_EQ(got.substr(0, static_cast<size_t>(n)), data.substr(pos, n));
      }
      pos += n;
      EXPECT_EQ(ahead.Position(), pos);
    }
    EXPECT_EQ(ahead.Seek(-10, core::TSeekOrigin::soEnd), 990);
    EXPECT_THROW(ahead.Write("x", 1), core::Exception);
  }
}

// Every document's features with the first `positions` of their
// occurrences (-1: all), read through the stream given.
std::string FeatureLists(const std::string& dir, core::TStream* data, bool descending,
                         int positions = -1) {
  idx::TDescrFile d(dir);
  idx::TDocIndex docs(dir + "idx_docs.dat", false);
  std::vector<int64_t> ids;
  for (int64_t id = 1; id <= 20; ++id) ids.push_back(id);
  if (descending) std::reverse(ids.begin(), ids.end());
  std::vector<int32_t> conf(31, 0);
  conf[30] = d.ReadFeatTypeConf.size() > 30 ? d.ReadFeatTypeConf[30] : d.DefFeatTypeRead;
  std::string out;
  for (int64_t id : ids) {
    if (!docs.FindDoc(id)) continue;
    TDocFeats feats(id, docs.PLFs()[0], conf, {}, data, d.IndexPack(), false, nullptr);
    out += std::to_string(id) + ":";
    for (; !feats.Eof(); feats.Next()) {
      out += " " + std::to_string(feats.CurrFeat().FeatId) + "/" +
             std::to_string(feats.CurrFeat().RankTFIDF) + "@";
      for (int k = 0; !feats.EofPos() && k != positions; feats.NextPos(), ++k)
        out += std::to_string(feats.CurrPos()) + "." + std::to_string(feats.CurrSent()) + ",";
    }
    out += "\n";
  }
  return out;
}

TEST(ReadAheadStreamTest, FeatureListsAsReadDirectly) {
  std::vector<std::string> files;
  for (const auto& e :
       fs::recursive_directory_iterator(std::string(VOSTREL_SOURCE_DIR) + "/data/sample"))
    if (e.is_regular_file() && e.path().filename() != "NOTICE") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 20u);
  files.resize(20);
  core::testing::TempDir root;
  const std::string dir = root.path() + "/ix/";
  idx::test_support::TTestIndexRecord rec;
  idx::test_support::WriteTestIndex(dir, files, rec);
  core::TFileStream data(dir + "idx_docs_data.dat", core::fmOpenRead | core::fmShareDenyWrite);
  for (bool descending : {false, true}) {
    const std::string direct = FeatureLists(dir, &data, descending);
    ASSERT_NE(direct.find("20:"), std::string::npos);
    // Pieces shorter than one list, a few lists, the whole file.
    for (int32_t piece : {5, 200, 1 << 20}) {
      TReadAheadStream ahead(&data, piece);
      EXPECT_EQ(FeatureLists(dir, &ahead, descending), direct) << piece;
    }
  }
}

// Occurrences left unread are passed over: the next feature and the next
// document read as when every occurrence was read.
TEST(ReadAheadStreamTest, UnreadOccurrencesArePassedOver) {
  std::vector<std::string> files;
  for (const auto& e :
       fs::recursive_directory_iterator(std::string(VOSTREL_SOURCE_DIR) + "/data/sample"))
    if (e.is_regular_file() && e.path().filename() != "NOTICE") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  files.resize(std::min<size_t>(files.size(), 20));
  core::testing::TempDir root;
  const std::string dir = root.path() + "/ix/";
  idx::test_support::TTestIndexRecord rec;
  idx::test_support::WriteTestIndex(dir, files, rec);
  core::TFileStream data(dir + "idx_docs_data.dat", core::fmOpenRead | core::fmShareDenyWrite);
  // The full lists cut to their first occurrences, and to none.
  auto cut = [](const std::string& full, int keep) {
    std::string out;
    int seen = 0;
    for (size_t i = 0; i < full.size(); ++i) {
      const char c = full[i];
      if (c == '@' || c == '\n') seen = 0;
      if (c == ',' && ++seen > keep) {
        // Drop this occurrence: back to the previous ',' or '@'.
        while (!out.empty() && out.back() != ',' && out.back() != '@') out.pop_back();
        continue;
      }
      out += c;
    }
    return out;
  };
  const std::string full = FeatureLists(dir, &data, false);
  ASSERT_NE(full.find(","), std::string::npos);
  for (int keep : {0, 1, 2}) {
    EXPECT_EQ(FeatureLists(dir, &data, false, keep), cut(full, keep)) << keep;
    TReadAheadStream ahead(&data, 300);
    EXPECT_EQ(FeatureLists(dir, &ahead, false, keep), cut(full, keep)) << keep;
  }
}

}  // namespace
}  // namespace search
