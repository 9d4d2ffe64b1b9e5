// The library as a host sees it: morph.so loaded by file name, the five
// exports bound by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <locale>
#include <sstream>

#include "core/morph_api.h"
#include "morphology/tests/dictionary_fixture.h"

namespace morphology {
namespace {

using core::CloseMorphFn;
using core::Cp;
using core::HighlightFn;
using core::kCloseMorphName;
using core::kHighlightName;
using core::kOpenMorphName;
using core::kProcessMorphName;
using core::kProcessMorphStreamName;
using core::OpenMorphFn;
using core::ProcessMorphFn;
using core::ProcessMorphStreamFn;
using core::testing::TempDir;

const std::string kFirstLine = std::string(32, ' ') + "0 -1 0 \xCD\xD7\xD2\n";

class MorphLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = dlopen(MORPH_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, lib_) << dlerror();
    open_ = reinterpret_cast<OpenMorphFn>(dlsym(lib_, kOpenMorphName));
    process_ = reinterpret_cast<ProcessMorphFn>(dlsym(lib_, kProcessMorphName));
    stream_ = reinterpret_cast<ProcessMorphStreamFn>(dlsym(lib_, kProcessMorphStreamName));
    highlight_ = reinterpret_cast<HighlightFn>(dlsym(lib_, kHighlightName));
    close_ = reinterpret_cast<CloseMorphFn>(dlsym(lib_, kCloseMorphName));
    ASSERT_TRUE(open_ && process_ && stream_ && highlight_ && close_);
    testing::WriteSmallDictionary(dir_);
  }
  void TearDown() override {
    if (lib_ != nullptr) dlclose(lib_);
  }

  // Opens the engine, returning what it wrote to the error stream.
  void* Open(const std::string& folder, std::string* errors = nullptr) {
    ::testing::internal::CaptureStderr();
    void* h = open_(folder.c_str());
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (errors != nullptr) *errors = err;
    return h;
  }

  void* lib_ = nullptr;
  OpenMorphFn open_ = nullptr;
  ProcessMorphFn process_ = nullptr;
  ProcessMorphStreamFn stream_ = nullptr;
  HighlightFn highlight_ = nullptr;
  CloseMorphFn close_ = nullptr;
  TempDir dir_;
};

TEST_F(MorphLibraryTest, OnlyTheFiveExportsAreVisible) {
  EXPECT_EQ(nullptr, dlsym(lib_, "_ZN10morphology13locale_cp1251Ev"));
  EXPECT_EQ(nullptr, dlsym(lib_, "_ZN10morphology6CMorphC1Ev"));
}

TEST_F(MorphLibraryTest, EmptyTextGivesTheFirstLineAndAnEmptyTable) {
  std::string errors;
  void* h = Open(dir_.path(), &errors);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(0u, errors.find("Warning; can not open config file: " + dir_.path() + "/morph.cfg\n"));

  char* plm = nullptr;
  char* sts = nullptr;
  int32_t plmLength = -1, stsLength = -1;
  process_(h, "", 0, &plm, &plmLength, &sts, &stsLength);
  ASSERT_NE(nullptr, plm);
  ASSERT_NE(nullptr, sts);
  EXPECT_EQ(kFirstLine, std::string(plm, plmLength));
  EXPECT_EQ('\0', plm[plmLength]);
  EXPECT_EQ(0, stsLength);
  EXPECT_EQ('\0', sts[0]);

  // A negative length counts as 0; zero bytes inside the text are text.
  process_(h, "a\0b", -5, &plm, &plmLength, &sts, &stsLength);
  EXPECT_EQ(kFirstLine, std::string(plm, plmLength));
  process_(h, "a\0b", 3, &plm, &plmLength, &sts, &stsLength);
  EXPECT_EQ(0u, std::string(plm, plmLength).find(kFirstLine));

  // Null data or handle: nulls and zeros through every out-pointer given.
  process_(h, nullptr, 10, &plm, &plmLength, &sts, &stsLength);
  EXPECT_EQ(nullptr, plm);
  EXPECT_EQ(nullptr, sts);
  EXPECT_EQ(0, plmLength);
  EXPECT_EQ(0, stsLength);
  plmLength = 7;
  process_(nullptr, "x", 1, nullptr, &plmLength, nullptr, nullptr);
  EXPECT_EQ(0, plmLength);

  // Highlighting shares the PLM buffer.
  const char* marked = highlight_(h, "<p>text</p>", "<l>text");
  EXPECT_STREQ("<p>text</p>", marked);

  std::istringstream in("text");
  std::ostringstream out;
  stream_(h, &in, &out);
  // An unknown Latin word that is a sentence and a paragraph of its own.
  EXPECT_EQ(kFirstLine + "text" + std::string(28, ' ') + Cp("4 0 4 ИЛЕ бб СТС1 КПР АБЗ1  - text") +
                std::string(26, ' ') + "??\n",
            out.str());

  close_(h);
  close_(nullptr);
}

// The PLM text is written into the room of the texts before: whatever
// their lengths, each result is its own text alone, ended by a zero byte,
// as the stream export writes it.
TEST_F(MorphLibraryTest, TextsOfEveryLengthInTurnLeaveNothingBehind) {
  void* h = Open(dir_.path());
  ASSERT_NE(nullptr, h);
  std::string many;  // more compounds than get their room reserved at once
  for (int i = 0; i < 3000; ++i) many += Cp("Кошка и мышка. ");
  const std::string texts[] = {
      Cp("кошки-мышки"), many, "", Cp("Кошка."), many + many, Cp("и"), many.substr(0, 5000), "x",
  };
  for (int round = 0; round < 2; ++round) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(text.size());
      char* plm = nullptr;
      char* sts = nullptr;
      int32_t plmLength = -1, stsLength = -1;
      process_(h, text.data(), static_cast<int32_t>(text.size()), &plm, &plmLength, &sts,
               &stsLength);
      ASSERT_NE(nullptr, plm);
      ASSERT_EQ(static_cast<size_t>(plmLength), std::strlen(plm));
      std::istringstream in(text);
      std::ostringstream out;
      stream_(h, &in, &out);
      EXPECT_EQ(out.str(), std::string(plm, plmLength));
    }
    // Highlighting takes the buffer over; the next text makes its room anew.
    EXPECT_STREQ("<p>text</p>", highlight_(h, "<p>text</p>", "<l>text"));
  }
  close_(h);
}

TEST_F(MorphLibraryTest, FailuresStayInsideTheLibrary) {
  dir_.Write("morph.cfg", "no-such-option=1\n");
  std::string errors;
  EXPECT_EQ(nullptr, Open(dir_.path(), &errors));
  EXPECT_EQ(0u, errors.find("Error; _OpenMorph: "));
  EXPECT_EQ(1, std::count(errors.begin(), errors.end(), '\n'));

  dir_.Write("morph.cfg", "pm-number1=many\n");
  EXPECT_EQ(nullptr, Open(dir_.path(), &errors));
  EXPECT_EQ(0u, errors.find("Error; _OpenMorph: "));

  EXPECT_EQ(nullptr, open_(nullptr));
}

TEST_F(MorphLibraryTest, HostLocaleIsLeftAlone) {
  dir_.Write("morph.cfg", "pm-threshold1=0.25\nm-short-length=1234\n");
  const char* set = std::setlocale(LC_ALL, "ru_RU.UTF-8");
  if (set == nullptr) set = std::setlocale(LC_ALL, "C.UTF-8");
  ASSERT_NE(nullptr, set);
  const std::string cName = set;
  std::locale::global(std::locale(cName.c_str()));
  const std::string cxxName = std::locale().name();

  void* h = Open(dir_.path());
  ASSERT_NE(nullptr, h);
  char* plm;
  char* sts;
  int32_t plmLength, stsLength;
  process_(h, "", 0, &plm, &plmLength, &sts, &stsLength);
  EXPECT_EQ(kFirstLine, std::string(plm, plmLength));
  close_(h);

  EXPECT_EQ(cName, std::setlocale(LC_ALL, nullptr));
  EXPECT_EQ(cxxName, std::locale().name());
  std::locale::global(std::locale::classic());
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace morphology
