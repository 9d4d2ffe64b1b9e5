#include "reports/report_fragments.h"

#include <filesystem>

#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/str_replace.h"
#include "index/text/web_text.h"
#include "reports/doc_attributes.h"
#include "views/doc_text.h"

namespace reports {

namespace {

bool IsWhite(char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// A path inside the data folder as messages show it.
std::string Relative(const collection::TManyNearSearcher& ns, const std::string& path) {
  const std::string base = ns.FBrommelDir + "/";
  return path.rfind(base, 0) == 0 ? path.substr(base.size())
                                  : std::filesystem::path(path).filename().string();
}

}  // namespace

std::string CutFragmentText(std::string_view text, int64_t& b, int64_t& e) {
  const auto len = static_cast<int64_t>(text.size());
  if (b < 1 || b > len || e < b - 1) return {};
  while (e >= 1 && e < len && !IsWhite(text[static_cast<size_t>(e - 1)])) ++e;
  --e;
  const int64_t last = std::min(len, e + 1);
  std::string s(text.substr(static_cast<size_t>(b - 1), static_cast<size_t>(last - b + 1)));
  if (core::Trim(s).empty()) s = kFragTextError;
  if (s.rfind("CIR_HDR>", 0) == 0) {
    s.erase(0, 8);
    b += 8;
  }
  if (s.rfind("cirpar>", 0) == 0) {
    s.erase(0, 7);
    b += 7;
  }
  return s;
}

std::string FragmentClusterText(std::string_view text) {
  std::string s = views::ClearTag(text);
  for (char& c : s)
    if (c == '"' || c == '&' || c == '<' || c == '>' || c == '-' || c == '\'') c = ' ';
  return s;
}

core::TDateTime FragmentDate(const std::string& date_text) {
  if (date_text.empty()) return core::Now();
  try {
    return StrToDateTime2(date_text, 0, 0, 0, -1, -1);
  } catch (const std::exception&) {
    return core::Now();
  }
}

float FragmentOrderKey(int32_t order_by, double rank, double c, core::TDateTime dt) {
  switch (order_by) {
    case 1:
      return static_cast<float>(-(c * rank));
    case 2:
      return static_cast<float>(-dt);
    case 4:
      return static_cast<float>(-rank);
    default:
      return static_cast<float>(dt);
  }
}

std::string MakeReportSaveFolder(const collection::TManyNearSearcher& ns) {
  const std::string folder =
      core::JoinPath(core::JoinPath(ns.FBrommelDir, "SAVEDOC"),
                     "R_" + core::FormatDateTime("yyyymmdd_hhnnss.zzz", core::Now()));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder))
    throw core::Exception("RepErr part 26: cannot make the folder " + Relative(ns, folder));
  return folder;
}

void SaveReportFragment(const collection::TManyNearSearcher& ns, const std::string& folder,
                        int64_t doc_id, int32_t k, const std::string& title,
                        const std::string& rank, const std::string& date, const std::string& src,
                        const std::string& text) {
  const std::string path = core::JoinPath(
      folder, std::to_string(doc_id) + "_" + std::to_string(int64_t{k} + 1) + ".htm");
  // The attributes are plain text; the fragment is the document's own HTML.
  const std::string t = idx::ReplaceXMLStr(title);
  const std::string page = "<!DOCTYPE html>\r\n<html><head><title>" + t +
                           "</title>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
                           "charset=UTF-8\"></head><body>\n<CIR_HDR>" +
                           std::to_string(doc_id) + " (" + idx::ReplaceXMLStr(rank) + ") " +
                           idx::ReplaceXMLStr(date) + " [" + idx::ReplaceXMLStr(src) +
                           "]<br/>\r\n<h2>" + t + "</h2></CIR_HDR><br/>\n" + text +
                           "\n</body></html>\n";
  try {
    core::WriteFileAtomic(path, core::AnsiToUtf8(page));
  } catch (const std::exception&) {
    throw core::Exception("RepErr part 26: cannot write " + Relative(ns, path));
  }
}

}  // namespace reports
