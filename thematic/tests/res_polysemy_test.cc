// The polysemy hand-off: the binding to the outside library (over a stub
// that records the request and replays a set reply, and over the real
// libtrivane.so with the Paradox thesaurus fixture), the request bytes and
// markers, and how a reply sets the entries' choices.
#include "thematic/res_polysemy.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "core/errors.h"
#include "core/file_util.h"
#include "core/polysemy_candidate_stream.h"
#include "core/testing/temp_dir.h"
#include "thematic/ini_params.h"
#include "thematic/lem_entrys.h"
#include "thematic/tests/test_util.h"

namespace thematic {
namespace {

namespace fs = std::filesystem;
using core::testing::TempDir;
using testing::W;

const std::string kStub = std::string(STUB_TRIVANE_ROOT) + "/full/libtrivane.so";
const std::string kStubNoUnInit = std::string(STUB_TRIVANE_ROOT) + "/nouninit/libtrivane.so";

// The stub's test controls, reached through the handle the binding loaded
// (dlopen gives the same library for the same path).
struct StubControls {
  StubControls() : handle(dlopen(kStub.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    setReply =
        reinterpret_cast<void (*)(const char*, size_t)>(dlsym(handle, "StubTrivaneSetReply"));
    lastRequest =
        reinterpret_cast<const char* (*)(size_t*)>(dlsym(handle, "StubTrivaneLastRequest"));
    calls = reinterpret_cast<int (*)(int*)>(dlsym(handle, "StubTrivaneCalls"));
    initArgs = reinterpret_cast<const char* (*)()>(dlsym(handle, "StubTrivaneInitArgs"));
  }
  ~StubControls() { dlclose(handle); }
  std::string Request() const {
    size_t n = 0;
    const char* d = lastRequest(&n);
    return std::string(d, n);
  }
  void Reply(const core::TPolysemyCandidateStream& s) const {
    const std::string bytes = core::EncodePolysemyCandidateStream(s);
    setReply(bytes.data(), bytes.size());
  }
  void ReplyBytes(const std::string& bytes) const { setReply(bytes.data(), bytes.size()); }
  void Echo() const { setReply(nullptr, 0); }
  void* handle;
  void (*setReply)(const char*, size_t);
  const char* (*lastRequest)(size_t*);
  int (*calls)(int*);
  const char* (*initArgs)();
};

TLemEntry Entry(int32_t beg, std::vector<std::vector<int32_t>> concepts, int32_t selTE = -1,
                int32_t selConcept = -1, bool ambig = false) {
  TLemEntry e;
  e.BegPos = beg;
  e.EndPos = beg + 1;
  int32_t id = 100 + beg * 10;
  for (const auto& cs : concepts) {
    TTextEntry te;
    te.Id = id++;
    te.Ambig = ambig;
    for (int32_t c : cs) te.Concepts.push_back({c, ""});
    te.ConcCount = static_cast<int32_t>(te.Concepts.size());
    e.TextEntries.push_back(te);
  }
  e.TECount = static_cast<int32_t>(e.TextEntries.size());
  e.SelTE = selTE;
  e.SelConcept = selConcept;
  return e;
}

// "te/concept" of each entry's choice, "-" for none.
std::string Choices(const TLemEntrys& l) {
  std::string s;
  for (const TLemEntry& e : l.FItems)
    s += (s.empty() ? "" : " ") +
         (e.SelTE < 0 ? std::string("-")
                      : std::to_string(e.SelTE) + "/" + std::to_string(e.SelConcept));
  return s;
}

std::vector<std::string> Marks(const std::string& request) {
  std::vector<std::string> marks;
  for (const auto& e : core::DecodePolysemyCandidateStream(request, "request").Entries)
    for (const auto& v : e.Variants)
      for (const auto& c : v.Candidates) marks.push_back(c.Mark);
  return marks;
}

TEST(ResPolysemy, BindingFailuresLeaveNothingLoaded) {
  TempDir dir;
  struct Case {
    std::string dll, ini, message;
  } cases[] = {
      {dir.path() + "/missing.so", "x.ini", "Ошибка подключения DLL разрешения многозначности!"},
      // Never through the library search path, never a folder.
      {"libc.so.6", "x.ini", "Ошибка подключения DLL разрешения многозначности!"},
      {dir.path(), "x.ini", "Ошибка подключения DLL разрешения многозначности!"},
      {kStubNoUnInit, "x.ini", "Ошибка подключения функций DLL разрешения многозначности!"},
      {kStub, "fail.ini", "Ошибка инициализации словарей DLL разрешения многозначности!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dll);
    try {
      TOutResPolysemy binding(c.ini, c.dll, "thes");
      ADD_FAILURE() << "bound";
    } catch (const core::Exception& e) {
      EXPECT_EQ(e.what(), W(c.message));
    }
    if (c.dll.rfind(STUB_TRIVANE_ROOT, 0) == 0) {
      EXPECT_EQ(dlopen(c.dll.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    }
  }
}

TEST(ResPolysemy, BindingsShareOneLoadedLibrary) {
  StubControls stub;
  int uninits = 0;
  const int inits = stub.calls(&uninits);
  auto first = std::make_unique<TOutResPolysemy>("p.ini", kStub, "thes");
  {
    // The same file by another path: the same library, no second Init.
    TOutResPolysemy second("p.ini", std::string(STUB_TRIVANE_ROOT) + "/full/../full/libtrivane.so",
                           "thes");
    // Other settings for a library that keeps one resolver: refused.
    try {
      TOutResPolysemy other("q.ini", kStub, "thes");
      ADD_FAILURE() << "bound";
    } catch (const core::Exception& e) {
      EXPECT_EQ(e.what(), W("Ошибка инициализации словарей DLL разрешения многозначности!"));
    }
  }
  int u = 0;
  EXPECT_EQ(stub.calls(&u), inits + 1);
  EXPECT_EQ(u, uninits);  // the first binding still holds it
  first.reset();
  EXPECT_EQ(stub.calls(&u), inits + 1);
  EXPECT_EQ(u, uninits + 1);
}

TEST(ResPolysemy, BackslashesAndOneInitUnInitPerBinding) {
  std::string dll = kStub;
  std::replace(dll.begin(), dll.end(), '/', '\\');
  StubControls stub;
  int uninits = 0;
  const int inits = stub.calls(&uninits);
  {
    TOutResPolysemy binding("C:\\set\\p.ini", dll, "dic\\thes");
    EXPECT_STREQ(stub.initArgs(), "C:/set/p.ini|dic/thes");
    int u = 0;
    EXPECT_EQ(stub.calls(&u), inits + 1);
    EXPECT_EQ(u, uninits);
  }
  int u = 0;
  EXPECT_EQ(stub.calls(&u), inits + 1);
  EXPECT_EQ(u, uninits + 1);
}

class HandOff : public ::testing::Test {
 protected:
  void SetUp() override {
    param_.ResPolysemy = std::make_shared<TOutResPolysemy>("p.ini", kStub, "thes");
    stub_.Echo();
  }
  StubControls stub_;
  TIniParam param_{""};
  TLemEntrys l_;
};

TEST_F(HandOff, RequestBytesAndMarkers) {
  // No entries: the 8 bytes of two zero counts.
  EXPECT_TRUE(l_.ResolvePolysemy(param_));
  EXPECT_EQ(stub_.Request(), std::string(8, '\0'));

  l_.FItems = {Entry(0, {{5}}, 0, 0),                // one reading: "T"
               Entry(1, {{6}}, 0, 0, true),          // one ambiguous reading chosen
               Entry(2, {{7}}, -1, -1, true),        // left open
               Entry(3, {{8, 9}, {10, 11}}, 0, 1)};  // the second concept of the first
  EXPECT_TRUE(l_.ResolvePolysemy(param_));
  const std::string request = stub_.Request();
  EXPECT_EQ(Marks(request),
            (std::vector<std::string>{"T", "T_A", "  A", "  M", "T_M", "  M", "  M"}));
  const auto decoded = core::DecodePolysemyCandidateStream(request, "request");
  EXPECT_EQ(decoded.TripleCount(), 7);
  EXPECT_EQ(decoded.Entries[3].BegPos, 3);
  EXPECT_EQ(decoded.Entries[3].Variants[1].TEId, 131);
  EXPECT_EQ(decoded.Entries[3].Variants[1].Candidates[0].ConceptId, 10);
  // The echoed request gives back the same choices, the open one included.
  EXPECT_EQ(Choices(l_), "0/0 0/0 - 0/1");
}

TEST_F(HandOff, ReplySetsEveryChoice) {
  l_.FItems = {Entry(0, {{5}}, 0, 0), Entry(1, {{6}}, -1, -1, true), Entry(2, {{7}}, 0, 0, true),
               Entry(3, {{8, 9}, {10, 11}}, 0, 1)};
  core::TPolysemyCandidateStream reply;
  reply.Entries = {{0, 1, {{100, {{5, "  M"}}}}},  // no T: even the lone reading is dropped
                   {1, 2, {{110, {{6, "T_A"}}}}},  // selects the only place
                   {2, 3, {{120, {{7, "A"}}}}},    // no T: unchosen
                   {3, 4, {{130, {{8, "T"}, {9, ""}}}, {131, {{10, "  M"}, {11, "Tx"}}}}}};
  stub_.Reply(reply);
  EXPECT_TRUE(l_.ResolvePolysemy(param_));
  // A later 'T' in the same entry wins.
  EXPECT_EQ(Choices(l_), "- 0/0 - 1/1");
}

TEST_F(HandOff, MalformedRepliesKeepTheChoices) {
  l_.FItems = {Entry(0, {{5}}, 0, 0), Entry(1, {{8, 9}}, 0, 1)};
  core::TPolysemyCandidateStream good;
  good.Entries = {{0, 1, {{100, {{5, "  M"}}}}}, {1, 2, {{110, {{8, "T"}, {9, "  M"}}}}}};
  const std::string bytes = core::EncodePolysemyCandidateStream(good);
  core::TPolysemyCandidateStream fewer = good, otherCounts = good, otherIds = good;
  fewer.Entries.pop_back();
  otherCounts.Entries[1].Variants[0].Candidates.pop_back();
  otherIds.Entries[1].Variants[0].Candidates[1].ConceptId = 77;
  const std::string cases[] = {
      std::string(),                                     // nothing written
      bytes.substr(0, bytes.size() - 3),                 // cut short
      bytes + "x",                                       // trailing bytes
      core::EncodePolysemyCandidateStream(fewer),        // an entry missing
      core::EncodePolysemyCandidateStream(otherCounts),  // other candidate counts
      core::EncodePolysemyCandidateStream(otherIds)      // another concept
  };
  for (const std::string& reply : cases) {
    stub_.ReplyBytes(reply);
    EXPECT_TRUE(l_.ResolvePolysemy(param_));
    EXPECT_EQ(Choices(l_), "0/0 0/1") << reply.size();
  }
}

TEST(ResPolysemy, WithoutBindingNothingChanges) {
  TIniParam param("");
  TLemEntrys l;
  l.FItems = {Entry(0, {{8, 9}}, -1, -1)};
  EXPECT_FALSE(l.ResolvePolysemy(param));
  EXPECT_EQ(Choices(l), "-");
}

TEST(ResPolysemy, ConfigurationBindsTheLibrary) {
  TempDir dir;
  // A full configuration with the three polysemy keys added.
  std::string base;
  ASSERT_TRUE(core::ReadWholeFile(testing::Fixture("cfg/a.cfg"), base));
  auto config = [&](const char* name, const std::string& dll) {
    return dir.Write(
        name, base + "\r\nResPolysIni=p.ini\r\nResPolysDLL=" + dll + "\r\nResPolysDic=thes\r\n");
  };
  TIniParam p(config("p.cfg", kStub));
  EXPECT_EQ(p.FailedKey(), "");
  ASSERT_NE(p.ResPolysemy, nullptr);
  // A library that cannot be bound leaves the configuration without one.
  TIniParam q(config("q.cfg", kStubNoUnInit));
  EXPECT_EQ(q.FailedKey(), "");
  EXPECT_EQ(q.ResPolysemy, nullptr);
  EXPECT_EQ(q.ResPolysDLLName, kStubNoUnInit);
}

#if defined(TRIVANE_SO) && defined(PDX_FIXTURE_DIR)
TEST(ResPolysemy, RealLibraryChoosesAgainstTheThesaurus) {
  TempDir thes;
  for (const char* name : {"Relats.DB", "Concepts.DB"})
    fs::copy_file(std::string(PDX_FIXTURE_DIR) + "/" + name, thes.path() + "/" + name);
  TIniParam param("");
  param.ResPolysemy = std::make_shared<TOutResPolysemy>(
      std::string(VOSTREL_SOURCE_DIR) + "/polysemy/data/trivane.ini", TRIVANE_SO, thes.path());
  // ПОРШЕНЬ (7), then a word that is 100 or ДВИГАТЕЛЬ (4), 100 chosen
  // first: the library moves the choice to ПОРШЕНЬ's whole.
  TLemEntrys l;
  l.FItems = {Entry(0, {{7}}, 0, 0), Entry(1, {{100, 4}}, 0, 0)};
  EXPECT_TRUE(l.ResolvePolysemy(param));
  EXPECT_EQ(Choices(l), "0/0 0/1");
}
#endif

}  // namespace
}  // namespace thematic
