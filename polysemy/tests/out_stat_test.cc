#include "polysemy/out_stat.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/polysemy_candidate_stream.h"

namespace polysemy {
namespace {

using core::TPolysemyCandidateStream;
using core::TPolysemyEntry;

// A 12-concept hand thesaurus: 1 ЖИВОТНОЕ over 2 СОБАКА and 3 КОШКА, 4 ХВОСТ
// part of 2; 5 ИНСТРУМЕНТ over 6 КЛЮЧ (tool) and 7 МОЛОТОК; 8 МУЗЫКА over 9
// КЛЮЧ (clef) and 10 НОТА; 11 ВОДА over 12 КЛЮЧ (spring).
std::shared_ptr<const TThesTree> HandThesaurus() {
  std::vector<TRelation> t;
  auto down = [&t](int parent, int child, int code) {
    t.push_back({parent, child, static_cast<int16_t>(code), 0});
    t.push_back({child, parent, static_cast<int16_t>(code == 30 ? 10 : 20), 0});
  };
  down(1, 2, 30);
  down(1, 3, 30);
  down(2, 4, 40);
  down(5, 6, 30);
  down(5, 7, 30);
  down(8, 9, 30);
  down(8, 10, 30);
  down(11, 12, 30);
  return std::make_shared<const TThesTree>(std::move(t));
}

TPolysemySettings Settings() {
  TPolysemySettings s;
  s.Window = 2;
  s.DynamicWindow = 0;
  s.LocalDepth = 2;
  s.GlobalDepth = 2;
  s.PolysemyPrice = 2;
  s.GlobalAThreshold = 1000;  // lone candidates are always scanned
  s.LogBase = 1000;
  return s;
}

// An entry of one variant with its candidates "concept:mark".
TPolysemyEntry Entry(int pos, std::vector<std::pair<int, std::string>> candidates) {
  TPolysemyEntry e;
  e.BegPos = e.EndPos = pos;
  e.Variants.push_back({100 + pos, {}});
  for (auto& [id, mark] : candidates) e.Variants[0].Candidates.push_back({id, mark});
  return e;
}

// The marks of the response, entries separated by "|".
std::string Marks(const TPolysemyCandidateStream& s) {
  std::string out;
  for (const auto& e : s.Entries) {
    if (!out.empty()) out += "|";
    std::string entry;
    for (const auto& v : e.Variants)
      for (const auto& c : v.Candidates) entry += (entry.empty() ? "" : ",") + c.Mark;
    out += entry;
  }
  return out;
}

TEST(OutStat, EdgeCases) {
  struct Case {
    const char* name;
    std::vector<TPolysemyEntry> entries;
    void (*tune)(TPolysemySettings&);
    std::string want;
  };
  auto none = [](TPolysemySettings&) {};
  const Case cases[] = {
      {"every mark T changes nothing", {Entry(0, {{7, "T"}}), Entry(1, {{2, "T"}})}, none, "T|T"},
      // МОЛОТОК before КЛЮЧ: the tool sense shares ИНСТРУМЕНТ with it.
      {"neighbour decides",
       {Entry(0, {{7, "T"}}), Entry(1, {{6, "  M"}, {9, "T_M"}, {12, "  M"}})},
       none,
       "T|T_M,M,M"},
      {"following neighbour decides",
       {Entry(0, {{6, "  M"}, {9, "T_M"}, {12, "  M"}}), Entry(1, {{10, "T"}})},
       none,
       "M,T_M,M|T"},
      // Without global scores (globality price 10) the first entry is out of
      // a window of 1 and nothing is chosen; the second pass drops T_M.
      {"window 1 skips the first entry",
       {Entry(0, {{7, "T"}}), Entry(1, {{6, "  M"}, {9, "T_M"}, {12, "  M"}})},
       [](TPolysemySettings& s) {
         s.Window = 1;
         s.GlobalityPrice = 10;
       },
       "T|M,M,M"},
      {"window 2 reaches the first entry",
       {Entry(0, {{7, "T"}}), Entry(1, {{6, "  M"}, {9, "T_M"}, {12, "  M"}})},
       [](TPolysemySettings& s) { s.GlobalityPrice = 10; },
       "T|T_M,M,M"},
      {"undecided without the second pass keeps its marks",
       {Entry(0, {{9, "T_M"}, {12, "  M"}})},
       [](TPolysemySettings& s) { s.DynamicWindow = 1; },
       "T_M,M"},
      {"undecided after the second pass loses its choice",
       {Entry(0, {{9, "T_M"}, {12, "  M"}})},
       none,
       "M,M"},
      {"lone A meeting nothing is rejected",
       {Entry(0, {{11, "  A"}}), Entry(1, {{7, "T"}})},
       none,
       "A|T"},
      {"lone T_A meeting nothing comes back as A",
       {Entry(0, {{11, "T_A"}}), Entry(1, {{7, "T"}})},
       none,
       "A|T"},
      {"negative A threshold accepts",
       {Entry(0, {{11, "  A"}}), Entry(1, {{7, "T"}})},
       [](TPolysemySettings& s) { s.LocalAThreshold = -1; },
       "T_A|T"},
      {"lone A related to its neighbour is accepted",
       {Entry(0, {{6, "  A"}}), Entry(1, {{7, "T"}})},
       none,
       "T_A|T"},
      // The same concept in the neighbour, not marked T: nothing is added
      // and the tree comparison is skipped, so the neighbour's other
      // candidate (МОЛОТОК) does not count either.
      {"shared concept without T suppresses the neighbour",
       {Entry(0, {{6, "T_M"}, {7, "  M"}}), Entry(1, {{6, "  A"}})},
       [](TPolysemySettings& s) { s.GlobalityPrice = 10; },
       "M,M|A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPolysemySettings s = Settings();
    c.tune(s);
    const TOutStat resolver(HandThesaurus(), s);
    TPolysemyCandidateStream request;
    request.Entries = c.entries;
    const TPolysemyCandidateStream response = resolver.Resolve(request);
    EXPECT_EQ(Marks(response), c.want);
    // Only marks change; runs give the same answer.
    ASSERT_EQ(response.Entries.size(), request.Entries.size());
    for (size_t i = 0; i < request.Entries.size(); ++i) {
      EXPECT_EQ(response.Entries[i].BegPos, request.Entries[i].BegPos);
      EXPECT_EQ(response.Entries[i].Variants.size(), request.Entries[i].Variants.size());
    }
    EXPECT_EQ(resolver.Resolve(request), response);
  }
}

TEST(OutStat, PolysemyPriceOfAnAmbiguousNeighbour) {
  // КЛЮЧ (tool) against МОЛОТОК scores 8 through ИНСТРУМЕНТ; against an
  // ambiguous neighbour holding МОЛОТОК the price is halved (4), or reduced
  // by the price (6) when subtracting; a local A threshold of 5 tells them
  // apart.
  for (const auto& [subtract, want] :
       std::vector<std::pair<int, std::string>>{{0, "A"}, {1, "T_A"}}) {
    SCOPED_TRACE(subtract);
    TPolysemySettings s = Settings();
    s.GlobalityPrice = 10;
    s.LocalAThreshold = 5;
    s.SubtractPolysemy = subtract;
    const TOutStat resolver(HandThesaurus(), s);
    TPolysemyCandidateStream request;
    request.Entries = {Entry(0, {{6, "  A"}}), Entry(1, {{7, "  M"}, {12, "  M"}})};
    EXPECT_EQ(resolver.Resolve(request).Entries[0].Variants[0].Candidates[0].Mark, want);
  }
}

}  // namespace
}  // namespace polysemy
