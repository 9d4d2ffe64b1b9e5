/*
 * Collects candidate rows from up to four sources into one name-sorted table, then renders it in
 * the form ShowFlag selects. GetFeatByMask first resolves the type, which decides the sources:
 * rubrics for zero or a negative type, an id list or the index search for zero or a positive one,
 * with typed date ranges beside the index search. All sources fill the same TRows, so its parallel
 * lists must stay in step until the last search is done. Parent ids are looked up only after that,
 * since they are addressed by final row position. Rendering reads the rows without changing them.
 */
#include "reports/feat_by_mask.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "collection/many_near_searcher.h"
#include "collection/rubricator.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/typed_list.h"
#include "index/feat_find_index.h"
#include "index/text/text_scan.h"
#include "index/text/web_text.h"
#include "reports/doc_attributes.h"
#include "views/completion.h"

namespace reports {

namespace {

using core::Cp;

// Row i is spread over parallel lists, and the sorted Names decides the position. Every other list
// must be inserted into at the same index: with "a" and "c" present, adding "b" gives k = 1, and
// its id, type and count go in at 1 as well. Equal names have to be accepted because a date range
// adds the same name once per matching type.
struct TRows {
  core::TStringList Names;  // sorted, any letter case, equal names kept
  core::TIntegerList Ids, Types;
  core::TInt64List Counts;
  // Filled after all searches, as Add does not touch it: -2 when no parent was looked up, -1 when
  // the lookup found none, otherwise the parent id.
  std::vector<int32_t> Parents;
  std::vector<int32_t> Rubricator;  // for a rubric row, else -1

  TRows() {
    Names.SetSorted(true);
    Names.SetDuplicates(core::TDuplicates::dupAccept);
  }
  void Add(const std::string& name, int32_t id, int32_t type, int64_t cnt, int32_t rubr = -1) {
    const int k = Names.Add(name);
    Ids.Insert(k, id);
    Types.Insert(k, type);
    Counts.Insert(k, cnt);
    // Stored one higher so that 0, the slot's value in rows the index search adds, means no
    // rubricator; RubrOf takes the one off again.
    Names.PutObject(k, rubr + 1);
  }
  int32_t Count() const { return Names.Count(); }
  int32_t RubrOf(int32_t i) const { return static_cast<int32_t>(Names.Objects(i)) - 1; }
};

// True only when the whole of s is a number from 0 to the int32 limit: "12" passes, while "", "
// 12", "12a", "-3" and an overflowing value fail. v may have been changed even on failure ("12a"
// leaves 12), so test the result before using it.
bool ReadNonNegative(std::string_view s, int32_t& v) {
  const char* e = s.data() + s.size();
  auto r = std::from_chars(s.data(), e, v);
  return !s.empty() && r.ec == std::errc() && r.ptr == e && v >= 0;
}

// Rubric rows all share type -2, so their type text is the name of their own rubricator; other
// rows take the feature type's name.
std::string TypeText(const collection::TManyNearSearcher& ns, const TRows& rows, int32_t i) {
  const int32_t rb = rows.RubrOf(i);
  if (rows.Types[i] == -2 && rb >= 0 && rb < static_cast<int32_t>(ns.ExtFtRubricators.size()))
    return ns.ExtFtRubricators[rb].Name;
  return ns.GetFeatTypeName(rows.Types[i], false);
}

// Splits a stored name at the first "//##": "alpha//##beta" gives the name "alpha" and the note "
// [beta]". Without the marker the note is emptied, so a string reused between rows keeps nothing
// old.
void SplitNote(const std::string& whole, std::string& name, std::string& note) {
  const size_t at = whole.find("//##");
  if (at == std::string::npos) {
    name = whole;
    note.clear();
  } else {
    name = whole.substr(0, at);
    note = " [" + whole.substr(at + 4) + "]";
  }
}

// Room for an XML row besides its type and name: the fixed text, three
// numbers and the 8-byte block the escape writes past its text.
constexpr size_t kRowRoom = 64 + 3 * 20 + 8;

// Needs 20 free bytes at w, exactly the length of the longest int64, -9223372036854775808. No
// terminating zero is written; the returned pointer is where the next piece goes.
char* WriteNumber(char* w, int64_t v) { return std::to_chars(w, w + 20, v).ptr; }

// Does no bounds check: the caller must have reserved the room.
char* Write(char* w, std::string_view s) {
  std::memcpy(w, s.data(), s.size());
  return w + s.size();
}

// Empty when no total was counted, so callers can append it unconditionally.
std::string Total(int32_t full) {
  return full == -1 ? std::string() : Cp(" (Всего: ") + std::to_string(full) + ")";
}

}  // namespace

void GetFeatByMask(collection::TManyNearSearcher& ns, const TFeatByMaskArgs& a,
                   core::TStringList& res_sl, const views::TRenameFeats* rf) {
  // A page of no rows and a table of no columns have no sensible layout
  // (the column height would divide by zero).
  if (a.MaxCnt < 1)
    throw core::Exception("Invalid max_cnt " + std::to_string(a.MaxCnt) + ": must be 1 or more");
  if (a.ShowFlag == "html" && a.ColCnt < 1)
    throw core::Exception("Invalid col_cnt " + std::to_string(a.ColCnt) + ": must be 1 or more");
  // Names with a negative type id are dropped here. Both index searches receive the list, even
  // when it is empty.
  core::TIntegerList plus;
  plus.SetSorted(true);
  if (!core::Trim(a.PlusTFtNames).empty()) {
    core::TStringList sl;
    sl.SetCommaText(core::Trim(a.PlusTFtNames));
    for (int i = 0; i < sl.Count(); ++i)
      if (!sl[i].empty())
        if (const int32_t id = ns.GetFeatTypeId(sl[i]); id >= 0) plus.Add(id);
  }
  // -1 means that no total is wanted or known, and the code below tests for it before counting or
  // printing; 0 starts the count.
  int32_t full = a.CalcFullCnt ? 0 : -1;
  int32_t ft = a.FT;
  // An explicit FT wins over the name. A name that resolves to a negative id falls into the
  // rubricator branch below, where the same name is tried as a rubricator; if that fails too, no
  // source is searched and the output has no rows.
  if (!a.FTName.empty() && ft == 0) ft = ns.GetFeatTypeId(a.FTName);

  TRows rows;
  std::vector<int32_t> rubrs;
  if (ft < 0) {
    if (const int32_t at = ns.ExtFtRubricatorIndex(a.FTName); at >= 0) rubrs.push_back(at);
  } else if (ft == 0) {
    for (size_t i = 0; i < ns.ExtFtRubricators.size(); ++i)
      rubrs.push_back(static_cast<int32_t>(i));
  }
  for (const int32_t r : rubrs) {
    const collection::TRubricator& rb = *ns.ExtFtRubricators[r].Rubr;
    for (int32_t i = 0; i < rb.GetCount(); ++i) {
      const std::string name = rb.GetItem(i).Name;
      if (!idx::CheckMaskStr(name, a.Mask, false)) continue;
      // Rubrics carry id -1, type -2 and frequency 0. MinFreq and MaxCnt are not applied to them
      // here; the two HTML forms cut the list later.
      rows.Add(name, -1, -2, 0, r);
      if (full != -1) ++full;
    }
  }

  std::string conv_str;
  if (ft >= 0) {
    // A given id list replaces the mask search, but only for one definite type, since an id is
    // looked up within its type. The total is switched off and frequencies stay 0.
    if (!a.IdsList.empty() && ft > 0) {
      full = -1;
      size_t from = 0;
      for (;;) {
        const size_t comma = a.IdsList.find(',', from);
        // For the last piece comma is npos, and the oversized count makes substr run to the end.
        // With "12,x,7" the ids 12 and 7 are added and x is skipped.
        const std::string piece = a.IdsList.substr(from, comma - from);
        int32_t id = 0;
        if (ReadNonNegative(piece, id)) rows.Add(ns.GetFeatName(ft, id), id, ft, 0);
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
    } else {
      // A dash is read as a date range only when the mask has no wildcards. The row it yields is
      // added to whatever the index search below finds, not put in its place.
      if (a.ShowFlag == "htm1" && a.Mask.find('-') != std::string::npos &&
          a.Mask.find_first_of("?*") == std::string::npos) {
        const size_t dash = a.Mask.find('-');
        const std::string r = GetDopIndexVal(core::Trim(a.Mask.substr(0, dash)),
                                             core::Trim(a.Mask.substr(dash + 1)), "D");
        // The result is expected as two day numbers joined by a dash; without a dash no date row
        // is made.
        if (const size_t rd = r.find('-'); rd != std::string::npos) {
          const core::TDateTime d1 =
              static_cast<double>(idx::StrToFloat2(core::Trim(r.substr(0, rd))));
          const core::TDateTime d2 =
              static_cast<double>(idx::StrToFloat2(core::Trim(r.substr(rd + 1))));
          const std::string name =
              core::FormatDateTime("dd.mm.yyyy", d1) + "-" + core::FormatDateTime("dd.mm.yyyy", d2);
          // One row for each type whose index kind ends in "D", limited to ft when one is set. Its
          // id is -1 because the range is not a stored feature.
          for (int i = 0; i < ns.FeatTypes.Count(); ++i) {
            const std::string& kind = ns.FeatTypeDopInd[i];
            const int32_t id = static_cast<int32_t>(ns.FeatTypes.Objects(i));
            if (!kind.empty() && kind.back() == 'D' && (id == ft || ft == 0)) {
              rows.Add(name, -1, id, 0);
              if (full != -1) ++full;
            }
          }
        }
      }
      if (ns.FeatFindIndex) {
        const idx::TGetDocCountProc freq = [&ns](int32_t t, int32_t id, int32_t zone) {
          return ns.GetDocCountForFeat(t, id, zone);
        };
        int32_t founded = 0;
        const core::TInt64List* rename_ids = rf ? &rf->Ids : nullptr;
        const core::TStringList* rename_vals = rf ? &rf->Vals : nullptr;
        // FirstNum counts from 1 and the search offset from 0. One row beyond the page is asked
        // for so that n > MaxCnt can later tell that a next page exists: with MaxCnt 100, a 101st
        // row enables the link and is not shown in the table.
        ns.FeatFindIndex->FindItemsByMask(ft, a.FirstNum - 1, core::AnsiUpperCaseN(a.Mask),
                                          a.MinFreq, rows.Ids, rows.Types, rows.Counts, rows.Names,
                                          founded, full, a.MaxCnt + 1, rename_ids, rename_vals,
                                          freq, a.ZoneInd, &plus);
        // The threshold counts all rows so far, rubrics and dates included. The retry adds to the
        // same lists, so first results are kept, and it is skipped when the conversion leaves the
        // mask unchanged.
        if (rows.Count() < 5 && a.UseConvert) {
          conv_str = idx::ConvertStrLang(a.Mask, "AUTO");
          if (conv_str != a.Mask) {
            try {
              ns.FeatFindIndex->FindItemsByMask(ft, a.FirstNum - 1, core::AnsiUpperCaseN(conv_str),
                                                a.MinFreq, rows.Ids, rows.Types, rows.Counts,
                                                rows.Names, founded, full, a.MaxCnt, rename_ids,
                                                rename_vals, freq, a.ZoneInd, &plus);
            } catch (const std::exception&) {
              // The retry is a guess; the rows found so far stand.
            }
          }
        }
      }
    }
  }
  // The index search leaves the object slot of its rows at 0, so they read
  // as no rubricator.
  rows.Parents.assign(rows.Count(), -2);
  // Parents are looked up only for a single definite type. Rows without an id keep -2, which makes
  // the JSON and XML forms leave par_id out; a feature absent from the rubricator gets -1.
  if (ft > 0) {
    int ri = 0;
    if (ns.FRubricatorInfo.Find(ft, &ri)) {
      const collection::TThesRubricator tr(ns.FThesDir, ns.FRubricatorInfo.GetObjectAsInt(ri));
      for (int32_t i = 0; i < rows.Count(); ++i) {
        if (rows.Ids[i] < 0) continue;
        int hi = 0;
        rows.Parents[i] =
            tr.HostRubric().Find(rows.Ids[i], &hi) ? tr.HostRubric().GetObjectAsInt(hi) : -1;
      }
    }
  }

  const int32_t n = rows.Count();
  // The HTML forms show at most l rows; CSV, JSON and XML write all n.
  const int32_t l = std::min(n, a.MaxCnt);
  // Type 40 with id 7 gives "$40_7". Rows without an id show "***" here and in the id and count
  // cells.
  auto key = [&](int32_t i) {
    return rows.Ids[i] == -1
               ? std::string("***")
               : "$" + std::to_string(rows.Types[i]) + "_" + std::to_string(rows.Ids[i]);
  };
  auto id_text = [&](int32_t i) {
    return rows.Ids[i] == -1 ? std::string("***") : std::to_string(rows.Ids[i]);
  };
  auto cnt_text = [&](int32_t i) {
    return rows.Ids[i] == -1 ? std::string("***") : std::to_string(rows.Counts[i]);
  };
  using idx::ReplaceXMLStr;
  const std::string& flag = a.ShowFlag;
  if (flag == "csv") {
    res_sl.Add("id\ttype\tname\tfreq");
    for (int32_t i = 0; i < n; ++i)
      res_sl.Add(std::to_string(rows.Ids[i]) + "\t" + ReplaceXMLStr(TypeText(ns, rows, i)) + "\t" +
                 ReplaceXMLStr(rows.Names[i]) + "\t" + std::to_string(rows.Counts[i]));
  } else if (flag == "htm1") {
    res_sl.Add("<table class=\"feat-list\"><tr>");
    res_sl.Add(Cp("<td class=\"fl-item-th\" title=\"Идентификатор поисковой сущности\">ID</td>"
                  "<td class=\"fl-item-th\" title=\"Тип поисковой сущности\">Тип</td>"
                  "<td class=\"fl-item-th\">Наименование</td>"
                  "<td class=\"fl-item-th\" title=\"Частотность в коллекции") +
               ReplaceXMLStr(Total(full)) + "\">FQ</td>");
    res_sl.Add("</tr>");
    for (int32_t i = 0; i < l; ++i) {
      std::string name, note;
      SplitNote(rows.Names[i], name, note);
      std::string s = "<tr><td class=\"fl-item-id\" title=\"" + key(i) + "\">" + id_text(i) +
                      "</td><td class=\"fl-item-type\">" +
                      ReplaceXMLStr(ns.GetFeatTypeName(rows.Types[i], false)) +
                      "</td><td class=\"fl-item-name\" id=\"" + std::to_string(rows.Ids[i]) +
                      "\" ft=\"" + std::to_string(rows.Types[i]) + "\" ftn=\"" +
                      ReplaceXMLStr(TypeText(ns, rows, i)) + "\" class=\"feat-add\"";
      if (name.size() > 15) s += " title=\"" + ReplaceXMLStr(name) + "\"";
      s += ">" + ReplaceXMLStr(name) + "</td><td class=\"fl-item-freq\">" + cnt_text(i) +
           "</td></tr>";
      res_sl.Add(s);
    }
    res_sl.Add("</table>");
  } else if (flag == "html") {
    if (!conv_str.empty() && conv_str != a.Mask && n > 0)
      res_sl.Add("<a href=\"#\" class=\"feat-req-converted\">" + ReplaceXMLStr(conv_str) +
                 "</a><br>");
    // Both links carry the current page's first number; only their class tells the direction.
    const std::string page = "\" begnum=\"" + std::to_string(a.FirstNum) + "\" maxcnt=\"" +
                             std::to_string(a.MaxCnt) + "\">";
    const std::string prev =
        a.FirstNum > 1
            ? " <a href=\"" + ns.FBaseUrl + "\" class=\"feat-list-prev-page" + page +
                  Cp("[&larr; предыдущая]</a>")
            : Cp("<span class=\"feat-list-next-page-not-active\">[&larr; предыдущая]</span>");
    const std::string next =
        n > a.MaxCnt
            ? " <a href=\"" + ns.FBaseUrl + "\" class=\"feat-list-next-page" + page +
                  Cp("[сделующая &rarr;]</a>")
            : Cp("<span class=\"feat-list-next-page-not-active\">[сделующая &rarr;]</span>");
    // Widened to 64 bits so that a large FirstNum cannot overflow the sum. FirstNum 101 with 37
    // rows shows 101 to 137.
    res_sl.Add("<span class=\"show-feat-list-arr\">" + prev + "&nbsp;&nbsp;" + next +
               "</span><span class=\"show-feat-list-cnt\"><b>" + std::to_string(a.FirstNum) +
               " &minus; " + std::to_string(int64_t{a.FirstNum} + std::min(a.MaxCnt, n) - 1) +
               Total(full) + "</b></span>");
    res_sl.Add("</br><table class=\"feat-list\"><tr>");
    for (int32_t c = 1; c <= a.ColCnt; ++c)
      res_sl.Add(std::string("<td class=\"fl-item-th") + (c > 1 ? " fl-item-col" : "") +
                 Cp("\" title=\"Идентификатор поисковой сущности\">ID</td>"
                    "<td class=\"fl-item-th\" title=\"Тип поисковой сущности\">Тип</td>"
                    "<td class=\"fl-item-th\" colspan=\"2\">Наименование</td>"
                    "<td class=\"fl-item-th\" title=\"Частотность в коллекции\">FQ</td>"));
    res_sl.Add("</tr>");
    res_sl.Add("<tr>");
    // Rounded up, and taken from MaxCnt rather than the rows found, so columns fill top to bottom,
    // left to right. For 100 rows in 3 columns it is 34, and the first line holds rows 0, 34 and
    // 68; with only 40 rows the third column stays blank.
    const int32_t per_col = (a.MaxCnt + a.ColCnt - 1) / a.ColCnt;
    for (int32_t r = 0; r < std::min(per_col, l); ++r) {
      if (r > 0) res_sl.Add("</tr><tr>");
      for (int32_t k = 0; k < a.ColCnt; ++k) {
        const int32_t i = k * per_col + r;
        const std::string col = k > 0 ? " fl-item-col" : "";
        // Five empty cells match the header, whose name column spans two, and keep the columns
        // aligned.
        if (i >= l) {
          res_sl.Add("<td class=\"fl-item-id" + col +
                     "\" ></td><td class=\"fl-item-type\"></td><td class=\"fl-item-name\"></td>"
                     "<td class=\"fl-item-info\"></td><td class=\"fl-item-freq\"></td>");
          continue;
        }
        std::string name, note;
        SplitNote(rows.Names[i], name, note);
        const std::string tt = ReplaceXMLStr(TypeText(ns, rows, i));
        const std::string ids = std::to_string(rows.Ids[i]), fts = std::to_string(rows.Types[i]);
        std::string s = "<td class=\"fl-item-id" + col + "\" title=\"" + key(i) + "\">" +
                        id_text(i) + "</td><td class=\"fl-item-type\">" + tt +
                        "</td><td class=\"fl-item-name\"><a id=\"" + ids + "\" ft=\"" + fts +
                        "\" ftn=\"" + tt + "\" class=\"feat-add\"";
        // The note appears only in this tooltip, so a short name gets one too when it has a note.
        if (name.size() > 15 || !note.empty())
          s += " title=\"" + ReplaceXMLStr(name) + ReplaceXMLStr(note) + "\"";
        s += " href=\"#\">" + ReplaceXMLStr(name);
        if (rows.Types[i] == -2) {
          s += "</a></td><td class=\"fl-item-info\">&nbsp;</td><td class=\"fl-item-freq\">";
        } else {
          s += "</a></td><td class=\"fl-item-info\">";
          if (rows.Types[i] == 40 && rows.Ids[i] >= 0)
            s += "&nbsp;&nbsp;<a id=\"" + ids + "\" ft=\"" + fts +
                 "\" class=\"feat-add3\" href=\"#\"><img src=\"" + ns.FBaseUrl +
                 "html/img/report_go.png\"></a> <a id=\"" + ids + "\" ft=\"" + fts +
                 "\" class=\"term-tree-link\" href=\"#\"><img src=\"" + ns.FBaseUrl +
                 "html/img/node-tree.png\"></a>";
          else
            s += "&nbsp;";
          s += "</td><td class=\"fl-item-freq\">";
        }
        s += cnt_text(i) + "</td>";
        res_sl.Add(s);
      }
    }
    res_sl.Add("</tr></table>");
  } else if (flag == "json") {
    // Owns the row lists. The outer list holds only their addresses as integers, so keep must live
    // until SL2JSON has run; growth of the vector moves the pointers, not the lists.
    std::vector<std::unique_ptr<core::TStringList>> keep;
    core::TStringList list;
    for (int32_t i = 0; i < n; ++i) {
      auto r = std::make_unique<core::TStringList>();
      r->Add("id=" + std::to_string(rows.Ids[i]));
      r->Add("type_id=" + std::to_string(rows.Types[i]));
      r->Add("type=" + TypeText(ns, rows, i));
      r->Add("name=" + rows.Names[i]);
      r->Add("freq=" + std::to_string(rows.Counts[i]));
      if (rows.Parents[i] != -2) r->Add("par_id=" + std::to_string(rows.Parents[i]));
      list.AddObject(std::to_string(i), reinterpret_cast<intptr_t>(r.get()));
      keep.push_back(std::move(r));
    }
    std::string js = idx::SL2JSON(list, full != -1);
    if (full != -1) {
      // The total goes in before the first comma, and only if that comma is on the first line;
      // otherwise it is left out.
      const size_t eol = js.find('\n');
      const size_t comma = js.find(',');
      if (comma != std::string::npos && comma < eol)
        js.insert(comma, ",\"full_count\":\"" + std::to_string(full) + "\"");
    }
    // A final newline does not produce an extra empty line.
    for (size_t from = 0; from < js.size();) {
      const size_t eol = std::min(js.find('\n', from), js.size());
      res_sl.Add(js.substr(from, eol - from));
      from = eol + 1;
    }
  } else {
    res_sl.Add("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    std::string head =
        "<lem_list mask=\"" + ReplaceXMLStr(a.Mask) + "\" count=\"" + std::to_string(n) + "\"";
    if (full != -1) head += " full_count=\"" + std::to_string(full) + "\"";
    res_sl.Add(head + ">");
    // The rows written into one text sized for them (the type's text made
    // once for a run of rows of one type) and added as one item of lines:
    // the temporaries, copies and small appends of each row were most of a
    // list of 500 names.
    int32_t last_type = 0, last_rubr = 0;
    std::string type_xml;
    const std::string& lb = res_sl.LineBreak();
    size_t room = 0;
    // Six bytes per name byte leave room for an entity as long as "&quot;". The type text is not
    // counted yet, so the check inside the loop is still needed.
    for (int32_t i = 0; i < n; ++i) room += kRowRoom + lb.size() + rows.Names[i].size() * 6;
    std::string s(room, '\0');
    char* w = s.data();
    for (int32_t i = 0; i < n; ++i) {
      // The rubricator is compared as well, since rubric rows share one type but not one type
      // text. The first row is forced because the initial zeros are no real previous row.
      if (i == 0 || rows.Types[i] != last_type || rows.RubrOf(i) != last_rubr) {
        last_type = rows.Types[i];
        last_rubr = rows.RubrOf(i);
        type_xml = ReplaceXMLStr(TypeText(ns, rows, i));
      }
      // Kept as an offset because resize may move the buffer, after which w has to be set anew.
      const size_t at = static_cast<size_t>(w - s.data());
      const size_t need = kRowRoom + lb.size() + type_xml.size() + rows.Names[i].size() * 6;
      if (s.size() - at < need) s.resize(std::max(2 * s.size(), at + need));
      w = s.data() + at;
      // The break goes between rows only, leaving none at the end of the item.
      if (i > 0) w = Write(w, lb);
      w = Write(w, "<item id=\"");
      w = WriteNumber(w, rows.Ids[i]);
      w = Write(Write(Write(w, "\" type=\""), type_xml), "\" name=\"");
      w = idx::WriteXMLStr(w, rows.Names[i]);
      w = WriteNumber(Write(w, "\" freq=\""), rows.Counts[i]);
      *w++ = '"';
      if (rows.Parents[i] != -2) {
        w = WriteNumber(Write(w, " par_id=\""), rows.Parents[i]);
        *w++ = '"';
      }
      w = Write(w, " />");
    }
    // Cuts off the unused reserve, which would otherwise reach the answer as zero bytes.
    s.resize(static_cast<size_t>(w - s.data()));
    if (n > 0) res_sl.Add(std::move(s));
    res_sl.Add("</lem_list>");
  }
}

}  // namespace reports
