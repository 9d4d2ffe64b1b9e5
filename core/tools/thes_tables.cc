// thes_tables SOURCE OUTDIR: writes the thesaurus tables Concepts.DB,
// Relats.DB, TextEntr.DB and synonyms.DB (Windows-1251, driver "Pdox ANSI
// Cyrillic") into OUTDIR from a thesaurus source file, one record a line,
// fields separated by tabs, Windows-1251 text:
//   C  concept id  domain  abstract (0/1)  name
//   R  concept 1   concept 2  relation code (10 broader, 20 whole,
//      30 narrower, 40 part, 50 association)  aspect (empty or one character)
//   E  text entry id  text
//   S  concept id  text entry id
// Lines that begin with "#" and empty lines are skipped. Concepts and text
// entries are written in ascending id order (the thesaurus readers look
// them up by binary search), relations and synonyms in the order of their
// ids. A malformed line, a duplicate id or a reference to an unknown
// concept or entry stops the tool with the line's number and nothing is
// written. The tables are then read back with pxlib and compared with the
// source. Prints the four record counts.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/tools/px_table.h"

namespace {

// Paradox text fields hold at most 255 bytes.
constexpr size_t kMaxAlpha = 255;

struct Concept {
  int domain = 0;
  bool abstract = false;
  std::string name;
};

struct Source {
  std::map<int, Concept> concepts;
  std::set<std::tuple<int, int, int, std::string>> relations;
  std::map<int, std::string> entries;
  std::set<std::pair<int, int>> synonyms;
};

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t tab = line.find('\t', from);
    out.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) return out;
    from = tab + 1;
  }
}

int Int(const std::string& s, const std::string& where) {
  size_t used = 0;
  long v = 0;
  try {
    v = std::stol(s, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != s.size() || v < INT32_MIN || v > INT32_MAX)
    Fail(where, "\"" + s + "\" is not a number");
  return static_cast<int>(v);
}

std::string Text(const std::string& s, const std::string& where) {
  if (s.empty()) Fail(where, "empty text");
  if (s.size() > kMaxAlpha) Fail(where, "text longer than 255 bytes");
  return s;
}

Source Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  Source src;
  // References are checked once every concept and entry is known, so the
  // sections may come in any order.
  std::vector<std::pair<std::tuple<int, int, int, std::string>, std::string>> relations;
  std::vector<std::pair<std::pair<int, int>, std::string>> synonyms;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::string where = path + ":" + std::to_string(n);
    const std::vector<std::string> f = Split(line);
    const std::string& kind = f[0];
    if (kind == "C" && f.size() == 5) {
      const int id = Int(f[1], where);
      Concept c{Int(f[2], where), Int(f[3], where) != 0, Text(f[4], where)};
      if (!src.concepts.emplace(id, std::move(c)).second) Fail(where, "concept id given twice");
    } else if (kind == "R" && f.size() == 5) {
      if (f[4].size() > 1) Fail(where, "aspect longer than one character");
      relations.push_back({{Int(f[1], where), Int(f[2], where), Int(f[3], where), f[4]}, where});
    } else if (kind == "E" && f.size() == 3) {
      if (!src.entries.emplace(Int(f[1], where), Text(f[2], where)).second)
        Fail(where, "text entry id given twice");
    } else if (kind == "S" && f.size() == 3) {
      synonyms.push_back({{Int(f[1], where), Int(f[2], where)}, where});
    } else {
      Fail(where, "want C, R, E or S with its fields");
    }
  }
  for (const auto& [r, where] : relations) {
    if (src.concepts.count(std::get<0>(r)) == 0 || src.concepts.count(std::get<1>(r)) == 0)
      Fail(where, "relation of an unknown concept");
    src.relations.insert(r);
  }
  for (const auto& [s, where] : synonyms) {
    if (src.concepts.count(s.first) == 0) Fail(where, "synonym of an unknown concept");
    if (src.entries.count(s.second) == 0) Fail(where, "synonym of an unknown text entry");
    src.synonyms.insert(s);
  }
  return src;
}

template <typename Map>
int Width(const Map& m) {
  size_t w = 1;
  for (const auto& [id, v] : m) {
    if constexpr (std::is_same_v<typename Map::mapped_type, Concept>)
      w = std::max(w, v.name.size());
    else
      w = std::max(w, v.size());
  }
  return static_cast<int>(w);
}

void Write(const Source& src, const std::string& dir) {
  using pxtool::Field;
  using pxtool::Table;
  {
    Table t(dir + "/Concepts.DB",
            {Field{"ConceptId", pxfLong, 4}, Field{"ConceptStr", pxfAlpha, Width(src.concepts)},
             Field{"DomainMask", pxfLong, 4}, Field{"IsAbstract", pxfLogical, 1}},
            1251, false);
    for (const auto& [id, c] : src.concepts) {
      t.Long(0, id);
      t.Alpha(1, c.name);
      t.Long(2, c.domain);
      t.Bool(3, c.abstract);
      t.Put();
    }
  }
  {
    Table t(dir + "/Relats.DB",
            {Field{"Concept1Id", pxfLong, 4}, Field{"Concept2Id", pxfLong, 4},
             Field{"RelationId", pxfShort, 2}, Field{"Aspect", pxfAlpha, 1}},
            1251, false);
    for (const auto& [c1, c2, code, aspect] : src.relations) {
      t.Long(0, c1);
      t.Long(1, c2);
      t.Short(2, code);
      t.Alpha(3, aspect);
      t.Put();
    }
  }
  {
    Table t(dir + "/TextEntr.DB",
            {Field{"TextEntryId", pxfLong, 4}, Field{"TextEntryStr", pxfAlpha, Width(src.entries)}},
            1251, false);
    for (const auto& [id, text] : src.entries) {
      t.Long(0, id);
      t.Alpha(1, text);
      t.Put();
    }
  }
  {
    Table t(dir + "/synonyms.DB",
            {Field{"ConceptId", pxfLong, 4}, Field{"TextEntryId", pxfLong, 4}}, 1251, false);
    for (const auto& [c, e] : src.synonyms) {
      t.Long(0, c);
      t.Long(1, e);
      t.Put();
    }
  }
  for (const char* name : {"Concepts", "Relats", "TextEntr", "synonyms"})
    pxtool::SetDriver(dir + "/" + name + ".DB", pxtool::kAnsiCyrillicSortOrder,
                      pxtool::kAnsiCyrillicId);
}

// Every table read back with pxlib must hold the source's records in the
// order written, field by field.
void Verify(const Source& src, const std::string& dir) {
  auto check = [&](const char* name, size_t count, auto&& same) {
    pxtool::Reader r(dir + "/" + name + ".DB");
    if (r.Count() < 0 || static_cast<size_t>(r.Count()) != count)
      throw std::runtime_error(std::string(name) + ".DB: pxlib reads " + std::to_string(r.Count()) +
                               " records, " + std::to_string(count) + " written");
    int n = 0;
    same(r, n);
  };
  auto fail = [](const char* name, int n) {
    throw std::runtime_error(std::string(name) + ".DB: record " + std::to_string(n + 1) +
                             " reads back otherwise with pxlib");
  };
  check("Concepts", src.concepts.size(), [&](pxtool::Reader& r, int n) {
    for (const auto& [id, c] : src.concepts) {
      r.Get(n);
      if (r.Long(0) != id || r.Alpha(1) != c.name || r.Long(2) != c.domain) fail("Concepts", n);
      ++n;
    }
  });
  check("Relats", src.relations.size(), [&](pxtool::Reader& r, int n) {
    for (const auto& [c1, c2, code, aspect] : src.relations) {
      r.Get(n);
      if (r.Long(0) != c1 || r.Long(1) != c2 || r.Short(2) != code || r.Alpha(3) != aspect)
        fail("Relats", n);
      ++n;
    }
  });
  check("TextEntr", src.entries.size(), [&](pxtool::Reader& r, int n) {
    for (const auto& [id, text] : src.entries) {
      r.Get(n);
      if (r.Long(0) != id || r.Alpha(1) != text) fail("TextEntr", n);
      ++n;
    }
  });
  check("synonyms", src.synonyms.size(), [&](pxtool::Reader& r, int n) {
    for (const auto& [c, e] : src.synonyms) {
      r.Get(n);
      if (r.Long(0) != c || r.Long(1) != e) fail("synonyms", n);
      ++n;
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: thes_tables SOURCE OUTDIR\n");
    return 2;
  }
  try {
    const Source src = Read(argv[1]);
    const std::string dir = argv[2];
    ::mkdir(dir.c_str(), 0755);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      throw std::runtime_error("cannot make the folder " + dir);
    PX_boot();
    Write(src, dir);
    Verify(src, dir);
    PX_shutdown();
    std::printf("thes_tables: %zu concepts, %zu relations, %zu text entries, %zu synonyms in %s\n",
                src.concepts.size(), src.relations.size(), src.entries.size(), src.synonyms.size(),
                dir.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thes_tables: %s\n", e.what());
    return 1;
  }
  return 0;
}
