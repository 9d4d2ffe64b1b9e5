// Writes the Paradox tables the table-reader tests read, with pxlib (a real
// Paradox writer), into the folder named by the first argument:
//   types.DB/.MB   version 12, Windows-1251 ("Pdox ANSI Cyrillic"): every
//                  field kind, nulls, negative values, memos inline, in
//                  sub-allocated blob blocks and in a single blob block
//   cyr866.DB      version 12, CP866 ("Paradox Cyrr 866")
//   v4.DB          the CP866 table rewritten as a version-4 file
//   blocks.DB      a multi-block table (small blocks, many records)
//   thes/          the four thesaurus tables: a small hand-made hierarchy
//                  plus synonym groups from the Russian thesaurus file named
//                  by the second argument (mythes format, UTF-8)
// With "--big N OUT.DB" it writes only one table of N records (benchmarks).
#include <iconv.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/tools/px_table.h"

namespace {

using pxtool::Field;
using pxtool::ReadFile;
using pxtool::Table;
using pxtool::WriteFile;

std::string Conv(const std::string& s, const char* to, const char* from = "UTF-8") {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) std::exit(2);
  std::string out(s.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(s.data());
  size_t inleft = s.size();
  char* op = out.data();
  size_t outleft = out.size();
  while (inleft > 0) {
    if (iconv(cd, &in, &inleft, &op, &outleft) == static_cast<size_t>(-1)) {
      // A character the code page lacks: skip it.
      ++in;
      --inleft;
    }
  }
  iconv_close(cd);
  out.resize(out.size() - outleft);
  return out;
}

// The Russian drivers' own sort order and sort-order id.
void SetDriver(const std::string& path, unsigned char sort_order, const std::string& id) {
  pxtool::SetDriver(path, sort_order, id);
}

uint16_t U16(const std::string& s, size_t p) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[p]) |
                               static_cast<unsigned char>(s[p + 1]) << 8);
}

// The same table as an older (version 4) file: no data header, the field
// area at 0x58 and a 79-byte table-name area.
void RewriteAsVersion4(const std::string& from, const std::string& to) {
  const std::string db = ReadFile(from);
  const uint16_t header_size = U16(db, 2);
  const uint16_t nf = U16(db, 33);
  size_t p = 0x78;
  std::string out = db.substr(0, 88);
  out[57] = 4;
  // Newer files keep other data where older ones keep Encryption1.
  for (int i = 37; i < 41; ++i) out[i] = 0;
  out += db.substr(p, nf * 2 + 4 + nf * 4);
  p += nf * 2 + 4 + nf * 4;
  std::string name = db.substr(p, 79);
  name[78] = '\0';
  out += name;
  p += 261;
  size_t q = p;
  for (int i = 0; i < nf; ++i) q = db.find('\0', q) + 1;
  q += nf * 2;
  q = db.find('\0', q) + 1;
  out += db.substr(p, q - p);
  out.resize(header_size, '\0');
  out += db.substr(header_size);
  WriteFile(to, out);
}

void WriteTypes(const std::string& dir) {
  const std::vector<Field> f = {
      {"Id", pxfLong, 4},         {"Name", pxfAlpha, 20},    {"Small", pxfShort, 2},
      {"Num", pxfNumber, 8},      {"Money", pxfCurrency, 8}, {"Flag", pxfLogical, 1},
      {"Memo", pxfMemoBLOb, 74},  {"Data", pxfBLOb, 20},     {"Day", pxfDate, 4},
      {"Stamp", pxfTimestamp, 8}, {"Auto", pxfAutoInc, 4},   {"Clock", pxfTime, 4}};
  {
    Table t(dir + "/types.DB", f, 1251, true);
    const std::string memo20 = Conv("Короткая заметка 20", "CP1251").substr(0, 20);
    std::string memo100;
    for (int i = 0; memo100.size() < 100; ++i)
      memo100 += Conv("Длинная заметка номер " + std::to_string(i) + ". ", "CP1251");
    memo100.resize(100);
    std::string memo5000;
    for (int i = 0; memo5000.size() < 5000; ++i)
      memo5000 += Conv("Очень длинная заметка " + std::to_string(i) + ". ", "CP1251");
    memo5000.resize(5000);
    std::string bytes(300, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    // Record 1: everything set, memo inline.
    t.Long(0, 5);
    t.Alpha(1, Conv("Москва", "CP1251"));
    t.Short(2, -7);
    t.Double(3, 2.5);
    t.Double(4, -1234.75);
    t.Bool(5, true);
    t.Blob(6, memo20);
    t.Blob(7, bytes.substr(0, 8));
    t.Long(8, 737000);
    t.Double(9, 63000000000000.0);
    t.Long(10, 1);
    t.Long(11, 3600000);
    t.Put();
    // Record 2: negative values, false, memo in a sub-allocated blob block.
    t.Long(0, -5);
    t.Alpha(1, Conv("Ёлка-ёжик", "CP1251"));
    t.Short(2, 300);
    t.Double(3, -2.5);
    t.Double(4, 0.5);
    t.Bool(5, false);
    t.Blob(6, memo100);
    t.Blob(7, bytes);
    t.Long(10, 2);
    t.Put();
    // Record 3: nulls (nothing set), a long memo in its own blob block.
    t.Blob(6, memo5000);
    t.Long(10, 3);
    t.Put();
  }
  SetDriver(dir + "/types.DB", 0x8F, "ancyrr");
}

void WriteCyr866(const std::string& dir) {
  const std::vector<Field> f = {
      {"Id", pxfLong, 4}, {"Name", pxfAlpha, 30}, {"Memo", pxfMemoBLOb, 40}};
  {
    Table t(dir + "/cyr866.DB", f, 866, false);
    const char* words[] = {"Привет, мир", "Ёж и ёлка", "Щука"};
    for (int i = 0; i < 3; ++i) {
      t.Long(0, i + 1);
      t.Alpha(1, Conv(words[i], "CP866"));
      t.Blob(2, Conv(words[i], "CP866"));
      t.Put();
    }
  }
  SetDriver(dir + "/cyr866.DB", 0xC0, "cyrr");
  RewriteAsVersion4(dir + "/cyr866.DB", dir + "/v4.DB");
}

void WriteBlocks(const std::string& path, int n) {
  const std::vector<Field> f = {{"Id", pxfLong, 4}, {"Name", pxfAlpha, 40}, {"Half", pxfShort, 2}};
  Table t(path, f, 1251, false);
  for (int i = 1; i <= n; ++i) {
    t.Long(0, i);
    t.Alpha(1, Conv("Запись номер " + std::to_string(i), "CP1251"));
    t.Short(2, i / 2);
    t.Put();
  }
}

std::string UpperUtf8(const std::string& s) {
  std::string cp = Conv(s, "CP1251");
  for (char& c : cp) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || u >= 0xE0) c = static_cast<char>(u - 0x20);
    if (u == 0xB8) c = static_cast<char>(0xA8);
  }
  return cp;
}

void WriteThesaurus(const std::string& dir, const std::string& mythes) {
  struct Concept {
    int id;
    std::string name;  // CP1251
    int domain;
    bool abstract;
  };
  struct Relat {
    int c1, c2, code;
    std::string aspect;
  };
  std::vector<Concept> concepts;
  std::vector<Relat> relats;
  std::vector<std::pair<int, std::string>> entries;  // id, CP1251 text
  std::vector<std::pair<int, int>> synonyms;         // concept, entry
  // Hand-made hierarchy: ids 1..9.
  const char* names[] = {"ТРАНСПОРТ", "АВТОМОБИЛЬ", "ГРУЗОВИК",   "ДВИГАТЕЛЬ", "КОЛЕСО",
                         "ДОРОГА",    "ПОРШЕНЬ",    "АБСТРАКЦИЯ", "ВЕЛОСИПЕД"};
  for (int i = 0; i < 9; ++i)
    concepts.push_back({i + 1, Conv(names[i], "CP1251"), 1 << (i % 3), i == 7});
  auto rel = [&](int a, int b, int code, const std::string& aspect = "") {
    relats.push_back({a, b, code, aspect});
  };
  rel(1, 2, 30);
  rel(2, 1, 10);
  rel(1, 9, 30);
  rel(9, 1, 10);
  rel(2, 3, 30);
  rel(3, 2, 10);
  rel(2, 4, 40);
  rel(4, 2, 20);
  rel(4, 7, 40);
  rel(7, 4, 20);
  rel(2, 5, 40, "1");
  rel(5, 2, 20, "1");
  rel(1, 6, 50, "2");
  rel(6, 1, 50, "2");
  rel(8, 1, 30);
  rel(1, 8, 10);
  rel(3, 6, 60);
  rel(8, 5, 40);
  // Synonym groups of the Russian thesaurus: one concept per headword (ids
  // from 100 in headword order), its synonyms as text entries.
  std::ifstream in(mythes);
  std::string line;
  std::getline(in, line);  // encoding line
  std::map<std::string, int> entry_ids;
  int next_concept = 100;
  while (next_concept < 400 && std::getline(in, line)) {
    const size_t bar = line.find('|');
    if (bar == std::string::npos) continue;
    const std::string word = line.substr(0, bar);
    const int senses = std::atoi(line.c_str() + bar + 1);
    const int cid = next_concept++;
    const std::string upper = UpperUtf8(word);
    concepts.push_back({cid, upper.substr(0, 60), 1, false});
    for (int s = 0; s < senses && std::getline(in, line); ++s) {
      std::stringstream ss(line);
      std::string item;
      std::getline(ss, item, '|');  // part of speech
      while (std::getline(ss, item, '|')) {
        const std::string text = Conv(item, "CP1251").substr(0, 60);
        if (text.empty()) continue;
        auto [it, fresh] = entry_ids.emplace(text, static_cast<int>(entry_ids.size()) + 1);
        if (fresh) entries.push_back({it->second, text});
        synonyms.push_back({cid, it->second});
      }
    }
    if (cid > 100) rel(cid - 1, cid, 50, "2");
  }
  {
    Table t(dir + "/Concepts.DB",
            {{"ConceptId", pxfLong, 4},
             {"ConceptStr", pxfAlpha, 60},
             {"DomainMask", pxfLong, 4},
             {"IsAbstract", pxfLogical, 1}},
            1251, false);
    for (const auto& c : concepts) {
      t.Long(0, c.id);
      t.Alpha(1, c.name);
      t.Long(2, c.domain);
      t.Bool(3, c.abstract);
      t.Put();
    }
  }
  {
    Table t(dir + "/Relats.DB",
            {{"Concept1Id", pxfLong, 4},
             {"Concept2Id", pxfLong, 4},
             {"RelationId", pxfShort, 2},
             {"Aspect", pxfAlpha, 1}},
            1251, false);
    for (const auto& r : relats) {
      t.Long(0, r.c1);
      t.Long(1, r.c2);
      t.Short(2, r.code);
      t.Alpha(3, r.aspect);
      t.Put();
    }
  }
  {
    Table t(dir + "/TextEntr.DB", {{"TextEntryId", pxfLong, 4}, {"TextEntryStr", pxfAlpha, 60}},
            1251, false);
    for (const auto& e : entries) {
      t.Long(0, e.first);
      t.Alpha(1, e.second);
      t.Put();
    }
  }
  {
    Table t(dir + "/synonyms.DB", {{"ConceptId", pxfLong, 4}, {"TextEntryId", pxfLong, 4}}, 1251,
            false);
    for (const auto& s : synonyms) {
      t.Long(0, s.first);
      t.Long(1, s.second);
      t.Put();
    }
  }
  for (const char* name : {"Concepts", "Relats", "TextEntr", "synonyms"})
    SetDriver(dir + "/" + name + ".DB", 0x8F, "ancyrr");
  // Two rubricators; the rubrics of number 3 lie in the sub-folder named
  // with a backslash as the original tools write it; number 4 names a
  // folder outside the thesaurus, which must never be read.
  {
    Table t(dir + "/Rubcator.DB",
            {{"RubricatorId", pxfLong, 4}, {"RubricatorStr", pxfAlpha, 40}, {"Path", pxfAlpha, 40}},
            1251, false);
    const struct {
      int id;
      const char* name;
      const char* path;
    } rows[] = {{3, "\xD0\xF3\xE1\xF0\xE8\xEA\xE0\xF2\xEE\xF0", "RUB\\R3"},
                {4, "Outside", "..\\thes_out"},
                {3, "Second row of 3", "RUB\\X"}};
    for (const auto& r : rows) {
      t.Long(0, r.id);
      t.Alpha(1, r.name);
      t.Alpha(2, r.path);
      t.Put();
    }
  }
  ::mkdir((dir + "/RUB").c_str(), 0755);
  ::mkdir((dir + "/RUB/R3").c_str(), 0755);
  {
    Table t(dir + "/RUB/R3/Rubrics.DB",
            {{"RubricatorId", pxfLong, 4}, {"RubricId", pxfLong, 4}, {"HostId", pxfLong, 4}}, 1251,
            false);
    const int rows[][3] = {{3, 30, 0}, {3, 10, 0}, {5, 99, 1}, {3, 20, 10}, {3, 10, 7}};
    for (const auto& r : rows) {
      t.Long(0, r[0]);
      t.Long(1, r[1]);
      t.Long(2, r[2]);
      t.Put();
    }
  }
  for (const char* name : {"Rubcator", "RUB/R3/Rubrics"})
    SetDriver(dir + "/" + name + ".DB", 0x8F, "ancyrr");
}

}  // namespace

int main(int argc, char** argv) {
  PX_boot();
  if (argc == 4 && std::string(argv[1]) == "--big") {
    WriteBlocks(argv[3], std::atoi(argv[2]));
    SetDriver(argv[3], 0x8F, "ancyrr");
    return 0;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: pdx_fixture OUTDIR MYTHES.dat | --big N OUT.DB\n");
    return 1;
  }
  const std::string dir = argv[1];
  WriteTypes(dir);
  WriteCyr866(dir);
  WriteBlocks(dir + "/blocks.DB", 500);
  SetDriver(dir + "/blocks.DB", 0x8F, "ancyrr");
  ::mkdir((dir + "/thes").c_str(), 0755);
  WriteThesaurus(dir + "/thes", argv[2]);
  PX_shutdown();
  return 0;
}
