// Source and filter streams over small in-memory inputs and real files.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/coding.h"
#include "core/file_util.h"
#include "core/stream.h"
#include "core/testing/temp_dir.h"
#include "core/typed_list.h"
#include "index/dop_ind_format.h"
#include "index/dop_ind_reader.h"
#include "index/pack_int.h"
#include "search/doc_class_type.h"
#include "search/dop_index_reader.h"
#include "search/exec_or.h"
#include "search/feat_docs.h"
#include "search/feat_docs_union.h"
#include "search/filter_param.h"
#include "search/intersect_reader.h"
#include "search/list_docs_reader.h"
#include "search/minus_docs_reader.h"
#include "search/save_query_format.h"
#include "search/save_query_reader.h"
#include "search/set_order_rank.h"
#include "search/tests/test_stream.h"
#include "search/top_docs.h"

namespace search {
namespace {

namespace fs = std::filesystem;
using testing::Ids;
using testing::Stream;
using testing::TestDoc;

// Each document gets one occurrence whose position is derived from its id and stays within 1 to 7:
// id 2 gives 20 % 7 + 1 = 7, and id 40 gives 400 % 7 + 1 = 2. Input order is kept, so callers pass
// ids in ascending order.
std::vector<TestDoc> Ranked(std::vector<std::pair<int64_t, double>> v) {
  std::vector<TestDoc> d;
  for (auto [id, r] : v) d.push_back({id, {{static_cast<int32_t>(id * 10 % 7 + 1), 1, 1}}, r});
  return d;
}

class TempDir : public core::testing::TempDir {
 public:
  std::string Path(const std::string& name) const { return *this / name; }
};

// Writes the saved result of a stream to fn; returns the full count.
int32_t Save(const std::string& fn, std::vector<TestDoc> docs) {
  testing::TTestStream s("t", std::move(docs));
  core::TFileStream f(fn, core::fmCreate);
  int32_t full = 0;
  // The collector drains the stream, fills full and writes to f while it is being constructed. The
  // return value is copied before the locals are destroyed, so the count has to be ready by then.
  // The limit of 10 exceeds the three documents that the largest caller passes, so none are
  // dropped from the file.
  TTopDocs top(&s, 10, 0, full, nullptr, &f);
  return full;
}

// Consumes the stream and leaves it at Eof, so a second walk needs First before it. Ranks are
// printed with %g, which keeps six significant digits and hides the noise of a stored or
// multiplied rank.
std::string IdsAndRanks(TNearSearchRes& s) {
  std::string out;
  for (; !s.Eof(); s.Next(0)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%lld:%g", out.empty() ? "" : " ",
                  static_cast<long long>(s.GetCurrDoc()->DocId), s.GetCurrDoc()->RankRes);
    out += buf;
  }
  return out;
}

TEST(SaveQueryReaderTest, RoundTripAndMainStream) {
  TempDir t;
  const std::string fn = t.Path("sq1.tmp");
  EXPECT_EQ(Save(fn, Ranked({{2, 1.234}, {9, 0.5}, {40, 0.25}})), 3);
  TSaveQueryReader r(fn, nullptr);
  // The expected position repeats the formula of Ranked for document 2, which comes to 7, so the
  // position has survived the trip through the file.
  EXPECT_EQ(r.CurrPos(), 2 * 10 % 7 + 1);
  EXPECT_EQ(IdsAndRanks(r), "2:1.234 9:0.5 40:0.25");
  // With a main stream only the shared ids 9 and 40 remain, and their ranks are the main stream's
  // 0.7 and 0.3, not the saved 0.5 and 0.25. Document 10 is in the main stream alone and is
  // dropped.
  TSaveQueryReader with_main(fn, Stream("m", Ranked({{9, 0.7}, {10, 0.1}, {40, 0.3}})));
  EXPECT_EQ(IdsAndRanks(with_main), "9:0.7 40:0.3");
  // First has to rewind the main stream along with the saved file; otherwise the second walk would
  // find the main stream already at its end.
  with_main.First();
  EXPECT_EQ(IdsAndRanks(with_main), "9:0.7 40:0.3");
}

TEST(SaveQueryReaderTest, DamagedFilesEndCleanly) {
  TempDir t;
  const std::string fn = t.Path("sq2.tmp");
  Save(fn, Ranked({{2, 1}, {300, 2}, {301, 3}}));
  std::string bytes;
  {
    core::TMemoryStream m;
    m.LoadFromFile(fn);
    bytes = m.Data();
  }
  struct Case {
    const char* name;
    std::string content;
    std::string expected;
  };
  std::string bigger_count = bytes;
  // Raises the low byte of the leading count from 3 to 9 and leaves the records as they are, so
  // the reader has to stop at the end of the data and not at the count.
  bigger_count[0] = 9;
  // The expected text is whatever could be read whole before the damage. The cut at 4 + 5 + 2
  // bytes keeps the 4-byte head, the 5 bytes of the first record and 2 bytes of the second, so
  // only document 2 comes out.
  const std::vector<Case> cases = {
      {"shorter than its head", bytes.substr(0, 3), ""},
      {"empty", "", ""},
      {"cut inside the second record", bytes.substr(0, 4 + 5 + 2), "2:1"},
      {"count beyond the records", bigger_count, "2:1 300:2 301:3"},
      {"whole", bytes, "2:1 300:2 301:3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::TMemoryStream(c.content).SaveToFile(fn);
    // The reader lives inside the loop body, so it is gone before the next case overwrites the
    // same file.
    TSaveQueryReader r(fn, nullptr);
    EXPECT_EQ(IdsAndRanks(r), c.expected);
  }
  TSaveQueryReader missing(t.Path("none.tmp"), nullptr);
  EXPECT_TRUE(missing.Eof());
}

TEST(SaveQueryReaderTest, NumberedPartsAreUnioned) {
  TempDir t;
  Save(t.Path("sq7.0.tmp"), Ranked({{1, 0.1}, {5, 0.5}}));
  Save(t.Path("sq7.1.tmp"), Ranked({{3, 0.3}, {5, 0.9}, {8, 0.8}}));
  // No sq7.tmp is written; the reader is assembled from sq7.0.tmp and sq7.1.tmp. Document 5 is in
  // both parts and keeps the rank 0.5 of part 0, not the 0.9 of part 1.
  auto u = GetSaveQueryReaderByFile(t.Path("sq7.tmp"), nullptr);
  EXPECT_EQ(IdsAndRanks(*u), "1:0.1 3:0.3 5:0.5 8:0.8");
  auto both = GetSaveQueryReaderByFile(t.Path("sq7.tmp"),
                                       Stream("m", Ranked({{3, 0.2}, {4, 1}, {8, 0.4}})));
  EXPECT_EQ(IdsAndRanks(*both), "3:0.2 8:0.4");
  // With neither the file nor any numbered part present the result is still a usable reader,
  // positioned at Eof, and not a null pointer.
  EXPECT_TRUE(GetSaveQueryReaderByFile(t.Path("sq8.tmp"), nullptr)->Eof());
  EXPECT_EQ(core::ChangeFileExt("/a.b/sq7.tmp", ".0.tmp"), "/a.b/sq7.0.tmp");
  // The only dot in this path belongs to the directory a.b, so it must not be taken for the start
  // of an extension; the new extension is appended instead.
  EXPECT_EQ(core::ChangeFileExt("/a.b/sq7", ".0.tmp"), "/a.b/sq7.0.tmp");
}

// The union's record is that of the input it took the document from, with
// the input's index; it stays put while the union walks the positions, and
// streams above the union read it as their own.
TEST(FeatDocsUnionTest, RecordsComeFromTheWinningInput) {
  // Builds new inputs on every call, because a union takes over the array it is given. The null in
  // the middle still occupies slot 1, so documents of the second stream report SearcherIndex 2.
  auto make = [] {
    TNearSearchResArr in;
    in.push_back(Stream("a", {{2, {{4}, {9}}, 0.5}, {5, {{1}}, 0.25}, {9, {{3}}, 0.75}}));
    in.push_back(nullptr);
    in.push_back(Stream("b", {{1, {{7}}, 0.125}, {5, {{2}, {6}}, 0.625}, {8, {{2}}, 0.375}}, 2));
    return in;
  };
  TFeatDocsUnion u(make(), 3, nullptr);
  std::string got;
  // First runs in the loop's step, so the second round starts from a rewound union and has to
  // repeat the first one exactly.
  for (int round = 0; round < 2; ++round, u.First()) {
    for (; !u.Eof(); u.Next(0)) {
      const TDocInfo* d = u.GetCurrDoc();
      // Ranks are cut to five characters, so 0.125000 reads 0.125; the ranks used have at most
      // three decimals and lose nothing.
      got += std::to_string(d->DocId) + "@" + std::to_string(d->SearcherIndex) + " r" +
             std::to_string(d->RankRes).substr(0, 5) + " f" +
             std::to_string(d->FromFeat.NewFeatId) + " p" + std::to_string(d->PosCnt) + ":";
      for (; u.HasPos(); u.NextPos()) got += std::to_string(u.CurrPos()) + ",";
      EXPECT_EQ(u.GetCurrDoc(), d);
      // Read after the position walk on purpose: MinWinPos must still be the first position.
      // Document 2 walks 4 and 9 and then prints 4.
      got += std::to_string(d->MinWinPos) + " ";
    }
    got += "| ";
  }
  // Document 5 of both inputs comes from the first.
  const std::string once =
      "1@2 r0.125 f2 p1:7,7 2@0 r0.500 f1 p2:4,9,4 5@0 r0.250 f1 p1:1,1 8@2 r0.375 f2 p1:2,2 "
      "9@0 r0.750 f1 p1:3,3 | ";
  EXPECT_EQ(got, once + once);
  // An operator and the top-N collector over the union.
  TNearSearchResArr ops;
  ops.push_back(std::make_unique<TFeatDocsUnion>(make(), 3, nullptr));
  ops.push_back(Stream("c", {{2, {{5}}, 1}, {8, {{1}}, 1}, {9, {{4}}, 1}}, 3));
  // The union holds 1, 2, 5, 8 and 9 and the other operand 2, 8 and 9, so the conjunction leaves
  // the latter three.
  TExec_OR node(0, std::move(ops), TExecType::etAnd, 0, TCalcParam{}, 0, 0, false);
  EXPECT_EQ(Ids(node), "2 8 9");
  TFeatDocsUnion u2(make(), 3, nullptr);
  int32_t full = 0;
  // Only two documents are kept, yet full counts all five that passed through. The kept ones come
  // out by falling rank: 9 with 0.75, then 2 with 0.5, both from slot 0.
  TTopDocs top(&u2, 2, 0, full, nullptr, nullptr);
  EXPECT_EQ(full, 5);
  EXPECT_EQ(top.GetCurrDoc()->SearcherIndex, 0);
  EXPECT_EQ(Ids(top), "9 2");
}

TEST(MinusDocsReaderTest, ReadsIdsAndToleratesASharedStream) {
  std::string data;
  // The last id, 2 to the power 40, does not fit in 32 bits, so a reader that narrowed ids would
  // fail the check further down.
  for (int64_t id : {int64_t{3}, int64_t{7}, int64_t{1} << 40})
    core::PutFixed64(&data, static_cast<uint64_t>(id));
  data += "xyz";  // a trailing piece shorter than an id
  core::TMemoryStream ms(data);
  TMinusDocsReader r(&ms, false);
  EXPECT_EQ(r.GetCurrDoc()->DocId, 3);
  EXPECT_EQ(r.GetCurrDoc()->RankRes, 99);
  ms.Seek(0, core::TSeekOrigin::soBeginning);  // someone else moved it
  // Next has to return to the reader's own place in the stream. Reading from wherever the stream
  // was left would start again from the first id.
  r.Next(0);
  EXPECT_EQ(r.GetCurrDoc()->DocId, 7);
  r.Next(0);
  EXPECT_EQ(r.GetCurrDoc()->DocId, 1LL << 40);
  r.Next(0);
  EXPECT_TRUE(r.Eof());
}

TEST(ListDocsReaderTest, ListAndFile) {
  auto* l = new core::TDocIdList;
  for (int64_t id : {4, 9, 12}) l->Add(id);
  TListDocsReader r(l, true);
  EXPECT_EQ(r.CurrPos(), 1);
  EXPECT_EQ(testing::Positions(r), "1");
  r.First();
  EXPECT_EQ(Ids(r), "4 9 12");
  TempDir t;
  // The list is still reachable through l because r, which was given it with true, lives until the
  // end of the test.
  l->SaveToFile(t.Path("ids.txt"));
  TListDocsReader from_file(t.Path("ids.txt"));
  EXPECT_EQ(Ids(from_file), "4 9 12");
  TListDocsReader missing(t.Path("none.txt"));
  EXPECT_TRUE(missing.Eof());
}

TEST(FilterParamTest, RanksAreRoundedToTwoDecimals) {
  struct Case {
    TFilterParamType type;
    double value;
    std::string expected;
  };
  // Only the comparison uses the rounded rank. 0.497 rounds to 0.50 and passes both limits of 0.5,
  // while 0.493 rounds to 0.49 and passes only the maximum. The rank handed on stays unrounded, so
  // 0.497 comes out as 0.497 and doubles to 0.994.
  const std::vector<Case> cases = {
      {TFilterParamType::fpMinRank, 0.5, "1:0.497 3:0.9"},
      {TFilterParamType::fpMaxRank, 0.5, "1:0.497 2:0.493"},
      {TFilterParamType::fpMultRank, 2, "1:0.994 2:0.986 3:1.8"},
      {TFilterParamType::fpChangeRank, 0.3, "1:0.3 2:0.3 3:0.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    TFilterParam f(c.type, c.value, Stream("t", Ranked({{1, 0.497}, {2, 0.493}, {3, 0.9}})));
    EXPECT_EQ(IdsAndRanks(f), c.expected);
  }
  // 0.25 and 0.5 are exact in binary, which allows plain equality. RankTFIDF shows the doubled
  // value while the sort key RankSrt keeps the original one.
  TFilterParam mult(TFilterParamType::fpMultRank, 2, Stream("t", Ranked({{1, 0.25}})));
  EXPECT_EQ(mult.GetCurrDoc()->RankTFIDF, 0.5);
  EXPECT_EQ(mult.GetCurrDoc()->RankSrt, 0.25);
  TFilterParam none(TFilterParamType::fpMinRank, 0, nullptr);
  EXPECT_TRUE(none.Eof());
}

TEST(IntersectReaderTest, FilterDocumentsWithMainData) {
  // The filter's documents have no occurrences, so the ranks and positions checked below can only
  // come from the main stream. Document 4 is missing from the filter, and 1 and 7 from the main
  // stream.
  TIntersectReader r(Stream("main", {{2, {{5}, {9}}, 0.7}, {4, {{1}}}, {6, {{3}}}}),
                     Stream("flt", {{1, {}}, {2, {}}, {6, {}}, {7, {}}}));
  ASSERT_FALSE(r.Eof());
  EXPECT_EQ(r.GetCurrDoc()->DocId, 2);
  EXPECT_EQ(r.GetCurrDoc()->RankRes, 0.7);
  EXPECT_EQ(testing::IdsWithPositions(r), "2:5,9 6:3");
  // The filter runs out at 2, before the main stream's only document 3, so the reader is at Eof as
  // soon as it is built.
  TIntersectReader empty(Stream("main", {{3, {{1}}}}), Stream("flt", {{1, {}}, {2, {}}}));
  EXPECT_TRUE(empty.Eof());
}

// Ids are stored as differences from the previous id, so records have to come in ascending order.
// Ids 1, 2, 4 and 9 are written as 1, 1, 2 and 5; the first is relative to 0.
std::string ClassTypeStream(std::vector<std::array<int64_t, 3>> recs) {
  std::string s;
  int64_t prev = 0;
  for (auto [id, cl, tp] : recs) {
    idx::PutPackInt(&s, id - prev);
    idx::PutPackInt32(&s, static_cast<int32_t>(cl));
    idx::PutPackInt32(&s, static_cast<int32_t>(tp));
    prev = id;
  }
  return s;
}

TEST(DocClassTypeTest, ClassesTypesAndMissingRecords) {
  const std::string cts = ClassTypeStream({{1, 5, 100}, {2, 6, 200}, {4, 5, 200}, {9, 7, 100}});
  auto inner = [] {
    return Stream("t", {{1, {{1}}}, {2, {{1}}}, {3, {{1}}}, {4, {{1}}}, {9, {{1}}}});
  };
  core::TIntegerList classes;
  classes.Add(5);
  classes.Add(7);
  {
    core::TMemoryStream ms(cts);
    // With true the list is matched against classes: 5 selects documents 1 and 4, and 7 selects 9.
    // The same list position with false, as in the next block, matches types.
    TDocClassType f(inner(), classes, &ms, true, false);
    EXPECT_EQ(Ids(f), "1 4 9");
    f.First();
    EXPECT_EQ(Ids(f), "1 4 9");
  }
  core::TIntegerList types;
  types.Add(200);
  {
    core::TMemoryStream ms(cts);
    TDocClassType f(inner(), types, &ms, false, false);
    EXPECT_EQ(Ids(f), "2 4");
  }
  {
    core::TMemoryStream ms(cts);
    // Without a list any document that has a record passes, whatever its class and type.
    TDocClassType f(inner(), &ms, false);
    EXPECT_EQ(Ids(f), "1 2 4 9");  // document 3 has no record
  }
  {
    core::TMemoryStream ms;
    TDocClassType f(inner(), &ms, false);
    EXPECT_TRUE(f.Eof());
  }
  {
    // The missing byte belongs to the type of document 9, so that record cannot be completed and
    // the document is treated as having none.
    core::TMemoryStream ms(cts.substr(0, cts.size() - 1));  // the last record cut short
    TDocClassType f(inner(), &ms, false);
    EXPECT_EQ(Ids(f), "1 2 4");
  }
}

TEST(DopIndexReaderTest, Conditions) {
  std::string ints;
  for (auto [id, v] : std::vector<std::pair<int64_t, int32_t>>{{1, 3}, {2, 5}, {3, 7}, {4, 5}}) {
    core::PutFixed64(&ints, static_cast<uint64_t>(id));
    core::PutFixed32(&ints, static_cast<uint32_t>(v));
  }
  struct Case {
    int32_t cond;
    std::string expected;
  };
  // The conditions compare the stored value with 5: 1 is less, 2 less or equal, 3 equal, 4 greater
  // or equal, 5 greater. Number 6 matches nothing. Documents 2 and 4 hold exactly 5 and tell the
  // strict forms from the inclusive ones.
  const std::vector<Case> cases = {{1, "1"},     {2, "1 2 4"}, {3, "2 4"},
                                   {4, "2 3 4"}, {5, "3"},     {6, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cond);
    core::TMemoryStream ms(ints);
    TDopIndexReader r(&ms, 'i', c.cond, "5");
    EXPECT_EQ(Ids(r), c.expected);
  }
  // Each record takes 12 bytes, 8 for the id and 4 for the value. Cutting 2 of the 48 leaves
  // document 4 with 10 bytes, so it is dropped although its value matches.
  core::TMemoryStream cut(ints.substr(0, ints.size() - 2));
  TDopIndexReader r(&cut, 'i', 3, "5");
  EXPECT_EQ(Ids(r), "2");
  EXPECT_EQ(r.NextPos(), false);

  std::string dates;
  core::PutFixed64(&dates, 1);
  core::PutFloat64(&dates, 45000.5);
  core::PutFixed64(&dates, 2);
  core::PutFloat64(&dates, 46000.0);
  core::TMemoryStream dm(dates);
  // Date records hold the day number as a double, with the time of day as its fraction. 45000.5
  // lies before 45366 and 46000 after it.
  TDopIndexReader before(&dm, 'd', 1, "15.03.2024");  // day 45366
  EXPECT_EQ(Ids(before), "1");
  std::string old_dates;
  core::PutFixed64(&old_dates, 5);
  // A value this far in the past is below the current moment on whatever day the test runs, so the
  // result does not depend on the clock.
  core::PutFloat64(&old_dates, 1000.5);
  core::TMemoryStream dm2(old_dates);
  TDopIndexReader bad_date(&dm2, 'd', 1, "not a date");  // compared with the moment of construction
  EXPECT_EQ(Ids(bad_date), "5");
  core::TMemoryStream dm3(dates);
  // The bound equals the value of document 1, and condition 4 is inclusive, so both documents
  // pass.
  TDopIndexReader f(&dm3, 'f', 4, "45000,5");
  EXPECT_EQ(Ids(f), "1 2");
}

// A value index file of kind "I" and the value forms of the posting stream.
TEST(FeatDocsValueTest, RangeAndList) {
  std::string file;
  const std::vector<std::pair<int64_t, int64_t>> values = {
      {1, 5}, {3, 12}, {4, 20}, {6, 21}, {8, 15}};
  for (auto [id, v] : values) file += idx::EncodeDopSingleRecord('I', id, {0, v, 40});
  // Gives each stream its own copy of the file. The stream is declared after ms and so is
  // destroyed before the data it reads.
  auto ids = [&](auto&& make) {
    core::TMemoryStream ms(file);
    auto s = make(&ms);
    return Ids(*s);
  };
  EXPECT_EQ(ids([](core::TStream* ms) {
              // Both ends of the range count: 20 in document 4 is kept, while 5 and 21 fall
              // outside. The same call with false, further down, lets all five documents through.
              return std::make_unique<TFeatDocs>(95, 0, 15, false, "I", ms, 10, 20, true, nullptr,
                                                 false, false);
            }),
            "3 4 8");
  EXPECT_EQ(ids([](core::TStream* ms) {
              return std::make_unique<TFeatDocs>(95, 0, 15, false, "I", ms, 10, 20, false, nullptr,
                                                 false, false);
            }),
            "1 3 4 6 8");
  // Values 5 and 21: count 2, deltas 5 and 16.
  EXPECT_EQ(ids([](core::TStream* ms) {
              // The list is written in hex, so its last byte 10 stands for 16, and 5 + 16 = 21.
              // Those two values belong to documents 1 and 6.
              return std::make_unique<TFeatDocs>(90, 0, 15, false, "I", ms, "020000000510", nullptr,
                                                 false, false);
            }),
            "1 6");
  auto* deleted = new core::TDocIdList;
  deleted->Add(4);
  EXPECT_EQ(ids([&](core::TStream* ms) {
              // The reader takes over the list, so this lambda may run only once; ids calls make a
              // single time. Document 4 is in range with its 20 and is removed by the list alone.
              return std::make_unique<TFeatDocs>(95, 0, 15, false, "I", ms, 10, 20, true,
                                                 std::make_unique<TListDocsReader>(deleted, true),
                                                 false, false);
            }),
            "3 8");
  core::TMemoryStream ms(file);
  TFeatDocs s(95, 0, 15, false, "I", &ms, 10, 20, true, nullptr, false, false);
  // The 40 written as the third field of each record comes back as a rank of 0.4. Value records
  // have no occurrences, hence the count of 0 beside a MinWinPos of 1.
  EXPECT_DOUBLE_EQ(s.GetCurrDoc()->RankRes, 0.4);
  EXPECT_EQ(s.GetCurrDoc()->PosCnt, 0);
  EXPECT_EQ(s.GetCurrDoc()->MinWinPos, 1);
  EXPECT_EQ(s.Describe(), "VALUES(95, range)");
  // A count beyond the list's bytes is refused.
  core::TMemoryStream ms2(file);
  // The list is checked during construction, so the exception comes before any document is asked
  // for.
  EXPECT_ANY_THROW(TFeatDocs(90, 0, 15, false, "I", &ms2, "0900000005", nullptr, false, false));
}

}  // namespace
}  // namespace search

namespace search {
namespace {

TEST(SetOrderRankTest, SortKeyFromValues) {
  std::string file;
  file += idx::EncodeDopSingleRecord('D', 2, {45000.25, 0, 0});
  file += idx::EncodeDopSingleRecord('D', 5, {45100.0, 0, 0});
  for (bool desc : {false, true}) {
    SCOPED_TRACE(desc);
    core::TMemoryStream ms(file);
    auto dr = std::make_unique<idx::TDopIndReader>(&ms, "D", nullptr);
    // Only RankSrt is replaced by the stored value, and RankRes passes through. Descending order
    // negates the key, which reverses the comparison: -45100 sorts below -45000.25.
    TSetOrderRank r(Stream("t", Ranked({{1, 0.1}, {2, 0.2}, {5, 0.5}})), std::move(dr), desc,
                    nullptr);
    std::string got;
    for (; !r.Eof(); r.Next(0)) {
      got += std::to_string(r.GetCurrDoc()->RankSrt) + "/" +
             std::to_string(r.GetCurrDoc()->RankRes) + " ";
    }
    // Document 1 has no value and keeps its own key, not negated.
    EXPECT_EQ(got, desc ? "0.100000/0.100000 -45000.250000/0.200000 -45100.000000/0.500000 "
                        : "0.100000/0.100000 45000.250000/0.200000 45100.000000/0.500000 ");
  }
}

}  // namespace
}  // namespace search
