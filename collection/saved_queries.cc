#include "collection/saved_queries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include "collection/many_near_searcher.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/stream.h"
#include "core/typed_list.h"
#include "index/control/server_control.h"
#include "search/list_docs_reader.h"
#include "search/save_query_reader.h"
#include "search/top_docs.h"

namespace collection {

namespace {

std::unique_ptr<search::TNearSearchRes> EmptyStream() {
  return std::make_unique<search::TListDocsReader>(new core::TDocIdList(), true);
}

std::string SysMessage(const std::string& what, const std::string& path, int err) {
  return what + " \"" + path + "\" - " + std::strerror(err);
}

// Calls f with the name of every entry "sq….tmp" of the saved-query
// folder (the current folder when it is empty).
template <class F>
void ForEachSavedQueryName(const std::string& folder, F&& f) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() >= 6 && name.compare(0, 2, "sq") == 0 &&
        name.compare(name.size() - 4, 4, ".tmp") == 0)
      f(name);
  }
  ::closedir(dir);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The local calendar day (days since 1899-12-30) of a Unix time.
int64_t LocalDay(time_t t) {
  std::tm local;
  localtime_r(&t, &local);
  return static_cast<int64_t>(std::floor(
      core::UnixToDateTime(static_cast<double>(t) + static_cast<double>(local.tm_gmtoff))));
}

// The day of month of a query id's stamp (its first two characters), or -1.
int32_t IdDay(std::string_view id) {
  if (id.size() < 2 || id[0] < '0' || id[0] > '9' || id[1] < '0' || id[1] > '9') return -1;
  int32_t d = (id[0] - '0') * 10 + (id[1] - '0');
  if (d >= 40) d -= 40;
  return d;
}

}  // namespace

bool IsQueryId(std::string_view id) {
  if (id.empty() || id.size() > kMaxQueryIdLen) return false;
  for (char c : id)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string SavedQueryFile(const std::string& folder, std::string_view id) {
  if (!IsQueryId(id)) return {};
  return core::JoinPath(folder, "sq" + std::string(id) + ".tmp");
}

bool SavedQueryExists(const std::string& folder, std::string_view id) {
  const std::string fn = SavedQueryFile(folder, id);
  if (fn.empty()) return false;
  return IsRegularFile(fn) || IsRegularFile(core::ChangeFileExt(fn, ".0.tmp"));
}

std::unique_ptr<search::TNearSearchRes> GetSaveQueryReaderIn(
    const std::string& folder, std::string_view qid,
    std::unique_ptr<search::TNearSearchRes> main_nsr) {
  const std::string fn = SavedQueryFile(folder, qid);
  if (fn.empty() || folder.empty()) return EmptyStream();
  // Used now: the bound spares it while pages may refer to it. The access
  // time says so; the modification time stays, as the informer tells a file
  // made anew under the same name by it.
  const timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
  for (const std::string& f : {fn, core::ChangeFileExt(fn, ".0.tmp")})
    ::utimensat(AT_FDCWD, f.c_str(), times, 0);
  return search::GetSaveQueryReaderByFile(fn, std::move(main_nsr));
}

std::unique_ptr<search::TNearSearchRes> GetSaveQueryReader(
    const TManyNearSearcher& ns, std::string_view qid,
    std::unique_ptr<search::TNearSearchRes> main_nsr) {
  return GetSaveQueryReaderIn(ns.FSaveQueryPath, qid, std::move(main_nsr));
}

int32_t CheckAndDelSavedQuery(const std::string& path, int32_t day_num) {
  std::vector<std::string> doomed;
  const int64_t today = LocalDay(::time(nullptr));
  ForEachSavedQueryName(path, [&](const std::string& name) {
    const int32_t day = IdDay(std::string_view(name).substr(2));
    if (day < 0 || (day <= day_num + 2 && day >= day_num - 2)) return;
    struct stat st;
    const std::string full = path + name;
    // Only plain files, and only once they are old: the day-of-month test
    // alone would take a file of the same day a month ago for today's.
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (today - LocalDay(st.st_mtime) <= 2) return;
    doomed.push_back(full);
  });
  int32_t deleted = 0;
  for (const std::string& f : doomed)
    if (::unlink(f.c_str()) == 0) ++deleted;
  return deleted;
}

int32_t BoundSavedQueries(const std::string& folder, const TSavedQueryBound& bound) {
  if (bound.Max <= 0) return 0;
  // Per query id its files and the last time one of them was used.
  std::map<std::string, std::pair<time_t, std::vector<std::string>>> queries;
  ForEachSavedQueryName(folder, [&](const std::string& name) {
    const std::string id = name.substr(2, name.find('.') - 2);
    struct stat st;
    const std::string full = core::JoinPath(folder, name);
    if (!IsQueryId(id) || ::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    auto& q = queries[id];
    q.first = std::max({q.first, st.st_mtime, st.st_atime});
    q.second.push_back(full);
  });
  if (queries.size() <= static_cast<size_t>(bound.Max)) return 0;
  std::vector<std::pair<time_t, const std::vector<std::string>*>> by_age;
  for (const auto& [id, q] : queries) by_age.emplace_back(q.first, &q.second);
  std::sort(by_age.begin(), by_age.end());
  const time_t spare_from = ::time(nullptr) - bound.KeepSeconds;
  size_t left = queries.size();
  int32_t deleted = 0;
  for (const auto& [used, files] : by_age) {
    if (left <= static_cast<size_t>(bound.Max) || used >= spare_from) break;
    for (const std::string& f : *files) ::unlink(f.c_str());
    --left;
    ++deleted;
  }
  return deleted;
}

std::string ReserveQueryId(const std::string& folder, const TSavedQueryBound& bound) {
  if (folder.empty()) throw core::FileError("No saved-query folder (key \"SaveQueryPath\")");
  for (;;) {
    const std::string id = idx::CreateQueryId();
    if (id.back() == '0') {
      const int32_t day = std::stoi(core::FormatDateTime("dd", core::Now()));
      CheckAndDelSavedQuery(folder + "/", day);
      BoundSavedQueries(folder, bound);
    }
    const std::string fn = SavedQueryFile(folder, id);
    const int fd = ::open(fn.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(fn.c_str());
        throw core::FileError(SysMessage("Unable to create file", fn, err));
      }
      return id;
    }
    if (errno != EEXIST) throw core::FileError(SysMessage("Unable to create file", fn, errno));
  }
}

std::string SaveQueryStream(const std::string& folder, search::TNearSearchRes& stream,
                            const TSavedQueryBound& bound) {
  const std::string id = ReserveQueryId(folder, bound);
  const std::string fn = SavedQueryFile(folder, id);
  try {
    core::TMemoryStream ms;
    int32_t full_doc_cnt = 0;
    search::TTopDocs top(&stream, 1, 0.0, full_doc_cnt, nullptr, &ms);
    core::WriteFileAtomic(fn, ms.Data());
  } catch (...) {
    ::unlink(fn.c_str());
    throw;
  }
  return id;
}

bool IsValidUserId(std::string_view user_id) {
  if (user_id.empty()) return false;
  for (char c : user_id)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-'))
      return false;
  return true;
}

std::string UserGoodDocsFile(const TManyNearSearcher& ns, std::string_view user_id) {
  // The writer has always stored the default list under its own name; the
  // reader follows it, so "-1" restricts a search to the list it stored.
  return core::JoinPath(ns.FGoodDocsDir, user_id == "-1"
                                             ? std::string("user_gd_default.lst")
                                             : "user_gd_" + std::string(user_id) + ".lst");
}

std::unique_ptr<search::TNearSearchRes> GetUserGoodDocsReader(const TManyNearSearcher& ns,
                                                              std::string_view user_id) {
  if (!IsValidUserId(user_id)) return EmptyStream();
  // The list is written as the browser sent it; a result stream must run in
  // ascending id order, each id once.
  auto list = std::make_unique<core::TDocIdList>();
  const std::string fn = UserGoodDocsFile(ns, user_id);
  if (IsRegularFile(fn)) list->LoadFromFile(fn);
  auto sorted = std::make_unique<core::TDocIdList>();
  sorted->SetSorted(true);
  sorted->SetDuplicates(core::TDuplicates::dupIgnore);
  for (int32_t i = 0; i < list->Count(); ++i)
    if (list->Get(i) >= 0) sorted->Add(list->Get(i));
  return std::make_unique<search::TListDocsReader>(sorted.release(), true);
}

}  // namespace collection
