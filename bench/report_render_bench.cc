// The report's fragment blocks written in each output form for 10,000 and
// 100,000 fragments of sample text (clusters of three, two rubrics and the
// other group), against appending the same output lines, already escaped,
// to a buffer of the same kind:
//   report_render_bench [REPEATS]
// Prints, for both, the median time over the rounds with its min-max and
// the median's MB of output per second, and their ratio, in two forms
// measured in the same rounds, in turns: both writing into a buffer kept
// from one round to the next (as the server keeps one a connection), and
// both into a fresh buffer each round reserved to the same size (so both
// take the same fresh memory and pay the same page faults). Then the time
// per fragment at ten times the input (linear when it stays flat). For XML
// and JSON the same rounds also time real writers of the same groups from
// the same table (libxml2's xmlTextWriter, RapidJSON's Writer; see
// report_render_peers.h) into a kept and a fresh buffer, with the ratio of
// their time to ours (our speed over the peer's), and check once that the
// peer's output parses to the same tree as ours.
//   report_render_bench profile xml|json|html|peer-xml|peer-json [REPEATS]
// writes one form at 10,000 fragments alone (ours or a peer), for a
// profiler.
//   report_render_bench dump DIR
// writes the groups of 3,000 fragments, their texts, titles, dates and
// sources salted with every byte the forms escape, in every form and report
// type, with and without the rubricator, to DIR (one file each), to compare
// the output of two builds byte for byte.
//   report_render_bench check [DIR]
// compares the peers' output with ours as parsed trees, for the timed
// table and the salted one of the dump, and says what differs; with DIR,
// writes both outputs there.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/report_render_peers.h"
#include "bench_timing.h"
#include "collection/many_near_searcher.h"
#include "collection/rubricator.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "core/text_buffer.h"
#include "index/testing/test_index_writer.h"
#include "reports/report_clusters.h"
#include "reports/report_page.h"
#include "reports/report_params.h"
#include "reports/report_window_walk.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Sentences() {
  std::vector<std::string> out;
  for (const auto& e :
       fs::directory_iterator(std::string(VOSTREL_SOURCE_DIR) + "/data/sample/debian-faq")) {
    const std::string t =
        idx::test_support::DecodeTestText(core::testing::ReadFile(e.path().string()));
    for (size_t b = 0; b + 300 < t.size() && out.size() < 2000; b += 300)
      out.push_back(t.substr(b, 300));
  }
  return out;
}

// Bytes the forms escape or pass through, for the dump.
const std::string kSalt[] = {std::string("\0\x01\b\f\r\n\t\x7f", 8),
                             "&<>\"'\\&amp;",
                             "\xE0\xFF\xA8\xB8\x98\xA0",
                             "<b>x</b><CENTER>",
                             "",
                             " \t "};

reports::TReportFragTable Table(size_t n, const std::vector<std::string>& texts,
                                bool salt = false) {
  reports::TReportFragTable t;
  for (size_t i = 0; i < n; ++i) {
    const auto f = static_cast<int32_t>(i);
    const std::string& s = kSalt[salt ? i % std::size(kSalt) : 4];
    const std::string& s2 = kSalt[salt ? (i / 7) % std::size(kSalt) : 4];
    const std::string x = s + texts[i % texts.size()] + s2;
    t.TxtSL.Add(x);
    t.SLHL.Add(x);
    t.SL3.Add(s2 + "Title of document " + std::to_string(i / 2) + s);
    t.SL4.Add("2020.01.02 10:00:00" + s);
    t.SL6.Add("source & co" + s2);
    t.SL5.Add(salt && i % 11 == 5 ? s + "Group" : "");
    t.SLRnk.Add(salt ? std::to_string(static_cast<double>(i % 1000) / 7 - 50) : "0.8125");
    t.TxtClSL.Add(x);
    t.SLDocId.Add(static_cast<int64_t>(i / 2) + 1);
    t.SLFrPos.push_back(static_cast<int64_t>(i % 2) * 300 + 1);
    t.SLFrLen.push_back(300);
    t.SL7.push_back(0);
    t.SLSDV.push_back(1);
    t.SLFrNum.push_back(static_cast<int32_t>(i % 2) + 1);
    // Clusters of three: the first fragment of each three is the main one.
    t.SLClId.AddDbl(f - f % 3, 3);
    t.SLClDocWt.Add(75);
    t.SLClInfo.Add("");
    t.SLOrder.Add(static_cast<float>(f % 97), f);
    t.Labels.push_back(i % 5 == 0   ? std::vector<int32_t>{0, 1}
                       : i % 5 == 1 ? std::vector<int32_t>{reports::kOtherRubric}
                                    : std::vector<int32_t>{static_cast<int32_t>(i % 2)});
  }
  reports::MakeClusterMemberLists(t);
  return t;
}

// The peer's output of the groups in form show ("xml" or "json").
std::string PeerText(const std::string& show, const bench::TPeerInput& in) {
  if (show == "xml") {
    core::TTextBuffer b;
    bench::WritePeerXml(in, b);
    return std::string(b.View());
  }
  bench::TJsonPeerBuffer b;
  bench::WritePeerJson(in, b);
  return std::string(b.View());
}

// The peers against ours as parsed trees: the timed table, and the dump's
// salted table with and without the rubricator. 1 when a tree differs
// after the parser's normalisation of raw line breaks.
int CheckPeers(collection::TManyNearSearcher& ns, const collection::TRubricator& rql,
               const std::vector<std::string>& texts, const char* dir) {
  const reports::TReportFragTable timed = Table(10000, texts), salted = Table(3000, texts, true);
  struct TCase {
    const char* Name;
    const reports::TReportFragTable* Table;
    const collection::TRubricator* Rql;
  };
  const TCase cases[] = {{"timed_10000", &timed, &rql},
                         {"salted_rubrics", &salted, &rql},
                         {"salted_plain", &salted, nullptr}};
  int failed = 0;
  for (const TCase& c : cases)
    for (const std::string show : {"xml", "json"}) {
      if (!(show == "xml" ? bench::HasXmlPeer() : bench::HasJsonPeer())) {
        std::printf("%s %s: peer not built\n", c.Name, show.c_str());
        continue;
      }
      core::TStringList params;
      params.Add("show=" + show);
      std::string ours;
      reports::WriteReportGroups(ns, reports::ReadReportParams(params, false), c.Rql, *c.Table,
                                 ours, "\n");
      const std::string peer = PeerText(show, {c.Table, c.Rql, ns.FCollectionMaxDocId});
      std::string strict, loose;
      if (show == "xml") {
        strict = bench::CompareXml(ours, peer, true);
        loose = bench::CompareXml(ours, peer, false);
      } else {
        strict = loose = bench::CompareJson(ours, peer);
      }
      const std::string verdict =
          strict.empty() ? "the same tree"
          : loose.empty()
              ? "the same tree after the parser's normalisation of raw line breaks; strictly, "
                "first at " +
                    strict
              : "TREES DIFFER at " + loose;
      std::printf("%s %s: ours %zu bytes, peer %zu bytes; %s\n", c.Name, show.c_str(), ours.size(),
                  peer.size(), verdict.c_str());
      if (!loose.empty()) failed = 1;
      if (dir != nullptr) {
        const std::string base = std::string(dir) + "/" + c.Name + "." + show;
        core::testing::WriteFile(base + ".ours", ours);
        core::testing::WriteFile(base + ".peer", peer);
      }
    }
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  const bool dump = argc > 2 && std::string(argv[1]) == "dump";
  const bool profile = argc > 2 && std::string(argv[1]) == "profile";
  const bool check = argc > 1 && std::string(argv[1]) == "check";
  const int reps = profile && argc > 3                       ? std::max(1, std::atoi(argv[3]))
                   : argc > 1 && !dump && !profile && !check ? std::max(1, std::atoi(argv[1]))
                                                             : 5;
  core::testing::TempDir dir;
  idx::test_support::TTestIndexRecord rec;
  // The collection object only lends its settings (links, the largest id).
  idx::test_support::WriteTestIndex(
      dir / "main/IDX_0",
      {std::string(VOSTREL_SOURCE_DIR) + "/data/sample/fortunes/2001.08-002.txt"}, rec);
  fs::create_directories(dir / "prog/BROMMEL");
  core::TStringList ini, conn;
  conn.Add("KEX=localhost:1");
  collection::TManyNearSearcher ns(dir / "prog/Vostrel.ini", ini, conn, 100, dir / "main",
                                   dir / "prog");
  core::TStringList rsl;
  rsl.Add("<rubricator name=\"R\">");
  rsl.Add("<item name=\"First\">a</item>");
  rsl.Add("<item name=\"Second\">b</item>");
  rsl.Add("</rubricator>");
  const collection::TRubricator rql(rsl);
  const std::vector<std::string> texts = Sentences();
  if (dump) {
    const reports::TReportFragTable t = Table(3000, texts, true);
    for (const char* show : {"xml", "json", "html"})
      for (const char* type : {"1", "2"})
        for (const bool with_rql : {true, false}) {
          core::TStringList params;
          params.Add(std::string("show=") + show);
          params.Add(std::string("report_type=") + type);
          core::TStringList out;
          reports::WriteReportGroups(ns, reports::ReadReportParams(params, false),
                                     with_rql ? &rql : nullptr, t, out);
          core::testing::WriteFile(std::string(argv[2]) + "/" + show + "_" + type +
                                       (with_rql ? "_rubrics" : "_plain") + ".txt",
                                   out.Text());
        }
    return 0;
  }

  if (check) return CheckPeers(ns, rql, texts, argc > 2 ? argv[2] : nullptr);

  if (profile) {
    // One form at 10,000 fragments alone, for a profiler.
    const reports::TReportFragTable t = Table(10000, texts);
    const std::string what = argv[2];
    if (what == "peer-xml" || what == "peer-json") {
      if (!(what == "peer-xml" ? bench::HasXmlPeer() : bench::HasJsonPeer())) {
        std::printf("%s: peer not built\n", argv[2]);
        return 1;
      }
      const bench::TPeerInput in{&t, &rql, ns.FCollectionMaxDocId};
      core::TTextBuffer xml;
      bench::TJsonPeerBuffer json;
      const double best = bench::Best(reps, [&] {
        if (what == "peer-xml") {
          xml.Clear();
          bench::WritePeerXml(in, xml);
        } else {
          bench::WritePeerJson(in, json);
        }
      });
      std::printf("%s: best %.2f ms\n", argv[2], best);
      return 0;
    }
    core::TStringList params;
    params.Add(std::string("show=") + argv[2]);
    const reports::TReportParams p = reports::ReadReportParams(params, false);
    core::TTextBuffer text;
    const double best = bench::Best(reps, [&] {
      text.Clear();
      reports::WriteReportGroups(ns, p, &rql, t, text, "\n");
    });
    std::printf("%s: best %.2f ms\n", argv[2], best);
    return 0;
  }
  // The median of a round's times and their range.
  struct TTimes {
    std::vector<double> Ms;
    double Median() {
      std::sort(Ms.begin(), Ms.end());
      return Ms[Ms.size() / 2];
    }
    double Min() const { return *std::min_element(Ms.begin(), Ms.end()); }
    double Max() const { return *std::max_element(Ms.begin(), Ms.end()); }
  };
  auto timed = [](TTimes& t, auto f) {
    const double t0 = bench::NowSeconds();
    f();
    t.Ms.push_back((bench::NowSeconds() - t0) * 1e3);
  };
  double per_frag_small[3] = {0, 0, 0};
  for (size_t n : {10000u, 100000u}) {
    const reports::TReportFragTable t = Table(n, texts);
    int form = 0;
    for (const char* show : {"xml", "json", "html"}) {
      core::TStringList params;
      params.Add(std::string("show=") + show);
      const reports::TReportParams p = reports::ReadReportParams(params, false);
      // The text as the report page takes it: lines ended by LF.
      std::string whole;
      reports::WriteReportGroups(ns, p, &rql, t, whole, "\n");
      const size_t bytes = whole.size();
      // The output's lines, escaped and formatted already: the peer copies
      // them, every byte of the output, and does nothing else.
      std::vector<std::string> lines;
      for (size_t b = 0, e; b < whole.size(); b = e + 1) {
        e = whole.find('\n', b);
        lines.push_back(whole.substr(b, e - b));
      }
      auto append = [&](core::TTextBuffer& s) {
        for (const std::string& l : lines) {
          s.Append(l);
          s.Append('\n');
        }
        if (s.Size() != bytes) std::abort();
      };
      auto render = [&](core::TTextBuffer& s) {
        reports::WriteReportGroups(ns, p, &rql, t, s, "\n");
        if (s.Size() != bytes) std::abort();
      };
      // What ours reserves, for the fresh peer to take the same.
      size_t fresh_cap = 0;
      {
        core::TTextBuffer s;
        render(s);
        fresh_cap = s.Capacity();
      }
      // The peer of the form, if any: the same groups from the same table.
      const std::string form_name = show;
      const bool has_peer = form_name == "xml"    ? bench::HasXmlPeer()
                            : form_name == "json" ? bench::HasJsonPeer()
                                                  : false;
      const bench::TPeerInput peer_in{&t, &rql, ns.FCollectionMaxDocId};
      size_t peer_bytes = 0;
      std::string peer_check;
      if (has_peer) {
        const std::string peer_text = PeerText(form_name, peer_in);
        peer_bytes = peer_text.size();
        peer_check = form_name == "xml" ? bench::CompareXml(whole, peer_text, true)
                                        : bench::CompareJson(whole, peer_text);
        if (!peer_check.empty()) {
          std::printf("%zu fragments %s: the peer's tree differs from ours: %s\n", n, show,
                      peer_check.c_str());
          return 1;
        }
      }
      core::TTextBuffer peer_xml_kept;
      bench::TJsonPeerBuffer peer_json_kept;
      auto peer_kept = [&] {
        if (form_name == "xml") {
          peer_xml_kept.Clear();
          bench::WritePeerXml(peer_in, peer_xml_kept);
          if (peer_xml_kept.Size() != peer_bytes) std::abort();
        } else {
          bench::WritePeerJson(peer_in, peer_json_kept);
          if (peer_json_kept.View().size() != peer_bytes) std::abort();
        }
      };
      // Fresh memory of the peer's own size, as the bare append takes ours.
      auto peer_fresh_run = [&] {
        if (form_name == "xml") {
          core::TTextBuffer s;
          s.Reserve(peer_bytes + 4096);
          bench::WritePeerXml(peer_in, s);
          if (s.Size() != peer_bytes) std::abort();
        } else {
          bench::TJsonPeerBuffer s(peer_bytes + 4096);
          bench::WritePeerJson(peer_in, s);
          if (s.View().size() != peer_bytes) std::abort();
        }
      };
      TTimes ours_warm, bare_warm, ours_fresh, bare_fresh, peer_warm, peer_fresh;
      core::TTextBuffer ours_kept, bare_kept;
      render(ours_kept);
      append(bare_kept);
      if (has_peer) peer_kept();
      for (int r = 0; r < reps; ++r) {
        timed(ours_warm, [&] {
          ours_kept.Clear();
          render(ours_kept);
        });
        if (has_peer) timed(peer_warm, peer_kept);
        timed(bare_warm, [&] {
          bare_kept.Clear();
          append(bare_kept);
        });
        timed(ours_fresh, [&] {
          core::TTextBuffer s;
          render(s);
        });
        if (has_peer) timed(peer_fresh, peer_fresh_run);
        timed(bare_fresh, [&] {
          core::TTextBuffer s;
          s.Reserve(fresh_cap);
          append(s);
        });
      }
      if (ours_kept.View() != whole) std::abort();
      const double mb = static_cast<double>(bytes) / 1e6;
      auto row = [&](const char* what, TTimes& ours, TTimes& bare) {
        const double o = ours.Median(), b = bare.Median();
        std::printf(
            "; %s: ours %.1f ms (%.1f-%.1f, %.1f MB/s), bare append %.1f ms (%.1f-%.1f, %.1f "
            "MB/s), ratio %.3f",
            what, o, ours.Min(), ours.Max(), mb * 1e3 / o, b, bare.Min(), bare.Max(), mb * 1e3 / b,
            b / o);
      };
      std::printf("%6zu fragments %-4s: %7.1f MB", n, show, mb);
      row("warm", ours_warm, bare_warm);
      row("fresh", ours_fresh, bare_fresh);
      const double per_frag = ours_warm.Median() * 1e6 / static_cast<double>(n);
      std::printf("; %6.0f ns a fragment%s\n", per_frag,
                  n == 10000u
                      ? ""
                      : (" (x" + std::to_string(per_frag / per_frag_small[form]).substr(0, 4) +
                         " of the 10,000 cost a fragment)")
                            .c_str());
      if (has_peer) {
        auto peer_row = [&](const char* what, TTimes& ours, TTimes& peer) {
          const double o = ours.Median(), q = peer.Median();
          std::printf("%s %.1f ms (%.1f-%.1f, %.1f MB/s), ours/peer %.3f", what, q, peer.Min(),
                      peer.Max(), static_cast<double>(peer_bytes) * 1e3 / 1e6 / q, q / o);
        };
        std::printf("  %s (%.1f MB, the same tree): ",
                    form_name == "xml" ? "libxml2 xmlTextWriter" : "RapidJSON Writer",
                    static_cast<double>(peer_bytes) / 1e6);
        peer_row("warm", ours_warm, peer_warm);
        peer_row("; fresh", ours_fresh, peer_fresh);
        std::printf("\n");
      }
      std::fflush(stdout);
      if (n == 10000u) per_frag_small[form] = per_frag;
      ++form;
    }
  }
  return 0;
}
