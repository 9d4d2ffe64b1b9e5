// stelvin.so as the pipeline binds it: by file name with dlopen, over the
// vocabulary folder the build assembles, and over damaged copies of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/testing/shared_library.h"
#include "core/testing/temp_dir.h"
#include "style/style_qualifier.h"
#include "style/tests/style_line.h"

namespace {

using core::testing::ReadFile;
using core::testing::TempDir;
namespace fs = std::filesystem;

using OpenFn = void* (*)(const char*);
using ProcessFn = const char* (*)(void*, const char*, const char*);
using CloseFn = void (*)(void*);

// The three exports of stelvin.so, bound by name.
struct Library {
  core::testing::SharedLibrary so{STELVIN_SO};
  OpenFn open = so.Bind<OpenFn>("_Open");
  ProcessFn process = so.Bind<ProcessFn>("_Process");
  CloseFn close = so.Bind<CloseFn>("_Close");
  bool Bound() const { return open && process && close; }
};

const std::string kVocs = STELVIN_VOCS;
const std::string kTestdata = TESTDATA_DIR;

// A copy of the vocabulary folder with some files replaced (empty content
// given as nullptr removes the file).
std::string Vocs(const TempDir& dir, const std::map<std::string, const char*>& changes = {}) {
  const std::string folder = dir / "vocs";
  fs::create_directories(folder);
  for (const auto& e : fs::directory_iterator(kVocs))
    fs::copy(e.path(), folder + "/" + e.path().filename().string(),
             fs::copy_options::overwrite_existing);
  for (const auto& [name, content] : changes) {
    if (content == nullptr)
      fs::remove(folder + "/" + name);
    else
      dir.Write("vocs/" + name, content);
  }
  return folder;
}

struct Call {
  std::string result;  // "(null)" for a null result
  std::string err;
};

Call Process(const Library& lib, void* h, const std::string& text, const std::string& plm) {
  ::testing::internal::CaptureStderr();
  const char* r = lib.process(h, text.c_str(), plm.c_str());
  Call c{r == nullptr ? "(null)" : r, ::testing::internal::GetCapturedStderr()};
  return c;
}

std::string Last(const std::string& header) {
  const size_t at = header.rfind("QSTB_STYLE");
  return at == std::string::npos ? header : header.substr(at);
}

TEST(StelvinExports, ClassifiesTheFixtures) {
  Library lib;
  ASSERT_TRUE(lib.Bound()) << lib.so.Error();
  TempDir dir;
  const std::string folder = Vocs(dir) + "/";  // one more "/" is harmless
  ::testing::internal::CaptureStderr();
  void* h = lib.open(folder.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_NE(h, nullptr);

  const std::string manText = ReadFile(kTestdata + "/ram.4.txt");
  const Call manual = Process(lib, h, manText, ReadFile(kTestdata + "/ram.4.plm"));
  EXPECT_EQ(Last(manual.result), style::test::StyleLine("руководство"));
  EXPECT_NE(manual.result.find("QSTB_REG_TAG_STR       = "), std::string::npos);

  const char* first = lib.process(h, manText.c_str(), "");
  const char* shorter = lib.process(h, "", "");
  EXPECT_EQ(first, shorter);  // a shorter result reuses the block
  const std::string fortune = ReadFile(kTestdata + "/2002.02-003.txt");
  ::testing::internal::CaptureStderr();
  const char* second =
      lib.process(h, fortune.c_str(), ReadFile(kTestdata + "/2002.02-003.plm").c_str());
  ::testing::internal::GetCapturedStderr();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Last(second), style::test::StyleLine("афоризм"));
  lib.close(h);
}

TEST(StelvinExports, BadInputs) {
  Library lib;
  ASSERT_TRUE(lib.Bound());
  struct Case {
    const char* name;
    std::map<std::string, const char*> changes;
    bool opens;
    std::string text;
    const char* result;  // the style line, or "(null)"
    const char* err;     // expected in the error stream
  } cases[] = {
      {"missing model",
       {{"text_style.model", nullptr}},
       true,
       "x",
       "(null)",
       "Error processing data\n"},
      {"zero maxima", {{"max_values.txt", "1\t0\n45\t0\n"}}, true, "x?", "QSTB_STYLE", ""},
      {"no maxima", {{"max_values.txt", nullptr}}, true, "x", "QSTB_STYLE", "Error opening file: "},
      {"no labels",
       {{"labels.txt", nullptr}},
       true,
       "x",
       "QSTB_STYLE             = ??\n",
       "Error opening file: "},
      {"invalid regex",
       {{"patterns.txt", "ok 1 a\nbad 1 (\n"}},
       false,
       "",
       "",
       "Error opening vocs\n"},
      {"unknown key",
       {{"stelvin.cfg", "max-text-length = 5\ncolour = red\n"}},
       false,
       "",
       "",
       "Error opening vocs\n"},
      {"negative limit",
       {{"stelvin.cfg", "max-text-length = -5\n"}},
       false,
       "",
       "",
       "Error opening vocs\n"},
      {"limit",
       {{"stelvin.cfg", "max-text-length = 1000\n"}},
       true,
       std::string(2000, 'a'),
       "QSTB_STYLE",
       "Warning; file resized from 2000 to max-text-length=1000\n"},
      {"missing settings",
       {{"stelvin.cfg", nullptr}},
       true,
       std::string(2000, 'a'),
       "QSTB_STYLE",
       "Warning; can not open config file: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string folder = Vocs(dir, c.changes);
    ::testing::internal::CaptureStderr();
    void* h = lib.open(folder.c_str());
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(h != nullptr, c.opens) << err;
    if (h != nullptr) {
      const Call call = Process(lib, h, c.text, "");
      EXPECT_NE(Last(call.result).find(c.result), std::string::npos) << call.result;
      err += call.err;
      lib.close(h);
    }
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
  }
}

TEST(StelvinExports, SettingsLimits) {
  TempDir dir;
  ::testing::internal::CaptureStderr();
  const style::CStyleQualifier missing(Vocs(dir, {{"stelvin.cfg", nullptr}}));
  const style::CStyleQualifier withoutKey(Vocs(dir, {{"stelvin.cfg", "# nothing\n"}}));
  const style::CStyleQualifier zero(Vocs(dir, {{"stelvin.cfg", "max-text-length=0\n"}}));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(missing.MaxTextLength(), 1048576u);
  EXPECT_EQ(withoutKey.MaxTextLength(), 1048576u);
  EXPECT_EQ(zero.MaxTextLength(), 0u);
}

TEST(StelvinExports, NullPointers) {
  Library lib;
  ASSERT_TRUE(lib.Bound());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(lib.open(nullptr), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error opening vocs\n");
  TempDir dir;
  void* h = lib.open(Vocs(dir).c_str());
  ASSERT_NE(h, nullptr);
  for (const auto& [handle, text, plm] : std::vector<std::tuple<void*, const char*, const char*>>{
           {nullptr, "x", ""}, {h, nullptr, ""}, {h, "x", nullptr}}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(lib.process(handle, text, plm), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error processing data\n");
  }
  lib.close(h);
  lib.close(nullptr);
}

// The page as a plain-text host sends it: every tag a blank.
std::string WithoutTags(const std::string& page) {
  std::string text;
  bool inTag = false;
  for (char c : page) {
    if (c == '<') inTag = true;
    if (!inTag) text += c;
    if (c == '>') inTag = false, text += ' ';
  }
  return text;
}

// Held-out sample documents (every fourth of each collection in name order,
// as scripts/train_style.sh holds them out) through the real morphology
// library and stelvin.so; needs the dictionaries named by VOSTREL_DICTS.
TEST(StelvinExports, HeldOutSampleDocumentsGetTheirCollectionsLabel) {
#ifndef MORPH_SO
  GTEST_SKIP() << "morph.so is not built";
#else
  const char* dicts = std::getenv("VOSTREL_DICTS");
  if (dicts == nullptr || !fs::exists(std::string(dicts) + "/morph.cfg"))
    GTEST_SKIP() << "VOSTREL_DICTS does not name a built dictionary folder";
  // morph.so stays loaded: Boost.Regex keeps the locales it was given (with
  // the library's character facet) in a cache that outlives the library.
  static const auto* morphLib = new core::testing::SharedLibrary(MORPH_SO);
  ASSERT_TRUE(morphLib->Loaded()) << morphLib->Error();
  using MorphOpen = void* (*)(const char*);
  using MorphProcess = void (*)(void*, const char*, int32_t, char**, int32_t*, char**, int32_t*);
  using MorphClose = void (*)(void*);
  auto morphOpen = morphLib->Bind<MorphOpen>("_OpenMorph");
  auto morphProcess = morphLib->Bind<MorphProcess>("_ProcessMorph");
  auto morphClose = morphLib->Bind<MorphClose>("_CloseMorph");
  ASSERT_TRUE(morphOpen && morphProcess && morphClose);
  void* morph = morphOpen(dicts);
  ASSERT_NE(morph, nullptr);

  Library lib;
  ASSERT_TRUE(lib.Bound());
  void* h = lib.open(kVocs.c_str());
  ASSERT_NE(h, nullptr);
  const std::string sample = std::string(VOSTREL_SOURCE_DIR) + "/data/sample/";
  const std::vector<std::pair<std::string, std::string>> collections = {
      {"fortunes", style::test::kFortuneLabel},
      {"manpages", style::test::kManualLabel},
      {"maint-guide", style::test::kManualLabel},
      {"developers-reference", style::test::kManualLabel},
      {"debian-faq", style::test::kFaqLabel}};
  int right = 0, all = 0;
  // Pages also without their markup: a plain-text host gets the same style.
  int strippedRight = 0, strippedAll = 0;
  const auto classify = [&](const std::string& text) {
    char *plm = nullptr, *sts = nullptr;
    int32_t plmLength = 0, stsLength = 0;
    morphProcess(morph, text.data(), static_cast<int32_t>(text.size()), &plm, &plmLength, &sts,
                 &stsLength);
    const std::string plmText(plm == nullptr ? ""
                                             : std::string(plm, static_cast<size_t>(plmLength)));
    ::testing::internal::CaptureStderr();
    const char* header = lib.process(h, text.c_str(), plmText.c_str());
    ::testing::internal::GetCapturedStderr();
    return header == nullptr ? std::string() : Last(header);
  };
  for (const auto& [folder, label] : collections) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(sample + folder))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    for (size_t i = 3; i < names.size(); i += 4) {
      // Half the held-out fortunes keep the run short under the sanitizers.
      if (folder == "fortunes" && i % 8 != 3) continue;
      const std::string text = ReadFile(sample + folder + "/" + names[i]);
      char *plm = nullptr, *sts = nullptr;
      int32_t plmLength = 0, stsLength = 0;
      morphProcess(morph, text.data(), static_cast<int32_t>(text.size()), &plm, &plmLength, &sts,
                   &stsLength);
      ASSERT_NE(plm, nullptr) << names[i];
      const std::string plmText(plm, static_cast<size_t>(plmLength));
      ::testing::internal::CaptureStderr();
      const char* header = lib.process(h, text.c_str(), plmText.c_str());
      ::testing::internal::GetCapturedStderr();
      ASSERT_NE(header, nullptr) << names[i];
      ++all;
      if (Last(header) == "QSTB_STYLE             = " + label + "\n")
        ++right;
      else
        std::cout << "missed: " << folder << "/" << names[i] << ": " << Last(header);
      if (names[i].ends_with(".html")) {
        ++strippedAll;
        const std::string stripped = classify(WithoutTags(text));
        if (stripped == "QSTB_STYLE             = " + label + "\n")
          ++strippedRight;
        else
          std::cout << "missed without markup: " << folder << "/" << names[i] << ": " << stripped;
      }
    }
  }
  std::cout << "held-out accuracy: " << right << " of " << all << "; pages without markup "
            << strippedRight << " of " << strippedAll << "\n";
  EXPECT_GE(all, 60);
  // The model used to call 4 of these 8 pages otherwise once their markup
  // was gone; trained on both forms it calls all 8 alike.
  EXPECT_EQ(strippedAll, 8);
  EXPECT_GE(strippedRight, 6);
  // These are held-out documents of the model's own sources: 71 of 76 and
  // 6 of 8. The model leaves out the features counted per sentence, which
  // told a page from its plain text; that costs a few of these (99% with
  // them) and gains the documents of other sources, whose floor is
  // style_quality_floor (style/tools/style_quality.py). Allow a little less.
  EXPECT_GE(right * 100, all * 91);
  lib.close(h);
  morphClose(morph);
#endif
}

}  // namespace
