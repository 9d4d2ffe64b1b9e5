#include "reports/doc_clusterization.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <boost/regex.hpp>
#include <charconv>
#include <filesystem>
#include <map>
#include <vector>

#include "collection/many_near_searcher.h"
#include "collection/replace_mask.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/str_replace.h"
#include "index/text/text_scan.h"
#include "index/text/web_text.h"

namespace reports {

namespace {

constexpr std::string_view kClusterMark = "<cluster id=\"";
constexpr std::string_view kDocMark = "<doc id=\"";
constexpr std::string_view kCloseMark = "<close_cluster id=\"";
constexpr std::string_view kWeightMark = " weight=\"";

// "<", ">" and "&" as blanks: the clusterizer parses its request by tags,
// so a text holding "</query>" or "</text>" must not end an element.
std::string Unmarked(std::string s) {
  for (char& c : s)
    if (c == '<' || c == '>' || c == '&') c = ' ';
  return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The run of digits (and, with dec, commas and points) at the start of s.
std::string_view Run(std::string_view s, bool dec) {
  size_t n = 0;
  while (n < s.size() && (IsDigit(s[n]) || (dec && (s[n] == ',' || s[n] == '.')))) ++n;
  return s.substr(0, n);
}

// The number of the digits behind a marker; -1 when there are none or they
// do not fit.
int32_t NumAfter(std::string_view line, size_t from) {
  const std::string_view r = Run(line.substr(std::min(from, line.size())), false);
  int32_t v = -1;
  if (r.empty() || std::from_chars(r.data(), r.data() + r.size(), v).ec != std::errc()) return -1;
  return v;
}

std::string WeightAfter(std::string_view line, bool dec) {
  const size_t w = line.find(kWeightMark);
  if (w == std::string_view::npos) return {};
  return std::string(Run(line.substr(w + kWeightMark.size()), dec));
}

// A weight the answer does not give, or one no number holds, reads as 0.
float Weight(const std::string& w) {
  if (w.empty()) return 0;
  try {
    const long double v = idx::StrToFloat2(w);
    return v <= 1e6L ? static_cast<float>(v) : 0.0f;
  } catch (const std::exception&) {
    return 0;
  }
}

bool Starts(std::string_view line, std::string_view mark) {
  return line.substr(0, mark.size()) == mark;
}

// Each line trimmed of blanks and control characters.
std::vector<std::string> TrimmedLines(const core::TStringList& sl) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(sl.Count()));
  for (int i = 0; i < sl.Count(); ++i) out.push_back(core::Trim(sl[i]));
  return out;
}

// Debug copies of the request and answer: a name of their own per call
// (two requests in one millisecond, or two processes, never share one), and
// never written through an existing file or link.
std::string DebugSuffix() {
  static std::atomic<uint32_t> counter{0};
  return "_" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1));
}

void SaveDebug(const std::string& folder, const std::string& name, const core::TStringList& sl) {
  try {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string path = core::JoinPath(folder, name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string text = sl.Text();
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  } catch (const std::exception&) {
    // A debug copy that cannot be written does not stop the clustering.
  }
}

}  // namespace

std::string PrepareClustText(const collection::TManyNearSearcher& ns, std::string text,
                             const std::string& title, bool clust_with_title,
                             int32_t clust_max_text_len) {
  if (clust_with_title && !title.empty() &&
      idx::CompareBegStringWithoutSpace(text.c_str(), title.c_str()) == 0)
    text = title + " " + text;
  if (clust_max_text_len > 0 && text.size() > static_cast<size_t>(clust_max_text_len)) {
    text.resize(static_cast<size_t>(clust_max_text_len));
    const int64_t l = clust_max_text_len;
    for (int64_t k = l; k >= l - 10 && k > 150; --k)
      if (text[static_cast<size_t>(k - 1)] == ' ') {
        text.resize(static_cast<size_t>(k - 1));
        break;
      }
  }
  for (const collection::TReplaceMask& m : ns.ReplaceMasks()) {
    try {
      std::string t = boost::regex_replace(text, m.Re, "$1$2");
      text = boost::regex_replace(t, m.Re, "$1$2");
    } catch (const std::runtime_error&) {
      // The engine's complexity bound: this mask is left out for the text.
    }
  }
  return Unmarked(std::move(text));
}

void MakeDocClusterization(collection::TManyNearSearcher& ns, const std::string& req,
                           const TClustSlProc& clp, const core::TStringList& txt_sl,
                           const core::TStringList& zgl_sl, const core::TStringList& group_sl,
                           core::TStringList& res_cl_info, const core::TDocIdList& /*doc_ids*/,
                           core::TIntegerList& res_clast_main_doc_ind,
                           core::TSingleList& res_doc_wt_in_clast, int32_t /*clust_ver*/,
                           bool clust_with_title, int32_t clust_max_text_len) {
  const int32_t n = txt_sl.Count();
  if (n == 0) return;
  res_cl_info.Clear();
  res_doc_wt_in_clast.Clear();
  res_clast_main_doc_ind.Clear();

  core::TStringList in_sl;
  in_sl.Add("<query>" + Unmarked(req) + "</query>");
  for (int32_t i = 0; i < n; ++i) {
    // Lists shorter than the texts read as empty labels and titles.
    const std::string g = Unmarked(i < group_sl.Count() ? group_sl[i] : std::string());
    const std::string title = clust_with_title && i < zgl_sl.Count() ? zgl_sl[i] : std::string();
    in_sl.Add("<doc>");
    in_sl.Add("\t<doc_id>" + std::to_string(i + 1) + "</doc_id>");
    in_sl.Add("\t<date></date>");
    in_sl.Add("\t<rank>0</rank>");
    in_sl.Add("\t<fulltext>1</fulltext>");
    in_sl.Add("\t<region>" + g + "</region>");
    in_sl.Add("\t<type>" + g + "</type>");
    in_sl.Add("\t<type_ext> * " + g + " * </type_ext>");
    in_sl.Add("\t<beg_end_date>20110101@20120101</beg_end_date>");
    in_sl.Add("\t<source></source>");
    in_sl.Add("\t<title></title>");
    in_sl.Add("\t<text>");
    in_sl.Add(PrepareClustText(ns, txt_sl[i], title, clust_with_title, clust_max_text_len));
    in_sl.Add("\t</text>");
    in_sl.Add("</doc>");
    res_cl_info.Add("");
    res_doc_wt_in_clast.Add(0);
    res_clast_main_doc_ind.AddDbl(-1, 0);
  }

  const std::string stamp = core::FormatDateTime("yymmdd_hhnnss_zzz", core::Now());
  const std::string debug_dir = core::JoinPath(ns.FBrommelDir, "Clusterizator");
  const std::string suffix = ns.FDebug ? DebugSuffix() : std::string();
  if (ns.FDebug) SaveDebug(debug_dir, "__in__" + stamp + suffix + ".xml", in_sl);
  core::TStringList out_sl;
  if (clp) clp(in_sl, &out_sl, 1);
  in_sl.Clear();
  if (ns.FDebug) SaveDebug(debug_dir, "__out_" + stamp + suffix + ".xml", out_sl);
  if (out_sl.Count() == 0) throw core::Exception("Clusterization Error: " + stamp);

  const std::vector<std::string> lines = TrimmedLines(out_sl);
  size_t first = 0;
  while (first < lines.size() && lines[first] != "<clusters>") ++first;
  if (first == lines.size()) return;
  ++first;

  // Cluster id -> ordinal of its main document, -1 while it has none.
  std::map<int32_t, int32_t> clusters;
  // Pass 1: the documents of each cluster. Numbers outside the request's
  // documents (0 included) are not the clusterizer's to give: left out.
  {
    int32_t cur = -1;
    std::vector<std::pair<int32_t, std::string>> pairs;
    for (size_t k = first; k < lines.size() && lines[k] != "</clusters>"; ++k) {
      const std::string& line = lines[k];
      if (Starts(line, kClusterMark)) {
        cur = NumAfter(line, kClusterMark.size());
        if (cur != -1) clusters[cur] = -1;
        pairs.clear();
      } else if (Starts(line, kDocMark)) {
        const int32_t d = NumAfter(line, kDocMark.size());
        if (d >= 1 && d <= n) pairs.emplace_back(d, WeightAfter(line, false));
      } else if (line == "</cluster>") {
        if (cur != -1 && !pairs.empty()) {
          const int32_t main = pairs.front().first - 1;
          const auto size = static_cast<int32_t>(pairs.size());
          for (const auto& [d, w] : pairs) {
            if (res_clast_main_doc_ind[d - 1] != -1) continue;  // the first cluster holds it
            res_clast_main_doc_ind.Put(d - 1, main);
            res_clast_main_doc_ind.PutObjectAsInt(d - 1, size);
            res_doc_wt_in_clast.Put(d - 1, Weight(w));
          }
          if (clusters[cur] == -1) clusters[cur] = main;
        }
        pairs.clear();
      }
    }
  }
  // Pass 2: the close clusters of each cluster, under its main document.
  {
    int32_t cur = -1;
    std::vector<std::pair<int32_t, std::string>> pairs;
    for (size_t k = first; k < lines.size() && lines[k] != "</clusters>"; ++k) {
      const std::string& line = lines[k];
      if (Starts(line, kClusterMark)) {
        cur = NumAfter(line, kClusterMark.size());
        pairs.clear();
      } else if (Starts(line, kCloseMark)) {
        const int32_t id = NumAfter(line, kCloseMark.size());
        if (id != -1) pairs.emplace_back(id, WeightAfter(line, true));
      } else if (line == "</cluster>") {
        const auto it = cur == -1 ? clusters.end() : clusters.find(cur);
        if (!pairs.empty() && it != clusters.end() && it->second >= 0) {
          std::string info;
          for (const auto& [id, w] : pairs) {
            const auto c = clusters.find(id);
            if (c == clusters.end() || c->second < 0) continue;
            info += std::to_string(c->second) + "=" + w + "\n";
          }
          res_cl_info.Put(it->second, info);
        }
        pairs.clear();
        cur = -1;
      }
    }
  }
}

}  // namespace reports
