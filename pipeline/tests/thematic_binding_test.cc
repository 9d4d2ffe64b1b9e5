// The pipeline's start with the thematic binding: the stand-in library for
// the failures, the real libquorvy.so with the thematic library's own
// fixture vocabulary for loading, configuration and queries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/cp1251.h"
#include "core/pelgor_dic.h"
#include "core/quorvy_dic.h"
#include "pipeline/gostrin.h"
#include "pipeline/tests/gostrin_fixture.h"

namespace pipeline {
namespace {

namespace fs = std::filesystem;
using core::Cp;

// A start that cannot bind the library returns the message to the caller and also prints it after
// "Error: ". Both must carry the same text, so msg is built once and compared with each.
TEST(ThematicStart, LibraryMissingStopsTheStart) {
  testing::GostrinHarness h;
  // The folder exists but holds no library, so the failure comes from the absent file and not from
  // a bad folder.
  fs::create_directory(h.dir / "empty");
  const std::string error = h.Start({testing::kNoMorph, "CIFCreate=TRUE", "QuorvyDLLPath=empty"});
  // The setting is the relative "empty", while the message must give the full path under the
  // harness folder.
  const std::string lib = h.dir.path() + "/empty/libquorvy.so";
  const std::string msg = Cp("DLL тематического анализа не найдена: ") + "\r\n" + lib + "\r\n" +
                          Cp("Проверьте настройки словарей!");
  EXPECT_EQ(msg, error);
  EXPECT_NE(h.out.str().find("Error: " + msg + "\n"), std::string::npos) << h.out.str();
}

// Here the library is found but its one configuration file is not. The error returned to the
// caller lists the settings, and the test fixes that the password line stays in that list with its
// value blanked.
TEST(ThematicStart, NoConfigurationStopsTheStartWithTheSettingsButNoPassword) {
  testing::GostrinHarness h;
  const std::string error =
      h.Start({testing::kNoMorph, "ALDCreate=TRUE", std::string("QuorvyDLLPath=") + STUB_QUORVY_DIR,
               "QuorvyConfFileName=gone.ini", "SQLPass=secret"});
  // Position 0 makes this a check of the opening words only; the settings that follow may change
  // without breaking it.
  EXPECT_EQ(0u, error.find(Cp("Ошибка открытия словарей тематического анализа. ") + "\r\n"))
      << error;
  // The key must remain with nothing after the equals sign, and the next check makes sure the
  // value does not turn up elsewhere in the error.
  EXPECT_NE(error.find("\r\nSQLPass=\r\n"), std::string::npos) << error;
  EXPECT_EQ(error.find("secret"), std::string::npos);
  // The three printed lines are searched as one string, so their order matters and nothing may be
  // printed between them.
  EXPECT_NE(h.out.str().find("Quorvy Error - File not Found: " + h.dir.path() +
                             "/gone.ini\nQuorvy critical Error - File not Found!\n"
                             "Warning: function GetLastErrorQuorvy = nil\n"),
            std::string::npos)
      << h.out.str();
}

// Fact extraction alone must start without a thematic library: the start succeeds, TDic stays null
// and a warning says so. Code that uses TDic therefore has to allow for null in this setup.
TEST(ThematicStart, FactsAloneWarnOnceAndBindNoThematicLibrary) {
  testing::GostrinHarness h;
  // OpenVocs of the test qav library returns null unless its path is an existing folder; an empty
  // one is enough.
  fs::create_directory(h.dir / "qav");
  // The link lets QAV_DLLPath be a short name inside the harness folder while the library stays in
  // its build folder.
  fs::create_directory_symlink(std::string(STUB_LIBS_DIR) + "/qav", h.dir / "qavlib");
  ASSERT_EQ("",
            h.Start({testing::kNoMorph, "FCTCreate=TRUE", "QAV_DLLPath=qavlib", "QAV_DicPath=qav"}))
      << h.out.str();
  EXPECT_EQ(nullptr, h.g->TDic);
  EXPECT_NE(h.out.str().find("Warning: thematic analysis is off"), std::string::npos);
}

// The real library over the thematic library's fixture vocabulary.
class RealQuorvy : public ::testing::Test {
 protected:
  // CIFCreate=TRUE is what asks for the thematic library here. The conf argument may be one file
  // name or several joined by semicolons, as the first test below passes it.
  std::string Start(const std::string& conf) {
    return h_.Start({testing::kNoMorph, "CIFCreate=TRUE",
                     std::string("QuorvyDLLPath=") + LIBQUORVY_DIR,
                     std::string("QuorvyDicPath=") + THEMATIC_TESTDATA_DIR + "/vocs",
                     "QuorvyConfFileName=" + conf});
  }
  testing::GostrinHarness h_;
};

// The steps share one open library, so their order counts: the queries need it open, and Close
// comes last because it unloads the library.
TEST_F(RealQuorvy, OpensConfigurationsAndAnswersQueries) {
  const std::string cfg = THEMATIC_TESTDATA_DIR "/cfg/";
  // One readable configuration is enough to start. The second name is only reported in the output,
  // whereas a list with no existing file fails the start, as NoConfigurationFileFails shows.
  ASSERT_EQ("", Start(cfg + "a.cfg;" + cfg + "missing.cfg")) << h_.out.str();
  core::TQuorvyDic& d = *h_.g->TDic;
  EXPECT_TRUE(d.ViewIsOpen());
  // The count covers the names listed, including the one that could not be opened.
  EXPECT_EQ(2, d.ConfFN().Count());
  EXPECT_NE(h_.out.str().find("Quorvy Error - File not Found: " + cfg + "missing.cfg"),
            std::string::npos);
  // A second open of the same instance changes nothing.
  EXPECT_EQ(1, d.Open());

  const auto c = d.GetConcInfo("", Cp("БАНК"));
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(Cp("БАНК"), c->Name());
  // The id comes from the lookup by name, so the test needs no fixed number from the vocabulary.
  // Both lookups must lead to the same concept, compared by name and relation count.
  const auto same = d.GetConcInfo("", c->Id());
  ASSERT_NE(nullptr, same);
  EXPECT_EQ(c->Name(), same->Name());
  EXPECT_EQ(c->GetRelCount(), same->GetRelCount());
  // An id that the vocabulary does not hold gives null, not an error or an empty object.
  EXPECT_EQ(nullptr, d.GetConcInfo("", 987654));
  EXPECT_EQ(nullptr, d.GetTEInfo("", 987654));
  int32_t rubric = -5, rubricator = -5;
  EXPECT_FALSE(d.GetRubricId("", "no such code", "", rubric, rubricator));
  EXPECT_EQ(0, d.ReloadIni());
  // An empty text is no analysis: nothing comes back, nothing is replaced.
  std::string cif = "x", ald = "y";
  EXPECT_FALSE(d.QuorvySLProc2CIFAndALD("", "", cif, ald));
  EXPECT_EQ("x", cif);
  d.Close();
  EXPECT_FALSE(d.DllLoaded());
}

// The real morphology and thematic libraries on one document (skipped
// without the morphology dictionaries).
TEST(RealQuorvyText, AnalysesAPlmText) {
  const char* dicts = std::getenv("VOSTREL_DICTS");
  // Testing for a dictionary file as well as the variable also skips the test when the variable
  // points to a folder without the Russian dictionary.
  if (dicts == nullptr || !fs::exists(std::string(dicts) + "/ru/big.bin"))
    GTEST_SKIP() << "VOSTREL_DICTS not set";
  testing::GostrinHarness h;
  const std::string cfg = THEMATIC_TESTDATA_DIR "/cfg/a.cfg";
  ASSERT_EQ("", h.Start({std::string("MorphDLLPath=") + MORPH_SO_DIR,
                         std::string("MorphVocsPath=") + dicts, "PLMCreate=TRUE", "CIFCreate=TRUE",
                         "ALDCreate=TRUE", std::string("QuorvyDLLPath=") + LIBQUORVY_DIR,
                         std::string("QuorvyDicPath=") + THEMATIC_TESTDATA_DIR + "/vocs",
                         "QuorvyConfFileName=" + cfg}))
      << h.out.str();
  char* sts = nullptr;
  const char* p = h.g->MrfDic->MorphPChrProc(
      Cp("Центральный банк выдал кредит. Экономика страны и деньги граждан.").c_str(), &sts);
  ASSERT_NE(nullptr, p);
  // The text is copied at once, so the analysis below does not depend on how long the returned
  // pointer stays valid.
  const std::string plm = p;
  std::string cif, ald;
  ASSERT_TRUE(h.g->TDic->QuorvySLProc2CIFAndALD(plm, "", cif, ald)) << h.out.str();
  // The result list, when the library writes one, gives term lines for the
  // vocabulary's words.
  if (!cif.empty()) {
    core::TStringList res;
    std::string anno;
    h.g->CIF2PreIndex("", cif, res, anno);
    // The tabs on both sides keep TERMTREE and TERMTREELOW lines from satisfying the check.
    EXPECT_NE(res.Text().find("\tTERM\t"), std::string::npos) << cif;
  }
}

// With no other file in the list to fall back on, the start must fail with the same opening words
// as in the test on gone.ini.
TEST_F(RealQuorvy, NoConfigurationFileFails) {
  const std::string error = Start("none.cfg");
  EXPECT_EQ(0u, error.find(Cp("Ошибка открытия словарей тематического анализа. ")));
  // The real library has no last-error export.
  EXPECT_NE(h_.out.str().find("Warning: function GetLastErrorQuorvy = nil\n"), std::string::npos)
      << h_.out.str();
}

}  // namespace
}  // namespace pipeline
