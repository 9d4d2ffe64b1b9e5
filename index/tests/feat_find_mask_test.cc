// The mask search over the names of real Russian text.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "index/feat_find_index.h"
#include "index/feat_id.h"
#include "index/feat_name_writer.h"
#include "index/testing/test_index_writer.h"
#include "index/tests/temp_folder.h"

namespace idx {
namespace {

using core::Cp;
using testing::SampleFiles;
using testing::TempFolder;

// Holds the outputs of one search. The lists run in parallel: entry i of each describes the same
// found name.
struct Result {
  core::TIntegerList ids, ft;
  core::TInt64List cnt;
  core::TStringList names;
  int32_t founded = 0;
  // This is an input as well: -1 lets the search stop once the list is full, while 0 asks it to go
  // on and return the number of all matches here.
  int32_t full = -1;
  std::vector<std::string> Names() const {
    std::vector<std::string> v;
    for (int i = 0; i < names.Count(); ++i) v.push_back(core::AnsiToUtf8(names[i]));
    return v;
  }
};

// The index is built once for the whole suite, since writing it is the slow part, and is only read
// by the tests. Each test opens its own TFeatFindIndex on it, so no search settings carry over
// from one test to another.
class MaskSearch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempFolder("mask_search");
    rec_ = new test_support::TTestIndexRecord;
    std::vector<std::string> files = SampleFiles("fortunes");
    files.resize(std::min<size_t>(files.size(), 120));
    test_support::WriteTestIndex(dir_->Path(), files, *rec_);
    // A word can occur many times in one document, so document ids go through a set: occurrences
    // in documents 3, 3 and 8 count as 2.
    for (const auto& [id, occ] : rec_->Occurrences) {
      std::set<TDocId> docs;
      for (const auto& o : occ) docs.insert(o.DocId);
      doc_count_[id] = static_cast<int64_t>(docs.size());
    }
  }
  static void TearDownTestSuite() {
    delete rec_;
    delete dir_;
  }
  void SetUp() override {
    fi_ = std::make_unique<TFeatFindIndex>(dir_->File("idx_feat_srt.spg"),
                                           dir_->File("idx_feat_srt.dat"), "", false);
    // Matching tags would be listed ahead of the dictionary names, as the MaskSearchLists test
    // shows, while the tests of this fixture expect dictionary names only.
    fi_->SetTagReqFile(dir_->File("no_tags.lst"));
  }
  // The defaults search from the first match, without a limit on the list or on frequency. The two
  // null pointers are the renaming lists, which only the display-name test passes.
  void Find(Result& r, int32_t type, const std::string& mask, int32_t from = 0, int32_t max = -1,
            int64_t min_freq = 0, const TGetDocCountProc& count = nullptr) {
    fi_->FindItemsByMask(type, from, mask, min_freq, r.ids, r.ft, r.cnt, r.names, r.founded, r.full,
                         max, nullptr, nullptr, count);
  }
  // Names of the dictionary (in name order) that satisfy pred, as UTF-8.
  template <typename P>
  static std::vector<std::string> Expect(P pred) {
    // Works out the wanted result by checking each recorded word directly, without the index, so a
    // mistake in the mask search cannot hide in the expectation.
    std::vector<std::string> v;
    for (const auto& [w, id] : rec_->Ids)
      if (pred(w)) v.push_back(core::AnsiToUtf8(w));
    return v;
  }
  static bool StartsWith(const std::string& w, const std::string& p) {
    // compare() clamps the length to the word, so a word shorter than the prefix is simply unequal
    // and needs no check of its own.
    return w.compare(0, p.size(), p) == 0;
  }

  static inline TempFolder* dir_ = nullptr;
  static inline test_support::TTestIndexRecord* rec_ = nullptr;
  static inline std::map<int32_t, int64_t> doc_count_;
  std::unique_ptr<TFeatFindIndex> fi_;
};

TEST_F(MaskSearch, PrefixGeneralAndExact) {
  struct Case {
    const char* mask;  // UTF-8
    std::function<bool(const std::string&)> pred;
  };
  // The patterns are converted to CP1251, where a letter is one byte. The predicates rely on this:
  // size() >= 4 means four letters and w[2] is the third letter, which would not hold in UTF-8.
  const std::string dom = Cp("дом"), ost = Cp("ость"), po = Cp("по");
  // The rows also fix how case is treated: "*ОСТЬ" finds the same words as "*ость", whereas the
  // plain prefix "ДОМ*" and the exact "И" are compared as they stand and find nothing.
  const Case cases[] = {
      {"дом*", [&](const std::string& w) { return StartsWith(w, dom); }},
      {"по*", [&](const std::string& w) { return StartsWith(w, po); }},
      {"*ость",
       [&](const std::string& w) { return w.size() >= 4 && w.compare(w.size() - 4, 4, ost) == 0; }},
      {"*ОСТЬ",
       [&](const std::string& w) { return w.size() >= 4 && w.compare(w.size() - 4, 4, ost) == 0; }},
      {"д?м",
       [&](const std::string& w) { return w.size() == 3 && w[0] == dom[0] && w[2] == dom[2]; }},
      {"*дом*", [&](const std::string& w) { return w.find(dom) != std::string::npos; }},
      {"и", [&](const std::string& w) { return w == Cp("и"); }},
      {"И", [](const std::string&) { return false; }},
      {"ДОМ*", [](const std::string&) { return false; }},
      {"qqqzzz", [](const std::string&) { return false; }},
      {"*", [](const std::string&) { return true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    Result r;
    Find(r, 30, Cp(c.mask));
    const std::vector<std::string> want = Expect(c.pred);
    EXPECT_EQ(want, r.Names());
    EXPECT_EQ(static_cast<int32_t>(want.size()), r.founded);
    for (int i = 0; i < r.names.Count(); ++i) {
      EXPECT_EQ(rec_->Ids.at(r.names[i]), r.ids[i]);
      EXPECT_EQ(30, r.ft[i]);
      // No counting callback was passed, so each match is reported with a count of 1.
      EXPECT_EQ(1, r.cnt[i]);
    }
  }
  // Type 0 searches every type; another type finds nothing.
  Result all, other;
  Find(all, 0, Cp("дом*"));
  EXPECT_EQ(Expect([&](const std::string& w) { return StartsWith(w, dom); }), all.Names());
  Find(other, 10, Cp("дом*"));
  EXPECT_EQ(0, other.names.Count());
}

TEST_F(MaskSearch, EmptyMaskChangesNothing) {
  Result r;
  // Values the search would not produce by itself, so any write to them shows. An empty mask is
  // not treated as "*": it returns nothing and leaves both counters as they were.
  r.founded = 5;
  r.full = 0;
  Find(r, 30, "");
  EXPECT_EQ(0, r.names.Count());
  EXPECT_EQ(5, r.founded);
  EXPECT_EQ(0, r.full);
}

TEST_F(MaskSearch, PagingAndFullCount) {
  const std::string po = Cp("по");
  const std::vector<std::string> all =
      Expect([&](const std::string& w) { return StartsWith(w, po); });
  // The page below skips 20 matches and takes 10, so there must be names left over for the full
  // count to differ from the early stop.
  ASSERT_GT(all.size(), 40u);
  for (const char* mask : {"по*", "*по*", "?о*"}) {
    SCOPED_TRACE(mask);
    Result r;
    // For "по*" the search skips 20, collects 10 and stops, so founded is 20 + 10 = 30 and says
    // nothing about later matches. The other two masks are checked only for the page length here.
    Find(r, 30, Cp(mask), 20, 10);
    if (std::string(mask) == "по*") {
      EXPECT_EQ(std::vector<std::string>(all.begin() + 20, all.begin() + 30), r.Names());
      EXPECT_EQ(30, r.founded);  // the search stops when the list is full
    }
    EXPECT_EQ(10, r.names.Count());
    Result full;
    // Zero switches on the full count. The page must stay the same, but the search now runs on to
    // the last match, so founded and full agree.
    full.full = 0;
    Find(full, 30, Cp(mask), 20, 10);
    EXPECT_EQ(r.Names(), full.Names());
    EXPECT_EQ(full.founded, full.full);
    if (std::string(mask) == "по*") {
      EXPECT_EQ(static_cast<int32_t>(all.size()), full.full);
    }
  }
}

TEST_F(MaskSearch, DocumentCountsAndMinFreq) {
  // Names are filtered by what this callback returns, here the document counts recorded when the
  // index was built. It also checks that type 30 and zone 0 are passed to it.
  const TGetDocCountProc count = [](int32_t type, int32_t id, int32_t zone) -> int64_t {
    EXPECT_EQ(30, type);
    EXPECT_EQ(0, zone);
    return doc_count_.at(id);
  };
  const std::string po = Cp("по");
  for (const char* mask : {"по*", "*по*", "по"}) {
    SCOPED_TRACE(mask);
    Result r;
    Find(r, 30, Cp(mask), 0, -1, 3, count);
    const std::string m = Cp(mask);
    const auto want = Expect([&](const std::string& w) {
      // Mirrors the three masks: stars at both ends mean "contains", a star only at the end means
      // "starts with", and no star means equality.
      const bool match = m.back() == '*'
                             ? (m[0] == '*' ? w.find(po) != std::string::npos : StartsWith(w, po))
                             : w == po;
      return match && doc_count_.at(rec_->Ids.at(w)) >= 3;
    });
    EXPECT_EQ(want, r.Names());
    for (int i = 0; i < r.names.Count(); ++i) EXPECT_EQ(doc_count_.at(r.ids[i]), r.cnt[i]);
  }
}

TEST_F(MaskSearch, DisplayNamesReplaceAndEmptyOnesDrop) {
  const std::string dom = Cp("дом");
  const std::vector<std::string> doms =
      Expect([&](const std::string& w) { return StartsWith(w, dom); });
  ASSERT_GE(doms.size(), 2u);
  core::TInt64List ren;
  ren.SetSorted(true);
  core::TStringList vals;
  // Expect() returns UTF-8 while the recorded words are keyed in CP1251, so the names are
  // converted back before the ids are looked up.
  const int32_t a = rec_->Ids.at(Cp(doms[0])), b = rec_->Ids.at(Cp(doms[1]));
  const int64_t ka = Feat2Int64(30, a), kb = Feat2Int64(30, b);
  // A key in ren and its text in vals share an index, and ren is sorted, so the texts must be
  // added in key order. Whichever key is smaller, the first word gets "ЖИЛИЩЕ" and the second the
  // empty text.
  vals.Add(ka < kb ? Cp("ЖИЛИЩЕ") : "");
  vals.Add(ka < kb ? "" : Cp("ЖИЛИЩЕ"));
  ren.Add(std::min(ka, kb));
  ren.Add(std::max(ka, kb));
  Result r;
  fi_->FindItemsByMask(30, 0, Cp("дом*"), 0, r.ids, r.ft, r.cnt, r.names, r.founded, r.full, -1,
                       &ren, &vals);
  std::vector<std::string> want = doms;
  // The renamed entry keeps the place of its original name and is not sorted again. The entry with
  // the empty text disappears from the result.
  want[0] = "ЖИЛИЩЕ";
  want.erase(want.begin() + 1);
  EXPECT_EQ(want, r.Names());
}

TEST(MaskSearchLists, TagsAndTermLinesAndTypeLimits) {
  TempFolder dir("mask_lists");
  {
    TFeatNameFileWriter w(dir.File("n.dat"), true);
    // Names must be added by type and then by bytes; "налог на прибыль" precedes "налоговый
    // кодекс" because a space is smaller than any letter. Ids 12 and 11 run against that order on
    // purpose, so name order and id order can be told apart.
    w.Add(10, 4, Cp("налог"));
    w.Add(20, 12, Cp("налог на прибыль"));
    w.Add(20, 11, Cp("налоговый кодекс"));
    w.Add(30, 5, Cp("налог"));
    w.Add(30, 6, Cp("налоги"));
    w.Finish(dir.File("n.spg"));
  }
  TFeatFindIndex fi(dir.File("n.spg"), dir.File("n.dat"), "", false);
  core::TMemoryStream(Cp("НАЛОГИ=налог*\nпогода=дождь\n")).SaveToFile(dir.File("tag_req.lst"));
  fi.SetTagReqFile(dir.File("tag_req.lst"));
  {
    Result r;
    fi.FindItemsByMask(0, 0, Cp("налог*"), 0, r.ids, r.ft, r.cnt, r.names, r.founded, r.full, -1);
    // The tag (matched without regard to case) first, then every type.
    EXPECT_EQ((std::vector<std::string>{"НАЛОГИ", "налог", "налог на прибыль", "налоговый кодекс",
                                        "налог", "налоги"}),
              r.Names());
    EXPECT_EQ(-1, r.ids[0]);
    EXPECT_EQ(1, r.ft[0]);
    EXPECT_EQ(10, r.ft[1]);
  }
  {
    // Type 0 would match "налог" in both type 10 and type 30. The list narrows the search to type
    // 30, and id 5 instead of 4 proves which one was found.
    core::TIntegerList plus;
    plus.SetSorted(true);
    plus.Add(30);
    Result r;
    fi.FindItemsByMask(0, 0, Cp("налог"), 0, r.ids, r.ft, r.cnt, r.names, r.founded, r.full, -1,
                       nullptr, nullptr, nullptr, 0, &plus);
    EXPECT_EQ((std::vector<std::string>{"налог"}), r.Names());
    EXPECT_EQ(30, r.ft[0]);
    EXPECT_EQ(5, r.ids[0]);
  }
  // Term lines replace the names file for type 20; the mask may hit the
  // number part.
  core::TMemoryStream(Cp("11=НАЛОГОВЫЙ КОДЕКС РФ\n12=НАЛОГ НА ПРИБЫЛЬ\n99=ЧУЖОЙ\n"))
      .SaveToFile(dir.File("c.lst"));
  ASSERT_EQ(2, fi.LoadTE_ConcIndex(dir.File("c.lst")));
  // The lines come in the order 11, 12, while the names file would give 12 first. "ПРИБ*" matches
  // at a word inside the line, and "12" matches the number. "налог*" finds nothing although the
  // names file has such names, so that file is no longer searched for this type.
  for (const auto& [mask, want] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"*", {"НАЛОГОВЫЙ КОДЕКС РФ", "НАЛОГ НА ПРИБЫЛЬ"}},
           {"ПРИБ*", {"НАЛОГ НА ПРИБЫЛЬ"}},
           {"12", {"НАЛОГ НА ПРИБЫЛЬ"}},
           {"налог*", {}}}) {
    SCOPED_TRACE(mask);
    Result r;
    fi.FindItemsByMask(20, 0, Cp(mask), 0, r.ids, r.ft, r.cnt, r.names, r.founded, r.full, -1);
    EXPECT_EQ(want, r.Names());
    for (int i = 0; i < r.ft.Count(); ++i) EXPECT_EQ(20, r.ft[i]);
  }
}

}  // namespace
}  // namespace idx
