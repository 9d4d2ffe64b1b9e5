// Hostile and broken text through _ProcessMorph of the real morph.so (over
// the tiny dictionary and the project's gra/ vocabularies): every input
// gives a PLM text whose token lines cover the input byte for byte, in
// order, and a sentence table, without a crash.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <charconv>
#include <sstream>

#include "core/cp1251.h"
#include "core/morph_api.h"
#include "morphology/morph.h"
#include "morphology/tests/engine_fixture.h"

namespace morphology {
namespace {

using core::CloseMorphFn;
using core::Cp;
using core::kCloseMorphName;
using core::kOpenMorphName;
using core::kProcessMorphName;
using core::OpenMorphFn;
using core::ProcessMorphFn;

class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = dlopen(MORPH_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, lib_) << dlerror();
    auto open = reinterpret_cast<OpenMorphFn>(dlsym(lib_, kOpenMorphName));
    process_ = reinterpret_cast<ProcessMorphFn>(dlsym(lib_, kProcessMorphName));
    close_ = reinterpret_cast<CloseMorphFn>(dlsym(lib_, kCloseMorphName));
    ASSERT_TRUE(open && process_ && close_);
    ::testing::internal::CaptureStderr();
    handle_ = open(fixture_.dir().path().c_str());
    ::testing::internal::GetCapturedStderr();
    ASSERT_NE(nullptr, handle_);
  }
  void TearDown() override {
    if (handle_ != nullptr) close_(handle_);
    if (lib_ != nullptr) dlclose(lib_);
  }

  struct Result {
    std::string plm, sts, errors;
  };
  Result Process(const std::string& text) {
    char* plm = nullptr;
    char* sts = nullptr;
    int32_t plmLength = -1, stsLength = -1;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    process_(handle_, text.data(), static_cast<int32_t>(text.size()), &plm, &plmLength, &sts,
             &stsLength);
    ::testing::internal::GetCapturedStdout();
    Result r;
    r.errors = ::testing::internal::GetCapturedStderr();
    if (plm == nullptr || sts == nullptr || plmLength < 0 || stsLength < 0) return r;
    r.plm.assign(plm, static_cast<size_t>(plmLength));
    r.sts.assign(sts, static_cast<size_t>(stsLength));
    return r;
  }

  testing::EngineFixture fixture_;  // only its folder
  void* lib_ = nullptr;
  void* handle_ = nullptr;
  ProcessMorphFn process_ = nullptr;
  CloseMorphFn close_ = nullptr;
};

// The columns offset and source length of every token line (lines that do
// not begin with a space), checked to follow one another without a gap
// from 0; returns the end of the last one.
uint64_t CoveredBytes(const std::string& plm, std::string* problem) {
  std::istringstream in(plm);
  std::string line;
  std::getline(in, line);  // the first line
  uint64_t next = 0;
  size_t number = 1;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == ' ') continue;
    // Columns after the text: its length, offset, source length.
    size_t p = line.find(' ');
    uint64_t fields[3] = {};
    for (uint64_t& f : fields) {
      p = line.find_first_not_of(' ', p);
      if (p == std::string::npos) break;
      auto r = std::from_chars(line.data() + p, line.data() + line.size(), f);
      p = static_cast<size_t>(r.ptr - line.data());
    }
    if (fields[1] != next) {
      *problem = "line " + std::to_string(number) + " begins at " + std::to_string(fields[1]) +
                 ", expected " + std::to_string(next);
      return next;
    }
    next = fields[1] + fields[2];
  }
  return next;
}

TEST_F(BadInputTest, EveryByteLandsInOneTokenLine) {
  const std::string big(300, 'a');
  const struct {
    const char* name;
    std::string text;
    size_t skipped;  // bytes no token covers (a soft-hyphen reference at the end)
  } cases[] = {
      {"unclosed <", "<p class=\"x\" " + big, 0},
      {"lone <", "a < b", 0},
      {"unclosed script", "<script>var x = 1 < 2; " + big, 0},
      {"script closed far away", "<script>" + big + "</script>text", 0},
      {"tag name to the end", "<scrip", 0},
      {"overlong numeric reference", Cp("сло&#99999999999999999999;во"), 0},
      {"reference of a non-letter", "ab&#32;cd &#0; &#;", 0},
      {"references in a row", "&#1105;&#1105;&#1105;&", 0},
      {"NUL bytes", std::string("a\0b\0\0c", 6), 0},
      {"unmapped bytes", "\x98\x88\x99\xB9 x\x98y", 0},
      {"control bytes", "\x01\x02\x1F\x7F word \r\n", 0},
      {"soft hyphen at the end", Cp("слово&shy;"), 0},
      {"soft hyphen reference alone at the end", Cp("слово &shy;"), 5},
      {"soft hyphens only", "&shy;&shy;&shy;", 15},
      {"long word", std::string(70000, '\xE0'), 0},
      {"long punctuation run", std::string(5000, '.') + "!?" + std::string(5000, '-'), 0},
      {"long number", std::string(1000, '7') + "-" + std::string(1000, '8'), 0},
      {"hyphen chains", "a-b-c-d-e-f-g-h-i-j-k", 0},
      {"link and mail at the end", "http:// https://x. a@b. #", 0},
      {"only separators", "\n\n\n \t<br><br>", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Process(c.text);
    ASSERT_EQ(0u, r.plm.find(CPlmWriter::FirstLine()));
    std::string problem;
    EXPECT_EQ(c.text.size() - c.skipped, CoveredBytes(r.plm, &problem));
    EXPECT_EQ("", problem);
    // Nothing but line ends separate the lines: no NUL, no CR written.
    EXPECT_EQ(std::string::npos, r.plm.find('\0'));
    EXPECT_EQ(std::string::npos, r.plm.find('\r'));
  }
}

// A megabyte of words without a sentence end is one sentence, in one pass.
TEST_F(BadInputTest, MegabyteWithoutSentenceEnd) {
  std::string text;
  const std::string words[] = {Cp("кошка "), Cp("мышка "), "cat ", "1990 ", Cp("слово, ")};
  for (size_t i = 0; text.size() < (1u << 20); ++i) text += words[i % 5];
  const Result r = Process(text);
  std::string problem;
  EXPECT_EQ(text.size(), CoveredBytes(r.plm, &problem));
  EXPECT_EQ("", problem);
  EXPECT_EQ(1u, std::count(r.sts.begin(), r.sts.end(), '\n'));
  EXPECT_EQ(0u, r.sts.find("0       "));
  EXPECT_EQ(std::string::npos, r.plm.find(Cp("СТС2")));
}

}  // namespace
}  // namespace morphology
