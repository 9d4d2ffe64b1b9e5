// shingle.so as the pipeline binds it: by file name with dlopen, learning
// sets written by the tool from the sample documents.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/testing/shared_library.h"
#include "core/testing/temp_dir.h"

namespace {

using core::testing::ReadFile;
using core::testing::TempDir;
namespace fs = std::filesystem;

using OpenFn = void* (*)(const char*);
using ProcessFn = unsigned int (*)(void*, const char*, unsigned int);
using CloseFn = void (*)(void*);

// The three exports of shingle.so, bound by name.
struct Library {
  core::testing::SharedLibrary so{SHINGLE_SO};
  OpenFn open = so.Bind<OpenFn>("_openShingles");
  ProcessFn process = so.Bind<ProcessFn>("_processShingles");
  CloseFn close = so.Bind<CloseFn>("_closeShingles");
  bool Bound() const { return open && process && close; }
};

const std::string kSample = std::string(VOSTREL_SOURCE_DIR) + "/data/sample/";

std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(kSample + folder)) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(ShingleExports, OnlyTheThreeExportsAreVisible) {
  Library lib;
  ASSERT_TRUE(lib.Bound()) << lib.so.Error();
  // The code linked in from the static library stays inside.
  EXPECT_EQ(lib.so.Bind<void*>("_ZN8shingles13shingle_shiftE"), nullptr);
  EXPECT_EQ(lib.so.Bind<void*>("_ZN8shingles9StopwordsB5cxx11E"), nullptr);
}

TEST(ShingleExports, MissingSetsAndDegenerateCalls) {
  Library lib;
  ASSERT_TRUE(lib.Bound());
  TempDir dir;
  ::testing::internal::CaptureStderr();
  void* h = lib.open(dir.path().c_str());
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(err, "Error opening file: " + dir.path() + "/p.bin\nError opening file: " + dir.path() +
                     "/p.bin.2\nError opening file: " + dir.path() +
                     "/u.bin\nError opening file: " + dir.path() + "/u.bin.2\n");

  struct Case {
    const char* text;
    const char* err;
  } cases[] = {
      {"", "Error: empty doc shingles\n"},
      {"1234, 5678!", "Error: empty doc shingles\n"},
      {"слово", ""},
      {"мама мыла раму ёлка и всё такое прочее раз два три четыре", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = core::Cp(c.text);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(lib.process(h, text.c_str(), 0), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
  }
  EXPECT_EQ(lib.process(nullptr, "text", 4), 0u);
  EXPECT_EQ(lib.process(h, nullptr, 4), 0u);
  lib.close(h);
  lib.close(nullptr);

  ::testing::internal::CaptureStderr();
  void* none = lib.open(nullptr);
  ::testing::internal::GetCapturedStderr();
  ASSERT_NE(none, nullptr);
  lib.close(none);
}

// A text above the bound is refused with one line, before any word of it is
// held; the bound is read when the model opens.
TEST(ShingleExports, TextsAboveTheBoundAreRefused) {
  Library lib;
  ASSERT_TRUE(lib.Bound());
  TempDir dir;
  std::string mb;
  const std::string word = core::Cp("слово ");
  while (mb.size() + word.size() <= (1u << 20)) mb += word;
  mb.resize(1u << 20, ' ');
  struct Case {
    const char* env;  // SHINGLES_MAX_TEXT_MB, or none
    size_t bytes;
    const char* err;  // beginning of the error output
  } cases[] = {
      {"1", 1u << 20, ""},
      {"1", (1u << 20) + 1,
       "Error: text of 1048577 bytes is above the bound of 1 MB (SHINGLES_MAX_TEXT_MB); not "
       "judged\n"},
      {"x", 9u << 20,
       "Error: SHINGLES_MAX_TEXT_MB=x is not a positive number; 8 MB taken\n"
       "Error: text of 9437184 bytes is above the bound of 8 MB"},
      {nullptr, (8u << 20) + 1, "Error: text of 8388609 bytes is above the bound of 8 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes));
    if (c.env != nullptr)
      setenv("SHINGLES_MAX_TEXT_MB", c.env, 1);
    else
      unsetenv("SHINGLES_MAX_TEXT_MB");
    std::string text;
    while (text.size() < c.bytes) text += mb;
    text.resize(c.bytes, ' ');
    ::testing::internal::CaptureStderr();
    void* h = lib.open(dir.path().c_str());
    EXPECT_EQ(lib.process(h, text.c_str(), static_cast<unsigned>(text.size())), 0u);
    lib.close(h);
    std::string err = ::testing::internal::GetCapturedStderr();
    err = err.substr(err.find("u.bin.2\n") + 8);  // after the four missing sets
    EXPECT_EQ(err.substr(0, std::string(c.err).size()), c.err);
    if (*c.err == '\0') {
      EXPECT_EQ(err, "");
    }
  }
  unsetenv("SHINGLES_MAX_TEXT_MB");
}

TEST(ShingleExports, LearnsDebianDeveloperDocumentsFromTheSample) {
  TempDir dir;
  // Protected learning: the maintainers' guide but two pages and half of the
  // developers' reference; unprotected: the fortunes but the last 30 files.
  // Everything else is held out; a few held-out files also go through the
  // tool's data pass.
  std::vector<std::string> learnP, learnU, heldP, heldU;
  for (const std::string& f : Files("maint-guide"))
    (f.find("upload") != std::string::npos || f.find("checkit") != std::string::npos ? heldP
                                                                                     : learnP)
        .push_back(f);
  const std::vector<std::string> reference = Files("developers-reference");
  for (size_t i = 0; i < reference.size(); ++i)
    (i % 2 == 0 ? learnP : heldP).push_back(reference[i]);
  const std::vector<std::string> fortunes = Files("fortunes");
  for (size_t i = 0; i < fortunes.size(); ++i)
    (i + 30 >= fortunes.size() ? heldU : learnU).push_back(fortunes[i]);
  auto copyTo = [&](const std::string& folder, const std::string& f) {
    fs::create_directories(dir / folder);
    fs::copy(f, dir / (folder + "/" + fs::path(f).filename().string()));
  };
  for (const std::string& f : learnP) copyTo("p", f);
  for (const std::string& f : learnU) copyTo("u", f);
  for (const std::string& f : heldP) copyTo("d", f);
  for (size_t i = 0; i < 5; ++i) copyTo("d", heldU[i]);
  dir.Write("d/beyond-pkging.hdr", "TITLE = scope");  // no final line feed

  const std::string command = "cd '" + dir.path() +
                              "' && '" SHINGLE_TOOL
                              "' -p 'p/*' -u 'u/*' -o 1 -v -d 'd/*.*[lt]' > .out 2> .err";
  const int rc = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << ReadFile(dir / ".err");
  for (const char* name : {"p.bin", "p.bin.2", "u.bin", "u.bin.2"}) {
    SCOPED_TRACE(name);
    const auto size = fs::file_size(dir / name);
    EXPECT_GT(size, 1000u);
    EXPECT_EQ(size % 16, 0u);
  }
  // Data pass: every held-out page positive, every fortune negative, each
  // decision appended to the file's header; then the protected pass and the
  // evaluation line.
  const std::string out = ReadFile(dir / ".out");
  for (const std::string& f : heldP) {
    const std::string name = fs::path(f).filename().string();
    SCOPED_TRACE(name);
    EXPECT_NE(out.find("d/" + name + "\tvalues: "), std::string::npos);
    const std::string hdr = ReadFile(dir / ("d/" + fs::path(f).stem().string() + ".hdr"));
    EXPECT_EQ(hdr, (name == "beyond-pkging.html" ? "TITLE = scope\n" : "\n") +
                       std::string("QSTB_SHINGLES_VALUE    = 1\n"));
  }
  for (size_t i = 0; i < 5; ++i) {
    const std::string name = fs::path(heldU[i]).filename().string();
    SCOPED_TRACE(name);
    EXPECT_NE(out.find("d/" + name + "\tfalse\n"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / ("d/" + fs::path(name).stem().string() + ".hdr")),
              "\nQSTB_SHINGLES_VALUE    = 0\n");
  }
  const std::string err = ReadFile(dir / ".err");
  const std::string counts = "\t" + std::to_string(heldP.size()) + "\t5\t" +
                             std::to_string(learnP.size()) + "\t0\t1\t0.416667\t0.416667\n";
  EXPECT_EQ(err, "1\t1\t10\t0\t0\t0\t0" + counts);
  EXPECT_EQ(ReadFile(dir / "title"),
            "lm_threshold_1\tlm_threshold_2\tlm_length\tlm_lambda\tlm_lambda0\tlm_log\t"
            "lm_factor\tp_count\tu_count\tp_p_count\tp_u_count\tRecall\tPrecision\tF\n");

  // A second run finds every header already upgraded.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_NE(
      ReadFile(dir / ".out").find("Warning; file \"d/beyond-pkging.hdr\" was already upgraded.\n"),
      std::string::npos);
  EXPECT_EQ(ReadFile(dir / "d/beyond-pkging.hdr"), "TITLE = scope\nQSTB_SHINGLES_VALUE    = 1\n");

  // The library over the sets the tool saved, through dlopen.
  Library lib;
  ASSERT_TRUE(lib.Bound());
  void* h = lib.open(dir.path().c_str());
  ASSERT_NE(h, nullptr);
  auto decide = [&](const std::string& path) {
    const std::string text = ReadFile(path);
    ::testing::internal::CaptureStdout();
    const unsigned int r = lib.process(h, text.c_str(), static_cast<unsigned int>(text.size()));
    const std::string report = ::testing::internal::GetCapturedStdout();
    if (r == 1) {
      // The report names the window, never the whole document.
      EXPECT_EQ(report.rfind("values: \t", 0), 0u) << report;
      EXPECT_LT(report.size(), 200u);
    }
    return r;
  };
  for (const std::string& f : heldP) {
    SCOPED_TRACE(f);
    EXPECT_EQ(decide(f), 1u);
  }
  for (const std::string& f : heldU) {
    SCOPED_TRACE(f);
    EXPECT_EQ(decide(f), 0u);
  }
  lib.close(h);
}

}  // namespace
