// The editing pages of the collection's vocabularies: the person and
// organisation dictionaries of the fact extraction (positive, negative) with
// the feature renaming list ("/edit/fio/", "/edit/org/"), the named tag
// requests ("/edit/tag/") and the configuration page of the classes, rubric
// conjunctions and feature-type lists. Each call performs one editing action
// and answers "OK", or answers an HTML fragment for the page's scripts, or
// the whole page built from a template of the data folder's "HTML" folder.
//
// Every file is changed under a lock beside it and replaced by a rename
// (EditFileLocked), so that concurrent editors and a crash lose nothing.
// A value that would break the file's line format, a missing dictionary or
// an unknown tag is answered with an "Error: " text and changes nothing.
// Functions over the collection object, which one request uses at a time.
#pragma once

#include <string>

namespace core {
class TStringList;
}
namespace collection {
class TManyNearSearcher;
}

namespace analytics {

inline constexpr char kRenameFeatsFile[] = "feat_rep.lst";
inline constexpr char kTagReqFile[] = "tag_req.lst";

// The answers of "/edit/fio/" (feat_type "fio") and "/edit/org/".
std::string GetEditFeatSynPageFio(collection::TManyNearSearcher& ns, const std::string& feat_type,
                                  const core::TStringList& param_sl);
std::string GetEditFeatSynPageOrg(collection::TManyNearSearcher& ns, const std::string& feat_type,
                                  const core::TStringList& param_sl);
// The answers of "/edit/tag/".
std::string GetEditFeatSynPageTag(collection::TManyNearSearcher& ns, const std::string& feat_type,
                                  const core::TStringList& param_sl);
// The configuration page; with "save_data" "1" the given lists are saved
// first. Raises core::Exception for a settings value with a line break
// (nothing is saved then).
std::string GetConfigPage(collection::TManyNearSearcher& ns, const core::TStringList& param_sl);

}  // namespace analytics
