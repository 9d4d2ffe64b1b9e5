// The ranks of lemmas and word forms in a built index: the occurrence runs
// keep none for these two types, so the postings and the per-document lists
// get them computed from the word's count in the document, the document's
// length, the batch's average length and the number of documents holding
// the word. A document the word fills ranks above one that mentions it
// once; both files carry the same byte; other types keep their own rank.
#include "builder/lem_slf_rank.h"

#include <gtest/gtest.h>

#include <map>

#include "builder/run_records_format.h"
#include "builder/tests/first_index_fixture.h"
#include "core/coding.h"
#include "core/stream.h"
#include "core/testing/temp_dir.h"
#include "index/common.h"
#include "index/feat_reader.h"
#include "index/page_format.h"
#include "index/stream_reader.h"

namespace builder {
namespace {

// A pre-index text of `words` words, all "FILLER" but the word at the
// positions given; every word a shift line.
std::string PreText(int words, const std::string& word, const std::vector<int>& at) {
  std::string shifts = "<shifts>\n", index = "<index>\n";
  for (int w = 1; w <= words; ++w) {
    shifts += std::to_string(w) + "\t" + std::to_string(w * 7) + "\n";
    const bool hit = std::find(at.begin(), at.end(), w) != at.end();
    const std::string name = hit ? word : "FILLER";
    index += "\tLEM\t" + name + "\t\t77\t" + std::to_string(w) + "|1|1\n";
    index += "\tSLF\t" + name + "S\t\t77\t" + std::to_string(w) + "|1|1\n";
  }
  // A keyword keeps the rank its line gives.
  index += "\tKEYWORD\tKEY\t\t42\t1|1|1\n";
  return shifts + "</shifts>\n" + index + "</index>\n";
}

class LemSlfRankTest : public test_util::FirstIndexFixture {
 protected:
  struct TDocSpec {
    int64_t id;
    int words;
    std::vector<int> at;  // positions of DOM
  };
  // doc 1: DOM fills 4 of 5 words; doc 2: once in 5; doc 3: once in 50;
  // doc 4: three times in 50; doc 5: no DOM.
  const std::vector<TDocSpec> docs_ = {
      {1, 5, {1, 2, 3, 4}}, {2, 5, {3}}, {3, 50, {10}}, {4, 50, {5, 20, 40}}, {5, 20, {}}};

  void Build(std::initializer_list<const char*> settings) {
    Open(settings);
    Begin();
    for (const TDocSpec& d : docs_) {
      fi_->AddDoc(0, d.id, 0);
      fi_->SetLastDocNamePath("doc" + std::to_string(d.id), "folder");
      fi_->ProcPreFileStr(d.id, PreText(d.words, "DOM", d.at), fi_->ManualThesItems(), 0, 0);
    }
    fi_->SaveFeats("");
    fi_->EndPass();
    fi_->SetNewFeatIdLocalNew();
    fi_->IndexFeatCount = fi_->SortFeatFile();
    fi_->SortDocFile();
    fi_->SortDopIndexFile();
    fi_->SortPosFile();
    fi_->SortSentFile();
  }

  // name -> doc -> rank byte, from the postings of types 10, 30 and 70.
  std::map<std::string, std::map<int64_t, int>> PostingRanks() {
    std::map<std::string, std::map<int64_t, int>> out;
    idx::TFeatReader r(dir_ / "idx_feats.dat", 0, 1 << 16);
    core::TFileStream post(dir_ / "idx_feat_docs.dat", core::fmOpenRead);
    for (; !r.Eof(); r.Next()) {
      const int t = r.Current().FeatType;
      if (t != 10 && t != 30 && t != 70) continue;
      const idx::TFeatPLF& plf = r.PLF(0);
      idx::TStreamReader rd(idx::TDataAction::daRead, &post, plf.DocFirstPos, plf.Len, 2, 0,
                            1 << 12);
      for (int32_t d = 0; d < plf.DocCount; ++d) {
        const idx::TDocFeatInfo2 e = rd.ReadDocFeatInfo2(true, true);
        for (int32_t o = 0; o < e.PosCnt; ++o) rd.ReadDocPosSentLen(true, t != 10 && t != 30);
        out[std::to_string(t) + ":" + r.Name()][e.DocId] = e.Rank;
      }
    }
    return out;
  }

  // (type, id) -> name, from the feature index.
  std::map<std::pair<int, int>, std::string> FeatNames() {
    std::map<std::pair<int, int>, std::string> out;
    idx::TFeatReader r(dir_ / "idx_feats.dat", 0, 1 << 16);
    for (; !r.Eof(); r.Next()) out[{r.Current().FeatType, r.Current().NewFeatId}] = r.Name();
    return out;
  }

  // name -> doc -> rank byte, from the per-document feature lists.
  std::map<std::string, std::map<int64_t, int>> DocListRanks() {
    std::map<std::string, std::map<int64_t, int>> out;
    const auto names = FeatNames();
    core::TFileStream docs(dir_ / "idx_docs.dat", core::fmOpenRead);
    const idx::TDocsHeader h = idx::ReadDocsHeader(docs, "idx_docs.dat");
    idx::TDocPage page;
    auto decode = [&](const std::string& body, int32_t n) {
      return idx::DecodeDocPageBody(body, n, h.ZoneCount);
    };
    std::vector<int32_t> conf(32001, 15);
    conf[10] = conf[30] = 7;
    core::TFileStream data(dir_ / "idx_docs_data.dat", core::fmOpenRead);
    while (idx::ReadNextFilledPage(docs, decode, &page)) {
      for (const idx::TDocPageRecord& rec : page.Records) {
        const idx::TDocPLF& z = rec.Zones[0];
        idx::TStreamReader rd(idx::TDataAction::daRead, &data, z.DocSentPos, z.Len, 2, 0, 1 << 12);
        for (int f = 0; f < z.DocSentCount; ++f) {
          const idx::TDocSentFeat1 e = rd.ReadDocSentFeat1(conf);
          for (int k = 0; k < e.PosCount; ++k)
            rd.ReadDocSentFeat2(true, (conf[e.FeatType] & 8) != 0);
          const auto it = names.find({e.FeatType, e.FeatId});
          out[std::to_string(e.FeatType) + ":" + (it == names.end() ? "?" : it->second)]
             [rec.Doc.DocId] = e.Rank;
        }
      }
    }
    return out;
  }
};

TEST_F(LemSlfRankTest, RanksFollowTheWordsShareOfTheDocument) {
  Build({"SaveDocDateLoad=FALSE"});
  const auto post = PostingRanks();
  const std::map<int64_t, int>& dom = post.at("10:DOM");
  ASSERT_EQ(dom.size(), 4u);
  // The formula: 4 documents hold DOM, the average length is 26 words.
  const int32_t avg = (5 + 5 + 50 + 50 + 20 + 2) / 5;
  for (const TDocSpec& d : docs_) {
    if (d.at.empty()) continue;
    SCOPED_TRACE(d.id);
    EXPECT_EQ(dom.at(d.id),
              idx::GetDocRank(10, static_cast<int32_t>(d.at.size()), avg, avg, 4, d.words, 0));
  }
  EXPECT_GT(dom.at(1), dom.at(2));  // fills the document vs. once in it
  EXPECT_GT(dom.at(2), dom.at(3));  // once in a short vs. once in a long one
  EXPECT_GT(dom.at(4), dom.at(3));  // three times vs. once in documents alike
  // Word forms are ranked the same way; a keyword keeps its line's rank.
  EXPECT_EQ(post.at("30:DOMS"), dom);
  EXPECT_EQ(post.at("70:KEY").at(3), 42);
  // The per-document lists carry the bytes the postings carry.
  const auto lists = DocListRanks();
  for (const char* name : {"10:DOM", "10:FILLER", "30:DOMS", "70:KEY"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(lists.at(name), post.at(name));
  }
}

TEST_F(LemSlfRankTest, WithoutRecalculationEveryWordRanks99) {
  Build({"SaveDocDateLoad=FALSE", "RecalcLemSlfRank=FALSE"});
  const auto post = PostingRanks();
  for (const auto& [doc, rank] : post.at("10:DOM")) EXPECT_EQ(rank, 99) << doc;
  EXPECT_EQ(DocListRanks().at("30:DOMS"), post.at("30:DOMS"));
}

TEST(LemSlfRankUnit, AverageAndUnknownLengths) {
  TLemSlfRank r(true, -1, -1, 1);  // no document list: lengths unknown
  r.CountDoc(0, 10, 7);
  r.CountDoc(0, 10, 7);
  r.CountDoc(0, 20, 7);  // not counted: another type
  EXPECT_EQ(r.DocCount(0, 10, 7), 2);
  EXPECT_EQ(r.DocCount(0, 20, 7), 0);
  idx::TFeatPosInfo first{};
  first.FeatType = 10;
  first.FeatId = 7;
  first.DocId = 1;
  first.Rank = 0;
  // An unknown length counts as the average one.
  EXPECT_EQ(r.Rank(0, first, 3), idx::GetDocRank(10, 3, 1, 1, 2, 1, 0));
  first.FeatType = 70;
  first.Rank = 42;
  EXPECT_EQ(r.Rank(0, first, 3), 42);
  EXPECT_EQ(TLemSlfRank(false, -1, -1, 1).Rank(0, {.FeatType = 30}, 1), 99);
}

// Document lengths are looked up by id, whether the ids lie close together
// (a direct table) or far apart (a search); a missing id counts as average.
TEST(LemSlfRankUnit, LengthsOfDenseAndSparseIds) {
  struct TCase {
    std::vector<int64_t> ids;
    int64_t missing;
  };
  for (const TCase& c : {TCase{{3, 4, 5, 7}, 6}, TCase{{3, 1000000, 5000000, 90000000000}, 4}}) {
    core::testing::TempDir dir;
    const std::vector<int32_t> lengths = {10, 200, 30, 4000};
    std::string bytes;
    core::PutFixed32(&bytes, static_cast<uint32_t>(c.ids.size()));
    for (size_t i = 0; i < c.ids.size(); ++i) {
      EncodeDoc2(idx::TDoc2{.DocId = c.ids[i]}, &bytes);
      core::PutFixed32(&bytes, static_cast<uint32_t>(lengths[i]));
    }
    const std::string path = dir / "idx_docs.tmp";
    core::testing::WriteFile(path, bytes);
    TLemSlfRank r(true, -1, -1, 1);
    r.LoadDocLengths(path);
    r.SetDocCount(0, 10, 7, 2);
    const int32_t avg = (10 + 200 + 30 + 4000 + 2) / 4;
    idx::TFeatPosInfo first{};
    first.FeatType = 10;
    first.FeatId = 7;
    // The rank in parts, as the list writers take it: the same byte.
    auto parts = [&](const idx::TFeatPosInfo& f) {
      return r.Rank(0, f, 3, r.RankDocs(0, f.FeatType, f.FeatId), r.RankLength(0, f.DocId));
    };
    for (size_t i = 0; i < c.ids.size(); ++i) {
      first.DocId = c.ids[i];
      EXPECT_EQ(r.Rank(0, first, 3), idx::GetDocRank(10, 3, avg, avg, 2, lengths[i], 0))
          << c.ids[i];
      EXPECT_EQ(parts(first), r.Rank(0, first, 3)) << c.ids[i];
    }
    first.DocId = c.missing;
    EXPECT_EQ(r.Rank(0, first, 3), idx::GetDocRank(10, 3, avg, avg, 2, avg, 0));
    EXPECT_EQ(parts(first), r.Rank(0, first, 3));
    // A word no document was counted for ranks as one in a single document.
    first.FeatId = 8;
    EXPECT_EQ(parts(first), idx::GetDocRank(10, 3, avg, avg, 1, avg, 0));
  }
}

// With the document list loaded the counts' logarithms come from a table:
// every rank is still the formula's own, for each count of documents up to
// past the table's end, short and long documents, few and many
// occurrences, lemmas and forms.
TEST(LemSlfRankUnit, RanksFromTheTableAreTheFormulas) {
  core::testing::TempDir dir;
  std::string bytes;
  constexpr int kDocs = 300;
  core::PutFixed32(&bytes, kDocs);
  int64_t sum = 0;
  for (int i = 1; i <= kDocs; ++i) {
    EncodeDoc2(idx::TDoc2{.DocId = i}, &bytes);
    core::PutFixed32(&bytes, static_cast<uint32_t>(i * 7 % 1000 + 1));
    sum += i * 7 % 1000 + 1;
  }
  const std::string path = dir / "idx_docs.tmp";
  core::testing::WriteFile(path, bytes);
  const int32_t avg = static_cast<int32_t>((sum + kDocs / 2) / kDocs);
  for (const int32_t avg_setting : {-1, 37}) {
    TLemSlfRank r(true, avg_setting, avg_setting, 1);
    r.LoadDocLengths(path);
    const int32_t a = avg_setting > 0 ? avg_setting : avg;
    for (const uint16_t type : {uint16_t{10}, uint16_t{30}})
      for (int32_t docs = 1; docs <= 2 * kDocs + 50; ++docs)
        for (const int32_t length : {1, 5, 300, 1000, 100000})
          for (const int32_t occurrences : {1, 2, 9, 400}) {
            idx::TFeatPosInfo first{};
            first.FeatType = type;
            ASSERT_EQ(r.Rank(0, first, occurrences, docs, length),
                      idx::GetDocRank(type, occurrences, a, a, docs, length, 0))
                << type << " " << docs << " " << length << " " << occurrences;
          }
  }
}

// The document parts worked out as the lengths are read give each rank the
// formula gives: every document of two zones (lengths known and unknown)
// and one outside the batch, counts up to past the parts kept, counts of
// documents up to past the logarithms' table, lemma and form averages set
// apart; other types keep their rank and without recalculation all are 99.
TEST(LemSlfRankUnit, DocumentPartsGiveTheFormulasRanks) {
  core::testing::TempDir dir;
  std::string bytes;
  constexpr int kDocs = 40;
  core::PutFixed32(&bytes, kDocs);
  int64_t sum[2] = {0, 0}, with[2] = {0, 0};
  for (int i = 1; i <= kDocs; ++i) {
    EncodeDoc2(idx::TDoc2{.DocId = 10 * i}, &bytes);
    for (int z = 0; z < 2; ++z) {
      const int len = (i + z) % 7 == 0 ? 0 : (i * 37 + z * 11) % 900 + 1;
      core::PutFixed32(&bytes, static_cast<uint32_t>(len));
      sum[z] += len;
      with[z] += len > 0;
    }
  }
  const std::string path = dir / "idx_docs.tmp";
  core::testing::WriteFile(path, bytes);
  struct TCase {
    int32_t avg_lem, avg_word;
  } cases[] = {{-1, -1}, {37, -1}, {-1, 5}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.avg_lem) + " " + std::to_string(c.avg_word));
    TLemSlfRank r(true, c.avg_lem, c.avg_word, 2);
    r.LoadDocLengths(path);
    for (int32_t z = 0; z < 2; ++z) {
      const auto avg = static_cast<int32_t>((sum[z] + with[z] / 2) / with[z]);
      const int32_t lem = c.avg_lem > 0 ? c.avg_lem : avg;
      const int32_t word = c.avg_word > 0 ? c.avg_word : avg;
      for (int64_t id = 5; id <= 10 * kDocs + 5; id += 5) {
        const TLemSlfRank::TDocRank doc = r.DocRank(z, id);
        const int32_t length = r.RankLength(z, id);
        ASSERT_EQ(doc.Length, length) << z << " " << id;
        for (const uint16_t type : {uint16_t{10}, uint16_t{30}, uint16_t{70}})
          for (int32_t docs = 1; docs <= 2 * kDocs + 4; docs += 3)
            for (int32_t occurrences = 1; occurrences <= TLemSlfRank::kPartCounts + 2;
                 ++occurrences) {
              idx::TFeatPosInfo first{};
              first.FeatType = type;
              first.DocId = id;
              first.Rank = 42;
              ASSERT_EQ(r.Rank(z, first, occurrences, docs, doc),
                        idx::GetDocRank(type, occurrences, lem, word, docs, length, 42))
                  << z << " " << id << " " << type << " " << docs << " " << occurrences;
            }
      }
    }
  }
  TLemSlfRank off(false, -1, -1, 2);
  off.LoadDocLengths(path);
  EXPECT_EQ(off.DocRank(0, 10).Parts, nullptr);  // none kept
  idx::TFeatPosInfo first{};
  first.FeatType = 30;
  first.DocId = 10;
  EXPECT_EQ(off.Rank(0, first, 1, 3, off.DocRank(0, 10)), 99);
  EXPECT_EQ(off.Rank(5, first, 1, 3, off.DocRank(5, 10)), 99);  // no such zone
}

}  // namespace
}  // namespace builder
