// Step 2000 of a build: the process lists "proclist.dat" and
// "procliststr.dat" from the input list file (list mode) or from the
// "*zud.zip" archives of the input folder (Zud mode).
#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "builder/internal/id_set.h"
#include "builder/manager.h"
#include "builder/proc_list_format.h"
#include "builder/settings.h"
#include "builder/step_log.h"
#include "core/buff_file_stream.h"
#include "core/errors.h"
#include "core/file_util.h"

namespace builder {
namespace {

// Buffers are written out once they reach these sizes, so one may exceed its limit by the last
// item appended. The reject log shares the names limit.
constexpr size_t kListFlush = 512 * 1024;
constexpr size_t kNamesFlush = 1024 * 1024;

// The fields of one input line: the text before each delimiter, and the text
// after the last one when it is not empty. An empty delimiter leaves the
// whole line as one field. A delimiter of several characters is matched as
// a whole.
std::vector<std::string_view> SplitLine(std::string_view line, std::string_view delim) {
  // The views point into line, so they are valid only while its text is unchanged. With ",",
  // "a,,b" gives "a", "" and "b", while "a,b," gives just "a" and "b".
  std::vector<std::string_view> fields;
  if (delim.empty()) {
    fields.push_back(line);
    return fields;
  }
  size_t start = 0;
  while (true) {
    const size_t at = line.find(delim, start);
    if (at == std::string_view::npos) break;
    fields.push_back(line.substr(start, at - start));
    start = at + delim.size();
  }
  if (start < line.size()) fields.push_back(line.substr(start));
  return fields;
}

// Output of one list build: both files are written under temporary names and
// put in place together at the end, so a reader never sees half a list.
struct TListWriter {
  TListWriter(const std::string& dir)
      : list(core::JoinPath(dir, kProcListFile)), names(core::JoinPath(dir, kProcListStrFile)) {}

  void AddNames(std::string_view plm, std::string_view ald, TDocFileListItem* item) {
    // The two names lie back to back in the name file. An empty ald still gets a position, with
    // length 0. The lengths are cut to 16 bits here, so callers must check them first.
    item->DocPlmNamePos = AppendName(plm);
    item->DocPlmNameLen = static_cast<uint16_t>(plm.size());
    item->DocAldNamePos = AppendName(ald);
    item->DocAldNameLen = static_cast<uint16_t>(ald.size());
  }
  void AddRecord(const TDocFileListItem& item) {
    EncodeDocFileListItem(item, &list_buf);
    ++count;
    if (list_buf.size() >= kListFlush) {
      list.Write(list_buf);
      list_buf.clear();
    }
  }
  int64_t AppendName(std::string_view name) {
    // names_pos counts every byte appended since the start, including those already flushed, so it
    // is the offset in the finished file and not in names_buf. Names of 10 and 5 bytes get
    // positions 0 and 10, and the next one starts at 15.
    const int64_t pos = names_pos;
    names_buf.append(name);
    names_pos += static_cast<int64_t>(name.size());
    if (names_buf.size() >= kNamesFlush) {
      names.Write(names_buf);
      names_buf.clear();
    }
    return pos;
  }
  void Commit() {
    // Writes the remainders that never reached the flush limits. The names go into place before
    // the list, so a new list never appears ahead of the names its positions point to.
    list.Write(list_buf);
    names.Write(names_buf);
    names.Commit();
    list.Commit();
  }

  core::TAtomicFile list;
  core::TAtomicFile names;
  std::string list_buf, names_buf;
  int64_t names_pos = 0;
  int64_t count = 0;
};

}  // namespace

// List mode: finds the column numbers from FInFileFields, then turns each input line into one
// record or one line of the reject log. A bad line never stops the build.
void TManagerIndex::PrepareDirFileList() {
  FProcessFile->Begin("CreateProcFileList");
  TListWriter out(FTempFolder);

  // -1 means the column is not configured. Names must match exactly, without trimming, and a
  // repeated name takes the last position. The field list is split at commas, whatever delimiter
  // the data lines use.
  int plm_pos = -1, ald_pos = -1, id_pos = -1, class_pos = -1, type_pos = -1;
  {
    std::vector<std::string_view> names = SplitLine(FInFileFields, ",");
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string_view n = names[i];
      const int p = static_cast<int>(i);
      if (n == "plm_file" || n == "plmfile") plm_pos = p;
      if (n == "ald_file" || n == "aldfile" || n == "cif_file" || n == "ciffile") ald_pos = p;
      if (n == "doc_id" || n == "docid") id_pos = p;
      if (n == "class_id" || n == "classid") class_pos = p;
      if (n == "doctype" || n == "doc_type") type_pos = p;
    }
  }
  // Gives null both for a column that is not configured and for a line too short to have it, so
  // callers test one condition.
  auto field = [](const std::vector<std::string_view>& f, int pos) -> const std::string_view* {
    return pos >= 0 && pos < static_cast<int>(f.size()) ? &f[static_cast<size_t>(pos)] : nullptr;
  };

  // The log sits beside the input file under the extension ".log", and is committed even when
  // nothing was rejected.
  core::TAtomicFile log(core::ChangeFileExt(FInFile, ".log"));
  std::string log_buf;
  auto reject = [&](const char* why, const std::string& line) {
    log_buf += why;
    log_buf += line;
    log_buf += "\r\n";
    if (log_buf.size() >= kNamesFlush) {
      log.Write(log_buf);
      log_buf.clear();
    }
  };

  internal::TIdSet ids;
  core::TBuffFileStream in(FInFile, core::fmOpenRead | core::fmShareDenyWrite, 1 << 20);
  std::string line;
  while (in.ReadLn(line)) {
    // The fields are views into line, which the next ReadLn overwrites, so nothing may keep them
    // past this pass.
    const std::vector<std::string_view> f = SplitLine(line, FInFileDelimiter);
    const std::string_view* plm = field(f, plm_pos);
    const std::string_view* id = field(f, id_pos);
    const std::string_view* ald = field(f, ald_pos);
    int64_t doc_id = 0;
    // A name longer than its 16-bit length field is refused whole, never cut.
    if (plm == nullptr || plm->empty() || id == nullptr || !ParseInt64(*id, &doc_id) ||
        plm->size() > kMaxProcListNameLen ||
        (ald != nullptr && ald->size() > kMaxProcListNameLen)) {
      reject("Error read info from Input File String: ", line);
      continue;
    }
    TDocFileListItem item;
    item.DocId = doc_id;
    // The configured class stands unless the line has a class column that parses.
    item.ClassId = FClassId;
    if (const std::string_view* c = field(f, class_pos); c != nullptr) {
      int32_t v = 0;
      if (ParseInt32(*c, &v)) item.ClassId = v;
    }
    item.DocType = 0;
    if (const std::string_view* t = field(f, type_pos); t != nullptr) {
      int32_t v = 0;
      if (ParseInt32(*t, &v)) item.DocType = v;
    }
    int32_t tembrin = -1;
    // The id text is parsed a second time as 32 bits; when that fails, the record carries -1 while
    // DocId keeps the 64-bit value.
    item.TembrinId = ParseInt32(*id, &tembrin) ? tembrin : -1;
    item.Error = kDocNotProcessed;
    // The names of a refused id stay in the name file without a record.
    out.AddNames(*plm, ald != nullptr ? *ald : std::string_view(), &item);
    if (doc_id < 0) {
      reject("Error read info from Input File String: ", line);
      continue;
    }
    // The first line with an id wins; later ones go to the log.
    if (!ids.Insert(doc_id)) {
      reject("Dublicate DocId in Input File String: ", line);
      continue;
    }
    out.AddRecord(item);
  }
  log.Write(log_buf);
  log.Commit();
  out.Commit();
  FProcessFile->End("CreateProcFileList");
  PrintLine("DocListItemCount: " + std::to_string(out.count));
}

// Zud mode: gathers all records and names in memory through the recursive scan, then writes each
// file in one go, bypassing the writer's own buffers and counters.
void TManagerIndex::PrepareDirZipFileList() {
  FProcessFile->Begin("CreateProcFileList");
  TListWriter out(FTempFolder);
  std::string list, names;
  PrepareDirZipFileListIn(FInFile, &list, &names);
  out.list.Write(list);
  out.names.Write(names);
  out.names.Commit();
  out.list.Commit();
  FProcessFile->End("CreateProcFileList");
}

// Appends to list and names without clearing them, so one pair of strings serves the whole
// recursion. Archives of subfolders come before those of the folder itself.
void TManagerIndex::PrepareDirZipFileListIn(const std::string& dir, std::string* list,
                                            std::string* names) {
  std::vector<std::string> folders, archives;
  DIR* d = opendir(dir.c_str());
  // This applies to subfolders too: one that cannot be opened ends the whole step before anything
  // is committed.
  if (d == nullptr) throw core::FileError("Cannot list folder \"" + dir + "\": " + strerror(errno));
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (stat(core::JoinPath(dir, name).c_str(), &st) != 0) continue;
    // The length test must come before compare: for "b.zip", 5 - 7 would wrap to a huge position
    // and compare would throw. The suffix match is case-sensitive.
    if (S_ISDIR(st.st_mode))
      folders.push_back(name);
    else if (S_ISREG(st.st_mode) && name.size() >= 7 &&
             name.compare(name.size() - 7, 7, "zud.zip") == 0)
      archives.push_back(name);
  }
  // Closed before descending, so the recursion holds no more than one directory open at a time.
  closedir(d);
  if (FInputSubDirUse)
    for (const std::string& sub : folders) {
      const std::string path = core::JoinPath(dir, sub);
      PrintLine("Search files in " + path);
      PrepareDirZipFileListIn(path, list, names);
    }
  // Numbering starts again at 1 in each folder, and a path refused for its length uses up no
  // number.
  int32_t number = 0;
  for (const std::string& name : archives) {
    const std::string path = core::JoinPath(dir, name);
    if (path.size() > kMaxProcListNameLen) {
      PrintLine("Error read info from Input File String: " + path);
      continue;
    }
    TDocFileListItem item;
    // A record here stands for a whole archive, so it has no document id; its path goes in the plm
    // name and its number in ClassId.
    item.TembrinId = -1;
    item.DocId = -1;
    item.ClassId = ++number;
    // The size before appending is the path's offset, counted across all folders scanned so far.
    item.DocPlmNamePos = static_cast<int64_t>(names->size());
    item.DocPlmNameLen = static_cast<uint16_t>(path.size());
    names->append(path);
    EncodeDocFileListItem(item, list);
  }
  PrintLine("DocZipItemCount: " + std::to_string(number));
}

}  // namespace builder
