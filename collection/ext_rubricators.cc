/*
 * Loads extra rubricators from the ".rbr" files of the RUBRICATORS folder and finds them by
 * upper-case name. Each accepted block, from its start tag to its end line, becomes one
 * TRubricator in a vector kept sorted by name bytes. The finders search that vector by halving, so
 * loading and look-up must use the same comparison. A file that cannot be read is passed over, and
 * a block that fails to load is logged without stopping the rest.
 */
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "collection/many_near_searcher.h"
#include "collection/rubricator.h"
#include "core/cp1251.h"
#include "core/file_util.h"
#include "core/string_list.h"
#include "index/text/text_scan.h"

namespace collection {

namespace fs = std::filesystem;

namespace {

std::string LowerTrim(const std::string& line) { return core::AnsiLowerCaseN(core::Trim(line)); }

}  // namespace

int32_t TManyNearSearcher::ExtFtRubricatorIndex(const std::string& upper_name) const {
  const auto it = std::lower_bound(ExtFtRubricators.begin(), ExtFtRubricators.end(), upper_name,
                                   [](const TExtRubricator& r, const std::string& n) {
                                     return core::CompareBytes(r.Name, n) < 0;
                                   });
  return it != ExtFtRubricators.end() && it->Name == upper_name
             ? static_cast<int32_t>(it - ExtFtRubricators.begin())
             : -1;
}

// The pointer leads into the vector and is void after the next LoadExtFtRubricator, which clears
// it.
const TExtRubricator* TManyNearSearcher::FindExtFtRubricator(const std::string& upper_name) const {
  const int32_t at = ExtFtRubricatorIndex(upper_name);
  return at < 0 ? nullptr : &ExtFtRubricators[static_cast<size_t>(at)];
}

TExtRubricator* TManyNearSearcher::FindExtFtRubricator(const std::string& upper_name) {
  const int32_t at = ExtFtRubricatorIndex(upper_name);
  return at < 0 ? nullptr : &ExtFtRubricators[static_cast<size_t>(at)];
}

void TManyNearSearcher::LoadExtFtRubricator() {
  ExtFtRubricators.clear();
  const std::string dir = core::JoinPath(FBrommelDir, "RUBRICATORS");
  std::vector<std::string> files;
  std::error_code ec;
  // With the error code form a missing folder gives an empty loop instead of an exception.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() == ".rbr" && it->is_regular_file(ec)) files.push_back(p.string());
  }
  // Listing order of the folder, made stable.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    core::TStringList sl;
    try {
      sl.LoadFromFile(file);
    } catch (const std::exception&) {
      continue;
    }
    for (int32_t i = 0; i < sl.Count(); ++i) {
      const std::string start = LowerTrim(sl[i]);
      if (start.rfind("<rubricator ", 0) != 0) continue;
      // The tag in the form the rubricator reader and the name look-up expect.
      std::string head = core::Trim(sl[i]);
      // 12 is the length of the start tag with its blank: "<RUBRICATOR name=..." gets the
      // lower-case tag and keeps its attributes as written.
      head.replace(0, 12, "<rubricator ");
      const std::string name = idx::GetXMLParam(head, "name");
      const std::string upper = core::AnsiUpperCaseN(name);
      // A name already used by a feature type or an earlier block is left out, so the first file
      // in sorted order wins.
      if (GetFeatTypeId(name) != -1 || ExtFtRubricatorIndex(upper) >= 0) continue;
      int32_t e = i + 1;
      while (e < sl.Count() && LowerTrim(sl[e]) != "</rubricator>") ++e;
      if (e >= sl.Count()) break;  // no end line: the rest of the file holds no block
      core::TStringList block;
      block.Add(head);
      for (int32_t j = i + 1; j <= e; ++j) block.Add(sl[j]);
      try {
        auto r = std::make_unique<TRubricator>(block);
        TExtRubricator x;
        x.Name = upper;
        // The count has to be read before r is moved away on the next line.
        x.SQ.resize(static_cast<size_t>(r->GetCount()));
        x.Rubr = std::move(r);
        const auto at = std::lower_bound(ExtFtRubricators.begin(), ExtFtRubricators.end(), upper,
                                         [](const TExtRubricator& a, const std::string& n) {
                                           return core::CompareBytes(a.Name, n) < 0;
                                         });
        ExtFtRubricators.insert(at, std::move(x));
      } catch (const std::exception&) {
        if (FWriteLogProc) FWriteLogProc("Error load ext rubricator: " + name + " " + file, true);
      }
      // The loop's ++i then goes on after the end line, also when the block failed to load.
      i = e;
    }
  }
}

}  // namespace collection
