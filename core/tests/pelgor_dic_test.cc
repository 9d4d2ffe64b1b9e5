/*
 * Drives TPelgorDic against stub builds of the morph.so library. The constructor works out the
 * library and dictionary folders, Open loads the library and opens the dictionaries,
 * MorphPLMSLProc opens them itself if needed and fills the token and status lists, and Close
 * releases both. Progress goes to standard output, so the tests capture it, starting before the
 * first call that prints. The last test passes the library's token lines on to TPLMFile.
 */
#include "core/pelgor_dic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/cp1251.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"

namespace core {
namespace {

namespace fs = std::filesystem;

// Holds one folder per stub variant; the variant is picked by passing the folder name as the
// library setting.
const std::string kStubRoot = STUB_MORPH_ROOT;

class TempDir : public core::testing::TempDir {
 public:
  // Creates parent folders too, so "lib/vocs" needs no earlier call for "lib".
  std::string Sub(const std::string& name) const {
    fs::create_directories(path() + "/" + name);
    return path() + "/" + name;
  }
};

// The constructor only settles the two folders; nothing is loaded, so ViewIsOpen stays false in
// each case.
TEST(PelgorDicTest, FoldersFromSettings) {
  TempDir t;
  // "lib" has both dictionary folders, which shows that vocs_64 is preferred to vocs. "only" has
  // just vocs, and "none" has neither and gives an empty dictionary path.
  t.Sub("lib/vocs_64");
  t.Sub("lib/vocs");
  t.Sub("only/vocs");
  t.Sub("none");
  t.Sub("dicts");
  struct Case {
    std::string base, dll, vocs;
    std::string want_path, want_vocs;
  };
  const std::string b = t.path();
  // A dictionary folder that is named but does not exist gives an empty path, with no fall back to
  // the library folder: "missing" yields "" although lib/vocs_64 is there.
  const Case cases[] = {
      {b, "lib", "", b + "/lib", b + "/lib/vocs_64"},
      {b + "/", "only", "", b + "/only", b + "/only/vocs"},
      {b, "none", "", b + "/none", ""},
      {b, "none", "dicts", b + "/none", b + "/dicts"},
      {b, "lib", "missing", b + "/lib", ""},
      // A setting with a drive part leaves the folder as it was (empty).
      {b, "//server/lib", "", "", b + "/"},
      {b, "lib", "//server/vocs", b + "/lib", ""},
      {"", "rel", "", "rel", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " | " + c.dll + " | " + c.vocs);
    TPelgorDic d(c.base, c.dll, c.vocs);
    EXPECT_EQ(c.want_path, d.Path());
    EXPECT_EQ(c.want_vocs, d.VocsPath());
    EXPECT_FALSE(d.ViewIsOpen());
  }
}

TEST(PelgorDicTest, BackslashEndedBaseJoinsWithoutSeparator) {
  // A closing backslash counts as a separator just as a slash does, so no second one is put in.
  TPelgorDic d("base\\", "lib", "");
  EXPECT_EQ("base\\lib", d.Path());
}

TEST(PelgorDicTest, SettingsListNamesTheFolders) {
  TempDir t;
  t.Sub("m/vocs");
  TStringList conf;
  conf.Add("MorphDLLPath=m");
  // An unrelated setting must not disturb the lookup.
  conf.Add("Other=1");
  TPelgorDic d(t.path(), &conf);
  EXPECT_EQ(t.path() + "/m", d.Path());
  EXPECT_EQ(t.path() + "/m/vocs", d.VocsPath());
  // Without a settings list the base folder alone does not give a library path.
  TPelgorDic none(t.path(), nullptr);
  EXPECT_EQ("", none.Path());
}

TEST(PelgorDicTest, OpenProcessAndClose) {
  ::testing::internal::CaptureStdout();
  TPelgorDic d(kStubRoot, "full", "");
  ASSERT_EQ(0, d.Open());
  EXPECT_TRUE(d.ViewIsOpen());
  // A second Open returns -1 but leaves the dictionaries open, so a nonzero result does not by
  // itself mean that they are closed.
  EXPECT_EQ(-1, d.Open());
  EXPECT_TRUE(d.ViewIsOpen());

  TStringList in, plm, sts;
  in.Add(Cp("Мама мыла раму."));
  in.Add("Ok!");
  ASSERT_EQ(0, d.MorphPLMSLProc(&in, &plm, &sts, nullptr));
  ASSERT_GE(plm.Count(), 2);
  // The output starts with a header line: 32 blank columns, length 0, offset -1, source length 0
  // and the mark.
  EXPECT_EQ(std::string(32, ' ') + "0 -1 0 " + Cp("НЧТ"), plm[0]);
  EXPECT_EQ(0, plm[1].rfind(
                   Cp("Мама") + std::string(28, ' ') + "4 0 4 " + Cp("ЛЕ Бб СТС1 АБЗ1  + МАМА"), 0))
      << plm[1];
  // Lines are joined with a line break between them, none after the last.
  const std::string joined_len = std::to_string(Cp("Мама мыла раму.").size() + 1 + 3);
  EXPECT_EQ("#" + std::string(35, ' ') + "dir= len=" + joined_len, sts[sts.Count() - 1]);
  EXPECT_EQ(3, sts.Count());

  // Close has to come before the captured text is fetched, or its own message would be lacking
  // from the comparison. It also unloads the library.
  d.Close();
  EXPECT_FALSE(d.ViewIsOpen());
  EXPECT_FALSE(d.DllLoaded());
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string lib = kStubRoot + "/full/morph.so";
  // The whole output is compared word for word, including the spelling "allready", so any change
  // to a message fails here.
  EXPECT_EQ("Pelgor DLL init...LoadLibrary[" + lib +
                "]...OK.\nGetProc...Ok.\n"
                "Pelgor open vocs...Ok.\nPelgor allready open.\nPelgor free memory.\n",
            out);
}

TEST(PelgorDicTest, EmptyInputStillCallsTheLibrary) {
  TempDir t;
  const std::string vocs = t.Sub("dicts");
  fs::copy_file(kStubRoot + "/full/morph.so", t.Sub("lib") + "/morph.so");
  TPelgorDic d(t.path(), "lib", "dicts");
  ::testing::internal::CaptureStdout();
  TStringList in, plm, sts;
  // An old line in the result list must be gone after the call; the count of 1 below is the new
  // header line.
  plm.Add("old");
  EXPECT_EQ(0, d.MorphPLMSLProc(&in, &plm, &sts, nullptr));
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(1, plm.Count());
  EXPECT_EQ(std::string(32, ' ') + "0 -1 0 " + Cp("НЧТ"), plm[0]);
  ASSERT_EQ(1, sts.Count());
  EXPECT_EQ("#" + std::string(35, ' ') + "dir=" + vocs + " len=0", sts[0]);
}

// Open tells which entry point is lacking, while MorphPLMSLProc answers -3 for any open that
// fails. For "noclose" the two results are therefore -4 and -3.
TEST(PelgorDicTest, MissingEntryPointsGiveTheirStatus) {
  struct Case {
    std::string variant;
    int32_t status;
  };
  const Case cases[] = {{"noopen", -3}, {"noclose", -4}, {"noprocess", -8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    ::testing::internal::CaptureStdout();
    TPelgorDic d(kStubRoot, c.variant, "");
    EXPECT_EQ(c.status, d.Open());
    EXPECT_FALSE(d.ViewIsOpen());
    // Processing retries the open, fails again and never calls through a
    // missing entry point.
    TStringList in, plm;
    in.Add("text");
    // The status list may be null, as here.
    EXPECT_EQ(-3, d.MorphPLMSLProc(&in, &plm, nullptr, nullptr));
    EXPECT_EQ(0, plm.Count());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("GetProc...Init ERROR!\n"));
    EXPECT_NE(std::string::npos,
              out.find(Cp("!!!Error! Словари закрыты и не могут быть запущены!\n")));
  }
}

TEST(PelgorDicTest, MissingLibraryGivesMinusTwoAndClosedLineEachTime) {
  TempDir t;
  ::testing::internal::CaptureStdout();
  TPelgorDic d(t.path(), "", "");
  EXPECT_EQ(-2, d.Open());
  TStringList in, plm, sts;
  in.Add("x");
  EXPECT_EQ(-3, d.MorphPLMSLProc(&in, &plm, &sts, nullptr));
  // The repeated call must print its line again and not stay silent after the first failure.
  EXPECT_EQ(-3, d.MorphPLMSLProc(&in, &plm, &sts, nullptr));
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string closed = Cp("!!!Error! Словари закрыты и не могут быть запущены!\n");
  size_t n = 0;
  // Counts the matches by searching on from one byte past the last hit. Three opens were tried but
  // two lines are expected, because a direct Open does not print this one.
  for (size_t p = out.find(closed); p != std::string::npos; p = out.find(closed, p + 1)) ++n;
  EXPECT_EQ(2u, n);
  EXPECT_NE(std::string::npos, out.find("Pelgor DLL init...ERROR.\n"));
  EXPECT_NE(std::string::npos, out.find("Init ERROR!\n"));
}

TEST(PelgorDicTest, DefaultObjectLooksInTheRootFolder) {
  ::testing::internal::CaptureStdout();
  // With no settings the folder is empty and the name becomes "/morph.so". The test relies on
  // there being no such file in the root of the machine.
  TPelgorDic d;
  EXPECT_EQ(-2, d.Open());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("No such file: /morph.so\n")) << out;
}

TEST(PelgorDicTest, NumberedVariantIsLoadedWhenPlainNameIsMissing) {
  TempDir t;
  // The plain name is absent, so the search has to go on to the numbered names and stop at 3.
  fs::copy_file(kStubRoot + "/full/morph.so", t.path() + "/morph.so.3");
  ::testing::internal::CaptureStdout();
  TPelgorDic d(t.path(), "", "");
  EXPECT_EQ(0, d.Open());
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The double slash comes from the empty library setting: base, separator, nothing, then
  // separator and file name.
  EXPECT_NE(std::string::npos, out.find("LoadLibrary[" + t.path() + "//morph.so.3]...OK.\n"))
      << out;
  EXPECT_EQ(std::string::npos, out.find("morph.so.0"));
}

TEST(PelgorDicTest, NullEngineHandleLeavesTheBindingClosed) {
  TempDir t;
  // The library is the same working stub as elsewhere. The dictionary folder name null_handle is
  // what makes its open call fail.
  t.Sub("null_handle");
  fs::copy_file(kStubRoot + "/full/morph.so", t.Sub("lib") + "/morph.so");
  ::testing::internal::CaptureStdout();
  TPelgorDic d(t.path(), "lib", "null_handle");
  // Here -1 means that the dictionaries did not open, while above it meant that they were open
  // already. ViewIsOpen tells the two apart.
  EXPECT_EQ(-1, d.Open());
  EXPECT_FALSE(d.ViewIsOpen());
  EXPECT_TRUE(d.DllLoaded());
  // A later Open keeps the loaded library and retries the dictionaries.
  EXPECT_EQ(-1, d.Open());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Pelgor open vocs...Open ERROR!\n"));
  // The library was loaded once only.
  EXPECT_EQ(out.find("LoadLibrary["), out.rfind("LoadLibrary["));
}

TEST(PelgorDicTest, CallbackRunsTheObjectsProcessing) {
  ::testing::internal::CaptureStdout();
  TPelgorDic d(kStubRoot, "full", "");
  // The callback takes the same arguments as MorphPLMSLProc, and it too opens the dictionaries on
  // first use.
  TMorphSLProc proc = d.AsCallback();
  TStringList in, plm;
  in.Add("word");
  EXPECT_EQ(0, proc(&in, &plm, nullptr, nullptr));
  ::testing::internal::GetCapturedStdout();
  // The header line and one word.
  EXPECT_EQ(2, plm.Count());
}

TEST(PelgorDicTest, LibraryOutputFeedsThePlmReader) {
  ::testing::internal::CaptureStdout();
  TPelgorDic d(kStubRoot, "full", "");
  TStringList in, plm, sts;
  in.Add(Cp("Мама мыла раму. Папа спит!"));
  ASSERT_EQ(0, d.MorphPLMSLProc(&in, &plm, &sts, nullptr));
  ::testing::internal::GetCapturedStdout();
  TPLMFile f(plm, 5);
  EXPECT_EQ(5, f.WordsCount());
  // Sentence 0 covers the header line before the first marked sentence, so two sentences of text
  // give three entries.
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), f.SentNum());
  EXPECT_EQ(Cp("Мама мыла раму. Папа спит!"), f.GetSentText(0, f.Count() - 1));
  // With a bool as second argument the first one is a sentence number; with two numbers it is a
  // range of records.
  EXPECT_EQ(Cp("Папа спит!"), f.GetSentText(2, true));
  // Punctuation has no lemma and drops out; the space at the end comes from the separator after
  // the full stop.
  EXPECT_EQ(Cp("МАМА МЫЛА РАМУ "), f.GetSentTextLem(f.SentBegInd()[1], f.SentEndInd()[1]));
}

}  // namespace
}  // namespace core
