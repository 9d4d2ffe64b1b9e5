// Requests as the thematic library builds them from a real document: its
// PLM lemmas looked up among the thesaurus's text entries, every entry with
// the concepts of its text entry. They round-trip through the stream codec
// and through the resolver with only marks changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/file_util.h"
#include "core/morph_api.h"
#include "core/pdx.h"
#include "core/polysemy_candidate_stream.h"
#include "core/testing/shared_library.h"
#include "core/testing/temp_dir.h"
#include "polysemy/out_stat.h"

namespace polysemy {
namespace {

namespace fs = std::filesystem;

// Splits at spaces only. Runs of spaces, also at either end, give no empty words, and a blank line
// gives an empty list.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> w;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    if (j > i) w.emplace_back(line.substr(i, j - i));
    i = j;
  }
  return w;
}

// Builds lookup maps from the thesaurus tables, runs the morphology over a few sample documents,
// turns the words it finds into requests and checks what the resolver returns. It is skipped where
// the library, the fixtures or the dictionaries are not available.
TEST(RealRequests, FromSampleDocuments) {
#if !defined(MORPH_SO) || !defined(PDX_FIXTURE_DIR)
  GTEST_SKIP() << "needs morph.so and the Paradox fixtures";
#else
  const char* dicts = std::getenv("VOSTREL_DICTS");
  if (dicts == nullptr || !fs::exists(std::string(dicts) + "/morph.cfg"))
    GTEST_SKIP() << "VOSTREL_DICTS does not name a built dictionary folder";
  // Text entries and their concepts from the thesaurus tables.
  std::map<std::string, int32_t> entryOf;  // upper-cased text
  // Concepts keep the row order of the synonyms table, and the first of them later gets the mark
  // T_M.
  std::map<int32_t, std::vector<int32_t> > conceptsOf;
  {
    core::TPdx t;
    t.SetTableName(std::string(PDX_FIXTURE_DIR) + "/TextEntr.DB");
    t.Open();
    for (t.First(); !t.Eof(); t.Next())
      entryOf[core::AnsiUpperCaseN(t.AsString("TextEntryStr"))] =
          static_cast<int32_t>(t.AsInteger("TextEntryId"));
    core::TPdx s;
    s.SetTableName(std::string(PDX_FIXTURE_DIR) + "/synonyms.DB");
    s.Open();
    for (s.First(); !s.Eof(); s.Next())
      conceptsOf[static_cast<int32_t>(s.AsInteger("TextEntryId"))].push_back(
          static_cast<int32_t>(s.AsInteger("ConceptId")));
  }
  // Held by a static pointer that is never deleted, so the library stays loaded for as long as the
  // bound functions may be called.
  static const auto* morph = new core::testing::SharedLibrary(MORPH_SO);
  ASSERT_TRUE(morph->Loaded()) << morph->Error();
  auto open = morph->Bind<core::OpenMorphFn>(core::kOpenMorphName);
  auto process = morph->Bind<core::ProcessMorphFn>(core::kProcessMorphName);
  auto close = morph->Bind<core::CloseMorphFn>(core::kCloseMorphName);
  void* h = open(dicts);
  ASSERT_NE(h, nullptr);

  // The tree gets a fresh folder with just these two tables, so it starts without a RelFile.lst
  // there.
  core::testing::TempDir thes;
  for (const char* name : {"Relats.DB", "Concepts.DB"})
    fs::copy_file(std::string(PDX_FIXTURE_DIR) + "/" + name, thes / name);
  TPolysemySettings settings;
  std::string why;
  ASSERT_EQ(ReadPolysemySettings(std::string(VOSTREL_SOURCE_DIR) + "/polysemy/data/trivane.ini",
                                 settings, why),
            TSettingsStatus::kOk)
      << why;
  const TOutStat resolver(std::make_shared<const TThesTree>(thes.path()), settings);

  const std::string sample = std::string(VOSTREL_SOURCE_DIR) + "/data/sample/";
  int ambiguous = 0, documents = 0;
  for (const char* folder : {"fortunes", "debian-faq", "maint-guide"}) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(sample + folder))
      names.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting makes the picks below the same on every run over the
    // same files.
    std::sort(names.begin(), names.end());
    // Takes the names at 0, 5, 10 and 15, so at most four documents from each folder and twelve in
    // all.
    for (size_t i = 0; i < names.size() && i < 20; i += 5) {
      SCOPED_TRACE(std::string(folder) + "/" + names[i]);
      std::string text;
      ASSERT_TRUE(core::ReadWholeFile(sample + folder + "/" + names[i], text));
      char *plm = nullptr, *sts = nullptr;
      int32_t plmLength = 0, stsLength = 0;
      process(h, text.data(), static_cast<int32_t>(text.size()), &plm, &plmLength, &sts,
              &stsLength);
      core::TPolysemyCandidateStream request;
      int32_t word = 0;
      // The output is taken by its length, so it need not end in a null byte.
      std::string_view rest(plm, static_cast<size_t>(plmLength));
      while (!rest.empty()) {
        // A last line without a line feed gives npos, which min turns into the rest of the text;
        // the second min keeps the step past the line feed from overrunning.
        const size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(rest.size(), end + 1));
        if (line.size() < 2 || line[0] == ' ') continue;  // first readings only
        const std::vector<std::string> w = Words(line);
        // The size test guards w[4] and also the look-up of the last word but one below.
        if (w.size() < 6 || w[4] != "\xCB\xC5") continue;  // Russian words
        // Counted before the thesaurus look-up, so words without a text entry leave gaps: if only
        // the first and third words are found, their positions are 1 and 3.
        ++word;
        const auto te = entryOf.find(w[w.size() - 2]);
        if (te == entryOf.end()) continue;
        // A text entry without synonyms gets an empty list here, and so goes into the request with
        // a variant that has no candidates.
        const std::vector<int32_t>& concepts = conceptsOf[te->second];
        core::TPolysemyEntry entry;
        entry.BegPos = entry.EndPos = word;
        core::TPolysemyVariant v;
        v.TEId = te->second;
        // A lone concept is marked T. With three concepts the marks are T_M, "  M" and "  M", so
        // an ambiguous entry starts with its first concept chosen.
        for (size_t k = 0; k < concepts.size(); ++k)
          v.Candidates.push_back({concepts[k], concepts.size() == 1 ? "T"
                                               : k == 0             ? "T_M"
                                                                    : "  M"});
        if (concepts.size() >= 2) ++ambiguous;
        entry.Variants.push_back(std::move(v));
        request.Entries.push_back(std::move(entry));
      }
      // Documents with no word in the thesaurus are not counted, which matters for the minimum
      // checked at the end.
      if (request.Entries.empty()) continue;
      ++documents;
      const std::string bytes = core::EncodePolysemyCandidateStream(request);
      // Checks that encoding and decoding lose nothing, before the resolver sees the request.
      ASSERT_EQ(core::DecodePolysemyCandidateStream(bytes, "request"), request);
      const core::TPolysemyCandidateStream response = resolver.Resolve(request);
      EXPECT_EQ(resolver.Resolve(request), response);  // the same across runs
      ASSERT_EQ(response.Entries.size(), request.Entries.size());
      for (size_t e = 0; e < request.Entries.size(); ++e) {
        const auto& in = request.Entries[e].Variants[0].Candidates;
        const auto& out = response.Entries[e].Variants[0].Candidates;
        ASSERT_EQ(out.size(), in.size());
        // Counts the candidates whose mark begins with T, that is T itself or a form such as T_M.
        // The resolver may move or drop the choice, but a variant must not end up with two.
        int taken = 0;
        for (size_t k = 0; k < in.size(); ++k) {
          EXPECT_EQ(out[k].ConceptId, in[k].ConceptId);
          if (in[k].Mark == "T") {
            EXPECT_EQ(out[k].Mark, "T");  // every T unchanged
          }
          if (out[k].Mark.rfind("T", 0) == 0) ++taken;
        }
        EXPECT_LE(taken, 1);
      }
      // The rewritten marks have to survive the codec as well, not just those the request was
      // built with.
      const std::string answer = core::EncodePolysemyCandidateStream(response);
      EXPECT_EQ(core::DecodePolysemyCandidateStream(answer, "response"), response);
    }
  }
  close(h);
  // Keeps the test from passing on nothing: the loop skips documents without entries, so without
  // these minimums a failed look-up of all words would go unnoticed.
  EXPECT_GE(documents, 6);
  EXPECT_GE(ambiguous, 5) << "entries with two or more concepts";
#endif
}

}  // namespace
}  // namespace polysemy
