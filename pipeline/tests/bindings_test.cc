// The shingles, text-style, lemma-converter and fact-extraction bindings
// over the real shingle.so and stelvin.so and over stand-ins of the lemma
// converter and the fact library that overwrite their answers in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "pipeline/lurmex.h"
#include "pipeline/qav.h"
#include "pipeline/vocs_binding.h"

namespace pipeline {
namespace {

namespace fs = std::filesystem;
using core::Cp;
using core::testing::TempDir;

// A program folder whose "lib" links to dir and which holds an empty "vocs".
struct ProgramDir {
  // The symlink lets the settings name a relative "lib" while each test picks the directory behind
  // it. base is a member, so it is constructed before this body runs, although it is declared
  // below.
  explicit ProgramDir(const std::string& dir) {
    fs::create_directory_symlink(dir, base / "lib");
    fs::create_directory(base / "vocs");
  }
  TempDir base;
};

// Each argument becomes one "Name=value" line. The bindings take the list by pointer, and the
// tests declare it before the binding so that it outlives it.
core::TStringList Settings(std::initializer_list<std::string> lines) {
  core::TStringList sl;
  for (const std::string& l : lines) sl.Add(l);
  return sl;
}

// The library folder is appended to the base with exactly one slash between them, added only when
// the base does not end in one: "/opt/x" and "/opt/x/" both give "/opt/x/lib". An absolute folder
// is appended too, which yields "/opt/x//usr/lib". The vocabulary path is filled in only when that
// folder exists under the base, so "v" resolves under the temp folder but is empty under "/opt/x".
TEST(VocsBinding, PathRule) {
  TempDir d;
  fs::create_directory(d / "v");
  struct Case {
    std::string base, dll, vocs, path, vocsPath;
  } cases[] = {
      {"/opt/x", "lib", "v", "/opt/x/lib", ""},
      {"/opt/x/", "lib", "v", "/opt/x/lib", ""},
      {d.path(), "lib", "v", d / "lib", d / "v"},
      {d.path() + "/", "", "missing", d.path() + "/", ""},
      {"/opt/x", "/usr/lib", "", "/opt/x//usr/lib", ""},
  };
  // A new object for each case keeps one case's paths from leaking into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base + " " + c.dll);
    std::ostringstream out;
    TDraviksDic s(&out);
    s.SetConfigParameters(c.base, c.dll, c.vocs);
    EXPECT_EQ(s.Path(), c.path);
    EXPECT_EQ(s.VocsPath(), c.vocsPath);
  }
}

// Open first initialises the library, then loads the vocabularies, printing one message for each
// step. The printed text is compared in cp1251, hence the Cp calls around the expected literals.
TEST(VocsBinding, RealShinglesOpenOnceAndAnswer) {
  ProgramDir p(SHINGLE_SO_DIR);
  const core::TStringList ini = Settings({"ShinglesDLLPath=lib", "ShinglesVocsPath=vocs"});
  std::ostringstream out;
  TDraviksDic s(p.base.path(), &ini, &out);
  ASSERT_EQ(s.Open(), 0) << out.str();
  EXPECT_EQ(out.str(), Cp("Shingles: Инициализация DLL анализа...Ok.\n"
                          "Shingles: Загрузка словарей анализа...Ok.\n"));
  // A second Open returns -1 although the vocabularies stay usable, as the call below shows. The
  // code is the same as for a failed load, so only the message tells the two apart.
  EXPECT_EQ(s.Open(), -1);
  EXPECT_NE(out.str().find(Cp("Shingles: Словари анализа уже загружены.\n")), std::string::npos);
  // The real verdict is not pinned, only its range: 0 and 1 are answers, while -1 would mean that
  // the binding could not open.
  const int32_t v = s.ShinglesPChrProc(Cp("Мама мыла раму, а папа читал газету.").c_str());
  EXPECT_TRUE(v == 0 || v == 1) << v;
}

// Open tells the two failures apart: -2 when the library cannot be initialised, -1 when its
// vocabularies cannot be loaded. In both cases the text call returns -1.
TEST(VocsBinding, MissingLibraryOrVocabularyFailsEveryTime) {
  TempDir empty;
  {
    ProgramDir p(empty.path());
    const core::TStringList ini = Settings({"ShinglesDLLPath=lib", "ShinglesVocsPath=vocs"});
    std::ostringstream out;
    TDraviksDic s(p.base.path(), &ini, &out);
    EXPECT_EQ(s.Open(), -2);
    // A text call on a closed binding tries to open it again and does not remember the earlier
    // failure. With the explicit Open above, that makes the three copies of the messages expected
    // below.
    EXPECT_EQ(s.ShinglesPChrProc("text"), -1);
    EXPECT_EQ(s.ShinglesPChrProc("text"), -1);
    // Three attempts, three times the open messages.
    const std::string once = Cp(
        "Shingles: Инициализация DLL анализа...Error!\n"
        "Shingles: Ошибка инициализации DLL анализа! Словари анализа не могут быть загружены!\n");
    EXPECT_EQ(out.str(), once + once + once);
  }
  {
    // The real library without its vocabulary folder: a failed open, never
    // a valid-looking 0 for every document.
    ProgramDir p(SHINGLE_SO_DIR);
    // The library loads here, but "nothere" does not exist in the program folder, so the failure
    // comes in the second step, with its own message and code.
    const core::TStringList ini = Settings({"ShinglesDLLPath=lib", "ShinglesVocsPath=nothere"});
    std::ostringstream out;
    TDraviksDic s(p.base.path(), &ini, &out);
    EXPECT_EQ(s.Open(), -1);
    EXPECT_NE(out.str().find(Cp("Shingles: Загрузка словарей анализа...Error!\n"
                                "Shingles: Ошибка загрузки словарей анализа!\n")),
              std::string::npos)
        << out.str();
    EXPECT_EQ(s.ShinglesPChrProc("text"), -1);
    // The failed load must not leave the binding marked as open, even though the library itself
    // was found.
    EXPECT_FALSE(s.ViewIsOpen());
  }
}

// A library that loads but lacks the expected functions raises an exception from Open, unlike an
// absent one, which gives a return code.
TEST(VocsBinding, MissingExportRaises) {
  // A library file of the right name without the exports.
  TempDir lib;
  // One stub library is linked under both names, so the lookup by file name succeeds and only the
  // lookup of the functions can fail.
  fs::create_symlink(std::string(STUB_LIBS_DIR) + "/lurmex/liblurmex.so", lib / "shingle.so");
  fs::create_symlink(std::string(STUB_LIBS_DIR) + "/lurmex/liblurmex.so", lib / "stelvin.so");
  ProgramDir p(lib.path());
  const core::TStringList ini = Settings({"ShinglesDLLPath=lib", "ShinglesVocsPath=vocs",
                                          "StelvinDLLPath=lib", "StelvinVocsPath=vocs"});
  std::ostringstream out;
  TDraviksDic s(p.base.path(), &ini, &out);
  EXPECT_THROW((void)s.Open(), core::Exception);
  TStelvinDic m(p.base.path(), &ini, &out);
  // A try block takes the place of EXPECT_THROW because the message is checked as well: it has to
  // name the function that was not found.
  try {
    (void)m.Open();
    ADD_FAILURE() << "no error";
  } catch (const core::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("_Open"), std::string::npos) << e.what();
  }
}

TEST(VocsBinding, RealStelvinLinesAreCopied) {
  ProgramDir p(STELVIN_SO_DIR);
  // ProgramDir has already made an empty "vocs"; it must go first, since a symlink cannot be
  // created over an existing name.
  fs::remove(p.base / "vocs");
  fs::create_directory_symlink(std::string(STELVIN_SO_DIR) + "/data", p.base / "vocs");
  const core::TStringList ini = Settings({"StelvinDLLPath=lib", "StelvinVocsPath=vocs"});
  std::ostringstream out;
  TStelvinDic m(p.base.path(), &ini, &out);
  ASSERT_EQ(m.Open(), 0) << out.str();
  std::string first, second;
  ASSERT_TRUE(m.StelvinPChrProc(Cp("Что такое Debian? Это система.").c_str(), "", first));
  // The first answer is saved before the second call, so that the comparison below shows whether
  // that call disturbed it.
  const std::string kept = first;
  ASSERT_TRUE(m.StelvinPChrProc("$ ls -la --help", "", second));
  EXPECT_EQ(first, kept);
  EXPECT_NE(first.find('='), std::string::npos) << first;
  core::TStringList htm, plm, res;
  htm.Add("one line");
  ASSERT_EQ(m.StelvinPLMSLProc(htm, plm, res), 0);
  EXPECT_EQ(res.Count(), 1);  // the whole result is one item
}

// The stub's numbers follow its input, which makes stale answers visible: two lines give 2, three
// lines give 3, and "offsets", seven characters long, gives 7. Both answers are checked only after
// the second call, so a result still tied to the library's buffer would show the wrong count.
TEST(Lurmex, CopiesAnswersAndFailsLoudly) {
  ProgramDir p(std::string(STUB_LIBS_DIR) + "/lurmex");
  const core::TStringList ini = Settings({"LurmexDLLPath=lib"});
  TLurmex l(p.base.path(), &ini);
  ASSERT_TRUE(l.Bound());
  std::string a, b;
  ASSERT_TRUE(l.ProcFile("1\n2\n", nullptr, a));
  ASSERT_TRUE(l.ProcFile("1\n2\n3\n", "offsets", b));
  EXPECT_EQ(a, "<lm>2</lm>\n");
  EXPECT_EQ(b, "<lm>3</lm>\n<sents>7</sents>\n");
  // The list form: no offsets lines pass null and no sentences.
  core::TStringList plm, res, sts;
  plm.Add("w");
  ASSERT_TRUE(l.ProcFile(plm, res, sts, ""));
  EXPECT_EQ(res.Text(), "<lm>1</lm>\n");
  // Nothing for a non-empty PLM text is a failure.
  EXPECT_FALSE(l.ProcFile("NOLM\n", nullptr, a));
  EXPECT_EQ(a, "");

  TempDir none;
  // This constructor takes the folder directly instead of reading it from settings. Constructing
  // without a library does not throw; Bound reports it, and the first ProcFile raises.
  TLurmex missing(none.path(), "lib");
  EXPECT_FALSE(missing.Bound());
  EXPECT_THROW(missing.ProcFile("x\n", nullptr, a), core::Exception);
  TLurmex joined("/opt/x", "/usr/lib");
  EXPECT_EQ(joined.DllPath(), "/opt/x//usr/lib");
}

// The answer is compared byte for byte with a stored lemma file, so any change in the converter's
// output or in the test data breaks this test.
TEST(Lurmex, RealConverterGivesTheLemmaFileOfAPlmText) {
  ProgramDir p(LURMEX_SO_DIR);
  const core::TStringList ini = Settings({"LurmexDLLPath=lib"});
  TLurmex l(p.base.path(), &ini);
  ASSERT_TRUE(l.Bound());
  const std::string dir = LEMMAS_TESTDATA_DIR;
  const std::string plm = core::testing::ReadFile(dir + "/hand.plm");
  const std::string sts = core::testing::ReadFile(dir + "/hand.sts");
  std::string a, b;
  ASSERT_TRUE(l.ProcFile(plm, sts.c_str(), a));
  EXPECT_EQ(a, core::testing::ReadFile(dir + "/hand.lm"));
  // Without the offsets the offsets section is empty; the first answer
  // was copied before the second call replaced the library's buffer.
  ASSERT_TRUE(l.ProcFile(plm, nullptr, b));
  // rfind with position 0 tests for a prefix: the answer has to begin with the empty offsets
  // section, with CRLF line ends.
  EXPECT_EQ(b.rfind("<sts_offsets>\r\n</sts_offsets>\r\n", 0), 0u) << b;
  EXPECT_EQ(a, core::testing::ReadFile(dir + "/hand.lm"));
}

// Unlike the other bindings, this one opens its vocabularies in the constructor and closes them on
// destruction. The inner block ends the object's life, so the closing messages are already in the
// stream when it is read afterwards.
TEST(QAV, OpensCopiesAndEmptiesOnFailure) {
  ProgramDir p(std::string(STUB_LIBS_DIR) + "/qav");
  const core::TStringList ini = Settings({"QAV_DLLPath=lib", "QAV_DicPath=vocs"});
  std::ostringstream out;
  {
    TQAV q(p.base.path(), &ini, &out);
    EXPECT_EQ(out.str(), "Open QAV Vocs...OK\n");
    TFactTexts first, second;
    // The stub echoes the first line of the text, so "alpha" and "beta" identify the document an
    // answer came from.
    ASSERT_TRUE(q.ProcFile("alpha\nrest", "", 0, first));
    const TFactTexts kept = first;
    ASSERT_TRUE(q.ProcFile("beta\n", "", 0, second));
    EXPECT_EQ(first, kept);  // the library's buffers changed, the copies did not
    EXPECT_NE(first[fkFIO].find("fio alpha"), std::string::npos) << first[fkFIO];
    EXPECT_NE(second[fkFIO].find("fio beta"), std::string::npos);
    // A negative answer leaves the library's buffers at the last document:
    // none of it is taken.
    TFactTexts failed = kept;
    // The texts start out filled from the first document, so finding them all empty shows that the
    // failed call cleared them and did not merely leave them alone.
    EXPECT_FALSE(q.ProcFile("NEGATIVE\n", "", 0, failed));
    for (const std::string& s : failed) EXPECT_EQ(s, "");
    std::string smt;
    // The same object still answers after a negative result, so one failed document does not end
    // the session.
    ASSERT_TRUE(q.ProcFileOnlySMT("gamma\n", smt));
    EXPECT_NE(smt.find("smt only gamma"), std::string::npos) << smt;
  }
  const std::string all = out.str();
  // The closing text is 21 characters long: 18 for the first line with its line end and 3 for "OK"
  // with its own.
  EXPECT_EQ(all.substr(all.size() - 21), "Qav close vocs...\nOK\n");

  const core::TStringList bad = Settings({"QAV_DLLPath=lib", "QAV_DicPath=nothere"});
  std::ostringstream out2;
  try {
    // A failed open surfaces as an exception from the constructor, so no half-open object exists.
    // The closing messages are printed even then, as the full output below shows.
    TQAV q(p.base.path(), &bad, &out2);
    ADD_FAILURE() << "opened";
  } catch (const core::Exception& e) {
    EXPECT_STREQ(e.what(), "Error open QAV vocs!!!");
  }
  EXPECT_EQ(out2.str(), "Open QAV Vocs...Error!\nError open QAV vocs!!!\nQav close vocs...\nOK\n");
  // Empty settings, without a library or a dictionary path, make the constructor throw as well.
  const core::TStringList none;
  std::ostringstream out3;
  EXPECT_THROW(TQAV(p.base.path(), &none, &out3), core::Exception);
}

}  // namespace
}  // namespace pipeline
