/*
 * Tests a wrapper around a dynamically loaded analysis library against stub builds of that
 * library. Fixture tests copy a stub into a temporary program folder, build a TQuorvyDic from
 * key=value settings, open it and make calls; StubLog loads the same file and reads back the calls
 * the stub recorded. Because that record is process-wide, a StubLog has to be created after the
 * stub is copied and before the calls it should see. When the library is missing or unusable,
 * kPipeline instances raise from Open(), where default ones return a code.
 */
#include "core/quorvy_dic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "core/testing/shared_library.h"
#include "core/testing/temp_dir.h"

namespace core {
namespace {

namespace fs = std::filesystem;
using Flavor = TQuorvyDic::Flavor;

const std::string kStubRoot = STUB_QUORVY_ROOT;

// The stub's own view: its call log and a reset of its process-wide state.
class StubLog {
 public:
  // Creating a StubLog clears the record, so a loop that makes one per case starts each case with
  // an empty log. lib_ is a handle of its own: the record can still be read after the instance
  // under test has unloaded the library, as the check for CloseQuorvy after Close() needs.
  explicit StubLog(const std::string& path) : lib_(path) {
    lib_.Bind<void (*)()>("StubQuorvyReset")();
  }
  std::string Text() const { return lib_.Bind<const char* (*)()>("StubQuorvyLog")(); }
  // Matches a whole line. The "\n" put in front lets the first line match too, and the closing one
  // keeps "ProcQuorvy[][6]" from matching "ProcQuorvy[][6]A", where the letters stand for the
  // result streams asked for.
  bool Has(const std::string& line) const {
    return ("\n" + Text()).find("\n" + line + "\n") != std::string::npos;
  }

 private:
  testing::SharedLibrary lib_;
};

class QuorvyDicTest : public ::testing::Test {
 protected:
  // A program folder with the chosen stub in "lib", a vocabulary folder and
  // two configuration files.
  std::string Program(const std::string& variant = "full") {
    fs::create_directories(t_.path() + "/lib");
    fs::create_directories(t_.path() + "/vocs");
    // Overwriting lets a test call Program() again to put another variant in place. Each call also
    // rewrites both .ini files, so a test that wants other contents writes them afterwards.
    fs::copy_file(kStubRoot + "/" + variant + "/libquorvy.so", t_.path() + "/lib/libquorvy.so",
                  fs::copy_options::overwrite_existing);
    t_.Write("a.ini", "Name=a\n");
    t_.Write("b.ini", "Name=b\n");
    return t_.path();
  }
  // The folders are relative and get resolved against the program folder passed to TQuorvyDic.
  // conf may hold several names separated by semicolons.
  TStringList Settings(const std::string& conf = "a.ini;b.ini") {
    TStringList sl;
    sl.Add("QuorvyDLLPath=lib");
    sl.Add("QuorvyDicPath=vocs");
    sl.Add("QuorvyConfFileName=" + conf);
    return sl;
  }
  std::string Lib() const { return t_.path() + "/lib/libquorvy.so"; }

  testing::TempDir t_;
  std::ostringstream out_;
};

TEST_F(QuorvyDicTest, SettingsGiveFoldersNamesAndOpenType) {
  const std::string b = Program();
  fs::create_directories(b + "/abs_vocs");
  struct Case {
    std::vector<std::string> lines;
    std::string dll, dic;
    std::vector<std::string> conf;
    TDicOpenType type;
  };
  // Values are trimmed, and the open type is matched without regard to case. A folder that does
  // not exist comes out as an empty path, whereas a configuration name is kept unchecked: c.ini is
  // not written by Program(), yet stays in the list. The alias types leave the vocabulary path
  // empty even when no path key is given.
  const Case cases[] = {
      // No key: the program folder itself (an empty name joined to it), no
      // configuration, folder mode.
      {{}, b + "/", b + "/", {}, TDicOpenType::otDir},
      {{"QuorvyDLLPath= lib ", "QuorvyDicPath=vocs"},
       b + "/lib",
       b + "/vocs",
       {},
       TDicOpenType::otDir},
      {{"QuorvyDicOpenType=  aliasework "}, b + "/", "", {}, TDicOpenType::otAliaseWork},
      {{"QuorvyDicOpenType=AliaseLoadIndex"}, b + "/", "", {}, TDicOpenType::otAliaseLoadIndex},
      {{"QuorvyDicOpenType=FromDir"}, b + "/", b + "/", {}, TDicOpenType::otDir},
      {{"QuorvyConfFileName=a.ini;;b.ini"},
       b + "/",
       b + "/",
       {b + "/a.ini", b + "/b.ini"},
       TDicOpenType::otDir},
      {{"QuorvyConfFileName=a.ini\r;\nc.ini;"},
       b + "/",
       b + "/",
       {b + "/a.ini", b + "/c.ini"},
       TDicOpenType::otDir},
      // One leading "/" is an absolute path on this platform.
      {{"QuorvyDicPath=" + b + "/abs_vocs", "QuorvyConfFileName=" + b + "/a.ini"},
       b + "/",
       b + "/abs_vocs",
       {b + "/a.ini"},
       TDicOpenType::otDir},
      // A share name is used unchanged; that folder does not exist here.
      {{"QuorvyDicPath=//srv/vocs", "QuorvyConfFileName=//srv/x.ini"},
       b + "/",
       "",
       {"//srv/x.ini"},
       TDicOpenType::otDir},
      {{"QuorvyDLLPath=missing"}, "", b + "/", {}, TDicOpenType::otDir},
  };
  for (const Case& c : cases) {
    TStringList sl;
    for (const auto& l : c.lines) sl.Add(l);
    SCOPED_TRACE(sl.Text());
    TQuorvyDic d(b, &sl);
    EXPECT_EQ(c.dll, d.DllPath());
    EXPECT_EQ(c.dic, d.DicPath());
    ASSERT_EQ(static_cast<int>(c.conf.size()), d.ConfFN().Count());
    for (size_t i = 0; i < c.conf.size(); ++i) EXPECT_EQ(c.conf[i], d.ConfFN()[i]);
    EXPECT_EQ(c.type, d.DicType());
  }
}

TEST_F(QuorvyDicTest, ConfigParametersWriteBackRelative) {
  const std::string b = Program();
  // The list mixes a relative name, an absolute one inside the program folder and one outside it.
  // Writing back shortens only what lies under that folder, so /other/c.ini stays absolute.
  TStringList in = Settings("a.ini;" + b + "/b.ini;/other/c.ini");
  TQuorvyDic d(b, &in);
  TStringList sl;
  d.GetConfigParameters(b, &sl);
  EXPECT_EQ("lib", sl.Values("QuorvyDLLPath"));
  EXPECT_EQ("vocs", sl.Values("QuorvyDicPath"));
  EXPECT_EQ("a.ini;b.ini;/other/c.ini", sl.Values("QuorvyConfFileName"));
  EXPECT_EQ("FromDir", sl.Values("QuorvyDicOpenType"));
  // Read back, the written keys give the same instance.
  TQuorvyDic again(b, &sl);
  EXPECT_EQ(d.DllPath(), again.DllPath());
  EXPECT_EQ(d.DicPath(), again.DicPath());
  EXPECT_EQ(d.ConfFN().Text(), again.ConfFN().Text());

  // An empty vocabulary folder is written as one blank; the alias type by name.
  TQuorvyDic alias(b, "lib", "", "", TDicOpenType::otAliaseLoadIndex);
  TStringList sl2;
  alias.GetConfigParameters(b, &sl2);
  EXPECT_EQ(" ", sl2.Values("QuorvyDicPath"));
  EXPECT_EQ(" ", sl2.Values("QuorvyConfFileName"));
  EXPECT_EQ("AliaseLoadIndex", sl2.Values("QuorvyDicOpenType"));
  EXPECT_EQ(TDicOpenType::otAliaseLoadIndex,
            TQuorvyDic::OpenTypeFromText(sl2.Values("QuorvyDicOpenType")));

  // The base is compared without regard to case and may or may not end in a slash. A path outside
  // the base comes back unchanged, as does "x" for an empty base.
  EXPECT_EQ("x/y", TQuorvyDic::GetRelativePath("/A/b", "/a/B/x/y"));
  EXPECT_EQ("/c/x", TQuorvyDic::GetRelativePath("/a/b/", "/c/x"));
  EXPECT_EQ("x", TQuorvyDic::GetRelativePath("", "x"));
}

TEST_F(QuorvyDicTest, SettingsFileByAbsoluteName) {
  const std::string b = Program();
  const std::string file =
      t_.Write("prog.ini", "QuorvyDLLPath=" + b + "/lib\nQuorvyConfFileName=" + b + "/a.ini\n");
  const auto d = TQuorvyDic::FromSettingsFile(file);
  EXPECT_EQ(b + "/lib", d->DllPath());
  ASSERT_EQ(1, d->ConfFN().Count());
  EXPECT_EQ(0, d->Open());
  EXPECT_THROW(TQuorvyDic::FromSettingsFile(b + "/missing.ini"), Exception);
}

TEST_F(QuorvyDicTest, OpenPassesFolderConfigurationsAndFlag) {
  const std::string b = Program();
  const struct {
    const char* type;
    std::string dir;
    int flag;
  } cases[] = {{"FromDir", b + "/vocs", 0}, {"AliaseWork", "", 1}, {"AliaseLoadIndex", "", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    StubLog log(Lib());
    TStringList sl = Settings("a.ini;missing.ini;b.ini");
    sl.Add(std::string("QuorvyDicOpenType=") + c.type);
    TQuorvyDic d(b, &sl, Flavor::kPipeline, &out_);
    ASSERT_EQ(0, d.Open());
    EXPECT_TRUE(d.ViewIsOpen());
    // A missing file is reported, but its name still goes to the library as long as another one
    // exists. Each name is followed by a "\n", and the flag is 0, 1 or 2 for FromDir, AliaseWork
    // and AliaseLoadIndex.
    const std::string conf = b + "/a.ini\n" + b + "/missing.ini\n" + b + "/b.ini\n";
    std::string text = log.Text();
    EXPECT_NE(text.find("InitQuorvy[" + c.dir + "][" + conf + "][" + std::to_string(c.flag) + "]"),
              std::string::npos)
        << text;
    EXPECT_NE(out_.str().find("Quorvy Error - File not Found: " + b + "/missing.ini\n"),
              std::string::npos);
    EXPECT_EQ(1, d.Open());
    d.Close();
    EXPECT_FALSE(d.ViewIsOpen());
    EXPECT_FALSE(d.DllLoaded());
    EXPECT_TRUE(log.Has("CloseQuorvy"));
  }
}

TEST_F(QuorvyDicTest, NoConfigurationFileFailsWithMinus200) {
  const std::string b = Program();
  for (const std::string conf : {"", "gone.ini;gone2.ini"}) {
    SCOPED_TRACE(conf);
    StubLog log(Lib());
    out_.str("");
    TStringList sl = Settings(conf);
    TQuorvyDic d(b, &sl, Flavor::kPipeline, &out_);
    EXPECT_EQ(-200, d.Open());
    EXPECT_FALSE(d.ViewIsOpen());
    EXPECT_NE(out_.str().find("Quorvy critical Error - File not Found!\n"
                              "Warning: function GetLastErrorQuorvy = nil\n"),
              std::string::npos)
        << out_.str();
    // The library is not asked at all.
    EXPECT_EQ(std::string::npos, log.Text().find("InitQuorvy"));
  }
}

TEST_F(QuorvyDicTest, RefusedVocabulariesPrintTheLibrarysLastError) {
  const std::string b = Program("lasterror");
  // Has to come after Program(), which writes a.ini itself; this content makes the stub refuse to
  // open.
  t_.Write("a.ini", "FAIL\n");
  StubLog log(Lib());
  TStringList sl = Settings("a.ini");
  TQuorvyDic d(b, &sl, Flavor::kPipeline, &out_);
  EXPECT_EQ(-200, d.Open());
  EXPECT_NE(out_.str().find("stub last error\n"), std::string::npos) << out_.str();
  // The server's build prints nothing.
  std::ostringstream none;
  // A stream is passed here too, so the silence comes from the flavor and not from the lack of a
  // stream.
  TQuorvyDic q2(b, &sl, Flavor::kDefault, &none);
  EXPECT_EQ(-200, q2.Open());
  EXPECT_EQ("", none.str());
}

TEST_F(QuorvyDicTest, LibraryMissingOrBroken) {
  const std::string b = Program();
  fs::remove(Lib());
  TStringList sl = Settings();
  // Cp() builds the expected text in code page 1251, since it is compared byte for byte with
  // what() and searched for in the printed output.
  const std::string missing = Cp("DLL тематического анализа не найдена: ") + "\r\n" + Lib() +
                              "\r\n" + Cp("Проверьте настройки словарей!");
  {
    TQuorvyDic d(b, &sl, Flavor::kPipeline, &out_);
    try {
      (void)d.Open();
      FAIL() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(missing, e.what());
    }
    EXPECT_NE(out_.str().find(missing + "\n"), std::string::npos);
    EXPECT_FALSE(d.ViewIsOpen());
    TQuorvyDic q(b, &sl);
    // The codes tell the stages apart: -101 for no library file, -2 for a file that cannot be
    // loaded and, in the next test, -3 for a missing required export.
    EXPECT_EQ(-101, q.Open());
  }
  // A folder setting that names no folder never reaches the loader's search.
  {
    TStringList none = Settings();
    none.SetValue("QuorvyDLLPath", "nowhere");
    TQuorvyDic q(b, &none);
    EXPECT_EQ("", q.DllPath());
    EXPECT_EQ(-101, q.Open());
  }
  t_.Write("lib/libquorvy.so", "not a library");
  {
    TQuorvyDic d(b, &sl, Flavor::kPipeline, &out_);
    try {
      (void)d.Open();
      FAIL() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(Cp("DLL тематического - ошибка инициализации: ") + "\r\n" + Lib() + "\r\n" +
                    Cp("Проверьте настройки словарей!"),
                e.what());
    }
    TQuorvyDic q(b, &sl);
    EXPECT_EQ(-2, q.Open());
  }
}

TEST_F(QuorvyDicTest, MissingRequiredExportIsAStartErrorOptionalOneAnErrorAtItsCall) {
  const std::string b = Program("noproc");
  TStringList sl = Settings();
  {
    TQuorvyDic d(b, &sl, Flavor::kPipeline, &out_);
    try {
      (void)d.Open();
      FAIL() << "no error";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("ProcQuorvy"), std::string::npos) << e.what();
    }
    // The file itself is a loadable library, so after the failed lookup Open() must not leave it
    // loaded.
    EXPECT_FALSE(d.DllLoaded());
    TQuorvyDic q(b, &sl);
    EXPECT_EQ(-3, q.Open());
  }
  Program("noqueries");
  StubLog log(Lib());
  TQuorvyDic d(b, &sl, Flavor::kPipeline, &out_);
  // Opening and analysis need none of the exports this variant lacks, so an absence comes up only
  // when the call that uses it is made.
  ASSERT_EQ(0, d.Open());
  std::string cif, ald;
  EXPECT_TRUE(d.QuorvySLProc2CIFAndALD("text", "", cif, ald));
  EXPECT_THROW(d.GetConcInfo("", 5), Exception);
  EXPECT_THROW(d.GetTEInfo("", 12), Exception);
  EXPECT_THROW(d.SaveVocs(""), Exception);
  int32_t r = 0, rr = 0;
  EXPECT_THROW(d.GetRubricId("", "1.2", "", r, rr), Exception);
}

TEST_F(QuorvyDicTest, CallsOnAClosedInstanceRaise) {
  const std::string b = Program();
  TStringList sl = Settings();
  TQuorvyDic d(b, &sl);
  std::string cif = "keep", ald = "keep";
  EXPECT_THROW(d.QuorvySLProc2CIFAndALD("text", "", cif, ald), Exception);
  EXPECT_EQ("keep", cif);
  EXPECT_THROW(d.GetConcInfo("", 5), Exception);
  EXPECT_THROW((void)d.ReloadIni(), Exception);
  // Unlike the calls above, the stream form answers on a closed instance with false instead of
  // raising.
  TMemoryStream s;
  EXPECT_FALSE(
      d.QuorvyStrProc("text", &s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ""));
}

TEST_F(QuorvyDicTest, SameParametersKeepItOpenAChangedOneReopens) {
  const std::string b = Program();
  StubLog log(Lib());
  TStringList sl = Settings();
  TQuorvyDic d(b, &sl);
  ASSERT_EQ(0, d.Open());
  EXPECT_TRUE(d.ParameterChanged());  // set by the first settings, never cleared
  // Setting equal parameters must not close the library. A different open type makes
  // SetConfigParameters() close and reopen it without a call of Open() by the test, and the log
  // then shows an InitQuorvy with flag 1.
  d.SetConfigParameters(b, &sl);
  EXPECT_FALSE(log.Has("CloseQuorvy"));
  EXPECT_TRUE(d.ViewIsOpen());
  sl.Add("QuorvyDicOpenType=AliaseWork");
  d.SetConfigParameters(b, &sl);
  EXPECT_TRUE(log.Has("CloseQuorvy"));
  EXPECT_TRUE(d.ViewIsOpen());
  EXPECT_NE(log.Text().find("][1]\n"), std::string::npos) << log.Text();
  EXPECT_EQ(0, d.ReloadIni());
}

class QuorvyDicOpen : public QuorvyDicTest {
 protected:
  // The stub must be copied before StubLog loads it, and the record must be reset before Open()
  // writes to it. A failed ASSERT here keeps the test body from running on a closed instance.
  void SetUp() override {
    b_ = Program();
    log_ = std::make_unique<StubLog>(Lib());
    sl_ = Settings();
    d_ = std::make_unique<TQuorvyDic>(b_, &sl_, Flavor::kPipeline, &out_);
    ASSERT_EQ(0, d_->Open());
  }
  std::string b_;
  std::unique_ptr<StubLog> log_;
  TStringList sl_;
  // Declared last so that it is destroyed first, while log_ and the out_ it was given still exist.
  std::unique_ptr<TQuorvyDic> d_;
};

TEST_F(QuorvyDicOpen, CifAndAldCopiedOutFailureLeavesThemAlone) {
  std::string cif = "old cif", ald = "old ald";
  EXPECT_FALSE(d_->QuorvySLProc2CIFAndALD("", "", cif, ald));
  EXPECT_EQ("old cif", cif);
  // The stub takes a text of the form "RC=n" as an order to fail with n. Positive and negative
  // codes both count as failure, and the outputs are written only on success, so a caller keeps
  // its old values.
  EXPECT_FALSE(d_->QuorvySLProc2CIFAndALD("RC=1001", "", cif, ald));
  EXPECT_EQ("old cif", cif);
  EXPECT_EQ("old ald", ald);
  ASSERT_TRUE(d_->QuorvySLProc2CIFAndALD("abcd", "conf1", cif, ald));
  EXPECT_EQ("<Quorvy len=\"4\"/>\n", cif);
  EXPECT_EQ("ALD:4\n", ald);
  // Only the ALD stream is asked for, and the configuration is passed on.
  EXPECT_TRUE(log_->Has("ProcQuorvy[conf1][4]A")) << log_->Text();
  EXPECT_EQ("<Quorvy len=\"2\"/>\n", d_->QuorvySLProc2CIFStr("ab", ""));
  EXPECT_EQ("", d_->QuorvySLProc2CIFStr("RC=-20", ""));
  EXPECT_TRUE(log_->Has("ProcQuorvy[][6]"));
}

TEST_F(QuorvyDicOpen, ThreadsNeverGetEachOthersResult) {
  // The library answers with the last analysed text: an analysis of
  // another thread between ProcQuorvy and GetQuorvyRes would show up here.
  std::atomic<int> wrong{0};
  // The lengths 3 and 5 differ, so a result fetched after the other thread's analysis shows as a
  // wrong len. Analysis and fetch must therefore stay one uninterrupted step inside the wrapper.
  // The threads only count into an atomic, and the check is made after both have joined.
  const auto run = [&](const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      std::string cif, ald;
      if (!d_->QuorvySLProc2CIFAndALD(text, "", cif, ald) ||
          cif != "<Quorvy len=\"" + std::to_string(text.size()) + "\"/>\n")
        ++wrong;
    }
  };
  std::thread a(run, "abc"), b(run, "abcde");
  a.join();
  b.join();
  EXPECT_EQ(0, wrong.load());
}

TEST_F(QuorvyDicOpen, FullAndListCalls) {
  std::string o, p1, pd, r, di, a, c;
  ASSERT_TRUE(d_->QuorvySLProcFull("xyz", "", o, p1, pd, r, di, a, c));
  EXPECT_EQ("OUT:3\n", o);
  EXPECT_EQ("PD1:3\n", p1);
  EXPECT_EQ("POD:3\n", pd);
  EXPECT_EQ("REL:3\n", r);
  EXPECT_EQ("DIS:3\n", di);
  EXPECT_EQ("ALD:3\n", a);
  EXPECT_EQ("<Quorvy len=\"3\"/>\n", c);

  TStringList plm, out, ald, cif;
  plm.Add("line");
  ald.Add("stale");
  // A null list means that its stream is not asked for: with out and ald given, the log shows just
  // "OA". The expected length comes from Text(), since that joined text is what goes to the
  // library.
  EXPECT_TRUE(d_->QuorvySLProc(&plm, &out, nullptr, nullptr, nullptr, nullptr, &ald, ""));
  EXPECT_TRUE(log_->Has("ProcQuorvy[][" + std::to_string(plm.Text().size()) + "]OA"));
  EXPECT_EQ(1, out.Count());
  EXPECT_EQ("ALD:" + std::to_string(plm.Text().size()), ald[0]);
  EXPECT_FALSE(d_->QuorvySLProc(nullptr, &out, nullptr, nullptr, nullptr, nullptr, nullptr, ""));

  // A failed analysis still reloads the lists: with what the library wrote.
  TStringList bad;
  bad.Add("RC=-30");
  EXPECT_FALSE(d_->QuorvySLProc(&bad, &out, nullptr, nullptr, nullptr, nullptr, nullptr, ""));
  EXPECT_EQ(0, out.Count());
  cif.Add("stale");
  // Here a failure leaves the list as it was, so the one stale line remains, while the call above
  // emptied out.
  EXPECT_FALSE(d_->QuorvySLProc2CIF(&bad, &cif, ""));
  EXPECT_EQ(1, cif.Count());
  EXPECT_TRUE(d_->QuorvySLProc2CIF(&plm, &cif, ""));
  EXPECT_EQ("<Quorvy len=\"" + std::to_string(plm.Text().size()) + "\"/>", cif[0]);
  // An empty text is a success without a call.
  const std::string before = log_->Text();
  TStringList empty;
  EXPECT_TRUE(d_->QuorvySLProc2CIF(&empty, &cif, ""));
  EXPECT_EQ(before, log_->Text());

  // The third argument receives the POD stream, so the list called ald holds POD text after this
  // call.
  EXPECT_TRUE(d_->QuorvyPartSLProc(&out, nullptr, &ald, nullptr, nullptr, nullptr, 3, 9, "c"));
  EXPECT_EQ("OUT:3-9", out[0]);
  EXPECT_EQ("POD:3-9", ald[0]);
}

TEST_F(QuorvyDicOpen, StreamCallWritesAtTheCallersPositions) {
  TMemoryStream out("head:"), cif;
  // Writing starts at the stream's current position, so the seek is what keeps "head:" in front of
  // the result.
  out.Seek(0, TSeekOrigin::soEnd);
  ASSERT_TRUE(
      d_->QuorvyStrProc("four", &out, nullptr, nullptr, nullptr, nullptr, nullptr, &cif, ""));
  EXPECT_EQ("head:OUT:4\n", out.Data());
  EXPECT_EQ("<Quorvy len=\"4\"/>\n", cif.Data());
  EXPECT_FALSE(d_->QuorvyStrProc("", &out, nullptr, nullptr, nullptr, nullptr, nullptr, &cif, ""));
  EXPECT_FALSE(
      d_->QuorvyStrProc(nullptr, &out, nullptr, nullptr, nullptr, nullptr, nullptr, &cif, ""));
  EXPECT_FALSE(
      d_->QuorvyStrProc("RC=2", &out, nullptr, nullptr, nullptr, nullptr, nullptr, &cif, ""));

  const std::string plm = t_.Write("doc.plm", "l1\nl2\n");
  EXPECT_TRUE(d_->QuorvyPChrProc(plm));
  EXPECT_TRUE(log_->Has("Entry[6][" + plm + "]")) << log_->Text();
}

TEST_F(QuorvyDicOpen, ConceptInfoByIdAndName) {
  EXPECT_EQ(nullptr, d_->GetConcInfo("", 99));
  const std::string name = "\xDD\xCA\xCE\xCD\xCE\xCC\xC8\xCA\xC0";
  // The first pass looks the concept up by id, the second by name, and both must give the same
  // record. For a name the library gets -100 in place of an id, as the log check after the loop
  // shows.
  for (int k = 0; k < 2; ++k) {
    const auto c = k == 0 ? d_->GetConcInfo("cfg", 5) : d_->GetConcInfo("cfg", name);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(5, c->Id());
    EXPECT_EQ(3, c->DomainMask());
    EXPECT_EQ(name, c->Name());
    EXPECT_EQ("economy", c->EngName());
    EXPECT_FALSE(c->Ambig());
    // "x=bad" and "-3=neg" are skipped; "9=two words" splits at the blank
    // and keeps its first part; a quoted item keeps its blank.
    ASSERT_EQ(4, c->GetRelCount());
    const std::pair<int32_t, std::string> want[] = {
        {2, "\xC2\xDB\xD8\xC5"}, {4, "\xCD\xC8\xC6\xC5"}, {9, "two"}, {11, "a b"}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(want[i].first, c->Rels.Get(i));
      EXPECT_EQ(want[i].second, c->RelNames[i]);
    }
  }
  EXPECT_TRUE(log_->Has("GetConcInfo[cfg][-100][" + name + "]"));
  auto empty = d_->GetConcInfo("", 6);
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(0, empty->GetRelCount());
  EXPECT_EQ(0, empty->RelNames.Count());

  // The first argument is sought among the relations of the second: concept 5 has relation 4 but
  // not 3, and 99 is unknown. Both misses give an empty string.
  EXPECT_EQ("\xCD\xC8\xC6\xC5", d_->ConceptInTree(4, 5));
  EXPECT_EQ("", d_->ConceptInTree(3, 5));
  EXPECT_EQ("", d_->ConceptInTree(4, 99));
}

TEST_F(QuorvyDicOpen, TextEntryInfo) {
  EXPECT_EQ(nullptr, d_->GetTEInfo("", 1));
  auto te = d_->GetTEInfo("", 12);
  ASSERT_NE(nullptr, te);
  EXPECT_EQ(12, te->Id());
  EXPECT_EQ(40, te->Freq());
  EXPECT_EQ("TWO WORDS", te->Name());
  EXPECT_TRUE(te->Ambig());
  ASSERT_EQ(2, te->GetConceptCount());
  EXPECT_EQ(12, te->GetConceptItem(0));
  EXPECT_EQ(15, te->GetConceptItem(1));
  // The first item holding "1|" is the main word.
  EXPECT_EQ(2, te->MainWordNum());
  EXPECT_EQ("NN", te->MainWordMorph());
  auto one = d_->GetTEInfo("", 7);
  ASSERT_NE(nullptr, one);
  EXPECT_FALSE(one->Ambig());
  ASSERT_EQ(1, one->GetConceptCount());
  EXPECT_EQ(7, one->GetConceptItem(0));
  // With no item marked as the main word, the number is -1 and MainWordMorph() is empty.
  EXPECT_EQ(-1, one->MainWordNum());
  EXPECT_EQ("", one->MainWordMorph());
}

TEST_F(QuorvyDicOpen, ConceptsBelowByExtension) {
  const struct {
    std::string ext;
    std::vector<int32_t> want;
  } cases[] = {
      {"", {10, 11, -1, 12, 13}},
      {"e", {10, 11, -1, 12, 13}},
      {Cp("Е"), {10, 11, -1, 12, 13}},
      {"L", {10, -1, 13}},
      {"l", {}},
      {"X", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    TIntegerList res;
    // Results are appended behind what the list already holds, so 77 stays in front. A known
    // concept with an extension that selects nothing, such as "X", is still a success; an unknown
    // one returns false and adds nothing. "L" and "l" are different extensions.
    res.Add(77);
    ASSERT_TRUE(d_->GetConcTreeDown("", "ROOT", c.ext, res));
    ASSERT_EQ(static_cast<int>(c.want.size()) + 1, res.Count());
    EXPECT_EQ(77, res.Get(0));
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(c.want[i], res.Get(i + 1));
  }
  TIntegerList none;
  EXPECT_FALSE(d_->GetConcTreeDown("", "NOTHING", "", none));
  EXPECT_EQ(0, none.Count());
}

TEST_F(QuorvyDicOpen, RubricIdsAndEditing) {
  int32_t rubric = -7, rubricator = -7;
  ASSERT_TRUE(d_->GetRubricId("c", "1.2", "", rubric, rubricator));
  EXPECT_EQ(12, rubric);
  EXPECT_EQ(1, rubricator);
  EXPECT_TRUE(d_->GetRubricId("", "", "Finance", rubric, rubricator));
  EXPECT_FALSE(d_->GetRubricId("", "9.9", "", rubric, rubricator));
  EXPECT_EQ(-1, rubric);
  // The outputs alone do not show a failure: "9.9" set rubric to -1, while "none" leaves both
  // values untouched. A caller has to test the return value first.
  rubric = rubricator = 5;
  EXPECT_FALSE(d_->GetRubricId("", "none", "", rubric, rubricator));
  EXPECT_EQ(5, rubric);
  EXPECT_EQ(5, rubricator);

  EXPECT_EQ(1000, d_->AddConcept("c", 0, "N", "E", "2=R", 4));
  EXPECT_TRUE(log_->Has("AddConcept[c][0][N][E][2=R][4]"));
  EXPECT_EQ(7, d_->AddRel("c", 5, "2=R"));
  EXPECT_EQ(3, d_->AddTextEntry("c", -1, 9, "A B", "5", true));
  EXPECT_TRUE(log_->Has("AddTextEntry[c][-1][9][A B][5][1]"));
  d_->SaveVocs("c");
  EXPECT_TRUE(log_->Has("SaveVocs[c]"));
}

TEST(QuorvyDicRecords, BrokenAnswerRecordRaises) {
  // The record claims 5 bytes and holds 2, which must raise and not yield a short string. A
  // negative length, -1 in the next record, reads as an empty string. The explicit sizes keep the
  // zero bytes of the literals, which would otherwise end them early.
  TMemoryStream ms(std::string("\x05\x00\x00\x00", 4) + "ab");
  EXPECT_THROW(TQuorvyDic::ReadStringFromStream(ms), Exception);
  TMemoryStream neg(std::string("\xFF\xFF\xFF\xFF", 4));
  EXPECT_EQ("", TQuorvyDic::ReadStringFromStream(neg));
  TMemoryStream shortInt(std::string("\x01\x00", 2));
  EXPECT_THROW(TQuorvyDic::ReadIntegerFromStream(shortInt), Exception);
}

}  // namespace
}  // namespace core
