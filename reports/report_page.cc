#include "reports/report_page.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>

#include "collection/many_near_searcher.h"
#include "collection/rubricator.h"
#include "core/concept_tree.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/memory_trees.h"
#include "core/number_text.h"
#include "core/str_replace.h"
#include "index/text/web_text.h"
#include "query/req_tree.h"
#include "reports/doc_attributes.h"
#include "reports/report_fragments.h"
#include "reports/report_request.h"
#include "reports/report_window_walk.h"
#include "views/search_page.h"

namespace reports {

namespace {

using core::Cp;
using core::TTextBuffer;
using Clock = std::chrono::steady_clock;

enum class TForm { Html, Xml, Json };

TForm FormOf(const TReportParams& p) {
  if (p.Json) return TForm::Json;
  return p.Xml ? TForm::Xml : TForm::Html;
}

// A whole number written in place.
class TNum {
 public:
  TNum() = default;
  explicit TNum(int64_t v) { Set(v); }
  void Set(int64_t v) { n_ = static_cast<uint8_t>(std::to_chars(b_, b_ + sizeof b_, v).ptr - b_); }
  operator std::string_view() const { return {b_, n_}; }

 private:
  char b_[24];
  uint8_t n_ = 0;
};

// Weight rounded to hundredths, as FloatToStrDot writes it. A weight under
// 10^12 has at most 14 significant digits, which FloatToStrDot writes
// exactly, so the digits are written here without the 15-digit conversion
// (a fifth of the writer's time on a page of 10,000 fragments).
class TWt {
 public:
  TWt() = default;
  explicit TWt(long double v) { Set(v); }
  void Set(long double v) {
    const long double hundredths = std::round(v * 100);
    wide_ = !(std::fabs(hundredths) < 1e12L);
    if (wide_) {
      big_ = idx::FloatToStrDot(hundredths / 100);
      return;
    }
    const auto n = static_cast<int64_t>(hundredths);
    char* w = b_;
    if (n == 0) {
      *w++ = '0';
    } else {
      const uint64_t a = n < 0 ? static_cast<uint64_t>(-n) : static_cast<uint64_t>(n);
      if (n < 0) *w++ = '-';
      w = std::to_chars(w, b_ + sizeof b_, a / 100).ptr;
      const auto frac = static_cast<unsigned>(a % 100);
      if (frac != 0) {
        *w++ = '.';
        *w++ = static_cast<char>('0' + frac / 10);
        if (frac % 10 != 0) *w++ = static_cast<char>('0' + frac % 10);
      }
    }
    n_ = static_cast<uint8_t>(w - b_);
  }
  operator std::string_view() const {
    return wide_ ? std::string_view(big_) : std::string_view(b_, n_);
  }

 private:
  char b_[32];
  uint8_t n_ = 0;
  bool wide_ = false;
  std::string big_;
};

std::string Num(int64_t v) { return std::to_string(v); }

// A text written as it stands, or escaped for XML and HTML or for JSON
// strings as it is written.
struct TEsc {
  enum TMode { kRaw, kXml, kJson };
  std::string_view Text;
  TMode Mode;
};

// The link to a document (window: to its fragment) as HTML attribute text.
struct TLink {
  std::string_view Base, Tail, DocId, Pos, Len;
  bool Window;
};

void Add(TTextBuffer& out, std::string_view s) { out.Append(s); }

// The fixed text, its length known when compiled: the copy is a few moves
// instead of a call to strlen and one to memcpy (together a twelfth of
// writing a report).
template <size_t N>
void Add(TTextBuffer& out, const char (&s)[N]) {
  char* w = out.Room(N - 1);
  std::memcpy(w, s, N - 1);
  out.Commit(w + N - 1);
}

void Add(TTextBuffer& out, const TTextBuffer& s) { out.Append(s.View()); }

// Escaped straight into the output's room for the longest escaping.
void Add(TTextBuffer& out, const TEsc& e) {
  switch (e.Mode) {
    case TEsc::kRaw:
      out.Append(e.Text);
      return;
    case TEsc::kXml:
      out.Commit(idx::WriteXMLStr(out.Room(6 * e.Text.size() + 8), e.Text));
      return;
    case TEsc::kJson:
      out.Commit(idx::WriteJSONStr(out.Room(2 * e.Text.size() + 8), e.Text));
      return;
  }
}

void Add(TTextBuffer& out, const TLink& l) {
  out.Append(l.Base);
  out.Append("doc_text?doc_id=");
  out.Append(l.DocId);
  out.Append(l.Tail);
  if (!l.Window) return;
  out.Append("&amp;win_pos=");
  out.Append(l.Pos);
  out.Append("&amp;win_len=");
  out.Append(l.Len);
  out.Append("&amp;win_in_shift=1");
}

// Appends the pieces in order straight into the output.
template <class... Parts>
void Put(TTextBuffer& out, const Parts&... parts) {
  (Add(out, parts), ...);
}

std::string Elapsed(Clock::time_point& mark) {
  const auto now = Clock::now();
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - mark).count();
  mark = now;
  return core::FormatDateTime("hh:nn:ss.zzz", static_cast<core::TDateTime>(ms) / 86400000.0);
}

// A fragment's values as the table holds them, gathered before writing.
struct TFragRec {
  std::string_view Title, Date, Src, Hl;  // the title trimmed
  int64_t DocId, Pos, Len;
  double Rank;
  float ClWt;
  bool Mark;
  size_t Size;  // the texts' bytes and the fixed text around them
};

// What a fragment shows, computed when it is written: numbers in place,
// texts as views into the table (Text into the writer's buffer of its
// level when tags were cleared), escaped as they are written.
struct TFragVals {
  TNum DocId, Pos, Len;
  TWt WtS, Wt2;
  std::string_view Title, Date, Src, Text, Mark;
  TTextBuffer Extra;
};

// The report groups in two passes: the first files each block (its main
// fragment and, for type 2, its lines) under its groups; the second writes
// the groups in their order straight into one output reserved from the
// fragments' sizes, each block written where it stands (a block under
// several rubrics is written once and copied).
class TWriter {
 public:
  TWriter(collection::TManyNearSearcher& ns, const TReportParams& p,
          const collection::TRubricator* rql, const TReportFragTable& t, std::string_view lb)
      : ns_(ns),
        p_(p),
        rql_(rql),
        t_(t),
        form_(FormOf(p)),
        esc_(form_ == TForm::Json ? TEsc::kJson : TEsc::kXml),
        lb_(lb),
        base_(idx::ReplaceXMLStr(ns.FBaseUrl)),
        link_tail_(ns.FShowIndexInDocument ? "&amp;show_all_feats=1" : "") {
    // Every fragment's values gathered once in fragment order, the order
    // the table's strings were made in: the blocks then read one record a
    // fragment in rank order instead of a string header a field, each a
    // cache miss in a table of 10,000 fragments. Asking the blocks ahead
    // into the cache, as was done before, gained nothing measurable beside
    // the records (best of 180 rounds: 9.3 ms without, 9.7 ms with).
    // A table whose lists are shorter than its fragments (a caller's
    // fault) is read as before: only the fragments written, each field
    // when it is needed, so that the list that lacks it says so.
    const size_t whole =
        std::min({static_cast<size_t>(t_.Count()), static_cast<size_t>(t_.SL3.Count()),
                  static_cast<size_t>(t_.SL4.Count()), static_cast<size_t>(t_.SL6.Count()),
                  static_cast<size_t>(t_.SLHL.Count()), static_cast<size_t>(t_.SLRnk.Count()),
                  static_cast<size_t>(t_.SLDocId.Count()), t_.SLFrPos.size(), t_.SLFrLen.size(),
                  t_.SL7.size()});
    recs_.reserve(whole);
    for (size_t f = 0; f < whole; ++f) recs_.push_back(Gather(static_cast<int32_t>(f)));
    // Each cluster's fragments in fragment order, found once: the blocks
    // are written in one pass. Clusters are named by their main fragment,
    // so a vector holds them; other numbers go to the map.
    cluster_members_.resize(static_cast<size_t>(t_.Count()));
    for (int32_t k = 0; k < t_.Count(); ++k) {
      const int32_t c = ClId(k);
      if (c >= 0 && c < t_.Count())
        cluster_members_[static_cast<size_t>(c)].push_back(k);
      else
        other_clusters_[c].push_back(k);
    }
    // Each document's fragments of one label; type 2 walks them.
    if (p_.ReportType == 2)
      for (int32_t k = 0; k < t_.Count(); ++k)
        by_doc_label_[{t_.SLDocId[k], t_.SL5[k]}].push_back(k);
    rubric_groups_.assign(rql_ != nullptr ? static_cast<size_t>(rql_->GetCount()) + 1 : 1, nullptr);
  }

  void Write(TTextBuffer& out) {
    if (p_.ReportType == 1)
      Type1();
    else if (p_.ReportType == 2)
      Type2();
    out.Reserve(out.Size() + estimate_ + estimate_ / 8 + 4096);
    Groups(out);
  }

 private:
  // A block: its main fragment, and for type 2 its lines (an index into
  // lines_).
  struct TBlock {
    int32_t Frag;
    int32_t Lines;
  };
  struct TGroup {
    std::string Name;
    std::vector<TBlock> Blocks;
  };

  int32_t ClId(int32_t f) const { return f < t_.SLClId.Count() ? t_.SLClId[f] : -1; }

  const std::vector<int32_t>* ClusterMembers(int32_t m) const {
    if (m >= 0 && m < t_.Count()) return &cluster_members_[static_cast<size_t>(m)];
    const auto it = other_clusters_.find(m);
    return it == other_clusters_.end() ? nullptr : &it->second;
  }

  // The members of cluster m but fragment skip.
  int32_t MemberCount(int32_t m, int32_t skip) const {
    const std::vector<int32_t>* members = ClusterMembers(m);
    if (members == nullptr) return 0;
    return static_cast<int32_t>(members->size() -
                                std::count(members->begin(), members->end(), skip));
  }

  // Bytes of the fragment's texts as they stand and the fixed text around
  // them, for reserving the output.
  size_t Size(int32_t f) const { return Rec(f).Size; }

  TFragRec Gather(int32_t f) const {
    TFragRec r;
    const std::string& title = t_.SL3[f];
    const std::string& hl = t_.SLHL[f];
    r.Title = core::TrimView(title);
    r.Date = t_.SL4[f];
    r.Src = t_.SL6[f];
    r.Hl = hl;
    r.DocId = t_.SLDocId[f];
    r.Pos = t_.SLFrPos.at(static_cast<size_t>(f));
    r.Len = t_.SLFrLen.at(static_cast<size_t>(f));
    r.Rank = idx::StrToFloatDef2(t_.SLRnk[f], 0);
    r.ClWt = f < t_.SLClDocWt.Count() ? t_.SLClDocWt[f] : 0;
    r.Mark = t_.SL7.at(static_cast<size_t>(f)) == 1;
    r.Size = hl.size() + title.size() + r.Date.size() + r.Src.size() +
             (form_ == TForm::Html ? 500 : 300);
    return r;
  }

  // The record of fragment f; one not gathered ahead is read into spare_,
  // valid until the next call.
  const TFragRec& Rec(int32_t f) const {
    if (static_cast<size_t>(f) < recs_.size()) return recs_[static_cast<size_t>(f)];
    spare_ = Gather(f);
    return spare_;
  }

  size_t MembersSize(int32_t m) const {
    size_t n = 0;
    if (const std::vector<int32_t>* members = ClusterMembers(m))
      for (const int32_t k : *members) n += Size(k);
    return n;
  }

  // The values of fragment f at a level of nesting: 0 a block's main
  // fragment, 1 a type 2 line, 2 a cluster member.
  const TFragVals& Vals(int32_t f, int level) {
    TFragVals& v = vals_[level];
    const TFragRec& r = Rec(f);
    const int64_t id = r.DocId;
    v.DocId.Set(id);
    v.WtS.Set(r.Rank);
    v.Wt2.Set(static_cast<long double>(r.ClWt) / 100);
    v.Title = r.Title;
    v.Date = r.Date;
    v.Src = r.Src;
    v.Pos.Set(r.Pos);
    v.Len.Set(r.Len);
    v.Text = ClearTegInStr(r.Hl, text_bufs_[level]);
    v.Mark = r.Mark ? " !!!" : "";
    v.Extra.Clear();
    if (form_ == TForm::Json)
      for (int i = 0; i < p_.OtherShowFields.Count(); ++i) {
        const std::string& name = p_.OtherShowFields[i];
        if (name.empty()) continue;
        Put(v.Extra, ",\"", TEsc{name, TEsc::kJson}, "\":\"",
            TEsc{GetDocFields(ns_, id, 0, name), TEsc::kJson}, "\"");
      }
    return v;
  }

  TEsc E(std::string_view s) const { return {s, esc_}; }

  TEsc HtmlTitle(std::string_view title) const {
    return title.empty() ? TEsc{no_title_, TEsc::kRaw} : TEsc{title, TEsc::kXml};
  }

  TLink Link(const TFragVals& v, bool window) const {
    return {base_, link_tail_, v.DocId, v.Pos, v.Len, window};
  }

  // The member row of fragment k in cluster m (type 1 shows the mark after
  // WT2 and no link class; type 2 the reverse, and its main fragment).
  void PutMember(TTextBuffer& out, int32_t k, int32_t m, bool type2) {
    const TFragVals& v = Vals(k, 2);
    const TNum n(k);
    switch (form_) {
      case TForm::Json:
        if (type2)
          Put(out, "{\"fr_id\":\"", n, "\", \"main_fr_id\":\"", TNum(m), "\"");
        else
          Put(out, "{\"fr_id\":", n);
        Put(out, ", \"doc_id\":\"", v.DocId, "\", \"wt2\":\"", v.Wt2, "\", \"wt\":\"", v.WtS,
            "\", \"dt\":\"", E(v.Date), "\",\"zgl\":\"", E(v.Title), "\",\"src\":\"", E(v.Src),
            "\", \"pos\":\"", v.Pos, "\", \"len\":\"", v.Len, "\", \"text\":\"", E(v.Text), "\"",
            v.Extra, "}");
        return;
      case TForm::Xml:
        Put(out, "<rep_item_other wt2=\"", v.Wt2, "\" wt=\"", v.WtS, "\" dt=\"", E(v.Date),
            "\" doc_id=\"", v.DocId, "\" zgl=\"", E(v.Title), "\" src=\"", E(v.Src), "\" fr_id=\"",
            n);
        if (type2) Put(out, "\" main_fr_id=\"", TNum(m));
        Put(out, "\">", E(v.Text), "</rep_item_other>");
        return;
      case TForm::Html:
        break;
    }
    Put(out, "<tr><td class=\"dop_rep_docs_td1\">", v.Wt2, type2 ? "" : v.Mark,
        "</td><td class=\"dop_rep_docs_td2\"><div class=\"fr-txt-zgl fr-txt-zgl-dop "
        "fr_txt_zgl_",
        n, "\"> <span class=\"fr-wt\">(", v.WtS, ")</span> <span class=\"fr-dt\">", E(v.Date),
        "</span> <a target=\"_blank\" ", type2 ? "class=\"fr-doc-link\" " : "", "href=\"",
        Link(v, false), "\">", E(v.Title), "</a> <span class=\"fr-src\">[", E(v.Src),
        "]</span> <span class=\"fr-doc-id\">#", v.DocId,
        "#</span></div><span class=\"fr_txt_dop fr_txt_", n, " main_fr_txt_", TNum(m),
        "\" fr_id=\"", n, "\" doc_id=\"", v.DocId, "\">", v.Text, "</span></td></tr>");
  }

  // The members of cluster m but fragment skip.
  void Members(TTextBuffer& out, int32_t m, int32_t skip, bool type2) {
    const std::vector<int32_t>* members = ClusterMembers(m);
    if (members == nullptr) return;
    int32_t count = 0;
    for (const int32_t k : *members) {
      if (k == skip) continue;
      if (form_ == TForm::Json && count > 0) out.Append(", ");
      PutMember(out, k, m, type2);
      ++count;
    }
  }

  // The c other members of cluster m (all but fragment skip) of the HTML
  // fragment n, shown on request.
  void PutOthers(TTextBuffer& out, std::string_view gap, std::string_view n, int32_t c, int32_t m,
                 int32_t skip, bool type2) {
    Put(out, "<span class=\"dop-doc-block\">", gap, "<a href=\"#\" id=\"", n,
        "\" class=\"dopdocslnk\">+ ", TNum(c), fragments_open_, n,
        "\" class=\"dopdocs\"><table class=\"dop_rep_docs\">");
    Members(out, m, skip, type2);
    Put(out, "</table></div></span>");
  }

  // The block heading after its check box, ended by the line break.
  void PutFirstHeading(TTextBuffer& out, const TFragVals& v) const {
    Put(out, "<span class=\"fr-wt\">(", v.WtS, v.Mark, ")</span> <span class=\"fr-dt\">", E(v.Date),
        "</span> <a target=\"_blank\" class=\"fr-doc-link\" href=\"", Link(v, true), "\"> ",
        HtmlTitle(v.Title), "</a> <span class=\"fr-src\">[", E(v.Src),
        "]</span> <span class=\"fr-doc-id\">#", v.DocId, "#</span></div>", lb_);
  }

  void PutSecondHeading(TTextBuffer& out, const TFragVals& v, std::string_view n,
                        bool type2) const {
    Put(out, " <span class=\"fr-txt-zgl2 fr_txt_zgl2_", n, " elhide\">", type2 ? " " : "",
        "<span class=\"fr-wt2\">(", v.WtS, v.Mark, ")</span> <span class=\"fr-dt2\">", E(v.Date),
        "</span> <a target=\"_blank\" class=\"fr-doc-link2\" href=\"", Link(v, true), "\"> ",
        HtmlTitle(v.Title), "</a> <span class=\"fr-src2\">[", E(v.Src),
        "]</span> <span class=\"fr-doc-id2\">#", v.DocId, "#</span></span> ");
  }

  void Type1() {
    for (int32_t o = 0; o < t_.SLOrder.Count(); ++o) {
      const int32_t i = t_.SLOrder.Frag(o);
      if (i < 0 || i >= t_.Count() || t_.TxtSL[i].empty() || ClId(i) != i) continue;
      const size_t size = Size(i) + MembersSize(i);
      const auto& labels = t_.Labels[static_cast<size_t>(i)];
      if (!labels.empty() && t_.SL5[i].empty() && rql_) {
        for (const int32_t r : labels) File(RubricGroup(r), {i, -1}, size);
      } else {
        File(LabelGroup(t_.SL5[i]), {i, -1}, size);
      }
    }
  }

  // The lines of a type 1 block, each ended by the line break.
  void Type1Block(TTextBuffer& out, int32_t i) {
    const TFragVals& v = Vals(i, 0);
    const TNum n(i);
    const int32_t c = MemberCount(i, i);
    switch (form_) {
      case TForm::Json: {
        auto fields = [&] {
          Put(out, ", \"dt\":\"", E(v.Date), "\",\"zgl\":\"", E(v.Title), "\",\"src\":\"", E(v.Src),
              "\", \"pos\":\"", v.Pos, "\", \"len\":\"", v.Len, "\", \"text\":\"", E(v.Text), "\"");
        };
        Put(out, "{\"fr_id\":", n, ", \"doc_id\":\"", v.DocId, "\", \"wt\":\"", v.WtS, "\"");
        fields();
        Put(out, ", \"clusterdata\": [", lb_);
        Put(out, "{\"fr_id\":", n, ", \"doc_id\":\"", v.DocId, "\", \"wt\":\"", v.WtS,
            "\", \"wt2\":\"1\"");
        fields();
        Put(out, v.Extra, " }", lb_, c > 0 ? ", " : "");
        Members(out, i, i, false);
        Put(out, "]}", lb_);
        return;
      }
      case TForm::Xml:
        Put(out, "<rep_item_block fr_id=\"", n, "\" doc_id=\"", v.DocId, "\" wt=\"", v.WtS,
            "\" dt=\"", E(v.Date), "\" win_pos=\"", v.Pos, "\" win_len=\"", v.Len, "\" zgl=\"",
            E(v.Title), "\" src=\"", E(v.Src), "\" >", lb_);
        Put(out, "<rep_item_block_text fr_id=\"", n, "\" doc_id=\"", v.DocId, "\" pos=\"", v.Pos,
            "\" len=\"", v.Len, "\">", E(v.Text), "</rep_item_block_text>");
        if (c > 0) {
          Put(out, "<rep_item_others cnt=\"", TNum(c), "\">");
          Members(out, i, i, false);
          Put(out, "</rep_item_others>");
        }
        Put(out, "</rep_item_block>", lb_);
        return;
      case TForm::Html:
        break;
    }
    const TNum n1(int64_t{i} + 1);
    Put(out, "<div class=\"rep-item-block rep-item-block-", n, "\" fr_id=\"", n, "\" doc_id=\"",
        v.DocId, "\"><a name=\"clustgo", n1, "\"></a><div class=\"fr-txt-zgl fr_txt_zgl_", n,
        "\"><input type=\"checkbox\" class=\"rep-item-block-cb\" /> ");
    PutFirstHeading(out, v);
    Put(out, "<span class=\"rep-item-block-text\"><span class=\"fr-txt fr_txt_", n, "\" fr_id=\"",
        n, "\" doc_id=\"", v.DocId, "\" pos=\"", v.Pos, "\" len=\"", v.Len, "\">", v.Text,
        "</span><span class=\"rep-inf\">[", TNum(t_.SLSDV[static_cast<size_t>(i)]),
        cluster_link_open_, n1, "\">Cluster:&nbsp;", n1, "</span>]</span>");
    PutSecondHeading(out, v, n, false);
    if (c > 0) PutOthers(out, "<br>", n, c, i, i, false);
    Put(out, "</span></div>", lb_);
  }

  void Type2() {
    // Fragments already written, by group label and cluster.
    std::set<std::pair<std::string_view, int32_t>> written;
    auto key = [&](int32_t f) { return std::pair<std::string_view, int32_t>(t_.SL5[f], ClId(f)); };
    for (int32_t o = 0; o < t_.SLOrder.Count(); ++o) {
      const int32_t i = t_.SLOrder.Frag(o);
      if (i < 0 || i >= t_.Count() || t_.TxtSL[i].empty() || written.count(key(i)) > 0) continue;
      // Fragment lines, split by rubric when the fragment carries rubrics.
      const bool split = !t_.Labels[static_cast<size_t>(i)].empty() && t_.SL5[i].empty() && rql_;
      std::map<int32_t, std::vector<int32_t>> by_rubric;
      std::vector<int32_t> plain;
      for (const int32_t j : by_doc_label_.at({t_.SLDocId[i], t_.SL5[i]})) {
        if (t_.TxtSL[j].empty() || !written.insert(key(j)).second) continue;
        if (split) {
          for (const int32_t r : t_.Labels[static_cast<size_t>(j)]) by_rubric[r].push_back(j);
        } else {
          plain.push_back(j);
        }
      }
      auto file = [&](TGroup* g, std::vector<int32_t> lines) {
        size_t size = Size(i);
        for (const int32_t j : lines) size += Size(j) + MembersSize(ClId(j));
        lines_.push_back(std::move(lines));
        File(g, {i, static_cast<int32_t>(lines_.size() - 1)}, size);
      };
      if (split) {
        for (auto& [r, lines] : by_rubric) file(RubricGroup(r), std::move(lines));
      } else {
        file(LabelGroup(t_.SL5[i]), std::move(plain));
      }
    }
  }

  // The lines of a type 2 block; has_blocks: its group holds blocks before
  // it.
  void Type2Block(TTextBuffer& out, const TBlock& b, bool has_blocks) {
    const int32_t i = b.Frag;
    const TFragVals& v = Vals(i, 0);
    const int32_t mi = ClId(i);
    const TNum mn(int64_t{mi} + 1);
    switch (form_) {
      case TForm::Json:
        Put(out, has_blocks ? ", " : "", "{\"clust_id\":\"", mn, "\", \"doc_id\":\"", v.DocId,
            "\", \"wt\":\"", v.WtS, "\", \"dt\":\"", E(v.Date), "\", \"zgl\":\"", E(v.Title),
            "\", \"src\":\"", E(v.Src), "\"", v.Extra, ", \"texts\":[", lb_);
        break;
      case TForm::Xml:
        Put(out, "<rep_item_block clust_id=\"", mn, "\" doc_id=\"", v.DocId, "\" wt=\"", v.WtS,
            "\" dt=\"", E(v.Date), "\" zgl=\"", E(v.Title), "\" src=\"", E(v.Src), "\" >", lb_,
            lb_);
        break;
      case TForm::Html:
        Put(out, "<div class=\"rep-item-block rep-item-block-", TNum(mi), "\" fr_id=\"", TNum(mi),
            "\" doc_id=\"", v.DocId, "\">", lb_);
        Put(out, "<div class=\"fr-txt-zgl fr_txt_zgl_", v.DocId,
            "\"><input type=\"checkbox\" class=\"rep-item-block-cb fr-txt-zgl\" /> ");
        PutFirstHeading(out, v);
        Put(out, "<span class=\"rep-item-block-text\">", lb_);
        break;
    }
    bool first = true;
    for (const int32_t j : lines_[static_cast<size_t>(b.Lines)]) {
      if (form_ == TForm::Json && !first) out.Append(',');
      first = false;
      FragmentLine(out, j);
      out.Append(lb_);
    }
    switch (form_) {
      case TForm::Json:
        Put(out, "]}", lb_);
        return;
      case TForm::Xml:
        Put(out, "</rep_item_block>", lb_);
        return;
      case TForm::Html:
        PutSecondHeading(out, v, v.DocId, true);
        Put(out, "</span></div>", lb_);
        return;
    }
  }

  void FragmentLine(TTextBuffer& out, int32_t j) {
    const TFragVals& v = Vals(j, 1);
    const int32_t m = ClId(j);
    const TNum mn(int64_t{m} + 1), n(j);
    const int32_t c = MemberCount(m, j);
    switch (form_) {
      case TForm::Json:
        Put(out, "{\"clust_id\":\"", mn, "\", \"fr_id\":\"", n, "\", \"pos\":\"", v.Pos,
            "\", \"len\":\"", v.Len, "\", \"frtext\":\"", E(v.Text), "\", \"clusterdata\": [");
        Members(out, m, j, true);
        Put(out, "]}");
        return;
      case TForm::Xml:
        Put(out, "<fragment_block doc_id=\"", v.DocId, "\" clust_id=\"", mn, "\" fr_id=\"", n,
            "\" pos=\"", v.Pos, "\" len=\"", v.Len, "\"><fragment_text>", E(v.Text),
            "</fragment_text>");
        if (c > 0) {
          Put(out, "<rep_item_others cnt=\"", TNum(c), "\">");
          Members(out, m, j, true);
          Put(out, "</rep_item_others></fragment_block>");
        } else {
          Put(out, "</fragment_block>");
        }
        return;
      case TForm::Html:
        break;
    }
    Put(out, "<b><a name=\"clustgo", mn, "\"></a><span class=\"clust-info-link\" docId=\"", v.DocId,
        "\" clustId=\"", mn, "\">{Cl:&nbsp;", mn, "}&nbsp;</span></b>", v.Mark,
        "<span class=\"fr-txt fr_txt_", n, "\" fr_id=\"", n, "\" pos=\"", v.Pos, "\" len=\"", v.Len,
        "\">", v.Text, "</span>");
    if (c > 0) {
      PutOthers(out, "&nbsp;", n, c, m, j, true);
      Put(out, "<br/>");
    } else {
      Put(out, "<br />");
    }
  }

  std::string RubricGroupName(int32_t r) const {
    if (r == kOtherRubric || rql_ == nullptr || r < 0 || r >= rql_->GetCount())
      return OtherGroupName();
    return rql_->GetItem(r).Name;
  }

  // The group a block of rubric r goes to, found once a rubric.
  TGroup* RubricGroup(int32_t r) {
    const size_t at = rql_ == nullptr || r < 0 || r >= rql_->GetCount() ? rubric_groups_.size() - 1
                                                                        : static_cast<size_t>(r);
    TGroup*& g = rubric_groups_[at];
    if (g == nullptr) g = &OpenGroup(RubricGroupName(r));
    return g;
  }

  // The group of a label, kept for the next fragment of the same label.
  TGroup* LabelGroup(const std::string& label) {
    if (last_label_group_ == nullptr || label != last_label_) {
      last_label_ = label;
      last_label_group_ = &OpenGroup(label);
    }
    return last_label_group_;
  }

  // The group of name: groups are named without regard to case, by the
  // first name met.
  TGroup& OpenGroup(const std::string& name) {
    TGroup& g = groups_[core::AnsiLowerCaseN(name)];
    if (g.Blocks.empty()) g.Name = name;
    return g;
  }

  void File(TGroup* g, TBlock b, size_t size) {
    g->Blocks.push_back(b);
    estimate_ += size;
  }

  // A type 1 block, written once and copied where it is filed again.
  void Block(TTextBuffer& out, const TBlock& b, bool has_blocks) {
    if (b.Lines >= 0) {
      Type2Block(out, b, has_blocks);
      return;
    }
    if (t_.Labels[static_cast<size_t>(b.Frag)].size() < 2) {
      Type1Block(out, b.Frag);
      return;
    }
    const auto [it, first] = written_at_.try_emplace(b.Frag, out.Size(), 0);
    if (first) {
      Type1Block(out, b.Frag);
      it->second.second = out.Size() - it->second.first;
      return;
    }
    const auto [from, size] = it->second;
    out.AppendOwn(from, size);
  }

  // The group's place among all groups, in the order of their names
  // without regard to case.
  int32_t Place(const std::string& key) const {
    return static_cast<int32_t>(std::distance(groups_.begin(), groups_.find(key)));
  }

  TEsc GroupName(const TGroup& g) const {
    if (g.Name == other_name_) return {g.Name, form_ == TForm::Json ? TEsc::kJson : TEsc::kRaw};
    return E(g.Name);
  }

  void WriteGroup(TTextBuffer& out, const std::string& key, int32_t r, bool heading) {
    const TGroup& g = groups_.at(key);
    const TNum gp(Place(key));
    const TEsc name = GroupName(g);
    if (heading) {
      switch (form_) {
        case TForm::Json:
          Put(out, r > 1 ? "," : "", "{\"rnum\":\"", gp, "\",\"rname\":\"", name, "\",\"rdata\":[",
              lb_);
          break;
        case TForm::Xml:
          Put(out, "<class item_id=\"", gp, "\" name=\"", name, "\" >", lb_);
          break;
        case TForm::Html:
          Put(out, "<div class=\"rep-item-zgl rep-item-zgl-", gp, "\" item_id=\"", gp, "\">", name,
              "<span class=\"rep-item-edt-btn-block\"></span></div><div "
              "class=\"rep-item-body\" id=\"rep_item_body_",
              gp, "\" item_id=\"", gp, "\">", lb_);
          break;
      }
    }
    for (size_t k = 0; k < g.Blocks.size(); ++k) {
      // Type 1 blocks are separated here; type 2 blocks carry their comma.
      if (k > 0 && form_ == TForm::Html) Put(out, "<p class=\"new-doc-block\">", lb_);
      if (k > 0 && form_ == TForm::Json && p_.ReportType == 1) Put(out, ", ", lb_);
      Block(out, g.Blocks[k], k > 0);
    }
    if (heading)
      Put(out, form_ == TForm::Json ? "]}" : form_ == TForm::Xml ? "</class>" : "</div>", lb_);
  }

  void Groups(TTextBuffer& out) {
    const TNum max_id(ns_.FCollectionMaxDocId);
    if (rql_ != nullptr) {
      // Names equal without regard to case share one group, written once.
      std::vector<std::pair<std::string, bool>> keys;
      std::set<std::string> written;
      auto take = [&](const std::string& name) {
        std::string key = core::AnsiLowerCaseN(name);
        if (groups_.count(key) == 0 || !written.insert(key).second) return;
        keys.emplace_back(std::move(key), !name.empty());
      };
      for (int32_t i = 0; i < rql_->GetCount(); ++i) {
        const std::string name = rql_->GetItemShow(i).Name;
        if (name == other_name_) continue;
        take(name);
      }
      take(other_name_);
      if (form_ == TForm::Json)
        Put(out, "{\"total\":", TNum(static_cast<int64_t>(keys.size())), ", \"maxdocid\":\"",
            max_id, "\", \"rows\":[", lb_);
      int32_t r = 0;
      for (const auto& [key, heading] : keys) WriteGroup(out, key, ++r, heading);
      if (form_ == TForm::Json) Put(out, "]}", lb_);
      return;
    }
    if (form_ == TForm::Json)
      Put(out, "{\"total\":", TNum(static_cast<int64_t>(groups_.size())), ", \"maxdocid\":\"",
          max_id, "\", \"rows\":[", lb_);
    int32_t r = 0;
    for (const auto& [key, g] : groups_) {
      ++r;
      WriteGroup(out, key, r, form_ == TForm::Json || !g.Name.empty());
    }
    if (form_ == TForm::Json) Put(out, "]}", lb_);
  }

  collection::TManyNearSearcher& ns_;
  const TReportParams& p_;
  const collection::TRubricator* rql_;
  const TReportFragTable& t_;
  TForm form_;
  TEsc::TMode esc_;
  std::string_view lb_;
  const std::string base_, link_tail_;
  const std::string other_name_ = OtherGroupName();
  const std::string no_title_ = Cp("[НЕТ ЗАГОЛОВКА ДОКУМЕНТА]");
  const std::string cluster_link_open_ = Cp("сп; <span class=\"clust-info-link\" clustId=\"");
  const std::string fragments_open_ = Cp(" фрагм.</a><div id=\"dopdocs");
  std::map<std::string, TGroup> groups_;
  std::vector<TGroup*> rubric_groups_;  // by rubric, the other group last
  std::string last_label_;
  TGroup* last_label_group_ = nullptr;
  std::vector<std::vector<int32_t>> lines_;
  std::unordered_map<int32_t, std::pair<size_t, size_t>> written_at_;
  size_t estimate_ = 0;
  TFragVals vals_[3];
  std::vector<TFragRec> recs_;  // by fragment
  mutable TFragRec spare_;
  std::string text_bufs_[3];
  std::vector<std::vector<int32_t>> cluster_members_;
  std::map<int32_t, std::vector<int32_t>> other_clusters_;
  std::map<std::pair<int64_t, std::string>, std::vector<int32_t>> by_doc_label_;
};

// The chosen concepts below the root and each one's depth (the root last
// unless a child repeats it), sorted by id.
void ChooseConcepts(collection::TManyNearSearcher& ns, const TReportParams& p,
                    std::vector<int32_t>& ids, std::vector<int32_t>& levels) {
  std::map<int32_t, int32_t> chosen;
  core::TStringList only_sl;
  only_sl.SetCommaText(p.ThesConcChildIds);
  std::set<int32_t> only;
  for (int i = 0; i < only_sl.Count(); ++i) {
    int64_t v = 0;
    if (core::TryStrToInt64(core::Trim(only_sl[i]), &v)) only.insert(static_cast<int32_t>(v));
  }
  if (core::TMemoryTrees* trees = ns.GetTreeClass()) {
    core::TConceptTree tree;
    trees->BuildStandardTree(p.ThesConcId, tree, false);
    tree.SortByChildId();
    for (int32_t i = 0; i < tree.GetCount(); ++i) {
      const core::TConceptTreeItem* it = tree.GetChildSorted(i);
      if (!only.empty() && only.count(it->ChildId) == 0) continue;
      if (p.ThesConcExt == 2 && it->RelationId != 30) continue;
      chosen.emplace(it->ChildId, it->Level);
    }
  }
  chosen.emplace(p.ThesConcId, 0);
  for (const auto& [id, level] : chosen) {
    ids.push_back(id);
    levels.push_back(level);
  }
}

void Heading(collection::TManyNearSearcher& ns, const TReportParams& p, bool has_tree, bool has_log,
             const std::string& dop_req, core::TStringList& out) {
  if (p.Json) return;
  if (p.Xml) {
    out.Add("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<report>");
    return;
  }
  out.Add(Cp("<div class=\"search-res-btn-header\"><a href=\"#\" id=\"close-rep-control\" "
             "title=\"Свернуть вверх\" class=\"upclose-link\">&uArr;</a> <div class=\"div-btn "
             "search-res-info\">Информация</div>") +
          (has_tree ? Cp(" <div class=\"div-btn search-res-tree\">Дерево</div>") : "") +
          Cp(" <div class=\"div-btn search-res-clust\">Кластеры</div>") +
          (has_log ? Cp(" <div class=\"div-btn search-res-log\">Лог построения рубрикатора</div>")
                   : "") +
          Cp(" <div class=\"div-btn create-full-text\">Сгенерить тексты</div>"));
  auto row = [](std::initializer_list<std::pair<const char*, std::string>> boxes,
                const char* unchecked) {
    std::string s = "<div class=\"div-btn2\"><table class=\"control-table\"><tr>";
    for (const auto& [id, name] : boxes)
      s += std::string(
               "<td class=\"control-cb-td\"><input type=\"checkbox\" class=\"show-cb-rep\" "
               "id=\"") +
           id + "\"" + (unchecked != nullptr && std::string(unchecked) == id ? "" : " checked") +
           " /></td><td class=\"control-name-td\">" + name + "</td>";
    return s + "</tr></table></div>";
  };
  std::string r1;
  if (p.ShowHighligth)
    r1 = row({{"show_cb_info", Cp("Инф.")},
              {"show_cb_clids", Cp("Кластер")},
              {"show_cb_dopfr", Cp("Доп. фраг.")},
              {"show_cb_hl", Cp("Подсветка")},
              {"show_cb_edit_btn", Cp("РЕДАКТОР")}},
             nullptr);
  else
    r1 = row({{"show_cb_info", Cp("Инф.")},
              {"show_cb_clids", Cp("Кластер")},
              {"show_cb_dopfr", Cp("Доп. фраг.")},
              {"show_cb_edit_btn", Cp("РЕДАКТОР")}},
             nullptr);
  out.Add(r1);
  out.Add("<br />" + row({{"show_cb_zgl", Cp("ЗГЛ 1")},
                          {"show_cb_wt", "Wt"},
                          {"show_cb_dt", Cp("Дата")},
                          {"show_cb_hdr", Cp("Назв.")},
                          {"show_cb_src", Cp("Ист.")},
                          {"show_cb_id", "ID"}},
                         nullptr));
  out.Add(" " + row({{"show_cb_zgl2", Cp("ЗГЛ 2")},
                     {"show_cb_wt2", "Wt"},
                     {"show_cb_dt2", Cp("Дата")},
                     {"show_cb_hdr2", Cp("Назв.")},
                     {"show_cb_src2", Cp("Ист.")},
                     {"show_cb_id2", "ID"}},
                    "show_cb_zgl2"));
  out.Add("</div><div id=\"aprogress_bar\"></div>");
  out.Add(Cp("<div class=\"search-res\"><h2 id=\"rep-header\">Отчет по запросу:<br>") +
          idx::ReplaceXMLStr(p.TxtReq) + "</h2><div id=\"rep-header-info\">");
  out.Add(Cp("Дата отчета: ") + core::FormatDateTime("yyyy-mm-dd hh:nn:ss", core::Now()));
  out.Add(p.ReportType == 1 ? Cp("<br />Формирование отчета: по кластерам")
                            : Cp("<br />Формирование отчета: по документам"));
  if (p.ThesConcId >= 0)
    out.Add(Cp("<br />Рубрицирование по тезаурусу: ") +
            idx::ReplaceXMLStr(ns.GetFeatName(20, p.ThesConcId)) + Cp(" (Расширение: ") +
            (p.ThesConcExt == 1 ? "E" : "L") + ") [K: " + Num(p.ThesConcK) + "]");
  else if (!p.ListName.empty())
    out.Add(Cp("<br />Классификатор: ") + idx::ReplaceXMLStr(p.ListName));
  out.Add(p.OrderBy == 1   ? Cp("<br />Сортировка: по релевантности")
          : p.OrderBy == 2 ? Cp("<br />Сортировка: по убыванию даты")
          : p.OrderBy == 4 ? Cp("<br />Сортировка: по размеру кластера и релевантности")
                           : Cp("<br />Сортировка: по возрастанию даты"));
  if (!dop_req.empty()) out.Add(Cp("<br />Дополнительный запрос: ") + idx::ReplaceXMLStr(dop_req));
  out.Add("</div>");
}

std::string ShortInfo(const TReportFragTable& t, const std::string& members) {
  std::string s;
  core::TStringList sl;
  sl.SetText(members);
  for (int i = 0; i < sl.Count(); ++i) {
    const std::string& line = sl[i];
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    int64_t j = -1;
    if (!core::TryStrToInt64(line.substr(0, eq), &j) || j < 0 || j >= t.Count()) continue;
    s += "<b><span class=\"doc-short-info\" fr_id=\"" + Num(j) + "\">" +
         Num(t.SLDocId[static_cast<int>(j)]) + "_" +
         Num(static_cast<size_t>(j) < t.SLFrNum.size() ? t.SLFrNum[static_cast<size_t>(j)] : 0) +
         "</span></b>&nbsp;:&nbsp;" + line.substr(eq + 1) + "<br>";
  }
  return s;
}

void ClusterSection(const TReportFragTable& t, const core::TStringList& tree_sl,
                    core::TStringList& out) {
  out.Add(
      Cp("<div class=\"search-info\"><div class=\"rep-item-zgl "
         "rep-clust-block-link\">Кластеры</div>"));
  out.Add("<div class=\"rep-clust-block\">");
  auto close_lines = [&](int32_t i, bool hidden) {
    core::TStringList sl;
    sl.SetText(i < t.SLClInfo.Count() ? t.SLClInfo[i] : std::string());
    int n = 0;
    for (int k = 0; k < sl.Count(); ++k) {
      const std::string& line = sl[k];
      const size_t eq = line.find('=');
      int64_t c = -1;
      if (eq == std::string::npos || !core::TryStrToInt64(line.substr(0, eq), &c) || c < 0 ||
          c >= t.Count())
        continue;
      ++n;
      const std::string c1 = Num(c + 1), s4 = idx::ReplaceXMLStr(line.substr(eq + 1, 4));
      if (hidden)
        out.Add("<tr><td valign=\"top\"><b><a href=\"#\" class=\"doc4clust-show\" clust_id=\"" +
                c1 + "\">" + c1 + "</a></b></td><td>:&nbsp;&nbsp;" + s4 +
                "&nbsp;&nbsp;&nbsp;<a href=\"#clustgo" + c1 + "\" class=\"clust-go\" fr_id=\"" +
                Num(c) + "\">&raquo;</a>");
      else
        out.Add("<tr><td valign=\"top\"><b>" + c1 + "</b></td><td>:&nbsp;&nbsp;" + s4 +
                "&nbsp;&nbsp;&nbsp;<a href=\"#clustgo" + c1 + "\" class=\"clust-go\" fr_id=\"" +
                Num(c) + "\">&raquo;</a>");
      if (hidden)
        out.Add("<div class=\"doc4clust doc4clust_" + c1 + "\">" +
                ShortInfo(t, t.SLClDocs[static_cast<int>(c)]) + "</div>");
      out.Add("</td></tr>");
    }
    if (n == 0) out.Add(Cp("<tr><td>Близких кластеров нет.</td></tr>"));
  };
  for (int32_t i = 0; i < t.Count(); ++i) {
    if (i >= t.SLClId.Count() || t.SLClId[i] != i) continue;
    out.Add(Cp("<p><b><u>Кластер: ") + Num(int64_t{i} + 1) + Cp("</u></b><br />Документы:<br />") +
            ShortInfo(t, t.SLClDocs[i]));
    out.Add(Cp("Близкие кластеры:<br /><table class=\"clast-info3\" border=0>"));
    close_lines(i, false);
    out.Add("</table>");
  }
  out.Add("</div>");
  if (tree_sl.Count() > 0) {
    out.Add(Cp("<div class=\"rep-item-zgl rep-tree-link\">ДЕРЕВО</div>"));
    out.Add("<div class=\"rep-tree-block\">");
    for (int i = 0; i < tree_sl.Count(); ++i) out.Add(tree_sl[i]);
    out.Add("</div>");
  }
  for (int32_t i = 0; i < t.Count(); ++i) {
    if (i >= t.SLClId.Count() || t.SLClId[i] != i) continue;
    const std::string n1 = Num(int64_t{i} + 1);
    out.Add("<div class=\"clust-info clust_" + n1 + Cp("\"><b>Кластер: ") + n1 +
            Cp("</b><br />Документы:<br /><div class=\"doc4clust2\">") +
            ShortInfo(t, t.SLClDocs[i]));
    out.Add(Cp("</div>Близкие кластеры:<br /><table class=\"clast-info2\" border=\"0\">"));
    close_lines(i, true);
    out.Add("</table></div>");
  }
  out.Add("</div>");
  out.Add("<div id=\"hint\"></div>");
}

}  // namespace

std::string OtherGroupName() { return Cp("&lt; ПРОЧЕЕ &gt;"); }

void WriteReportGroups(collection::TManyNearSearcher& ns, const TReportParams& p,
                       const collection::TRubricator* rql, const TReportFragTable& t,
                       TTextBuffer& out, std::string_view line_break) {
  TWriter(ns, p, rql, t, line_break).Write(out);
}

void WriteReportGroups(collection::TManyNearSearcher& ns, const TReportParams& p,
                       const collection::TRubricator* rql, const TReportFragTable& t,
                       std::string& out, std::string_view line_break) {
  TTextBuffer text;
  WriteReportGroups(ns, p, rql, t, text, line_break);
  out.append(text.View());
}

void WriteReportGroups(collection::TManyNearSearcher& ns, const TReportParams& p,
                       const collection::TRubricator* rql, const TReportFragTable& t,
                       core::TStringList& out) {
  TTextBuffer text;
  WriteReportGroups(ns, p, rql, t, text, out.LineBreak());
  // One item of every line: the list adds the last line break back.
  if (text.Size() == 0) return;
  out.Add(std::string(text.View().substr(0, text.Size() - out.LineBreak().size())));
}

std::string GetReportDocs(collection::TManyNearSearcher& ns, const TReportParams& p,
                          core::TStringList* res_req_feats, const core::TStringList& param_sl,
                          const TReportCalls& calls) {
  TTextBuffer answer;
  GetReportDocs(ns, p, res_req_feats, param_sl, calls, answer);
  return std::string(answer.View());
}

void GetReportDocs(collection::TManyNearSearcher& ns, const TReportParams& p,
                   core::TStringList* res_req_feats, const core::TStringList& param_sl,
                   const TReportCalls& calls, TTextBuffer& answer) {
  auto mark = Clock::now();
  std::string save_folder;
  if (p.SaveFrToFolder) save_folder = MakeReportSaveFolder(ns);

  // The rubricator; a concept given with it wins (the parameters drop it).
  std::unique_ptr<collection::TRubricator> rql;
  if (!p.ClsData.empty()) {
    core::TStringList sl;
    sl.SetText(p.ClsData);
    rql = std::make_unique<collection::TRubricator>(sl);
  } else if (!p.ListName.empty()) {
    if (const core::TStringList* sl = ns.FindReportReqList(p.ListName))
      rql = std::make_unique<collection::TRubricator>(*sl);
  }
  if (p.ThesConcId != -1) rql.reset();

  std::vector<int32_t> conc_ids, conc_level;
  if (p.ThesConcId != -1) ChooseConcepts(ns, p, conc_ids, conc_level);

  core::TStringList res_feat_info;
  int before_last = 0;
  const TReportParse parse = [&](const std::string& text) {
    before_last = res_feat_info.Count();
    return calls.Translate(text, res_feat_info);
  };
  const TReportParse post =
      calls.RubrConj
          ? TReportParse([&](const std::string& req) { return calls.RubrConj(req, res_feat_info); })
          : TReportParse();
  const TReportRequest rq = BuildReportRequest(ns, p, rql.get(), conc_ids, parse, post);
  if (res_req_feats != nullptr) {
    // The additional request is parsed last; its features stay out.
    const int n = p.DopRepReq.empty() ? res_feat_info.Count() : before_last;
    for (int i = 0; i < n && i < res_feat_info.Count(); ++i) res_req_feats->Add(res_feat_info[i]);
  }
  const query::TReqTree rtr({}, rq.RQL2);

  // The lines up to the groups go to the answer, the groups are written
  // after them into it, and the lines after go to out.
  const size_t start = answer.Size();
  core::TStringList out;
  core::TStringList log, tree_sl;
  std::string timing;
  try {
    std::vector<std::string> slfv(rtr.ReqFeats.size());
    for (int i = 0; i < res_feat_info.Count(); ++i) {
      const std::string name = res_feat_info.Names(i);
      if (name.size() >= 2 && name.compare(name.size() - 2, 2, "_0") == 0) continue;
      for (const auto& [text, index] : rtr.ReqFeatsStr)
        if (text == name && index >= 0 && static_cast<size_t>(index) < slfv.size())
          slfv[static_cast<size_t>(index)] = res_feat_info.ValueFromIndex(i);
    }
    const std::vector<TReportDoc> ds = SelectReportDocs(ns, rq.Query, p);
    timing += Cp("<br/>поиск документов: <b>") + Elapsed(mark) + "</b>";

    TReportFragTable t;
    const int32_t examined =
        MakeReportFragments(ns, p, ds, rtr, rql.get(), static_cast<int32_t>(conc_ids.size()), slfv,
                            save_folder, !p.Xml, t);
    try {
      NumberFragments(t);
      GroupFragmentsByConcepts(ns, p.ThesConcId, conc_ids, conc_level, p.ThesConcK, t, log,
                               tree_sl);
    } catch (const std::exception& e) {
      throw core::Exception(std::string("RepErr part 20: ") + e.what());
    }
    timing += Cp("<br/>подбор фрагментов и подсветка: <b>") + Elapsed(mark) + "</b>" +
              Cp("<br/>Найдено документов: <b>") + Num(static_cast<int64_t>(ds.size())) + "</b>" +
              Cp("<br/>Использовано N первых документов: <b>") + Num(examined) + "</b>" +
              Cp("<br/>Получено Фрагментов: <b>") + Num(t.Count()) + "</b>";
    try {
      ClusterFragments(ns, p.TxtReq, calls.Clp, p.MakeClust, p.SaveFrToFolder, p.OrderBy, t);
    } catch (const std::exception& e) {
      throw core::Exception(std::string("RepErr part 20: ") + e.what());
    }
    if (p.MakeClust && !p.SaveFrToFolder)
      timing += Cp("<br/>кластеризация: <b>") + Elapsed(mark) + "</b>";
    try {
      MakeClusterMemberLists(t);
    } catch (const std::exception& e) {
      throw core::Exception(std::string("RepErr part 25: ") + e.what());
    }
    timing += Cp("<br/>Фрагментов после кластеризации: <b>") + Num(t.ClusterCount) + "</b>";

    if (p.SaveFrToFolder && !p.Xml) {
      // The folder as the data folder names it, not the server's own path.
      std::string shown = save_folder;
      if (shown.rfind(ns.FBrommelDir, 0) == 0)
        shown = "BROMMEL" + shown.substr(ns.FBrommelDir.size());
      out.Add(Cp("<i>Фрагменты сохранены: ") + idx::ReplaceXMLStr(shown) + "</i>");
    }
    // Saving drops the HTML heading only: the XML root is written always,
    // as its closing tag is.
    if (!p.SaveFrToFolder || p.Xml)
      Heading(ns, p, tree_sl.Count() > 0, log.Count() > 0, p.DopRepReq, out);
    answer.Append(out.Text());
    out.Clear();
    WriteReportGroups(ns, p, rql.get(), t, answer, out.LineBreak());
    if (!p.Json) out.Add(p.Xml ? "</report>" : "</div>");
    if (!p.Xml) {
      ClusterSection(t, tree_sl, out);
      timing += Cp("<br/>формирование результата: <b>") + Elapsed(mark) + "</b>";
      out.Add("<div class=\"report-info\">" + timing + "</div>");
      if (p.ThesConcId >= 0) out.Add("<div class=\"report-log\">" + log.Text() + "</div>");
    }
  } catch (const std::exception& e) {
    answer.Truncate(start);
    out.Clear();
    if (p.Json) {
      out.Add("{\"error\": {\"message\": \"" + idx::ReplaceJSONStr(e.what()) + "\"}}");
    } else if (p.Xml) {
      out.Add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
      out.Add("<error message=\"" + idx::ReplaceXMLStr(e.what()) + "\" />");
    } else {
      out.Add("<table><tr><td>Error: " + idx::ReplaceXMLStr(e.what()) + "</td></tr></table>");
    }
    ns.WriteLog(e.what(), true);
  }
  answer.Append(out.Text());
  if (p.IncludeHeadBody && !p.Xml) {
    const std::string page = core::StringReplaceN(
        views::GetReqPageText(ns, &param_sl, calls.BasketDocs), views::kSearchResultMark,
        std::string(answer.View().substr(start)), core::TReplaceFlags{});
    answer.Truncate(start);
    answer.Append(page);
  }
}

}  // namespace reports
