/*
 * Checks the vocabulary object against a folder of fixture lists: lookups by id and name,
 * relations and rubrics, matching of lemma sequences, edits with saving, and failures to load. The
 * lookup tests share a fixture class that loads the folder, while tests that save, damage or
 * encipher lists work on copies in a temporary folder. Small helpers turn lists and matches into
 * one string, so an expectation shows the whole result with its order. Some cases build an index
 * straight from lines in the code, which puts input and result side by side.
 */
#include "thematic/quorvy_vocs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "core/des_cts.h"
#include "core/errors.h"
#include "core/testing/temp_dir.h"
#include "thematic/concept_index.h"
#include "thematic/rubric_index.h"
#include "thematic/tests/test_util.h"

namespace thematic {
namespace {

using testing::Fixture;
using testing::W;

const std::string kVocs = Fixture("vocs");

std::string Items(const core::TIntegerList& l) {
  std::string s;
  for (int i = 0; i < l.Count(); ++i) s += (i ? "," : "") + std::to_string(l.Get(i));
  return s;
}

core::TStringList Lines(std::initializer_list<const char*> items) {
  core::TStringList l;
  for (const char* s : items) l.Add(s);
  return l;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The text entries found at the first of the given positions (one lemma per
// position), as "id:words:text:info" items.
std::string Match(TQuorvyVocs& v, std::initializer_list<std::string> lemmas, char lang) {
  // FindTextEntries takes bare pointers, so owned keeps the lists alive until the call is over.
  // Each lemma carries its id from GetWordId, which is negative for a word the vocabulary lacks.
  std::vector<std::unique_ptr<core::TStringListN>> owned;
  std::vector<core::TStringListN*> lists;
  for (const std::string& l : lemmas) {
    owned.push_back(std::make_unique<core::TStringListN>());
    owned.back()->AddObject(l, v.GetWordId(l));
    lists.push_back(owned.back().get());
  }
  core::TIntegerList ids, wcnts;
  core::TStringList strs, infos;
  if (!v.FindTextEntries(lists, ids, wcnts, strs, infos, lang)) return "";
  std::string s;
  for (int i = 0; i < ids.Count(); ++i)
    s += (i ? " " : "") + std::to_string(ids.Get(i)) + ":" + std::to_string(wcnts.Get(i)) + ":" +
         strs[i] + ":" + infos[i];
  return s;
}

class FixtureVocs : public ::testing::Test {
 protected:
  TQuorvyVocs v{kVocs, 0};
};

TEST_F(FixtureVocs, Concepts) {
  ASSERT_TRUE(v.HasIndexes());
  std::string name, eng, rel;
  int32_t dom = 0;
  ASSERT_TRUE(v.GetConceptInfo(2, name, eng, dom, rel));
  EXPECT_EQ(name, W("БАНК"));
  EXPECT_EQ(eng, "bank");
  EXPECT_EQ(dom, 1);
  EXPECT_EQ(rel, "1=10");
  EXPECT_FALSE(v.GetConceptInfo(999, name, eng, dom, rel));
  // After a failed lookup in the index the name is empty and the domain -3, while GetConceptDomain
  // answers -1. The index also takes the relations before the domain, unlike the call above.
  EXPECT_FALSE(v.ConceptIndex()->GetConceptInfo(999, name, eng, rel, dom));
  EXPECT_EQ(name, "");
  EXPECT_EQ(dom, -3);
  EXPECT_EQ(v.GetConceptDomain(999), -1);
  EXPECT_EQ(v.GetConceptDomain(12), 4);
  v.GetConceptName(name, 19, false);
  EXPECT_EQ(name, "bank credit");
  EXPECT_EQ(v.GetConceptIdByName(W("ЗАКОН")), 9);
  EXPECT_EQ(v.GetConceptIdByName(W("ЦЕНТРАЛЬНЫЙ БАНК")), 20);
  EXPECT_EQ(v.GetConceptIdByName(W("ЗАКОНЫ")), -1);
  EXPECT_EQ(v.ConceptIndex()->MaxId(), 20);
}

// The walk down gathers the concepts whose own relation strings name the given id and changes the
// first digit of the code: concept 2 holds 1=10, so 1 lists 2=30. An id that no concept names
// still succeeds, with an empty text.
TEST_F(FixtureVocs, TreeDown) {
  struct Case {
    int32_t id;
    const char* want;
  } cases[] = {{1, "2=30,3=30,4=30"},  // concept 20 names 1 with a three-byte code: nothing
               {17, "18=30"},          // only the first item for the id counts
               {15, "16=50,17=50"},
               {10, "11=30,13=30,20=40"},
               {18, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::string text = "stale";
    EXPECT_TRUE(v.GetConceptTreeDown(c.id, text));
    EXPECT_EQ(text, c.want);
  }
  // The lists run in parallel: id, name, English name, domain, relations. For 7, concept 100 holds
  // 12, which becomes 32, and concept 200 holds 22, which becomes 42; the items for 9 and 3 are
  // passed over.
  TConceptIndex ci(Lines({"100", "200"}), Lines({"A", "B"}), Lines({"a", "b"}), Lines({"1", "x"}),
                   Lines({"7=12,9=21", "3=61,7=22"}));
  std::string text;
  ci.GetTreeDown(7, text);
  EXPECT_EQ(text, "100=32,200=42");
  EXPECT_EQ(ci.GetDomain(200), 0);  // "x" is no number
}

TEST_F(FixtureVocs, Rubrics) {
  int32_t rr = 0;
  EXPECT_EQ(v.FindRubricByCode("ECO", rr), 10);
  EXPECT_EQ(rr, 1);
  std::string name;
  v.GetRubricName(name, 1, 10, true);
  EXPECT_EQ(name, W("ECO Экономика"));  // of a repeated key the first line wins
  EXPECT_EQ(v.FindRubricByName(W("Финансы"), rr), 50);
  EXPECT_EQ(v.FindRubricByCode("ECO2", rr), -1);
  EXPECT_EQ(v.FindRubricByName(W("БЕЗПРОБЕЛА"), rr), -1);
  EXPECT_EQ(v.FindRubricByCode(W("БЕЗПРОБЕЛА"), rr), -1);
  EXPECT_EQ(rr, -1);
  v.GetRubricName(name, 1, 60, false);
  EXPECT_EQ(name, "BANKPOL Banking policy");
  EXPECT_EQ(v.RubricIndex()->Count(), 2);  // the junk and empty key lines made none

  core::TIntegerList l;
  EXPECT_TRUE(v.GetConceptRubrics(1, 2, l));
  EXPECT_EQ(Items(l), "50");
  l.Clear();
  EXPECT_TRUE(v.GetConceptRubrics(2, 11, l));
  EXPECT_EQ(Items(l), "100");
  l.Clear();
  EXPECT_FALSE(v.GetConceptRubrics(9, 1, l));  // rubricator 9 has no names
  EXPECT_TRUE(v.GetRubricConjIds(1, 50, l));
  EXPECT_EQ(Items(l), "60");
  l.Clear();
  EXPECT_TRUE(v.GetRubricConjConcepts(1, 50, l));
  EXPECT_EQ(Items(l), "2,3");
  EXPECT_FALSE(v.GetRubricConjConcepts(1, 77, l));
  core::TStringList marks;
  EXPECT_TRUE(v.GetRubricMarks(1, 60, marks));
  EXPECT_EQ(marks.CommaText(), "50&20");
  EXPECT_FALSE(v.GetRubricMarks(1, 61, marks));
  EXPECT_EQ(marks.Count(), 0);  // cleared even when the rubric is absent

  // A host is appended with the rank of the rubric that brought it in, so ids and ranks must stay
  // parallel: 50 with 7 adds 10 with 7.
  core::TIntegerList ids, ranks;
  ids.Add(50);
  ranks.Add(7);
  v.AddUpperRubrics(1, ids, ranks);  // 10 hosts 50 (its later "20" line lost)
  EXPECT_EQ(Items(ids), "50,10");
  EXPECT_EQ(Items(ranks), "7,7");
}

// Rubric 30 hosts 5 and 9, and 5 hosts 9. A host takes the highest rank among what it hosts: 5
// rises from 10 to the 20 of 9, and 30, not listed before, is appended with 20.
TEST(RubricIndex, UpperRubricsRaiseRanks) {
  vocs_index::TRubricIndex ri({}, {}, {}, {}, {}, {}, Lines({"R1:5", "R1:9", "R1:30"}),
                              Lines({"A a", "B b", "C c"}), Lines({"", "", ""}), {}, {},
                              Lines({"R1:30", "R1:5"}), Lines({"5,9", "9"}));
  core::TIntegerList ids, ranks;
  ids.Add(5);
  ids.Add(9);
  ranks.Add(10);
  ranks.Add(20);
  ri.AddUpperRubrics(1, ids, ranks);
  EXPECT_EQ(Items(ids), "5,9,30");
  EXPECT_EQ(Items(ranks), "20,20,20");
}

// The first character is skipped whatever it is, and the first colon after it parts the two
// numbers, so :1:2 gives 1 and 2. Without such a colon the line is refused. A half that is no
// whole number becomes -1 and the line still counts: the second half of R1:2:3 is 2:3, hence -1.
TEST(RubricIndex, KeyLines) {
  struct Case {
    const char* line;
    bool ok;
    int32_t a, b;
  } cases[] = {{"R1:2", true, 1, 2}, {"x12:-3", true, 12, -3}, {"Rz:4", true, -1, 4},
               {"", false, 0, 0},    {"R", false, 0, 0},       {"R12", false, 0, 0},
               {":1:2", true, 1, 2}, {"R1:2:3", true, 1, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    int32_t a = 0, b = 0;
    EXPECT_EQ(vocs_index::ParseKeyLine(c.line, a, b), c.ok);
    if (c.ok) {
      EXPECT_EQ(a, c.a);
      EXPECT_EQ(b, c.b);
    }
  }
}

// An entry must start at the first position: with the bank before the law, the law is not
// reported. Where both words form an entry, the two-word one is returned and not the second word's
// own.
TEST_F(FixtureVocs, TextEntries) {
  EXPECT_EQ(Match(v, {W("ЦЕНТРАЛЬНЫЙ"), W("БАНК")}, 'R'), W("20:2:ЦЕНТРАЛЬНЫЙ БАНК:20@n"));
  EXPECT_EQ(Match(v, {W("БАНК"), W("ЗАКОН")}, 'R'), W("2:1:БАНК:2@n"));
  EXPECT_EQ(Match(v, {W("СЕТЬ")}, 'R'), W("17:1:СЕТЬ:15,17@a"));
  EXPECT_EQ(Match(v, {W("РФ")}, 'R'), W("22:1:РФ:11@n"));  // the id had blanks around it
  EXPECT_EQ(Match(v, {W("ПРОПУСК")}, 'R'), "");            // negative, non-numeric, no '!'
  EXPECT_EQ(Match(v, {"COMPUTER"}, 'E'), "101:1:COMPUTER:15@n");
  EXPECT_EQ(Match(v, {"COMPUTER"}, 'R'), "");
  EXPECT_EQ(Match(v, {"COMPUTER"}, 'X'), "101:1:COMPUTER:15@n");  // 3: either language
  EXPECT_LT(v.GetWordId(W("ЯБЛОКО")), 0);
  EXPECT_EQ(v.AddTextEntry(30, 0, W("ЯБЛОКО"), "1", false), 0);
  EXPECT_EQ(Match(v, {W("ЯБЛОКО")}, 'R'), "");
  std::string t, i, w;
  int32_t n = 0;
  EXPECT_FALSE(v.GetTextEntryInfo(2, t, i, w, n));
}

// The test works on a copy because SaveVocs writes into the loaded folder. The first object is
// gone before the second loads, so the later checks rest on the files alone.
TEST(QuorvyVocs, EditsAndSave) {
  core::testing::TempDir dir;
  std::filesystem::copy(kVocs, dir / "v");
  const std::string before_te = Slurp(dir / "v/TextEntr.lst");
  {
    TQuorvyVocs v(dir / "v", 0);
    // Id 0 asks for a generated one, the highest id so far plus one: the fixture ends at 20, so 21
    // and 22 follow, and after the explicit 500 comes 501.
    EXPECT_EQ(v.AddConcept(0, W("ЯБЛОКО"), "apple", "", 5), 21);
    EXPECT_EQ(v.AddConcept(0, W("ГРУША"), "pear", "21=60", 5), 22);
    EXPECT_EQ(v.AddConcept(500, W("СЛИВА"), "plum", "", 5), 500);
    EXPECT_EQ(v.AddConcept(0, W("ВИШНЯ"), "cherry", "", 5), 501);  // past the explicit id
    // An id already in use merges instead of adding: names stay, the domain is replaced, and
    // relations not yet held are appended. 1=10 is there, so 6=50 lands behind it although it was
    // given first.
    EXPECT_EQ(v.AddConcept(2, W("НЕ ТО ИМЯ"), "other", "6=50,1=10", 7), 2);
    std::string name, eng, rel;
    int32_t dom = 0;
    v.GetConceptInfo(2, name, eng, dom, rel);
    EXPECT_EQ(name, W("БАНК"));  // names stay
    EXPECT_EQ(dom, 7);
    EXPECT_EQ(rel, "1=10,6=50");
    // AddRel returns how many items it appended, so 0 covers both relations already held and a
    // concept that does not exist; a refusal is -1.
    EXPECT_EQ(v.AddRel(2, "1=10,6=50"), 0);
    EXPECT_EQ(v.AddRel(2, "9=50,9=50"), 2);  // twice: it was not there before
    EXPECT_EQ(v.AddRel(999, "1=10"), 0);
    // Texts that would break a line list are refused, nothing changed.
    EXPECT_EQ(v.AddConcept(0, "A\nB", "x", "", 1), -1);
    // The length is passed because a string built from the bare literal would end at the zero
    // byte.
    EXPECT_EQ(v.AddConcept(0, "AB", std::string("x\0y", 3), "", 1), -1);
    EXPECT_EQ(v.AddRel(2, "1=10\r\n5=50"), -1);
    EXPECT_EQ(v.AddConcept(0, W("ЧЕРЕШНЯ"), "", "", 5), 502);
    // The highest id can be given explicitly, but one more would overflow, so the next request for
    // a generated id is refused.
    EXPECT_EQ(v.AddConcept(INT32_MAX, "MAX", "", "", 5), INT32_MAX);
    EXPECT_EQ(v.AddConcept(0, "OVER", "", "", 5), -1);  // no id left to generate
    EXPECT_TRUE(v.SaveVocs());
  }
  EXPECT_EQ(Slurp(dir / "v/TextEntr.lst"), before_te);
  TQuorvyVocs again(dir / "v", 0);
  EXPECT_EQ(again.GetConceptIdByName(W("ГРУША")), 22);
  EXPECT_EQ(again.GetConceptDomain(501), 5);
  std::string rel;
  again.GetConceptRelStr(rel, 2);
  EXPECT_EQ(rel, "1=10,6=50,9=50,9=50");
  EXPECT_EQ(again.ConceptIndex()->MaxId(), INT32_MAX);
  // No temporary files are left behind.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir / "v"))
    files += e.path().filename().string()[0] == '.';
  EXPECT_EQ(files, 0);
}

// A folder that does not exist, or type 1 or 2, gives an object without indexes instead of an
// exception. Lookups, edits and saving then fail by their return values.
TEST(QuorvyVocs, WithoutIndexes) {
  struct Case {
    const char* name;
    std::string dir;
    int32_t type;
  } cases[] = {
      {"type 0, no folder", "/nonexistent/vocs", 0}, {"type 1", kVocs, 1}, {"type 2", kVocs, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TQuorvyVocs v(c.dir, c.type);
    std::string s = "x", e, r;
    int32_t d = 42;
    EXPECT_FALSE(v.GetConceptInfo(2, s, e, d, r));
    EXPECT_EQ(d, 42);  // outputs untouched
    EXPECT_EQ(v.GetConceptDomain(2), -1);
    v.GetConceptName(s, 2, true);
    EXPECT_EQ(s, "");
    EXPECT_EQ(v.GetConceptIdByName(W("БАНК")), -1);
    EXPECT_EQ(v.AddConcept(0, "A", "a", "", 1), -1);
    EXPECT_EQ(v.AddRel(2, "1=10"), -1);
    EXPECT_FALSE(v.SaveVocs());
    EXPECT_EQ(Match(v, {W("БАНК")}, 'R'), "");
    core::TIntegerList l;
    EXPECT_FALSE(v.GetConceptRubrics(1, 2, l));
    EXPECT_FALSE(v.GetConceptTreeDown(1, s));
    int32_t rr = 0;
    EXPECT_EQ(v.FindRubricByCode("ECO", rr), -1);
  }
}

// A folder that exists must load as a whole: an absent concept list, a list cut to one line and an
// absent rubric list all end in the same message.
TEST(QuorvyVocs, LoadFailures) {
  core::testing::TempDir dir;
  std::filesystem::copy(kVocs, dir / "no_concepts");
  std::filesystem::remove(dir / "no_concepts/Concepts.lst");
  std::filesystem::copy(kVocs, dir / "short");
  dir.Write("short/ConcStrs.lst", "A\r\n");
  std::filesystem::copy(kVocs, dir / "no_rubrics");
  std::filesystem::remove(dir / "no_rubrics/RubHosts.lst");
  for (const char* sub : {"no_concepts", "short", "no_rubrics"}) {
    SCOPED_TRACE(sub);
    try {
      TQuorvyVocs v(dir / sub, 0);
      FAIL();
    } catch (const core::Exception& e) {
      EXPECT_EQ(std::string(e.what()), kVocsLoadError2);
    }
  }
  try {
    LoadVocList(dir / "none.lst");
    FAIL();
  } catch (const core::Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              std::string(kVocsFileNotFound) + "\r\n\"" + (dir / "none.lst") + "\"");
  }
}

// A full folder enciphered list by list with a pass phrase loads as the
// plain one does; a plain folder given a phrase falls back to plain lists;
// the wrong phrase fails the folder.
TEST(QuorvyVocs, EncipheredFolder) {
  const std::string phrase = "QbRtYuIoPa";
  std::unique_ptr<core::TDesCts> cipher;
  try {
    cipher = std::make_unique<core::TDesCts>(phrase);
  } catch (const core::Exception& e) {
    GTEST_SKIP() << e.what();
  }
  core::testing::TempDir dir;
  std::filesystem::create_directory(dir / "enc");
  for (const auto& f : std::filesystem::directory_iterator(kVocs))
    dir.Write("enc/" + f.path().filename().string(), cipher->Encipher(Slurp(f.path())));
  // A failed lookup reads as a dash. The check below that the plain folder does not give one keeps
  // two failures from passing as equal.
  auto concept2 = [](TQuorvyVocs& v) {
    std::string name, eng, rel;
    int32_t dom = 0;
    return v.GetConceptInfo(2, name, eng, dom, rel) ? name + "|" + eng + "|" + rel : "-";
  };
  TQuorvyVocs plain(kVocs, 0);
  TQuorvyVocs enc(dir / "enc", 0, phrase);
  EXPECT_NE(concept2(plain), "-");
  EXPECT_EQ(concept2(enc), concept2(plain));
  EXPECT_EQ(Match(enc, {W("банк")}, 'R'), Match(plain, {W("банк")}, 'R'));

  TQuorvyVocs fallback(kVocs, 0, phrase);
  EXPECT_EQ(concept2(fallback), concept2(plain));
  try {
    TQuorvyVocs wrong(dir / "enc", 0, "ZzZzZzZzZz");
    FAIL();
  } catch (const core::Exception& e) {
    EXPECT_EQ(std::string(e.what()), kVocsLoadError2);
  }
}

TEST(QuorvyVocsArr, FindsByFolderAndType) {
  core::TStringList dirs;
  core::TIntegerList types;
  // A trailing slash does not make another folder, but another type makes another object, and a
  // folder that does not exist is still kept, so four lines give three objects.
  for (auto [d, t] : std::initializer_list<std::pair<std::string, int>>{
           {kVocs, 2}, {kVocs + "/", 2}, {kVocs, 0}, {"/nonexistent", 0}}) {
    dirs.Add(d);
    types.Add(t);
  }
  TQuorvyVocsArr arr(dirs, types);
  EXPECT_EQ(arr.Count(), 3);  // the second line repeats the first
  TQuorvyVocs* two = arr.GetVocs(kVocs, 2);
  TQuorvyVocs* full = arr.GetVocs(kVocs + "/", 0);
  ASSERT_NE(two, nullptr);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(two->VocsType(), 2);
  EXPECT_TRUE(full->HasIndexes());
  // GetVocs falls back on the first object when nothing fits, while FindVocs returns null, so a
  // caller that must know whether its folder was loaded needs FindVocs.
  EXPECT_EQ(arr.GetVocs(kVocs, 1), two);            // no such type: the first line's
  EXPECT_EQ(arr.GetVocs("/never/loaded", 0), two);  // not null
  EXPECT_EQ(arr.FindVocs("/never/loaded", 0), nullptr);
  std::string upper = kVocs;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(arr.FindVocs(upper, 0), nullptr);  // exact paths, no upper-casing
  // Folders and types are paired by position, so lists of unequal length are refused, whichever is
  // longer.
  EXPECT_THROW(TQuorvyVocsArr(core::TStringList(), types), core::Exception);
  core::TStringList one;
  one.Add(kVocs);
  EXPECT_THROW(TQuorvyVocsArr(one, core::TIntegerList()), core::Exception);
}

}  // namespace
}  // namespace thematic
