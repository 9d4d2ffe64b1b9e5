/*
 * Turns rubric definitions into lookup tables at construction. One class parses text lines into
 * parallel arrays, where position i in each filled array describes rubric i, then derives two
 * orderings and a name index that hold only such positions. Lookups translate a place or a name
 * into a position and copy that rubric out. The other class makes two table passes: the first
 * finds the rubricator's name and folder, and the folder then decides whether and where the second
 * pass reads rubric-to-host pairs.
 */
#include "reports/rubricator.h"

#include <sys/stat.h>

#include <memory>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/pdx.h"
#include "index/text/text_scan.h"
#include "index/text/web_text.h"

namespace reports {

namespace {

bool StartsWith(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

// A missing path and a directory both give false, so callers skip an absent table instead of
// trying to open it.
bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

TRubricator::TRubricator(const core::TStringList& sl) {
  SrtIndexName.SetDuplicates(core::TDuplicates::dupAccept);
  if (sl.Count() > 0 && StartsWith(core::Trim(sl[0]), "<rubricator "))
    ReadTagForm(sl);
  else
    ReadPlainForm(sl);
  // The orderings are built after parsing because OrderBy reads one key per entry of Names; a
  // reader that adds a name must also add both keys.
  SrtIndexShow = OrderBy(SortOrder);
  SrtIndexReq = OrderBy(ReqOrder);
  for (size_t i = 0; i < Names.size(); ++i)
    SrtIndexName.AddObject(Names[i], static_cast<intptr_t>(i));
  // Sorting comes after the fill, and each name carries its item number as object, so the number
  // survives the reordering.
  SrtIndexName.SetSorted(true);
}

void TRubricator::ReadTagForm(const core::TStringList& sl) {
  FName = idx::GetXMLParam(sl[0], "name");
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(sl.Count()));
  for (int i = 0; i < sl.Count(); ++i) lines.push_back(sl[i]);
  std::string req, item_line;
  // Every line is looked at, the last one too: a text whose closing line is
  // missing keeps its last item.
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string trimmed = core::Trim(lines[i]);
    const size_t end_tag = trimmed.find("</item>");
    // A closing tag that follows other text is split onto a line of its own: `<item
    // name="A">cat</item>` becomes `<item name="A">cat` and then `</item>`, which the next pass
    // handles. The test for a position above 0 keeps a line that already starts with the tag from
    // being split again forever.
    if (end_tag != std::string::npos && end_tag > 0) {
      const size_t at = lines[i].find("</item>");
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines[i].substr(at));
      lines[i].resize(at);
      trimmed = core::Trim(lines[i]);
    }
    if (StartsWith(trimmed, "<item ")) {
      req.clear();
      item_line = trimmed;
      const size_t gt = item_line.find('>');
      // Text after the first '>' starts the request; without a '>' the whole line is the tag and
      // the request starts empty.
      if (gt != std::string::npos) {
        req = item_line.substr(gt + 1);
        item_line.resize(gt + 1);
      }
    } else if (trimmed == "</item>") {
      AddItem(item_line, req);
      req.clear();
      item_line.clear();
    } else {
      // Continuation lines are joined with a space, so "cat" followed by "dog" gives "cat dog".
      // Text before the first item also lands here and is dropped when that item clears req.
      req += " " + lines[i];
    }
  }
}

void TRubricator::AddItem(const std::string& item_line, const std::string& req) {
  const std::string name = idx::GetXMLParam(item_line, "name");
  // Leaving before the first push keeps the arrays aligned when an item has no name.
  if (name.empty()) return;
  Names.push_back(name);
  Reqs.push_back(req);
  DopReqs.push_back(idx::GetXMLParam(item_line, "dop_req"));
  double dup = idx::StrToFloatDef2(idx::GetXMLParam(item_line, "duplicate_wt"), -1);
  // The default of -1 and any negative weight both become the largest 32-bit integer, which rounds
  // to 2147483648 when stored as float.
  if (dup < 0) dup = 2147483647;
  Duplicates.push_back(static_cast<float>(dup));
  Mu.push_back(static_cast<float>(idx::StrToFloatDef2(idx::GetXMLParam(item_line, "mu"), 0)));
  ReqOrder.push_back(idx::GetXMLParam(item_line, "show_order"));
  SortOrder.push_back(idx::GetXMLParam(item_line, "req_order"));
}

void TRubricator::ReadPlainForm(const core::TStringList& sl) {
  for (int i = 0; i < sl.Count(); ++i) {
    const std::string& line = sl[i];
    if (core::Trim(line).empty()) continue;
    const size_t eq = line.find('=');
    // Both sides of the first '=' must be non-empty: "a=" and "=b" are skipped, while "a=b=c"
    // gives name "a" and request "b=c".
    if (eq == std::string::npos || eq == 0 || eq + 1 >= line.size()) continue;
    Names.push_back(line.substr(0, eq));
    Reqs.push_back(line.substr(eq + 1));
    Mu.push_back(0);
    Duplicates.push_back(-1);
    ReqOrder.emplace_back();
    SortOrder.emplace_back();
  }
}

// Sorts "key_name" strings and returns the item numbers in that order, so equal keys fall back to
// the name. Keys compare as text: "10" comes before "2".
std::vector<int32_t> TRubricator::OrderBy(const std::vector<std::string>& keys) const {
  core::TStringList tmp;
  for (size_t i = 0; i < Names.size(); ++i)
    tmp.AddObject(keys[i] + "_" + Names[i], static_cast<intptr_t>(i));
  tmp.Sort();
  std::vector<int32_t> out;
  out.reserve(Names.size());
  for (int i = 0; i < tmp.Count(); ++i) out.push_back(static_cast<int32_t>(tmp.Objects(i)));
  return out;
}

void TRubricator::Check(int32_t index) const {
  if (index < 0 || index >= GetCount())
    throw core::ListError("List index (" + std::to_string(index) + ") out of bounds");
}

TRubric TRubricator::GetItem(int32_t index) const {
  Check(index);
  const size_t i = static_cast<size_t>(index);
  TRubric r;
  r.Index = index;
  r.Name = Names[i];
  r.Req = Reqs[i];
  r.ReqOrder = ReqOrder[i];
  r.SortOrder = SortOrder[i];
  r.Duplicate = Duplicates[i];
  r.Mu = Mu[i];
  return r;
}

TRubric TRubricator::GetItemByName(const std::string& name) const {
  int at = 0;
  if (!SrtIndexName.Find(name, &at)) return TRubric{};
  return GetItem(static_cast<int32_t>(SrtIndexName.Objects(at)));
}

// The bounds check on item numbers also fits places, since the ordering holds one entry per
// rubric.
TRubric TRubricator::GetItemReq(int32_t index) const {
  Check(index);
  return GetItem(SrtIndexReq[static_cast<size_t>(index)]);
}

TRubric TRubricator::GetItemShow(int32_t index) const {
  Check(index);
  return GetItem(SrtIndexShow[static_cast<size_t>(index)]);
}

TThesRubricator::TThesRubricator(const std::string& thes_dir, int32_t rubricator_id)
    : FThesDir(thes_dir), FRubricatorId(rubricator_id) {
  FHostRubric.SetDuplicates(core::TDuplicates::dupAccept);
  std::string sub;
  const std::string cat = FThesDir + "/Rubcator.DB";
  if (IsFile(cat)) {
    core::TPdx t;
    t.SetTableName(cat);
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
      if (t.AsInteger("RubricatorId") != FRubricatorId) continue;
      FName = t.AsString("RubricatorStr");
      sub = t.AsString("Path");
      // The first row with the wanted id wins; with no such row sub stays empty and no rubrics are
      // read.
      break;
    }
  }
  // Separators are unified first because the folder test below looks only for '/'. Wrapping the
  // path in slashes lets it catch ".." at either end as well as in the middle, while a name such
  // as "a..b" passes.
  for (char& c : sub)
    if (c == '\\') c = '/';
  // The rubrics are read only from inside the thesaurus folder.
  if (!sub.empty() && sub[0] != '/' && ("/" + sub + "/").find("/../") == std::string::npos) {
    const std::string rubrics = FThesDir + "/" + sub + "/Rubrics.DB";
    if (IsFile(rubrics)) {
      core::TPdx t;
      t.SetTableName(rubrics);
      t.Open();
      for (t.First(); !t.Eof(); t.Next())
        if (t.AsInteger("RubricatorId") == FRubricatorId)
          FHostRubric.AddObject(static_cast<int32_t>(t.AsInteger("RubricId")),
                                static_cast<intptr_t>(t.AsInteger("HostId")));
    }
  }
  FHostRubric.SetSorted(true);
}

}  // namespace reports
