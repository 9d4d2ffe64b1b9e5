/*
 * Checks the readers that step through per-document value files, one value or a block of values to
 * a document, and the union that merges several such files by document id. Files are mostly
 * encoded in memory, and walks are flattened to strings so that order, values, ranks and missing
 * marks are compared at once. The usual path is First or construction, then CurrentDoc and the
 * value calls, then Next until Eof. The last test holds the batched Lookup against that same walk,
 * including errors and the position left behind.
 */
#include "index/dop_ind_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/stream.h"
#include "core/testing/temp_dir.h"
#include "index/dop_ind_format.h"
#include "index/tests/test_util.h"

namespace idx {
namespace {

using testing_util::Hex;

// Walks every document and value: "doc:value/rank[!]" where ! marks a value
// that does not exist.
std::string Walk(TDopInd& r, char type) {
  std::string out;
  for (; !r.Eof(); r.Next(-1)) {
    // The id is written before the values, so a document without values still shows, as in "45:;
    // ".
    out += std::to_string(r.CurrentDoc()) + ":";
    for (; !r.ValueEOF(); r.ValueNext()) {
      if (type == 'D') {
        // The fraction is cut off, not rounded: 45000.5 prints as 45000.
        out += std::to_string(static_cast<int64_t>(r.CurrValueD()));
      } else if (type == 'F') {
        out += std::to_string(static_cast<int64_t>(r.CurrValueF()));
      } else {
        // The integer kinds I, S and L share this accessor, so narrower values are read through
        // the 64-bit one.
        out += std::to_string(r.CurrValueI64());
      }
      out += "/" + std::to_string(r.CurrRank()) + (r.CurrValueExist() ? "" : "!") + " ";
    }
    out += "; ";
  }
  return out;
}

TEST(DopIndReaderTest, SingleValuedKinds) {
  struct Case {
    std::string kind;
    std::vector<TDopValue> values;
    std::string walk;
  } cases[] = {
      {"D",
       {{45000.5, 0, 7}, {2958465.99999999, 0, 8}, {2958466.5, 0, 9}},
       "1:45000/7 ; 2:2958465/8! ; 3:2958466/9! ; "},
      {"F", {{-3.0, 0, 1}, {1.7e308, 0, 2}, {5.0, 0, 3}}, ""},  // checked by flags below
      {"S", {{0, -1, 1}, {0, 0, 2}, {0, 77, 3}}, "1:-1/1! ; 2:0/2 ; 3:77/3 ; "},
      {"L",
       {{0, INT64_MAX, 1}, {0, -5, 2}, {0, int64_t{1} << 40, 3}},
       "1:9223372036854775807/1! ; 2:-5/2 ; 3:1099511627776/3 ; "},
      {"I", {{0, INT32_MAX, 1}, {0, -5, 2}, {0, 12, 3}}, "1:2147483647/1! ; 2:-5/2 ; 3:12/3 ; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    std::string file;
    for (size_t i = 0; i < c.values.size(); ++i)
      file += EncodeDopSingleRecord(c.kind.back(), static_cast<TDocId>(i + 1), c.values[i]);
    // A record is an 8-byte id, the value and a 1-byte rank: 8 + 8 + 1 = 17 or 8 + 4 + 1 = 13.
    EXPECT_EQ(c.values.size() * (ValueWidth(c.kind.back()) == 8 ? 17u : 13u), file.size());
    core::TMemoryStream m(file);
    TDopIndReader r(&m, c.kind, nullptr);
    if (c.kind == "F") {
      // F values beyond the limit print as their truncation; check the flags.
      std::string flags;
      for (; !r.Eof(); r.Next(-1)) flags += r.CurrValueExist() ? "y" : "n";
      EXPECT_EQ("yny", flags);
      continue;
    }
    EXPECT_EQ(c.walk, Walk(r, c.kind.back()));
    // The index counts from 0 and stays on the last of the three records once the walk has ended.
    EXPECT_EQ(2, r.CurrIndex());
    r.First();
    EXPECT_EQ(1, r.CurrentDoc());
    EXPECT_EQ(0, r.CurrIndex());
  }
}

TEST(DopIndReaderTest, MultiValuedBlocks) {
  // The bytes are the id 42 (2A), the count 3, then a value difference and a rank for each value:
  // 05 01, 03 02, 02 03.
  const std::string block = EncodeDopMultiBlock('S', 42, {{0, 5, 1}, {0, 8, 2}, {0, 10, 3}});
  EXPECT_EQ("2A 03 05 01 03 02 02 03", Hex(block));  // stored deltas 5, 3, 2
  // Ids are stored as differences as well: 42, 42 + 3 = 45, 45 + 5 = 50. Value sums start anew in
  // each block, so document 50 has value 1. The closing zero byte ends the walk.
  std::string file =
      block + EncodeDopMultiBlock('S', 3, {}) + EncodeDopMultiBlock('S', 5, {{0, 1, 9}}) + '\0';
  core::TMemoryStream m(file);
  TDopIndReader r(&m, "MS", nullptr);
  EXPECT_EQ("42:5/1 8/2 10/3 ; 45:; 50:1/9 ; ", Walk(r, 'S'));
  // Next while values are unread passes over them.
  r.First();
  EXPECT_EQ(42, r.CurrentDoc());
  EXPECT_EQ(5, r.CurrValueS());
  // Values 8 and 10 are still unread; the reader has to get past them, or it would take their
  // bytes for the next document.
  r.Next(-1);
  EXPECT_EQ(45, r.CurrentDoc());
  EXPECT_TRUE(r.ValueEOF());  // ValueCount 0
  r.Next(48);
  EXPECT_EQ(50, r.CurrentDoc());
  EXPECT_EQ(1, r.CurrValueS());
  EXPECT_EQ(9, r.CurrRank());
  r.Next(-1);
  EXPECT_TRUE(r.Eof());

  const std::string dates = EncodeDopMultiBlock('D', 7, {{45000.0, 0, 1}, {3e6, 0, 2}});
  core::TMemoryStream md(dates);  // ends without the 0 mark: the stream's end
  TDopIndReader rd(&md, "MD", nullptr);
  EXPECT_EQ("7:45000/1 3000000/2! ; ", Walk(rd, 'D'));
}

TEST(DopIndReaderTest, DamagedFiles) {
  // Cut inside the document id: the walk ends there.
  std::string single =
      EncodeDopSingleRecord('I', 1, {0, 5, 1}) + EncodeDopSingleRecord('I', 2, {0, 6, 1});
  // 13 bytes are the whole first record, and 5 more are part of the second one's 8-byte id.
  core::TMemoryStream cut_id(single.substr(0, 13 + 5));
  TDopIndReader r(&cut_id, "I", nullptr);
  EXPECT_EQ("1:5/1 ; ", Walk(r, 'I'));
  // Cut inside a value: an error.
  core::TMemoryStream cut_value(single.substr(0, 13 + 10));
  TDopIndReader r2(&cut_value, "I", nullptr);
  EXPECT_THROW(r2.Next(-1), core::CorruptionError);
  // A value count beyond the file.
  core::TMemoryStream huge(std::string("\x01\xFF\xFF\xFF\x0F\x01", 6));
  // The constructor already reads the first document's count, so it throws before any walk begins.
  EXPECT_THROW(TDopIndReader(&huge, "MS", nullptr), core::CorruptionError);
  // A file that cannot be opened is told apart from a damaged one by the exception type.
  EXPECT_THROW(TDopIndReader("/nonexistent/idx_docs_ft_5.dat", "I", nullptr, 1024),
               core::FileError);
}

// Files of more records than one read-ahead holds, whole or cut in the
// last record: every record comes in order across the reads, a cut id ends
// the walk, a cut value is reported at the file's end, and First starts
// over from a read-ahead half used.
TEST(DopIndReaderTest, LongFilesAcrossReadAheads) {
  const struct {
    const char* kind;
    int cut;  // bytes taken from the end
    int walked;
    const char* error;  // where the cut is reported, or "" for none
  } cases[] = {{"I", 0, 3000, ""},       {"L", 0, 3000, ""},        {"I", 9, 2999, ""},
               {"L", 13, 2999, ""},      {"I", 3, 2999, "a value"}, {"L", 2, 2999, "a value"},
               {"D", 1, 2999, "a rank"}, {"L", 17, 2999, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " cut " + std::to_string(c.cut));
    const char type = c.kind[0];
    std::string file;
    // Record i has id 2 * i, and the cast wraps its rank at 256, so the loop below can work out
    // what to expect from its own counter.
    for (int i = 1; i <= 3000; ++i)
      file += EncodeDopSingleRecord(type, 2 * i, {i + 0.5, 7 * i, static_cast<uint8_t>(i)});
    file.resize(file.size() - static_cast<size_t>(c.cut));
    core::TMemoryStream m(file);
    TDopIndReader r(&m, c.kind, nullptr);
    int walked = 0;
    std::string error;
    try {
      for (; !r.Eof(); r.Next(-1)) {
        ++walked;
        ASSERT_EQ(2 * walked, r.CurrentDoc());
        ASSERT_EQ(walked % 256, r.CurrRank());
        if (type == 'D')
          ASSERT_EQ(walked + 0.5, r.CurrValueD());
        else
          ASSERT_EQ(7 * walked, r.CurrValueI64());
        if (walked == 1500 && c.cut == 0) {
          r.First();
          ASSERT_EQ(2, r.CurrentDoc());
          // First stands on record 1, so 1499 steps lead back to record 1500 and the outer loop
          // goes on with its counter still right.
          for (int k = 1; k < 1500; ++k) r.Next(-1);
        }
      }
    } catch (const core::CorruptionError& e) {
      // The error is kept rather than failing the test, because the number of records walked
      // before it is checked as well.
      error = e.what();
    }
    EXPECT_EQ(c.walked, walked);
    if (*c.error != 0)
      EXPECT_EQ(std::string("Value index cut short inside ") + c.error + " at offset " +
                    std::to_string(file.size()),
                error);
    else
      EXPECT_EQ("", error);
  }
}

TEST(DopIndReaderTest, UnionOverThreeFoldersWithTheTieRule) {
  const core::testing::TempDir tmp;
  const std::filesystem::path root = tmp.path();
  // Document 42 is in the first two folders with different values, which sets up the tie.
  const std::vector<std::vector<std::pair<TDocId, int64_t>>> folders = {
      {{10, 100}, {42, 101}, {90, 102}},
      {{42, 201}, {50, 202}},
      {{5, 301}, {95, 302}},
  };
  std::vector<std::unique_ptr<TDopIndReader>> readers;
  for (size_t i = 0; i < folders.size(); ++i) {
    const std::filesystem::path dir = root / std::to_string(i);
    std::filesystem::create_directories(dir);
    std::string file;
    // The rank is the folder number, so the walk shows which file an answer came from.
    for (auto [doc, value] : folders[i])
      file += EncodeDopSingleRecord('I', doc, {0, value, static_cast<uint8_t>(i)});
    const std::string path = (dir / DopIndFileName(70)).string();
    core::TMemoryStream(file).SaveToFile(path);
    readers.push_back(std::make_unique<TDopIndReader>(path, "I", nullptr, 4096));
  }
  // The null entry shifts the later readers by one place; the union has to pass over it without
  // upsetting the merge.
  readers.insert(readers.begin() + 1, nullptr);  // an index without the file
  TDopIndReaderUnion u(std::move(readers), false);
  EXPECT_EQ("I", u.CurrIndexType());
  // Document 42 appears once, with 201 of the second folder; the 101 of the first is dropped.
  EXPECT_EQ("5:301/2 ; 10:100/0 ; 42:201/1 ; 50:202/1 ; 90:102/0 ; 95:302/2 ; ", Walk(u, 'I'));
  // The index counts merged documents: seven records, one of them hidden by the tie, give six
  // documents and a last index of 5.
  EXPECT_EQ(5, u.CurrIndex());
  u.First();
  EXPECT_EQ(5, u.CurrentDoc());
  // The target is no demand to reach it: from 5 the union moves to 10, although 10 is below 45. A
  // caller has to look at CurrentDoc after the step.
  u.Next(45);  // never backwards, never past a needed document
  EXPECT_EQ(10, u.CurrentDoc());
}

// Lookup against the walk it stands for (Next while below each id, the
// values where it stands on one, then the step), on twin walkers: every
// answer, any error, and where each stands afterwards (the rest of the
// walk), for single-valued files of every kind across read-aheads, records
// out of order and repeated, cut files, a multi-valued file and a union of
// two; ids of every shape in runs of several sizes, under each step rule.
TEST(DopIndReaderTest, LookupIsTheWalk) {
  using TStep = TDopIndReaderUnion::TStep;
  // Builds a single-valued file, one record for each id in the order given. The order is not
  // sorted, so files with ids out of order can be made too.
  auto records = [](char type, const std::vector<TDocId>& docs) {
    std::string file;
    for (size_t i = 0; i < docs.size(); ++i) {
      const auto k = static_cast<int64_t>(i);
      // Every fifth value is the missing mark (S: negative).
      const bool missing = i % 5 == 3;
      TDopValue v{missing ? std::numeric_limits<double>::max() : k + 0.5,
                  missing ? (type == 'S' ? -1 : INT64_MAX) : 7 * k, static_cast<uint8_t>(i % 251)};
      if (type == 'I' && missing) v.I = INT32_MAX;
      file += EncodeDopSingleRecord(type, docs[i], v);
    }
    return file;
  };
  std::vector<TDocId> even, odd_repeated;
  // Even ids up to 6000 leave every odd id to be looked up in vain.
  for (TDocId d = 1; d <= 3000; ++d) even.push_back(2 * d);
  // The ids fall back twice (3 to 1, 9 to 4) and repeat, which shows that a lookup follows file
  // order rather than assuming it is sorted.
  odd_repeated = {1, 2, 2, 3, 1, 5, 5, 9, 4, 12, 12, 13, 13};
  struct File {
    std::string name;
    std::string kind;
    std::vector<std::string> bytes;  // one a reader of the union
  };
  // Records are 17 bytes, so cutting 12 below leaves 5 bytes of the last id, and cutting 3 leaves
  // that id and 6 of its 8 value bytes.
  const std::string long_l = records('L', even);
  const std::vector<File> files = {
      {"L long", "L", {long_l}},
      {"I long", "I", {records('I', even)}},
      {"D long", "D", {records('D', even)}},
      {"F long", "F", {records('F', even)}},
      {"S long", "S", {records('S', even)}},
      {"I out of order", "I", {records('I', odd_repeated)}},
      {"L cut in an id", "L", {long_l.substr(0, long_l.size() - 12)}},
      {"L cut in a value", "L", {long_l.substr(0, long_l.size() - 3)}},
      {"empty", "L", {""}},
      {"multi-valued",
       "MS",
       {EncodeDopMultiBlock('S', 2, {{0, 5, 1}, {0, 8, 2}}) + EncodeDopMultiBlock('S', 3, {}) +
        EncodeDopMultiBlock('S', 4, {{0, -1, 9}}) + '\0'}},
      {"union of two", "I", {records('I', {2, 4, 6, 8}), records('I', {3, 4, 9})}},
  };
  std::vector<TDocId> all, every_third, outside, repeated;
  // Starts below the first id and runs past 6000, the last one in the long files.
  for (TDocId d = -2; d <= 6010; ++d) all.push_back(d);
  for (TDocId d = 0; d <= 6010; d += 3) every_third.push_back(d);
  outside = {-5, 0, 7000, 7001};
  // The walk does not go backwards, so asking for 3 after 4 tests an id that has already been
  // passed.
  repeated = {2, 2, 4, 3, 6, 6, 5, 6002};
  const std::vector<std::pair<std::string, std::vector<TDocId>>> id_sets = {
      {"all", all},
      {"every third", every_third},
      {"outside", outside},
      {"repeated and back", repeated},
      {"none", {}}};
  for (const File& f : files) {
    for (const auto& [set_name, ids] : id_sets) {
      // The size of a run must not change the answers: 1 is a call per id, 7 splits the sets at
      // odd places, and 256 covers a large batch.
      for (const int run : {1, 7, 256}) {
        for (const TStep step : {TStep::kNever, TStep::kAfterFound, TStep::kAfterExisting}) {
          SCOPED_TRACE(f.name + ", ids " + set_name + ", runs of " + std::to_string(run) +
                       ", step " + std::to_string(static_cast<int>(step)));
          // The readers hold plain pointers to these streams. The vector is declared before the
          // unions, so it is destroyed after them, and the unique_ptrs keep the addresses fixed
          // while it grows.
          std::vector<std::unique_ptr<core::TMemoryStream>> streams;
          auto open = [&] {
            std::vector<std::unique_ptr<TDopIndReader>> readers;
            // Each call opens streams of its own, so the two unions cannot move each other's
            // position.
            for (const std::string& b : f.bytes) {
              streams.push_back(std::make_unique<core::TMemoryStream>(b));
              readers.push_back(
                  std::make_unique<TDopIndReader>(streams.back().get(), f.kind, nullptr));
            }
            return std::make_unique<TDopIndReaderUnion>(std::move(readers), false);
          };
          std::unique_ptr<TDopIndReaderUnion> looked, walked;
          try {
            looked = open();
            walked = open();
          } catch (const core::CorruptionError&) {
            continue;  // a file the walk cannot open
          }
          std::string by_lookup, by_walk, error_lookup, error_walk;
          auto note = [](std::string& out, bool on, bool exist, int64_t i64, double d, int32_t i,
                         int32_t rank) {
            // An id the walk does not stand on is noted as a dash and nothing else, since its
            // values mean nothing.
            out += on ? std::to_string(i64) + "/" + std::to_string(d) + "/" + std::to_string(i) +
                            "/" + std::to_string(rank) + (exist ? "" : "!") + " "
                      : "- ";
          };
          try {
            TDopLookup out;
            for (size_t at = 0; at < ids.size(); at += static_cast<size_t>(run)) {
              const auto n = static_cast<int32_t>(std::min<size_t>(run, ids.size() - at));
              // The same result object serves all runs, so an answer left over from an earlier run
              // would show up in the comparison.
              looked->Lookup(ids.data() + at, n, step, out);
              for (int32_t k = 0; k < n; ++k) {
                // Values are only set where the walk stood on the id.
                if (!out.On[k]) {
                  note(by_lookup, false, false, 0, 0, 0, 0);
                  continue;
                }
                note(by_lookup, true, out.Exist[k], out.I64[k], out.D[k], out.I[k], out.Rank[k]);
              }
            }
          } catch (const core::CorruptionError& e) {
            error_lookup = e.what();
          }
          try {
            for (const TDocId id : ids) {
              while (!walked->Eof() && walked->CurrentDoc() < id) walked->Next(-1);
              // Both this and the exist flag are taken before the step, because the step moves to
              // another record.
              const bool on = !walked->Eof() && walked->CurrentDoc() == id;
              const bool exist = walked->CurrValueExist();
              note(by_walk, on, exist, walked->CurrValueI64(), walked->CurrValueD(),
                   walked->CurrValueI(), walked->CurrRank());
              // With kNever the walker stays, so a repeated id is found again. With kAfterFound
              // the record is used up, and the repeat matches only if the file repeats the id too.
              // With kAfterExisting a record whose value is missing is not used up.
              if (on && (step == TStep::kAfterFound || (step == TStep::kAfterExisting && exist)))
                walked->Next(-1);
            }
          } catch (const core::CorruptionError& e) {
            error_walk = e.what();
          }
          // The texts are compared, not just the fact of failing, so a different message counts as
          // a difference.
          ASSERT_EQ(error_lookup, error_walk);
          // Lookup loses its whole run, while the walk keeps what it noted up to the error. With
          // runs of 7 and an error at the third id of a run, the walk is two answers ahead, so
          // just the common start is compared.
          if (!error_walk.empty()) {
            // The run that met the error gives no answers.
            ASSERT_EQ(by_lookup, by_walk.substr(0, by_lookup.size()));
            continue;
          }
          // The search for the first difference below relies on this: with equal lengths and
          // unequal content it stops inside both strings.
          ASSERT_EQ(by_lookup.size(), by_walk.size());
          if (by_lookup != by_walk) {
            size_t at = 0;
            while (by_lookup[at] == by_walk[at]) ++at;
            // The strings can hold thousands of answers, so just 120 characters from the first
            // difference are printed.
            FAIL() << "from byte " << at << ": " << by_lookup.substr(at, 120) << " against "
                   << by_walk.substr(at, 120);
          }
          EXPECT_EQ(looked->Eof(), walked->Eof());
          EXPECT_EQ(looked->CurrIndex(), walked->CurrIndex());
          EXPECT_EQ(looked->ValueCnt(), walked->ValueCnt());
          EXPECT_EQ(looked->CurrentDoc(), walked->CurrentDoc());
          EXPECT_EQ(looked->CurrValueI64(), walked->CurrValueI64());
          EXPECT_EQ(looked->CurrRank(), walked->CurrRank());
          // Equal current records do not prove equal positions in the file, so both are walked to
          // the end. An error replaces the text on its side, which means both have to fail alike.
          std::string rest_lookup, rest_walk;
          try {
            // The type 'L' selects the 64-bit accessor for files of any kind; this is enough here,
            // as the two sides are compared with each other and not with fixed text.
            rest_lookup = Walk(*looked, 'L');
          } catch (const core::CorruptionError& e) {
            rest_lookup = e.what();
          }
          try {
            rest_walk = Walk(*walked, 'L');
          } catch (const core::CorruptionError& e) {
            rest_walk = e.what();
          }
          EXPECT_EQ(rest_lookup, rest_walk);
        }
      }
    }
  }
}

}  // namespace
}  // namespace idx
