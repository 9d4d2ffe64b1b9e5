/*
 * Answers the editing requests for vocabularies, tag requests and configuration: the parameters
 * decide whether a line-based list file is changed, an HTML fragment of one is returned, or a page
 * template is filled. Person and organisation requests share one path, SynPageAnswer, steered by
 * the paths and prefix of a TSynPage; tags and configuration have entry functions of their own.
 * Each change runs as a callback of EditFileLocked, which gets the file's bytes, edits them as
 * lines and returns true to have them written or false to leave the file alone. No list is kept in
 * memory between calls, so each answer reads its files again.
 */
#include "analytics/edit_pages.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "analytics/locked_file.h"
#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/number_text.h"
#include "core/string_list.h"
#include "index/text/web_text.h"

namespace analytics {
namespace {

using core::Cp;

std::string Esc(const std::string& s) { return idx::ReplaceXMLStr(s); }
// New entries are stored in this form. Deletions and tag lookups upper-case both sides, so a line
// typed into a file by hand in lower case still matches.
std::string Upper(const std::string& s) { return core::AnsiUpperCaseN(s); }
// Error texts name what the request gave: they go into an HTML answer.
std::string Error(const std::string& message) { return "Error: " + Esc(message); }

// First half of every line edit here: split, change the vector, then JoinLines. The bytes are
// rebuilt from the lines, so line breaks come out uniform whatever they were before.
std::vector<std::string> SplitLines(const std::string& bytes) {
  core::TStringList sl;
  sl.SetText(bytes);
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(sl.Count()));
  for (int i = 0; i < sl.Count(); ++i) out.push_back(sl[i]);
  return out;
}

// The last line gets its break too, so a line added later cannot run on from it: A and B give
// "A\nB\n", and no lines give an empty text.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The lines of a file, none when it is missing or unreadable.
std::vector<std::string> ReadLines(const std::string& path) {
  std::string bytes;
  // A file that cannot be read counts as an empty list, so the fragments built on this show a
  // table without rows instead of an error.
  if (!core::ReadWholeFile(path, bytes)) return {};
  return SplitLines(bytes);
}

// F_OK asks only whether the path exists; it says nothing about the right to read or write it.
bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool HasAnyOf(const std::string& s, const char* chars) {
  return s.find_first_of(chars) != std::string::npos;
}

// Fragments and page bodies: lines joined with line breaks.
std::string JoinBody(const std::vector<std::string>& lines) {
  // Unlike JoinLines, the break stands only between lines, so the text does not end with one.
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += lines[i];
  }
  return out;
}

void ReplaceFirst(std::string& text, const std::string& placeholder, const std::string& value) {
  // A template may leave a placeholder out: the text then stays as it is. A second occurrence of
  // the same placeholder is not filled.
  const size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

// "#,##0": groups of thousands separated by a blank.
std::string Grouped(int64_t n) {
  // The sign is taken off first and put back at the end, since it would count as a character in
  // the loop: -123456 would otherwise become "- 123 456".
  const std::string d = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (size_t i = 0; i < d.size(); ++i) {
    // A blank goes in where the number of digits still to come is a multiple of three: 1234567
    // gets one before index 1 (6 left) and index 4 (3 left), giving "1 234 567". The test i > 0
    // keeps 123 from starting with a blank.
    if (i > 0 && (d.size() - i) % 3 == 0) out += ' ';
    out += d[i];
  }
  return n < 0 ? "-" + out : out;
}

std::string HeadLines(collection::TManyNearSearcher& ns) {
  std::string h;
  // The lines go in as ready markup, without Esc.
  for (int i = 0; i < ns.HeadInfoSL.Count(); ++i) h += ns.HeadInfoSL[i] + "\r\n";
  return h;
}

std::string TemplatePath(collection::TManyNearSearcher& ns, const char* name) {
  return core::JoinPath(core::JoinPath(ns.FBrommelDir, "HTML"), name);
}

// The placeholders the editing pages share, after "$head_info$".
void ReplaceCommon(collection::TManyNearSearcher& ns, std::string& page) {
  // The process id and the grouped count consist of digits, blanks and a sign, so only the texts
  // below need Esc.
  ReplaceFirst(page, "$process_id$", std::to_string(::getpid()));
  ReplaceFirst(page, "$path$", Esc(ns.FMainIndexDir));
  ReplaceFirst(page, "$run$", Esc(core::ExtractFileName(ns.UseFN())));
  ReplaceFirst(page, "$index_name$", Esc(ns.IndexName));
  ReplaceFirst(page, "$doc_count$", Grouped(ns.DocCount()));
}

std::string HeadPage(collection::TManyNearSearcher& ns, const std::string& script,
                     const std::string& css, const std::vector<std::string>& body) {
  std::string page;
  core::ReadWholeFile(TemplatePath(ns, "head.tpl"), page);
  ReplaceFirst(page, "$head_info$",
               HeadLines(ns) + "\r\n  <script src=\"" + ns.FBaseUrl + script +
                   "\"></script>\r\n   <link rel=\"stylesheet\" href=\"" + ns.FBaseUrl + css +
                   "\" type=\"text/css\"/>");
  ReplaceCommon(ns, page);
  // The body goes in last, so the replacements above search only the template and head lines and
  // cannot alter anything in the body.
  ReplaceFirst(page, "$data$", JoinBody(body));
  return page;
}

// ---- Person and organisation pages ----

struct TSynPage {
  // Chooses the line format of the positive dictionary: "text@name@mask" when true, "text@name"
  // when false.
  bool Fio = false;
  std::string DirKey;  // the setting naming the dictionary folder
  std::string Dir;
  // Full paths. Positive and Negative lie under Dir, Rename in the general data folder, so the
  // renaming list can be used even when Dir is not set.
  std::string Positive, Negative, Rename;
  std::string Prefix;  // of the renaming lines
};

// Only puts names together and opens nothing, so it may run before Dir is checked; callers must
// check Dir before using Positive or Negative.
TSynPage SynPage(collection::TManyNearSearcher& ns, bool fio) {
  TSynPage p;
  p.Fio = fio;
  p.DirKey = fio ? "FIODicPath" : "ORGDicPath";
  p.Dir = fio ? ns.FFIO_DicPath : ns.FORG_DicPath;
  p.Positive = fio ? core::JoinPath(core::JoinPath(p.Dir, "PCF"), "fio.pcf")
                   : core::JoinPath(p.Dir, "specific.pcf");
  p.Negative = core::JoinPath(p.Dir, fio ? "minusfio.txt" : "minusorg.txt");
  p.Rename = core::JoinPath(ns.FBrommelDir, kRenameFeatsFile);
  // Both pages write to the same renaming file; this prefix keeps their lines apart and must match
  // at the start of a line for SynListFragment to show it.
  p.Prefix = fio ? "FIO*NDX|" : "ORG*NDX|";
  return p;
}

// Appends a line to the renaming list (created when missing).
void AppendRename(const TSynPage& p, const std::string& line) {
  // The exists flag is ignored and true returned, which is what creates a missing list. Equal
  // lines are not looked for: the same entry added twice stands there twice, and DeleteLines later
  // removes both.
  EditFileLocked(p.Rename, [&](bool, std::string& bytes) {
    std::vector<std::string> lines = SplitLines(bytes);
    lines.push_back(line);
    bytes = JoinLines(lines);
    return true;
  });
}

// Deletes the lines equal to want without regard to case; "Error: " when
// the file is missing.
std::string DeleteLines(const std::string& path, const std::string& want) {
  // The callback can only say whether to write, so a missing file is reported through this
  // captured flag.
  bool missing = false;
  EditFileLocked(path, [&](bool exists, std::string& bytes) {
    if (!exists) {
      missing = true;
      return false;
    }
    std::vector<std::string> lines = SplitLines(bytes);
    const size_t before = lines.size();
    const std::string up = Upper(want);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&](const std::string& l) { return Upper(l) == up; }),
                lines.end());
    // Without a match the file is not rewritten and the answer is still "OK", so a deletion sent
    // twice does no harm.
    if (lines.size() == before) return false;
    bytes = JoinLines(lines);
    return true;
  });
  return missing ? Error("file not found: " + path) : "OK";
}

// A dictionary the action needs must be there; it is never created here.
std::string NeedFile(const std::string& path) {
  // An empty string means no error, as in CheckVocabValue and CheckTagName; callers return the
  // text at once when it is not empty.
  return FileExists(path) ? std::string() : Error("file not found: " + path);
}

// A text entry or full name of a dictionary line: not empty, and nothing
// that would start another field or line.
std::string CheckVocabValue(const char* what, const std::string& v) {
  if (core::Trim(v).empty()) return Error(std::string(what) + " is empty");
  // "@" separates the fields of a dictionary line, while "|" and "=" separate those of a renaming
  // line such as "FIO*NDX|TEXT=NAME". One entry can go into both files, so all three are refused.
  if (HasAnyOf(v, "@=|\r\n"))
    return Error(std::string(what) + " must not hold @, =, | or a line break");
  return {};
}

std::string SynAction(const TSynPage& p, const core::TStringList& param_sl) {
  const std::string action = param_sl.Values("action");
  // An unknown action changes nothing and is answered "OK".
  if (action != "add-plus" && action != "add-minus" && action != "del-dic-minus" &&
      action != "del-syn" && action != "del-dic-plus")
    return "OK";
  // del-syn is exempt because the renaming list does not lie in the dictionary folder.
  if (action != "del-syn" && core::Trim(p.Dir).empty()) return Error(p.DirKey + " is not set");
  const std::string te = Upper(param_sl.Values("te_name"));
  const std::string item = param_sl.Values("item");
  if (action == "add-plus") {
    const std::string conc = Upper(param_sl.Values("conc_name"));
    // The mask keeps its case and may be empty, in which case DicListFragment derives one for
    // display. The organisation page ignores the parameter.
    const std::string mask = p.Fio ? param_sl.Values("mask") : std::string();
    // Both values are checked before the loop starts; when both are bad, the error of te_name is
    // the one returned.
    for (const std::string& e :
         {CheckVocabValue("te_name", te), CheckVocabValue("conc_name", conc)})
      if (!e.empty()) return e;
    if (HasAnyOf(mask, "@=|\r\n")) return Error("mask must not hold @, =, | or a line break");
    if (std::string e = NeedFile(p.Positive); !e.empty()) return e;
    const std::string s = te + "@" + conc;
    // The file can disappear between NeedFile and the lock, so its existence is tested again
    // inside the callback, which then writes nothing.
    bool missing = false;
    EditFileLocked(p.Positive, [&](bool exists, std::string& bytes) {
      if (!exists) {
        missing = true;
        return false;
      }
      std::vector<std::string> lines = SplitLines(bytes);
      // The line of the same text and full name: "text@name@mask" of the
      // person page, "text@name" of the organisation page.
      const auto same = [&](const std::string& l) {
        // The "@" after the name makes the comparison end at a field border: "PETROV@PETROV I"
        // must not match "PETROV@PETROV IVAN@IF". Organisation lines have no third field, so the
        // whole line has to be equal.
        return p.Fio ? l.compare(0, s.size() + 1, s + "@") == 0 : l == s;
      };
      const auto it = std::find_if(lines.begin(), lines.end(), same);
      // The first matching line is taken out before the new one is appended, so adding a known
      // pair with another mask replaces the mask instead of leaving two lines. The entry moves to
      // the end of the file.
      if (it != lines.end()) lines.erase(it);
      lines.push_back(p.Fio ? s + "@" + mask : s);
      bytes = JoinLines(lines);
      return true;
    });
    if (missing) return Error("file not found: " + p.Positive);
    // Written only after the dictionary edit succeeded, so a missing dictionary leaves no renaming
    // behind. Text PETROV with name PETROV IVAN gives "FIO*NDX|PETROV=PETROV IVAN"; equal text and
    // name need no renaming.
    if (te != conc) AppendRename(p, p.Prefix + te + "=" + conc);
    return "OK";
  }
  if (action == "add-minus") {
    if (std::string e = CheckVocabValue("te_name", te); !e.empty()) return e;
    if (std::string e = NeedFile(p.Negative); !e.empty()) return e;
    bool missing = false;
    EditFileLocked(p.Negative, [&](bool exists, std::string& bytes) {
      if (!exists) {
        missing = true;
        return false;
      }
      std::vector<std::string> lines = SplitLines(bytes);
      lines.push_back(te);
      bytes = JoinLines(lines);
      return true;
    });
    if (missing) return Error("file not found: " + p.Negative);
    // Nothing after "=" marks the text as deleted, and SynListFragment shows it so. As above, this
    // follows only a successful dictionary edit.
    AppendRename(p, p.Prefix + te + "=");
    return "OK";
  }
  if (action == "del-dic-minus") return DeleteLines(p.Negative, Upper(item));
  // DeleteLines compares whole lines, so item must be the complete dictionary line with its "@"
  // fields, as DicListFragment gives it in the "full" attribute. The text entry alone removes only
  // a line without "@".
  if (action == "del-dic-plus") return DeleteLines(p.Positive, Upper(item));
  // The prefix is added here, so item is the rest of the line, "TEXT=NAME", or "TEXT=" with its
  // equals sign for a deleted text.
  return DeleteLines(p.Rename, p.Prefix + Upper(item));  // del-syn
}

std::string SynListFragment(const TSynPage& p) {
  const std::vector<std::string> lines = ReadLines(p.Rename);
  std::vector<std::string> out{
      "<table width=\"100%\" cellpadding=\"0px\" cellspacing=\"0px\" class=\"feat-syn-list\">"};
  for (size_t i = 0; i < lines.size(); ++i) {
    // Lines of the other page and of other feature types are skipped. They still count in i, so
    // the row ids below are line numbers of the file and may have gaps.
    if (lines[i].compare(0, p.Prefix.size(), p.Prefix) != 0) continue;
    const std::string rest = lines[i].substr(p.Prefix.size());
    const size_t eq = rest.find('=');
    // Without "=" the position is npos: substr then takes the whole rest as the name, and show
    // stays empty, so the row appears as deleted.
    const std::string name = rest.substr(0, eq);
    const std::string show = eq == std::string::npos ? std::string() : rest.substr(eq + 1);
    out.push_back("<tr><td id=\"si" + std::to_string(i + 1) + "\" etalon=\"" + Esc(show) +
                  "\" item=\"" + Esc(name) + "\" full=\"" + Esc(rest) + "\">" + Esc(name) +
                  "</td><td>" +
                  (show.empty() ? Cp("<b class=\"feat-syn-item-del\">[УДАЛЕНО]</b>") : Esc(show)) +
                  "</td></tr>");
  }
  out.push_back("</table>");
  return JoinBody(out);
}

std::string DicMinusFragment(const TSynPage& p) {
  const std::vector<std::string> lines = ReadLines(p.Negative);
  std::vector<std::string> out{
      "<table width=\"100%\" cellpadding=\"0px\" cellspacing=\"0px\" "
      "class=\"feat-dic-minus-list\">"};
  // Each line is one entry and is shown whole, since del-dic-minus compares it whole. The id is
  // the line number counted from 1.
  for (size_t i = 0; i < lines.size(); ++i)
    out.push_back("<tr><td id=\"dmi" + std::to_string(i + 1) + "\" item=\"" + Esc(lines[i]) +
                  "\">" + Esc(lines[i]) + "</td></tr>");
  out.push_back("</table>");
  return JoinBody(out);
}

std::string MaskOfBlanks(const std::string& item) {
  // Counts blanks, not words: "PETROV IVAN ILYICH" has two and gives "IOF", but a doubled blank
  // counts twice. More than three blanks give no mask.
  switch (std::count(item.begin(), item.end(), ' ')) {
    case 0:
      return "F";
    case 1:
      return "IF";
    case 2:
      return "IOF";
    case 3:
      return "IIOF";
    default:
      return "";
  }
}

std::string DicListFragment(const TSynPage& p, const core::TStringList& param_sl) {
  std::string bytes;
  // An unreadable dictionary gives an empty answer, not even the table, unlike the two fragments
  // above.
  if (!core::ReadWholeFile(p.Positive, bytes)) return {};
  const std::vector<std::string> lines = SplitLines(bytes);
  int64_t max_cnt = 100;
  // The default is set again because a failed conversion may have changed the variable. A given
  // zero or negative number is kept and yields no rows.
  if (!core::TryStrToInt64(param_sl.Values("max_cnt"), &max_cnt)) max_cnt = 100;
  const std::string want = Upper(param_sl.Values("dic_list"));
  std::vector<std::string> out{
      "<table border=\"0\" width=\"100%\" cellpadding=\"0px\" cellspacing=\"0px\" "
      "class=\"dic-feat-find-list\">"};
  int64_t rows = 0;
  for (size_t i = 0; i < lines.size() && rows < max_cnt; ++i) {
    const std::string& l = lines[i];
    // Searches the whole line, so a hit in the full name or the mask counts as well as one in the
    // text entry. Only the search text is upper-cased, so lower-case letters in the file are not
    // found.
    if (l.find(want) == std::string::npos) continue;
    ++rows;
    // For a line without "@" the text entry also serves as the full name.
    std::string item = l, full = l, mask;
    const size_t at = l.find('@');
    if (at != std::string::npos) {
      item = l.substr(0, at);
      full = l.substr(at + 1);
      // "PETROV@PETROV IVAN@IF" splits into item PETROV, full name PETROV IVAN and mask IF; with
      // the second "@" missing, the mask is taken as "IOF". Organisation lines keep everything
      // after the first "@" as the name.
      if (p.Fio) {
        const size_t at2 = full.find('@');
        if (at2 == std::string::npos) {
          mask = "IOF";
        } else {
          mask = full.substr(at2 + 1);
          full = full.substr(0, at2);
        }
      }
    }
    // Reached with an empty mask when the line has no "@" or nothing after the second one:
    // "PETROV@PETROV IVAN@" gets "F", because the blanks are counted in the text entry and not in
    // the full name.
    if (p.Fio && (mask.empty() || at == std::string::npos)) mask = MaskOfBlanks(item);
    // Three attributes carry the parts of the line to the page. "full" is added below from l, the
    // untouched line, and not from the variable full, because a deletion needs the exact line.
    const std::string head = "<tr><td id=\"di" + std::to_string(i + 1) + "\" etalon=\"" +
                             Esc(full) + "\" item=\"" + Esc(item) + "\"";
    if (p.Fio)
      out.push_back(head + " mask=\"" + Esc(mask) + "\" full=\"" + Esc(l) + "\">" + Esc(item) +
                    " <b class=\"fio-mask\">" + Esc(mask) + "</b><br><b class=\"feat-concept\">" +
                    Esc(full) + "</b></td></tr>");
    else
      out.push_back(head + " full=\"" + Esc(l) + "\">" + Esc(item) +
                    "<br><b class=\"feat-concept\">" + Esc(full) + "</b></td></tr>");
  }
  out.push_back("</table>");
  return JoinBody(out);
}

// Builds only the frame: the list blocks are left empty, and their rows are what the fragment
// functions above answer to separate requests. The order of the pushes is the order of the markup,
// so opening and closing tags depend on it.
std::vector<std::string> SynPageBody(bool fio) {
  std::vector<std::string> b;
  b.push_back("<P><div class=\"edit-block\">");
  // Literals with Cyrillic letters go through Cp; those in plain ASCII do without it.
  b.push_back(
      Cp("<label title=\"Текстовый вход\">Текст</label> <input type=\"text\" class=\"req-edit\" "
         "id=\"add-te-name\" style=\"text-transform: uppercase\"  value=\"\"/>"));
  if (fio) {
    b.push_back(
        Cp("<label title=\"Полное ФИО\">ФИО</label> <input type=\"text\" class=\"req-edit\" "
           "id=\"add-conc-name\" style=\"text-transform: uppercase\" value=\"\"/>"));
    b.push_back(
        Cp("<label title=\"Маска\">Маска</label> <input type=\"text\" class=\"req-edit\" "
           "id=\"add-mask-name\" value=\"\"/>"));
  } else {
    b.push_back(
        Cp("<label title=\"Полное имя организации\">Организация</label> <input type=\"text\" "
           "class=\"req-edit\" id=\"add-conc-name\" style=\"text-transform: uppercase\" "
           "value=\"\"/>"));
  }
  b.push_back(
      Cp("<br><button id=\"edit-feat-add-btn\">Добавить в словарь</button>&nbsp;&nbsp;&nbsp;"));
  b.push_back(Cp("<button id=\"edit-feat-del-btn\">Добавить в отрицательные</button>"));
  if (fio) {
    b.push_back(
        Cp("<button id=\"edit-feat-edit-btn1\" class=\"elhide\">Заменить в словаре "
           "ФИО-плюс</button>"));
    b.push_back(
        Cp("<button id=\"edit-feat-edit-btn2\" class=\"elhide\">Заменить в словаре "
           "ФИО-минус</button>"));
    b.push_back(
        Cp("<button id=\"edit-feat-edit-btn3\" class=\"elhide\">Заменить в словаре "
           "синонимов</button>"));
  }
  b.push_back("</div>");
  b.push_back(
      "<table width=\"100%\" cellpadding=\"0px\" cellspacing=\"0px\" "
      "class=\"edit-feat-main-tbl\"><tr><td>");
  // The hidden feat_type is the renaming prefix of SynPage without its "|", so the two have to be
  // changed together.
  b.push_back(Cp(std::string("<h3>Найденные определенные ") + (fio ? "ФИО" : "организации") +
                 "</h3><input type=\"hidden\" id=\"feat_type\" value=\"" +
                 (fio ? "FIO*NDX" : "ORG*NDX") +
                 "\"><input type=\"text\" class=\"req-edit\" id=\"feat-edit-find\" "
                 "value=\"\"><div id=\"feat-list-index\" class=\"res-feat-find\"></div>"));
  b.push_back("</td><td>");
  if (fio) {
    b.push_back(Cp("<h3>Словарь ФИО - положительные:</h3>"));
    b.push_back(
        "<input type=\"text\" class=\"req-edit\" id=\"fio-dic-find\" value=\"\"><div "
        "class=\"dic-feat-find\" sel_item=\"\">");
  } else {
    b.push_back(Cp("<h3>Словарь организации - положительные:</h3>"));
    b.push_back(
        "<input type=\"text\" class=\"req-edit\" id=\"org-dic-find\" value=\"\"><div "
        "class=\"dic-feat-find\" sel_item=\"\">");
  }
  b.push_back("</div>");
  b.push_back(Cp("<button id=\"edit-feat-del-dicplus\" class=\"\">Удалить из словаря</button>"));
  b.push_back("</td></tr><tr><td>");
  b.push_back(Cp("<h3>Синонимы индекса</h3>"));
  b.push_back("<div class=\"feat-syn-win\" sel_item=\"\">");
  b.push_back("</div>");
  b.push_back(Cp("<button id=\"edit-feat-del-syn\" class=\"\">Удалить синоним</button>"));
  b.push_back("</td><td>");
  b.push_back(Cp(fio ? "<h3>Словарь ФИО - отрицательные</h3>"
                     : "<h3>Словарь организации - отрицательные</h3>"));
  b.push_back("<div class=\"feat-dic-minus\" sel_item=\"\">");
  b.push_back("</div>");
  b.push_back(
      Cp("<button id=\"edit-feat-del-dicminus\" class=\"\">Удалить из словаря "
         "отрицательных</button>"));
  b.push_back("</td></tr></table>");
  return b;
}

std::string SynPageAnswer(collection::TManyNearSearcher& ns, bool fio, const std::string& feat_type,
                          const core::TStringList& param_sl) {
  const TSynPage p = SynPage(ns, fio);
  // An action comes before the feature-type test below, so it is carried out whatever feat_type
  // says.
  if (!param_sl.Values("action").empty()) return SynAction(p, param_sl);
  // The person page answers nothing unless feat_type is exactly "fio" or the parameter ft is "fio"
  // in any case. The organisation page has no such test.
  if (fio && feat_type != "fio" && core::AnsiLowerCaseN(param_sl.Values("ft")) != "fio") return {};
  // Stands before the folder test because the renaming list does not need the dictionary folder.
  if (param_sl.Values("get_feat_syn_list") == "1") return SynListFragment(p);
  const bool minus = param_sl.Values("get_feat_dic_minus") == "1";
  const bool dic = !param_sl.Values("dic_list").empty();
  // An unset folder would name files at the root of the file system.
  if ((minus || dic) && core::Trim(p.Dir).empty()) return Error(p.DirKey + " is not set");
  // When a request asks for both lists, the negative one wins.
  if (minus) return DicMinusFragment(p);
  if (dic) return DicListFragment(p, param_sl);
  const std::string kind = fio ? "fio" : "org";
  return HeadPage(ns, "html/edit_feats_" + kind + ".js", "html/edit_feats_" + kind + ".css",
                  SynPageBody(fio));
}

// ---- Tag page ----

std::string CheckTagName(const char* what, const std::string& name) {
  if (core::Trim(name).empty()) return Error(std::string(what) + " is empty");
  // A tag is stored as "NAME=data", so "=" in the name would move the border between the two.
  // Signs such as "@" and "|" have no meaning in this file and are allowed.
  if (HasAnyOf(name, "=\r\n")) return Error(std::string(what) + " must not hold = or a line break");
  return {};
}

std::string TagAction(collection::TManyNearSearcher& ns, const core::TStringList& param_sl) {
  const std::string action = param_sl.Values("action");
  if (action != "add" && action != "del" && action != "edit" && action != "save") return "OK";
  const std::string name = Upper(param_sl.Values("name"));
  const std::string new_name = Upper(param_sl.Values("new"));
  if (std::string e = CheckTagName("name", name); !e.empty()) return e;
  if (action == "edit")
    if (std::string e = CheckTagName("new", new_name); !e.empty()) return e;
  // Set from inside the callback, whose own result tells only whether to write the file.
  std::string answer = "OK";
  EditFileLocked(core::JoinPath(ns.FBrommelDir, kTagReqFile), [&](bool, std::string& bytes) {
    core::TStringList lines;
    lines.SetText(bytes);
    int found = -1;
    // Stops at the first line with the name, so del, edit and save change that line only, even if
    // the name occurs again.
    for (int i = 0; i < lines.Count() && found < 0; ++i)
      if (Upper(lines.Names(i)) == name) found = i;
    if (action == "add") {
      // Adding an existing tag leaves it and its data alone, and the answer stays "OK".
      if (found >= 0) return false;
      lines.Add(name + "=");
    } else if (found < 0) {
      answer = Error("tag " + name + " not found");
      return false;
    } else if (action == "del") {
      lines.Delete(found);
    } else if (action == "edit") {
      // Skipping the found line lets a tag be renamed to itself, for instance to turn a lower-case
      // name in the file into upper case, while a clash with another tag is refused.
      for (int i = 0; i < lines.Count(); ++i)
        if (i != found && Upper(lines.Names(i)) == new_name) {
          answer = Error("tag " + new_name + " exists");
          return false;
        }
      // The stored data is carried over in its encoded form, so it must not be encoded again here.
      lines.Put(found, new_name + "=" + lines.ValueFromIndex(found));
    } else {
      // The data is stored encoded by ReplaceJSONStr, and get_data undoes that with
      // ReplaceJSONStrBack. The name keeps the case it has in the file.
      lines.Put(found, lines.Names(found) + "=" + idx::ReplaceJSONStr(param_sl.Values("data")));
    }
    std::vector<std::string> out;
    for (int i = 0; i < lines.Count(); ++i) out.push_back(lines[i]);
    bytes = JoinLines(out);
    return true;
  });
  return answer;
}

// The edit, delete and save buttons and the text field start disabled. The tag list is empty here;
// its rows come from a get_list request and a tag's data from get_data.
std::vector<std::string> TagPageBody() {
  return {"<P><div class=\"edit-block\">",
          Cp("<label title=\"Название\">Текст</label> <input type=\"text\" class=\"req-edit\" "
             "id=\"name\" style=\"text-transform: uppercase\"  value=\"\"/>"),
          Cp("<br><button id=\"add-btn\">Добавить</button>&nbsp;&nbsp;&nbsp;"),
          Cp("<button id=\"edit-btn\" disabled>Изменить</button>"),
          "</div>",
          "<table width=\"100%\" cellpadding=\"0px\" cellspacing=\"0px\" "
          "class=\"edit-feat-main-tbl\"><tr><td width=\"250px\">",
          Cp("<h3>Список тегов</h3><input type=\"text\" class=\"req-edit\" id=\"name-find\" "
             "value=\"\"><div id=\"feat-list-index\" class=\"res-feat-find\"></div>"),
          Cp("<br/><button id=\"del-btn\" disabled>Удалить</button>"),
          "</td><td>",
          Cp("<h3>Описание тега:</h3>"),
          "<div class=\"edit-data-block\">",
          "<textarea id=\"edit_data\" rows=\"7\" disabled></textarea><div class=\"req-completion "
          "elhide\"></div>",
          "</div>",
          Cp("<br/><button id=\"save-btn\" disabled>Сохранить данные тега</button>"),
          "</td></tr></table>"};
}

// ---- Configuration page ----

constexpr const char* kConfigKeys[3][2] = {{"zgl_tag_info", "DocZglFeatTypes"},
                                           {"dt_tag_info", "DocDateFeatTypes"},
                                           {"src_tag_info", "DocSrcFeatTypes"}};

std::string ReadText(const std::string& path) {
  std::string bytes;
  core::ReadWholeFile(path, bytes);
  return bytes;
}

// An absent key and a key with an empty value both give an empty string.
std::string SettingValue(const std::string& settings, const std::string& key) {
  core::TStringList sl;
  sl.SetText(settings);
  const int i = sl.IndexOfName(key);
  return i < 0 ? std::string() : sl.ValueFromIndex(i);
}

void SaveConfig(collection::TManyNearSearcher& ns, const core::TStringList& param_sl) {
  // This first loop only checks and notes whether a settings key was given; it must stay ahead of
  // the writes, so that a refused value leaves the lists below unchanged too.
  bool keys = false;
  for (const auto& k : kConfigKeys) {
    if (param_sl.IndexOfName(k[0]) < 0) continue;
    keys = true;
    // A line break would add a line of its own to the settings.
    if (HasAnyOf(param_sl.Values(k[0]), "\r\n"))
      throw core::Exception(std::string(k[0]) + " must not hold a line break");
  }
  const std::pair<const char*, std::string> lists[] = {
      {"classes", core::JoinPath(ns.FBrommelDir, "classes.lst")},
      {"rubr_cj", core::JoinPath(ns.FBrommelDir, collection::kRubrConjFile)},
      {"feats_syn", ns.FeatsSynLstFileName}};
  for (const auto& [name, path] : lists) {
    // Presence is tested, not the value: a list missing from the request is left as it is, while
    // one sent empty empties its file.
    if (param_sl.IndexOfName(name) < 0) continue;
    const std::string text = JoinLines(SplitLines(param_sl.Values(name)));
    // The old bytes are not looked at: the given text replaces the whole file, and a missing file
    // is created.
    EditFileLocked(path, [&](bool, std::string& bytes) {
      bytes = text;
      return true;
    });
  }
  if (!keys || ns.FIniFN.empty()) return;
  EditFileLocked(ns.FIniFN, [&](bool exists, std::string& bytes) {
    if (!exists) return false;  // a missing settings file is not created
    core::TStringList sl;
    sl.SetText(bytes);
    for (const auto& k : kConfigKeys) {
      const std::string line = std::string(k[1]) + "=" + param_sl.Values(k[0]);
      const int i = sl.IndexOfName(k[1]);
      // A known key is replaced in its place, so the other settings and their order stay; a new
      // key goes to the end.
      if (i >= 0)
        sl.Put(i, line);
      else
        sl.Add(line);
    }
    std::vector<std::string> out;
    for (int i = 0; i < sl.Count(); ++i) out.push_back(sl[i]);
    bytes = JoinLines(out);
    return true;
  });
}

}  // namespace

std::string GetEditFeatSynPageFio(collection::TManyNearSearcher& ns, const std::string& feat_type,
                                  const core::TStringList& param_sl) {
  return SynPageAnswer(ns, true, feat_type, param_sl);
}

std::string GetEditFeatSynPageOrg(collection::TManyNearSearcher& ns, const std::string& feat_type,
                                  const core::TStringList& param_sl) {
  return SynPageAnswer(ns, false, feat_type, param_sl);
}

std::string GetEditFeatSynPageTag(collection::TManyNearSearcher& ns,
                                  const std::string& /*feat_type*/,
                                  const core::TStringList& param_sl) {
  // An action without a name is not treated as one: the request goes on to the list, the data or
  // the whole page.
  if (!param_sl.Values("action").empty() && !param_sl.Values("name").empty())
    return TagAction(ns, param_sl);
  const std::string path = core::JoinPath(ns.FBrommelDir, kTagReqFile);
  if (param_sl.Values("get_list") == "1") {
    core::TStringList lines;
    lines.SetText(ReadText(path));
    const std::string mask = Upper(param_sl.Values("mask"));
    std::vector<std::string> out{
        "<table width=\"100%\" cellpadding=\"0px\" cellspacing=\"0px\" class=\"feat-list\">"};
    for (int i = 0; i < lines.Count(); ++i) {
      const std::string name = lines.Names(i);
      // The filter finds the mask anywhere in the name, without regard to case. Filtered lines
      // still count in the row id, which is the line number of the file.
      if (!mask.empty() && Upper(name).find(mask) == std::string::npos) continue;
      out.push_back("<tr><td id=\"n" + std::to_string(i + 1) + "\" item=\"" + Esc(name) + "\">" +
                    Esc(name) + "</td></tr>");
    }
    out.push_back("</table>");
    return JoinBody(out);
  }
  const std::string get_data = param_sl.Values("get_data");
  if (!get_data.empty()) {
    core::TStringList lines;
    lines.SetText(ReadText(path));
    for (int i = 0; i < lines.Count(); ++i) {
      // The name must match exactly, case included, unlike in TagAction; get_list gives the names
      // as they stand in the file.
      if (lines.Names(i) != get_data) continue;
      try {
        return idx::ReplaceJSONStrBack(lines.ValueFromIndex(i)) + "\r\n";
      } catch (const std::exception&) {
        // Data that cannot be decoded is answered like an unknown tag, with an empty text, so one
        // bad line does not fail the request.
        return {};
      }
    }
    return {};
  }
  return HeadPage(ns, "html/edit_feats_tag.js", "html/edit_feats_tag.css", TagPageBody());
}

std::string GetConfigPage(collection::TManyNearSearcher& ns, const core::TStringList& param_sl) {
  // Saving comes first, so the page built below is read from the files just written.
  if (param_sl.Values("save_data") == "1") SaveConfig(ns, param_sl);
  std::string page = ReadText(TemplatePath(ns, "config.tpl"));
  ReplaceFirst(page, "$head_info$", HeadLines(ns));
  ReplaceCommon(ns, page);
  std::string feat_list;
  for (int i = 0; i < ns.FeatTypes.Count(); ++i) feat_list += Esc(ns.FeatTypes[i]) + "\r\n";
  ReplaceFirst(page, "$feat_list$", feat_list);
  const std::string settings = ns.FIniFN.empty() ? std::string() : ReadText(ns.FIniFN);
  // These three keys are the ones SaveConfig writes through kConfigKeys, so a renamed key has to
  // change in both places.
  ReplaceFirst(page, "$zgl_tag_info$", Esc(SettingValue(settings, "DocZglFeatTypes")));
  ReplaceFirst(page, "$dt_tag_info$", Esc(SettingValue(settings, "DocDateFeatTypes")));
  ReplaceFirst(page, "$src_tag_info$", Esc(SettingValue(settings, "DocSrcFeatTypes")));
  ReplaceFirst(page, "$feats_syn$", Esc(ReadText(ns.FeatsSynLstFileName)));
  ReplaceFirst(page, "$rubr_cj$",
               Esc(ReadText(core::JoinPath(ns.FBrommelDir, collection::kRubrConjFile))));
  ReplaceFirst(page, "$classes$", Esc(ReadText(core::JoinPath(ns.FBrommelDir, "classes.lst"))));
  return page;
}

}  // namespace analytics
