/*
 * Checks how the thesaurus tables become a binary snapshot, then in-memory arrays, then concept
 * trees. Constructing TMemoryTrees brings the snapshot in the folder up to date when it is stale
 * or absent, so the tests that need the fixture work on a temporary copy. The loaded arrays are
 * compared with the same tables read directly. Trees are built into a TConceptTree, which must be
 * sorted by child or by display order before the matching getter is used.
 */
#include "core/memory_trees.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "core/coding.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/pdx.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "core/trth_format.h"

namespace core {
namespace {

namespace fs = std::filesystem;

const std::string kThes = std::string(PDX_FIXTURE_DIR) + "/thes";

class TempDir : public core::testing::TempDir {
 public:
  // A copy of the fixture thesaurus (tables only).
  std::string Thesaurus() const {
    // No snapshot is copied, so the first TMemoryTrees built on this folder has to write one.
    for (const char* t : {"Concepts", "Relats", "TextEntr", "synonyms"})
      fs::copy_file(kThes + "/" + t + ".DB", path() + "/" + t + ".DB");
    return path();
  }
};

// Sets both file times to local noon of the given day, which keeps the calendar day clear of
// midnight. A failed assertion here leaves this helper but does not stop the calling test.
void SetMtime(const std::string& path, int year, int month, int day) {
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so 2017 and 10 become 117 and 9.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  // A negative value lets mktime work out whether daylight saving time applies.
  tm.tm_isdst = -1;
  const time_t t = std::mktime(&tm);
  struct timeval tv[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(0, ::utimes(path.c_str(), tv));
}

std::string ReadAll(const std::string& path) {
  TMemoryStream ms;
  ms.LoadFromFile(path);
  return ms.Data();
}

void WriteSnapshot(const std::string& path, const std::vector<TTrthConcept>& c,
                   const std::vector<TTrthRelation>& r) {
  std::string data = EncodeTrth(c, r);
  // Scrambling comes last, over the finished encoding; a reader has to undo it before DecodeTrth
  // can make sense of the counts and offsets.
  ScrambleTrth(data);
  TMemoryStream(data).SaveToFile(path);
}

TEST(TrthFormatTest, EmptySnapshotAndScrambling) {
  std::string empty = EncodeTrth({}, {});
  // The length is given because the literal starts with zero bytes and would otherwise make an
  // empty string. Both counts are 0 and both offsets are 16, pointing just past the header.
  EXPECT_EQ(std::string("\0\0\0\0\x10\0\0\0\0\0\0\0\x10\0\0\0", 16), empty);
  std::string bytes;
  // 700 bytes run through the 256-step cycle of the scrambling more than twice.
  for (int i = 0; i < 700; ++i) bytes.push_back(static_cast<char>(i * 13));
  std::string s = bytes;
  ScrambleTrth(s);
  // Each byte grows by its position counted from 1, modulo 256: 300 - 256 = 44.
  EXPECT_EQ(static_cast<char>(bytes[299] + 44), s[299]);  // position 300
  EXPECT_EQ(static_cast<char>(bytes[0] + 1), s[0]);
  EXPECT_EQ(bytes[255], s[255]);  // position 256 adds nothing
  UnscrambleTrth(s);
  EXPECT_EQ(bytes, s);
}

TEST(TrthFormatTest, RoundTripAndDamagedCounts) {
  const std::vector<TTrthConcept> c = {{1, 3, true, Cp("ДОМ")}, {2, 0, false, ""}};
  const std::vector<TTrthRelation> r = {{1, 2, 30, 0}, {2, 1, 60, '2'}};
  const std::string data = EncodeTrth(c, r);
  // The header takes 16 bytes and each concept 13 plus its name. The first name has three letters
  // at one byte each in code page 1251, the second is empty, and the two relations take 22
  // together, 67 in all.
  EXPECT_EQ(16u + 13 + 3 + 13 + 22, data.size());
  std::vector<TTrthConcept> c2;
  std::vector<TTrthRelation> r2;
  DecodeTrth(data, "x", &c2, &r2);
  ASSERT_EQ(2u, c2.size());
  EXPECT_EQ(Cp("ДОМ"), c2[0].Name);
  EXPECT_TRUE(c2[0].IsAbstract);
  EXPECT_EQ(3, c2[0].DomainMask);
  ASSERT_EQ(2u, r2.size());
  EXPECT_EQ(60, r2[1].RelationId);
  EXPECT_EQ('2', r2[1].Aspect);

  struct Case {
    std::string name;
    size_t at;
    uint32_t value;
  };
  // Each case spoils one 32-bit field of the valid 67 bytes. Nine relations would need 99 bytes,
  // more than the whole file, and the last offset is so near the 32-bit limit that a bounds check
  // adding to it in 32 bits could wrap round and pass.
  const Case cases[] = {
      {"concept count", 0, 1000},
      {"negative relations", 8, 0xFFFFFFFF},
      {"relation count", 8, 9},
      {"relation offset", 12, 5000},
      {"name length", 16 + 9, 0x7FFFFFFF},
      {"concept offset", 4, 0xFFFFFF00},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::string bad = data;
    EncodeFixed32(bad.data() + k.at, k.value);
    EXPECT_THROW(DecodeTrth(bad, "x", &c2, &r2), CorruptionError);
  }
  // Data shorter than the 16-byte header decodes as an empty snapshot instead of raising an error.
  DecodeTrth(data.substr(0, 10), "x", &c2, &r2);
  EXPECT_TRUE(c2.empty());
}

TEST(MemoryTreesTest, AMissingFolderIsAnEmptyThesaurusAndIsNotCreated) {
  TempDir d;
  const std::string dir = d.path() + "/missing/DB";
  TMemoryTrees t(nullptr, dir);
  EXPECT_TRUE(t.Concepts.empty());
  TConceptTree tree;
  // A root that is not known still counts as success and leaves the tree empty.
  EXPECT_TRUE(t.BuildStandardTree(1, tree, true));
  EXPECT_EQ(0, tree.GetCount());
  EXPECT_EQ("", t.GetConcName(1));
  EXPECT_FALSE(fs::exists(d.path() + "/missing"));
}

TEST(MemoryTreesTest, SnapshotWrittenFromTheTablesReadsBackIdentically) {
  TempDir d;
  const std::string dir = d.Thesaurus();
  TMemoryTrees t(nullptr, dir);
  EXPECT_TRUE(fs::exists(dir + "/_trth.dat"));
  // No temporary file is left behind.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
  // Four copied tables and the snapshot.
  EXPECT_EQ(5, files);

  // The concepts straight from the table.
  TPdx c;
  c.SetTableName(dir + "/Concepts.DB");
  c.Open();
  ASSERT_EQ(c.GetRecordCount(), static_cast<int>(t.Concepts.size()));
  ASSERT_GT(c.GetRecordCount(), 200);
  size_t i = 0;
  // The index moves in step with the table cursor, so this also checks that the snapshot keeps the
  // record order. Concepts holds pairs of id and index into ConceptsStr, while ConceptsDomain runs
  // parallel to Concepts.
  for (c.First(); !c.Eof(); c.Next(), ++i) {
    ASSERT_EQ(c.AsInteger("ConceptId"), t.Concepts[i].first);
    ASSERT_EQ(c.AsString("ConceptStr"), t.ConceptsStr[t.Concepts[i].second]);
    ASSERT_EQ(c.AsInteger("DomainMask"), t.ConceptsDomain[i]);
    ASSERT_EQ(c.AsBoolean("IsAbstract"), t.FindAbstractConcept(t.Concepts[i].first));
  }
  TPdx r;
  r.SetTableName(dir + "/Relats.DB");
  // Built from the table without the snapshot, as the reference for the relations that went
  // through it.
  TRelatsTree direct(&r, 0);
  ASSERT_EQ(direct.MaxCount, t.Relats1.MaxCount);
  for (int32_t k = 0; k < direct.MaxCount; ++k) {
    ASSERT_EQ(direct.At(k).Concept1Id, t.Relats1.At(k).Concept1Id);
    ASSERT_EQ(direct.At(k).Concept2Id, t.Relats1.At(k).Concept2Id);
    ASSERT_EQ(direct.At(k).Aspect, t.Relats1.At(k).Aspect);
    // Flag bits outside the mask are left out of the comparison.
    ASSERT_EQ(direct.At(k).Flags & 0x2E3, t.Relats1.At(k).Flags & 0x2E3);
  }
  // A second construction reads the same snapshot unchanged.
  const std::string bytes = ReadAll(dir + "/_trth.dat");
  TMemoryTrees again(nullptr, dir);
  EXPECT_EQ(bytes, ReadAll(dir + "/_trth.dat"));
  EXPECT_EQ(t.Concepts, again.Concepts);
  EXPECT_EQ(t.ConceptsStr, again.ConceptsStr);

  EXPECT_EQ(Cp("АВТОМОБИЛЬ"), t.GetConcName(2));
  EXPECT_EQ("", t.GetConcName(99999));
  EXPECT_EQ(-1, t.GetConceptId(Cp("автомобиль")));  // index not built yet
  t.CreateConceptNameIndex();
  // The stored name is in capitals, so this lookup also shows that the index ignores case for
  // Cyrillic letters.
  EXPECT_EQ(2, t.GetConceptId(Cp("автомобиль")));
  EXPECT_EQ(-1, t.GetConceptId(Cp("самолёт")));
}

TEST(MemoryTreesTest, RelationKindsAndFlags) {
  TempDir d;
  TMemoryTrees t(nullptr, d.Thesaurus());
  // Looks for the ordered pair, since a link such as 1 and 8 is stored once in each direction with
  // different flags. A missing pair throws, which fails the test instead of returning a bad
  // reference.
  auto find = [&](int32_t a, int32_t b) -> const TRelat& {
    for (int32_t i = 0; i < t.Relats1.MaxCount; ++i)
      if (t.Relats1.At(i).Concept1Id == a && t.Relats1.At(i).Concept2Id == b)
        return t.Relats1.At(i);
    throw std::runtime_error("no relation");
  };
  // The abstract bits are masked out because this line checks the kind of relation alone.
  EXPECT_EQ(rfAssoc70, find(3, 6).Flags & ~(rfConcept1Abstract | rfConcept2Abstract));
  EXPECT_EQ(0, find(3, 6).Aspect);
  EXPECT_EQ(rfAssoc, find(1, 6).Flags);
  EXPECT_EQ('2', find(1, 6).Aspect);
  EXPECT_EQ(rfNarrower | rfLeaf2, find(2, 3).Flags);
  EXPECT_EQ(rfPart, find(2, 4).Flags);
  // Concept 8 is the abstract one, so the abstract flag follows the side it stands on: first in 8
  // to 1, second in 1 to 8, where narrower also turns into broader.
  EXPECT_EQ(rfNarrower | rfConcept1Abstract, find(8, 1).Flags);
  EXPECT_EQ(rfBroader | rfConcept2Abstract | rfLeaf1, find(1, 8).Flags);
  // Relations are sorted by their first concept.
  for (int32_t i = 1; i < t.Relats1.MaxCount; ++i)
    ASSERT_LE(t.Relats1.At(i - 1).Concept1Id, t.Relats1.At(i).Concept1Id);
  // A first concept that has no relations gives -1.
  EXPECT_EQ(-1, t.Relats1.BSearchConcept(55555));
  EXPECT_EQ(t.Relats1.MaxCount, t.CurrTree.MaxCount);
}

TEST(MemoryTreesTest, SnapshotDateDecidesRebuild) {
  TempDir d;
  const std::string dir = d.Thesaurus();
  const std::string snap = dir + "/_trth.dat";
  // One concept that the tables do not supply on their own: more than one concept after loading
  // means that the snapshot was rebuilt from the tables.
  const std::vector<TTrthConcept> one = {{7, 0, false, "ONLY"}};
  struct Case {
    int day;
    bool rebuilt;
  };
  // Tables older than either snapshot: only the date decides.
  for (const char* table : {"Concepts", "Relats"}) SetMtime(dir + "/" + table + ".DB", 2017, 10, 1);
  // The limit lies between these two days: day 9 is stale although both tables are older, day 10
  // is kept.
  for (const Case c : {Case{9, true}, Case{10, false}}) {
    SCOPED_TRACE(c.day);
    WriteSnapshot(snap, one, {});
    // Has to follow the write, which would otherwise leave the current time on the file.
    SetMtime(snap, 2017, 10, c.day);
    EXPECT_EQ(c.rebuilt, TrthIsStale(dir));
    TMemoryTrees t(nullptr, dir);
    EXPECT_EQ(c.rebuilt, t.Concepts.size() > 1);
  }
}

TEST(MemoryTreesTest, SnapshotOlderThanATableIsRebuilt) {
  TempDir d;
  const std::string dir = d.Thesaurus();
  const std::string snap = dir + "/_trth.dat";
  const std::vector<TTrthConcept> one = {{7, 0, false, "ONLY"}};
  for (const char* table : {"Concepts", "Relats"}) SetMtime(dir + "/" + table + ".DB", 2020, 1, 1);
  struct Case {
    const char* newer;  // the table installed after the snapshot, or none
    bool rebuilt;
  };
  // The snapshot holds concepts and relations, so a newer Concepts or Relats table makes it stale,
  // while a newer synonyms table does not.
  for (const Case c : {Case{nullptr, false}, Case{"Concepts", true}, Case{"Relats", true},
                       Case{"synonyms", false}}) {
    SCOPED_TRACE(c.newer ? c.newer : "none");
    WriteSnapshot(snap, one, {});
    SetMtime(snap, 2021, 1, 1);
    if (c.newer) SetMtime(dir + "/" + c.newer + ".DB", 2022, 1, 1);
    EXPECT_EQ(c.rebuilt, TrthIsStale(dir));
    TMemoryTrees t(nullptr, dir);
    EXPECT_EQ(c.rebuilt, t.Concepts.size() > 1);
    EXPECT_FALSE(TrthIsStale(dir));  // a rebuilt snapshot is fresh again
    // Puts the table's date back so that the next case starts with no table newer than the
    // snapshot.
    if (c.newer) SetMtime(dir + "/" + c.newer + ".DB", 2020, 1, 1);
  }
  // A snapshot that does not exist counts as stale.
  EXPECT_TRUE(TrthIsStale(d.path() + "/none"));
}

TEST(MemoryTreesTest, ADamagedTableIsNamedAndLeavesTheSnapshotAlone) {
  struct Case {
    const char* name;
    const char* table;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"cut inside the header", "Concepts", [](std::string& db) { db.resize(60); }},
      {"not a data file", "Concepts", [](std::string& db) { db[4] = 1; }},
      {"blocks past the end", "Relats", [](std::string& db) { db.resize(db.size() / 2); }},
      {"first block zero", "Relats", [](std::string& db) { db[14] = db[15] = 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    const std::string dir = d.Thesaurus();
    const std::string table = dir + "/" + c.table + ".DB";
    std::string db = ReadAll(table);
    c.damage(db);
    TMemoryStream(db).SaveToFile(table);
    // Caught by hand rather than with EXPECT_THROW, because the message must name the damaged
    // table.
    try {
      SaveTrth(dir);
      ADD_FAILURE() << "no error";
    } catch (const EParadoxError& e) {
      EXPECT_NE(std::string(e.what()).find(table), std::string::npos) << e.what();
    }
    // The tables have to be read successfully before the snapshot file appears, otherwise a later
    // load could take a partial one for complete.
    EXPECT_FALSE(fs::exists(dir + "/_trth.dat"));
    // The constructor passes the error on; it does not treat a damaged table as an empty
    // thesaurus, as it does a missing one.
    EXPECT_THROW(TMemoryTrees(nullptr, dir), EParadoxError);
  }
}

TEST(MemoryTreesTest, EmptyAndMissingThesaurus) {
  TempDir d;
  TMemoryTrees t(nullptr, d.path());
  // An existing folder without tables gets a header-only snapshot, whereas a missing folder is
  // left uncreated.
  EXPECT_EQ(16, fs::file_size(d.path() + "/_trth.dat"));
  EXPECT_TRUE(t.Concepts.empty());
  EXPECT_EQ(0, t.Relats1.MaxCount);
  EXPECT_EQ("", t.GetConcName(1));
  TConceptTree tree;
  EXPECT_TRUE(t.BuildStandardTree(1, tree, false));
  EXPECT_EQ(0, tree.GetCount());
  // A damaged snapshot is reported, not read past its end.
  std::string bad = EncodeTrth({}, {});
  // Claims 500 concepts in a file that is all header. The change is made before scrambling so that
  // the reader sees 500, and the fresh file time keeps a rebuild from replacing the damaged file.
  EncodeFixed32(bad.data(), 500);
  ScrambleTrth(bad);
  TMemoryStream(bad).SaveToFile(d.path() + "/_trth.dat");
  EXPECT_THROW(TMemoryTrees(nullptr, d.path()), CorruptionError);
}

TEST(MemoryTreesTest, Synonyms) {
  TempDir d;
  const std::string dir = d.Thesaurus();
  TMemoryTrees t(nullptr, dir);
  // Fills ConcSynonumsInfo with one entry per concept, in the order of Concepts.
  t.LoadSynonyms(dir);
  ASSERT_EQ(t.Concepts.size(), t.ConcSynonumsInfo.size());
  // Hand-made concepts have no synonyms; the thesaurus headwords have theirs.
  EXPECT_EQ(std::make_pair(-1, 0), t.ConcSynonumsInfo[0]);
  // Count synonym records per concept straight from the table.
  TPdx s;
  s.SetTableName(dir + "/synonyms.DB");
  s.Open();
  std::map<int32_t, int32_t> per_concept;
  for (s.First(); !s.Eof(); s.Next()) ++per_concept[static_cast<int32_t>(s.AsInteger("ConceptId"))];
  int checked = 0;
  for (size_t i = 0; i < t.Concepts.size(); ++i) {
    // The pair is the first index into ConcSynonumsData and the number of entries there. A concept
    // without synonyms has -1 and 0, so the inner loop does not run.
    const auto [first, count] = t.ConcSynonumsInfo[i];
    const auto it = per_concept.find(t.Concepts[i].first);
    ASSERT_EQ(it == per_concept.end() ? 0 : it->second, count) << t.Concepts[i].first;
    for (int32_t k = first; k >= 0 && k < first + count; ++k) {
      ASSERT_EQ(t.Concepts[i].first, t.ConcSynonumsData[k].first);
      // Follows the links: the synonym entry gives a position in TextEntryId, that gives an index
      // into TextEntryStr, and the record there must lead back to the same text entry id.
      const int32_t entry_pos = t.ConcSynonumsData[k].second;
      const int32_t str_index = t.TextEntryId[entry_pos].second;
      ASSERT_EQ(t.TextEntryId[entry_pos].first, t.TextEntryStr[str_index].second);
      ++checked;
    }
  }
  // Equal totals show that no synonym record was lost or left without a loaded concept.
  EXPECT_EQ(s.GetRecordCount(), checked);
  EXPECT_GT(checked, 300);
}

TEST(MemoryTreesTest, AbstractSetAndQueue) {
  TempDir d;
  const std::string dir = d.Thesaurus();
  TMemoryTrees t(nullptr, dir);
  EXPECT_TRUE(t.FindAbstractConcept(8));
  EXPECT_FALSE(t.FindAbstractConcept(1));
  t.ClearAbstractConcepts();
  EXPECT_FALSE(t.FindAbstractConcept(8));
  // Refills the emptied set from the folder without building the trees again.
  t.LoadAbstractConceptsToMemory(dir);
  EXPECT_TRUE(t.FindAbstractConcept(8));
  t.AddConceptToQueue(1, false, false);
  t.AddConceptToQueue(2, false, false);
  // The result is the position in the queue, counted from 0.
  EXPECT_EQ(1, t.FindInQueue(2));
  EXPECT_EQ(-1, t.FindInQueue(3));
  // The arrow follows every name, the last one included.
  EXPECT_EQ(Cp("ТРАНСПОРТ->АВТОМОБИЛЬ->"), t.ShowQueueFrom(0));
  EXPECT_EQ(Cp("АВТОМОБИЛЬ->"), t.ShowQueueFrom(1));
}

// Writes each item as child<host:relation@level, with /aspect added when there is one: 5<2:40@2/1
// is child 5 under host 2 by relation 40, at level 2, with aspect 1. Sorting comes first because
// GetChildSorted reads the order it builds.
std::string SortedDescribe(TConceptTree& tree) {
  tree.SortByChildId();
  std::string s;
  for (int32_t i = 0; i < tree.GetCount(); ++i) {
    const TConceptTreeItem* it = tree.GetChildSorted(i);
    if (!s.empty()) s += ' ';
    s += std::to_string(it->ChildId) + "<" + std::to_string(it->Host) + ":" +
         std::to_string(it->RelationId) + "@" + std::to_string(it->Level);
    if (it->Aspect != 0) s += "/" + std::string(1, static_cast<char>(it->Aspect));
  }
  return s;
}

TEST(ConceptTreeTest, StandardTrees) {
  TempDir d;
  TMemoryTrees t(nullptr, d.Thesaurus());
  struct Case {
    int32_t root;
    bool up;
    std::string want;
  };
  // Levels count the steps from the root: in the first tree 7 hangs under 4, 4 under 2 and 2 under
  // 1, so 7 is at level 3.
  const Case cases[] = {
      // Narrower concepts and parts below the root, a plain association at
      // the root only; a narrower concept under a part keeps code 40.
      {1, false, "2<1:30@1 3<2:30@2 4<2:40@2 5<2:40@2/1 6<1:70@1 7<4:40@3 9<1:30@1"},
      // Upwards: wholes and broader concepts; codes never fall along a path.
      {7, true, "1<2:20@3 2<4:20@2 4<7:20@1 8<1:20@4"},
      // Below an abstract root a part leading to a concrete concept is not
      // followed; the relation back to the root adds the root once more.
      {8, false, "1<8:30@1 2<1:30@2 3<2:30@3 9<1:30@2"},
      {3, false, ""},
      {55555, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    TConceptTree tree;
    EXPECT_TRUE(t.BuildStandardTree(c.root, tree, c.up));
    EXPECT_EQ(c.want, SortedDescribe(tree));
    // ConceptId holds the root of the tree on every item, not the direct parent, which is in Host.
    for (int32_t i = 0; i < tree.GetCount(); ++i) EXPECT_EQ(c.root, tree.Get(i)->ConceptId);
  }
}

TEST(ConceptTreeTest, DisplayOrderIsDepthFirst) {
  TempDir d;
  TMemoryTrees t(nullptr, d.Thesaurus());
  TConceptTree tree;
  ASSERT_TRUE(t.BuildStandardTree(1, tree, false));
  tree.SortByAsShow(1);
  ASSERT_EQ(tree.GetCount(), static_cast<int32_t>(tree.AsShowSort().size()));
  // Every item follows its host in display order, one level deeper.
  std::vector<int32_t> seen_at(100, -1);
  seen_at[1] = 0;
  for (int32_t i = 0; i < tree.GetCount(); ++i) {
    const TConceptTreeItem* it = tree.GetAsShow(i);
    ASSERT_GE(seen_at[it->Host], 0) << it->ChildId;
    seen_at[it->ChildId] = it->Level;
    EXPECT_EQ(seen_at[it->Host] + 1, it->Level);
  }
  std::vector<int32_t> direct;
  // The direct children of 1 are 2, 6 and 9.
  EXPECT_EQ(3, tree.GetChildsForIndex(1, 0, direct));
}

TEST(ConceptTreeTest, TreeLevelAndCounts) {
  TempDir d;
  TMemoryTrees t(nullptr, d.Thesaurus());
  TConceptTree tree;
  EXPECT_TRUE(t.GetTreeLevel(1, tree));
  // Just the direct neighbours, in both directions: the broader concept 8 stands beside the
  // narrower 2 and 9. The association with 6 has code 50 here, but 70 in the standard tree.
  EXPECT_EQ("2<1:30@1 6<1:50@1/2 8<1:10@1 9<1:30@1", SortedDescribe(tree));
  TConceptTree none;
  EXPECT_TRUE(t.GetTreeLevel(55555, none));
  EXPECT_EQ(0, none.GetCount());
}

TEST(ConceptTreeTest, ChildOrderAndIndexErrors) {
  TConceptTree tree;
  tree.Add(1, 1, 1, 3, 1, 30, 0);
  tree.Add(1, 1, 2, 5, 1, 30, 0);
  tree.Add(1, 2, 3, 5, 3, 40, 0);
  tree.Add(1, 1, 4, 2, 1, 30, 0);
  tree.Add(0, 1, 5, 5, 1, 30, 0);
  tree.SortByChildId();
  // Equal keys take the right run first.
  EXPECT_EQ((std::vector<int32_t>{3, 0, 4, 2, 1}), tree.ChildSort());
  try {
    tree.Get(5);
    FAIL();
  } catch (const EConceptTreeListError& e) {
    EXPECT_STREQ("List index (5) out of bounds", e.what());
  }
  EXPECT_THROW(tree.GetChildSorted(-1), EConceptTreeListError);
  EXPECT_THROW(tree.GetAsShow(0), EConceptTreeListError);  // display order not built
  EXPECT_EQ(5, tree.GetCapacity());

  // Records the calls as text, so one string comparison checks the field names, their order and
  // that Post comes last. SetField writes to the last row and therefore needs an Append before it.
  struct Table : TConceptTreeTable {
    std::vector<std::string> rows;
    void Append() override { rows.emplace_back(); }
    void SetField(const std::string& name, int32_t v) override {
      rows.back() += name + "=" + std::to_string(v) + ";";
    }
    void Post() override { rows.back() += "posted"; }
  } table;
  tree.SaveToTable(table);
  ASSERT_EQ(5u, table.rows.size());
  EXPECT_EQ("ConceptId=1;Level=2;AbsoluteIndex=3;ChildId=5;Host=3;RelationId=40;Aspect=0;posted",
            table.rows[2]);
}

}  // namespace
}  // namespace core
