/*
 * Answers one request about the rubricator files, branching on the "action" parameter; each branch
 * returns by itself, so the page is built only when the action is empty. The page lists the files
 * found on disk and carries a form whose name, data and action=save fields are the parameters the
 * save branch reads. A save writes the file before it asks the collection to reload, so the reload
 * follows the new text.
 */
#include "views/ext_rubricator_editor.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/file_util.h"
#include "index/text/web_text.h"

namespace views {

namespace {

using core::Cp;
using idx::ReplaceXMLStr;

// A name that stays inside the folder: no separator, no parent step.
bool PlainName(const std::string& name) {
  // Only the exact names "." and ".." are refused as steps, so "a..b" passes. The backslash is
  // refused along with the slash.
  return !name.empty() && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name != "." && name != "..";
}

// A comma goes before a digit when the count of digits still to write is a multiple of three:
// 1234567 gets one with 6 left and one with 3 left, giving "1,234,567". The test i > 0 keeps
// 123456 from starting with a comma.
std::string Grouped(int64_t v) {
  std::string d = std::to_string(v < 0 ? -v : v), out;
  for (size_t i = 0; i < d.size(); ++i) {
    if (i > 0 && (d.size() - i) % 3 == 0) out += ',';
    out += d[i];
  }
  return (v < 0 ? "-" : "") + out;
}

}  // namespace

std::string EditExtRubricator(collection::TManyNearSearcher& ns,
                              const core::TStringList& param_sl) {
  namespace fs = std::filesystem;
  const std::string dir = core::JoinPath(ns.FBrommelDir, "RUBRICATORS");
  const std::string action = param_sl.Values("action");
  const std::string name = param_sl.Values("name");
  if (action == "save") {
    if (param_sl.IndexOfName("name") >= 0 && PlainName(name)) {
      std::error_code ec;
      fs::create_directories(dir, ec);
      core::WriteFileAtomic(core::JoinPath(dir, name), param_sl.Values("data"));
    }
    ns.LoadExtFtRubricator();
    return "OK";
  }
  if (action == "get_item") {
    if (!PlainName(name)) return {};
    const std::string fn = core::JoinPath(dir, name);
    std::error_code ec;
    // With the error code this returns false for a missing file or a folder instead of throwing.
    if (!fs::is_regular_file(fn, ec)) return {};
    std::string bytes;
    return core::ReadWholeFile(fn, bytes) ? bytes : std::string();
  }
  if (action == "reload" || action == "load") {
    ns.LoadExtFtRubricator();
    return "OK";
  }
  if (!action.empty()) return {};
  std::vector<std::string> files;
  std::error_code ec;
  // If the folder is missing, ec is set and the loop does not run, so the page still appears with
  // an empty list.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".rbr") files.push_back(it->path().filename().string());
  // Directory iteration has no defined order; sorting keeps the list the same between requests.
  std::sort(files.begin(), files.end());
  std::string cname;
  // Escaping comes before the blanks are replaced; the other way round the ampersand of each
  // no-break entity would itself be escaped.
  for (char c : ReplaceXMLStr(ns.IndexName))
    cname += c == ' ' ? std::string("&nbsp;") : std::string(1, c);
  std::string o =
      "<!DOCTYPE html><html><head><title>" + Cp("Поисковая система :: коллекция ") +
      ReplaceXMLStr(ns.IndexName) +
      "</title><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n" +
      ns.HeadInfoSL.Text() + "</head><body>\n";
  o +=
      "<table class=\"form-table\"><tr><td class=\"main_head_info\"><a class=\"head-taskbar-link\" "
      "href=\"" +
      ReplaceXMLStr(ns.FBaseUrl) + "?index_action=restart&show=html\"><b>&reg;</b></a></td>";
  o += "<td class=\"main_head_info\"><a href=\"" + ReplaceXMLStr(ns.FBaseUrl) +
       "\" title=\"ProcessId: " + std::to_string(getpid()) +
       "; Path: " + ReplaceXMLStr(ns.FMainIndexDir) + " Run: " + ReplaceXMLStr(ns.UseFN()) + "\">" +
       Cp("Коллекция:&nbsp;") + cname + "</a></td>";
  o += "<td class=\"main_head_info\">" + Cp("Документов в коллекции: ") + Grouped(ns.DocCount()) +
       "</td></tr></table>\n";
  o += "<div class=\"ext-rubricators\">";
  for (const std::string& f : files)
    o += "<div class=\"ext-rubricator-item\">" + ReplaceXMLStr(f) + "</div>";
  o += "</div>\n<form action=\"\" method=\"" + ns.FormMethod + "\">";
  o += "<textarea name=\"data\" id=\"ext_rubr_data\" class=\"req-edit\" col=\"20\"></textarea>";
  // Save and discard start disabled because the page opens with no file chosen: ext_rubr_name is
  // empty and data_changed is 0.
  o +=
      Cp("<button id=\"ext_rubricator_save\" disabled>Сохранить</button>"
         "<button id=\"ext_rubricator_clean\" disabled>Отбросить изменения</button>"
         "<button id=\"ext_rubricator_add\">Создать новый</button>");
  o += "<input type=\"hidden\" id=\"ext_rubr_name\" name=\"name\" value=\"\">"
       "<input type=\"hidden\" name=\"action\" value=\"save\"></form>\n"
       "<input type=\"hidden\" id=\"old_data\" value=\"\">"
       "<input type=\"hidden\" id=\"data_changed\" value=\"0\">\n</body></html>";
  return o;
}

}  // namespace views
