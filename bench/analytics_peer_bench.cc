// The feature list by mask, the informers, the group-by report and the
// calendar against Xapian on the same documents of the shared peer corpus:
//   analytics_peer_bench WORK_DIR FILES_DIR [DOCS [PARTS]]
// FILES_DIR holds the corpus as one .txt a document (peer_corpus.py
// --files); the first DOCS (100,000) in name order get ids 1..DOCS. The
// first run writes WORK_DIR/main (the test index writer's words, a date and
// a source value index, the feature-name index) and WORK_DIR/xapian (the same
// words as terms, the day in value slot 0 and the source in slot 1); later
// runs reuse both. Every figure is the best of three runs of each side, with
// the counts of the two sides checked against each other. PARTS, when given,
// names the parts to run, comma-separated: mask, informer, values, group,
// calendar (the informers of 10^5 documents take minutes on Xapian's side).
#include <xapian.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "analytics/feat_docs.h"
#include "analytics/group_by.h"
#include "analytics/informer.h"
#include "bench/bench_timing.h"
#include "bench/best_of.h"
#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "index/dop_ind_format.h"
#include "index/feat_find_index.h"
#include "index/feat_name_format.h"
#include "index/feat_name_writer.h"
#include "index/index_dir.h"
#include "index/testing/test_index_writer.h"
#include "reports/feat_by_mask.h"
#include "search/near_search_res.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kWordType = idx::test_support::kTestWordFeatType;
constexpr int32_t kDateType = 61, kSrcType = 63;
constexpr Xapian::valueno kDaySlot = 0, kSrcSlot = 1;

// Ten years of days, an hour each, spread over the ids.
core::TDateTime DateOf(int64_t id) {
  return core::EncodeDateTime(2015, 1, 1, static_cast<int>(id % 24), 0, 0, 0) +
         static_cast<double>(id * 7919 % 3650);
}
std::string DayOf(int64_t id) { return core::FormatDateTime("yyyy.mm.dd", DateOf(id)); }
int32_t SourceOf(int64_t id) { return static_cast<int32_t>(id * 31 % 500); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Report(const char* what, double ours, double peer) {
  std::printf("%-52s ours %9.3f ms  xapian %9.3f ms  ratio %6.2f\n", what, ours * 1e3, peer * 1e3,
              peer > 0 ? ours / peer : 0.0);
}

void Build(const std::string& work, const std::vector<std::string>& files) {
  const std::string folder = work + "/main/IDX_0";
  idx::test_support::TTestIndexRecord rec;
  double t0 = bench::NowSeconds();
  idx::test_support::WriteTestIndex(folder, files, rec);
  std::string dates, srcs;
  int64_t prev = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const int64_t id = static_cast<int64_t>(i) + 1;
    idx::TDopValue d;
    d.F = DateOf(id);
    d.Rank = 1;
    dates += idx::EncodeDopSingleRecord('D', id, d);
    idx::TDopValue s;
    s.I = SourceOf(id);
    s.Rank = 1;
    srcs += idx::EncodeDopMultiBlock('I', id - prev, {s});
    prev = id;
  }
  core::TStringList descr;
  descr.LoadFromFile(folder + "/idx_descr.txt");
  descr.Add("FEAT_TYPE=61,DT,D");
  descr.Add("FEAT_TYPE=63,SRC,MI");
  descr.SaveToFile(folder + "/idx_descr.txt");
  std::ofstream(folder + "/" + idx::DopIndFileName(kDateType), std::ios::binary) << dates;
  std::ofstream(folder + "/" + idx::DopIndFileName(kSrcType), std::ios::binary) << srcs;
  const std::string feats = work + "/main/FEATS";
  fs::create_directories(feats + "/g1");
  {
    std::map<std::string, int32_t> upper;
    for (const auto& [w, id] : rec.Ids) upper[core::AnsiUpperCaseN(w)] = id;
    idx::TFeatNameFileWriter w(feats + "/g1/" + idx::kFeatIdxNameFile, false);
    for (const auto& [name, id] : upper) w.Add(kWordType, id, name);
    w.Finish(feats + "/g1/feat_idx_name.spg");
  }
  std::ofstream(feats + "/" + idx::ReadyDataFile) << "LAST=g1\nMANUAL=0\n";
  fs::create_directories(work + "/prog/BROMMEL");
  std::printf("ours: %zu documents, %zu words written in %.1f s\n", files.size(), rec.Ids.size(),
              bench::NowSeconds() - t0);

  t0 = bench::NowSeconds();
  Xapian::WritableDatabase db(work + "/xapian", Xapian::DB_CREATE_OR_OVERWRITE);
  for (size_t i = 0; i < files.size(); ++i) {
    const auto id = static_cast<Xapian::docid>(i + 1);
    Xapian::Document doc;
    for (const auto& w : idx::test_support::SplitTestText(ReadAll(files[i]))) doc.add_term(w.Word);
    doc.add_value(kDaySlot, DayOf(id));
    doc.add_value(kSrcSlot, std::to_string(SourceOf(id)));
    db.replace_document(id, doc);
  }
  db.commit();
  std::printf("xapian: the same documents in %.1f s\n", bench::NowSeconds() - t0);
}

// The two-letter Cyrillic prefix with the most terms, and a word held by
// about target documents.
void PickTerms(Xapian::Database& db, Xapian::doccount target, std::string& prefix,
               std::string& word) {
  std::map<std::string, int> by_prefix;
  Xapian::doccount best = 0;
  for (auto it = db.allterms_begin(); it != db.allterms_end(); ++it) {
    const std::string t = *it;
    if (t.size() >= 2 && static_cast<unsigned char>(t[0]) >= 0xE0 &&
        static_cast<unsigned char>(t[1]) >= 0xE0)
      ++by_prefix[t.substr(0, 2)];
    const Xapian::doccount tf = it.get_termfreq();
    const auto diff = [target](Xapian::doccount n) { return n > target ? n - target : target - n; };
    if (word.empty() || diff(tf) < diff(best)) {
      word = t;
      best = tf;
    }
  }
  int most = 0;
  for (const auto& [p, n] : by_prefix)
    if (n > most) {
      most = n;
      prefix = p;
    }
}

// Counts of a value slot over the documents of a query.
std::map<std::string, Xapian::doccount> SpyCounts(Xapian::Database& db, const Xapian::Query& q,
                                                  Xapian::valueno slot) {
  Xapian::Enquire enq(db);
  enq.set_query(q);
  Xapian::ValueCountMatchSpy spy(slot);
  enq.add_matchspy(&spy);
  enq.get_mset(0, 0, db.get_doccount());
  std::map<std::string, Xapian::doccount> out;
  for (auto it = spy.values_begin(); it != spy.values_end(); ++it) out[*it] = it.get_termfreq();
  return out;
}

int64_t SumOf(const std::map<std::string, Xapian::doccount>& m) {
  int64_t n = 0;
  for (const auto& [k, v] : m) n += v;
  return n;
}

// The groups of a group-by answer and the sum of their counts.
std::pair<int64_t, int64_t> Groups(const std::string& xml) {
  static const std::regex re("<item name=\"[^\"]*\" cnt=\"(\\d+)\"");
  int64_t n = 0, sum = 0;
  for (std::sregex_iterator it(xml.begin(), xml.end(), re), end; it != end; ++it, ++n)
    sum += std::stoll((*it)[1]);
  return {n, sum};
}

// The feature list by mask: 500 names of a prefix with their document
// counts, as the XML list, against the first 500 terms of the prefix with
// their term frequencies; prefix in lower case.
void MaskList(collection::TManyNearSearcher& ns, Xapian::Database& db, const std::string& prefix,
              const char* what, bool check_freq = true) {
  reports::TFeatByMaskArgs a;
  a.FT = kWordType;
  a.Mask = core::AnsiUpperCaseN(prefix) + "*";
  a.MaxCnt = 500;
  a.ShowFlag = "xml";
  core::TStringList sl;
  const double ours = bench::BestOfThreeSeconds([&] {
    sl.Clear();
    reports::GetFeatByMask(ns, a, sl);
  });
  std::vector<std::pair<std::string, Xapian::doccount>> terms;
  const double peer = bench::BestOfThreeSeconds([&] {
    terms.clear();
    for (auto it = db.allterms_begin(prefix); it != db.allterms_end(prefix) && terms.size() < 501;
         ++it)
      terms.emplace_back(*it, it.get_termfreq());
  });
  int agree = 0;
  static const std::regex re("name=\"([^\"]*)\" freq=\"(\\d+)\"");
  const std::string text = sl.Text();
  size_t k = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end && k < 500; ++it, ++k)
    if (k < terms.size() && (*it)[1] == core::AnsiUpperCaseN(terms[k].first) &&
        (!check_freq || std::stoll((*it)[2]) == static_cast<long long>(terms[k].second)))
      ++agree;
  Report(what, ours, peer);
  std::printf("  rows agreeing with xapian (%s, in order): %d of 500\n",
              check_freq ? "name and frequency" : "name", agree);
}

// The feature list over the whole lemma dictionary: every distinct lemma of
// the lexicon's "form TAB lemma" lines becomes a name of the feature-name
// index of a second collection over the same index folder (a lemma that is a
// corpus word keeps the word's number, so its count is real; the others
// count 0) and a term of a second Xapian database (documents of 1,000
// lemmas each, so every term counts 1 there): the names are compared, not
// the frequencies.
int Lemmas(const std::string& work, const std::string& pairs) {
  const std::string lem = work + "/lem";
  core::TStringList ini, conn;
  conn.Add("KEX=localhost:1");
  if (!fs::exists(lem + "/xapian/iamglass")) {
    collection::TManyNearSearcher ns(work + "/prog/Vostrel.ini", ini, conn, 100, work + "/main",
                                     work + "/prog");
    std::set<std::string> names;
    std::ifstream in(pairs, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      std::string name = core::Trim(line.substr(tab + 1));
      if (!name.empty()) names.insert(core::AnsiUpperCaseN(name));
    }
    fs::create_directories(lem + "/main/FEATS/g1");
    fs::create_directories(lem + "/prog/BROMMEL");
    fs::create_directory_symlink(fs::absolute(work + "/main/IDX_0"), lem + "/main/IDX_0");
    idx::TFeatNameFileWriter w(lem + "/main/FEATS/g1/" + idx::kFeatIdxNameFile, false);
    Xapian::WritableDatabase db(lem + "/xapian", Xapian::DB_CREATE_OR_OVERWRITE);
    Xapian::Document rest;
    int32_t next_id = 1000000, words = 0;
    for (const std::string& name : names) {
      int32_t id = ns.FeatFindIndex->FindFeat(name, kWordType);
      const std::string lower = core::AnsiLowerCaseN(name);
      if (id < 0)
        id = next_id++;
      else
        ++words;
      rest.add_term(lower);
      if (rest.termlist_count() >= 1000) {
        db.add_document(rest);
        rest = Xapian::Document();
      }
      w.Add(kWordType, id, name);
    }
    db.add_document(rest);
    db.commit();
    w.Finish(lem + "/main/FEATS/g1/feat_idx_name.spg");
    std::ofstream(lem + "/main/FEATS/" + idx::ReadyDataFile) << "LAST=g1\nMANUAL=0\n";
    std::printf("lemma dictionary: %zu lemmas, %d of them corpus words\n", names.size(), words);
  }
  collection::TManyNearSearcher ns(lem + "/prog/Vostrel.ini", ini, conn, 100, lem + "/main",
                                   lem + "/prog");
  Xapian::Database db(lem + "/xapian");
  std::map<std::string, int> by_prefix;
  for (auto it = db.allterms_begin(); it != db.allterms_end(); ++it) {
    const std::string t = *it;
    if (t.size() >= 2 && static_cast<unsigned char>(t[0]) >= 0xE0 &&
        static_cast<unsigned char>(t[1]) >= 0xE0)
      ++by_prefix[t.substr(0, 2)];
  }
  std::vector<std::pair<int, std::string>> order;
  for (const auto& [p, n] : by_prefix) order.emplace_back(n, p);
  std::sort(order.rbegin(), order.rend());
  for (size_t i = 0; i < order.size() && i < 3; ++i) {
    const std::string what = "lemma list by mask, 500 of \"" + core::AnsiToUtf8(order[i].second) +
                             "*\" (" + std::to_string(order[i].first) + ")";
    MaskList(ns, db, order[i].second, what.c_str(), false);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: analytics_peer_bench WORK_DIR FILES_DIR [DOCS [PARTS]]\n"
                 "       analytics_peer_bench lemmas WORK_DIR LEXICON_PAIRS\n");
    return 2;
  }
  if (std::string(argv[1]) == "lemmas" && argc > 3) return Lemmas(argv[2], argv[3]);
  const std::string work = argv[1];
  const size_t docs = argc > 3 ? static_cast<size_t>(std::atol(argv[3])) : 100000;
  const std::string parts = argc > 4 ? "," + std::string(argv[4]) + "," : std::string();
  const auto run = [&parts](const char* part) {
    return parts.empty() || parts.find("," + std::string(part) + ",") != std::string::npos;
  };
  if (!fs::exists(work + "/xapian/iamglass")) {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(argv[2]))
      if (e.path().extension() == ".txt") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    if (files.size() > docs) files.resize(docs);
    Build(work, files);
  }
  core::TStringList ini, conn;
  ini.Add("DocDateFeatTypes=DT");
  conn.Add("KEX=localhost:1");
  collection::TManyNearSearcher ns(work + "/prog/Vostrel.ini", ini, conn, 100, work + "/main",
                                   work + "/prog");
  Xapian::Database db(work + "/xapian");
  const int64_t n_docs = ns.DocCount();
  std::printf("collection: %lld documents; xapian: %u\n", static_cast<long long>(n_docs),
              db.get_doccount());

  std::string prefix, word;
  PickTerms(db, 10000, prefix, word);
  const int32_t word_id = ns.FeatFindIndex->FindFeat(core::AnsiUpperCaseN(word), kWordType);
  const std::string word_req = "$" + std::to_string(kWordType) + "_" + std::to_string(word_id);
  std::printf(
      "prefix \"%s\" (%u terms in all), word \"%s\" in %u documents\n",
      core::AnsiToUtf8(prefix).c_str(),
      static_cast<unsigned>(std::distance(db.allterms_begin(prefix), db.allterms_end(prefix))),
      core::AnsiToUtf8(word).c_str(), db.get_termfreq(word));

  if (run("mask")) MaskList(ns, db, prefix, "feature list by mask, 500 of a prefix");

  // Informers over the first 10^4 and 10^5 documents against the
  // expand set of a relevance set of the same documents.
  for (const int64_t n : {int64_t{10000}, int64_t{100000}}) {
    if (n > n_docs || !run("informer")) break;
    core::TDocIdList ids;
    Xapian::RSet rset;
    for (int64_t id = 1; id <= n; ++id) {
      ids.Add(id);
      rset.add_document(static_cast<Xapian::docid>(id));
    }
    size_t items = 0;
    const double ours = bench::BestOfThreeSeconds([&] {
      core::TIntegerList types;
      types.Add(kWordType);
      items =
          analytics::CreateInformer(ns, ids, types, 0, static_cast<int32_t>(n), n, false, false)[0]
              .Item.size();
    });
    Xapian::Enquire enq(db);
    enq.set_query(Xapian::Query::MatchAll);
    Xapian::doccount eset = 0;
    const double peer = bench::BestOfThreeSeconds([&] { eset = enq.get_eset(100, rset).size(); });
    const std::string what = "informer of the words, " + std::to_string(n) + " documents";
    Report(what.c_str(), ours, peer);
    std::printf("  ours %zu items, xapian's expand set of 100 terms (%u)\n", items, eset);
  }

  // The value informer and the group-by report against the value-count
  // spy, over one word's documents and over the whole collection.
  const struct {
    const char* name;
    std::string req;
    Xapian::Query q;
  } sets[] = {{"one word", word_req, Xapian::Query(word)},
              {"all documents", "$ALL_DOCS", Xapian::Query::MatchAll}};
  for (const auto& s : sets) {
    if (!run("values")) break;
    int64_t ours_sum = 0;
    const double ours = bench::BestOfThreeSeconds([&] {
      analytics::TExecQueryArgs args;
      auto res = analytics::GetExecQuery(ns, s.req, 0, args);
      std::string kind;
      int64_t full = 0;
      std::vector<analytics::TInformerValue> out;
      analytics::CreateInformerFull(ns, true, *res, kSrcType, 0, 0, kind, full, out);
      ours_sum = 0;
      for (const auto& v : out) ours_sum += v.Count;
    });
    std::map<std::string, Xapian::doccount> spy;
    const double peer = bench::BestOfThreeSeconds([&] { spy = SpyCounts(db, s.q, kSrcSlot); });
    const std::string what = std::string("value informer (source), ") + s.name;
    Report(what.c_str(), ours, peer);
    std::printf("  counted: ours %lld, xapian %lld\n", static_cast<long long>(ours_sum),
                static_cast<long long>(SumOf(spy)));
  }
  const struct {
    const char* label;
    const char* type;
    Xapian::valueno slot;
  } groupings[] = {{"date", "DT", kDaySlot}, {"source", "SRC", kSrcSlot}};
  for (const auto& g : groupings) {
    if (!run("group")) break;
    const char* label = g.label;
    const char* type = g.type;
    const Xapian::valueno slot = g.slot;
    for (const auto& s : sets) {
      std::string xml;
      const double ours = bench::BestOfThreeSeconds([&] {
        core::TStringList p;
        p.Add(std::string("group_by=") + type);
        if (s.req != "$ALL_DOCS") p.Add("reqtext=" + s.req);
        xml = analytics::ExecGroupBy(ns, p, nullptr);
      });
      std::map<std::string, Xapian::doccount> spy;
      const double peer = bench::BestOfThreeSeconds([&] { spy = SpyCounts(db, s.q, slot); });
      const auto [groups, sum] = Groups(xml);
      const std::string what = std::string("group by ") + label + ", " + s.name;
      Report(what.c_str(), ours, peer);
      std::printf("  groups: ours %lld (%lld documents), xapian %zu (%lld)\n",
                  static_cast<long long>(groups), static_cast<long long>(sum), spy.size(),
                  static_cast<long long>(SumOf(spy)));
    }
  }

  // The whole-collection calendar against reading its value-index file:
  // the bytes alone, and the bytes with the days counted.
  if (run("calendar")) {
    const std::string file = work + "/main/IDX_0/" + idx::DopIndFileName(kDateType);
    std::string cal;
    const double ours = bench::BestOfThreeSeconds([&] {
      core::TStringList p;
      p.Add("feat_type=DT");
      cal = analytics::ExecDocsByDate(ns, p);
    });
    unsigned sum = 0;
    const double read = bench::BestOfThreeSeconds([&] {
      std::ifstream in(file, std::ios::binary);
      std::vector<char> buf(1 << 20);
      while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); i += 64)
          sum += static_cast<unsigned char>(buf[i]);
        if (!in) break;
      }
    });
    std::map<int32_t, int64_t> days;
    const double count = bench::BestOfThreeSeconds([&] {
      days.clear();
      const std::string bytes = ReadAll(file);
      const int rec = idx::DopSingleRecordSize('D');
      for (size_t at = 0; at + rec <= bytes.size(); at += rec)
        ++days[static_cast<int32_t>(
            std::trunc(idx::DecodeDopFixedValue(bytes.data() + at + idx::kDopDocIdSize, 'D').F))];
    });
    std::printf(
        "%-52s ours %9.3f ms  read %9.3f ms  ratio %6.2f  read+count %9.3f ms  ratio %6.2f\n",
        "calendar of the whole collection", ours * 1e3, read * 1e3, ours / read, count * 1e3,
        ours / count);
    std::printf("  days: ours %zu rows, the file %zu (byte checksum %u)\n",
                static_cast<size_t>(std::count(cal.begin(), cal.end(), '{')) - 1, days.size(), sum);
  }
  return 0;
}
