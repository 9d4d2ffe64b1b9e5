// A stand-in of the outside named-entity extractor "extract.exe", for the
// pipeline's tests. Started with one argument, the work folder, it appends
// a line "<argc> <working folder> <argument>" to "calls.log" in its
// working folder and writes "<name>.task1" for every "<name>.txt" of the
// work folder:
//   CAP  one line per word that begins with a capital letter (byte offsets
//        of the word, end excluded);
//   PAIR the first two words together;
//   and lines the pipeline must skip: four fields, six fields, a negative
//   offset, a begin inside a word, a name that is empty.
// A file "mode" in its working folder changes what it does: "fail" exits
// with code 3 after writing, "kill" ends by SIGKILL, "silent" writes nothing.
#include <dirent.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool IsLetter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0xC0 || c == 0xA8 || c == 0xB8;
}
bool IsCapital(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF); }

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Task(const std::string& text) {
  struct Word {
    size_t b, e;
  };
  std::vector<Word> words;
  for (size_t i = 0; i < text.size();) {
    if (!IsLetter(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && IsLetter(static_cast<unsigned char>(text[j]))) ++j;
    words.push_back({i, j});
    i = j;
  }
  std::string out;
  const auto line = [&](const std::string& type, long b, long e, const std::string& name) {
    out += type + "\t" + std::to_string(b) + "\t" + std::to_string(e) + "\t0\t" + name + "\n";
  };
  for (const Word& w : words)
    if (IsCapital(static_cast<unsigned char>(text[w.b])))
      line("CAP", static_cast<long>(w.b), static_cast<long>(w.e), text.substr(w.b, w.e - w.b));
  if (words.size() >= 2)
    line("PAIR", static_cast<long>(words[0].b), static_cast<long>(words[1].e),
         text.substr(words[0].b, words[1].e - words[0].b) + " ");
  if (!words.empty()) {
    const Word& w = words[0];
    out += "FOUR\t" + std::to_string(w.b) + "\t" + std::to_string(w.e) + "\t0\n";
    out += "SIX\t" + std::to_string(w.b) + "\t" + std::to_string(w.e) + "\t0\tname\textra\n";
    line("NEG", -1, static_cast<long>(w.e), "neg");
    if (w.e - w.b > 1) line("MID", static_cast<long>(w.b + 1), static_cast<long>(w.e), "mid");
    out += "EMPTY\t" + std::to_string(w.b) + "\t" + std::to_string(w.e) + "\t0\t\n";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  char cwd[4096] = {};
  if (::getcwd(cwd, sizeof cwd) == nullptr) return 2;
  {
    std::ofstream log("calls.log", std::ios::app);
    log << argc << " " << cwd << " " << (argc > 1 ? argv[1] : "") << "\n";
  }
  std::string mode = Read("mode");
  while (!mode.empty() && (mode.back() == '\n' || mode.back() == '\r')) mode.pop_back();
  if (argc != 2) return 2;
  if (mode != "silent") {
    const std::string folder = argv[1];
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) return 2;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
    for (const std::string& n : names) {
      if (n.size() < 5 || n.compare(n.size() - 4, 4, ".txt") != 0) continue;
      const std::string base = folder + "/" + n.substr(0, n.size() - 4);
      std::ofstream(base + ".task1", std::ios::binary) << Task(Read(base + ".txt"));
    }
  }
  if (mode == "fail") return 3;
  if (mode == "kill") std::raise(SIGKILL);
  return 0;
}
