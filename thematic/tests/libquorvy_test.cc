// A test host: loads libquorvy.so by file name, binds the exports by name
// and drives them as the pipeline and the server do, with the COM-style
// memory streams of core/com_stream.h. The golden listings need the real
// morphology library (VOSTREL_DICTS); the rest runs on the committed
// fixture vocabulary.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/pelgor_dic.h"
#include "core/quorvy_api.h"
#include "core/testing/temp_dir.h"
#include "thematic/tests/real_morph.h"
#include "thematic/tests/test_util.h"

namespace thematic {
namespace {

using testing::Fixture;
using testing::Stream;
using testing::W;

// Typed pointers to the library's exports. They have no initial value apart from the handle, so
// they may be called only after Lib() has bound them.
struct Api {
  void* handle = nullptr;
  core::InitQuorvyFn InitQuorvy;
  core::InitQuorvyPtrFn InitQuorvy_Ptr;
  core::CloseQuorvyFn CloseQuorvy;
  core::CloseQuorvyPtrFn CloseQuorvy_Ptr;
  core::LoadLstFn LoadLst;
  core::LoadIniFn LoadIni;
  core::FinishFn Finish;
  core::ProcQuorvyFn ProcQuorvy;
  core::ProcQuorvyPtrFn ProcQuorvy_Ptr;
  core::ProcPartQuorvyFn ProcPartQuorvy;
  core::ClearQuorvyFn ClearQuorvy;
  core::ReloadIniQuorvyFn ReloadIniQuorvy;
  core::GetQuorvyResFn GetQuorvyRes;
  core::GetQuorvyResPtrFn GetQuorvyRes_Ptr;
  core::EntryFn Entry;
  core::AddConceptFn AddConcept;
  core::AddRelFn AddRel;
  core::AddTextEntryFn AddTextEntry;
  core::SaveVocsFn SaveVocs;
  core::GetTEInfoFn GetTEInfo;
  core::GetConcInfoFn GetConcInfo;
  core::GetConcTreeDownFn GetConcTreeDown;
  core::GetRubricIdFn GetRubricId;
};

// F is deduced from the field, so the cast follows the declared type in core/quorvy_api.h. dlsym
// looks up the name alone: a changed signature in the library is not noticed here and would show
// up as a bad call. ASSERT_NE leaves just this function, so the remaining names are still bound
// and reported.
template <class F>
void Bind(void* h, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(h, name));
  ASSERT_NE(fn, nullptr) << name;
}

// The library is loaded once, on the first call, and stays loaded until the process ends. State
// inside it therefore carries over from one test to the next unless it is closed, which is what
// the fixture's Finish calls are for.
Api& Lib() {
  static Api api = [] {
    Api a;
    // RTLD_NOW resolves the library's undefined functions at once, so a missing one shows here and
    // not in the middle of a test. RTLD_LOCAL keeps its symbols out of the global scope, so they
    // are reached through the handle.
    a.handle = dlopen(LIBQUORVY_SO, RTLD_NOW | RTLD_LOCAL);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to return
    // an Api.
    EXPECT_NE(a.handle, nullptr) << dlerror();
    Bind(a.handle, "InitQuorvy", a.InitQuorvy);
    Bind(a.handle, "InitQuorvy_Ptr", a.InitQuorvy_Ptr);
    Bind(a.handle, "CloseQuorvy", a.CloseQuorvy);
    Bind(a.handle, "CloseQuorvy_Ptr", a.CloseQuorvy_Ptr);
    Bind(a.handle, "LoadLst", a.LoadLst);
    Bind(a.handle, "LoadIni", a.LoadIni);
    Bind(a.handle, "Finish", a.Finish);
    Bind(a.handle, "ProcQuorvy", a.ProcQuorvy);
    Bind(a.handle, "ProcQuorvy_Ptr", a.ProcQuorvy_Ptr);
    Bind(a.handle, "ProcPartQuorvy", a.ProcPartQuorvy);
    Bind(a.handle, "ClearQuorvy", a.ClearQuorvy);
    Bind(a.handle, "ReloadIniQuorvy", a.ReloadIniQuorvy);
    Bind(a.handle, "GetQuorvyRes", a.GetQuorvyRes);
    Bind(a.handle, "GetQuorvyRes_Ptr", a.GetQuorvyRes_Ptr);
    Bind(a.handle, "Entry", a.Entry);
    Bind(a.handle, "AddConcept", a.AddConcept);
    Bind(a.handle, "AddRel", a.AddRel);
    Bind(a.handle, "AddTextEntry", a.AddTextEntry);
    Bind(a.handle, "SaveVocs", a.SaveVocs);
    Bind(a.handle, "GetTEInfo", a.GetTEInfo);
    Bind(a.handle, "GetConcInfo", a.GetConcInfo);
    Bind(a.handle, "GetConcTreeDown", a.GetConcTreeDown);
    Bind(a.handle, "GetRubricId", a.GetRubricId);
    return a;
  }();
  return api;
}

// Reads a 32-bit little-endian number; the caller must make sure that at + 4 does not exceed the
// size. The bytes go through uint8_t because char may be signed and would spread its sign bit over
// the higher bytes, and the top byte is shifted as unsigned to stay clear of the int sign bit. The
// bytes 02 00 00 00 give 2, and four FF bytes give -1.
int32_t Int(const std::string& b, size_t at) {
  return static_cast<int32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
                              static_cast<uint8_t>(b[at + 2]) << 16 |
                              static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
}

const std::string kVocs = Fixture("vocs");
// The order matters: a.cfg comes first, and the first configuration is the one a query with an
// unknown name falls back to.
const std::string kConfigs =
    Fixture("cfg/a.cfg") + ";" + Fixture("cfg/b.cfg") + ";" + Fixture("cfg/c.cfg");

// The exports without "_Ptr" share one object inside the library. Finish runs before and after
// each test, so no test starts with the object, folder or configuration of another.
class LibQuorvy : public ::testing::Test {
 protected:
  void SetUp() override {
    core::SetConsoleProgram(false);
    Lib().Finish();
  }
  // Google Test runs this even when SetUp skipped the test, so Finish has to cope with nothing
  // being open. The console flag goes back after Finish, which thus runs under the same setting as
  // the test.
  void TearDown() override {
    Lib().Finish();
    core::SetConsoleProgram(true);
  }
  // Asks for the main listing alone and passes null for the other outputs. The text is copied out
  // before the stream goes out of scope; out may be null when just the code matters.
  int32_t Proc(std::string_view plm, std::string* out, const char* config) {
    Stream in(plm), o;
    int32_t r = Lib().ProcQuorvy(in.s, o.s, nullptr, nullptr, nullptr, nullptr, nullptr, config);
    if (out != nullptr) *out = o.Data();
    return r;
  }
};

TEST_F(LibQuorvy, ReturnCodes) {
  Api& a = Lib();
  Stream in, out;
  // The calls run while the table below is being built, and a braced list is evaluated from left
  // to right. The rows thus form a script: no object, two failed creations, a successful one, a
  // repeated one, then processing. Moving a row changes what it returns.
  struct Case {
    const char* name;
    int32_t got;
    int32_t want;
  };
  // Before any object: -1 or nothing, never a crash.
  std::vector<Case> before = {
      {"ProcQuorvy", a.ProcQuorvy(in.s, out.s, nullptr, nullptr, nullptr, nullptr, nullptr, "A"),
       -1},
      {"ProcPartQuorvy",
       a.ProcPartQuorvy(out.s, nullptr, nullptr, nullptr, nullptr, nullptr, 0, -1, "A"), -1},
      {"Entry", a.Entry("", "/tmp/x.txt"), -1},
      {"ReloadIniQuorvy", a.ReloadIniQuorvy(), -1},
      {"AddConcept", a.AddConcept("A", 0, "X", "x", "", 1), -1},
      {"GetConcInfo", a.GetConcInfo("A", 2, "", out.s), 0},
      {"GetQuorvyRes", a.GetQuorvyRes(out.s), 0},
      {"ProcQuorvy_Ptr null",
       a.ProcQuorvy_Ptr(nullptr, in.s, out.s, nullptr, nullptr, nullptr, nullptr, nullptr, "A"),
       -1},
      {"InitQuorvy bad type", a.InitQuorvy(kVocs.c_str(), kConfigs.c_str(), 3), -2},
      {"InitQuorvy no files", a.InitQuorvy("/nonexistent", "/nonexistent.cfg", 0), -1},
      {"InitQuorvy", a.InitQuorvy(kVocs.c_str(), kConfigs.c_str(), 0), 0},
      {"InitQuorvy again", a.InitQuorvy(kVocs.c_str(), kConfigs.c_str(), 0), 1},
      {"ProcQuorvy no input",
       a.ProcQuorvy(nullptr, out.s, nullptr, nullptr, nullptr, nullptr, nullptr, "A"), -2},
      {"ProcPartQuorvy no text",
       a.ProcPartQuorvy(out.s, nullptr, nullptr, nullptr, nullptr, nullptr, 0, -1, "A"), -20},
      {"ProcQuorvy empty text",
       a.ProcQuorvy(in.s, out.s, nullptr, nullptr, nullptr, nullptr, nullptr, "A"), 0},
      {"ProcPartQuorvy",
       a.ProcPartQuorvy(out.s, nullptr, nullptr, nullptr, nullptr, nullptr, 0, -1, nullptr), 0},
      {"ReloadIniQuorvy", a.ReloadIniQuorvy(), 0},
  };
  // Compares results gathered above; nothing is called in the library here.
  for (const Case& c : before) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
  // The handle variant has no code to return, so the bad type that gives -2 from InitQuorvy gives
  // null here.
  EXPECT_EQ(a.InitQuorvy_Ptr(kVocs.c_str(), kConfigs.c_str(), 3), nullptr);
  void* h =
      a.InitQuorvy_Ptr("/nonexistent", kConfigs.c_str(), 0);  // the configurations name the folder
  EXPECT_NE(h, nullptr);
  // This object lives beside the shared one, which InitQuorvy made above and which is still open.
  // Finish does not get this handle, so the test closes it.
  a.CloseQuorvy_Ptr(h);  // configs name the folder
  a.CloseQuorvy_Ptr(nullptr);
  EXPECT_EQ(out.Data(), "");  // an empty text lists nothing
}

TEST_F(LibQuorvy, LoadFailureClearsTheText) {
  Api& a = Lib();
  // The variable is set around InitQuorvy alone, yet the later call still refuses the text: the
  // limit is taken at creation and kept by the object. Unsetting it at once keeps it away from
  // objects made later.
  setenv("VOSTREL_QUORVY_MAX_INPUT", "10", 1);
  ASSERT_EQ(a.InitQuorvy(kVocs.c_str(), kConfigs.c_str(), 0), 0);
  unsetenv("VOSTREL_QUORVY_MAX_INPUT");
  // big holds 11 bytes, one more than the limit of 10. The empty text is loaded first so that
  // there is an earlier text for the failed load to drop; -20 is the code for having no text.
  Stream small(""), big("0123456789A"), out;
  EXPECT_EQ(a.ProcQuorvy(small.s, out.s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(a.ProcQuorvy(big.s, out.s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -30);
  // Nothing of the earlier text is analysed after a failed load.
  EXPECT_EQ(a.ProcPartQuorvy(out.s, nullptr, nullptr, nullptr, nullptr, nullptr, 0, -1, nullptr),
            -20);
}

TEST_F(LibQuorvy, FailingStreamGivesMinus3) {
  Api& a = Lib();
  ASSERT_EQ(a.InitQuorvy(kVocs.c_str(), kConfigs.c_str(), 0), 0);
  IStream* inner = com_memory_stream_create("x", 1);
  // A copy of the table, so that replacing entries does not affect other memory streams that use
  // the original.
  IStreamVtbl table = *inner->lpVtbl;
  table.Read = [](IStream*, void*, uint32_t, uint32_t* n) -> com_result {
    if (n) *n = 0;
    return COM_STG_E_READFAULT;
  };
  // The object consists of the table pointer alone, without the data a memory stream keeps behind
  // it. A method left at its real implementation would read past the end, which is why AddRef,
  // Release and Seek are replaced too. The pointer refers to the local table, so the entries set
  // after this line take effect as well.
  struct {
    IStream com;
  } broken{{&table}};
  table.AddRef = [](IStream*) -> uint32_t { return 2; };
  // Reports a remaining reference and frees nothing, since the object is on the stack.
  table.Release = [](IStream*) -> uint32_t { return 1; };
  // Any seek reports position 1, so a reader that measures the length by seeking sees one byte and
  // goes on to Read, where the fault is.
  table.Seek = [](IStream*, int64_t, uint32_t, uint64_t* p) -> com_result {
    if (p) *p = 1;
    return COM_S_OK;
  };
  Stream out;
  EXPECT_EQ(a.ProcQuorvy(&broken.com, out.s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            -3);
  // The real stream still has its own table, so this releases it properly.
  inner->lpVtbl->Release(inner);
}

TEST_F(LibQuorvy, QueriesAnswerWhatTheyWrote) {
  Api& a = Lib();
  ASSERT_EQ(a.InitQuorvy(kVocs.c_str(), kConfigs.c_str(), 0), 0);
  Stream res;
  // Two 4-byte numbers, then three texts, each after its 4-byte length: 8 + 3 * (4 + 4) = 32. The
  // letters of "БАНК" take one byte each in the ANSI text.
  ASSERT_EQ(a.GetConcInfo("A", 2, "", res.s), 32);
  std::string b = res.Data();
  EXPECT_EQ(Int(b, 0), 2);
  EXPECT_EQ(Int(b, 4), 1);
  EXPECT_EQ(Int(b, 8), 4);
  EXPECT_EQ(b.substr(12, 4), W("БАНК"));
  EXPECT_EQ(Int(b, 16), 4);
  EXPECT_EQ(b.substr(20, 4), "bank");
  EXPECT_EQ(Int(b, 24), 4);
  EXPECT_EQ(b.substr(28, 4), "1=10");
  // A reused stream must not report its old record as found.
  EXPECT_EQ(a.GetConcInfo("A", -1, W("НЕТ ТАКОГО").c_str(), res.s), 0);
  // The sum is 32 again, the same as the first record, so the length cannot show that the stream
  // was rewritten; the id 9 read next does.
  EXPECT_EQ(a.GetConcInfo("unknown name falls back", -1, W("ЗАКОН").c_str(), res.s),
            4 + 4 + 4 + 5 + 4 + 3 + 4 + 4);
  EXPECT_EQ(Int(res.Data(), 0), 9);
  // A 4-byte field followed by the 14 characters of the list. Concept 2 was reported above with
  // "1=10"; seen from concept 1 the same link appears as "2=30", with the reverse kind.
  EXPECT_EQ(a.GetConcTreeDown("A", 1, "", res.s), 4 + 14);
  EXPECT_EQ(res.Data().substr(4, 14), "2=30,3=30,4=30");
  EXPECT_EQ(a.GetTEInfo("A", 2, "", res.s), 0);
  Stream fresh;
  // An unknown rubric still yields a record of 8 bytes, with -1 in both numbers. The caller has to
  // look at the values, not at the returned size.
  EXPECT_EQ(a.GetRubricId("A", "NOPE", "", fresh.s), 8);
  EXPECT_EQ(Int(fresh.Data(), 0), -1);
  EXPECT_EQ(Int(fresh.Data(), 4), -1);
  EXPECT_EQ(a.GetRubricId("A", "", W("Финансы").c_str(), fresh.s), 8);
  EXPECT_EQ(Int(fresh.Data(), 0), 1);
  EXPECT_EQ(Int(fresh.Data(), 4), 50);
}

TEST_F(LibQuorvy, EditsSaveAndReload) {
  Api& a = Lib();
  core::testing::TempDir dir;
  // SaveVocs writes to the vocabulary files, so the test works on copies. a.cfg refers to its
  // vocabulary as ../vocs, so the two folders must stay side by side. A plain copy of a folder
  // takes its files but not its subfolders.
  std::filesystem::copy(Fixture("vocs"), dir / "vocs");
  std::filesystem::copy(Fixture("cfg"), dir / "cfg");
  const std::string cfg = dir / "cfg/a.cfg";
  ASSERT_EQ(a.InitQuorvy((dir / "vocs").c_str(), cfg.c_str(), 0), 0);
  // Returns the id of the new concept, 21, which the relation and the text entry below refer to.
  EXPECT_EQ(a.AddConcept("A", 0, W("ЯБЛОКО").c_str(), "apple", "2=50", 1), 21);
  EXPECT_EQ(a.AddConcept("nobody", 0, "X", "x", "", 1),
            -1);  // never the first configuration's vocabulary
  EXPECT_EQ(a.AddRel("A", 21, "1=10"), 1);
  EXPECT_EQ(a.AddRel("nobody", 21, "5=10"), -1);
  EXPECT_EQ(a.AddTextEntry("A", 30, 0, W("ЯБЛОКО").c_str(), "21", 0), 0);
  EXPECT_EQ(a.SaveVocs("nobody"), -1);
  EXPECT_EQ(a.SaveVocs("A"), 0);
  // Closing first is needed because InitQuorvy on an open object returns 1. After it the answer
  // comes from the saved files and not from memory.
  a.CloseQuorvy();
  ASSERT_EQ(a.InitQuorvy((dir / "vocs").c_str(), cfg.c_str(), 0), 0);
  Stream res;
  ASSERT_GT(a.GetConcInfo("A", -1, W("ЯБЛОКО").c_str(), res.s), 0);
  std::string b = res.Data();
  EXPECT_EQ(Int(b, 0), 21);
  // The last 9 bytes are the relation list: "2=50" given with the concept, then "1=10" appended by
  // AddRel.
  EXPECT_EQ(b.substr(b.size() - 9), "2=50,1=10");
}

// The object is made once both a folder and a configuration are known, whichever comes first. A 0
// from LoadLst or LoadIni therefore does not mean that a text can be processed yet: ProcQuorvy
// returns -1 until the other half arrives.
TEST_F(LibQuorvy, LoadLstAndLoadIni) {
  Api& a = Lib();
  Stream in, out;
  EXPECT_EQ(a.LoadIni(Fixture("cfg/a.cfg").c_str()), 0);  // half known: nothing yet
  EXPECT_EQ(a.ProcQuorvy(in.s, out.s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(a.LoadLst((kVocs + "/Concepts.lst").c_str()), 0);  // a path inside the folder
  EXPECT_EQ(a.ProcQuorvy(in.s, out.s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // A bad argument closes the object; with both halves still remembered
  // the object is made again from them.
  EXPECT_EQ(a.LoadIni("/nonexistent.cfg"), 0);
  EXPECT_EQ(a.ProcQuorvy(in.s, out.s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  a.Finish();
  // With nothing remembered there is no object to fall back to, so the bad path that gave 0 above
  // now gives -1.
  EXPECT_EQ(a.LoadLst("/nonexistent/folder/x"), -1);
  EXPECT_EQ(a.LoadIni("/nonexistent.cfg"), -1);
  EXPECT_EQ(a.LoadLst(kVocs.c_str()), 0);  // Finish forgot the configuration
  EXPECT_EQ(a.ProcQuorvy(in.s, out.s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(a.LoadIni(Fixture("cfg/a.cfg").c_str()), 0);
  EXPECT_EQ(a.ProcQuorvy(in.s, out.s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

// ---- With the real morphology library.

class RealText : public LibQuorvy {
 protected:
  // The check comes before the base SetUp, because GTEST_SKIP returns from this function and the
  // test body is then not run.
  void SetUp() override {
    if (testing::RealMorph::Get() == nullptr)
      GTEST_SKIP() << "VOSTREL_DICTS does not name a built dictionary folder";
    LibQuorvy::SetUp();
  }
  static std::string Plm(const std::string& text) { return testing::RealMorph::Plm(text); }
};

// The listing with the "." in each line kept, the 0x05 shown as "|".
std::string Readable(std::string s) {
  // s is a copy, so the caller's listing keeps its 0x05 bytes.
  for (char& c : s)
    if (c == '\x05') c = '|';
  return s;
}

TEST_F(RealText, LemmaEntryListing) {
  Api& a = Lib();
  ASSERT_EQ(a.InitQuorvy(kVocs.c_str(), kConfigs.c_str(), 0), 0);
  const std::string text =
      W("Центральный банк России выдал кредит. Москва и Берлин обсудили денежные средства.\r\n"
        "Сеть и компьютер.");
  std::string out;
  ASSERT_EQ(Proc(Plm(text), &out, "A"), 0);
  // Offsets and names checked by hand against the text; sentences count
  // from 1 in the PLM text, so the first is written 0. "СЕТЬ" may be the
  // network or the computer: the unambiguous "компьютер" of the same text
  // decides for the computer.
  const std::string want =
      W("T20;20.0 15                     ЦЕНТРАЛЬНЫЙ БАНК                  ЦЕНТРАЛЬНЫЙ БАНК        "
        "   |0\n"
        "T11;11.17 22                    РОССИЯ                            РОССИЯ                  "
        "   |0\n"
        "T3;3.30 35                      КРЕДИТ                            КРЕДИТ                  "
        "   |0\n"
        "T12;12.38 43                    МОСКВА                            МОСКВА                  "
        "   |1\n"
        "T14;14.47 52                    БЕРЛИН                            БЕРЛИН                  "
        "   |1\n"
        "T4;21.63 79                     ДЕНЬГИ                            ДЕНЕЖНЫЙ СРЕДСТВО       "
        "   |1\n"
        "T_M15;17.83 86                  КОМПЬЮТЕР                         СЕТЬ                    "
        "   |2\n"
        "  M17;17.83 86                    СЕТЬ                              СЕТЬ                  "
        "     |2\n"
        "T15;15.90 98                    КОМПЬЮТЕР                         КОМПЬЮТЕР               "
        "   |2\n");
  EXPECT_EQ(Readable(out), want) << Readable(out);

  // Under configuration C (economy and politics only) the places and the
  // computing terms are gone; a null name keeps C.
  ASSERT_EQ(Proc(Plm(text), &out, "C"), 0);
  std::string only_c = Readable(out);
  EXPECT_EQ(only_c.find(W("МОСКВА")), std::string::npos);
  EXPECT_NE(only_c.find(W("КРЕДИТ")), std::string::npos);
  ASSERT_EQ(Proc(Plm(text), &out, nullptr), 0);
  EXPECT_EQ(Readable(out), only_c);

  // The part of the text from byte 38 on, of the entries found under C.
  Stream part;
  // Naming A does not bring back what C left out. "МОСКВА" begins at 38 and would come first under
  // A, but the run under C did not store it, so the part starts with the entry at 63. The text has
  // to be processed again under A before the next check.
  ASSERT_EQ(a.ProcPartQuorvy(part.s, nullptr, nullptr, nullptr, nullptr, nullptr, 38, -1, "A"), 0);
  EXPECT_EQ(part.Data().substr(0, 8), "T4;21.63");
  ASSERT_EQ(Proc(Plm(text), &out, "A"), 0);
  Stream part2;
  // Both bounds are inclusive: the entry beginning at 38 is listed, and the one at 83 lies beyond
  // 79.
  ASSERT_EQ(a.ProcPartQuorvy(part2.s, nullptr, nullptr, nullptr, nullptr, nullptr, 38, 79, nullptr),
            0);
  const std::string p2 = part2.Data();
  EXPECT_EQ(p2.substr(0, 9), "T12;12.38");
  EXPECT_EQ(p2.find("T_M15"), std::string::npos);  // ends after byte 79
}

TEST_F(RealText, RelationsAndClassificationLog) {
  Api& a = Lib();
  ASSERT_EQ(a.InitQuorvy(kVocs.c_str(), kConfigs.c_str(), 0), 0);
  const std::string plm =
      Plm(W("Банк выдал кредит. Парламент принял закон. Банк и политика, банк и экономика. "
            "Кредит, политика и банк. Политика и выборы."));
  Stream in(plm), rel, dis;
  // The main listing is null here; the outputs are independent, and a caller may ask for just the
  // relations and the log.
  ASSERT_EQ(a.ProcQuorvy(in.s, nullptr, nullptr, nullptr, rel.s, dis.s, nullptr, "A"), 0);
  const std::string r = rel.Data();
  // rfind with position 0 can match at the very start alone, so this tests a prefix without
  // searching the rest.
  EXPECT_EQ(r.rfind(W("\nСвязи между концептами:\n"), 0), 0u) << r;
  EXPECT_NE(r.find(W("   T2.БАНК\n        выше     T1.ЭКОНОМИКА\n")), std::string::npos) << r;
  EXPECT_NE(r.find(W("\nТематические узлы\n")), std::string::npos);
  const std::string log = dis.Data();
  EXPECT_EQ(log.rfind("RubricatorId=1\n\nMaxRel=", 0), 0u) << log;
  EXPECT_NE(log.find("\nR=60\n\n50&20\nD1=50;D2=20 TR="), std::string::npos) << log;
  // Both rubricators of the configuration go to one log, 1 first.
  EXPECT_NE(log.find("\nRubricatorId=2\n"), std::string::npos) << log;
}

TEST_F(RealText, EntryWritesBesideTheFile) {
  Api& a = Lib();
  ASSERT_EQ(a.InitQuorvy(kVocs.c_str(), kConfigs.c_str(), 0), 0);
  core::testing::TempDir dir;
  // The dot in the folder name is the point: cutting the path at its last dot would turn
  // "in.d/doc" into "in" and put the result at in.out, outside the folder.
  std::filesystem::create_directory(dir / "in.d");
  const std::string plm = Plm(W("Банк выдал кредит."));
  std::string direct;
  ASSERT_EQ(Proc(plm, &direct, "A"), 0);
  // The first argument is the PLM text itself, passed as a C string and so ending at its first
  // zero byte. The path just names the results; no file "doc" is created by the test.
  ASSERT_EQ(a.Entry(plm.c_str(), (dir / "in.d/doc").c_str()), 0);
  std::ifstream f(dir / "in.d/doc.out", std::ios::binary);
  // The extra parentheses keep the line from being parsed as a function declaration.
  std::string written((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, direct);
  EXPECT_TRUE(std::filesystem::exists(dir / "in.d/doc.ald"));
  EXPECT_FALSE(
      std::filesystem::exists(dir / "in.out"));  // the extension of the last component only
}

TEST_F(RealText, SampleDocumentsOnTheGeneratedVocabulary) {
  // The build folder is the default place, and the environment variable replaces it. Without a
  // vocabulary in the chosen place the test is skipped, not failed.
  std::string gen = std::string(VOSTREL_BINARY_DIR) + "/thematic_vocs";
  if (const char* d = std::getenv("VOSTREL_THEMATIC_VOCS")) gen = d;
  if (!std::filesystem::exists(gen + "/quorvy.cfg")) GTEST_SKIP() << "no generated vocabulary";
  void* h = Lib().InitQuorvy_Ptr("", (gen + "/quorvy.cfg").c_str(), 0);
  ASSERT_NE(h, nullptr);
  int documents = 0, lines = 0;
  for (const char* folder : {"fortunes", "debian-faq"}) {
    const std::string dir = std::string(VOSTREL_SOURCE_DIR) + "/data/sample/" + folder;
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      files.push_back(e.path().string());
    // directory_iterator gives no particular order; sorting makes the three files picked next the
    // same on every run.
    std::sort(files.begin(), files.end());
    // At most three files per folder, so two folders give the 6 documents expected at the end. A
    // folder with fewer files makes that count fail.
    files.resize(std::min<size_t>(files.size(), 3));
    for (const std::string& file : files) {
      std::ifstream f(file, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      Stream in(Plm(text)), out;
      ASSERT_EQ(
          Lib().ProcQuorvy_Ptr(h, in.s, out.s, nullptr, nullptr, nullptr, nullptr, nullptr, "Real"),
          0);
      ++documents;
      std::string listing = out.Data();
      // The condition finds the end of the line and stops the loop when no line break is left, so
      // text after the last one is not looked at.
      for (size_t p = 0, e; (e = listing.find('\n', p)) != std::string::npos; p = e + 1) {
        std::string line = listing.substr(p, e - p);
        ++lines;
        ASSERT_TRUE(line.rfind("T", 0) == 0 || line.rfind("  ", 0) == 0) << line;
        ASSERT_NE(line.find('\x05'), std::string::npos) << line;
      }
    }
  }
  Lib().CloseQuorvy_Ptr(h);
  EXPECT_EQ(documents, 6);
  // Empty listings would pass the checks inside the loop without running them; this lower bound
  // makes sure that enough lines were looked at.
  EXPECT_GT(lines, 30);
}

}  // namespace
}  // namespace thematic
