/*
 * Checks TTextEntryList, a list of text spans that stays ordered by begin and then end position
 * whatever order entries arrive in. Most tests fill a list through AddSpan, run one operation and
 * compare what is left, often as the string built by Spans. Operations that depend on sentences
 * also take a PLM text from ThreeSentencePlm, and the entries carry record numbers of that text.
 * The last two tests cover the way in and out: entries made from dictionary hits, and entries
 * written into HTML as highlighting.
 */
#include "dictionaries/text_entry_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/string_list.h"
#include "dictionaries/le_dic.h"
#include "dictionaries/le_res.h"
#include "dictionaries/tests/plm_builder.h"

namespace dictionaries {
namespace {

using core::Cp;

// The default id -1 asks the list to assign the next free identifier; any other value used here is
// stored as given. The result is the index at which the entry landed, which need not be the end of
// the list.
int32_t AddSpan(TTextEntryList& l, int32_t beg, int32_t end, std::string_view te = "",
                int32_t id = -1, int32_t beg_plm = 0, int32_t end_plm = 0, int32_t group = 0) {
  return l.Add(beg, end, "", te, group, id, beg_plm, end_plm, "", -1, "", 1, 1);
}

std::string Spans(const TTextEntryList& l) {
  std::string s;
  for (int32_t i = 0; i < l.Count(); ++i) {
    const TTextEntry e = l.GetItems(i);
    s += (i ? " " : "") + std::string("(") + std::to_string(e.BegPos) + "," +
         std::to_string(e.EndPos) + ")";
  }
  return s;
}

TEST(TextEntryListTest, IdentifiersAndOrder) {
  TTextEntryList l;
  EXPECT_EQ(0, AddSpan(l, 0, 1));
  AddSpan(l, 2, 3);
  AddSpan(l, 4, 5);
  // Automatic identifiers start at 1, so the third entry has 3.
  EXPECT_EQ(3, l.GetItems(2).TEId);
  // An explicit id above the counter moves it on, so the next automatic id is 11. The explicit 5
  // further down is below the counter and does not pull it back: 12 stays the next free one.
  AddSpan(l, 6, 7, "", 10);
  AddSpan(l, 8, 9);
  EXPECT_EQ(11, l.GetItems(4).TEId);
  AddSpan(l, 10, 11, "", 5);
  EXPECT_EQ(12, l.GetFreeTEId());
  // Clear drops the entries but not the counter, so an identifier is not handed out a second time.
  // Asking for the free id just before did not use it up either.
  l.Clear();
  AddSpan(l, 0, 0);
  EXPECT_EQ(12, l.GetItems(0).TEId);

  TTextEntryList o;
  AddSpan(o, 5, 9);
  AddSpan(o, 0, 3);
  AddSpan(o, 5, 7);
  EXPECT_EQ("(0,3) (5,7) (5,9)", Spans(o));
  // An equal span goes behind those already there: with (0,3) (5,7) (5,9) in the list, the second
  // (5,7) lands at index 2.
  EXPECT_EQ(2, AddSpan(o, 5, 7));
  o.Add(1, 1, "", "", 0, -1, 0, 0, "", -1, "", 0.1, 0.1);
  // The weight is kept in single precision, so 0.1 comes back as the float nearest to it, widened
  // to double, and does not equal the double 0.1.
  EXPECT_EQ(static_cast<double>(0.1f), o.GetItems(1).Weight);
  EXPECT_NE(0.1, o.GetItems(1).Weight);
}

// Entries out of text order (a document's thematic terms after the
// extractors' entries) wait in a side list: whatever the mix of arrivals,
// reads and deletions, the list, the returned indexes and the identifiers
// are those of one ordered insertion per entry, and ids are found where
// their entries stand.
TEST(TextEntryListTest, OutOfOrderArrivalsMatchOneByOneInsertion) {
  // The model: a plain vector kept in order by one insertion per entry, against which the list is
  // compared.
  struct Ref {
    int32_t beg, end, id;
  };
  // A fixed seed makes the sequence the same on every run, so a failing round and step can be
  // repeated.
  std::mt19937 rng(87);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    TTextEntryList l;
    std::vector<Ref> ref;
    for (int step = 0; step < 400; ++step) {
      // Kinds 0 to 6 add an entry, 7 reads one by index and by id, 8 deletes one and 9 asks for
      // the count. An empty list always gets an add, which also keeps the remainders by ref.size()
      // below from dividing by zero.
      const int kind = static_cast<int>(rng() % 10);
      if (kind < 7 || ref.empty()) {
        // In text order most of the time, as extractors add their entries.
        const int32_t beg = kind < 3 && !ref.empty()
                                ? ref.back().beg + static_cast<int32_t>(rng() % 3)
                                : static_cast<int32_t>(rng() % 60);
        const int32_t end = beg + static_cast<int32_t>(rng() % 3);
        size_t at = ref.size();
        // Steps back only over spans that are strictly greater, so equal spans keep their order of
        // arrival.
        while (at > 0 &&
               (ref[at - 1].beg > beg || (ref[at - 1].beg == beg && ref[at - 1].end > end)))
          --at;
        // Read before the add, because the add uses this identifier up.
        const int32_t id = l.GetFreeTEId();
        ref.insert(ref.begin() + static_cast<std::ptrdiff_t>(at), Ref{beg, end, id});
        ASSERT_EQ(static_cast<int32_t>(at), AddSpan(l, beg, end));
      } else if (kind == 7) {
        const int32_t i = static_cast<int32_t>(rng() % ref.size());
        ASSERT_EQ(ref[static_cast<size_t>(i)].id, l.GetItems(i).TEId);
        ASSERT_EQ(i, l.GetIndexOfTEId(ref[static_cast<size_t>(i)].id));
      } else if (kind == 8) {
        const int32_t i = static_cast<int32_t>(rng() % ref.size());
        ref.erase(ref.begin() + i);
        l.Delete(i);
      } else {
        // The count has to include entries still waiting in the side list.
        ASSERT_EQ(static_cast<int32_t>(ref.size()), l.Count());
      }
    }
    ASSERT_EQ(static_cast<int32_t>(ref.size()), l.Count());
    for (size_t i = 0; i < ref.size(); ++i) {
      const TTextEntry e = l.GetItems(static_cast<int32_t>(i));
      ASSERT_EQ(ref[i].beg, e.BegPos) << i;
      ASSERT_EQ(ref[i].end, e.EndPos) << i;
      ASSERT_EQ(ref[i].id, e.TEId) << i;
    }
  }
}

TEST(TextEntryListTest, BadIndexes) {
  TTextEntryList l;
  AddSpan(l, 0, 1, "a", 7);
  // An unknown id gives index -1 without an error. GetItemsByTEId then fails on that index, which
  // is why the message below names -1 and not 99.
  EXPECT_EQ(-1, l.GetIndexOfTEId(99));
  try {
    l.GetItemsByTEId(99);
    FAIL();
  } catch (const core::ListError& e) {
    EXPECT_STREQ("List index (-1) out of bounds", e.what());
  }
  EXPECT_THROW(l.GetItems(1), core::ListError);
  EXPECT_THROW(l.Delete(-1), core::ListError);
  EXPECT_THROW(l.SetWt(3, 1.0), core::ListError);
  EXPECT_EQ(1, l.Count());
  EXPECT_EQ("a", l.GetItemsByTEId(7).TEStr);
}

// An entry goes when it lies inside an earlier one: (2,5) is within (0,10), while (3,12) only
// overlaps it. An earlier entry is not removed for a later, longer one, so (0,5) stays before
// (0,10). Of two equal spans one remains.
TEST(TextEntryListTest, DeleteIncluded) {
  struct Case {
    std::vector<std::pair<int, int>> spans;
    const char* want;
  } cases[] = {
      {{{0, 10}, {2, 5}, {3, 12}}, "(0,10) (3,12)"},
      {{{0, 5}, {0, 10}}, "(0,5) (0,10)"},
      {{{4, 8}, {4, 8}}, "(4,8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    TTextEntryList l;
    for (auto [b, e] : c.spans) AddSpan(l, b, e);
    l.DeleteIncluded();
    EXPECT_EQ(c.want, Spans(l));
  }
}

TEST(TextEntryListTest, OnlyWorldsAndCommaText) {
  EXPECT_EQ("a b", TTextEntryList::OnlyWorlds("a -b"));
  EXPECT_EQ("a b", TTextEntryList::OnlyWorlds("a - b"));
  EXPECT_EQ("a-b", TTextEntryList::OnlyWorlds("a-b"));
  EXPECT_EQ("a b", TTextEntryList::OnlyWorlds("a, (b)"));
  EXPECT_EQ("", TTextEntryList::OnlyWorlds("?!."));
  // Quotes keep "b c" together as one item, and each item becomes a line with its own line end.
  EXPECT_EQ("a\nb c\nd\n", TTextEntryList::CommaTextToText("a,\"b c\",d"));
}

// Three sentences: tokens 1-3 in the first, 4-5 in the second.
std::unique_ptr<core::TPLMFile> ThreeSentencePlm() {
  // Record 0 is the header line that PlmLines writes first, so the tokens are records 1 to 5. The
  // "|" produces no record; it only makes "четыре" start sentence 2.
  return testing::MakePlm({{"один", "ОДИН"},
                           {"два", "ДВА"},
                           {"три", "ТРИ"},
                           {"|", ""},
                           {"четыре", "ЧЕТЫРЕ"},
                           {"пять", "ПЯТЬ"}});
}

TEST(TextEntryListTest, DeleteIncludedByParts) {
  const auto p = ThreeSentencePlm();
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int>> entries;  // TEStr (UTF-8), PLM record
    const char* want;                                  // remaining TEStr, UTF-8
  } cases[] = {
      // A six-letter word needs its first four letters in the longer entry.
      {"stem of six", {{"Большой Петровский", 1}, {"Петров", 2}}, "Большой Петровский"},
      {"stem of four", {{"Большой Иванов", 1}, {"Иван", 2}}, "Большой Иванов"},
      {"another sentence", {{"Большой Петровский", 1}, {"Петров", 4}}, "Большой Петровский|Петров"},
      {"not longer", {{"Петро", 1}, {"Петров", 2}}, "Петро|Петров"},
      // The first entry is never a candidate.
      {"first stays", {{"Петров", 1}, {"Большой Петровский", 2}}, "Петров|Большой Петровский"},
      // An entry whose record lies outside the text is left alone, and
      // never contains another.
      {"outside the text",
       {{"Большой Петровский", 99}, {"Петров", 2}, {"Петров", -5}},
       "Большой Петровский|Петров|Петров"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTextEntryList l;
    // The spans (0,0), (1,1) and so on only fix the list order to that of the case. Sentences are
    // found through the record number, passed as both begin and end.
    for (size_t i = 0; i < c.entries.size(); ++i)
      AddSpan(l, static_cast<int32_t>(i), static_cast<int32_t>(i), Cp(c.entries[i].first), -1,
              c.entries[i].second, c.entries[i].second);
    l.DeleteIncludedByPartsTEInSent(*p);
    std::string got;
    for (int32_t i = 0; i < l.Count(); ++i)
      got += (i ? "|" : "") + core::AnsiToUtf8(l.GetItems(i).TEStr);
    EXPECT_EQ(c.want, got);
  }
}

TEST(TextEntryListTest, NextIsNear) {
  const auto p = ThreeSentencePlm();
  // Records: 1 один, 2 два, 3 три, 4 четыре, 5 пять.
  struct Case {
    const char* name;
    // What counts is the gap between the end record of one entry and the begin record of the next:
    // 1 and 3 leave one token between and are near, 1 and 2 leave none and are not.
    std::vector<std::pair<int, int>> plm;  // begin and end record per entry
    int32_t index;
    bool want;
  } cases[] = {
      {"one token between", {{1, 1}, {3, 3}}, 0, true},
      {"adjacent", {{1, 1}, {2, 2}}, 0, false},
      {"other sentence", {{2, 2}, {4, 4}}, 0, false},
      {"last entry", {{1, 1}, {3, 3}}, 1, false},
      {"end outside the text", {{1, 60}, {3, 3}}, 0, false},
      {"next outside the text", {{1, 1}, {70, 70}}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTextEntryList l;
    for (size_t i = 0; i < c.plm.size(); ++i)
      AddSpan(l, static_cast<int32_t>(i), static_cast<int32_t>(i), "", -1, c.plm[i].first,
              c.plm[i].second);
    EXPECT_EQ(c.want, l.NextIsNear(c.index, *p));
  }
  // The last entry has no successor and simply gives false above, but a negative index is an
  // error.
  TTextEntryList l;
  EXPECT_THROW(l.NextIsNear(-1, *p), core::ListError);
}

TEST(TextEntryListTest, LoadFromLERes) {
  TLEDic d(4096);
  // Without this the second add would be dropped as a duplicate, and the entry would have one info
  // string instead of two.
  d.SetIgnoreDuplicates(false);
  d.AddLemEntry(Cp("а б"), "First@one", 1, false, 0);
  d.AddLemEntry(Cp("а б"), "Second@two@x", 2, false, 0);
  TLERes r;
  TLEFind f;
  f.BegPos = 3;
  f.EndPos = 7;
  f.LEIndex = 0;
  f.LEStr = "A B";
  f.PLMBegIndex = 1;
  f.PLMEndIndex = 2;
  r.AddLEFind(f);
  // A hit without a dictionary entry: it contributes nothing, so the two entries expected below
  // both come from the first hit, one per info string.
  f.LEIndex = -1;
  r.AddLEFind(f);
  TTextEntryList all, typed;
  // Type -1 takes every info string. "Second@two@x" is split at "@": the first field becomes
  // TEStr, the second DopInfo.
  all.LoadFromLERes(r, d, 9, -1);
  ASSERT_EQ(2, all.Count());
  EXPECT_EQ("First", all.GetItems(0).TEStr);
  EXPECT_EQ("one", all.GetItems(0).DopInfo);
  EXPECT_EQ("Second", all.GetItems(1).TEStr);
  EXPECT_EQ("two", all.GetItems(1).DopInfo);
  EXPECT_EQ(2, all.GetItems(1).TEId);
  EXPECT_EQ(9, all.GetItems(1).GroupId);
  EXPECT_EQ(-1, all.GetItems(1).ConcId);
  EXPECT_EQ(1.0, all.GetItems(1).Weight);
  EXPECT_EQ("A B", all.GetItems(1).LEStr);
  // Type 2 keeps only the info string that was added with that type.
  typed.LoadFromLERes(r, d, 9, 2);
  ASSERT_EQ(1, typed.Count());
  EXPECT_EQ("Second", typed.GetItems(0).TEStr);
}

TEST(TextEntryListTest, ProcHLFile) {
  core::TStringList txt, res;
  txt.SetText("<html><body>Text of Ivanov and \"Co\" here</body></html>");
  res.Add("untouched");
  // Offsets count from the start of the whole text, tags included: "<html><body>" takes 12
  // characters and "Text of " 8, which puts "Ivanov" at 20.
  TTextEntryList l;
  // "Ivanov" at 20..25 and "Co" at 32..33 of the whole text.
  l.Add(20, 25, "", "Ivanov \"x\" <y>", 1, -1, 0, 0, "", -1, "", 1, 1);
  l.Add(32, 33, "", "Co", 1, -1, 0, 0, "", -1, "firm&co", 1, 1);
  l.Add(0, 3, "", "other", 2, -1, 0, 0, "", -1, "", 1, 1);
  l.ProcHLFile(txt, res, 1);  // the gate is closed: nothing happens
  EXPECT_EQ("untouched\n", res.Text());
  // The global TEList is the gate: while it is null, ProcHLFile leaves the result untouched. It is
  // reset right after the call because it points to a local list that ends with this test.
  TEList = &l;
  l.ProcHLFile(txt, res, 1);
  TEList = nullptr;
  // The old content of the result is replaced and the outer tags are gone. A title holds the
  // entry's text, with the concept name in brackets if there is one, and markup characters are
  // escaped. The entry at 0..3 belongs to group 2 and gets no mark.
  EXPECT_EQ(
      "Text of <b title=\"Ivanov &quot;x&quot; &lt;y&gt;\" style=\"color: blue\">Ivanov</b> and "
      "\"<b "
      "title=\"Co (firm&amp;co)\" style=\"color: blue\">Co</b>\" here\n",
      res.Text());
}

}  // namespace
}  // namespace dictionaries
