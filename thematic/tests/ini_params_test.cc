/*
 * Checks how a configuration file turns into a TIniParam and how a text of several paths turns
 * into a TIniParams. The single-file tests construct a TIniParam from a fixture and compare its
 * public fields and FailedKey() with the expected values, including those left behind when reading
 * stops early. The list tests build the path text, then query the result by index and by name and
 * reload it. Items() flattens the project's list types to one string, so a whole list fits in one
 * expectation. Tests that write or delete files do so in a TempDir, which leaves the fixtures as
 * they are.
 */
#include "thematic/ini_params.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "core/errors.h"
#include "core/testing/temp_dir.h"
#include "thematic/tests/test_util.h"

namespace thematic {
namespace {

using testing::Fixture;
using testing::W;

std::string Cfg(const char* name) { return Fixture(std::string("cfg/") + name); }
// Filled during static initialisation, so Fixture must not depend on a dynamically initialised
// global of another translation unit.
const std::string kCfgDir = Fixture("cfg");

// Joins with "|" and no escaping: an empty list and a list of one empty string both give "".
std::string Items(const core::TStringList& l) {
  std::string s;
  for (int i = 0; i < l.Count(); ++i) s += (i ? "|" : "") + l[i];
  return s;
}
std::string Items(const core::TIntegerList& l) {
  std::string s;
  for (int i = 0; i < l.Count(); ++i) s += (i ? "," : "") + std::to_string(l.Get(i));
  return s;
}

TEST(IniParam, FullConfiguration) {
  TIniParam p(Cfg("a.cfg"));
  EXPECT_EQ(p.FailedKey(), "");
  EXPECT_EQ(p.ConfigName, "A");
  EXPECT_EQ(p.FileName, Cfg("a.cfg"));
  EXPECT_EQ(p.VocsDir, kCfgDir + "/../vocs");  // one trailing "/" removed
  EXPECT_EQ(p.VocsType, 0);
  EXPECT_EQ(p.VocsPassPhrase, "");  // lists are plain unless a phrase is given
  EXPECT_EQ(Items(p.AnnotColors), "red|green|blue|gray");
  EXPECT_EQ(p.AnnoAbzStr, "<BR>");
  EXPECT_EQ(p.Lang_In, '\0');
  EXPECT_EQ(p.Lang_Out, 'R');
  EXPECT_EQ(p.MjuLimit, 1);
  EXPECT_EQ(p.LikenessHeaderCoef, 0.5);
  EXPECT_EQ(p.MaxSentWithMestSent, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(p.MainFreqFactor, 2);
  EXPECT_EQ(p.LocalFreqFactor, 1.5);
  EXPECT_EQ(p.StopListParam, 3);
  EXPECT_EQ(p.EndOfSent, 10);  // 266: the low 8 bits
  EXPECT_EQ(p.Space, 32);
  EXPECT_EQ(p.TextRelBound, 2);
  EXPECT_EQ(p.MaxAnno, -1);
  EXPECT_TRUE(p.AddHeaderInAnnotation);
  EXPECT_EQ(p.StopListFile, kCfgDir + "/");
  // ASSERT, as is the size check below: the lines after them index RubricatorDets and would run
  // past its end if a rubricator were lost.
  ASSERT_EQ(Items(p.Rubricators), "1,2");
  ASSERT_EQ(p.RubricatorDets.size(), 2u);
  EXPECT_EQ(p.RubricatorDets[0].RubricatorId, 1);
  EXPECT_TRUE(p.RubricatorDets[0].Hierarchy);
  EXPECT_EQ(p.RubricatorDets[0].RName, W("Темы"));
  // Compared exactly, so the field has to keep double precision; 0.14 stored as a float and
  // widened again would differ from the literal.
  EXPECT_EQ(p.RubricatorDets[0].LowLimit, 0.14);  // the configuration's
  EXPECT_TRUE(p.RubricatorDets[0].UpperRubrs);    // the configuration's
  EXPECT_EQ(p.RubricatorDets[1].RubricatorId, 2);
  EXPECT_FALSE(p.RubricatorDets[1].Hierarchy);
  EXPECT_EQ(p.RubricatorDets[1].LowLimit, 0.28);
  EXPECT_FALSE(p.RubricatorDets[1].UpperRubrs);  // its own key
  EXPECT_EQ(p.RubricatorDets[1].PostRubr, nullptr);
}

TEST(IniParam, ValuesOfEveryKind) {
  TIniParam p(Cfg("values.cfg"));
  EXPECT_EQ(p.FailedKey(), "");
  EXPECT_EQ(p.MaxAnno, 30);
  EXPECT_TRUE(p.MaxAnnoPercent);
  EXPECT_EQ(p.Lang_In, 'E');        // Cyrillic Е
  EXPECT_FALSE(p.Rel);              // only "True" counts
  EXPECT_TRUE(p.BitMask);           // "true" upper-cased
  EXPECT_EQ(p.MaxMainCenter, 0.9);  // the first line wins, the key's case aside
  EXPECT_FALSE(p.AddHeaderInAnnotation);
  EXPECT_EQ(Items(p.MestLems), W("ОН|ОНА|ОНИ"));
  EXPECT_EQ(Items(p.BadSentBeg), W("Итак"));
  EXPECT_EQ(Items(p.BadSentEnd), "");
  EXPECT_EQ(Items(p.BadSentPosl), W("Далее"));
  EXPECT_EQ(Items(p.StopIds), "3,9,17");
  EXPECT_EQ(p.VocsType, 2);
  EXPECT_EQ(p.VocsPassPhrase, "QbRtYuIoPa");
  EXPECT_EQ(Items(p.KeyWordConc), W("АРБУЗ|ЯБЛОКО"));
  EXPECT_EQ(p.ABZ_POS_INCREMENT, 12);
  // Each name on its own: a full path stays, relative ones join the folder.
  EXPECT_EQ(p.ResPolysIniName, "/etc/polys.ini");
  EXPECT_EQ(p.ResPolysDLLName, kCfgDir + "/libtrivane.so");
  EXPECT_EQ(p.ResPolysDicName, kCfgDir + "/thes");
  EXPECT_EQ(p.PostRubrFileName, kCfgDir + "/rules.txt");
  ASSERT_EQ(Items(p.Rubricators), "3,7");
  EXPECT_EQ(p.RubricatorDets[0].RubricatorId, 3);
  EXPECT_EQ(p.RubricatorDets[0].LowLimit, 0);  // the configuration's default
  EXPECT_EQ(p.RubricatorDets[0].PostRubrFileName, "");
  EXPECT_EQ(p.RubricatorDets[1].PostRubrFileName, "/r7.txt");

  // Domain tests: 6 with 2,8 matches as a bit mask (2 & 6 = 2), not as a list.
  EXPECT_EQ(Items(p.AllowedDomains), "2,8");
  EXPECT_TRUE(p.IsAllowedDomain(6));
  // 5 is 0101 in binary and shares no bit with 2 (0010) or 8 (1000).
  EXPECT_FALSE(p.IsAllowedDomain(5));
  // The loaded list stays "2,8" and only its reading changes: from here on it is plain membership,
  // so 6 drops out while 8 is found as an item.
  p.BitMask = false;
  EXPECT_FALSE(p.IsAllowedDomain(6));
  EXPECT_TRUE(p.IsAllowedDomain(8));
  EXPECT_TRUE(p.IsNoJunctionDomain(5));
  EXPECT_FALSE(p.IsNoJunctionDomain(4));
  EXPECT_FALSE(p.IsCenterAllowedDomain(0));  // an empty list
}

// A failure does not throw. The constructor returns, FailedKey() names the key, the fields read
// before it keep their values and the later ones keep their initial ones.
TEST(IniParam, StopsAtTheFailingKey) {
  struct Case {
    const char* file;
    const char* failed;
  } cases[] = {{"bad_mju.cfg", "MjuLimit"},
               {"no_main.cfg", "MainFreqFactor"},
               {"no_stop.cfg", "StopListFile"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ::testing::internal::CaptureStdout();
    // The message is printed while the constructor runs, so the capture has to start before it.
    // Google Test allows one stdout capture at a time, hence it is ended within the same pass of
    // the loop.
    TIniParam p(Cfg(c.file));
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(p.FailedKey(), c.failed);
    // One line naming the file and the key.
    EXPECT_NE(out.find(Cfg(c.file) + ": " + c.failed + ": "), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  }
  TIniParam bad(Cfg("bad_mju.cfg"));
  EXPECT_EQ(bad.ConfigName, "BadMju");
  EXPECT_EQ(bad.Lang_In, 'A');  // Cyrillic а, read before the failure
  EXPECT_EQ(bad.Lang_Out, 'R');
  // The failing key's own field stays 0 as well; the default of 1 seen with defaults.cfg is not
  // put in.
  EXPECT_EQ(bad.MjuLimit, 0);
  EXPECT_EQ(bad.LikenessHeaderCoef, 0);
  EXPECT_EQ(bad.MainFreqFactor, 0);

  TIniParam nm(Cfg("no_main.cfg"));
  EXPECT_EQ(Items(nm.AnnotColors), "black|white");  // stops at the first absent number
  EXPECT_TRUE(nm.CheckForm);                        // row 28 was read
  EXPECT_EQ(nm.MaxMainLine, 0.8);
  EXPECT_EQ(nm.LocalFreqFactor, 0);  // rows after 30 keep their initial values
  EXPECT_EQ(nm.StopListParam, 0);
  EXPECT_EQ(nm.Rubricators.Count(), 0);
  EXPECT_EQ(nm.VocsDir, "");
  EXPECT_EQ(nm.Lang_Out, 'R');

  TIniParam ns(Cfg("no_stop.cfg"));
  EXPECT_EQ(ns.VocsDir, "");  // read after the stop list
}

TEST(IniParam, NumbersAndDefaults) {
  TIniParam c(Cfg("comma.cfg"));
  EXPECT_EQ(c.MjuLimit, 0.25);
  EXPECT_EQ(c.MaxAmbigious, 0.02);  // "0,5" is no number as it stands
  EXPECT_EQ(c.MinAmbigious, 0.125);
  TIniParam d(Cfg("defaults.cfg"));
  // The name here is the path the configuration was loaded from, so a lookup by name still has
  // something to match.
  EXPECT_EQ(d.ConfigName, Cfg("defaults.cfg"));
  EXPECT_EQ(d.MjuLimit, 1);
  EXPECT_EQ(d.MaxLocalCenter, 0.7);
  EXPECT_EQ(d.IdenticalHeaderBegLem, 5);
  EXPECT_EQ(d.MaxLemInQuote, 4);
  EXPECT_EQ(d.WordPosForMestSent, 5);
  EXPECT_EQ(d.TextRelStep, 3);
  EXPECT_EQ(d.SentRelStep, 7);
  TIniParam b(Cfg("bad_anno.cfg"));
  EXPECT_EQ(b.MaxAnno, -1);
  EXPECT_FALSE(b.MaxAnnoPercent);
  EXPECT_EQ(b.MaxSentWithMestSent, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(b.VocsType, 1);
  // ReadFloat takes a comma as well as a point, unlike the reading of MaxAmbigious above, where
  // "0,5" does not become 0.5.
  EXPECT_EQ(TIniParam::ReadFloat("0,7"), 0.7);
  EXPECT_EQ(TIniParam::ReadFloat("0.7"), 0.7);
  // An empty text throws rather than giving 0, so a caller can tell a missing number from a zero.
  EXPECT_THROW(TIniParam::ReadFloat(""), core::ConvertError);
}

TEST(IniParams, ListTextAndSelection) {
  // ";" and a line break both separate paths. Empty pieces and the missing file take up no index,
  // so a, b and same_name become 0, 1 and 2.
  TIniParams ps(Cfg("a.cfg") + ";;" + Cfg("missing.cfg") + "\r\n" + Cfg("b.cfg") + ";" +
                Cfg("same_name.cfg") + ";");
  ASSERT_EQ(ps.Count(), 3);
  EXPECT_EQ(ps.GetParamByIndex(0)->ConfigName, "A");
  EXPECT_EQ(ps.GetParamByIndex(1)->ConfigName, "B");
  EXPECT_EQ(ps.GetParamByIndex(3), nullptr);
  EXPECT_EQ(ps.GetParamByIndex(-1), nullptr);
  EXPECT_EQ(ps.GetParamByName("B"), ps.GetParamByIndex(1));
  EXPECT_EQ(ps.GetParamByName("A"), ps.GetParamByIndex(0));  // the first of two
  // GetParamByName falls back to the first configuration for an unknown name. A caller that must
  // not touch the wrong one needs FindParamByName, which returns null.
  EXPECT_EQ(ps.GetParamByName("nobody"), ps.GetParamByIndex(0));
  EXPECT_EQ(ps.FindParamByName("nobody"), nullptr);
  EXPECT_EQ(ps.GetParamByName("B")->Lang_In, 'E');
  EXPECT_EQ(ps.GetParamByName("B")->Lang_Out, 'E');
}

TEST(IniParams, NothingReadRaises) {
  core::testing::TempDir dir;
  std::filesystem::create_directory(dir / "dir.cfg");  // exists, is no file
  try {
    TIniParams ps(";" + (dir / "missing.cfg") + ";" + (dir / "dir.cfg"));
    FAIL();
  } catch (const core::Exception& e) {
    EXPECT_EQ(std::string(e.what()), kNoIniFiles);
  }
}

TEST(IniParams, GrowsPastAThousandAndReloads) {
  core::testing::TempDir dir;
  // Shared by both versions of the file, so ConfigName is the one difference and shows which
  // version is loaded.
  const std::string rest =
      "\r\nMainFreqFactor=1\r\nLocalFreqFactor=1\r\nStopListParam=1\r\nEndOfSent=1\r\nSpace="
      "1\r\nTextRelBound=1\r\n";
  std::string file = dir.Write("c.cfg", "ConfigName=One" + rest);
  std::string list;
  // Repeats of one path are not merged: 1100 pieces give 1100 configurations, the last at index
  // 1099.
  for (int i = 0; i < 1100; ++i) list += file + ";";
  TIniParams ps(list);
  EXPECT_EQ(ps.Count(), 1100);
  EXPECT_EQ(ps.GetParamByIndex(1099)->ConfigName, "One");
  dir.Write("c.cfg", "ConfigName=Two" + rest);
  EXPECT_EQ(ps.Reload(), 0);
  EXPECT_EQ(ps.GetParamByIndex(0)->ConfigName, "Two");
  std::filesystem::remove(file);
  // The result is 0 although the file is gone, so 0 does not prove that the files were read again.
  // The old values and the count both survive.
  EXPECT_EQ(ps.Reload(), 0);
  EXPECT_EQ(ps.GetParamByIndex(0)->ConfigName, "Two");  // kept as it was
  EXPECT_EQ(ps.Count(), 1100);
}

}  // namespace
}  // namespace thematic
