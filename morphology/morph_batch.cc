// The engine's batch runs for the command-line tool: one file with its
// result files beside it, wildcard patterns with a progress line, folder
// trees, and the table of word-form counts (idf table) over HTML files and
// zip archives of them.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/file_util.h"
#include "core/progress_string.h"
#include "core/zip_file.h"
#include "morphology/cp1251_ctype.h"
#include "morphology/file_list.h"
#include "morphology/internal/serial_tasks.h"
#include "morphology/morph.h"

namespace morphology {

namespace {

namespace fs = std::filesystem;

// What a file run learns of its input before analysing it: why it must be
// skipped (empty when it may be analysed), its status when it has one, and
// which result places already hold something.
struct InputCheck {
  std::string reason;
  bool found = false;  // st holds the input's status
  struct stat st {};
  std::vector<bool> targetTaken;  // by result, in the order of the targets
};

// The input must not be analysed when it is no regular file.
InputCheck CheckInput(const std::string& path) {
  InputCheck check;
  const std::string name = core::ExtractFileName(path);
  if (name == "." || name == "..") {
    check.reason = "not a file";
    return check;
  }
  check.found = ::stat(path.c_str(), &check.st) == 0;
  if (check.found && S_ISDIR(check.st.st_mode)) check.reason = "a folder";
  return check;
}

// Nor when one of its results would be written over the input itself (its
// own name, or another name of the same file). Looked up where the results
// are written and when, after every result before them: looking up a name
// that is not there yet waits for the folder that a result is being linked
// into, so the analysis never does it.
void CheckTargets(const std::string& path, const std::vector<std::string>& targets,
                  InputCheck& check) {
  for (const std::string& target : targets) {
    struct stat taken;
    const bool exists = ::stat(target.c_str(), &taken) == 0;
    check.targetTaken.push_back(exists);
    if (target == path || (exists && check.found && taken.st_dev == check.st.st_dev &&
                           taken.st_ino == check.st.st_ino)) {
      check.reason = "its result file would replace it";
      return;
    }
  }
}

// Up to size bytes of the file (fewer when it is shorter by now); an input
// that cannot be opened reads as an empty text.
void ReadInput(const std::string& path, uint64_t size, std::string& text) {
  text.clear();
  if (size == 0) return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  text.resize(size);
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  ::close(fd);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Gives the file without a name open on fd the name target. Recent kernels
// let the file's opener link it through the descriptor itself, which spares
// resolving its entry in /proc; older ones refuse, and the /proc road is
// taken from then on. On failure errno tells why.
bool LinkNameless(int fd, const std::string& target) {
  static std::atomic<bool> byDescriptor{true};
  if (byDescriptor.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
  }
  // linkat with the descriptor's own link needs no privilege.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    return false;
  }
  byDescriptor.store(false, std::memory_order_relaxed);
  return true;
}

// The results of one input, each written whole before any takes its name:
// a run that fails or dies halfway never leaves a cut or emptied result
// file. A result whose place is free is written into a file without a name
// and linked into place once whole (no temporary entry to create and rename
// in what is often a folder of tens of thousands); one that replaces a file,
// or that the file system cannot write without a name, is written under a
// temporary name and renamed over its place.
class ResultFiles {
 public:
  ResultFiles(const std::vector<std::string>& targets, const std::vector<bool>& taken)
      : targets_(targets), files_(targets.size()) {
    for (size_t i = 0; i < targets.size(); ++i) {
      File& f = files_[i];
      // A nameless file is linked through its descriptor, or on older
      // kernels through its entry in /proc.
      static const bool canLink = ::access("/proc/self/fd", F_OK) == 0;
      if (canLink && (i >= taken.size() || !taken[i])) {
        f.fd = ::open(FolderOf(targets[i]).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (f.fd >= 0) continue;
      }
      f.temp = core::TempNameFor(targets[i]);
      f.fd = ::open(f.temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (f.fd < 0) {
        f.temp.clear();
        f.ok = false;
      }
    }
  }
  ResultFiles(const ResultFiles&) = delete;
  ResultFiles& operator=(const ResultFiles&) = delete;
  ~ResultFiles() {
    for (File& f : files_) {
      if (f.fd >= 0) ::close(f.fd);
      if (!f.temp.empty()) ::unlink(f.temp.c_str());
    }
  }

  void Write(size_t i, std::string_view bytes) {
    File& f = files_[i];
    f.ok = f.ok && WriteAll(f.fd, bytes);
  }

  // Puts every result in place when all were written whole; false, with
  // the failures reported, when any is missing.
  bool Commit() {
    bool whole = true;
    for (size_t i = 0; i < files_.size(); ++i) {
      File& f = files_[i];
      // A file without a name stays open until it is linked.
      if (!f.temp.empty() && f.fd >= 0) {
        if (::close(f.fd) != 0) f.ok = false;
        f.fd = -1;
      }
      if (!f.ok) {
        std::cerr << "Error writing file: " << targets_[i] << "\n";
        whole = false;
      }
    }
    for (size_t i = 0; i < files_.size() && whole; ++i) {
      File& f = files_[i];
      const std::string& target = targets_[i];
      if (f.temp.empty()) {
        if (LinkNameless(f.fd, target)) continue;
        // The place was taken meanwhile (or cannot be linked to): the
        // file gets a temporary name and replaces what is there.
        f.temp = core::TempNameFor(target);
        if (!LinkNameless(f.fd, f.temp)) {
          const std::error_code ec(errno, std::generic_category());
          f.temp.clear();
          std::cerr << "Error writing file: " << target << ": " << ec.message() << "\n";
          whole = false;
          break;
        }
      }
      std::error_code ec;
      fs::rename(f.temp, target, ec);
      if (!ec) {
        f.temp.clear();
        continue;
      }
      std::cerr << "Error writing file: " << target << ": " << ec.message() << "\n";
      whole = false;
    }
    return whole;
  }

 private:
  struct File {
    int fd = -1;
    std::string temp;  // the temporary name; empty for a file without one
    bool ok = true;
  };

  static std::string FolderOf(const std::string& path) {
    const std::string folder = core::ExtractFilePath(path);
    return folder.empty() ? "." : folder;
  }

  const std::vector<std::string>& targets_;
  std::vector<File> files_;
};

// The results of one input on their way to their files.
struct PendingResults {
  std::vector<std::string> targets;
  std::vector<std::string> outputs;  // by target
  std::optional<ResultFiles> files;

  void Prepare(const std::vector<bool>& taken) {
    files.emplace(targets, taken);
    for (size_t i = 0; i < outputs.size(); ++i) files->Write(i, outputs[i]);
    outputs.clear();
  }
};

// Whether the listing finds the pattern at once as the name of an input
// that is no result of another (so that results still being written can
// neither add it nor hide it), with no message to print.
bool FoundAtOnce(const std::string& pattern) {
  const std::string folder = dirName(pattern);
  const std::string mask = pattern.substr(folder.size());
  if (mask.empty() || mask.find_first_of("*?") != std::string::npos) return false;
  for (const char* ext : {".plm", ".sts", ".ml", ".off"}) {
    if (mask.ends_with(ext)) return false;
  }
  struct stat st;
  return ::lstat(pattern.c_str(), &st) == 0 &&
         ::access(folder.empty() ? "." : folder.c_str(), R_OK) == 0;
}

// An entry name that stays inside the folder it is unpacked into.
bool SafeEntryName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() > 1 && name[1] == ':') return false;
  size_t begin = 0;
  while (begin <= name.size()) {
    size_t end = name.find_first_of("/\\", begin);
    if (end == std::string::npos) end = name.size();
    if (name.compare(begin, end - begin, "..") == 0) return false;
    begin = end + 1;
  }
  return true;
}

}  // namespace

void CMorph::LoadText(const std::string& path, std::vector<SLemma>& tokens) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "Error opening file: " << path << "\n";
    return;
  }
  LoadText(in, tokens);
}

CMorph::~CMorph() = default;

void CMorph::InOrder(std::function<void()> work) {
  if (writer_ == nullptr) {
    work();
    return;
  }
  writer_->Add(std::move(work));
}

void CMorph::FinishBatch() {
  if (writer_ != nullptr) writer_->Wait();
}

void CMorph::ProcessFile(const std::string& path) {
  std::vector<std::string> exts = {"plm", "sts"};
  if (mlOutput) exts.insert(exts.end(), {"ml", "off"});
  std::vector<std::string> targets;
  for (const std::string& ext : exts) targets.push_back(core::ChangeFileExtAnyDot(path, ext));
  if (overlapWrites && writer_ == nullptr) {
    // Enough results to keep the writing threads busy through a long text;
    // a few hundred kilobytes of them on an ordinary corpus.
    constexpr size_t kWaitingResults = 64;
    preparer_ = std::make_unique<internal::SerialTasks>(kWaitingResults);
    writer_ = std::make_unique<internal::SerialTasks>(kWaitingResults);
  }
  InputCheck check = CheckInput(path);
  if (!check.reason.empty()) {
    InOrder([path, reason = check.reason] {
      std::cerr << "Skipped: " << path << ": " << reason << "\n";
    });
    return;
  }
  // Written in place, the results are looked up before the analysis, as
  // nothing waits; else a result named as the input is found now and
  // another name of it only in turn, after the analysis.
  const bool checkedNow = writer_ == nullptr;
  if (checkedNow) CheckTargets(path, targets, check);
  for (const std::string& target : targets) {
    if (target == path) check.reason = "its result file would replace it";
  }
  const bool tooLong =
      maxTextSize > 0 && check.found && static_cast<uint64_t>(check.st.st_size) > maxTextSize;
  std::vector<std::string> outputs;
  if (check.reason.empty() && !tooLong) {
    // A file that cannot be opened reads as an empty text.
    ReadInput(path,
              check.found && check.st.st_size > 0 ? static_cast<uint64_t>(check.st.st_size) : 0,
              inputText_);
    if (!mlOutput) {
      // Built as whole strings, as the library does for its callers, and
      // written in one call each: formatting through a stream and its small
      // buffer cost the tool more than the analysis itself.
      ProcessText(inputText_, plmText_, &stsText_);
      outputs.push_back(std::move(plmText_));
      outputs.push_back(std::move(stsText_));
      plmText_.clear();
      stsText_.clear();
    } else {
      std::ostringstream outs[4];
      for (std::ostringstream& out : outs) out.imbue(locale_cp1251());
      ProcessText(inputText_, outs[0], &outs[1], &outs[2], &outs[3]);
      for (std::ostringstream& out : outs) outputs.push_back(std::move(out).str());
    }
  }
  auto pending = std::make_shared<PendingResults>();
  pending->targets = std::move(targets);
  pending->outputs = std::move(outputs);
  std::shared_future<void> prepared;
  if (writer_ != nullptr && !pending->outputs.empty()) {
    // Created and written whole on a thread of their own, ahead of their
    // turn; only their names are given in order. Files without a name are
    // closed unseen when the turn finds they must not be put in place.
    auto done = std::make_shared<std::promise<void>>();
    prepared = done->get_future().share();
    preparer_->Add([pending, done] {
      try {
        pending->Prepare({});
        done->set_value();
      } catch (...) {
        done->set_exception(std::current_exception());
      }
    });
  }
  InOrder([this, path, pending, prepared, check = std::move(check), checkedNow, tooLong]() mutable {
    if (prepared.valid()) prepared.get();
    if (check.reason.empty() && !checkedNow) CheckTargets(path, pending->targets, check);
    if (!check.reason.empty()) {
      std::cerr << "Skipped: " << path << ": " << check.reason << "\n";
      return;
    }
    if (tooLong) {
      std::cerr << "Skipped: " << path << ": " << check.st.st_size
                << " bytes, more than max-text-size (" << maxTextSize << ")\n";
      ++batchErrors;
      return;
    }
    if (!pending->files.has_value()) pending->Prepare(check.targetTaken);
    if (!pending->files->Commit()) ++batchErrors;
  });
}

size_t CMorph::ProcessWildcardFile(const std::string& pattern) {
  // The listing must see the results handed over before, and its messages
  // must follow theirs: only a plain name of an input found at once needs
  // neither.
  if (writer_ != nullptr && !FoundAtOnce(pattern)) FinishBatch();
  const std::vector<std::string> files = docList(pattern);
  // The progress line is printed in order with the messages of the files.
  auto progress = std::make_shared<std::optional<core::CProgressString>>();
  InOrder([progress, total = static_cast<uint32_t>(files.size())] { progress->emplace(total); });
  for (const std::string& file : files) {
    ProcessFile(file);
    InOrder([progress] { (*progress)->inc(); });
  }
  // The caller reports a pattern that matched nothing after what came
  // before it.
  if (files.empty()) FinishBatch();
  return files.size();
}

void CMorph::ProcessDir(const std::string& folder) {
  std::vector<std::string> names;
  ListFolder(folder, [&](const std::string& name) { names.push_back(name); });
  for (const std::string& name : names) {
    if (name.empty() || name[0] == '.') continue;
    const std::string path = folder + "/" + name;
    struct stat st;
    // lstat: a link to a folder is not followed, so a link cycle cannot
    // make the walk endless.
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      ProcessDir(path);
    } else if (name.find(".txt") != std::string::npos) {
      ProcessFile(path);
    }
  }
}

void CMorph::calculateIdf(std::map<std::string, unsigned>& counts, const std::string& path) {
  std::vector<SLemma> tokens;
  LoadText(path, tokens);
  std::vector<SCompound> compounds;
  ProcessTokens(tokens, compounds);
  for (const SCompound& compound : compounds) {
    if (!compound.readings.empty()) ++counts[compound.text];
  }
}

void CMorph::calculateIdf(const std::string& pattern, const std::string& output, unsigned maxFiles,
                          unsigned minCount) {
  std::cout << "Calculating file list ..." << std::endl;
  const std::vector<std::string> files = docList(pattern);
  std::cout << "Processing files ..." << std::endl;
  core::CProgressString progress(maxFiles);
  std::map<std::string, unsigned> counts;
  unsigned counted = 0;
  for (const std::string& file : files) {
    if (counted >= maxFiles) break;
    const std::string ext = getFileExt(file);
    if (ext == "htm") {
      calculateIdf(counts, file);
      ++counted;
      progress.inc();
    } else if (ext == "zip") {
      // Unpacked by the zip reader into a private folder: no program is
      // run, and no entry name can reach outside that folder.
      std::string tmp = (fs::temp_directory_path() / "pelgor-idf-XXXXXX").string();
      if (::mkdtemp(tmp.data()) == nullptr) {
        std::cerr << "Error creating a temporary folder: " << tmp << "\n";
        continue;
      }
      // Removed however this block is left: an archive that fails half
      // unpacked, an exception of any kind, or the loop's end.
      struct RemoveOnExit {
        const std::string& dir;
        ~RemoveOnExit() {
          std::error_code ec;
          fs::remove_all(dir, ec);
        }
      } remove_tmp{tmp};
      try {
        core::TZipFile zip;
        zip.LoadFromFile(file);
        for (int32_t i = 0; i < zip.Count(); ++i) {
          const std::string name = zip.GetName(i);
          if (!SafeEntryName(name)) {
            std::cerr << "Skipped archive entry: " << file << ": " << name << "\n";
            continue;
          }
          if (name.back() == '/' || name.back() == '\\') continue;
          fs::path target = fs::path(tmp) / name;
          fs::create_directories(target.parent_path());
          const std::string bytes = zip.GetUncompressed(i);
          std::ofstream out(target, std::ios::binary | std::ios::trunc);
          out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        for (const std::string& page : docList(tmp + "/*.htm")) {
          if (counted >= maxFiles) break;
          if (!fs::is_regular_file(page)) continue;
          calculateIdf(counts, page);
          ++counted;
          progress.inc();
        }
      } catch (const std::exception& e) {
        std::cerr << "Error reading archive: " << file << ": " << e.what() << "\n";
      }
    }
  }
  progress.finish();
  std::cout << "Output ..." << std::endl;
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  for (const auto& [term, count] : counts) {
    if (count < minCount) continue;
    std::string upper = term;
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    out << upper << '\t' << count << '\n';
  }
}

}  // namespace morphology
