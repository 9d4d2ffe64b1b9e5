#include "morphology/statistics.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <iostream>
#include <stdexcept>
#include <string_view>

#include "core/errors.h"
#include "core/file_util.h"

namespace morphology {

namespace {

// A table: the file of the context statistics, some megabytes, is scanned
// byte by byte at every start.
constexpr std::array<bool, 256> kBlanks = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) t[c] = true;
  return t;
}();
bool IsBlank(char c) { return kBlanks[static_cast<unsigned char>(c)]; }

void AppendExample(std::string* out, const std::string& example) {
  for (char c : example) {
    if (c == '[') c = '(';
    if (c == ']') c = ')';
    out->push_back(c);
  }
}

// One position line: " name count[ex[ex]" entries, each given to sink as
// its name, count and the text between its first "[" and the closing "]"
// (empty without examples). A field that does not parse ends the line;
// what was read before it stays.
template <class Sink>
void ScanPositionLine(std::string_view line, Sink&& sink) {
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    ++i;  // the blank before the name
    while (i < n && IsBlank(line[i])) ++i;
    if (i >= n) return;
    const size_t nameBegin = i;
    while (i < n && !IsBlank(line[i])) ++i;
    const std::string_view name = line.substr(nameBegin, i - nameBegin);
    while (i < n && IsBlank(line[i])) ++i;
    if (i < n && line[i] == '+') ++i;
    int32_t count = 0;
    const auto [end, ec] = std::from_chars(line.data() + i, line.data() + n, count);
    if (ec != std::errc()) return;
    i = static_cast<size_t>(end - line.data());
    std::string_view examples;
    if (i < n && line[i] == '[') {
      const size_t close = line.find(']', ++i);
      examples = line.substr(i, close == std::string_view::npos ? n - i : close - i);
      i = close == std::string_view::npos ? n : close + 1;
    }
    sink(name, count, examples);
  }
}

// The examples of one entry: the pieces between "[" marks, the last one
// only when it is not empty.
std::vector<std::string> SplitExamples(std::string_view text) {
  std::vector<std::string> out;
  for (size_t from = 0;;) {
    const size_t mark = text.find('[', from);
    if (mark == std::string_view::npos) {
      if (from < text.size()) out.emplace_back(text.substr(from));
      return out;
    }
    out.emplace_back(text.substr(from, mark - from));
    from = mark + 1;
  }
}

void ParsePositionLine(std::string_view line, SStatGroup::Entries& entries) {
  ScanPositionLine(line, [&](std::string_view name, int32_t count, std::string_view examples) {
    SStatValue value;
    value.count = count;
    value.examples = SplitExamples(examples);
    entries.emplace(std::string(name), std::move(value));
  });
}

// Walks the key blocks of the text file: per key, its name and the four
// position lines in the file's order (-2, -1, +1, +2). A truncated file
// gives empty lines for what is missing.
template <class Block>
void ScanBlocks(std::string_view text, Block&& block) {
  size_t pos = 0;
  const size_t n = text.size();
  auto nextLine = [&]() -> std::string_view {
    if (pos >= n) return {};
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = n;
    const std::string_view line = text.substr(pos, end - pos);
    pos = end < n ? end + 1 : n;
    return line;
  };
  while (true) {
    while (pos < n && IsBlank(text[pos])) ++pos;
    if (pos >= n) break;
    const size_t keyBegin = pos;
    while (pos < n && !IsBlank(text[pos])) ++pos;
    const std::string_view key = text.substr(keyBegin, pos - keyBegin);
    nextLine();  // the rest of the key's line
    std::array<std::string_view, 4> lines;
    for (std::string_view& line : lines) line = nextLine();
    block(key, lines);
  }
}

// The file's line order -2, -1, +1, +2 as slots.
constexpr int kLineSlots[4] = {1, 0, 2, 3};

// The most words of name bits the look-up form holds (8 MB: a word of bits and its count index take
// 16 bytes): a trained table takes a few hundred kilobytes; one of many thousand strings is
// searched row by row instead.
constexpr size_t kMostBitWords = size_t{1} << 19;

}  // namespace

int SStatGroup::Slot(int position) {
  switch (position) {
    case -1:
      return 0;
    case -2:
      return 1;
    case 1:
      return 2;
    case 2:
      return 3;
    default:
      return -1;
  }
}

void Statistics::add(const std::string& key, const std::string& name, int position,
                     const std::string& example) {
  SStatGroup& group = MutableGroups()[key];
  const int slot = SStatGroup::Slot(position);
  if (slot < 0) return;
  SStatValue& value = group.maps[slot][name];
  ++value.count;
  if (value.examples.size() < kMaxExamples) value.examples.push_back(example);
}

namespace {

// The value of the last of names present at position, or null.
const SStatValue* Find(const SStatGroup& group, const std::vector<std::string>& names,
                       int position) {
  const int slot = SStatGroup::Slot(position);
  if (slot < 0) return nullptr;
  const SStatValue* found = nullptr;
  const SStatGroup::Entries& entries = group.maps[slot];
  for (const std::string& name : names) {
    auto it = entries.find(name);
    if (it != entries.end()) found = &it->second;
  }
  return found;
}

}  // namespace

namespace {

// FNV-1a: the strings are a few bytes of grammar codes or a word.
uint32_t HashOf(std::string_view s) {
  uint64_t h = 14695981039346656037ull;
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

}  // namespace

uint32_t Statistics::Index::find(std::string_view s) const {
  const uint32_t hash = HashOf(s);
  const size_t mask = cells.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const Cell& cell = cells[at];
    if (cell.id == kNoId) return kNoId;
    if (cell.hash == hash && strings[cell.id] == s) return cell.id;
  }
}

uint32_t Statistics::Index::intern(std::string_view s) {
  const uint32_t hash = HashOf(s);
  size_t mask = cells.size() - 1;
  size_t at = hash & mask;
  for (; cells[at].id != kNoId; at = (at + 1) & mask) {
    if (cells[at].hash == hash && strings[cells[at].id] == s) return cells[at].id;
  }
  const uint32_t id = static_cast<uint32_t>(strings.size());
  strings.emplace_back(s);
  cells[at] = {hash, id};
  if (strings.size() * 2 > cells.size()) {  // at most half full
    std::vector<Cell> old(cells.size() * 2, Cell{0, kNoId});
    old.swap(cells);
    mask = cells.size() - 1;
    for (const Cell& c : old) {
      if (c.id == kNoId) continue;
      size_t to = c.hash & mask;
      while (cells[to].id != kNoId) to = (to + 1) & mask;
      cells[to] = c;
    }
  }
  return id;
}

// The table as the look-up form is built from it: keys in ascending order
// and, per key and slot, its entries in ascending name order (views into
// the table or into its text file).
struct Statistics::Flat {
  std::vector<std::string_view> keys;
  std::vector<uint32_t> rows;  // entries of key k, slot s: rows[4 * k + s] up to the next
  std::vector<std::pair<std::string_view, int32_t>> entries;
};

Statistics::Index Statistics::MakeIndex(const Flat& flat) {
  Index fresh;
  fresh.cells.assign(16, Index::Cell{0, kNoId});
  // Keys first, in key order: the id of a key is its row.
  for (std::string_view key : flat.keys) fresh.intern(key);
  fresh.keys = static_cast<uint32_t>(fresh.strings.size());
  fresh.rows.reserve(flat.rows.size());
  fresh.entries.reserve(flat.entries.size());
  for (size_t row = 0; row + 1 < flat.rows.size(); ++row) {
    fresh.rows.push_back(static_cast<uint32_t>(fresh.entries.size()));
    const size_t begin = fresh.entries.size();
    for (size_t e = flat.rows[row]; e < flat.rows[row + 1]; ++e)
      fresh.entries.push_back({fresh.intern(flat.entries[e].first), flat.entries[e].second});
    // Names that are keys too have their ids in the order of their text,
    // so a row of a trained table mostly comes sorted already.
    const auto first = fresh.entries.begin() + static_cast<std::ptrdiff_t>(begin);
    const auto byName = [](const Entry& a, const Entry& b) { return a.name < b.name; };
    if (!std::is_sorted(first, fresh.entries.end(), byName))
      std::sort(first, fresh.entries.end(), byName);
  }
  fresh.rows.push_back(static_cast<uint32_t>(fresh.entries.size()));
  if (fresh.entries.size() >= UINT32_MAX) throw std::length_error("statistics table too large");
  const size_t rows = fresh.rows.size() - 1;
  const size_t words = (fresh.strings.size() + 63) / 64;
  if (words != 0 && rows <= kMostBitWords / words) {
    fresh.words = words;
    fresh.names.assign(rows * words, Index::NameBits{0, 0});
    for (size_t row = 0; row < rows; ++row) {
      Index::NameBits* bits = fresh.names.data() + row * words;
      for (size_t e = fresh.rows[row]; e < fresh.rows[row + 1]; ++e) {
        const uint32_t name = fresh.entries[e].name;
        bits[name / 64].bits |= uint64_t{1} << (name % 64);
      }
      uint32_t before = fresh.rows[row];
      for (size_t w = 0; w < words; ++w) {
        bits[w].before = before;
        before += static_cast<uint32_t>(std::popcount(bits[w].bits));
      }
    }
    fresh.counts.reserve(fresh.entries.size());
    for (const Entry& e : fresh.entries) fresh.counts.push_back(e.count);
  }
  return fresh;
}

const Statistics::Index& Statistics::BuildIndex() const {
  const auto& groups = Groups();
  Flat flat;
  flat.keys.reserve(groups.size());
  flat.rows.reserve(size_t{4} * groups.size() + 1);
  for (const auto& [key, group] : groups) {
    flat.keys.push_back(key);
    for (const auto& entriesOfSlot : group.maps) {
      flat.rows.push_back(static_cast<uint32_t>(flat.entries.size()));
      for (const auto& [name, value] : entriesOfSlot) flat.entries.emplace_back(name, value.count);
    }
  }
  flat.rows.push_back(static_cast<uint32_t>(flat.entries.size()));
  index_ = MakeIndex(flat);
  indexValid_ = true;
  return index_;
}

bool Statistics::QuickLoad(std::string_view text) {
  Flat flat;
  // An entry takes at least " n 1": room for them all up front.
  flat.entries.reserve(text.size() / 4);
  std::array<std::vector<std::pair<std::string_view, int32_t>>, 4> lines;
  bool ordered = true;
  ScanBlocks(text, [&](std::string_view key, const std::array<std::string_view, 4>& texts) {
    if (!ordered || (!flat.keys.empty() && !(flat.keys.back() < key))) {
      ordered = false;
      return;
    }
    flat.keys.push_back(key);
    for (int l = 0; l < 4; ++l) {
      auto& line = lines[static_cast<size_t>(kLineSlots[l])];
      line.clear();
      ScanPositionLine(texts[static_cast<size_t>(l)],
                       [&](std::string_view name, int32_t count, std::string_view) {
                         ordered = ordered && (line.empty() || line.back().first < name);
                         line.emplace_back(name, count);
                       });
    }
    for (const auto& line : lines) {
      flat.rows.push_back(static_cast<uint32_t>(flat.entries.size()));
      flat.entries.insert(flat.entries.end(), line.begin(), line.end());
    }
  });
  // A file not in the order the table writes (a repeated key or name, whose
  // first or last copy the table keeps) takes the full parse.
  if (!ordered) return false;
  flat.rows.push_back(static_cast<uint32_t>(flat.entries.size()));
  index_ = MakeIndex(flat);
  indexValid_ = true;
  return true;
}

const std::map<std::string, SStatGroup>& Statistics::Groups() const {
  if (groupsUnparsed_) {
    groupsUnparsed_ = false;
    ParseGroups(unparsed_);
    std::string().swap(unparsed_);
  }
  return groups_;
}

std::map<std::string, SStatGroup>& Statistics::MutableGroups() {
  Groups();
  indexValid_ = false;
  return groups_;
}

bool Statistics::empty() const {
  if (groupsUnparsed_ && indexValid_ && !index_.cells.empty()) return index_.keys == 0;
  return Groups().empty();
}

uint32_t Statistics::findId(std::string_view s) const { return index().find(s); }

int Statistics::get(uint32_t key, std::span<const uint32_t> names, int position) const {
  const int slot = SStatGroup::Slot(position);
  if (key == kNoId || slot < 0) return 0;
  const Index& idx = index();
  if (key >= idx.keys) return 0;
  const size_t row = size_t{4} * key + static_cast<size_t>(slot);
  if (idx.words != 0) {
    // Names are unique in a row, sorted by id: a name's entry is the
    // row's entry of its rank among them.
    const Index::NameBits* bits = idx.names.data() + row * idx.words;
    const size_t limit = idx.words * 64;
    int found = 0;
    for (uint32_t name : names) {
      if (name >= limit) continue;
      const Index::NameBits& at = bits[name / 64];
      const uint64_t bit = uint64_t{1} << (name % 64);
      if ((at.bits & bit) == 0) continue;
      found = idx.counts[at.before + static_cast<uint32_t>(std::popcount(at.bits & (bit - 1)))];
    }
    return found;
  }
  const Entry* begin = idx.entries.data() + idx.rows[row];
  const Entry* end = idx.entries.data() + idx.rows[row + 1];
  int found = 0;
  const size_t size = static_cast<size_t>(end - begin);
  if (size == 0) return 0;
  for (uint32_t name : names) {
    // Binary search without branches on the data: the rows are small and
    // the names of a neighbour are unpredictable.
    const Entry* it = begin;
    for (size_t half, n = size; n > 1; n -= half) {
      half = n / 2;
      it += static_cast<size_t>(it[half - 1].name < name) * half;
    }
    if (it->name == name) found = it->count;
  }
  return found;
}

int Statistics::get(const std::string& key, const std::vector<std::string>& names, int position,
                    std::string* text, const std::string* label) const {
  if (text != nullptr) text->clear();
  const auto& groups = Groups();
  auto group = groups.find(key);
  if (group == groups.end()) return 0;
  const SStatValue* found = Find(group->second, names, position);
  if (text != nullptr) {
    const int distance = position < 0 ? -position : position;
    const std::string dots(distance > 1 ? static_cast<size_t>(distance - 1) : 0, '.');
    const std::string labelText = label != nullptr ? *label : std::string();
    if (position < 1) {
      *text = labelText + " " + dots + " X: ";
    } else {
      *text = "X " + dots + " " + labelText + ": ";
    }
    if (found != nullptr) {
      for (const std::string& example : found->examples) *text += " " + example;
    }
    *text += "\n";
  }
  return found != nullptr ? found->count : 0;
}

void Statistics::clearExamples() {
  for (auto& [key, group] : MutableGroups()) {
    for (auto& entries : group.maps) {
      for (auto& [name, value] : entries) value.examples.clear();
    }
  }
}

std::string Statistics::Serialize() const {
  // Lines of one key: -2 before -1, then +1 and +2.
  static constexpr int kLineOrder[4] = {-2, -1, 1, 2};
  std::string out;
  for (const auto& [key, group] : Groups()) {
    out += key;
    out += '\n';
    for (int position : kLineOrder) {
      for (const auto& [name, value] : group.maps[SStatGroup::Slot(position)]) {
        out += ' ';
        out += name;
        out += ' ';
        out += std::to_string(value.count);
        for (const std::string& example : value.examples) {
          out += '[';
          AppendExample(&out, example);
        }
        if (!value.examples.empty()) out += ']';
      }
      out += '\n';
    }
  }
  return out;
}

void Statistics::ParseGroups(std::string_view text) const {
  groups_.clear();
  ScanBlocks(text, [&](std::string_view key, const std::array<std::string_view, 4>& lines) {
    SStatGroup group;
    for (int l = 0; l < 4; ++l)
      ParsePositionLine(lines[static_cast<size_t>(l)],
                        group.maps[static_cast<size_t>(kLineSlots[l])]);
    groups_[std::string(key)] = std::move(group);
  });
}

void Statistics::Parse(std::string text) {
  indexValid_ = false;
  groupsUnparsed_ = false;
  unparsed_.clear();
  // An engine only looks counts up: the look-up form comes straight from
  // the text, and the table with its examples is parsed only when asked.
  if (QuickLoad(text)) {
    groups_.clear();
    unparsed_ = std::move(text);
    groupsUnparsed_ = true;
    return;
  }
  ParseGroups(text);
}

void Statistics::saveToFile(const std::string& path) const {
  // Written beside the target and renamed over it, so an engine that loads
  // the table meanwhile never sees half a file.
  try {
    core::WriteFileAtomic(path, Serialize());
  } catch (const core::FileError&) {
    std::cerr << "Error saving to: " << path << "\n";
  }
}

void Statistics::loadFromFile(const std::string& path) {
  std::string text;
  if (core::ReadInputFile(path, text)) Parse(std::move(text));
}

}  // namespace morphology
