// The historical note over a small dated collection of real Russian text:
// the entries newest first with their merges, the date delta, clustering
// through a stub clusterizer, the answers when nothing can be searched, and
// the grouping of many dates against a plain model. Every answer is read
// back by python3's JSON parser.
#include "analytics/historical_note.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "analytics/tests/sample_coll.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/string_list.h"

namespace analytics {
namespace {

using core::Cp;
using testing::SampleColl;

// Runs the script over the UTF-8 text through /usr/bin/python3.
std::string Python(const std::string& script, const std::string& input) {
  core::testing::TempDir d;
  const std::string in = d.Write("in.txt", input);
  const std::string py = d.Write("p.py", script);
  std::string out;
  if (FILE* f = popen(("/usr/bin/python3 " + py + " " + in + " 2>&1").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

// The note as python reads it: the counts, then one line per item with
// its id, near documents and cluster members.
constexpr char kSummary[] =
    "import json,sys\n"
    "o=json.load(open(sys.argv[1],encoding='utf-8'))\n"
    "print(o['count'], o['find_full_count'], o['before_clust_doc_count'],"
    " repr(o['build_info:']))\n"
    "for i in o['items']:\n"
    "  print(i['doc_id'], i['near_docs'] or '-', i['clust_dcnt'], i['clust_docs'] or '-')\n";

// Near documents without their ranks: "2=0.43" -> "2".
std::string Ids(std::string s) {
  std::string out;
  bool skip = false;
  for (char c : s) {
    if (c == '=') skip = true;
    if (c == ',' || c == ' ' || c == '\n') skip = false;
    if (!skip) out += c;
  }
  return out;
}

class HistoricalNoteTest : public ::testing::Test {
 protected:
  // Seven documents with the word "новость", one without it; dates by id.
  static void SetUpTestSuite() {
    files_ = new core::testing::TempDir;
    const char* texts[] = {
        "Новость о выборах в городе. Кандидаты и избиратели.",
        "Ещё одна новость о выборах: итоги голосования.",
        "Новость о погоде: снег и мороз в городе.",
        "Новость о футболе: матч закончился вничью.",
        "Новость о футболе: болельщики довольны матчем.",
        "Новость о театре: премьера спектакля.",
        "Новость без даты: о ней нечего сказать.",
        "Совсем другой текст о реке и лесе.",
    };
    std::vector<std::string> files;
    for (size_t i = 0; i < std::size(texts); ++i)
      files.push_back(files_->Write("d" + std::to_string(i + 1) + ".txt", Cp(texts[i])));
    coll_ = new SampleColl(SampleColl::TOwnFiles{}, files, [](int64_t id) -> core::TDateTime {
      switch (id) {
        case 1:
          return core::EncodeDateTime(2020, 1, 10, 10, 0, 0, 0);
        case 2:
          return core::EncodeDateTime(2020, 1, 10, 18, 0, 0, 0);
        case 3:
          return core::EncodeDateTime(2020, 1, 12, 12, 0, 0, 0);
        case 4:
        case 5:
          return core::EncodeDateTime(2020, 1, 15, 9, 0, 0, 0);
        case 6:
          return core::EncodeDateTime(2020, 1, 20, 8, 0, 0, 0);
        default:
          return 0;  // no date
      }
    });
  }
  static void TearDownTestSuite() {
    delete coll_;
    delete files_;
  }
  void SetUp() override { ns_ = coll_->Open({"DocDateFeatTypes=DT", "DocZglField=TITLE"}); }

  std::string Note(const std::vector<std::string>& lines, const reports::TClustSlProc& clp = {}) {
    core::TStringList p;
    for (const auto& l : lines) p.Add(l);
    return HistoricalNote(*ns_, p, coll_->Translator(*ns_), clp);
  }
  static std::string Read(const std::string& note) {
    return Python(kSummary, core::AnsiToUtf8(note));
  }

  static core::testing::TempDir* files_;
  static SampleColl* coll_;
  std::unique_ptr<collection::TManyNearSearcher> ns_;
};
core::testing::TempDir* HistoricalNoteTest::files_;
SampleColl* HistoricalNoteTest::coll_;

const std::string kReq = Cp("req=/LEM=\"новость\"");

TEST_F(HistoricalNoteTest, EntriesNewestFirstWithMerges) {
  struct Case {
    std::string delta;
    std::string want;
  } cases[] = {
      // 10:00 and 18:00 of one day make one entry; an equal date merges.
      {"", "4 6 -1 ''\n6 - 0 -\n4 5 0 -\n3 - 0 -\n1 2 0 -\n"},
      {"date_delta=0.1", "5 6 -1 ''\n6 - 0 -\n4 5 0 -\n3 - 0 -\n2 - 0 -\n1 - 0 -\n"},
      {"date_delta=0,1", "5 6 -1 ''\n6 - 0 -\n4 5 0 -\n3 - 0 -\n2 - 0 -\n1 - 0 -\n"},
      // Wide intervals: the first document takes in every one it overlaps.
      {"date_delta=3", "2 6 -1 ''\n6 - 0 -\n1 2,3,4,5 0 -\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delta);
    const std::string note = Note({kReq, c.delta});
    EXPECT_EQ(c.want, Ids(Read(note))) << note;
  }
}

TEST_F(HistoricalNoteTest, CyrillicRequestAsDecodedOnceAndItsFeatures) {
  const std::string note = Note({kReq, "n_first_pos=50"});
  const std::string read = Python(
      "import json,sys\n"
      "o=json.load(open(sys.argv[1],encoding='utf-8'))\n"
      "print(o['req']); print(o['req_feats'].split('=')[1]); print(o['req_other']=='')\n"
      "i=o['items'][0]\n"
      "print(float(i['rank']) > 0, i['title'], i['date'])\n"
      "print('<b' in i['fragment'] or 'spn' in i['fragment'], i['text'][:7])\n",
      core::AnsiToUtf8(note));
  EXPECT_EQ(
      "ВНАЧАЛЕ50(/LEM=\"новость\")\nновость\nTrue\n"
      "True d6.txt 20.01.2020 08:00:00\nTrue Новость\n",
      read)
      << note;
}

TEST_F(HistoricalNoteTest, NothingSearchableIsAnObjectWithTheReason) {
  struct Case {
    std::vector<std::string> ini, params;
    std::string want;
  } cases[] = {
      {{}, {kReq}, "0 0 -1 'DateFeatType not defined!\\n'\n"},
      {{"DocDateFeatTypes=DT"},
       {kReq, "date_feat_type=NOPE"},
       "0 0 -1 'DateFeatType not defined!\\n'\n"},
      {{"DocDateFeatTypes=DT"}, {"doc_ids=999"}, "0 0 -1 'Create empty SimilarDoc request!\\n'\n"},
      {{"DocDateFeatTypes=DT"},
       {"doc_ids=-1", "clust=1"},
       "0 0 0 'Create empty SimilarDoc request!\\n'\n"},
      {{},
       {"doc_ids=1", "lem_max_cnt=0", "max_cnt=0"},
       "0 0 -1 'DateFeatType not defined!\\nCreate empty SimilarDoc request!\\n'\n"},
      // Found, but no dated document.
      {{"DocDateFeatTypes=DT"}, {Cp("req=/LEM=\"реке\"")}, "0 0 -1 ''\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params[0]);
    ns_ = coll_->Open(c.ini);
    EXPECT_EQ(c.want, Read(Note(c.params)));
  }
}

TEST_F(HistoricalNoteTest, SimilarRequestOfADocumentWhenNoReqIsGiven) {
  const std::string note = Note({"doc_ids=4", "lem_max_cnt=3", "soft_or_coef=0.9"});
  const std::string read = Python(
      "import json,sys\n"
      "o=json.load(open(sys.argv[1],encoding='utf-8'))\n"
      "print(o['req'].count('/LEM='), o['count']>0, [i['doc_id'] for i in o['items']]"
      "+[i['near_docs'] for i in o['items']])\n",
      core::AnsiToUtf8(note));
  EXPECT_EQ(0u, read.find("3 True ")) << read;
  EXPECT_NE(std::string::npos, read.find("'4'")) << read;
}

TEST_F(HistoricalNoteTest, ClusterLeadersCarryTheirMembers) {
  std::string request;
  const reports::TClustSlProc clp = [&](const core::TStringList& in, core::TStringList* out,
                                        int32_t) {
    request = in.Text();
    // Entries in date order: 1 (with 2), 3, 4 (with 5), 6; the clusterizer
    // numbers them from 1. Entry 4 stays out of every cluster.
    out->SetText(
        "<clusters>\n<cluster id=\"1\">\n<doc id=\"4\" weight=\"100\">\n"
        "<doc id=\"2\" weight=\"80\">\n<doc id=\"1\" weight=\"60\">\n</cluster>\n</clusters>\n");
    return 0;
  };
  const std::string note = Note({kReq, "clust=1"}, clp);
  EXPECT_EQ("1 6 4 ''\n6 - 2 3,1\n", Ids(Read(note))) << note;
  EXPECT_NE(std::string::npos, note.find("\"clust_docs\":\"3=80,1=60\"")) << note;
  EXPECT_NE(std::string::npos, request.find(Cp("театре"))) << request;
  // A clusterizer that does not answer fails the note.
  EXPECT_THROW(Note({kReq, "clust=1"},
                    [](const core::TStringList&, core::TStringList*, int32_t) { return -3; }),
               std::exception);
}

// The grouping against a direct model: every document merges into an
// entry it overlaps (the later of two first), or opens one; dates equal to
// an entry's begin merge too.
TEST(GroupHistDocs, MatchesAPlainModelOnRandomDates) {
  std::mt19937 rng(7);
  for (int round = 0; round < 30; ++round) {
    std::vector<THistDoc> docs;
    const int n = 1 + round * 7;
    for (int i = 0; i < n; ++i)
      docs.push_back({i + 1, 43000 + static_cast<double>(rng() % 40) / 4, (rng() % 100) / 100.0});
    const double delta = (round % 4) * 0.25;
    const std::vector<THistEntry> got = GroupHistDocs(docs, delta);
    std::vector<THistEntry> model;
    for (const THistDoc& d : docs) {
      const double b = d.Date - delta, e = d.Date + delta;
      size_t k = 0;
      while (k < model.size() && model[k].BegDate < b) ++k;
      auto hit = [&](size_t j) {
        return j < model.size() &&
               (model[j].BegDate == b || (model[j].BegDate <= e && model[j].EndDate > b));
      };
      THistEntry* into = hit(k) ? &model[k] : k > 0 && hit(k - 1) ? &model[k - 1] : nullptr;
      if (into) {
        into->DocsNear += (into->DocsNear.empty() ? "" : ",") + std::to_string(d.DocId);
        continue;
      }
      THistEntry x{b, e, d.DocId, 0, ""};
      model.insert(model.begin() + static_cast<long>(k), x);
    }
    ASSERT_EQ(model.size(), got.size());
    size_t merged = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(model[i].DocId, got[i].DocId);
      EXPECT_EQ(model[i].BegDate, got[i].BegDate);
      EXPECT_EQ(model[i].DocsNear, Ids(got[i].DocsNear));
      merged += got[i].DocsNear.empty()
                    ? 0
                    : std::count(got[i].DocsNear.begin(), got[i].DocsNear.end(), ',') + 1;
    }
    EXPECT_EQ(docs.size(), got.size() + merged);
  }
}

}  // namespace
}  // namespace analytics
