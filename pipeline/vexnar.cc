// The exchange with the outside named-entity extractor: the documents of an
// archive are written into a work folder of their own, the extractor runs
// once over the folder, and its ".task1" lines become entity lines of each
// document's main zone.
//
// Every file of the exchange is named by the entry's work name (its index
// and a sanitised base of its name), never by the entry name itself: an
// entry name is outside input and may hold "/" or "..", and two entries
// that differ only in their extension must not share files. The extractor
// is started directly with an argument vector, no shell, and a failure of
// it fails the archive, so that no archive is finished without its
// entities.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ostream>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/number_text.h"
#include "core/pelgor_dic.h"
#include "core/plm_file.h"
#include "pipeline/gostrin.h"
#include "pipeline/nut.h"
#include "pipeline/pre_index_format.h"

extern char** environ;

namespace pipeline {
namespace {

// The extractor's place below the program folder, as its distribution
// names it.
constexpr const char* kVexnarRelative = "BROMMEL\\VEXNAR\\dist\\extract.exe";
constexpr size_t kMaxWorkBase = 64;

bool FileThere(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) throw core::FileError("No current folder");
  return std::string(cwd) + "/" + path;
}

struct TWordRecord {
  int32_t Pos, Word, Sentence;
};

}  // namespace

std::string TGostrin::VexnarProgram() const {
  std::string rel = kVexnarRelative;
  std::replace(rel.begin(), rel.end(), '\\', '/');
  return ProgramDir() + "/" + rel;
}

std::string TGostrin::VexnarWorkName(int32_t Index, const std::string& EntryName) {
  std::string base = EntryName.substr(EntryName.find_last_of("/\\") + 1);
  base = core::ChangeFileExt(base, "");
  std::string safe;
  for (char c : base) {
    if (safe.size() >= kMaxWorkBase) break;
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    safe += keep ? c : '_';
  }
  std::string index = std::to_string(Index);
  if (index.size() < 6) index.insert(0, 6 - index.size(), '0');
  return index + "_" + safe;
}

void TGostrin::PrepareFolderVexnar_Ext(const std::vector<std::string>& Names,
                                       const std::vector<std::string>& Texts,
                                       const std::string& Folder) {
  Out() << "<" << TimeStamp() << "> Save VEXNAR Zip File\n" << std::flush;
  for (size_t i = 0; i < Names.size() && i < Texts.size(); ++i) {
    const std::string path = Folder + "/" + VexnarWorkName(static_cast<int32_t>(i), Names[i]);
    const std::string& text = Texts[i];
    std::string plm;
    if (!text.empty() && MrfDic) {
      char* stats = nullptr;
      const char* result = MrfDic->MorphPChrProc(text.c_str(), &stats);
      plm = result != nullptr ? result : "";
    }
    core::TStringList nut;
    if (!plm.empty() && Vexnar_NUT) Vexnar_NUT->ProcPLMFile(plm, nut);
    SaveStrToFile(text, path + ".txt");
    SaveStrToFile(plm, path + ".plm");
    SaveStrToFile(nut.Text(), path + ".nut");
  }
}

void TGostrin::ProcessFolderVexnar_Ext(const std::string& Folder) {
  Out() << "<" << TimeStamp() << "> Start VEXNAR process\n" << std::flush;
  const std::string program = VexnarProgram();
  const std::string dir = program.substr(0, program.rfind('/'));
  const std::string folder = Absolute(Folder);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0)
    throw core::Exception("Unable to start VEXNAR process");
  int rc = posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = -1;
  if (rc == 0) {
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(folder.c_str()), nullptr};
    rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    throw core::Exception("Unable to start VEXNAR process " + program + ": " + std::strerror(rc));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw core::Exception("Lost the VEXNAR process: " + program);
  }
  if (WIFSIGNALED(status))
    throw core::Exception("VEXNAR process killed by signal " + std::to_string(WTERMSIG(status)));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw core::Exception("VEXNAR process failed with exit code " +
                          std::to_string(WEXITSTATUS(status)));
  Out() << "<" << TimeStamp() << "> Finish VEXNAR process\n" << std::flush;
}

void TGostrin::GetDataFolderVexnar_Ext(const std::string& ZoneName, const std::string& Folder,
                                       const std::string& WorkName,
                                       core::TStringList& APreSL) const {
  const std::string base = Folder + "/" + WorkName;
  if (!FileThere(base + ".task1") || !FileThere(base + ".plm")) return;
  core::TStringList plm_lines;
  plm_lines.LoadFromFile(base + ".plm");
  core::TPLMFile plm(plm_lines, 5);
  std::vector<TWordRecord> words;
  for (int32_t k = 0; k < plm.Count(); ++k) {
    const core::TPLMStr* s = plm.GetPlmStrs(k);
    if (s->PosInDoc < 0 || plm.GetPropIsShift(k)) continue;
    words.push_back({s->Pos, s->PosInDoc, s->Sentence});
  }
  std::stable_sort(words.begin(), words.end(),
                   [](const TWordRecord& a, const TWordRecord& b) { return a.Pos < b.Pos; });

  core::TStringList task;
  task.LoadFromFile(base + ".task1");
  for (int i = 0; i < task.Count(); ++i) {
    const std::string line = core::Trim(task[i]);
    std::vector<std::string> fields;
    for (size_t from = 0;;) {
      const size_t tab = line.find('\t', from);
      fields.push_back(
          line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    if (fields.size() != 5) continue;
    int64_t beg = -1, end = -1;
    if (!core::TryStrToInt64(fields[1], &beg) || !core::TryStrToInt64(fields[2], &end)) continue;
    if (beg < 0 || end < 0 || beg > INT32_MAX || end > INT32_MAX) continue;
    const int64_t last_char = end - 1;
    auto it = std::lower_bound(words.begin(), words.end(), beg,
                               [](const TWordRecord& w, int64_t p) { return w.Pos < p; });
    if (it == words.end() || it->Pos != beg) continue;
    auto last = it;
    while (last + 1 != words.end() && (last + 1)->Pos <= last_char) ++last;
    const int32_t count = std::max<int32_t>(1, last->Word - it->Word + 1);
    APreSL.Add(PreIndexLine(ZoneName, "VEXNAR" + fields[0], fields[4], "", 99, it->Word, count,
                            it->Sentence));
  }
}

int32_t TGostrin::DeleteAllFiles(const std::string& Dir) {
  core::TStringList files;
  FindAllDirMaskFiles(Dir, files);
  int32_t attempts = 0;
  for (int i = files.Count() - 1; i >= 0; --i) {
    struct stat st;
    if (::lstat(files[i].c_str(), &st) != 0) continue;
    ++attempts;
    (void)::unlink(files[i].c_str());
  }
  return attempts;
}

}  // namespace pipeline
