// libtrivane.so as the thematic library binds it: loaded by file name, its
// three exports looked up by name, streams passed as COM-style IStreams.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/com_stream.h"
#include "core/file_util.h"
#include "core/polysemy_candidate_stream.h"
#include "core/testing/shared_library.h"
#include "core/testing/temp_dir.h"

namespace polysemy {
namespace {

namespace fs = std::filesystem;
using core::testing::SharedLibrary;
using core::testing::TempDir;

using InitFn = int32_t (*)(const char*, const char*);
using ResolveFn = int32_t (*)(IStream*, IStream*);
using UnInitFn = void (*)();

struct Trivane {
  Trivane() : lib(TRIVANE_SO) {
    init = lib.Bind<InitFn>("Init");
    resolve = lib.Bind<ResolveFn>("ResolvePolysemy");
    uninit = lib.Bind<UnInitFn>("UnInit");
  }
  SharedLibrary lib;
  InitFn init;
  ResolveFn resolve;
  UnInitFn uninit;
};

const std::string kSettings = std::string(VOSTREL_SOURCE_DIR) + "/polysemy/data/trivane.ini";

// Calls ResolvePolysemy over memory streams; returns the result code and the
// response bytes.
std::pair<int32_t, std::string> Resolve(const Trivane& t, const std::string& request) {
  IStream* in = com_memory_stream_create(request.data(), request.size());
  IStream* out = com_memory_stream_create(nullptr, 0);
  const int32_t r = t.resolve(in, out);
  const void* data = nullptr;
  uint64_t size = 0;
  com_memory_stream_data(out, &data, &size);
  std::string bytes(static_cast<const char*>(data), static_cast<size_t>(size));
  in->lpVtbl->Release(in);
  out->lpVtbl->Release(out);
  return {r, bytes};
}

std::string Request() {
  // Concepts of the core Paradox fixture: 7 ПОРШЕНЬ (part of ДВИГАТЕЛЬ 4),
  // then 4 or 100 (a thesaurus headword).
  core::TPolysemyCandidateStream s;
  s.Entries.push_back({0, 0, {{1, {{7, "T"}}}}});
  s.Entries.push_back({1, 1, {{2, {{100, "T_M"}, {4, "  M"}}}}});
  return core::EncodePolysemyCandidateStream(s);
}

class TrivaneExports : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef PDX_FIXTURE_DIR
    GTEST_SKIP() << "no Paradox fixtures (pxlib missing)";
#else
    for (const char* name : {"Relats.DB", "Concepts.DB"})
      fs::copy_file(std::string(PDX_FIXTURE_DIR) + "/" + name, thes_ / name);
#endif
    ASSERT_TRUE(t_.lib.Loaded()) << t_.lib.Error();
    ASSERT_TRUE(t_.init && t_.resolve && t_.uninit);
  }
  TempDir thes_;
  Trivane t_;
};

TEST_F(TrivaneExports, LifeCycle) {
  const std::string request = Request();
  // No resolver: -1, the request comes back unchanged.
  EXPECT_EQ(Resolve(t_, request), std::make_pair(-1, request));
  t_.uninit();  // nothing to free
  TempDir empty;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(t_.init("/nonexistent.ini", thes_.path().c_str()), -1);
  EXPECT_EQ(t_.init(kSettings.c_str(), empty.path().c_str()), -2);
  const std::string bad = empty.Write("bad.ini", "x=1\r\n");
  EXPECT_EQ(t_.init(bad.c_str(), thes_.path().c_str()), -3);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Resolve(t_, request), std::make_pair(-1, request));

  ASSERT_EQ(t_.init(kSettings.c_str(), thes_.path().c_str()), 0);
  EXPECT_TRUE(fs::exists(thes_ / "RelFile.lst"));
  const auto [code, response] = Resolve(t_, request);
  EXPECT_EQ(code, 0);
  const auto answer = core::DecodePolysemyCandidateStream(response, "response");
  EXPECT_EQ(answer.Entries[0].Variants[0].Candidates[0].Mark, "T");
  // ДВИГАТЕЛЬ is ПОРШЕНЬ's whole: the choice moves to it.
  EXPECT_EQ(answer.Entries[1].Variants[0].Candidates[0].Mark, "M");
  EXPECT_EQ(answer.Entries[1].Variants[0].Candidates[1].Mark, "T_M");

  // A failed Init keeps the resolver in place.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(t_.init(bad.c_str(), thes_.path().c_str()), -3);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Resolve(t_, request).second, response);
  // A second binding of the same pair: one UnInit leaves it working.
  EXPECT_EQ(t_.init(kSettings.c_str(), thes_.path().c_str()), 0);
  t_.uninit();
  EXPECT_EQ(Resolve(t_, request).first, 0);
  t_.uninit();
  EXPECT_EQ(Resolve(t_, request), std::make_pair(-1, request));
}

TEST_F(TrivaneExports, MalformedRequestsComeBackUnchanged) {
  ASSERT_EQ(t_.init(kSettings.c_str(), thes_.path().c_str()), 0);
  const std::string good = Request();
  std::string wrongTotal = good;
  wrongTotal[0] = 9;
  for (const std::string& bad : {std::string(), good + "x", good.substr(0, 30), wrongTotal}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Resolve(t_, bad), std::make_pair(-1, bad));
    ::testing::internal::GetCapturedStderr();
  }
  // A response stream that refuses writes (a file opened for reading).
  const std::string readOnly = thes_.Write("response.bin", "old");
  IStream* in = com_memory_stream_create(good.data(), good.size());
  IStream* out = com_file_stream_open(readOnly.c_str(), COM_FILE_READ);
  ASSERT_NE(out, nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(t_.resolve(in, out), -1);
  ::testing::internal::GetCapturedStderr();
  in->lpVtbl->Release(in);
  out->lpVtbl->Release(out);
  std::string kept;
  ASSERT_TRUE(core::ReadWholeFile(readOnly, kept));
  EXPECT_EQ(kept, "old");
  // Null streams fail without a crash.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(t_.resolve(nullptr, nullptr), -1);
  ::testing::internal::GetCapturedStderr();
  t_.uninit();
}

TEST_F(TrivaneExports, ThreadsCallAtOnce) {
  ASSERT_EQ(t_.init(kSettings.c_str(), thes_.path().c_str()), 0);
  const std::string request = Request();
  const std::string want = Resolve(t_, request).second;
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&, k] {
      for (int i = 0; i < 40; ++i)
        if (Resolve(t_, request) != std::make_pair(0, want)) ++wrong[k];
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  t_.uninit();
}

}  // namespace
}  // namespace polysemy
