// Mail salutations and signatures (real morphology when VOSTREL_DICTS is
// there), the mail parser Orvenmail.so loaded by file name as the fact
// library loads it, its binding's failures, and the signature records
// extended with the persons and organisations of their span.
#include "facts/signature.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/plm_file.h"
#include "core/testing/temp_dir.h"
#include "dictionaries/text_entry_list.h"
#include "facts/sgn_lib_dic.h"
#include "facts/tests/real_plm.h"

namespace facts {
namespace {

using core::Cp;
namespace fs = std::filesystem;

class SignatureTest : public testing::ExtractorSuite<TSignature> {
 protected:
  static void SetUpTestSuite() {
    OpenSuite([](const core::testing::TempDir& Dir, const std::string& Dicts) {
      return new TSignature(testing::CopyVocabFolder(Dir, "Signature", Dicts));
    });
  }
  // "group [text]" per entry of the mail (UTF-8, "\n" line breaks).
  static std::string Run(const char* Utf8) {
    const auto plm = Plm(Cp(Utf8));
    dictionaries::TTextEntryList l;
    extractor_->ProcPLM(*plm, l);
    std::string out;
    for (int32_t i = 0; i < l.Count(); ++i) {
      const dictionaries::TTextEntry e = l.GetItems(i);
      out += std::to_string(e.GroupId) + " [" + core::AnsiToUtf8(e.TEStr) + "]\n";
    }
    return out;
  }
};

TEST_F(SignatureTest, SalutationsAndSignatures) {
  struct Case {
    const char* mail;
    const char* want;
  } cases[] = {
      // The name after the salutation is the rest of its line; the
      // signature text follows the phrase.
      {"Добрый день, Иван Петрович!\nПрошу прислать отчёт.\nС уважением,\nПётр Сидоров.\n",
       "191 [Добрый день]\n193 [Иван Петрович]\n194 [С уважением]\n196 [Пётр Сидоров]\n"},
      // A salutation closed by "!" stands alone.
      {"Здравствуйте!\nОтчёт готов.\n", "191 [Здравствуйте]\n"},
      // A one-word salutation before a name gives nothing; the search goes
      // on with later phrases (none here at a line start).
      {"Привет Маша, как дела?\n", ""},
      // A signature phrase followed by ":" is no signature.
      {"Отчёт.\nС уважением: никаким.\n", ""},
      // Phrases inside a line count neither.
      {"Пишу вам с уважением и надеждой.\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mail);
    EXPECT_EQ(Run(c.mail), c.want);
  }
}

// The library's two functions, bound as the fact library binds them.
struct Parser {
  explicit Parser(const char* Path) : handle(::dlopen(Path, RTLD_NOW | RTLD_LOCAL)) {
    if (handle == nullptr) return;
    process =
        reinterpret_cast<const char* (*)(const char*)>(::dlsym(handle, "mail_process_htm_file"));
    release = reinterpret_cast<void (*)(const char*)>(::dlsym(handle, "mail_delete_result"));
  }
  ~Parser() {
    if (handle != nullptr) ::dlclose(handle);
  }
  std::string Run(const std::string& Text) const {
    const char* r = process(Text.c_str());
    const std::string out = r == nullptr ? "(null)" : r;
    release(r);
    return out;
  }
  void* handle;
  const char* (*process)(const char*) = nullptr;
  void (*release)(const char*) = nullptr;
};

TEST(OrvenmailTest, SignatureBlocks) {
  const Parser p(ORVENMAIL_SO);
  ASSERT_NE(p.process, nullptr) << ::dlerror();
  ASSERT_NE(p.release, nullptr);
  // Offsets of the block's first and last character; the first line
  // without its tags is its name, a JSON string with "<", ">" and "&"
  // escaped as well.
  const std::string mail = "Hi!\r\n-- \r\nIvan \"Vanya\" <b>&</b> Co > 1\r\nACME\r\n\r\n";
  const size_t first = mail.find("Ivan"), last = mail.find("ACME") + 3;
  EXPECT_EQ(p.Run(mail), "QSTB_EMAIL_SGN_JSON_0={text_start:" + std::to_string(first) +
                             ",text_end:" + std::to_string(last) +
                             ",name:\"Ivan \\\"Vanya\\\" \\u0026 Co \\u003e 1\"}"
                             "\r\n");
  // Two blocks, numbered from 0; an empty block gives no record.
  EXPECT_EQ(p.Run("a\n--\nB1\n-- \n\n--\nC\n"),
            "QSTB_EMAIL_SGN_JSON_0={text_start:5,text_end:6,name:\"B1\"}\r\n"
            "QSTB_EMAIL_SGN_JSON_1={text_start:16,text_end:16,name:\"C\"}\r\n");
  // HTML separators; no separator, no record.
  EXPECT_EQ(p.Run("<p>x</p>\n<p>--&nbsp;</p>\n<b>Bob</b>"),
            "QSTB_EMAIL_SGN_JSON_0={text_start:25,text_end:34,name:\"Bob\"}\r\n");
  EXPECT_EQ(p.Run("no signature -- here\n"), "");
  EXPECT_EQ(p.process(nullptr), nullptr);
}

TEST(SgnLibDicTest, BindingFailures) {
  core::testing::TempDir dir;
  const std::string folder = dir / "SGN_EXT";
  fs::create_directories(folder);
  // No library: "DLL init error: " with the absolute file name, and the
  // construction fails.
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(TSgnLibDic(folder, ""), core::Exception);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "DLL Init: Orvenmail.so...DLL init error: " + folder + "/Orvenmail.so\n");
  // A library without mail_delete_result: -4, no parser.
  fs::copy_file(ORVENMAIL_HALF_SO, folder + "/Orvenmail.so");
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(TSgnLibDic(folder, ""), core::Exception);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "DLL Init: Orvenmail.so...Finction not find in DLL Orvenmail.so: mail_delete_result\n");
  fs::remove(folder + "/Orvenmail.so");
  fs::copy_file(ORVENMAIL_SO, folder + "/Orvenmail.so");
  ::testing::internal::CaptureStdout();
  TSgnLibDic lib(dir.path(), "SGN_EXT");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "DLL Init: Orvenmail.so...OK\n");
  EXPECT_EQ(lib.LibFolder(), folder);
  EXPECT_EQ(
      lib.ProcText("x\n-- \nAnn\n"),
      std::vector<std::string>{"QSTB_EMAIL_SGN_JSON_0={text_start:6,text_end:8,name:\"Ann\"}"});
  // An absolute sub-path leaves the folder as it was.
  lib.SetDicPath("/elsewhere", "/abs");
  EXPECT_EQ(lib.LibFolder(), folder);
  lib.SetDicPath("/a/", "b");
  EXPECT_EQ(lib.LibFolder(), "/a/b");
}

TEST(SgnLibDicTest, OnlyNameValueLinesPass) {
  EXPECT_EQ(TSgnLibDic::AcceptedLines("A_1=x\r\nbad name=y\n=z\nnoequals\nB=a\rb\nC=\n"),
            (std::vector<std::string>{"A_1=x", "C="}));
}

// A person and an organisation entry at character positions Beg..End.
void AddEntry(dictionaries::TTextEntryList& L, int32_t Group, int32_t Beg, int32_t End,
              const std::string& Name) {
  L.Add(Beg, End, "", Name, Group, -1, 1, 1, "", -1, "", 1, 1);
}

TEST(SgnLibDicTest, RecordsGainPersonsAndOrganisations) {
  dictionaries::TTextEntryList l;
  AddEntry(l, 20, 10, 20, "Anna \"A\" B");
  AddEntry(l, 10, 22, 30, "ACME");
  AddEntry(l, 20, 31, 40, "Bob");
  AddEntry(l, 20, 35, 60, "Past the end");
  AddEntry(l, 25, 12, 14, "not a person");
  struct Case {
    std::vector<std::string> lines, want;
  } cases[] = {
      // Records 1 and 2 without 0 are both handled; other lines stay.
      {{"X=1", "QSTB_EMAIL_SGN_JSON_1={text_start:10,text_end:40,name:\"n\"}",
        "QSTB_EMAIL_SGN_JSON_2={text_start:0,text_end:5}"},
       {"X=1",
        "QSTB_EMAIL_SGN_JSON_1={text_start:10,text_end:40,name:\"n\",qav_fio:[\"Anna \\\"A\\\" "
        "B\",\"Bob\"],qav_org:[\"ACME\"]}",
        "QSTB_EMAIL_SGN_JSON_2={text_start:0,text_end:5,qav_fio:[],qav_org:[]}"}},
      // Records 0 and 2 without 1: only 0.
      {{"QSTB_EMAIL_SGN_JSON_0={text_start:22,text_end:30}",
        "QSTB_EMAIL_SGN_JSON_2={text_start:22,text_end:30}"},
       {"QSTB_EMAIL_SGN_JSON_0={text_start:22,text_end:30,qav_fio:[],qav_org:[\"ACME\"]}",
        "QSTB_EMAIL_SGN_JSON_2={text_start:22,text_end:30}"}},
      // Without "text_start:" both lists stay empty; a value that does not
      // end with "}" is left alone.
      {{"QSTB_EMAIL_SGN_JSON_0={text_end:40}", "QSTB_EMAIL_SGN_JSON_1=[1]"},
       {"QSTB_EMAIL_SGN_JSON_0={text_end:40,qav_fio:[],qav_org:[]}", "QSTB_EMAIL_SGN_JSON_1=[1]"}},
  };
  for (Case& c : cases) {
    EditSignatureRecords(l, c.lines);
    EXPECT_EQ(c.lines, c.want);
  }
}

}  // namespace
}  // namespace facts
