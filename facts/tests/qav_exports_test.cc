// libqav.so loaded by file name as its host loads it, its five exports
// bound by name. Documents go through the real morphology library when
// VOSTREL_DICTS names built dictionaries; the sample pages are read with the
// full vocabulary folder named by VOSTREL_QAV_VOCAB (facts/tools/make_vocab.py
// writes it; scripts/test.sh sets it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/com_stream.h"
#include "core/cp1251.h"
#include "core/file_util.h"
#include "core/pelgor_dic.h"
#include "core/quorvy_api.h"
#include "core/testing/shared_library.h"
#include "core/testing/temp_dir.h"
#include "facts/qav_api.h"
#include "facts/tests/plm_text.h"
#include "facts/tests/plm_tokens.h"
#include "facts/tests/real_plm.h"
#include "facts/tests/xml_lint.h"

namespace {

namespace fs = std::filesystem;
using core::Cp;

// The text of a list without entries. The comparisons are byte for byte, so the CRLF line ends
// count.
constexpr char kFrame[] = "<ndx>\r\n</ndx>\r\n";

// Holds the library, its five functions and the morphology as statics shared by the tests of a
// suite. Handles are not shared here: a test opens its own vocabulary folder and closes it again.
class QavExportsTest : public ::testing::Test {
 protected:
  // Google Test runs this once for this suite and once more for the derived QavSamplePagesTest, so
  // the pointers are bound anew for the second suite after the first one's teardown.
  static void SetUpTestSuite() {
    lib_ = new core::testing::SharedLibrary(QAV_SO);
    open_ = lib_->Bind<TOpenVocs>("OpenVocs");
    close_ = lib_->Bind<TCloseVocs>("CloseVocs");
    ndx_ = lib_->Bind<TProcQAV_NDX>("ProcQAV_NDX");
    xml_ = lib_->Bind<TProcQAV_XML>("ProcQAV_XML");
    smt_ = lib_->Bind<TProcSMT_NDX>("ProcSMT_NDX");
    morph_ = facts::testing::OpenMorph();
  }
  // morph_ may be null here when no dictionaries were found, which delete accepts. Resetting both
  // pointers leaves nothing stale for the next suite's set-up to trip over.
  static void TearDownTestSuite() {
    delete morph_;
    morph_ = nullptr;
    delete lib_;
    lib_ = nullptr;
  }

  // The fifteen lists of one call.
  static std::vector<std::string> Ndx(void* dic, const char* plm, int32_t* status = nullptr) {
    // Starts as nulls so that a list the call leaves unset shows up as "(null)". Tests pick lists
    // by index: 0 persons, 1 organisations, 3 pss, 4 subgeo, 5 dates, 6 regions, 7 sentiment, 9
    // facts, 10 analytics, 13 markers, 14 salutations and signatures.
    const char* r[15] = {};
    // The empty third argument is the place of the thematic result, so lists from this helper are
    // made without one.
    const int32_t s = ndx_(dic, plm, "", 45000.5, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6],
                           &r[7], &r[8], &r[9], &r[10], &r[11], &r[12], &r[13], &r[14]);
    if (status != nullptr) *status = s;
    std::vector<std::string> out;
    // Copies the text at once, because a later call on the same handle writes its texts anew. The
    // null test is needed since a std::string must not be built from a null pointer.
    for (const char* p : r) out.push_back(p == nullptr ? "(null)" : p);
    return out;
  }

  // Dereferences morph_, so it is for tests that run only when dictionaries are present.
  // QavSamplePagesTest skips its tests otherwise.
  static std::string Plm(const std::string& cp1251) {
    return facts::testing::PlmOf(*morph_, cp1251);
  }

  static inline core::testing::SharedLibrary* lib_ = nullptr;
  static inline TOpenVocs open_ = nullptr;
  static inline TCloseVocs close_ = nullptr;
  static inline TProcQAV_NDX ndx_ = nullptr;
  static inline TProcQAV_XML xml_ = nullptr;
  static inline TProcSMT_NDX smt_ = nullptr;
  // Null when VOSTREL_DICTS gives no built dictionaries; tests that write their morphology text by
  // hand run without it.
  static inline core::TPelgorDic* morph_ = nullptr;
};

// The load is asserted first, so a library that fails to load is reported with its own error and
// not as five null functions. The remaining checks go on after a failure and so name each export
// that is absent.
TEST_F(QavExportsTest, FiveExportsAreBound) {
  ASSERT_TRUE(lib_->Loaded()) << lib_->Error();
  EXPECT_NE(open_, nullptr);
  EXPECT_NE(close_, nullptr);
  EXPECT_NE(ndx_, nullptr);
  EXPECT_NE(xml_, nullptr);
  EXPECT_NE(smt_, nullptr);
}

// A folder without any vocabulary is a valid one: opening succeeds and the calls return their
// empty forms.
TEST_F(QavExportsTest, EmptyVocabularyFolderGivesFramesOnly) {
  core::testing::TempDir dir;
  void* dic = open_(dir.path().c_str());
  ASSERT_NE(dic, nullptr);
  // Just the header line that begins a morphology text, with no word after it.
  const std::string plm = std::string(32, ' ') + "0 -1 0 " + Cp("НЧТ") + "\r\n";
  // An empty text, a text without words and a null pointer must all give the same result.
  for (const char* text : {"", plm.c_str(), static_cast<const char*>(nullptr)}) {
    // Starts at -1 so that a 0 can only have been written by the call.
    int32_t status = -1;
    const std::vector<std::string> lists = Ndx(dic, text, &status);
    EXPECT_EQ(status, 0);
    // Index 13 is the marker list, which has no <ndx> frame and is therefore empty text.
    for (size_t k = 0; k < lists.size(); ++k) EXPECT_EQ(lists[k], k == 13 ? "" : kFrame) << k;
  }
  const char* smt = nullptr;
  EXPECT_EQ(smt_(dic, plm.c_str(), &smt), 0);
  ASSERT_NE(smt, nullptr);
  EXPECT_STREQ(smt, kFrame);

  // The XML document of no entries is its seven section lines, with or
  // without the signature flag.
  for (int64_t flags : {int64_t{0}, int64_t{0x200}, int64_t{-1}}) {
    SCOPED_TRACE(flags);
    // The length is passed explicitly: "<html/>" is 7 bytes, without the terminating zero.
    IStream* htm = com_memory_stream_create("<html/>", 7);
    IStream* in = com_memory_stream_create(plm.data(), plm.size());
    IStream* out = com_memory_stream_create(nullptr, 0);
    // The null argument is the thematic result, which may be left out.
    EXPECT_EQ(xml_(dic, htm, in, nullptr, 45000, flags, out), 0);
    const void* data = nullptr;
    uint64_t size = 0;
    // Asserted, because the next check reads through the pointer this call fills in.
    ASSERT_EQ(com_memory_stream_data(out, &data, &size), 1);
    // The string is built from pointer and size, as stream data need not end in a zero byte. This
    // copy is made before the streams are released.
    EXPECT_EQ(std::string(static_cast<const char*>(data), size),
              "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<qav>\r\n<fields>\r\n"
              "</fields>\r\n<entity>\r\n</entity>\r\n</qav>\r\n");
    for (IStream* s : {htm, in, out}) s->lpVtbl->Release(s);
  }
  close_(dic);
  // Closing a null handle must be harmless; QavSamplePagesTest depends on it when its set-up skips
  // before opening.
  close_(nullptr);
}

TEST_F(QavExportsTest, NullHandleIsAFailure) {
  // Starts at 0, the success value, so the negative status checked below must come from the call.
  int32_t status = 0;
  Ndx(nullptr, "", &status);
  EXPECT_LT(status, 0);
  const char* smt = nullptr;
  EXPECT_LT(smt_(nullptr, "", &smt), 0);
}

// Each case leaves out or spoils one file, and the open must return null and print a message that
// names the culprit. The host gets no other reason than this printed line, so the tests read
// standard output.
TEST_F(QavExportsTest, BrokenPersonVocabularyFailsToOpen) {
  struct Case {
    const char* name;
    const char* locpogl;  // null: the file is missing
    const char* masks;
    const char* message;
  } cases[] = {{"no table", nullptr, "IF\n", "locpogl.tbl"},
               {"no grammatical table of Org", "", "", "Org/AGRAMTAB.TAB"},
               {"no masks", "1-1:1\n", nullptr, "good_mask.lst"},
               {"row 17", "17-1:1\n", "IF\n", "17-1:1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::testing::TempDir dir;
    // The case name decides which folder is created. The Org case gets a vocabulary file but no
    // grammatical table. The others get an empty FIO table, which lets the open go on to the
    // person files they are about.
    if (std::string(c.name).find("Org") != std::string::npos) {
      dir.Write("Org/with_names.pcf", "");
    } else {
      dir.Write("FIO/AGRAMTAB.TAB", "");
    }
    // A null and an empty text both leave the file out. The Org case uses empty texts, so no FIO
    // file is written and the open fails on the Org folder.
    if (c.locpogl != nullptr && *c.locpogl != 0) dir.Write("FIO/locpogl.tbl", c.locpogl);
    if (c.masks != nullptr && *c.masks != 0) dir.Write("FIO/good_mask.lst", c.masks);
    ::testing::internal::CaptureStdout();
    void* dic = open_(dir.path().c_str());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(dic, nullptr);
    // The fixed prefix and the case's own part are looked for separately, since the path of the
    // temporary folder may stand in the message and differs from run to run.
    EXPECT_NE(out.find("Error QAV-vocs open: "), std::string::npos) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
}

// Mixes the two calls on one handle. Each text must be complete in itself, with nothing appended
// from the call before. A returned pointer is read before the next call, as that call rewrites the
// text behind it.
TEST_F(QavExportsTest, SecondCallOverwritesTheTexts) {
  core::testing::TempDir dir;
  void* dic = open_(dir.path().c_str());
  ASSERT_NE(dic, nullptr);
  const char* first = nullptr;
  ASSERT_EQ(smt_(dic, "", &first), 0);
  EXPECT_STREQ(first, kFrame);
  // Index 7 is the sentiment list, the one the sentiment-only call writes as well.
  EXPECT_EQ(Ndx(dic, "")[7], kFrame);
  const char* again = nullptr;
  ASSERT_EQ(smt_(dic, "", &again), 0);
  EXPECT_STREQ(again, kFrame);
  close_(dic);
}

// The whole of a memory stream.
std::string StreamData(IStream* S) {
  const void* data = nullptr;
  uint64_t size = 0;
  // A marker text instead of an empty string makes a wrong stream visible in the failed
  // comparison, where an empty document could be mistaken for a result.
  if (com_memory_stream_data(S, &data, &size) != 1) return "(no memory stream)";
  return std::string(static_cast<const char*>(data), size);
}

// The XML document of one call, or "(status N)" when the call failed.
std::string XmlOf(TProcQAV_XML Xml, void* Dic, const std::string& Plm, const std::string& Cif) {
  // The caller owns the streams: they are created here and released below, after the document has
  // been copied out. The source text is passed as null and the flags as 0, so mail signatures play
  // no part in documents made this way.
  IStream* in = com_memory_stream_create(Plm.data(), Plm.size());
  IStream* cif = com_memory_stream_create(Cif.data(), Cif.size());
  IStream* out = com_memory_stream_create(nullptr, 0);
  const int32_t status = Xml(Dic, nullptr, in, cif, 45000, 0, out);
  // A failed call yields its status as text, so the comparison in the test shows the number.
  std::string doc = status == 0 ? StreamData(out) : "(status " + std::to_string(status) + ")";
  for (IStream* s : {in, cif, out}) s->lpVtbl->Release(s);
  return doc;
}

#if defined(LIBQUORVY_SO) && defined(THEMATIC_TESTDATA)
// The CIF of a text as libquorvy.so writes it over its fixture vocabulary.
std::string ThematicCif(const std::string& Plm) {
  // The library object lives for this one call. The handle is closed and the result copied to a
  // std::string before it goes out of scope, so nothing returned here depends on the library.
  core::testing::SharedLibrary lib(LIBQUORVY_SO);
  const auto init = lib.Bind<core::InitQuorvyPtrFn>("InitQuorvy_Ptr");
  const auto proc = lib.Bind<core::ProcQuorvyPtrFn>("ProcQuorvy_Ptr");
  const auto res = lib.Bind<core::GetQuorvyResPtrFn>("GetQuorvyRes_Ptr");
  const auto close = lib.Bind<core::CloseQuorvyPtrFn>("CloseQuorvy_Ptr");
  // An absent export gives an empty result. FactsOverTheThematicResult notices this when it looks
  // for the lemma section.
  if (init == nullptr || proc == nullptr || res == nullptr || close == nullptr) return {};
  const std::string cfg = std::string(THEMATIC_TESTDATA) + "/cfg/a.cfg";
  void* h = init((std::string(THEMATIC_TESTDATA) + "/vocs").c_str(), cfg.c_str(), 0);
  IStream* in = com_memory_stream_create(Plm.data(), Plm.size());
  IStream* out = com_memory_stream_create(nullptr, 0);
  std::string cif;
  // The result is requested only after processing returned 0, which the short-circuit of &&
  // guarantees. The two calls signal success differently: 0 for the first, any non-negative value
  // for the second. On failure cif stays empty.
  if (proc(h, in, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "A") == 0 &&
      res(h, out) >= 0)
    cif = StreamData(out);
  for (IStream* s : {in, out}) s->lpVtbl->Release(s);
  close(h);
  return cif;
}

// Follows one term from the thematic result into a fact. The library finds the term, the pattern's
// $[ТРМ] role takes it, and the document then shows the fact with the term as its participant.
TEST_F(QavExportsTest, FactsOverTheThematicResult) {
  // "дал/ДАТЬ" gives the word the lemma that the pattern's "дать" is matched against; without it
  // the helper would use the upper-cased word form.
  const std::string plm = facts::testing::PlmText(
      {"Центральный", "банк", "дал/ДАТЬ", "кредит", ".", "|", "Москва", "и", "Берлин"});
  const std::string cif = ThematicCif(plm);
  // Checked before the facts, so that a failure of the thematic library is not taken for a failure
  // of the fact search.
  ASSERT_NE(cif.find("  <LemEntries>"), std::string::npos) << cif;
  core::testing::TempDir dir;
  // A numbered term role needs a thesaurus tree of its own name: the
  // pattern holds one plain term role.
  dir.Write("Facts/facts.fct", Cp("FACT=Кредитование@credit\n*1*$[ТРМ] дать кредит\n"
                                  "*2*$[ТРМ] дать $[ТРМ(2)]\n"));
  ::testing::internal::CaptureStdout();
  // The output of the open is captured and dropped to keep the test log readable.
  void* dic = open_(dir.path().c_str());
  ::testing::internal::GetCapturedStdout();
  ASSERT_NE(dic, nullptr);
  const std::string doc = XmlOf(xml_, dic, plm, cif);
  // The fact covers words 1 to 4 of sentence 1, and the term the first two of them. The document
  // is converted from windows-1251 because the literals in this source are UTF-8.
  EXPECT_EQ(core::AnsiToUtf8(doc),
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<qav>\r\n<fields>\r\n"
            "</fields>\r\n<entity>\r\n"
            "  <fct name=\"Кредитование\" rank=\"100\"><doc_pos_sent>1|1|4</doc_pos_sent>"
            "</fct>\r\n"
            "  <fct_term name=\"ЦЕНТРАЛЬНЫЙ БАНК\" rank=\"100\"><doc_pos_sent>1|1|2"
            "</doc_pos_sent></fct_term>\r\n"
            "</entity>\r\n</qav>\r\n");
  core::testing::TempDir out;
  // The comparison shows the content; this one shows that the document is well-formed XML.
  EXPECT_EQ(facts::testing::XmlLint(out.Write("doc.xml", doc)), 0);
  // The index fragments list the same fact.
  const char* r[15] = {};
  // The index call gets the same morphology text and the same CIF on the same handle. Its list
  // must hold the lines of the document's entity section in another frame.
  ASSERT_EQ(ndx_(dic, plm.c_str(), cif.c_str(), 45000, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5],
                 &r[6], &r[7], &r[8], &r[9], &r[10], &r[11], &r[12], &r[13], &r[14]),
            0);
  EXPECT_EQ(core::AnsiToUtf8(r[9]),
            "<ndx>\r\n"
            "  <fct name=\"Кредитование\" rank=\"100\"><doc_pos_sent>1|1|4</doc_pos_sent>"
            "</fct>\r\n"
            "  <fct_term name=\"ЦЕНТРАЛЬНЫЙ БАНК\" rank=\"100\"><doc_pos_sent>1|1|2"
            "</doc_pos_sent></fct_term>\r\n"
            "</ndx>\r\n");
  // Without the thematic result there is no term to fill the role.
  EXPECT_EQ(XmlOf(xml_, dic, plm, "").find("fct"), std::string::npos);
  close_(dic);
}
#endif

// Covers three openings: a mail parser that cannot be used, a working one, and an aspect
// vocabulary that is refused. An unusable parser is tolerated and only reported, while wrong group
// weights make the open fail.
TEST_F(QavExportsTest, MailParserAndAspectGroupsAtOpening) {
  // A mail parser folder without its library still opens; flag 0x200 then
  // adds nothing. A parser lacking a function is no parser either.
  for (const char* lib : {static_cast<const char*>(nullptr), ORVENMAIL_HALF_SO}) {
    // A null pointer cannot be streamed into the trace, hence the word "none".
    SCOPED_TRACE(lib == nullptr ? "none" : lib);
    core::testing::TempDir dir;
    // The folder alone is enough for the open to try the parser: without a library file in it, an
    // initialisation error is printed.
    fs::create_directories(dir / "SGN_EXT");
    // The copy takes the name Orvenmail.so, as the library is looked for under that name whatever
    // the test build calls it.
    if (lib != nullptr) fs::copy_file(lib, dir / "SGN_EXT/Orvenmail.so");
    ::testing::internal::CaptureStdout();
    void* dic = open_(dir.path().c_str());
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(dic, nullptr);
    // The messages are compared as they are printed, so a change of their wording in the library
    // has to be repeated here.
    EXPECT_NE(out.find(lib == nullptr ? "DLL init error: " : "Finction not find in DLL"),
              std::string::npos)
        << out;
    // The line "-- " opens the signature block of a mail, so this text does have a signature that
    // a working parser would report.
    const std::string mail = "x\n-- \nAnn\n";
    IStream* src = com_memory_stream_create(mail.data(), mail.size());
    IStream* out_stream = com_memory_stream_create(nullptr, 0);
    // The source stream alone is given. Both the morphology text and the thematic result may be
    // null.
    EXPECT_EQ(xml_(dic, src, nullptr, nullptr, 45000, 0x200, out_stream), 0);
    EXPECT_EQ(StreamData(out_stream),
              "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<qav>\r\n<fields>\r\n"
              "</fields>\r\n<entity>\r\n</entity>\r\n</qav>\r\n");
    for (IStream* s : {src, out_stream}) s->lpVtbl->Release(s);
    close_(dic);
  }
  // The library itself: its record reaches the document.
  {
    core::testing::TempDir dir;
    fs::create_directories(dir / "SGN_EXT");
    fs::copy_file(ORVENMAIL_SO, dir / "SGN_EXT/Orvenmail.so");
    ::testing::internal::CaptureStdout();
    void* dic = open_(dir.path().c_str());
    // The printed "OK" shows that the parser was loaded, so a missing record further down cannot
    // be put down to loading.
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("OK"), std::string::npos);
    ASSERT_NE(dic, nullptr);
    const std::string mail = "x\n-- \nAnn\n";
    IStream* src = com_memory_stream_create(mail.data(), mail.size());
    IStream* out_stream = com_memory_stream_create(nullptr, 0);
    EXPECT_EQ(xml_(dic, src, nullptr, nullptr, 45000, 0x200, out_stream), 0);
    // The positions count from 0 and include both ends. In "x\n-- \nAnn\n" the name begins at 6,
    // after two characters of the first line and four of the delimiter line, and its last letter
    // is at 8.
    EXPECT_NE(StreamData(out_stream)
                  .find("<fields>\r\nQSTB_EMAIL_SGN_JSON_0={text_start:6,text_end:8,name:\"Ann\","
                        "qav_fio:[],qav_org:[]}\r\n</fields>"),
              std::string::npos);
    for (IStream* s : {src, out_stream}) s->lpVtbl->Release(s);
    close_(dic);
  }
  // Aspect-group weights that sum to zero fail the opening, naming the
  // group.
  core::testing::TempDir dir;
  // The rest of the aspect vocabulary is the real one, so that the open gets as far as the group
  // weights and fails there.
  const std::string asp = dir / "SantimentAsp";
  // Without a recursive option this copies the folder's own files but not the contents of
  // subfolders. It has to come before the files written below, because copying onto an existing
  // file is an error by default.
  fs::copy(std::string(VOSTREL_SOURCE_DIR) + "/facts/vocab/SantimentAsp", asp);
  fs::copy_file(std::string(VOSTREL_SOURCE_DIR) + "/morphology/data/AGRAMTAB.TAB",
                asp + "/AGRAMTAB.TAB");
  dir.Write("SantimentAsp/stopwords.txt", "");
  // A line with a star names a group and the lines after it give its words with their weights.
  // Here 2 and -2 add up to 0, and a group's value cannot be divided by such a sum.
  dir.Write("SantimentAsp/aspect_rubr.txt", "*Zero\n" + Cp("экран 2\nцена -2\n"));
  ::testing::internal::CaptureStdout();
  void* dic = open_(dir.path().c_str());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(dic, nullptr);
  EXPECT_NE(out.find("Error QAV-vocs open: Aspect group weights sum to zero: Zero"),
            std::string::npos)
      << out;
}

// One text exercises three vocabularies together, with no person vocabulary in the folder. "Он"
// therefore refers to a plain noun, shown by its upper-case lemma "ИВАН", at the position of the
// pronoun.
TEST_F(QavExportsTest, SpeechContactsAndReferencesInTheDocument) {
  core::testing::TempDir dir;
  // The folders are copied to a temporary place because the grammatical table, kept with the
  // morphology data, has to be added to two of them.
  for (const char* sub : {"DirSpeech", "Contacts", "Reference"})
    std::filesystem::copy(std::string(VOSTREL_SOURCE_DIR) + "/facts/vocab/" + sub, dir / sub);
  for (const char* sub : {"Contacts", "Reference"})
    std::filesystem::copy_file(std::string(VOSTREL_SOURCE_DIR) + "/morphology/data/AGRAMTAB.TAB",
                               dir / (std::string(sub) + "/AGRAMTAB.TAB"));
  // Tokens written by hand with kinds, lemmas and codes (facts/tests/plm_tokens.h).
  const std::string plm = facts::testing::PlmLines({"W:Мы",
                                                    "s",
                                                    "w:ждем",
                                                    "p:.",
                                                    "|",
                                                    "p:\"",
                                                    "W:Привет",
                                                    "p:!",
                                                    "p:\"",
                                                    "p:,",
                                                    "s",
                                                    "d:—",
                                                    "s",
                                                    "w:сказал:СКАЗАТЬ",
                                                    "s",
                                                    "W:Иван:ИВАН:аа",
                                                    "p:.",
                                                    "|",
                                                    "W:Он:ОН:ча",
                                                    "s",
                                                    "w:звонил:ЗВОНИТЬ",
                                                    "s",
                                                    "n:123",
                                                    "d:-",
                                                    "n:45",
                                                    "d:-",
                                                    "n:67",
                                                    "s",
                                                    "f:и",
                                                    "s",
                                                    "w:писал:ПИСАТЬ",
                                                    "s",
                                                    "e:ivan@example.org",
                                                    "p:."});
  ::testing::internal::CaptureStdout();
  void* dic = open_(dir.path().c_str());
  ::testing::internal::GetCapturedStdout();
  ASSERT_NE(dic, nullptr);
  // Words are numbered through the text; numbers and the mail address count, separators and
  // punctuation do not. "Привет" is word 3, so the speech is 3|2|3. The telephone's three numbers
  // are words 8 to 10, and the address is word 13. In the speech's name the long dash of the text
  // appears as "-".
  const std::string doc = XmlOf(xml_, dic, plm, "");
  EXPECT_EQ(
      core::AnsiToUtf8(doc),
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<qav>\r\n<fields>\r\n"
      "</fields>\r\n<entity>\r\n"
      "  <dsp name=\"&quot;Привет!&quot;, - сказал Иван.\" rank=\"100\"><doc_pos_sent>3|2|3"
      "</doc_pos_sent></dsp>\r\n"
      "  <rfr name=\"ИВАН\" rank=\"100\"><doc_pos_sent>6|3|1</doc_pos_sent></rfr>\r\n"
      "  <cnt_tel name=\"123-45-67\" rank=\"100\"><doc_pos_sent>8|3|3</doc_pos_sent></cnt_tel>\r\n"
      "  <cnt_email name=\"ivan@example.org\" rank=\"100\"><doc_pos_sent>13|3|1"
      "</doc_pos_sent></cnt_email>\r\n"
      "</entity>\r\n</qav>\r\n");
  core::testing::TempDir out;
  EXPECT_EQ(facts::testing::XmlLint(out.Write("doc.xml", doc)), 0);
  close_(dic);
}

// Adds a handle opened on the full vocabulary folder, one for each test. The library and the
// morphology come from the base class.
class QavSamplePagesTest : public QavExportsTest {
 protected:
  // Skipping here keeps the test body from running, but TearDown still runs. It then closes a null
  // handle, which the library accepts.
  void SetUp() override {
    const char* vocab = std::getenv("VOSTREL_QAV_VOCAB");
    // The null check on vocab has to come before the path is built from it. The FIO subfolder
    // stands for the whole vocabulary, so a folder without it also skips the tests.
    if (morph_ == nullptr || vocab == nullptr || !fs::is_directory(std::string(vocab) + "/FIO"))
      GTEST_SKIP() << "needs VOSTREL_DICTS and the vocabulary folder VOSTREL_QAV_VOCAB";
    ::testing::internal::CaptureStdout();
    dic_ = open_(vocab);
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(dic_, nullptr);
  }
  void TearDown() override { close_(dic_); }
  void* dic_ = nullptr;
};

// Compares the complete person list of each page, so a person too many fails just like one too
// few. Initials count as words, which makes two initials and a surname three words, while a
// hyphenated surname counts as one. Mentions of one name share a line, as in 75|10|3,124|18|3.
TEST_F(QavSamplePagesTest, PersonsOfQuotationPages) {
  struct Case {
    const char* file;
    const char* fio;
  } cases[] = {
      // "А.И. Галаганов": the surname list knows the lemma "Галаган" our
      // morphology gives, the nominative as written names him.
      {"fortunes/sympathy-002.txt",
       "<ndx>\r\n"
       "  <fio name=\"А. И. Галаганов\" rank=\"100\"><doc_pos_sent>4|2|3</doc_pos_sent></fio>\r\n"
       "  <fio name=\"Бернард Шоу\" rank=\"100\"><doc_pos_sent>31|7|2</doc_pos_sent></fio>\r\n"
       "  <fio name=\"И. А. Гончаров\" rank=\"100\"><doc_pos_sent>57|10|3</doc_pos_sent></fio>\r\n"
       "  <fio name=\"Крис Кляйнке\" rank=\"100\"><doc_pos_sent>20|5|2</doc_pos_sent></fio>\r\n"
       "  <fio name=\"Ф. Е. Топорищев\" rank=\"100\"><doc_pos_sent>76|14|3</doc_pos_sent></fio>\r\n"
       "  <fio name=\"Фаина Раневская\" rank=\"100\"><doc_pos_sent>95|16|2</doc_pos_sent></fio>\r\n"
       "</ndx>\r\n"},
      {"fortunes/lovers-002.txt",
       "<ndx>\r\n"
       "  <fio name=\"А. В. Иванов\" "
       "rank=\"100\"><doc_pos_sent>75|10|3,124|18|3</doc_pos_sent></fio>\r\n"
       "  <fio name=\"А. П. Чехов\" rank=\"100\"><doc_pos_sent>117|16|3</doc_pos_sent></fio>\r\n"
       "  <fio name=\"Геннадий Малкин\" rank=\"100\"><doc_pos_sent>19|4|2</doc_pos_sent></fio>\r\n"
       "  <fio name=\"Лешек Кумор\" rank=\"100\"><doc_pos_sent>67|8|2</doc_pos_sent></fio>\r\n"
       "  <fio name=\"Никола Себастиан Шамфор\" "
       "rank=\"100\"><doc_pos_sent>88|12|3</doc_pos_sent></fio>\r\n"
       "  <fio name=\"У. Теккерей\" rank=\"100\"><doc_pos_sent>102|14|2</doc_pos_sent></fio>\r\n"
       "  <fio name=\"Хенрик Ягодзиньский\" "
       "rank=\"100\"><doc_pos_sent>145|20|2</doc_pos_sent></fio>\r\n"
       "</ndx>\r\n"},
      {"fortunes/b0-001.txt",
       "<ndx>\r\n"
       "  <fio name=\"Войцех Бартошевский\" "
       "rank=\"100\"><doc_pos_sent>61|10|2</doc_pos_sent></fio>\r\n"
       "  <fio name=\"Кристина Орбакайте\" "
       "rank=\"100\"><doc_pos_sent>124|20|2</doc_pos_sent></fio>\r\n"
       "  <fio name=\"Л. Крайнов-Рытов\" "
       "rank=\"100\"><doc_pos_sent>119|19|2</doc_pos_sent></fio>\r\n"
       "  <fio name=\"Мариан Эйле\" rank=\"100\"><doc_pos_sent>40|6|2</doc_pos_sent></fio>\r\n"
       "  <fio name=\"Н. Векшин\" rank=\"100\"><doc_pos_sent>11|2|2</doc_pos_sent></fio>\r\n"
       "  <fio name=\"Памела Андерсен\" "
       "rank=\"100\"><doc_pos_sent>121|20|2</doc_pos_sent></fio>\r\n"
       "  <fio name=\"Ф. Е. Топорищев\" "
       "rank=\"100\"><doc_pos_sent>27|4|3,52|8|3</doc_pos_sent></fio>\r\n"
       "  <fio name=\"Ф. Стендаль\" rank=\"100\"><doc_pos_sent>97|14|2</doc_pos_sent></fio>\r\n"
       "</ndx>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string text;
    // Asserted, since an unreadable page would otherwise go on as an empty text and fail with a
    // misleading difference.
    ASSERT_TRUE(
        core::ReadWholeFile(std::string(VOSTREL_SOURCE_DIR) + "/data/sample/" + c.file, text));
    // The page is handed to the morphology as it is stored; the helper expects windows-1251.
    const std::vector<std::string> lists = Ndx(dic_, Plm(text).c_str());
    EXPECT_EQ(core::AnsiToUtf8(lists[0]), c.fio);
  }
}

// Reads five lists from one call over a news text. Since word numbers run through the text and are
// common to the lists, neighbouring entries can be compared: the post at word 1 stands right
// before the region at word 2.
TEST_F(QavSamplePagesTest, NewsFixture) {
  std::string text;
  ASSERT_TRUE(core::ReadWholeFile(std::string(TESTDATA_DIR) + "/news.txt", text));
  const std::vector<std::string> lists = Ndx(dic_, Plm(text).c_str());
  // Regions are named by their extra field. Inside an organisation that
  // begins before it a region stays.
  EXPECT_EQ(core::AnsiToUtf8(lists[6]),
            "<ndx>\r\n"
            "  <reg name=\"Москва\" rank=\"100\"><doc_pos_sent>12|1|1</doc_pos_sent></reg>\r\n"
            "  <reg name=\"Россия\" rank=\"100\"><doc_pos_sent>2|1|1,37|4|1,43|4|1</doc_pos_sent>"
            "</reg>\r\n"
            "</ndx>\r\n");
  // Persons in the instrumental ("Антоном Силуановым") are no first mention.
  EXPECT_EQ(
      core::AnsiToUtf8(lists[0]),
      "<ndx>\r\n"
      "  <fio name=\"Александр Дюков\" rank=\"100\"><doc_pos_sent>25|3|2</doc_pos_sent></fio>\r\n"
      "  <fio name=\"Владимир Путин\" rank=\"100\"><doc_pos_sent>3|1|2,53|5|1</doc_pos_sent>"
      "</fio>\r\n"
      "  <fio name=\"Дмитрий Песков\" rank=\"100\"><doc_pos_sent>48|5|2</doc_pos_sent></fio>\r\n"
      "</ndx>\r\n");
  // The quoted name ends on its closing quote: the count stops at the last
  // word. Mentions that differ in letter case share a line.
  EXPECT_EQ(core::AnsiToUtf8(lists[1]),
            "<ndx>\r\n"
            "  <org name=\"Газпром\" rank=\"100\"><doc_pos_sent>23|3|1</doc_pos_sent></org>\r\n"
            "  <org name=\"Компания &quot;Газпром нефть&quot;\" rank=\"100\"><doc_pos_sent>22|3|3"
            "</doc_pos_sent></org>\r\n"
            "  <org name=\"Министерство финансов России\" rank=\"100\"><doc_pos_sent>35|4|3,41|4|3"
            "</doc_pos_sent></org>\r\n"
            "</ndx>\r\n");
  // A hyphenated word counts once here as well, so "пресс-секретарь президента" has two words.
  EXPECT_EQ(core::AnsiToUtf8(lists[3]),
            "<ndx>\r\n"
            "  <pss name=\"генеральный директор\" rank=\"100\"><doc_pos_sent>20|3|2</doc_pos_sent>"
            "</pss>\r\n"
            "  <pss name=\"министр\" rank=\"100\"><doc_pos_sent>7|1|1</doc_pos_sent></pss>\r\n"
            "  <pss name=\"президент\" rank=\"100\"><doc_pos_sent>1|1|1</doc_pos_sent></pss>\r\n"
            "  <pss name=\"пресс-секретарь президента\" rank=\"100\"><doc_pos_sent>46|5|2"
            "</doc_pos_sent></pss>\r\n"
            "</ndx>\r\n");
  // The names are not simply put into the nominative: one keeps its adjective in an oblique case
  // beside "улица".
  EXPECT_EQ(core::AnsiToUtf8(lists[4]),
            "<ndx>\r\n"
            "  <subgeo name=\"Никольской улица\" rank=\"100\"><doc_pos_sent>18|2|2</doc_pos_sent>"
            "</subgeo>\r\n"
            "  <subgeo name=\"улица Ленина\" rank=\"100\"><doc_pos_sent>33|3|2</doc_pos_sent>"
            "</subgeo>\r\n"
            "</ndx>\r\n");
}

TEST_F(QavSamplePagesTest, DatesList) {
  // "с ... по ..." makes one entry named first day@last day, but its position is that of the
  // second date: words 8 to 11. A year alone is widened to its first and last day, so 2010 becomes
  // 2010-01-01@2010-12-31.
  const std::vector<std::string> lists = Ndx(
      dic_, Plm(Cp("Срок с 1 мая 2009 г. по 5 июня 2010 г. истек. В 2010 году все ушли.")).c_str());
  // "5 июня 2010 г." is words 8 to 11 of sentence 1 (its final full stop is
  // no word); "2010 году" words 14 and 15.
  EXPECT_EQ(
      lists[5],
      "<ndx>\r\n"
      "  <date name=\"2009-05-01@2010-06-05\" rank=\"100\"><doc_pos_sent>8|1|4</doc_pos_sent>"
      "</date>\r\n"
      "  <date name=\"2010-01-01@2010-12-31\" rank=\"100\"><doc_pos_sent>14|2|2</doc_pos_sent>"
      "</date>\r\n"
      "</ndx>\r\n");
}

// A single day has the same form as a period, with the day on both sides of the "@".
TEST_F(QavSamplePagesTest, DatesOfManualPages) {
  // The footer date "30 октября 2022 г.": four words with the "г".
  struct Case {
    const char* file;
    const char* dates;
  } cases[] = {
      {"manpages/intro.6.txt",
       "<ndx>\r\n  <date name=\"2022-10-30@2022-10-30\" rank=\"100\"><doc_pos_sent>134|26|4"
       "</doc_pos_sent></date>\r\n</ndx>\r\n"},
      {"manpages/intro.4.txt",
       "<ndx>\r\n  <date name=\"2023-02-05@2023-02-05\" rank=\"100\"><doc_pos_sent>142|30|4"
       "</doc_pos_sent></date>\r\n</ndx>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string text;
    ASSERT_TRUE(
        core::ReadWholeFile(std::string(VOSTREL_SOURCE_DIR) + "/data/sample/" + c.file, text));
    // The expected dates are plain ASCII, so no conversion from windows-1251 is needed before
    // comparing.
    EXPECT_EQ(Ndx(dic_, Plm(text).c_str())[5], c.dates);
  }
}

#if defined(LIBQUORVY_SO) && defined(THEMATIC_TESTDATA)
// Checks form and not content: each document must begin with the right header and be well-formed
// XML whatever was found in the page.
TEST_F(QavSamplePagesTest, XmlDocumentsOfSamplePages) {
  // Real pages through the real morphology, with the CIF the thematic
  // library writes for them and the whole vocabulary folder.
  for (const char* file : {"fortunes/sympathy-002.txt", "manpages/intro.6.txt",
                           "developers-reference/developer-duties.html"}) {
    SCOPED_TRACE(file);
    std::string text;
    // Unlike the tests that compare content, this one passes over a page that cannot be read.
    if (!core::ReadWholeFile(std::string(VOSTREL_SOURCE_DIR) + "/data/sample/" + file, text))
      continue;
    const std::string plm = Plm(text);
    // The CIF is made from the same morphology text that is given to the call, so both describe
    // the same tokens.
    const std::string doc = XmlOf(xml_, dic_, plm, ThematicCif(plm));
    // rfind with position 0 tests whether the document starts with the given text.
    ASSERT_EQ(doc.rfind("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<qav>\r\n", 0), 0u)
        << doc;
    core::testing::TempDir out;
    EXPECT_EQ(facts::testing::XmlLint(out.Write("doc.xml", doc)), 0) << doc;
  }
}
#endif

}  // namespace

namespace {

// The "<fields>" lines of an XML document.
std::string FieldsOf(const std::string& Doc) {
  // Both "<fields>\r\n" and the offset 10 belong together: eight characters of the tag and two of
  // the line end. The lines returned keep their CRLF.
  const size_t b = Doc.find("<fields>\r\n"), e = Doc.find("</fields>");
  // An absent section and an empty one both come back as an empty string.
  return b == std::string::npos || e == std::string::npos ? "" : Doc.substr(b + 10, e - b - 10);
}

// Compares three ways to the same sentiment: the index list, the sentiment-only call and the
// fields of the document. They share the item lines, while the summary for the whole text appears
// as an element in the first and as fields in the last.
TEST_F(QavSamplePagesTest, SentimentAnalyticsAndMarkersOfAFortune) {
  std::string text;
  ASSERT_TRUE(core::ReadWholeFile(
      std::string(VOSTREL_SOURCE_DIR) + "/data/sample/fortunes/happy-001.txt", text));
  const std::string plm = Plm(text);
  const std::vector<std::string> lists = Ndx(dic_, plm.c_str());
  // "Счастье" (weight 2) starts most sayings; one "горе" (-2).
  const std::string items =
      "  <smt name=\"+\" rank=\"50\"><doc_pos_sent>1|1|1,21|3|2,50|5|2,58|7|1,63|9|1,77|11|1,"
      "87|13|3,95|15|1,103|17|1,113|19|1</doc_pos_sent></smt>\r\n"
      "  <smt name=\"-\" rank=\"50\"><doc_pos_sent>92|13|1</doc_pos_sent></smt>\r\n";
  // The name carries the sign and the rank the strength, so weights 2 and -2 both appear with rank
  // 50.
  EXPECT_EQ(core::AnsiToUtf8(lists[7]),
            "<ndx>\r\n  <smt_doc name=\"+\" rank=\"100\"><doc_pos_sent>1|1|1</doc_pos_sent>"
            "</smt_doc>\r\n" +
                items + "</ndx>\r\n");
  // The name "=" with rank 0 is the neutral result for a text without analytic items; the document
  // line is still written.
  EXPECT_EQ(lists[10],
            "<ndx>\r\n  <anl_doc name=\"=\" rank=\"0\"><doc_pos_sent>1|1|1</doc_pos_sent>"
            "</anl_doc>\r\n</ndx>\r\n");
  // The sentiment-only call writes the items without the document line.
  const char* smt = nullptr;
  ASSERT_EQ(smt_(dic_, plm.c_str(), &smt), 0);
  EXPECT_EQ(core::AnsiToUtf8(smt), "<ndx>\r\n" + items + "</ndx>\r\n");
  // It rewrites the eighth list the earlier call's pointer shows.
  const std::string doc = XmlOf(xml_, dic_, plm, "");
  const std::string fields = FieldsOf(doc);
  // The leading line end in the search text makes sure that the key starts a line.
  EXPECT_NE(fields.find("\r\nSMT_DOC_SUM=+\r\nSMT_DOC_SUM_RANK=100\r\n"), std::string::npos)
      << fields;
  // In "ANL_DOC_SUM==" the first sign separates key and value, and the second is the value, the
  // neutral "=". The section must start with these lines, followed by the markers.
  EXPECT_EQ(fields.rfind("ANL_DOC_SUM==\r\nANL_DOC_SUM_RANK=0\r\nMRK_ECONOMY_SUM=0\r\n", 0), 0u)
      << fields;
  core::testing::TempDir out;
  EXPECT_EQ(facts::testing::XmlLint(out.Write("doc.xml", doc)), 0) << doc;
}

// The two lists judge the same text differently: the analytic summary is positive, with rank 50,
// while the economy marker is negative. Each works from its own words, so a change in one
// vocabulary need not move the other.
TEST_F(QavSamplePagesTest, MarkersAndAnalyticsOfANewsText) {
  const std::string plm =
      Plm(Cp("Президент обещал значительный рост доходов. Но кризис и "
             "инфляция привели к падению, а в парламенте скандал."));
  const std::vector<std::string> lists = Ndx(dic_, plm.c_str());
  // "значительный" (2) doubles "рост доходов" (1 + 1): capped at 1.
  EXPECT_EQ(lists[10],
            "<ndx>\r\n"
            "  <anl_doc name=\"+\" rank=\"50\"><doc_pos_sent>1|1|1</doc_pos_sent></anl_doc>\r\n"
            "  <anl name=\"+\" rank=\"100\"><doc_pos_sent>4|1|2</doc_pos_sent></anl>\r\n"
            "  <anl name=\"-\" rank=\"25\"><doc_pos_sent>9|2|1,12|2|1</doc_pos_sent></anl>\r\n"
            "</ndx>\r\n");
  // A sum is the positive and the negative part added, the latter already carrying its sign: 0 and
  // -3.5 give -3.5 for the economy, 2 and -1 give 1 for politics.
  const std::string markers =
      "MRK_ECONOMY_SUM=-3.5\r\nMRK_ECONOMY_POS=0\r\nMRK_ECONOMY_POS_CNT=0\r\n"
      "MRK_ECONOMY_NEG=-3.5\r\nMRK_ECONOMY_NEG_CNT=2\r\n"
      "MRK_POLITICS_SUM=1\r\nMRK_POLITICS_POS=2\r\nMRK_POLITICS_POS_CNT=2\r\n"
      "MRK_POLITICS_NEG=-1\r\nMRK_POLITICS_NEG_CNT=1\r\n";
  EXPECT_EQ(lists[13], markers);
  // The marker lines enter the document unchanged, between the analytic and the sentiment summary.
  // A text without aspect words still gets its aspect summary, with "+" as the sign and zeros as
  // the numbers.
  EXPECT_EQ(FieldsOf(XmlOf(xml_, dic_, plm, "")),
            "ANL_DOC_SUM=+\r\nANL_DOC_SUM_RANK=50\r\n" + markers +
                "SMT_DOC_SUM=-\r\nSMT_DOC_SUM_RANK=25\r\n"
                "SMTA_DOC=+\r\nSMTA_DOC_RANK=0\r\nSMTA_DOC_FREQ=0\r\nSMTA_DOC_FREQ_PLUS=0\r\n"
                "SMTA_DOC_FREQ_MINUS=0\r\nSMTA_DOC_FREQ_ZERO=0\r\n");
}

// The document value is the mean of the four aspect words: 1.5, 2, -1 and 1 add up to 3.5, a
// quarter is 0.875, and the rank is 88. The group "Телефон" is a weighted sum: 0.6 times 1.5,
// minus 0.3, plus 0.1 times 2 gives 0.8, rank 80.
TEST_F(QavSamplePagesTest, AspectSentimentOfAReview) {
  // "экран" is word 3, "камера" 6, "Батарея" 7 and "Доставка" 9. Each sentence after the first has
  // a single aspect word and a single phrase, so the choice by distance matters only in the first.
  const std::string plm =
      Plm(Cp("Очень яркий экран и отличная камера. Батарея слабая. Доставка была быстрой."));
  // The POS and NEG keys have counters of their own, apart from the group number: "доставка" is
  // group 2 but the first positive one, so it is SMTA_GROUP_POS_1. The smtai items keep sign and
  // full size, as in 200 for "камера", while the smta_group line for that word shows 100.
  const std::string doc = XmlOf(xml_, dic_, plm, "");
  // Phrases 1.5 ("очень" x "яркий"), 2, -1 and 1; every aspect word takes
  // the nearest phrase of its sentence; "Телефон" weighs экран 0.6,
  // батарея 0.3, камера 0.1.
  EXPECT_EQ(
      core::AnsiToUtf8(doc),
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
      "<qav>\r\n"
      "<fields>\r\n"
      "ANL_DOC_SUM==\r\n"
      "ANL_DOC_SUM_RANK=0\r\n"
      "MRK_ECONOMY_SUM=0\r\n"
      "MRK_ECONOMY_POS=0\r\n"
      "MRK_ECONOMY_POS_CNT=0\r\n"
      "MRK_ECONOMY_NEG=0\r\n"
      "MRK_ECONOMY_NEG_CNT=0\r\n"
      "MRK_POLITICS_SUM=0\r\n"
      "MRK_POLITICS_POS=0\r\n"
      "MRK_POLITICS_POS_CNT=0\r\n"
      "MRK_POLITICS_NEG=0\r\n"
      "MRK_POLITICS_NEG_CNT=0\r\n"
      "SMT_DOC_SUM=+\r\n"
      "SMT_DOC_SUM_RANK=50\r\n"
      "SMTA_DOC=+\r\n"
      "SMTA_DOC_RANK=88\r\n"
      "SMTA_DOC_FREQ=4\r\n"
      "SMTA_DOC_FREQ_PLUS=3\r\n"
      "SMTA_DOC_FREQ_MINUS=1\r\n"
      "SMTA_DOC_FREQ_ZERO=0\r\n"
      "SMTA_GROUP_NAME_1=батарея\r\n"
      "SMTA_GROUP_RANK_1=0\r\n"
      "SMTA_GROUP_NEG_1=батарея\r\n"
      "SMTA_GROUP_NEG_RANK_1=100\r\n"
      "SMTA_GROUP_FREQ_1=1\r\n"
      "SMTA_GROUP_FREQ_PLUS_1=0\r\n"
      "SMTA_GROUP_FREQ_MINUS_1=1\r\n"
      "SMTA_GROUP_FREQ_ZERO_1=0\r\n"
      "SMTA_GROUP_NAME_2=доставка\r\n"
      "SMTA_GROUP_RANK_2=100\r\n"
      "SMTA_GROUP_POS_1=доставка\r\n"
      "SMTA_GROUP_POS_RANK_1=100\r\n"
      "SMTA_GROUP_FREQ_2=1\r\n"
      "SMTA_GROUP_FREQ_PLUS_2=1\r\n"
      "SMTA_GROUP_FREQ_MINUS_2=0\r\n"
      "SMTA_GROUP_FREQ_ZERO_2=0\r\n"
      "SMTA_GROUP_NAME_3=камера\r\n"
      "SMTA_GROUP_RANK_3=100\r\n"
      "SMTA_GROUP_POS_2=камера\r\n"
      "SMTA_GROUP_POS_RANK_2=100\r\n"
      "SMTA_GROUP_FREQ_3=1\r\n"
      "SMTA_GROUP_FREQ_PLUS_3=1\r\n"
      "SMTA_GROUP_FREQ_MINUS_3=0\r\n"
      "SMTA_GROUP_FREQ_ZERO_3=0\r\n"
      "SMTA_GROUP_NAME_4=экран\r\n"
      "SMTA_GROUP_RANK_4=100\r\n"
      "SMTA_GROUP_POS_3=экран\r\n"
      "SMTA_GROUP_POS_RANK_3=100\r\n"
      "SMTA_GROUP_FREQ_4=1\r\n"
      "SMTA_GROUP_FREQ_PLUS_4=1\r\n"
      "SMTA_GROUP_FREQ_MINUS_4=0\r\n"
      "SMTA_GROUP_FREQ_ZERO_4=0\r\n"
      "SMTA_GROUP_ANY=+\r\n"
      "SMTA_GROUP_ANY_RANK=88\r\n"
      "SMTA_GROUP_ANY_FREQ=4\r\n"
      "SMTA_GROUP_ANY_FREQ_PLUS=3\r\n"
      "SMTA_GROUP_ANY_FREQ_MINUS=1\r\n"
      "SMTA_GROUP_ANY_FREQ_ZERO=0\r\n"
      "SMTA_RUBR_NAME_1=Сервис\r\n"
      "SMTA_RUBR_RANK_1=100\r\n"
      "SMTA_RUBR_POS_1=Сервис\r\n"
      "SMTA_RUBR_POS_RANK_1=100\r\n"
      "SMTA_RUBR_FREQ_1=1\r\n"
      "SMTA_RUBR_FREQ_PLUS_1=1\r\n"
      "SMTA_RUBR_FREQ_MINUS_1=0\r\n"
      "SMTA_RUBR_FREQ_ZERO_1=0\r\n"
      "SMTA_RUBR_NAME_2=Телефон\r\n"
      "SMTA_RUBR_RANK_2=100\r\n"
      "SMTA_RUBR_POS_2=Телефон\r\n"
      "SMTA_RUBR_POS_RANK_2=80\r\n"
      "SMTA_RUBR_FREQ_2=3\r\n"
      "SMTA_RUBR_FREQ_PLUS_2=2\r\n"
      "SMTA_RUBR_FREQ_MINUS_2=1\r\n"
      "SMTA_RUBR_FREQ_ZERO_2=0\r\n"
      "</fields>\r\n"
      "<entity>\r\n"
      "  <anl_doc name=\"=\" rank=\"0\"><doc_pos_sent>1|1|1</doc_pos_sent></anl_doc>\r\n"
      "  <smt_doc name=\"+\" rank=\"50\"><doc_pos_sent>1|1|1</doc_pos_sent></smt_doc>\r\n"
      "  <smt name=\"+\" rank=\"50\"><doc_pos_sent>5|1|1</doc_pos_sent></smt>\r\n"
      "  <smta_group name=\"батарея\" "
      "rank=\"-100\"><doc_pos_sent>1|1|1</doc_pos_sent></smta_group>\r\n"
      "  <smta_group name=\"доставка\" "
      "rank=\"100\"><doc_pos_sent>1|1|1</doc_pos_sent></smta_group>\r\n"
      "  <smta_group name=\"камера\" "
      "rank=\"100\"><doc_pos_sent>1|1|1</doc_pos_sent></smta_group>\r\n"
      "  <smta_group name=\"экран\" "
      "rank=\"100\"><doc_pos_sent>1|1|1</doc_pos_sent></smta_group>\r\n"
      "  <smta_group name=\"@\" rank=\"88\"><doc_pos_sent>1|1|1</doc_pos_sent></smta_group>\r\n"
      "  <smta_rubr name=\"Сервис\" rank=\"100\"><doc_pos_sent>1|1|1</doc_pos_sent></smta_rubr>\r\n"
      "  <smta_rubr name=\"Телефон\" rank=\"80\"><doc_pos_sent>1|1|1</doc_pos_sent></smta_rubr>\r\n"
      "  <smta name=\"+\" rank=\"150\"><doc_pos_sent>1|1|2,5|1|1,11|3|1</doc_pos_sent></smta>\r\n"
      "  <smta name=\"-\" rank=\"-100\"><doc_pos_sent>8|2|1</doc_pos_sent></smta>\r\n"
      "  <smtai name=\"батарея\" rank=\"-100\"><doc_pos_sent>7|2|1</doc_pos_sent></smtai>\r\n"
      "  <smtai name=\"доставка\" rank=\"100\"><doc_pos_sent>9|3|1</doc_pos_sent></smtai>\r\n"
      "  <smtai name=\"камера\" rank=\"200\"><doc_pos_sent>6|1|1</doc_pos_sent></smtai>\r\n"
      "  <smtai name=\"экран\" rank=\"150\"><doc_pos_sent>3|1|1</doc_pos_sent></smtai>\r\n"
      "  <smtaw name=\"+\" "
      "rank=\"100\"><doc_pos_sent>2|1|1,5|1|1,8|2|1,11|3|1</doc_pos_sent></smtaw>\r\n"
      "</entity>\r\n"
      "</qav>\r\n");
  core::testing::TempDir out;
  EXPECT_EQ(facts::testing::XmlLint(out.Write("doc.xml", doc)), 0) << doc;
}

TEST_F(QavSamplePagesTest, MailSalutationSignatureAndRecords) {
  const std::string mail =
      Cp("Добрый день, Иван Петрович!\nОтчёт готов.\n-- \nС уважением,\nПётр Сидоров\n");
  const std::string plm = Plm(mail);
  // The first and last parts of the salutation come before those of the signature. The delimiter
  // line holds no words, so the numbering goes straight from word 6 to word 7.
  EXPECT_EQ(core::AnsiToUtf8(Ndx(dic_, plm.c_str())[14]),
            "<ndx>\r\n"
            "  <obr_first name=\"Добрый день\" rank=\"100\"><doc_pos_sent>1|1|2</doc_pos_sent>"
            "</obr_first>\r\n"
            "  <obr_last name=\"Иван Петрович\" rank=\"100\"><doc_pos_sent>3|1|2</doc_pos_sent>"
            "</obr_last>\r\n"
            "  <sgn_first name=\"С уважением\" rank=\"100\"><doc_pos_sent>7|3|2</doc_pos_sent>"
            "</sgn_first>\r\n"
            "  <sgn_last name=\"Пётр Сидоров\" rank=\"100\"><doc_pos_sent>9|3|2</doc_pos_sent>"
            "</sgn_last>\r\n"
            "</ndx>\r\n");
  IStream* src = com_memory_stream_create(mail.data(), mail.size());
  IStream* in = com_memory_stream_create(plm.data(), plm.size());
  IStream* out = com_memory_stream_create(nullptr, 0);
  // The source text and the morphology text of the same mail are both needed: the parser finds the
  // block in the first, and the persons found in the second are put into its record.
  ASSERT_EQ(xml_(dic_, src, in, nullptr, 45000, 0x200, out), 0);
  const std::string doc = StreamData(out);
  for (IStream* s : {src, in, out}) s->lpVtbl->Release(s);
  // The parser's record of the block after "-- " (characters 45 to 69)
  // gains the person found there.
  const std::string fields = core::AnsiToUtf8(FieldsOf(doc));
  // The record's name is simply the first line of the block, comma included. The searched text
  // stops right after the opening quote of the first person.
  const std::string record =
      "QSTB_EMAIL_SGN_JSON_0={text_start:45,text_end:69,name:\"С уважением,\",qav_fio:[\"";
  const size_t at = fields.find(record);
  ASSERT_NE(at, std::string::npos) << fields;
  const std::string rest = fields.substr(at + record.size());
  // Taken from the closing quote to the end of the section, the rest must be exactly this. That
  // shows one person, no organisation and no further record, without fixing how the person's name
  // is spelled.
  EXPECT_EQ(rest.substr(rest.find('"')), "\"],qav_org:[]}\r\n") << fields;
  EXPECT_NE(rest.find("Сидоров"), std::string::npos);
  // Without the flag the source text is not read.
  EXPECT_EQ(FieldsOf(XmlOf(xml_, dic_, plm, "")).find("QSTB_EMAIL"), std::string::npos);
  // The record contains quotes and braces, so the check that the document is still well-formed
  // matters here in particular.
  core::testing::TempDir dir;
  EXPECT_EQ(facts::testing::XmlLint(dir.Write("doc.xml", doc)), 0) << doc;
}

// The "<entity>" lines of an XML document whose element is one of Elements.
std::string EntityLines(const std::string& Doc, const std::vector<std::string>& Elements) {
  // The selected lines keep their order in the document, but end in "\n" instead of CRLF, which is
  // why the expected texts of the callers do so too.
  std::string out;
  const size_t b = Doc.find("<entity>\r\n"), e = Doc.find("</entity>");
  // A marker text sets a document without the section apart from one in which no element matched.
  if (b == std::string::npos || e == std::string::npos) return "(no entity section)";
  // Starts after the ten characters of "<entity>\r\n" and steps from line to line, adding 2 for
  // each CRLF, until the closing tag is reached.
  for (size_t at = b + 10; at < e;) {
    const size_t end = Doc.find("\r\n", at);
    const std::string line = Doc.substr(at, end - at);
    at = end + 2;
    // The blank after the element name makes the match exact: "cnt" does not take in the "cnt_tel"
    // and "cnt_email" lines.
    for (const std::string& el : Elements)
      if (line.rfind("  <" + el + " ", 0) == 0) out += line + "\n";
  }
  return out;
}

// A sample page or a fixture through the morphology and the library.
std::string XmlOfFile(TProcQAV_XML Xml, void* Dic, core::TPelgorDic& Morph,
                      const std::string& File) {
  // The document is made without a thematic result, so facts that need terms cannot appear. If the
  // file cannot be read, the text returned has no entity section, and EntityLines then reports
  // that.
  std::string text;
  if (!core::ReadWholeFile(File, text)) return "(no file " + File + ")";
  return XmlOf(Xml, Dic, facts::testing::PlmOf(Morph, text), "");
}

// The expected lines record what the rules give, including the references where a reader would
// choose otherwise. A difference after a change of the rules therefore has to be read against the
// text before the expectation is altered.
TEST_F(QavSamplePagesTest, SpeechAndReferencesOfFortunes) {
  // Ten sayings of the fortunes-ru package (facts/testdata/README.md), one
  // after another as in the sample's fortune documents, read by hand:
  // - quoted remarks whose dash is followed by a verb of "after.lst", none
  //   with a person the name lists know ("мудрец", "Адам", "лягушка");
  //   '"Все мое - твое", - возражает' and '"Я весь твой", - потому что' have
  //   no such verb;
  // - "Она - женщина!" opens the paragraph after an author's line: the
  //   remark starts there, not at an earlier quote;
  // - "сказал, что" (a right-side sequence) takes "Александр Македонский",
  //   the person before it, as the speaker, whose entry the "dspfio" line
  //   is; "заявил, что" has no person in its sentence;
  // - references: "он" and "ему" of the Alexander saying name him, "ей"
  //   the woman. The others follow the rules, not the sense: a nominative
  //   noun beats a nearer one ("улицей, по которой" gives "материя"), a
  //   person entry beats a plain noun after "ответить" (the author's line
  //   before "ответил он"), the author "М. Арсанис" of the saying before
  //   beats "человек" for "они", and "Гримм" has a feminine reading
  //   ("она", "ней" of the next saying).
  const std::string doc =
      XmlOfFile(xml_, dic_, *morph_, std::string(TESTDATA_DIR) + "/fortunes.txt");
  // References to a person entry show the person's name as in the "fio" lines, those to a plain
  // noun its upper-case lemma, as in "ЖЕНЩИНА". Two pronouns with the same referent share a line:
  // 64|8|1,76|9|1.
  EXPECT_EQ(
      core::AnsiToUtf8(EntityLines(doc, {"fio", "dsp", "dspfio", "rfr"})),
      "  <fio name=\"Александр Македонский\" rank=\"100\"><doc_pos_sent>56|8|2</doc_pos_sent>"
      "</fio>\n"
      "  <fio name=\"В. О. Ключевский\" rank=\"100\"><doc_pos_sent>53|7|3</doc_pos_sent></fio>\n"
      "  <fio name=\"Г. Гримм\" rank=\"100\"><doc_pos_sent>210|25|2</doc_pos_sent></fio>\n"
      "  <fio name=\"Евгений Кащеев\" rank=\"100\"><doc_pos_sent>145|18|2</doc_pos_sent></fio>\n"
      "  <fio name=\"М. Арсанис\" rank=\"100\"><doc_pos_sent>131|16|2</doc_pos_sent></fio>\n"
      "  <fio name=\"П. С. Таранов\" rank=\"100\"><doc_pos_sent>15|3|3,81|10|3</doc_pos_sent>"
      "</fio>\n"
      "  <fio name=\"Радьярд Киплинг\" rank=\"100\"><doc_pos_sent>249|30|2</doc_pos_sent></fio>\n"
      "  <fio name=\"Сергей Владимирович Иванов\" rank=\"100\"><doc_pos_sent>180|21|3"
      "</doc_pos_sent></fio>\n"
      "  <dsp name=\"&quot;А твое - в пивной кружке&quot;, - ответила лягушка.\" rank=\"100\">"
      "<doc_pos_sent>124|15|7</doc_pos_sent></dsp>\n"
      "  <dsp name=\"&quot;Когда его цари философствуют, а философы царствуют&quot;, - ответил "
      "мудрец.\" rank=\"100\"><doc_pos_sent>6|2|9</doc_pos_sent></dsp>\n"
      "  <dsp name=\"&quot;Мягкое&quot;, - ответил он и в доказательство сослался на свой рот: "
      "&quot;Смотри, зубов уже давно нет, а язык все еще болтается&quot;.\" rank=\"100\">"
      "<doc_pos_sent>95|12|20</doc_pos_sent></dsp>\n"
      "  <dsp name=\"&quot;Она - женщина!&quot;, - воскликнул Адам, слезая с Евы.\" rank=\"100\">"
      "<doc_pos_sent>18|4|7</doc_pos_sent></dsp>\n"
      "  <dsp name=\"&quot;Я вся твоя&quot;, - говорит женщина.\" rank=\"100\"><doc_pos_sent>"
      "25|5|5</doc_pos_sent></dsp>\n"
      "  <dsp name=\"Александр Македонский, беседуя с 70-летним Диогеном..., сказал, что он, "
      "Александр, - великий царь.\" rank=\"100\"><doc_pos_sent>56|8|8</doc_pos_sent></dsp>\n"
      "  <dsp name=\"Человек, сначала поубивал всех мамонтов, а затем цинично заявил, что они "
      "вымерли.\" rank=\"100\"><doc_pos_sent>133|17|10</doc_pos_sent></dsp>\n"
      "  <dspfio name=\"Александр Македонский\" rank=\"100\"><doc_pos_sent>56|8|2</doc_pos_sent>"
      "</dspfio>\n"
      "  <rfr name=\"Александр Македонский\" rank=\"100\"><doc_pos_sent>64|8|1,76|9|1"
      "</doc_pos_sent></rfr>\n"
      "  <rfr name=\"Г. Гримм\" rank=\"100\"><doc_pos_sent>219|26|1,228|27|1</doc_pos_sent>"
      "</rfr>\n"
      "  <rfr name=\"ЖЕНЩИНА\" rank=\"100\"><doc_pos_sent>34|6|1</doc_pos_sent></rfr>\n"
      "  <rfr name=\"М. Арсанис\" rank=\"100\"><doc_pos_sent>143|17|1</doc_pos_sent></rfr>\n"
      "  <rfr name=\"МАТЕРИЯ\" rank=\"100\"><doc_pos_sent>207|24|1</doc_pos_sent></rfr>\n"
      "  <rfr name=\"П. С. Таранов\" rank=\"100\"><doc_pos_sent>97|12|1</doc_pos_sent></rfr>\n");
  core::testing::TempDir out;
  EXPECT_EQ(facts::testing::XmlLint(out.Write("doc.xml", doc)), 0) << doc;
}

// Covers both sides, what is taken as a contact and what must be left alone. Since the lines of
// all three contact elements are compared in full, a number wrongly read as a telephone would fail
// the page.
TEST_F(QavSamplePagesTest, ContactsOfRealPages) {
  // Each page read by hand. Copyright years, a date and time and a version
  // date are no telephone numbers. A separator ends an address:
  // "man-pages-ru-" wraps onto the next line before "talks@...".
  struct Case {
    const char* file;
    const char* want;
  } cases[] = {
      // The translators' addresses (their "mailto:" links are tags).
      {"maint-guide/index.ru.html",
       "  <cnt_email name=\"debian-l10n-russian@lists.debian.org\" rank=\"100\"><doc_pos_sent>"
       "31|6|1</doc_pos_sent></cnt_email>\n"
       "  <cnt_email name=\"joy-mg@debian.org\" rank=\"100\"><doc_pos_sent>18|4|1</doc_pos_sent>"
       "</cnt_email>\n"
       "  <cnt_email name=\"osamu@debian.org\" rank=\"100\"><doc_pos_sent>25|5|1</doc_pos_sent>"
       "</cnt_email>\n"},
      // A Cyrillic address the morphology splits into words around "@".
      {"maint-guide/first.ru.html",
       "  <cnt_email name=\"debian-legal@lists.debian.org\" rank=\"100\"><doc_pos_sent>754|67|1"
       "</doc_pos_sent></cnt_email>\n"
       "  <cnt_email name=\"ваш.адрес.эл.почты@example.org\" rank=\"100\"><doc_pos_sent>"
       "2417|193|6</doc_pos_sent></cnt_email>\n"},
      // "debian-devel-{french,italian,portuguese,spanish}@lists.debian.org"
      // is a pattern, no address.
      {"maint-guide/start.ru.html",
       "  <cnt_email name=\"debian-devel@debian.or.jp\" rank=\"100\"><doc_pos_sent>1849|142|1"
       "</doc_pos_sent></cnt_email>\n"
       "  <cnt_email name=\"debian-devel@lists.debian.org\" rank=\"100\"><doc_pos_sent>"
       "1752|133|1,1818|139|1</doc_pos_sent></cnt_email>\n"
       "  <cnt_email name=\"debian-mentors@lists.debian.org\" rank=\"100\"><doc_pos_sent>"
       "1747|132|1,1812|138|1</doc_pos_sent></cnt_email>\n"},
      {"maint-guide/upload.ru.html",
       "  <cnt_email name=\"Foo.Bar@example.org\" rank=\"100\"><doc_pos_sent>296|28|1"
       "</doc_pos_sent></cnt_email>\n"},
      // "+@netgroup" (six times) has nothing an address may begin with
      // before its "@"; "-@netgroup" has, as the pieces would; the lone "@"
      // of "знака @ может" is none.
      {"manpages/hosts.equiv.5.txt",
       "  <cnt_email name=\"-@netgroup\" rank=\"100\"><doc_pos_sent>53|10|1,56|11|1,488|84|1"
       "</doc_pos_sent></cnt_email>\n"
       "  <cnt_email name=\"pavia00@gmail.com\" rank=\"100\"><doc_pos_sent>566|100|1"
       "</doc_pos_sent></cnt_email>\n"
       "  <cnt_email name=\"talks@lists.sourceforge.net\" rank=\"100\"><doc_pos_sent>609|108|1"
       "</doc_pos_sent></cnt_email>\n"
       "  <cnt_email name=\"yuray@komyakino.ru\" rank=\"100\"><doc_pos_sent>562|100|1"
       "</doc_pos_sent></cnt_email>\n"},
      // The page writes its addresses with "&#64;", which the morphology
      // does not read as "@". "доступную по адресу" goes on with a link
      // whose text is "Шаг 2: ...": the address walk takes the capitalised
      // word and the number.
      {"developers-reference/new-maintainer.html",
       "  <cnt name=\"Шаг 2\" rank=\"100\"><doc_pos_sent>1104|61|2</doc_pos_sent></cnt>\n"},
      // Addresses that end a sentence: the full stop is not theirs.
      {"manpages/vimtutor.1.txt",
       "  <cnt_email name=\"bware@mines.colorado.edu\" rank=\"100\"><doc_pos_sent>171|33|1"
       "</doc_pos_sent></cnt_email>\n"},
      {"debian-faq/choosing.ru.html",
       "  <cnt_email name=\"debian-user@lists.debian.org\" rank=\"100\"><doc_pos_sent>765|67|1"
       "</doc_pos_sent></cnt_email>\n"},
      // "Улица - школа ...": one word with two readings is no address.
      {"fortunes/2002.07-002.txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A page that cannot be read fails here even where no contact is expected, because EntityLines
    // then returns its marker text and not an empty string.
    const std::string doc =
        XmlOfFile(xml_, dic_, *morph_, std::string(VOSTREL_SOURCE_DIR) + "/data/sample/" + c.file);
    EXPECT_EQ(core::AnsiToUtf8(EntityLines(doc, {"cnt", "cnt_tel", "cnt_email"})), c.want);
  }
  // "улице Картошкина 13" stops at "/2"; "только улицей" and "по улице,
  // чтобы" keep one word once the function words at their ends go.
  const std::string doc =
      XmlOfFile(xml_, dic_, *morph_, std::string(TESTDATA_DIR) + "/fortunes.txt");
  // The house number counts as a word: the street word, its name and 13 are words 185 to 187,
  // hence the count of 3.
  EXPECT_EQ(core::AnsiToUtf8(EntityLines(doc, {"cnt", "cnt_tel", "cnt_email"})),
            "  <cnt name=\"улице Картошкина 13\" rank=\"100\"><doc_pos_sent>185|21|3</doc_pos_sent>"
            "</cnt>\n");
}

}  // namespace
