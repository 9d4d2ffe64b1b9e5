// The report request lists of "REPORTS" and the rubric conjunctions of the
// data folder, both read once when the collection object is built.
#include <dirent.h>
#include <sys/stat.h>

#include <exception>
#include <vector>

#include "collection/many_near_searcher.h"
#include "core/file_util.h"
#include "core/number_text.h"
#include "core/str_replace.h"
#include "core/string_list.h"

namespace collection {

namespace {

bool IsRegular(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A decimal integer that fits 32 bits, else 0.
int32_t IntOrZero(const std::string& s) {
  int64_t v = 0;
  if (!core::TryStrToInt64(s, &v) || v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<int32_t>(v);
}

std::vector<std::string> SplitAt(const std::string& s, char delim) {
  std::vector<std::string> out;
  size_t b = 0;
  for (;;) {
    const size_t e = s.find(delim, b);
    out.push_back(s.substr(b, e == std::string::npos ? std::string::npos : e - b));
    if (e == std::string::npos) return out;
    b = e + 1;
  }
}

// The query of one conjunction: each alternative a bracket of its parts'
// terms joined by AND, the alternatives joined by OR. A part is a name
// inside a quoted term, so its quotation marks are doubled.
std::string ConjQuery(int32_t number, const std::string& alternatives) {
  const std::string head = "/RUBRCONJ=\"" + std::to_string(number) + "_";
  std::string q;
  for (const std::string& item : SplitAt(alternatives, ',')) {
    if (item.empty()) continue;
    std::string piece = "(";
    bool first = true;
    for (const std::string& part : SplitAt(item, '&')) {
      if (!first) piece += "\" AND ";
      first = false;
      piece += head + core::StringReplaceN(part, "\"", "\"\"", core::TReplaceFlags::rfReplaceAll);
    }
    piece += "\")";
    if (!q.empty()) q += " OR ";
    q += piece;
  }
  return q;
}

}  // namespace

void TManyNearSearcher::LoadReportReqLists(std::vector<TReportReqList>& rep,
                                           const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cls") == 0) names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    const std::string fn = path + "/" + name;
    if (!IsRegular(fn)) continue;
    TReportReqList item;
    item.Name = name.substr(0, name.size() - 4);
    try {
      item.Lines.LoadFromFile(fn);
    } catch (const std::exception&) {
      continue;  // an unreadable list leaves the others
    }
    rep.push_back(std::move(item));
  }
}

const core::TStringList* TManyNearSearcher::FindReportReqList(const std::string& name) const {
  for (const TReportReqList& r : FReportReqList)
    if (r.Name == name) return &r.Lines;
  return nullptr;
}

void TManyNearSearcher::LoadRubricatorConj() {
  RubrConjs.Clear();
  RubrConjsData.Clear();
  const std::string fn = core::JoinPath(FBrommelDir, kRubrConjFile);
  if (!IsRegular(fn)) return;
  core::TStringList sl;
  try {
    sl.LoadFromFile(fn);
  } catch (const std::exception&) {
    return;
  }
  struct Entry {
    std::string Key;
    int32_t Number;
    size_t Query;
    int32_t Field2;
  };
  std::vector<std::string> queries;
  std::vector<Entry> entries;
  for (int i = 0; i < sl.Count(); ++i) {
    const std::vector<std::string> f = SplitAt(sl[i], '\t');
    if (f.size() != 4) continue;
    const int32_t number = IntOrZero(f[0]);
    const int32_t field2 = IntOrZero(f[1]);
    queries.push_back(ConjQuery(number, f[2]));
    const size_t q = queries.size() - 1;
    const std::string& name = f[3];
    const size_t blank = name.find(' ');
    entries.push_back({"0" + name, number, q, field2});
    if (blank == std::string::npos) {
      entries.push_back({"1", number, q, field2});
      entries.push_back({"2" + name, number, q, field2});
    } else {
      entries.push_back({"1" + name.substr(0, blank), number, q, field2});
      entries.push_back({"2" + name.substr(blank + 1), number, q, field2});
    }
  }
  // Sorted once by the list's own comparison rather than by one insertion
  // per key, which would move the whole list for every line; the data list
  // is then laid out in the same order.
  for (size_t i = 0; i < entries.size(); ++i)
    RubrConjs.AddObject(entries[i].Key, static_cast<intptr_t>(i));
  RubrConjs.SetDuplicates(core::TDuplicates::dupAccept);
  RubrConjs.SetSorted(true);
  for (int i = 0; i < RubrConjs.Count(); ++i) {
    const Entry& e = entries[static_cast<size_t>(RubrConjs.Objects(i))];
    RubrConjs.PutObject(i, e.Number);
    RubrConjsData.AddObject(queries[e.Query], e.Field2);
  }
}

}  // namespace collection
