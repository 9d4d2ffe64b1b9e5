#include "reports/report_page.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string_view>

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
using Clock = std::chrono::steady_clock;

enum class TForm { Html, Xml, Json };

TForm FormOf(const TReportParams& p) {
  if (p.Json) return TForm::Json;
  return p.Xml ? TForm::Xml : TForm::Html;
}

// Weight rounded to hundredths, as FloatToStrDot writes it. A weight under
// 10^12 has at most 14 significant digits, which FloatToStrDot writes
// exactly, so the digits are written here without the 15-digit conversion
// (a fifth of the writer's time on a page of 10,000 fragments).
std::string Wt(long double v) {
  const long double hundredths = std::round(v * 100);
  if (!(std::fabs(hundredths) < 1e12L)) return idx::FloatToStrDot(hundredths / 100);
  const auto n = static_cast<int64_t>(hundredths);
  if (n == 0) return "0";
  const uint64_t a = n < 0 ? static_cast<uint64_t>(-n) : static_cast<uint64_t>(n);
  std::string out = n < 0 ? "-" : "";
  out += std::to_string(a / 100);
  const auto frac = static_cast<unsigned>(a % 100);
  if (frac != 0) {
    out += '.';
    out += static_cast<char>('0' + frac / 10);
    if (frac % 10 != 0) out += static_cast<char>('0' + frac % 10);
  }
  return out;
}

std::string Num(int64_t v) { return std::to_string(v); }

// Text for the form: JSON strings or XML and HTML text and attributes.
std::string Esc(TForm form, const std::string& s) {
  return form == TForm::Json ? idx::ReplaceJSONStr(s) : idx::ReplaceXMLStr(s);
}

// Appends the pieces with at most one reallocation: a report line joins up
// to forty pieces, and a chain of + copies the growing line at each step.
void Put(std::string& out, std::initializer_list<std::string_view> parts) {
  size_t n = out.size();
  for (std::string_view p : parts) n += p.size();
  if (n > out.capacity()) out.reserve(std::max(n, 2 * out.capacity()));
  for (std::string_view p : parts) out.append(p);
}

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  Put(out, parts);
  return out;
}

std::string Elapsed(Clock::time_point& mark) {
  const auto now = Clock::now();
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - mark).count();
  mark = now;
  return core::FormatDateTime("hh:nn:ss.zzz", static_cast<core::TDateTime>(ms) / 86400000.0);
}

// What a fragment shows, computed when it is written; the E… members are
// escaped for the form once (HTitle: the HTML title with its stand-in).
struct TFragVals {
  std::string DocId, WtS, Wt2, Title, Date, Src, Pos, Len, Text, Extra, Link, LinkDoc;
  std::string EDate, ETitle, ESrc, EText, HTitle;
  std::string_view Mark;
};

class TWriter {
 public:
  TWriter(collection::TManyNearSearcher& ns, const TReportParams& p,
          const collection::TRubricator* rql, const TReportFragTable& t)
      : ns_(ns), p_(p), rql_(rql), t_(t), form_(FormOf(p)) {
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
  }

  void Write(core::TStringList& out) {
    lb_ = out.LineBreak();
    if (p_.ReportType == 1)
      Type1();
    else if (p_.ReportType == 2)
      Type2();
    Groups(out);
  }

 private:
  // A group's blocks, each its lines ended by the output's line break (a
  // report page has two to four lines a fragment).
  struct TGroup {
    std::string Name;
    std::vector<std::string> Blocks;
  };

  int32_t ClId(int32_t f) const { return f < t_.SLClId.Count() ? t_.SLClId[f] : -1; }

  const std::vector<int32_t>* ClusterMembers(int32_t m) const {
    if (m >= 0 && m < t_.Count()) return &cluster_members_[static_cast<size_t>(m)];
    const auto it = other_clusters_.find(m);
    return it == other_clusters_.end() ? nullptr : &it->second;
  }

  TFragVals Vals(int32_t f) const {
    TFragVals v;
    const int64_t id = t_.SLDocId[f];
    v.DocId = Num(id);
    v.WtS = Wt(idx::StrToFloatDef2(t_.SLRnk[f], 0));
    v.Wt2 = Wt(static_cast<long double>(f < t_.SLClDocWt.Count() ? t_.SLClDocWt[f] : 0) / 100);
    v.Title = core::Trim(t_.SL3[f]);
    v.Date = t_.SL4[f];
    v.Src = t_.SL6[f];
    v.Pos = Num(t_.SLFrPos[static_cast<size_t>(f)]);
    v.Len = Num(t_.SLFrLen[static_cast<size_t>(f)]);
    v.Text = ClearTegInStr(t_.SLHL[f]);
    v.Mark = t_.SL7[static_cast<size_t>(f)] == 1 ? " !!!" : "";
    if (form_ == TForm::Json)
      for (int i = 0; i < p_.OtherShowFields.Count(); ++i) {
        const std::string& name = p_.OtherShowFields[i];
        if (name.empty()) continue;
        Put(v.Extra, {",\"", idx::ReplaceJSONStr(name), "\":\"",
                      idx::ReplaceJSONStr(GetDocFields(ns_, id, 0, name)), "\""});
      }
    v.LinkDoc = Cat({ns_.FBaseUrl, "doc_text?doc_id=", v.DocId,
                     ns_.FShowIndexInDocument ? "&show_all_feats=1" : ""});
    // Attribute text of the HTML form.
    v.Link = idx::ReplaceXMLStr(
        Cat({v.LinkDoc, "&win_pos=", v.Pos, "&win_len=", v.Len, "&win_in_shift=1"}));
    v.LinkDoc = idx::ReplaceXMLStr(v.LinkDoc);
    v.EDate = E(v.Date);
    v.ETitle = E(v.Title);
    v.ESrc = E(v.Src);
    if (form_ == TForm::Html)
      v.HTitle = HtmlTitle(v.Title);
    else
      v.EText = E(v.Text);
    return v;
  }

  std::string E(const std::string& s) const { return Esc(form_, s); }

  std::string HtmlTitle(const std::string& title) const {
    return title.empty() ? Cp("[НЕТ ЗАГОЛОВКА ДОКУМЕНТА]") : idx::ReplaceXMLStr(title);
  }

  // The member row of fragment k in cluster m (type 1 shows the mark after
  // WT2 and no link class; type 2 the reverse, and its main fragment).
  void PutMember(std::string& out, int32_t k, int32_t m, bool type2) const {
    const TFragVals v = Vals(k);
    const std::string n = Num(k);
    switch (form_) {
      case TForm::Json:
        if (type2)
          Put(out, {"{\"fr_id\":\"", n, "\", \"main_fr_id\":\"", Num(m), "\""});
        else
          Put(out, {"{\"fr_id\":", n});
        Put(out, {", \"doc_id\":\"",
                  v.DocId,
                  "\", \"wt2\":\"",
                  v.Wt2,
                  "\", \"wt\":\"",
                  v.WtS,
                  "\", \"dt\":\"",
                  v.EDate,
                  "\",\"zgl\":\"",
                  v.ETitle,
                  "\",\"src\":\"",
                  v.ESrc,
                  "\", \"pos\":\"",
                  v.Pos,
                  "\", \"len\":\"",
                  v.Len,
                  "\", \"text\":\"",
                  v.EText,
                  "\"",
                  v.Extra,
                  "}"});
        return;
      case TForm::Xml:
        Put(out, {"<rep_item_other wt2=\"", v.Wt2, "\" wt=\"", v.WtS, "\" dt=\"", v.EDate,
                  "\" doc_id=\"", v.DocId, "\" zgl=\"", v.ETitle, "\" src=\"", v.ESrc,
                  "\" fr_id=\"", n});
        if (type2) Put(out, {"\" main_fr_id=\"", Num(m)});
        Put(out, {"\">", v.EText, "</rep_item_other>"});
        return;
      case TForm::Html:
        break;
    }
    Put(out, {"<tr><td class=\"dop_rep_docs_td1\">",
              v.Wt2,
              type2 ? "" : v.Mark,
              "</td><td class=\"dop_rep_docs_td2\"><div class=\"fr-txt-zgl fr-txt-zgl-dop "
              "fr_txt_zgl_",
              n,
              "\"> <span class=\"fr-wt\">(",
              v.WtS,
              ")</span> <span class=\"fr-dt\">",
              v.EDate,
              "</span> <a target=\"_blank\" ",
              type2 ? "class=\"fr-doc-link\" " : "",
              "href=\"",
              v.LinkDoc,
              "\">",
              v.ETitle,
              "</a> <span class=\"fr-src\">[",
              v.ESrc,
              "]</span> <span class=\"fr-doc-id\">#",
              v.DocId,
              "#</span></div><span class=\"fr_txt_dop fr_txt_",
              n,
              " main_fr_txt_",
              Num(m),
              "\" fr_id=\"",
              n,
              "\" doc_id=\"",
              v.DocId,
              "\">",
              v.Text,
              "</span></td></tr>"});
  }

  // The members of cluster m but fragment skip, and their count.
  std::string Members(int32_t m, int32_t skip, bool type2, int32_t& count) const {
    std::string out;
    count = 0;
    const std::vector<int32_t>* members = ClusterMembers(m);
    if (members == nullptr) return out;
    for (const int32_t k : *members) {
      if (k == skip) continue;
      if (form_ == TForm::Json && count > 0) out += ", ";
      PutMember(out, k, m, type2);
      ++count;
    }
    return out;
  }

  void PutSecondHeading(std::string& out, const TFragVals& v, std::string_view n,
                        bool type2) const {
    Put(out, {" <span class=\"fr-txt-zgl2 fr_txt_zgl2_", n, " elhide\">", type2 ? " " : "",
              "<span class=\"fr-wt2\">(", v.WtS, v.Mark, ")</span> <span class=\"fr-dt2\">",
              v.EDate, "</span> <a target=\"_blank\" class=\"fr-doc-link2\" href=\"", v.Link,
              "\"> ", v.HTitle, "</a> <span class=\"fr-src2\">[", v.ESrc,
              "]</span> <span class=\"fr-doc-id2\">#", v.DocId, "#</span></span> "});
  }

  void Type1() {
    for (int32_t o = 0; o < t_.SLOrder.Count(); ++o) {
      const int32_t i = t_.SLOrder.Frag(o);
      if (i < 0 || i >= t_.Count() || t_.TxtSL[i].empty() || ClId(i) != i) continue;
      const TFragVals v = Vals(i);
      const std::string n = Num(i);
      // The block's lines, each ended by the line break.
      std::string block;
      std::string &first = block, &second = block;
      int32_t c = 0;
      const std::string members = Members(i, i, false, c);
      switch (form_) {
        case TForm::Json: {
          const auto fields = {std::string_view(", \"dt\":\""),
                               std::string_view(v.EDate),
                               std::string_view("\",\"zgl\":\""),
                               std::string_view(v.ETitle),
                               std::string_view("\",\"src\":\""),
                               std::string_view(v.ESrc),
                               std::string_view("\", \"pos\":\""),
                               std::string_view(v.Pos),
                               std::string_view("\", \"len\":\""),
                               std::string_view(v.Len),
                               std::string_view("\", \"text\":\""),
                               std::string_view(v.EText),
                               std::string_view("\"")};
          Put(first, {"{\"fr_id\":", n, ", \"doc_id\":\"", v.DocId, "\", \"wt\":\"", v.WtS, "\""});
          Put(first, fields);
          Put(first, {", \"clusterdata\": [", lb_});
          Put(second, {"{\"fr_id\":", n, ", \"doc_id\":\"", v.DocId, "\", \"wt\":\"", v.WtS,
                       "\", \"wt2\":\"1\""});
          Put(second, fields);
          Put(second, {v.Extra, " }", lb_});
          Put(block, {c > 0 ? ", " : "", members, "]}", lb_});
          break;
        }
        case TForm::Xml:
          Put(first, {"<rep_item_block fr_id=\"", n, "\" doc_id=\"", v.DocId, "\" wt=\"", v.WtS,
                      "\" dt=\"", v.EDate, "\" win_pos=\"", v.Pos, "\" win_len=\"", v.Len,
                      "\" zgl=\"", v.ETitle, "\" src=\"", v.ESrc, "\" >", lb_});
          Put(second, {"<rep_item_block_text fr_id=\"", n, "\" doc_id=\"", v.DocId, "\" pos=\"",
                       v.Pos, "\" len=\"", v.Len, "\">", v.EText, "</rep_item_block_text>"});
          if (c > 0)
            Put(second, {"<rep_item_others cnt=\"", Num(c), "\">", members, "</rep_item_others>"});
          Put(second, {"</rep_item_block>", lb_});
          break;
        case TForm::Html: {
          const std::string n1 = Num(int64_t{i} + 1);
          Put(first, {"<div class=\"rep-item-block rep-item-block-",
                      n,
                      "\" fr_id=\"",
                      n,
                      "\" doc_id=\"",
                      v.DocId,
                      "\"><a name=\"clustgo",
                      n1,
                      "\"></a><div class=\"fr-txt-zgl fr_txt_zgl_",
                      n,
                      "\"><input type=\"checkbox\" class=\"rep-item-block-cb\" /> <span "
                      "class=\"fr-wt\">(",
                      v.WtS,
                      v.Mark,
                      ")</span> <span class=\"fr-dt\">",
                      v.EDate,
                      "</span> <a target=\"_blank\" class=\"fr-doc-link\" href=\"",
                      v.Link,
                      "\"> ",
                      v.HTitle,
                      "</a> <span class=\"fr-src\">[",
                      v.ESrc,
                      "]</span> <span class=\"fr-doc-id\">#",
                      v.DocId,
                      "#</span></div>",
                      lb_});
          Put(second,
              {"<span class=\"rep-item-block-text\"><span class=\"fr-txt fr_txt_", n, "\" fr_id=\"",
               n, "\" doc_id=\"", v.DocId, "\" pos=\"", v.Pos, "\" len=\"", v.Len, "\">", v.Text,
               "</span><span class=\"rep-inf\">[", Num(t_.SLSDV[static_cast<size_t>(i)]),
               cluster_link_open_, n1, "\">Cluster:&nbsp;", n1, "</span>]</span>"});
          PutSecondHeading(second, v, n, false);
          if (c > 0)
            Put(second, {"<span class=\"dop-doc-block\"><br><a href=\"#\" id=\"", n,
                         "\" class=\"dopdocslnk\">+ ", Num(c), fragments_open_, n,
                         "\" class=\"dopdocs\"><table class=\"dop_rep_docs\">", members,
                         "</table></div></span>"});
          Put(second, {"</span></div>", lb_});
          break;
        }
      }
      File(i, std::move(block));
    }
  }
  void Type2() {
    std::set<std::string> written;
    auto key = [&](int32_t f) { return t_.SL5[f] + "_" + Num(ClId(f)); };
    for (int32_t o = 0; o < t_.SLOrder.Count(); ++o) {
      const int32_t i = t_.SLOrder.Frag(o);
      if (i < 0 || i >= t_.Count() || t_.TxtSL[i].empty() || written.count(key(i)) > 0) continue;
      const TFragVals v = Vals(i);
      const int32_t mi = ClId(i);
      std::string head;
      switch (form_) {
        case TForm::Json:
          head = Cat({"{\"clust_id\":\"", Num(int64_t{mi} + 1), "\", \"doc_id\":\"", v.DocId,
                      "\", \"wt\":\"", v.WtS, "\", \"dt\":\"", v.EDate, "\", \"zgl\":\"", v.ETitle,
                      "\", \"src\":\"", v.ESrc, "\"", v.Extra, ", \"texts\":["});
          break;
        case TForm::Xml:
          head = Cat({"<rep_item_block clust_id=\"", Num(int64_t{mi} + 1), "\" doc_id=\"", v.DocId,
                      "\" wt=\"", v.WtS, "\" dt=\"", v.EDate, "\" zgl=\"", v.ETitle, "\" src=\"",
                      v.ESrc, "\" >"});
          break;
        case TForm::Html:
          head = Cat({"<div class=\"fr-txt-zgl fr_txt_zgl_", v.DocId,
                      "\"><input type=\"checkbox\" class=\"rep-item-block-cb fr-txt-zgl\" /> <span "
                      "class=\"fr-wt\">(",
                      v.WtS, v.Mark, ")</span> <span class=\"fr-dt\">", v.EDate,
                      "</span> <a target=\"_blank\" class=\"fr-doc-link\" href=\"", v.Link, "\"> ",
                      v.HTitle, "</a> <span class=\"fr-src\">[", v.ESrc,
                      "]</span> <span class=\"fr-doc-id\">#", v.DocId, "#</span></div>"});
          break;
      }
      // Fragment lines, split by rubric when the fragment carries rubrics.
      const bool split = !t_.Labels[static_cast<size_t>(i)].empty() && t_.SL5[i].empty() && rql_;
      std::map<int32_t, std::vector<std::string>> by_rubric;
      std::vector<std::string> plain;
      for (const int32_t j : by_doc_label_.at({t_.SLDocId[i], t_.SL5[i]})) {
        if (t_.TxtSL[j].empty() || written.count(key(j)) > 0) continue;
        written.insert(key(j));
        const std::string line = FragmentLine(j);
        if (split) {
          for (const int32_t r : t_.Labels[static_cast<size_t>(j)]) {
            auto& l = by_rubric[r];
            l.push_back(form_ == TForm::Json && !l.empty() ? "," + line : line);
          }
        } else {
          plain.push_back(form_ == TForm::Json && !plain.empty() ? "," + line : line);
        }
      }
      auto block = [&](const std::vector<std::string>& lines, bool group_has_lines) {
        std::vector<std::string> b;
        switch (form_) {
          case TForm::Json:
            b.push_back((group_has_lines ? ", " : "") + head);
            b.insert(b.end(), lines.begin(), lines.end());
            b.push_back("]}");
            break;
          case TForm::Xml:
            b.push_back(head);
            b.push_back("");
            b.insert(b.end(), lines.begin(), lines.end());
            b.push_back("</rep_item_block>");
            break;
          case TForm::Html:
            b.push_back("<div class=\"rep-item-block rep-item-block-" + Num(mi) + "\" fr_id=\"" +
                        Num(mi) + "\" doc_id=\"" + v.DocId + "\">");
            b.push_back(head);
            b.push_back("<span class=\"rep-item-block-text\">");
            b.insert(b.end(), lines.begin(), lines.end());
            b.emplace_back();
            PutSecondHeading(b.back(), v, v.DocId, true);
            b.back() += "</span></div>";
            break;
        }
        return b;
      };
      if (split) {
        for (const auto& [r, lines] : by_rubric) AddToGroup(RubricGroupName(r), block, lines);
      } else {
        AddToGroup(t_.SL5[i], block, plain);
      }
    }
  }

  std::string FragmentLine(int32_t j) const {
    const TFragVals v = Vals(j);
    const int32_t m = ClId(j);
    const std::string mn = Num(int64_t{m} + 1), n = Num(j);
    int32_t c = 0;
    const std::string members = Members(m, j, true, c);
    std::string out;
    switch (form_) {
      case TForm::Json:
        Put(out, {"{\"clust_id\":\"", mn, "\", \"fr_id\":\"", n, "\", \"pos\":\"", v.Pos,
                  "\", \"len\":\"", v.Len, "\", \"frtext\":\"", v.EText, "\", \"clusterdata\": [",
                  members, "]}"});
        return out;
      case TForm::Xml:
        Put(out, {"<fragment_block doc_id=\"", v.DocId, "\" clust_id=\"", mn, "\" fr_id=\"", n,
                  "\" pos=\"", v.Pos, "\" len=\"", v.Len, "\"><fragment_text>", v.EText,
                  "</fragment_text>"});
        if (c > 0)
          Put(out, {"<rep_item_others cnt=\"", Num(c), "\">", members,
                    "</rep_item_others></fragment_block>"});
        else
          Put(out, {"</fragment_block>"});
        return out;
      case TForm::Html:
        break;
    }
    Put(out, {"<b><a name=\"clustgo",
              mn,
              "\"></a><span class=\"clust-info-link\" docId=\"",
              v.DocId,
              "\" clustId=\"",
              mn,
              "\">{Cl:&nbsp;",
              mn,
              "}&nbsp;</span></b>",
              v.Mark,
              "<span class=\"fr-txt fr_txt_",
              n,
              "\" fr_id=\"",
              n,
              "\" pos=\"",
              v.Pos,
              "\" len=\"",
              v.Len,
              "\">",
              v.Text,
              "</span>"});
    if (c > 0)
      Put(out, {"<span class=\"dop-doc-block\">&nbsp;<a href=\"#\" id=\"", n,
                "\" class=\"dopdocslnk\">+ ", Num(c), fragments_open_, n,
                "\" class=\"dopdocs\"><table class=\"dop_rep_docs\">", members,
                "</table></div></span><br/>"});
    else
      Put(out, {"<br />"});
    return out;
  }

  std::string RubricGroupName(int32_t r) const {
    if (r == kOtherRubric || rql_ == nullptr || r < 0 || r >= rql_->GetCount())
      return OtherGroupName();
    return rql_->GetItem(r).Name;
  }

  // Files one ready block (type 1) under the groups of fragment i.
  void File(int32_t i, std::string block) {
    const auto& labels = t_.Labels[static_cast<size_t>(i)];
    if (!labels.empty() && t_.SL5[i].empty() && rql_) {
      for (size_t r = 0; r < labels.size(); ++r) {
        TGroup& g = OpenGroup(RubricGroupName(labels[r]));
        g.Blocks.push_back(r + 1 < labels.size() ? block : std::move(block));
      }
    } else {
      OpenGroup(t_.SL5[i]).Blocks.push_back(std::move(block));
    }
  }

  // The group of name with the separator its next block needs; has: it
  // held blocks before.
  TGroup& OpenGroup(const std::string& name, bool* has_blocks = nullptr) {
    TGroup& g = groups_[core::AnsiLowerCaseN(name)];
    if (g.Blocks.empty()) g.Name = name;
    const bool has = !g.Blocks.empty();
    if (has && form_ == TForm::Html) g.Blocks.push_back(Cat({"<p class=\"new-doc-block\">", lb_}));
    // Type 1 blocks are separated here; type 2 blocks carry their comma.
    if (has && form_ == TForm::Json && p_.ReportType == 1) g.Blocks.push_back(Cat({", ", lb_}));
    if (has_blocks != nullptr) *has_blocks = has;
    return g;
  }

  template <class MakeBlock>
  void AddToGroup(const std::string& name, MakeBlock make, const std::vector<std::string>& lines) {
    bool has = false;
    TGroup& g = OpenGroup(name, &has);
    std::string block;
    for (const std::string& l : make(lines, has)) Put(block, {l, lb_});
    g.Blocks.push_back(std::move(block));
  }

  // The group's place among all groups, in the order of their names
  // without regard to case.
  int32_t Place(const std::string& key) const {
    return static_cast<int32_t>(std::distance(groups_.begin(), groups_.find(key)));
  }

  std::string GroupName(const TGroup& g) const {
    if (g.Name == OtherGroupName())
      return form_ == TForm::Json ? idx::ReplaceJSONStr(g.Name) : g.Name;
    return E(g.Name);
  }

  void WriteGroup(const std::string& key, int32_t r, bool heading, core::TStringList& out) {
    TGroup& g = groups_.at(key);
    const std::string gp = Num(Place(key)), name = GroupName(g);
    if (heading) {
      switch (form_) {
        case TForm::Json:
          out.Add(std::string(r > 1 ? "," : "") + "{\"rnum\":\"" + gp + "\",\"rname\":\"" + name +
                  "\",\"rdata\":[");
          break;
        case TForm::Xml:
          out.Add("<class item_id=\"" + gp + "\" name=\"" + name + "\" >");
          break;
        case TForm::Html:
          out.Add("<div class=\"rep-item-zgl rep-item-zgl-" + gp + "\" item_id=\"" + gp + "\">" +
                  name +
                  "<span class=\"rep-item-edt-btn-block\"></span></div><div "
                  "class=\"rep-item-body\" id=\"rep_item_body_" +
                  gp + "\" item_id=\"" + gp + "\">");
          break;
      }
    }
    // Each group is written once: its blocks move out, one item each,
    // without the line break the list adds after an item.
    for (std::string& b : g.Blocks) {
      b.resize(b.size() - lb_.size());
      out.Add(std::move(b));
    }
    if (heading) out.Add(form_ == TForm::Json ? "]}" : form_ == TForm::Xml ? "</class>" : "</div>");
  }

  void Groups(core::TStringList& out) {
    const std::string max_id = Num(ns_.FCollectionMaxDocId);
    if (rql_ != nullptr) {
      int first = -1;
      if (form_ == TForm::Json) first = out.Add("{\"total\":0, \"rows\":[");
      int32_t r = 0;
      std::set<std::string> written;
      auto write = [&](const std::string& name) {
        const std::string key = core::AnsiLowerCaseN(name);
        // Names equal without regard to case share one group, written once.
        if (groups_.count(key) == 0 || !written.insert(key).second) return;
        ++r;
        WriteGroup(key, r, !name.empty(), out);
      };
      for (int32_t i = 0; i < rql_->GetCount(); ++i) {
        const std::string name = rql_->GetItemShow(i).Name;
        if (name == OtherGroupName()) continue;
        write(name);
      }
      write(OtherGroupName());
      if (form_ == TForm::Json) {
        out.Put(first, "{\"total\":" + Num(r) + ", \"maxdocid\":\"" + max_id + "\", \"rows\":[");
        out.Add("]}");
      }
      return;
    }
    if (form_ == TForm::Json)
      out.Add("{\"total\":" + Num(static_cast<int64_t>(groups_.size())) + ", \"maxdocid\":\"" +
              max_id + "\", \"rows\":[");
    int32_t r = 0;
    for (const auto& [key, g] : groups_) {
      ++r;
      WriteGroup(key, r, form_ == TForm::Json || !g.Name.empty(), out);
    }
    if (form_ == TForm::Json) out.Add("]}");
  }

  collection::TManyNearSearcher& ns_;
  const TReportParams& p_;
  const collection::TRubricator* rql_;
  const TReportFragTable& t_;
  TForm form_;
  std::string lb_;
  std::map<std::string, TGroup> groups_;
  std::vector<std::vector<int32_t>> cluster_members_;
  std::map<int32_t, std::vector<int32_t>> other_clusters_;
  const std::string cluster_link_open_ = Cp("сп; <span class=\"clust-info-link\" clustId=\"");
  const std::string fragments_open_ = Cp(" фрагм.</a><div id=\"dopdocs");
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
                       core::TStringList& out) {
  TWriter(ns, p, rql, t).Write(out);
}

std::string GetReportDocs(collection::TManyNearSearcher& ns, const TReportParams& p,
                          core::TStringList* res_req_feats, const core::TStringList& param_sl,
                          const TReportCalls& calls) {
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
    WriteReportGroups(ns, p, rql.get(), t, out);
    if (!p.Json) out.Add(p.Xml ? "</report>" : "</div>");
    if (!p.Xml) {
      ClusterSection(t, tree_sl, out);
      timing += Cp("<br/>формирование результата: <b>") + Elapsed(mark) + "</b>";
      out.Add("<div class=\"report-info\">" + timing + "</div>");
      if (p.ThesConcId >= 0) out.Add("<div class=\"report-log\">" + log.Text() + "</div>");
    }
  } catch (const std::exception& e) {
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
  std::string text = out.Text();
  if (p.IncludeHeadBody && !p.Xml)
    text = core::StringReplaceN(views::GetReqPageText(ns, &param_sl, calls.BasketDocs),
                                views::kSearchResultMark, text, core::TReplaceFlags{});
  return text;
}

}  // namespace reports
