// liblurmex.so as the pipeline binds it: loaded by file name, makelm looked
// up by name, fed with what the real morphology library writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/cp1251.h"
#include "core/file_util.h"
#include "core/morph_api.h"
#include "core/testing/shared_library.h"
#include "core/testing/temp_dir.h"
#include "lemmas/lm_fields.h"
#include "lemmas/lurmex_api.h"

namespace lemmas {
namespace {

namespace fs = std::filesystem;
using core::testing::SharedLibrary;
using core::testing::TempDir;

// The library object is created on the first call and not deleted, so function pointers bound from
// it stay usable until the process ends.
const SharedLibrary& Lurmex() {
  static const auto* lib = new SharedLibrary(LURMEX_SO);
  return *lib;
}

// Gives null when the name cannot be bound, so the tests assert on the result before they call it.
TMakeLm MakeLm() { return Lurmex().Bind<TMakeLm>(kMakeLmName); }

// A failed read is recorded with EXPECT because ASSERT needs a function that returns void; the
// caller then goes on with whatever bytes holds.
std::string Testdata(const std::string& name) {
  std::string bytes;
  EXPECT_TRUE(core::ReadWholeFile(std::string(TESTDATA_DIR) + "/" + name, bytes)) << name;
  return bytes;
}

// Splits at blanks alone, so a tab or a CR would stay inside a word. Runs of blanks give no empty
// words.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> w;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    // Trailing blanks leave i and j both at the end of the line; without this test they would add
    // an empty word.
    if (j > i) w.emplace_back(line.substr(i, j - i));
    i = j;
  }
  return w;
}

TEST(LurmexExports, OnlyMakeLmIsExported) {
  ASSERT_TRUE(Lurmex().Loaded()) << Lurmex().Error();
  EXPECT_NE(MakeLm(), nullptr);
  // This is the C++ mangled name of MakeLemmaList with its parameter type. It changes with the
  // function's signature, so this string has to follow it.
  EXPECT_EQ(Lurmex().Bind<void*>("_ZN6lemmas13MakeLemmaListERKNS_14TMakeLmRequestE"), nullptr);
}

TEST(LurmexExports, FailuresGiveAnEmptyTextAndKeepTheLastResult) {
  const TMakeLm makelm = MakeLm();
  ASSERT_NE(makelm, nullptr);
  const std::string plm = Testdata("hand.plm"), sts = Testdata("hand.sts");
  const char* good = makelm(plm.c_str(), sts.c_str(), nullptr, "", true, false);
  // The pointer refers to text held by the library, so a copy is needed to tell later whether that
  // text has changed.
  const std::string kept = good;
  EXPECT_EQ(kept, Testdata("hand.lm"));
  TempDir dir;
  // The folder "no" is not created, so no file can be opened for writing under this path.
  const std::string missingFolder = dir / "no/x.plm";
  const std::string longPrefix(256, 'p');
  struct Case {
    const char* name;
    const char *plm, *sts, *fn, *prefix;
    bool withSents;
  };
  // Each row spoils one argument and leaves the others acceptable. In the second, x stands in the
  // fifth column, which ReadStsLine gives as the sentence.
  const Case cases[] = {
      {"null PLM", nullptr, nullptr, nullptr, "", false},
      {"bad sentence number", plm.c_str(), "0       15      15     1      x      0", nullptr, "",
       false},
      {"unwritable lemma file", plm.c_str(), nullptr, missingFolder.c_str(), "", false},
      {"prefix over 255", plm.c_str(), nullptr, nullptr, longPrefix.c_str(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    const char* r = makelm(c.plm, c.sts, c.fn, c.prefix, c.withSents, false);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Error; makelm: "), std::string::npos);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r, "");
    // Reads through the pointer of the earlier successful call: a failed call may neither release
    // nor overwrite that text. The calls after this loop succeed, so good is not read again there.
    EXPECT_EQ(std::string(good), kept);
  }
  // Null and empty sentence tables and a null prefix are no failures.
  for (const char* s : {static_cast<const char*>(nullptr), ""}) {
    const std::string out = makelm(plm.c_str(), s, "", nullptr, true, false);
    // rfind with position 0 can match at the start alone, so 0 means that out begins with this
    // text. The section is written without rows even though sentences are asked for.
    EXPECT_EQ(out.rfind("<sts_offsets>\r\n</sts_offsets>\r\n", 0), 0u);
  }
}

TEST(LurmexExports, ResultsArePerThread) {
  const TMakeLm makelm = MakeLm();
  ASSERT_NE(makelm, nullptr);
  const std::string plm = Testdata("hand.plm"), sts = Testdata("hand.sts");
  const std::string golden = Testdata("hand.lm");
  std::vector<std::thread> threads;
  // One counter for each thread, sized before the threads start and read after they are joined, so
  // no lock is needed.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while threads run; the rest is captured
    // by reference and outlives the join.
    threads.emplace_back([&, t] {
      const std::string prefix = "t" + std::to_string(t) + "_";
      for (int i = 0; i < 50; ++i) {
        const char* r =
            makelm(plm.c_str(), sts.c_str(), nullptr, t % 2 ? prefix.c_str() : "", true, false);
        std::string mine = r;
        // Threads 0 and 2 use no prefix and must get the golden text; threads 1 and 3 must see
        // their own tag start, such as "<t1_". A result buffer shared by threads would mix the
        // two.
        if (t % 2 == 0 ? mine != golden : mine.rfind("<" + prefix, 0) != 0) ++mismatches[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// Documents of the sample through the real morphology library, then through
// makelm as the pipeline calls it.
class RealDocuments : public ::testing::Test {
 protected:
  // Runs once for the suite and converts the sample documents for all its tests. Without a
  // morphology library or a dictionary folder docs_ stays null, and SetUp skips each test.
  static void SetUpTestSuite() {
#ifdef MORPH_SO
    const char* dicts = std::getenv("VOSTREL_DICTS");
    if (dicts == nullptr || !fs::exists(std::string(dicts) + "/morph.cfg")) return;
    // morph.so stays loaded: Boost.Regex keeps its locales in a cache that
    // outlives the library.
    static const auto* morph = new SharedLibrary(MORPH_SO);
    ASSERT_TRUE(morph->Loaded()) << morph->Error();
    auto open = morph->Bind<core::OpenMorphFn>(core::kOpenMorphName);
    auto process = morph->Bind<core::ProcessMorphFn>(core::kProcessMorphName);
    auto close = morph->Bind<core::CloseMorphFn>(core::kCloseMorphName);
    ASSERT_TRUE(open && process && close);
    void* h = open(dicts);
    ASSERT_NE(h, nullptr);
    const std::string sample = std::string(VOSTREL_SOURCE_DIR) + "/data/sample/";
    docs_ = new std::vector<Doc>;
    for (const char* folder : {"fortunes", "manpages", "debian-faq", "maint-guide"}) {
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(sample + folder))
        names.push_back(e.path().filename().string());
      // Directory order is unspecified; sorting makes each run pick the same documents.
      std::sort(names.begin(), names.end());
      // Takes files 0, 4 and 8, so at most three from each folder and twelve in all.
      for (size_t i = 0; i < names.size() && i < 12; i += 4) {
        std::string text;
        ASSERT_TRUE(core::ReadWholeFile(sample + folder + "/" + names[i], text));
        char *plm = nullptr, *sts = nullptr;
        int32_t plmLength = 0, stsLength = 0;
        process(h, text.data(), static_cast<int32_t>(text.size()), &plm, &plmLength, &sts,
                &stsLength);
        ASSERT_NE(plm, nullptr);
        // The texts are copied by their reported lengths while the handle is still open, so the
        // documents do not depend on it after close.
        docs_->push_back({std::string(folder) + "/" + names[i], std::string(plm, plmLength),
                          std::string(sts, stsLength)});
      }
    }
    close(h);
#endif
  }
  void SetUp() override {
    if (docs_ == nullptr) GTEST_SKIP() << "VOSTREL_DICTS does not name a built dictionary folder";
  }
  struct Doc {
    std::string name, plm, sts;
  };
  static std::vector<Doc>* docs_;
};
std::vector<RealDocuments::Doc>* RealDocuments::docs_ = nullptr;

// The paragraph|sentence of an offset: the sentence-table line whose begin
// is at or before it and whose successor begins after it. Paragraphs and
// sentences are counted as the table's numbers change from line to line.
std::string PlaceOf(const std::vector<std::vector<std::string>>& sts, long offset) {
  // Needs at least one row, with rows ordered by begin. For begins 0, 15 and 40, offset 20 selects
  // row 1; an offset before the first begin stays at row 0.
  size_t at = 0;
  for (size_t i = 0; i < sts.size(); ++i)
    if (std::stol(sts[i][0]) <= offset) at = i;
  int paragraph = 0, sentence = 0;
  for (size_t i = 0; i <= at; ++i) {
    // Counts changes and does not use the numbers themselves, and the sentence count does not
    // restart with a paragraph. Sentence numbers 1, 2, 2, 1 are counted as 1, 2, 2, 3.
    if (i == 0 || sts[i][3] != sts[i - 1][3]) ++paragraph;
    if (i == 0 || sts[i][4] != sts[i - 1][4]) ++sentence;
  }
  return std::to_string(paragraph) + "|" + std::to_string(sentence) + "|";
}

TEST_F(RealDocuments, SectionsCountsAndPositions) {
  const TMakeLm makelm = MakeLm();
  ASSERT_NE(makelm, nullptr);
  size_t checkedPositions = 0;
  for (const Doc& d : *docs_) {
    SCOPED_TRACE(d.name);
    const std::string out = makelm(d.plm.c_str(), d.sts.c_str(), "", "", true, false);
    ASSERT_FALSE(out.empty());
    // Tags in order.
    std::vector<std::string> tags;
    for (std::string_view l : SplitLines(out))
      if (!l.empty() && l[0] == '<') tags.emplace_back(l);
    EXPECT_EQ(tags, (std::vector<std::string>{"<sts_offsets>", "</sts_offsets>", "<lemm_count>",
                                              "</lemm_count>", "<lemmas>", "</lemmas>",
                                              "<slf_count>", "</slf_count>", "<slf>", "</slf>"}));
    // Sentence table rows and the offsets of every lemma's lines, read here
    // by splitting at blanks.
    std::vector<std::vector<std::string>> sts;
    for (std::string_view l : SplitLines(d.sts)) sts.push_back(Words(l));
    std::map<std::string, std::vector<std::string>> placesOf;  // upper-cased lemma
    for (std::string_view l : SplitLines(d.plm)) {
      const std::vector<std::string> w = Words(l);
      // The search for the kind starts at word 1, so a token spelled like a kind is not taken for
      // one.
      size_t k = 1;
      while (k < w.size() && w[k] != "\xCB\xC5" && w[k] != "\xC8\xCB\xC5" && w[k] != "\xD6\xCA" &&
             w[k] != "\xD6\xC1\xCA")
        ++k;
      // A word line has the token and three numbers before its kind, so k is at least 4. In "man 3
      // 144 3" followed by the kind, k is 4 and w[k - 2] is the offset 144.
      if (k == w.size() || k < 4) continue;
      placesOf[core::AnsiUpperCaseN(w[w.size() - 2])].push_back(PlaceOf(sts, std::stol(w[k - 2])));
    }
    // The lines are views into out, which must stay alive and unchanged while they are used.
    const std::vector<std::string_view> lines = SplitLines(out);
    const auto begin = std::find(lines.begin(), lines.end(), "<lemmas>") + 1;
    const auto end = std::find(lines.begin(), lines.end(), "</lemmas>");
    const auto count = std::find(lines.begin(), lines.end(), "<lemm_count>") + 1;
    EXPECT_EQ(std::to_string(end - begin), *count);
    ASSERT_GT(end - begin, 10);
    for (auto it = begin; it != end; ++it) {
      // The lemma fills the first 90 columns and the other fields start at column 91. Of these,
      // w[2] is the number of positions and w[3] their comma-separated list.
      const std::string lemma = core::Trim(it->substr(0, 90));
      const std::vector<std::string> w = Words(it->substr(91));
      ASSERT_GE(w.size(), 4u) << *it;
      std::vector<std::string> places;
      size_t from = 0;
      const std::string& list = w[3];
      // The <= lets the last position through, which has no comma behind it. In "1|1|1,1|2|8" the
      // second one ends at 11, the list's size, and from becomes 12, which ends the loop.
      while (from <= list.size()) {
        size_t comma = list.find(',', from);
        if (comma == std::string::npos) comma = list.size();
        const std::string pos = list.substr(from, comma - from);
        // Drops the part after the last bar, so "1|2|8" is compared as "1|2|"; the last number is
        // not checked here.
        places.push_back(pos.substr(0, pos.rfind('|') + 1));
        from = comma + 1;
      }
      EXPECT_EQ(std::to_string(places.size()), w[2]) << lemma;
      // A lemma that the PLM does not yield gets an empty list here and fails the comparison,
      // since places has at least one entry.
      std::vector<std::string> want = placesOf[lemma];
      // Both lists are sorted because their order is not under test; repeated places still have to
      // occur equally often.
      std::sort(places.begin(), places.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(places, want) << lemma;
      checkedPositions += places.size();
    }
  }
  // Keeps the test from passing when the loops above found hardly anything to compare.
  EXPECT_GT(checkedPositions, 1000u);
}

TEST_F(RealDocuments, LemmaFileBesideThePlm) {
  const TMakeLm makelm = MakeLm();
  ASSERT_NE(makelm, nullptr);
  TempDir dir;
  const Doc& d = docs_->front();
  const std::string fn = dir / "x.plm";
  const std::string body = makelm(d.plm.c_str(), d.sts.c_str(), fn.c_str(), "", true, false);
  // The same file name sends this second result to the same x.lm, where it must follow the first.
  // The empty table still gives a section, with the prefix in its tags.
  const std::string header = makelm(d.plm.c_str(), "", fn.c_str(), "hdr_", false, false);
  std::string file;
  ASSERT_TRUE(core::ReadWholeFile(dir / "x.lm", file));
  EXPECT_EQ(file, body + header);
  EXPECT_EQ(header.rfind("<hdr_sts_offsets>\r\n</hdr_sts_offsets>\r\n<hdr_lemm_count>", 0), 0u);
}

}  // namespace
}  // namespace lemmas
