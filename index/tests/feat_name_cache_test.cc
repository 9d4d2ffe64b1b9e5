// Look-ups of the feature-name dictionary through its page cache: pages of
// many records (the in-page search reads samples, then a block), names that
// share long prefixes, the first and last name of every page, names absent
// between pages, a cache too small for more than one page, and a page that
// is not in name order.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/coding.h"
#include "core/cp1251.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "index/feat_find_index.h"
#include "index/feat_name_format.h"
#include "index/feat_name_writer.h"
#include "index/pack_int.h"
#include "index/tests/temp_folder.h"

namespace idx {
namespace {

using core::Cp;
using testing::TempFolder;

struct Feat {
  uint16_t type;
  int32_t id;
  std::string name;
};

// About 2,600 names in name order: Cyrillic and Latin stems, each with
// numbered forms that share their first 8 bytes and more.
std::vector<Feat> ManyFeats() {
  const std::vector<std::string> stems = {
      "a",       "abcdefgh",      "abcdefghij", "common_prefix_of_names_",
      Cp("дом"), Cp("домашний_"), Cp("ёлка"),   Cp("Яблоко"),
      "zz",      "\x01\xFF"};
  std::vector<Feat> feats;
  for (const uint16_t type : {uint16_t{9}, uint16_t{10}})
    for (const std::string& s : stems) {
      feats.push_back({type, 0, s});
      for (int i = 0; i < 130; ++i) feats.push_back({type, 0, s + std::to_string(i * 7)});
    }
  std::sort(feats.begin(), feats.end(), [](const Feat& a, const Feat& b) {
    return CompareFeatNames(a.type, a.name, b.type, b.name) < 0;
  });
  feats.erase(std::unique(feats.begin(), feats.end(),
                          [](const Feat& a, const Feat& b) {
                            return a.type == b.type && a.name == b.name;
                          }),
              feats.end());
  for (size_t i = 0; i < feats.size(); ++i) feats[i].id = static_cast<int32_t>((i * 7919) % 100003);
  return feats;
}

// Names right after f in name order: those before the next name are absent.
std::vector<Feat> After(const Feat& f) {
  return {{f.type, -1, f.name + "\x01"}, {f.type, -1, f.name + " "}, {f.type, -1, f.name + "0"}};
}

std::string Lookup(TFeatFindIndex& fi, const Feat& f) {
  int32_t id = -2;
  return fi.FindFeatInfo(f.type, f.name, id) ? std::to_string(id) : "-";
}

std::string Complete(TFeatFindIndex& fi, int32_t type, const std::string& prefix) {
  core::TIntegerList ids, ft;
  core::TInt64List cnt;
  core::TStringList names;
  int32_t founded = 0, full = -1;
  fi.FindItemsByMask(type, 0, prefix + "*", 0, ids, ft, cnt, names, founded, full, 10);
  std::string out = std::to_string(founded) + ":";
  for (int i = 0; i < names.Count(); ++i) out += " " + names[i] + "=" + std::to_string(ids[i]);
  return out;
}

TEST(FeatNameCache, EveryNameAndEveryGapThroughTheCache) {
  TempFolder dir("feat_cache");
  const std::vector<Feat> feats = ManyFeats();
  {
    TFeatNameFileWriter w(dir.File("n.dat"), true, 600);
    for (const Feat& f : feats) w.Add(f.type, f.id, f.name);
    w.Finish(dir.File("n.spg"));
  }
  std::string flat;
  for (const Feat& f : feats) PutFlatFeatNameRecord(&flat, f.type, f.id, f.name);
  core::TMemoryStream(flat).SaveToFile(dir.File("flat.dat"));

  std::vector<Feat> probes;
  for (size_t i = 0; i < feats.size(); ++i) {
    probes.push_back(feats[i]);
    for (const Feat& b : After(feats[i]))
      if (i + 1 == feats.size() ||
          CompareFeatNames(b.type, b.name, feats[i + 1].type, feats[i + 1].name) < 0)
        probes.push_back(b);
  }
  probes.push_back({9, -1, ""});
  probes.push_back({11, -1, "a"});
  std::vector<std::string> want;
  for (const Feat& p : probes) want.push_back(p.id >= 0 ? std::to_string(p.id) : "-");

  struct Form {
    const char* what;
    std::unique_ptr<TFeatFindIndex> fi;
    size_t budget;
  };
  Form forms[] = {
      {"paged", std::make_unique<TFeatFindIndex>(dir.File("n.spg"), dir.File("n.dat"), "", false),
       64 << 20},
      {"paged, one page kept",
       std::make_unique<TFeatFindIndex>(dir.File("n.spg"), dir.File("n.dat"), "", true), 0},
      {"flat", std::make_unique<TFeatFindIndex>(dir.File("flat.dat"), "", false), 64 << 20},
      {"flat, one span kept", std::make_unique<TFeatFindIndex>(dir.File("flat.dat"), "", true), 0},
  };
  for (Form& f : forms) {
    f.fi->SetPageCacheBytes(f.budget);
    EXPECT_GT(f.fi->EntryCount(), f.fi->Pagging() ? 20 : 3) << "the names must fill many pages";
    // Cold, then warm from the other end, so that neighbours change pages.
    for (int round = 0; round < 2; ++round) {
      for (size_t k = 0; k < probes.size(); ++k) {
        const size_t i = round == 0 ? k : probes.size() - 1 - k;
        SCOPED_TRACE(std::string(f.what) + " round " + std::to_string(round) + " " +
                     std::to_string(probes[i].type) + ":" + core::AnsiToUtf8(probes[i].name));
        ASSERT_EQ(want[i], Lookup(*f.fi, probes[i]));
      }
    }
  }
  EXPECT_GT(forms[0].fi->PageCacheBytes(), 50000u);
  EXPECT_LT(forms[1].fi->PageCacheBytes(), 20000u);

  // Completion: the first ten names of the prefix in name order, with the
  // count of every name that has it.
  for (const std::string& prefix :
       {std::string("abcdefgh"), std::string("common_prefix_of_names_1"), Cp("дом"),
        std::string("a"), std::string("q"), std::string("\x01")}) {
    std::string expected;
    int n = 0, all = 0;
    for (const Feat& f : feats) {
      if (f.type != 10 || f.name.compare(0, prefix.size(), prefix) != 0) continue;
      ++all;
      if (n++ < 10) expected += " " + f.name + "=" + std::to_string(f.id);
    }
    // The search stops at the first name past a full list.
    expected = std::to_string(std::min(all, 10)) + ":" + expected;
    for (Form& f : forms) {
      SCOPED_TRACE(std::string(f.what) + " prefix " + core::AnsiToUtf8(prefix));
      for (int round = 0; round < 2; ++round) {
        std::string got = Complete(*f.fi, 10, prefix);
        // The result list is sorted by name already; compare as sets of lines.
        EXPECT_EQ(expected, got);
      }
    }
  }
}

// A page whose records are not in name order (no writer of ours makes one)
// is searched record by record: the first equal record wins, as without the
// cache.
TEST(FeatNameCache, PageOutOfNameOrderIsSearchedInFileOrder) {
  TempFolder dir("feat_cache");
  const std::vector<Feat> recs = {{10, 1, "b"}, {10, 2, "d"},  {10, 3, "a"}, {10, 4, "c"},
                                  {10, 5, "c"}, {10, 6, "ca"}, {10, 7, "e"}};
  std::string page;
  core::PutFixed16(&page, 10);
  std::string prev;
  for (const Feat& r : recs) {
    PutFeatNameRecord(&page, r.id, r.name, prev);
    prev = r.name;
  }
  std::string file(kFeatNameHeaderSize, '\0');
  PutPackInt(&file, static_cast<int64_t>(page.size()));
  PutPackInt32(&file, static_cast<int32_t>(page.size()));
  file += page;
  core::TMemoryStream(file).SaveToFile(dir.File("n.dat"));
  TFeatNameDirectory d;
  d.FeatCount = static_cast<int64_t>(recs.size());
  d.FirstFeatId = 1;
  d.KeyOffsets = {PutFeatNameKey(&d.KeyArea, 10, "b"), PutFeatNameKey(&d.KeyArea, 10, "e")};
  d.FilePos = {kFeatNameHeaderSize, static_cast<int64_t>(file.size())};
  d.FeatTypes = {10};
  d.FeatTypesPos = {1};
  core::TMemoryStream(EncodeFeatNameDirectory(d)).SaveToFile(dir.File("n.spg"));

  TFeatFindIndex fi(dir.File("n.spg"), dir.File("n.dat"), "", false);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ("1", Lookup(fi, {10, 0, "b"}));
    EXPECT_EQ("2", Lookup(fi, {10, 0, "d"}));
    EXPECT_EQ("4", Lookup(fi, {10, 0, "c"}));
    EXPECT_EQ("6", Lookup(fi, {10, 0, "ca"}));
    EXPECT_EQ("-", Lookup(fi, {10, 0, "a"}));  // before the first key
    EXPECT_EQ("-", Lookup(fi, {10, 0, "cb"}));
    EXPECT_EQ("3: c=4 c=5 ca=6", Complete(fi, 10, "c"));
  }
}

}  // namespace
}  // namespace idx
