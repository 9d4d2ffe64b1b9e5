// The searcher over real index folders written from the Russian sample
// documents: opening and its failures, the in-use marker, lookups, value
// text and ordering, the operator language against the occurrences the
// writer recorded, the XML list, and the deletion files.
#include "search/near_searcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/coding.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/string_list.h"
#include "core/tests/temp_dir.h"
#include "index/doc_data_fields.h"
#include "index/doc_reader.h"
#include "index/dop_ind_format.h"
#include "index/dop_ind_reader.h"
#include "index/feat_reader.h"
#include "index/index_dir.h"
#include "index/pack_int.h"
#include "index/testing/test_index_writer.h"
#include "index/tests/test_util.h"
#include "search/doc_ids_and_len.h"
#include "search/save_query_format.h"

namespace search {
namespace {

namespace fs = std::filesystem;
using idx::test_support::TTestIndexRecord;
using testing_util::ReadFile;
using testing_util::TempDir;
using testing_util::WriteFile;

// Extra feature types with value indexes appended to the written folder:
// 40 dates, 41 string numbers (the word feature ids), 42 multi-valued.
constexpr int32_t kDateType = 40;
constexpr int32_t kStrType = 41;
constexpr int32_t kMultiType = 42;

// Sorting before the cut makes the pick repeatable, since directory iteration has no set order.
// Tests rely on it: document 3 is expected to carry the file name at index 2 of this list as its
// title.
std::vector<std::string> SampleFiles(size_t n) {
  std::vector<std::string> files;
  for (const auto& e :
       fs::recursive_directory_iterator(std::string(VOSTREL_SOURCE_DIR) + "/data/sample"))
    if (e.is_regular_file() && e.path().filename() != "NOTICE") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  // Taking the smaller of the two sizes keeps resize from padding the list with empty paths when
  // the folder holds fewer than n samples.
  files.resize(std::min(files.size(), n));
  return files;
}

// A date counts in days with the time of day as its fraction. Document 1 gets 1 January + 1 + 0.5,
// which is 2 January 2020 12:00; document 2 gets 3 January with no time. The values rise strictly
// with the id, so sorting by date has no ties.
core::TDateTime DocDate(int64_t doc) {
  // Odd documents carry a time of day, even ones a bare date.
  return core::EncodeDate(2020, 1, 1) + static_cast<double>(doc) + (doc % 2 ? 0.5 : 0.0);
}

// Writes a folder of n sample documents with the three value indexes.
TTestIndexRecord MakeFolder(const std::string& dir, size_t n) {
  // The index has to be written first: it creates the folder and the description that is extended
  // below, and it fills the record whose document ids drive the value files.
  TTestIndexRecord rec;
  idx::test_support::WriteTestIndex(dir, SampleFiles(n), rec);
  std::string dates, strs;
  for (const auto& [doc, len] : rec.DocLengths) {
    idx::TDopValue dv;
    dv.F = DocDate(doc);
    dates += idx::EncodeDopSingleRecord('D', doc, dv);
    idx::TDopValue sv;
    sv.I = static_cast<int32_t>(doc % 3);  // word feature ids 1, 2 and 0 (absent)
    strs += idx::EncodeDopSingleRecord('S', doc, sv);
  }
  WriteFile(dir + "/" + idx::DopIndFileName(kDateType), dates);
  WriteFile(dir + "/" + idx::DopIndFileName(kStrType), strs);
  // The multi-valued index is a lone zero byte and holds no values. The type thus exists and can
  // be opened, yet lookups in it find nothing, which differs from a type whose file is missing.
  WriteFile(dir + "/" + idx::DopIndFileName(kMultiType), std::string(1, '\0'));
  // The description is read, extended and written back, so the writer's own lines stay and the
  // three value types come after them.
  std::string descr = ReadFile(dir + "/idx_descr.txt");
  descr += "FEAT_TYPE=40,DATE,D,\r\nFEAT_TYPE=41,SRC,S,\r\nFEAT_TYPE=42,TAGS,MS,\r\n";
  WriteFile(dir + "/idx_descr.txt", descr);
  return rec;
}

// Drains the reader from its first record and writes each id followed by a space, for example "3 5
// ". A null reader gives "none" and an empty one gives "", so expectations can tell a query that
// built no stream from one that matched nothing.
std::string Ids(TNearSearchRes* r) {
  std::string out;
  if (r == nullptr) return "none";
  for (r->First(); !r->Eof(); r->Next(0)) out += std::to_string(r->GetCurrDoc()->DocId) + " ";
  return out;
}

// The bytes with the given bits of one of them flipped.
std::string Flip(std::string s, size_t at, char bits) {
  // The at() call throws on a position past the end, so a file shorter than expected fails the
  // test instead of writing outside the string.
  s.at(at) = static_cast<char>(s.at(at) ^ bits);
  return s;
}

// One folder of 30 documents is written once and shared by the tests of this suite, together with
// the record of what was written into it. A test that damages, removes or adds index files works
// on its own CopyFolder copy, otherwise later tests would see the change. Expected answers come
// from the record through DocsOf and its relatives, not from the searcher under test.
class NearSearcherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    rec_ = new TTestIndexRecord(MakeFolder(dir_->path() + "/ix", 30));
  }
  static void TearDownTestSuite() {
    delete rec_;
    delete dir_;
  }
  static std::string Dir() { return dir_->path() + "/ix"; }

  // Copy of the folder that a test may change.
  std::string CopyFolder(const TempDir& into) {
    // The target does not exist yet, so the copy creates it and puts the files straight into it.
    // The caller's TempDir owns the copy and has to outlive any searcher opened on it.
    const std::string d = into.path() + "/ix";
    fs::copy(Dir(), d, fs::copy_options::recursive);
    return d;
  }

  // Documents holding the word, ascending.
  static std::string DocsOf(const std::string& word) {
    // The set drops repeated occurrences within a document and sorts the ids: occurrences in
    // documents 7, 3 and 3 give "3 7 ". The format matches that of Ids, so the two strings compare
    // directly.
    std::set<int64_t> docs;
    for (const auto& o : rec_->Occurrences.at(rec_->Ids.at(word))) docs.insert(o.DocId);
    std::string out;
    for (int64_t d : docs) out += std::to_string(d) + " ";
    return out;
  }
  // Each id in the text is followed by exactly one space, so counting spaces counts documents.
  static int32_t DocCountOf(const std::string& word) {
    const std::string docs = DocsOf(word);
    return static_cast<int32_t>(std::count(docs.begin(), docs.end(), ' '));
  }
  // Words are features of type 30, so a word with id 17 becomes the query term "$30_17".
  static std::string Term(const std::string& word) {
    return "$30_" + std::to_string(rec_->Ids.at(word));
  }
  // A word in several documents but not in all.
  static std::string CommonWord() {
    // Picks the word found in the most documents while still missing from at least one; otherwise
    // its answer could not be told from that of $ALL_DOCS. The strict comparison keeps the first
    // word on a tie, so repeated calls return the same word.
    std::string best;
    size_t best_n = 0;
    for (const auto& [w, id] : rec_->Ids) {
      std::set<int64_t> docs;
      for (const auto& o : rec_->Occurrences.at(id)) docs.insert(o.DocId);
      if (docs.size() > best_n && docs.size() < rec_->DocLengths.size()) {
        best_n = docs.size();
        best = w;
      }
    }
    return best;
  }

  // Runs a query with the flags off, the numeric arguments zero and no other indexes attached. The
  // folder argument matters to QUERY_N, which reads saved results from it; a test that needs
  // another argument calls the searcher's own Exec.
  std::unique_ptr<TNearSearchRes> Exec(TNearSearcher& s, const std::string& q,
                                       const std::string& sq_dir = "") {
    return s.Exec(q, sq_dir, false, false, false, false, false, false, 0, 0, 0, 0, 0, nullptr,
                  false);
  }

  // Both are null until SetUpTestSuite has run, and the static helpers dereference them unchecked.
  // Use those helpers inside test bodies, not in static initialisers.
  static TempDir* dir_;
  static TTestIndexRecord* rec_;
};

TempDir* NearSearcherTest::dir_ = nullptr;
TTestIndexRecord* NearSearcherTest::rec_ = nullptr;

// Both ways of opening must behave the same: with load off and with load on. The inner block ends
// the searcher's life, so the last check sees the folder after the destructor has run.
TEST_F(NearSearcherTest, OpensInBothModesAndHoldsItsMarker) {
  for (bool load : {false, true}) {
    SCOPED_TRACE(load);
    const std::string marker = Dir() + "/7.kex.tmp";
    {
      TNearSearcher s(Dir(), "7.kex.tmp", load);
      EXPECT_TRUE(fs::exists(marker));
      // Held with a lock: the folder cleanup sees it as in use.
      EXPECT_TRUE(idx::CheckFileExclusiveUse(marker));
      EXPECT_EQ(s.GetDocCount(), static_cast<int32_t>(rec_->DocLengths.size()));
      EXPECT_EQ(s.DocCountInColl(), s.GetDocCount());
      // Document ids run from 1 to 30 without gaps, so the highest id equals the count.
      EXPECT_EQ(s.MaxDocId(), s.GetDocCount());
      EXPECT_GT(s.GetIndexSize(), 0);
      EXPECT_GT(s.GetIndexDate(), core::EncodeDate(2000, 1, 1));
      EXPECT_EQ(Ids(Exec(s, Term(CommonWord())).get()), DocsOf(CommonWord()));
    }
    EXPECT_FALSE(fs::exists(marker));
  }
}

// Every file in the list is required. The error has to name the missing one, and the marker has to
// be gone even though a constructor that throws never gets its object's destructor run.
TEST_F(NearSearcherTest, MissingFilesFailConstructionAndReleaseTheMarker) {
  for (const char* name : {"idx_descr.txt", "idx_feat_docs.dat", "idx_docs_data.dat",
                           "idx_docs_ids_len.dat", "idx_feats.dat", "idx_docs.dat"}) {
    SCOPED_TRACE(name);
    TempDir t;
    const std::string d = CopyFolder(t);
    fs::remove(d + "/" + name);
    try {
      TNearSearcher s(d, "1.kex.tmp", false);
      ADD_FAILURE() << "opened without " << name;
    } catch (const core::FileError& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(d + "/1.kex.tmp"));
  }
}

TEST_F(NearSearcherTest, OptionalFilesMayBeMissing) {
  for (bool load : {false, true}) {
    SCOPED_TRACE(load);
    TempDir t;
    const std::string d = CopyFolder(t);
    // Without "idx_docs_str.dat" the stored data stream is the feature-list
    // stream: it is released once.
    for (const char* name :
         {"idx_docs_str.dat", "idx_feats.spg", "idx_docs.spg", "idx_docs_ft_40.dat"})
      fs::remove(d + "/" + name);
    {
      TNearSearcher s(d, "", load);
      EXPECT_EQ(Ids(Exec(s, Term(CommonWord())).get()), DocsOf(CommonWord()));
      // With its value file gone, type 40 has no values to show, and a range over it builds no
      // stream at all, hence "none". Type 42, whose file is present but holds nothing, gives an
      // empty stream instead.
      EXPECT_EQ(s.GetDopValByDocIndex(0, kDateType), "");
      EXPECT_EQ(Ids(Exec(s, "$40_1-100000").get()), "none");
    }
    // The page directories built by scanning were written back.
    EXPECT_TRUE(fs::exists(d + "/idx_feats.spg"));
    EXPECT_TRUE(fs::exists(d + "/idx_docs.spg"));
  }
}

// Files cut, emptied or damaged so that their counts disagree: the searcher
// names the file instead of answering with part of the documents.
TEST_F(NearSearcherTest, DamagedIndexFilesAreErrorsNamingTheFile) {
  const std::string ids_len = ReadFile(Dir() + "/idx_docs_ids_len.dat");
  const std::string descr = ReadFile(Dir() + "/idx_descr.txt");
  // Swaps a setting inside the sound description and leaves the other lines alone, so a case
  // differs from a good folder in that setting only.
  auto replaced = [&](const char* from, const char* to) {
    return std::regex_replace(descr, std::regex(from), to);
  };
  // A case replaces the whole content of one file with the given bytes; the other files of the
  // copy stay sound.
  struct Case {
    const char* name;
    const char* file;
    std::string bytes;
    const char* query;  // run over the whole stream when the folder opens
  } cases[] = {
      {"ids and lengths emptied", "idx_docs_ids_len.dat", "", "$ALL_DOCS"},
      {"ids and lengths cut in half", "idx_docs_ids_len.dat", ids_len.substr(0, ids_len.size() / 2),
       "$ALL_DOCS"},
      {"ids and lengths without their last byte", "idx_docs_ids_len.dat",
       ids_len.substr(0, ids_len.size() - 1), "$ALL_DOCS"},
      {"ids and lengths counting another document", "idx_docs_ids_len.dat", Flip(ids_len, 0, 1),
       "$ALL_DOCS"},
      {"description emptied", "idx_descr.txt", "", "$ALL_DOCS"},
      {"description counting another document", "idx_descr.txt",
       replaced("DOC_COUNT=[0-9]+", "DOC_COUNT=8"), "$ALL_DOCS"},
      {"description counting other features", "idx_descr.txt",
       replaced("FEAT_COUNT=[0-9]+", "FEAT_COUNT=1"), "$ALL_DOCS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool load : {false, true}) {
      TempDir t;
      const std::string d = CopyFolder(t);
      WriteFile(d + "/" + c.file, c.bytes);
      // Capturing starts before the searcher is built, so output from the constructor counts too.
      // It is ended after the catch in every round, because the test library allows one capture at
      // a time.
      testing::internal::CaptureStdout();
      try {
        TNearSearcher s(d, "", load);
        // Opening and draining share one try block, so the damage may be reported by the
        // constructor or while the stream is read. Ids is called for its reading, and its text is
        // dropped.
        Ids(Exec(s, c.query).get());
        ADD_FAILURE() << "no error";
      } catch (const core::CorruptionError& e) {
        EXPECT_NE(std::string(e.what()).find(c.file), std::string::npos) << e.what();
      }
      // The error alone: no dump of the reader's state.
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
  }
}

// A posting list whose bytes decode to another length than its section
// (here a first byte turned into a continuation byte) is damage.
TEST_F(NearSearcherTest, PostingsThatMissTheirSectionAreDamage) {
  TempDir t;
  const std::string d = CopyFolder(t);
  const std::string w = CommonWord();
  idx::TFeatPLF vfz;
  {
    // A searcher on the undamaged copy tells where the word's list starts in the file. It is
    // closed by the end of the block before the file is rewritten.
    TNearSearcher s(d, "", false);
    s.GetFeat(30, rec_->Ids.at(w), 0, vfz);
  }
  // The list needs more than one byte, so that the changed first byte has others of the same list
  // to run into.
  ASSERT_GT(vfz.Len, 1);
  WriteFile(d + "/idx_feat_docs.dat",
            Flip(ReadFile(d + "/idx_feat_docs.dat"), static_cast<size_t>(vfz.DocFirstPos), '\x80'));
  // Opening must still succeed, since the damage lies inside one list and shows only when that
  // list is decoded. The constructor therefore stands outside the expected throw.
  TNearSearcher s(d, "", false);
  EXPECT_THROW(Ids(Exec(s, Term(w)).get()), core::CorruptionError);
  // A description flipped to other stored parts makes every list decode to
  // another length.
  for (const char* flip : {"HAS_FEAT_SENT=0", "HAS_FEAT_POS=0", "INDEX_SENT_PACK=0"}) {
    SCOPED_TRACE(flip);
    TempDir t2;
    const std::string d2 = CopyFolder(t2);
    // The key is the text before the equals sign. For "HAS_FEAT_SENT=0" the pattern becomes
    // HAS_FEAT_SENT=[0-9]+, and whatever number it had is replaced by 0.
    const std::string key = std::string(flip).substr(0, std::string(flip).find('='));
    WriteFile(d2 + "/idx_descr.txt", std::regex_replace(ReadFile(d2 + "/idx_descr.txt"),
                                                        std::regex(key + "=[0-9]+"), flip));
    // The output is captured to keep it out of the test log and then dropped; its content is not
    // checked here.
    testing::internal::CaptureStdout();
    TNearSearcher s2(d2, "", false);
    EXPECT_THROW(Ids(Exec(s2, "OR(" + Term(w) + ", " + Term(CommonWord()) + ")").get()),
                 core::CorruptionError);
    testing::internal::GetCapturedStdout();
  }
}

// Two things are set before opening: a directory file with unusable content and an older version
// number in the description. The searcher has to replace the directory and then answer lookups
// through the new one.
TEST_F(NearSearcherTest, OldVersionRewritesThePageDirectory) {
  TempDir t;
  const std::string d = CopyFolder(t);
  WriteFile(d + "/idx_feats.spg", "garbage that would not load");
  std::string descr = ReadFile(d + "/idx_descr.txt");
  descr = std::regex_replace(descr, std::regex("VERSION=[0-9]+"), "VERSION=920170916");
  WriteFile(d + "/idx_descr.txt", descr);
  TNearSearcher s(d, "", false);
  // No query has run yet, so the constructor alone must have rewritten the file.
  EXPECT_NE(ReadFile(d + "/idx_feats.spg"), "garbage that would not load");
  idx::TFeatPLF vfz;
  EXPECT_EQ(s.GetFeat(30, rec_->Ids.at(CommonWord()), 0, vfz).FeatId, rec_->Ids.at(CommonWord()));
}

// A directory cut short (a writer killed mid-write) or not matching its
// index file is passed over: the searcher scans the pages and writes the
// directory anew, byte for byte what the index writer wrote.
TEST_F(NearSearcherTest, DamagedPageDirectoriesAreRebuilt) {
  // The writer's own directories serve twice: as the source of the damaged variants and as the
  // exact bytes the rebuilt files must have.
  const std::string feats = ReadFile(Dir() + "/idx_feats.spg");
  const std::string docs = ReadFile(Dir() + "/idx_docs.spg");
  // The feature directory's second page offset: after 16 bytes of head and
  // N key-and-flag pairs.
  const size_t second_offset = 16 + 8 * size_t{core::DecodeFixed32(feats.data() + 12)} + 8;
  // With 5 pairs the offset above is 16 + 8 * 5 + 8 = 64, so the "offset past the index file" case
  // overwrites bytes 64 to 71. The text after them is kept, which leaves the file's length right
  // and only the offset wrong; the document directory has its last 8 bytes changed in the same
  // way.
  struct Case {
    const char* name;
    std::string feats, docs;
  } cases[] = {
      {"cut short", feats.substr(0, feats.size() / 2), docs.substr(0, docs.size() - 5)},
      {"empty", "", ""},
      {"an offset past the index file",
       feats.substr(0, second_offset) + std::string(8, '\x7f') + feats.substr(second_offset + 8),
       docs.substr(0, docs.size() - 8) + std::string(8, '\x7f')},
      // Sound in themselves, but not the index file's: a lookup through them
      // would miss documents that are there.
      {"counts not the index file's", Flip(feats, 8, 1), Flip(docs, 0, 1)},
      {"zone counts not the index file's", Flip(feats, 4, 1), Flip(docs, 4, 1)},
      {"a document key out of order", feats, Flip(docs, 12 + 7, 0x10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool load : {false, true}) {
      TempDir t;
      const std::string d = CopyFolder(t);
      WriteFile(d + "/idx_feats.spg", c.feats);
      WriteFile(d + "/idx_docs.spg", c.docs);
      {
        // The query and the lookup by id must already be right in the session that found the
        // damage. The block then closes the searcher before the files are compared.
        TNearSearcher s(d, "", load);
        EXPECT_EQ(Ids(Exec(s, Term(CommonWord())).get()), DocsOf(CommonWord()));
        idx::TDoc2 d2;
        EXPECT_TRUE(s.FindDocById(3, d2));
      }
      EXPECT_EQ(feats, ReadFile(d + "/idx_feats.spg"));
      EXPECT_EQ(docs, ReadFile(d + "/idx_docs.spg"));
      // Nothing is left beside the directories.
      for (const auto& e : fs::directory_iterator(d))
        EXPECT_EQ(std::string::npos, e.path().filename().string().find(".tmp")) << e.path();
    }
  }
}

TEST_F(NearSearcherTest, DocumentLookups) {
  TNearSearcher s(Dir(), "", false);
  idx::TDoc2 d2;
  EXPECT_TRUE(s.FindDocById(3, d2));
  EXPECT_EQ(d2.DocId, 3);
  EXPECT_FALSE(s.FindDocById(999, d2));
  // The record held document 3 from the lookup before, so this shows that a failed lookup
  // overwrites its output instead of leaving the old document in it.
  EXPECT_EQ(d2.DocId, -1);
  EXPECT_EQ(s.DocInfoById(999).DocId, -1);
  EXPECT_EQ(s.GetDocLen(3, 0), rec_->DocLengths.at(3));
  EXPECT_EQ(s.GetDocLen(999, 0), 0);
  // An unknown id answers the absent locator rather than whatever the last
  // lookup left.
  const idx::TDocPLF known = s.GetDocLPFById(3, 0);
  EXPECT_GE(known.DocSentPos, 0);
  const idx::TDocPLF none = s.GetDocLPFById(999, 0);
  EXPECT_EQ(none.DocSentPos, -1);
  EXPECT_EQ(none.Len, 0);
  EXPECT_EQ(none.DocSentCount, 0);
  // The list is deliberately unsorted, with the unknown id first: results come back in the order
  // asked, one for each id, and an unknown id keeps its place with an absent locator.
  core::TDocIdList ids;
  ids.Add(999);
  ids.Add(3);
  const auto arr = s.GetDocLPFByIdArray(ids, 0);
  ASSERT_EQ(arr.size(), 2u);
  EXPECT_EQ(arr[0].DocSentPos, -1);
  EXPECT_EQ(arr[1].DocSentPos, known.DocSentPos);

  // The searcher hands out a plain pointer that it keeps itself. Asking again returns the same
  // object, and the pointer must still be usable after the lookup of an unknown id, as the title
  // check at the end reads through it.
  idx::TDocDataFields* f = s.GetDocDataFields(3);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->DocId(), 3);
  EXPECT_EQ(s.GetDocDataFields(3), f);
  EXPECT_EQ(s.GetDocDataFields(999), nullptr);
  // Field names are resolved to positions here. The written documents have a TITLE field but no
  // SOURCE or CARD, and a name that is not found gives -1.
  s.SetDocInfoFields("TITLE", "SOURCE", "", "", "CARD", "");
  EXPECT_GE(s.DocZglFieldIndex(), 0);
  EXPECT_EQ(s.DocSrcFieldIndex(), -1);
  EXPECT_EQ(s.DocCardFieldIndex(), -1);
  EXPECT_EQ(core::Trim(f->GetTitleStr(0)), fs::path(SampleFiles(30)[2]).filename().string());
}

TEST_F(NearSearcherTest, FeatureLookups) {
  TNearSearcher s(Dir(), "", false);
  const std::string w = CommonWord();
  const int32_t id = rec_->Ids.at(w);
  idx::TFeatPLF vfz;
  idx::TFeatInfo fi = s.GetFeat(30, id, 0, vfz);
  EXPECT_EQ(fi.FeatType, 30);
  EXPECT_EQ(fi.FeatId, id);
  EXPECT_EQ(vfz.DocCount, DocCountOf(w));
  fi = s.GetFeat("30_" + std::to_string(id), vfz, 0);
  EXPECT_EQ(fi.FeatId, id);
  EXPECT_EQ(s.GetFeatName(30, id), w);
  EXPECT_EQ(s.GetFeatName(30, 999999), "");
  // The locator still holds the word found above, so these checks also prove that a miss resets
  // it: position -1 and no documents.
  fi = s.GetFeat(30, 999999, 0, vfz);
  EXPECT_EQ(fi.FeatType, 0);
  EXPECT_EQ(fi.NewFeatId, -1);
  EXPECT_EQ(fi.FeatId, -1);
  EXPECT_EQ(vfz.DocFirstPos, -1);
  EXPECT_EQ(vfz.DocCount, 0);
  // The text form is type, underscore, id. "30x" has no underscore, and the parts of "a_b" are not
  // numbers; both are conversion errors, unlike a well-formed id that is merely unknown.
  EXPECT_THROW(s.GetFeat(std::string("30x"), vfz, 0), core::ConvertError);
  EXPECT_THROW(s.GetFeat(std::string("a_b"), vfz, 0), core::ConvertError);
  EXPECT_EQ(s.GetFeatDocCount(30, 999999, 0), 0);
  // The value types 40 to 42 are in the description too, but the list holds only type 30, the one
  // with features in the index.
  std::vector<int32_t> types;
  EXPECT_EQ(s.GetFillFeatTypes(types), 1);
  EXPECT_EQ(types, std::vector<int32_t>{30});
  EXPECT_GE(s.GetDocFeatFreq(3, 0, 30), 1);
  EXPECT_EQ(s.GetDocFeatFreq(3, 0, 31), 0);
  EXPECT_EQ(s.GetDocFeatFreq(999, 0, 30), 0);
  // The two lists receive the document's features of the type, so their length must agree with the
  // frequency call for the same document.
  core::TIntegerList conc, rank;
  EXPECT_TRUE(s.GetInformerData(3, 30, conc, rank, 0));
  EXPECT_EQ(conc.Count(), s.GetDocFeatFreq(3, 0, 30));
  EXPECT_FALSE(s.GetInformerData(999, 30, conc, rank, 0));

  // The feature-type summary adds up every word's zone-0 document count.
  int64_t docs = 0;
  // A word counts once for each document that holds it, however often it occurs there: occurrences
  // in documents 1, 1 and 4 add 2.
  for (const auto& [fid, occ] : rec_->Occurrences) {
    std::set<int64_t> ds;
    for (const auto& o : occ) ds.insert(o.DocId);
    docs += static_cast<int64_t>(ds.size());
  }
  const std::string info = s.GetFeatTypeInfo(nullptr);
  EXPECT_TRUE(std::regex_match(
      info, std::regex("\\[\\{\"feattypeid\": 30, \"doc_feat_count\": " + std::to_string(docs) +
                       ", \"disk_len\": [1-9][0-9]*\\}\\]")))
      << info;
}

// The weight falls as a feature gets more frequent: among 30 documents, frequencies 1, 3 and 42
// give 91, 71 and 1. Frequency 0 weighs the same as 1, and a frequency above the document count
// still gives 1, not zero or less.
TEST_F(NearSearcherTest, FeatureWeights) {
  TNearSearcher s(Dir(), "", false);
  ASSERT_EQ(s.DocCountInColl(), 30);
  struct Case {
    int32_t docs, freq, expected;
  } cases[] = {{30, 1, 91},     {30, 0, 91},     {30, 3, 71}, {30, 42, 1}, {1000000, 1, 98},
               {1000, 100, 37}, {1000, 1000, 5}, {5, 1, 88},  {5, 14, 1},  {1000, 100000, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.docs) + " " + std::to_string(c.freq));
    // The count set here stays in the searcher, so each case sets its own before asking for a
    // weight.
    s.TEST_SetDocCountInColl(c.docs);
    EXPECT_EQ(s.GetFeatIDF(c.freq), c.expected);
  }
}

// These calls take a document's position counted from 0, not its id, so position 0 is document 1.
// Positions outside the index give empty text or -1 instead of an error.
TEST_F(NearSearcherTest, ValueText) {
  TNearSearcher s(Dir(), "", true);
  EXPECT_EQ(s.GetDopValByDocIndex(1, kDateType), "03.01.2020");           // document 2, no time
  EXPECT_EQ(s.GetDopValByDocIndex(0, kDateType), "02.01.2020 12:00:00");  // document 1
  EXPECT_EQ(s.GetDopValByDocIndex(-1, kDateType), "");
  EXPECT_EQ(s.GetDopValByDocIndex(1000, kDateType), "");
  // The string numbers name features of type 41, which this index lacks.
  EXPECT_EQ(s.GetDopValByDocIndex(0, kStrType), "");
  EXPECT_EQ(s.GetDopValByDocIndex(0, kMultiType), "");
  EXPECT_EQ(s.GetDopValByDocIndex(0, 30), "");
  // The string-number value is read from its own record layout.
  EXPECT_EQ(s.GetDopValStrAsIdByDocIndex(0, kStrType), 1);
  // Position 1 is document 2 and position 4 is document 5; both leave remainder 2 when divided by
  // 3, the value MakeFolder stored.
  EXPECT_EQ(s.GetDopValStrAsIdByDocIndex(1, kStrType), 2);
  EXPECT_EQ(s.GetDopValStrAsIdByDocIndex(4, kStrType), 2);
  EXPECT_EQ(s.GetDopValStrAsIdByDocIndex(-1, kStrType), -1);
  EXPECT_EQ(s.GetDopValStrAsIdByDocIndex(1000, kStrType), -1);
  EXPECT_EQ(s.GetDopValStrAsIdByDocIndex(0, kDateType), -1);
  EXPECT_EQ(s.GetDopValStrAsIdByDocIndex(0, kMultiType), -1);
  EXPECT_NE(s.GetDocIndReader(kDateType, true), nullptr);
  EXPECT_EQ(s.GetDocIndReader(30, false), nullptr);
}

// A positive type sorts ascending and a negated one descending. OrderBy takes the reader over and
// expresses the order through RankSrt, where the highest value comes first.
TEST_F(NearSearcherTest, OrderByValue) {
  TNearSearcher s(Dir(), "", false);
  const auto order = [&](int32_t type) {
    auto r = s.OrderBy(Exec(s, "$ALL_DOCS"), type, nullptr);
    std::vector<std::pair<double, int64_t>> keyed;
    for (r->First(); !r->Eof(); r->Next(0))
      keyed.push_back({r->GetCurrDoc()->RankSrt, r->GetCurrDoc()->DocId});
    // Ties are not resolved, which is enough here because the dates all differ. An empty result
    // yields -1, an id no document has, so the check fails plainly instead of reading from an
    // empty list.
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    return keyed.empty() ? int64_t{-1} : keyed.front().second;
  };
  EXPECT_EQ(order(kDateType), 30);  // ascending: the latest date ranks first
  EXPECT_EQ(order(-kDateType), 1);  // descending
  // The address is noted before ownership moves into the call. Ordering by a multi-valued type
  // must hand back the very same reader, not a new one.
  auto all = Exec(s, "$ALL_DOCS");
  TNearSearchRes* raw = all.get();
  EXPECT_EQ(s.OrderBy(std::move(all), kMultiType, nullptr).get(), raw);
}

TEST_F(NearSearcherTest, OperatorLanguage) {
  TNearSearcher s(Dir(), "", false);
  const std::string w = CommonWord();
  const std::string t = Term(w);
  std::string all;
  for (const auto& [doc, len] : rec_->DocLengths) all += std::to_string(doc) + " ";
  // In the expected column "none" means that no stream was built, while "" means a stream without
  // documents. An unknown operator alone gives "none", but as an operand of AND it counts as
  // empty, so the AND gives "".
  struct Case {
    std::string query, expected;
  } cases[] = {
      {t, DocsOf(w)},
      {"  and(" + t + "," + t + ") ", DocsOf(w)},
      {"OR(" + t + ", $30_999999)", DocsOf(w)},
      {"AND(" + t + ", $30_999999)", ""},
      {"AND(" + t + ", XYZ)", ""},
      {"MINUS(" + t + "," + t + ")", ""},
      {"$30_999999", ""},
      {"$ALL_DOCS", all},
      {"DOC_ID(3)", "3 "},
      {"DOC_ID(999)", ""},
      {"DOC_ID(-3)", ""},
      {"QUERY_N(7)", ""},
      {"QUERY_N(../../etc/passwd)", "none"},
      {"QUERY_N(7/../x)", "none"},
      {"QUERY_N()", "none"},
      {"XYZ", "none"},
      {"", "none"},
      {"POS_WINDOW(5, " + t + ")", DocsOf(w)},
      {"MINRANK(0, " + t + ")", DocsOf(w)},
      {"MLT_RANK(X, " + t + ")", DocsOf(w)},
      {"MLT_RANK(-2, " + t + ")", DocsOf(w)},
      {"SOFT_OR(0.5, " + t + ", $30_999999)", DocsOf(w)},
      {"SOFT_OR(1e30, " + t + ", $30_999999)", DocsOf(w)},
      {"SOFT_OR(-1e30, " + t + ", $30_999999)", ""},
      {"SOFT_OR_VAR(" + t + ")", DocsOf(w)},
      {t + "#0", DocsOf(w)},
      {t + "#5", ""},
      {t + "~B1000000", DocsOf(w)},
      // Operands that build no stream are empty ones (each of these hung).
      {"NON_INCLUDE(XYZ, " + t + ")", DocsOf(w)},
      {"NON_INCLUDE(" + t + ", XYZ)", DocsOf(w)},
      {"NON_INCLUDE(" + t + ", $30_999999,)", DocsOf(w)},
      {"SOFT_OR_FIRST(NON_INCLUDE(" + t + ", T15_2))", DocsOf(w)},
      {"NON_INCLUDE(" + t + ", INCLUDE(XYZ))", DocsOf(w)},
      {"INCLUDE(" + t + ", XYZ)", ""},
  };
  // One searcher runs the whole table, so a query that gives nothing must also leave it fit for
  // the next one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = Exec(s, c.query);
    EXPECT_EQ(Ids(r.get()), c.expected);
  }
}

TEST_F(NearSearcherTest, OperatorLanguageErrors) {
  TNearSearcher s(Dir(), "", false);
  const std::string t = Term(CommonWord());
  // MINUS takes exactly two operands; one and three are both refused with the same message.
  for (const std::string& q : {"MINUS(" + t + ")", "MINUS(" + t + "," + t + "," + t + ")"}) {
    SCOPED_TRACE(q);
    try {
      Exec(s, q);
      ADD_FAILURE() << "no error";
    } catch (const core::Exception& e) {
      EXPECT_EQ(e.what(), core::Cp("Не верно заданы параметры оператора MINUS"));
    }
  }
  // These fail on text that is no number where one is needed: a window of X, a fractional minimum
  // rank, or a term lacking its underscore and id. A bad term inside AND fails the whole query.
  // MLT_RANK is more lenient and runs with X, as the table in OperatorLanguage shows.
  for (const std::string& q :
       {"POS_WINDOW(X, " + t + ")", "MINRANK(0.5, " + t + ")", "SOFT_OR(Y, " + t + ")",
        std::string("$10"), std::string("$X_1"), "AND(" + t + ", $30)"}) {
    SCOPED_TRACE(q);
    EXPECT_THROW(Exec(s, q), core::ConvertError);
  }
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "AND(";
  EXPECT_THROW(Exec(s, deep + t), core::ConvertError);
}

// The size of a query's tree is checked on its text before anything is
// built: nesting, and the count of operators and terms against the setting.
TEST_F(NearSearcherTest, QueryShapeLimits) {
  TNearSearcher s(Dir(), "", false);
  const std::string w = CommonWord();
  const std::string t = Term(w);
  std::string deep;
  // At this depth a recursive descent could exhaust the stack, so the bound has to act first. The
  // exact message is compared to prove that this limit stopped the query and not some other
  // conversion error.
  for (int i = 0; i < 100000; ++i) deep += "AND(";
  try {
    Exec(s, deep + t);
    ADD_FAILURE() << "no error";
  } catch (const core::ConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "Query nesting deeper than 256");
  }
  // Nesting within the bound, closed or not, still runs.
  std::string nested = t;
  for (int i = 0; i < 200; ++i) nested = "AND(" + nested + ")";
  EXPECT_EQ(Ids(Exec(s, nested).get()), DocsOf(w));

  // OR of n AND(t): 2n + 1 operators and terms.
  auto wide = [&](int n) {
    // For n = 10 this is one OR, ten ANDs and ten terms, 21 in all; n = 11 gives 23.
    std::string q = "OR(";
    for (int i = 0; i < n; ++i) q += (i ? ",AND(" : "AND(") + t + ")";
    return q + ")";
  };
  EXPECT_EQ(s.MaxQueryNodes(), TNearSearcher::kDefMaxQueryNodes);
  // The limit is inclusive: 21 nodes pass against a setting of 21, while 23 are refused with both
  // numbers in the message.
  s.SetMaxQueryNodes(21);
  EXPECT_EQ(Ids(Exec(s, wide(10)).get()), DocsOf(w));
  try {
    Exec(s, wide(11));
    ADD_FAILURE() << "no error";
  } catch (const core::ConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "Query of 23 operators and terms; at most 21 are allowed");
  }
  // Zero does not mean that no nodes are allowed: wide(300) has 601 of them and still runs.
  s.SetMaxQueryNodes(0);
  EXPECT_EQ(Ids(Exec(s, wide(300)).get()), DocsOf(w));
}

// Hexadecimal text of a value list: a 32-bit count and packed deltas.
std::string ValueList(const std::vector<int32_t>& values) {
  // The count goes into the lowest byte alone, which is right for up to 255 values. Each value is
  // then stored as its difference from the one before: 1 and 173 become 1 and 172.
  std::string b(4, '\0');
  b[0] = static_cast<char>(values.size());
  int32_t prev = 0;
  for (int32_t v : values) {
    idx::PutPackInt32(&b, v - prev);
    prev = v;
  }
  std::string hex = idx::testing_util::Hex(b);
  // The spaces are taken out so that the term carries one unbroken run of digits between its
  // brackets.
  hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
  return hex;
}

TEST_F(NearSearcherTest, ValueTerms) {
  TNearSearcher s(Dir(), "", false);
  const auto ids_where = [&](auto pred) {
    std::string out;
    for (const auto& [doc, len] : rec_->DocLengths)
      if (pred(doc)) out += std::to_string(doc) + " ";
    return out;
  };
  // The bounds are midnight of 4 and 7 January. Document 3 lies half a day past the lower one and
  // document 6, an even one without a time, exactly on the upper one, so the expected 3 to 6 shows
  // that the upper bound is included.
  const double d3 = core::EncodeDate(2020, 1, 1) + 3, d6 = core::EncodeDate(2020, 1, 1) + 6;
  // Casting to a whole number first avoids the decimals that to_string would print for a double.
  const std::string range = "$40_" + std::to_string(static_cast<int64_t>(d3)) + "-" +
                            std::to_string(static_cast<int64_t>(d6));
  const std::string list2 = ValueList({2});
  // The second value is 2 + 171 = 173, which no document has, so the list can match only value 1.
  const std::string list_hex = ValueList({1, 2 + 0xAB});  // letters in the text are read whole
  // Guards the case itself: without a letter among the digits it would not test what it is there
  // for.
  ASSERT_NE(list_hex.find_first_of("ABCDEF"), std::string::npos);
  struct Case {
    std::string query, expected;
  } cases[] = {
      {range, ids_where([](int64_t d) { return d >= 3 && d <= 6; })},
      {"$40_" + std::to_string(static_cast<int64_t>(d3)) + ".4-" +
           std::to_string(static_cast<int64_t>(d3)) + ".6",
       "3 "},  // document 3 carries 12:00
      // A comma ends the term id: the upper bound is the whole day before noon.
      {"$40_" + std::to_string(static_cast<int64_t>(d3)) + ".4-" +
           std::to_string(static_cast<int64_t>(d3)) + ",6",
       ""},
      {"$41_[" + list2 + "]", ids_where([](int64_t d) { return d % 3 == 2; })},
      {"$41_[" + list_hex + "]", ids_where([](int64_t d) { return d % 3 == 1; })},
      {"$41_[ZZ]", "none"},
      {"$30_[" + list2 + "]", "none"},
      {"$42_1-2", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(Ids(Exec(s, c.query).get()), c.expected);
  }
}

TEST_F(NearSearcherTest, TermsOfAnotherIndex) {
  TempDir t;
  TTestIndexRecord other_rec;
  idx::test_support::WriteTestIndex(t.path() + "/other", SampleFiles(5), other_rec);
  TNearSearcher main(Dir(), "", false);
  TNearSearcher other(t.path() + "/other", "", false);
  core::TIntegerList adds;
  // The list pairs a feature type with the address of the searcher that answers for it, stored as
  // an integer. That searcher must therefore stay alive until the resulting reader has been
  // drained.
  adds.AddObject(30, reinterpret_cast<intptr_t>(&other));
  // The other index numbers its words itself: take a word of its own.
  const std::string w = other_rec.Ids.begin()->first;
  std::set<int64_t> docs;
  for (const auto& o : other_rec.Occurrences.at(other_rec.Ids.begin()->second))
    docs.insert(o.DocId);
  std::string expected;
  for (int64_t d : docs) expected += std::to_string(d) + " ";
  auto r = main.Exec("$30_" + std::to_string(other_rec.Ids.begin()->second), "", false, false,
                     false, false, false, false, 0, 0, 0, 0, 0, &adds, false);
  EXPECT_EQ(Ids(r.get()), expected);
}

TEST_F(NearSearcherTest, SavedQueryParts) {
  TNearSearcher s(Dir(), "", false);
  TempDir sq;
  // Parts 0 and 1 of saved result 7: documents 2, 5 and 3, 5.
  for (auto [part, ids] :
       std::vector<std::pair<int, std::vector<int64_t>>>{{0, {2, 5}}, {1, {3, 5}}}) {
    std::string bytes(4, '\0');
    bytes[0] = static_cast<char>(ids.size());
    // The running id starts again at zero in each part, so a part can be decoded by itself: ids 3
    // and 5 are stored as 3 and 2.
    int64_t prev = 0;
    for (int64_t id : ids) {
      TSaveQueryRecord r;
      r.DocIdDelta = id - prev;
      r.Rank = 1000;
      prev = id;
      EncodeSaveQueryRecord(&bytes, r);
    }
    WriteFile(sq / ("sq7." + std::to_string(part) + ".tmp"), bytes);
  }
  // The parts are joined in ascending order, and document 5, present in both, is listed once.
  // Result 8 has no part files and yields an empty stream rather than an error.
  EXPECT_EQ(Ids(Exec(s, "QUERY_N(7)", sq.path()).get()), "2 3 5 ");
  EXPECT_EQ(Ids(Exec(s, "QUERY_N(8)", sq.path()).get()), "");
}

TEST_F(NearSearcherTest, ExecuteListsTheBestDocuments) {
  TNearSearcher s(Dir(), "", false);
  const std::string w = CommonWord();
  // The reply is matched against a pattern because the time and ranks vary, while the number of
  // doc lines is fixed to the word's document count. The count attribute has a space before its
  // closing quote, and the pattern requires it.
  const std::string xml = s.Execute(Term(w), "", false, false, false, false);
  const size_t n = static_cast<size_t>(DocCountOf(w));
  std::string doc_lines;
  for (size_t i = 0; i < n; ++i)
    doc_lines +=
        "  <doc id=\"[0-9]+\" rank=\"[0-9.E-]+\" ranktfidf=\"[0-9.E-]+\" "
        "ranknear=\"[0-9.E-]+\"/>\n";
  const std::string head = "<\\?xml version=\"1\\.0\"\\?>\n<doclist count=\"" + std::to_string(n) +
                           " \" time=\"[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\" FullCount=\"" +
                           std::to_string(n) + "\">\n";
  EXPECT_TRUE(std::regex_match(xml, std::regex(head + doc_lines + "</doclist>\n"))) << xml;
  // A query without matches still gives a complete document, with both counts zero and no doc
  // lines.
  const std::string none = s.Execute("$30_999999", "", false, false, false, false);
  EXPECT_TRUE(std::regex_match(
      none, std::regex("<\\?xml version=\"1\\.0\"\\?>\n<doclist count=\"0 \" time=\"[0-9:.]+\" "
                       "FullCount=\"0\">\n</doclist>\n")))
      << none;
}

TEST_F(NearSearcherTest, DeletedDocuments) {
  TempDir t;
  const std::string d = CopyFolder(t);
  TNearSearcher s(d, "", false);
  const std::string w = CommonWord();
  const int32_t id = rec_->Ids.at(w);
  // Collects each holder once by comparing with the last one added, which works because a
  // document's occurrences stand together in the record.
  std::vector<int64_t> holders;
  for (const auto& o : rec_->Occurrences.at(id))
    if (holders.empty() || holders.back() != o.DocId) holders.push_back(o.DocId);
  // Two holders are deleted below, so a third is needed for the word to keep an answer.
  ASSERT_GE(holders.size(), 3u);
  const int32_t before = s.GetFeatDocCount(30, id, 0);
  const std::string del = d + "/idx_docs_del.dat";
  const std::string z0 = d + "/idx_docs_del_feats_freq_z0.dat";
  // The type goes into the upper 32 bits and the id into the lower: type 30 with id 1 gives 30 *
  // 2^32 + 1 = 128849018881. The frequency file writes this key, a tab and the number of deleted
  // documents holding the feature.
  const int64_t key = (int64_t{30} << 32) + id;

  // An unknown id is refused with -1 before anything is written, so neither file comes into being.
  EXPECT_EQ(s.DocDelete(999), -1);
  EXPECT_FALSE(fs::exists(del));
  EXPECT_FALSE(fs::exists(z0));

  EXPECT_EQ(s.DocDelete(holders[0]), 1);
  EXPECT_EQ(ReadFile(del), std::to_string(holders[0]) + "\r\n");
  EXPECT_NE(ReadFile(z0).find(std::to_string(key) + "\t1\r\n"), std::string::npos);
  EXPECT_EQ(s.DocDelete(holders[1]), 1);
  EXPECT_EQ(ReadFile(del),
            std::to_string(holders[0]) + "\r\n" + std::to_string(holders[1]) + "\r\n");
  EXPECT_NE(ReadFile(z0).find(std::to_string(key) + "\t2\r\n"), std::string::npos);
  // Deleting a document again changes nothing.
  const std::string z0_before = ReadFile(z0);
  EXPECT_EQ(s.DocDelete(holders[1]), 1);
  EXPECT_EQ(ReadFile(z0), z0_before);
  // The backup and the temporary file used while replacing the list must both be gone once the
  // deletion has succeeded.
  EXPECT_FALSE(fs::exists(d + "/idx_docs_del.bak"));
  EXPECT_FALSE(fs::exists(d + "/~idx_docs_del.dat"));

  // The loaded lists change only on reload.
  idx::TDoc2 d2;
  EXPECT_TRUE(s.FindDocById(holders[0], d2));
  EXPECT_EQ(s.GetFeatDocCount(30, id, 0), before);
  s.ReOpenMinus();
  EXPECT_FALSE(s.FindDocById(holders[0], d2));
  // After the reload a deleted document reports length 0 and is not found by id, yet its locator
  // can still be read.
  EXPECT_EQ(s.GetDocLen(holders[0], 0), 0);
  EXPECT_GE(s.GetDocLPFById(holders[0], 0).DocSentPos, 0);
  EXPECT_EQ(s.GetFeatDocCount(30, id, 0), before - 2);
  core::TIntegerList conc, rank;
  EXPECT_FALSE(s.GetInformerData(holders[0], 30, conc, rank, 0));

  std::string rest;
  for (size_t i = 2; i < holders.size(); ++i) rest += std::to_string(holders[i]) + " ";
  EXPECT_EQ(Ids(Exec(s, Term(w)).get()), rest);
  EXPECT_EQ(Ids(s.GetFeatDocReader(30, id, 0, false).get()), rest);
  EXPECT_EQ(Ids(Exec(s, "DOC_ID(" + std::to_string(holders[0]) + ")").get()), "");
  // $ALL_DOCS still lists deleted documents, in contrast to term queries, DOC_ID and the reader
  // from GetDocIdReader.
  EXPECT_NE(Ids(Exec(s, "$ALL_DOCS").get()).find(std::to_string(holders[0]) + " "),
            std::string::npos);
  EXPECT_EQ(Ids(s.GetDocIdReader().get()).find(" " + std::to_string(holders[0]) + " "),
            std::string::npos);

  // A new searcher on the folder reads the deletions at start.
  TNearSearcher s2(d, "", false);
  EXPECT_FALSE(s2.FindDocById(holders[1], d2));
}

TEST_F(NearSearcherTest, DeletedListsMergeTheOtherIndexesIds) {
  TempDir t;
  const std::string d = CopyFolder(t);
  WriteFile(d + "/idx_docs_del.dat", "8\r\n5\r\n");
  // The second line has no tab and no count; it is still loaded, with a count of 0.
  WriteFile(d + "/idx_docs_del_feats_freq_z0.dat", "128849018881\t4\r\n128849018882\r\n");
  TNearSearcher s(d, "", false);
  EXPECT_EQ(s.DeletedDocs.GetTextStr(), "5\r\n8\r\n");
  // Ids deleted in other indexes join the list at the next reload. Document 8 is in both sources
  // and appears once, and the result is sorted although the file was not.
  s.DeletedDocsOtherIndexHave.Add(3);
  s.DeletedDocsOtherIndexHave.Add(8);
  s.ReOpenMinus();
  EXPECT_EQ(s.DeletedDocs.GetTextStr(), "3\r\n5\r\n8\r\n");
  ASSERT_EQ(s.DeletedDocFeats.size(), 1u);
  EXPECT_EQ(s.DeletedDocFeats[0].Count(), 2);
  EXPECT_EQ(s.DeletedDocFeats[0].GetObjectAsInt(0), 4);
  EXPECT_EQ(s.DeletedDocFeats[0].GetObjectAsInt(1), 0);
  // With the file gone, 5 drops out and only the other indexes' 3 and 8 remain, so a reload builds
  // the list anew instead of adding to the old one.
  fs::remove(d + "/idx_docs_del.dat");
  s.ReOpenMinus();
  EXPECT_EQ(s.DeletedDocs.GetTextStr(), "3\r\n8\r\n");
}

TEST_F(NearSearcherTest, FailedRenameKeepsThePreviousList) {
  TempDir t;
  const std::string d = CopyFolder(t);
  WriteFile(d + "/idx_docs_del.dat", "4\r\n");
  // A non-empty folder under the backup name makes the first rename fail.
  fs::create_directories(d + "/idx_docs_del.bak/x");
  // The folder under the backup name is in place before DocDelete runs, so the step that moves the
  // current list aside fails. The list must then be unchanged, and the temporary file with the new
  // content removed.
  TNearSearcher s(d, "", false);
  try {
    s.DocDelete(3);
    ADD_FAILURE() << "no error";
  } catch (const core::FileError& e) {
    EXPECT_EQ(std::string(e.what()), "Error file rename \"" + d + "/idx_docs_del.dat\"");
  }
  EXPECT_EQ(ReadFile(d + "/idx_docs_del.dat"), "4\r\n");
  EXPECT_FALSE(fs::exists(d + "/~idx_docs_del.dat"));
}

}  // namespace
}  // namespace search
