// The engine's batch runs for the command-line tool: one file with its
// result files beside it, wildcard patterns with a progress line, folder
// trees, and the table of word-form counts (idf table) over HTML files and
// zip archives of them.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "core/file_util.h"
#include "core/progress_string.h"
#include "core/zip_file.h"
#include "morphology/cp1251_ctype.h"
#include "morphology/file_list.h"
#include "morphology/morph.h"

namespace morphology {

namespace {

namespace fs = std::filesystem;

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// Why path must not be analysed, or "" when it may: its results would be
// written over the input itself, or it is no regular file.
std::string SkipReason(const std::string& path, bool mlOutput) {
  const std::string name = BaseName(path);
  if (name == "." || name == "..") return "not a file";
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "a folder";
  for (const char* ext : {"plm", "sts", "ml", "off"}) {
    if (!mlOutput && (ext[0] == 'm' || ext[0] == 'o')) continue;
    if (SameFile(core::ChangeFileExtAnyDot(path, ext), path))
      return "its result file would replace it";
  }
  return std::string();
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

void CMorph::ProcessFile(const std::string& path) {
  const std::string reason = SkipReason(path, mlOutput);
  if (!reason.empty()) {
    std::cerr << "Skipped: " << path << ": " << reason << "\n";
    return;
  }
  struct stat st;
  if (maxTextSize > 0 && ::stat(path.c_str(), &st) == 0 &&
      static_cast<uint64_t>(st.st_size) > maxTextSize) {
    std::cerr << "Skipped: " << path << ": " << st.st_size << " bytes, more than max-text-size ("
              << maxTextSize << ")\n";
    ++batchErrors;
    return;
  }
  // A file that cannot be opened reads as an empty text. The results are
  // written under temporary names beside their places and renamed into
  // place once all are whole, so a run that fails halfway never leaves a
  // cut or emptied result file behind.
  std::vector<std::string> exts = {"plm", "sts"};
  if (mlOutput) exts.insert(exts.end(), {"ml", "off"});
  std::vector<std::string> targets, temps;
  std::vector<std::ofstream> outs(exts.size());
  for (size_t i = 0; i < exts.size(); ++i) {
    targets.push_back(core::ChangeFileExtAnyDot(path, exts[i]));
    temps.push_back(core::TempNameFor(targets[i]));
    outs[i].open(temps[i], std::ios::binary | std::ios::trunc);
    outs[i].imbue(locale_cp1251());
  }
  std::ifstream in(path, std::ios::binary);
  in.imbue(locale_cp1251());
  if (!mlOutput) {
    // Built as whole strings, as the library does for its callers, and
    // written in one call each: formatting through the stream and its
    // small buffer cost the tool more than the analysis itself.
    inputText_.clear();
    if (in) {
      in.seekg(0, std::ios::end);
      const std::streamoff size = in.tellg();
      in.seekg(0, std::ios::beg);
      if (size > 0) {
        inputText_.resize(static_cast<size_t>(size));
        in.read(inputText_.data(), size);
        inputText_.resize(static_cast<size_t>(in.gcount()));
      }
    }
    ProcessText(inputText_, plmText_, &stsText_);
    outs[0].write(plmText_.data(), static_cast<std::streamsize>(plmText_.size()));
    outs[1].write(stsText_.data(), static_cast<std::streamsize>(stsText_.size()));
  } else {
    ProcessFile(in, outs[0], &outs[1], &outs[2], &outs[3]);
  }
  bool whole = true;
  for (size_t i = 0; i < outs.size(); ++i) {
    outs[i].close();
    if (!outs[i]) {
      std::cerr << "Error writing file: " << targets[i] << "\n";
      whole = false;
    }
  }
  for (size_t i = 0; i < temps.size(); ++i) {
    std::error_code ec;
    if (whole) {
      fs::rename(temps[i], targets[i], ec);
      if (!ec) continue;
      std::cerr << "Error writing file: " << targets[i] << ": " << ec.message() << "\n";
      whole = false;
    }
    fs::remove(temps[i], ec);
  }
  if (!whole) ++batchErrors;
}

size_t CMorph::ProcessWildcardFile(const std::string& pattern) {
  const std::vector<std::string> files = docList(pattern);
  core::CProgressString progress(static_cast<uint32_t>(files.size()));
  for (const std::string& file : files) {
    ProcessFile(file);
    progress.inc();
  }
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
