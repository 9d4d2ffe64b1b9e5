/*
 * Checks how settings and word lists are read from disk, from the raw key lookup up to the lists
 * held by the clusterizer. TIniFile finds text by section and key, CConfig turns it into typed
 * settings with defaults and file paths, and CClusterizator loads the lists those paths name. Most
 * tests write small files into a temporary folder; the two on committed data read the real ones,
 * so an edit there can fail them.
 */
#include "clusterizer/config.h"

#include <gtest/gtest.h>

#include "clusterizer/clusterizator.h"
#include "clusterizer/ngram.h"
#include "core/testing/temp_dir.h"

namespace clusterizer {
namespace {

using core::testing::TempDir;

// The separator stays so that a file name can be appended directly; a bare name gives an empty
// string, which leaves the appended name relative.
TEST(ExtractFileDirTest, KeepsTrailingSeparator) {
  EXPECT_EQ(ExtractFileDir("dir/config.ini"), "dir/");
  EXPECT_EQ(ExtractFileDir("config.ini"), "");
  EXPECT_EQ(ExtractFileDir("c:\\a\\b.ini"), "c:\\a\\");
  EXPECT_EQ(ExtractFileDir(""), "");
}

TEST(TIniFileTest, ReadsLikeTheOriginalReader) {
  TempDir dir;
  // The traps are in the text: N also stands in [other], the [main] header has trailing words, and
  // IDF appears only in [next] and in a second [main].
  const std::string path = dir.Write(
      "cl.ini",
      "[other]\r\nN=9\r\n[main] comment\r\nN = 5\r\nOffset=2  \r\nClusterThreshold=0,3\r\n"
      "MDate0=abc\r\nAdvancedData=\r\nStopWords=  lead\r\n[next]\r\nIDF=x\r\n[main]\r\n"
      "IDF=later\r\n");
  const TIniFile ini(path);
  struct Case {
    const char* key;
    const char* expected;
  } cases[] = {
      {"N", "def"},             // a blank before "=" is not the key
      {"Offset", "2"},          // trailing blanks and CR trimmed
      {"StopWords", "  lead"},  // leading blanks of a value kept
      {"AdvancedData", ""},     // present and empty
      {"IDF", "def"},           // only the first [main] counts
      {"n", "def"},             // keys are case-sensitive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ini.ReadString("main", c.key, "def"), c.expected);
  }
  // The key in the file is "N " with a blank, so the lookup misses and the default 3 comes back.
  EXPECT_EQ(ini.ReadInteger("main", "N", 3), 3);
  EXPECT_EQ(ini.ReadInteger("main", "AdvancedData", 7), 0);  // empty reads as 0
  // A decimal comma is accepted: 0,3 reads as 0.3.
  EXPECT_DOUBLE_EQ(ini.ReadFloat("main", "ClusterThreshold", 0.1), 0.3);
  // The default stands in for a missing key, not for a bad value: "abc" is present and reads as 0.
  EXPECT_DOUBLE_EQ(ini.ReadFloat("main", "MDate0", 0.5), 0.0);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("main", "Missing", 0.1), 0.1);
  EXPECT_EQ(ini.ReadString("MAIN", "Offset", "def"), "def");
  EXPECT_EQ(TIniFile(dir / "missing.ini").ReadString("main", "N", "d"), "d");
}

TEST(CConfigTest, EmptyFileKeysMeanTheDefaultNamesBesideTheSettings) {
  TempDir dir;
  // Both keys are present but empty, which differs from absent: the default name then gets the
  // folder of the settings file in front.
  const std::string path = dir.Write("conf/cl.ini", "[main]\nStopWords=\nIDF=\n");
  CConfig config;
  config.LoadFromFile(path);
  EXPECT_EQ(config.StopWords, dir / "conf/StopWords.txt");
  EXPECT_EQ(config.IDF, dir / "conf/idf.txt");
  EXPECT_EQ(config.StopSymbols, "StopSymbols.txt");  // absent: the bare name
  EXPECT_EQ(config.N, 3);
  EXPECT_DOUBLE_EQ(config.ClusterThreshold, 0.1);
  EXPECT_EQ(config.MaxDocuments, CConfig::kDefaultMaxDocuments);
  EXPECT_EQ(config.MaxRequestMB, CConfig::kDefaultMaxRequestMB);
}

TEST(CConfigTest, OutOfRangeSettingsAreReportedAndMadeSafe) {
  TempDir dir;
  CConfig config;
  testing::internal::CaptureStderr();
  config.LoadFromFile(
      dir.Write("cl.ini", "[main]\nN=0\nOffset=-4\nMaxDocuments=-1\nMaxRequestMB=0\n"));
  const std::string err = testing::internal::GetCapturedStderr();
  // N=0 is warned about but kept, while a negative Offset becomes 0 and the two limits return to
  // their defaults.
  EXPECT_EQ(config.N, 0);
  EXPECT_EQ(config.Offset, 0);
  EXPECT_EQ(config.MaxDocuments, CConfig::kDefaultMaxDocuments);
  EXPECT_EQ(config.MaxRequestMB, CConfig::kDefaultMaxRequestMB);
  EXPECT_NE(err.find("Warning; N=0"), std::string::npos) << err;
  EXPECT_NE(err.find("Warning; Offset=-4"), std::string::npos) << err;
}

TEST(CConfigTest, MissingSettingsFileGivesDefaultsAndAnErrorLine) {
  TempDir dir;
  CConfig config;
  testing::internal::CaptureStderr();
  config.LoadFromFile(dir / "none.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error reading file: " + (dir / "none.ini") + "\n");
  EXPECT_EQ(config.N, 3);
  EXPECT_EQ(config.StopWords, "StopWords.txt");
}

TEST(WordListsTest, StopWordsSymbolsAndIdf) {
  TempDir dir;
  CClusterizator c;
  // The blanks around a word are part of it and must survive, while the carriage return goes. The
  // repeated word collapses in the set.
  c.LoadStopWords(dir.Write("sw.txt", " \xC8 \r\n\r\n\n \xC2 \n \xC8 \n"));
  EXPECT_EQ(c.stopWords, (std::set<std::string>{" \xC2 ", " \xC8 "}));  // no empty word

  c.LoadStopSymbols(dir.Write("ss.txt", ",\r\n\r\n...\n"));
  // Line feed and carriage return are expected although the list has no entry for them; a list
  // split into lines could not name them.
  EXPECT_EQ(c.stopSymbols, (std::set<std::string>{"\n", "\r", ",", "..."}));

  c.LoadIdf(dir.Write("idf.txt", "ABC 12\nXYZW\t3\nABC 7\nBAD -5\nZER 0\nNAN x\nAB 4"));
  // The later count of ABC wins, XYZW is cut to its first three bytes, and counts that are
  // negative, zero or not a number are dropped. The last line counts without a line feed.
  EXPECT_EQ(c.idf,
            (CIdfTable{{NgramEncode("ABC"), 7}, {NgramEncode("XYZ"), 3}, {NgramEncode("AB"), 4}}));

  testing::internal::CaptureStderr();
  c.LoadIdf(dir / "missing.txt");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error reading file: " + (dir / "missing.txt") + "\n");
}

TEST(CConfigTest, CommittedSettingsFindTheirListsBesideThemselves) {
  CConfig config;
  config.LoadFromFile(std::string(CLUSTERIZER_DATA_DIR) + "/config.ini");
  // An absent key would give the bare name here, so the committed settings must not simply lose
  // these three keys.
  EXPECT_EQ(config.StopWords, std::string(CLUSTERIZER_DATA_DIR) + "/StopWords.txt");
  EXPECT_EQ(config.StopSymbols, std::string(CLUSTERIZER_DATA_DIR) + "/StopSymbols.txt");
  EXPECT_EQ(config.IDF, std::string(CLUSTERIZER_DATA_DIR) + "/idf.txt");
  EXPECT_EQ(config.MaxDocuments, 5000u);
  EXPECT_EQ(config.MaxRequestMB, CConfig::kDefaultMaxRequestMB);
  EXPECT_DOUBLE_EQ(config.ClusterThreshold, 0.1);
}

TEST(WordListsTest, CommittedListsLoad) {
  CClusterizator c;
  c.LoadStopWords(std::string(CLUSTERIZER_DATA_DIR) + "/StopWords.txt");
  c.LoadStopSymbols(std::string(CLUSTERIZER_DATA_DIR) + "/StopSymbols.txt");
  EXPECT_GT(c.stopWords.size(), 500u);
  // " И " (CP1251 0xC8) is a whole-word stop word; line breaks are symbols.
  EXPECT_TRUE(c.stopWords.contains(" \xC8 "));
  EXPECT_TRUE(c.stopSymbols.contains("\n"));
  EXPECT_TRUE(c.stopSymbols.contains(","));
  for (const std::string& w : c.stopWords) {
    // Elements of a set are const, so a copy is upper-cased in place and compared with the word.
    std::string upper = w;
    toupper(upper);
    EXPECT_EQ(upper, w) << "stop words must be upper-cased to match";
  }
}

}  // namespace
}  // namespace clusterizer
