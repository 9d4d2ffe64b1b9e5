#include "morphology/statistics.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

#include "core/errors.h"
#include "core/file_util.h"

namespace morphology {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void AppendExample(std::string* out, const std::string& example) {
  for (char c : example) {
    if (c == '[') c = '(';
    if (c == ']') c = ')';
    out->push_back(c);
  }
}

// One position line: " name count[ex[ex]" entries. A field that does not
// parse ends the line; what was read before it stays.
void ParsePositionLine(const std::string& line, SStatGroup::Entries& entries) {
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    ++i;  // the blank before the name
    while (i < n && IsBlank(line[i])) ++i;
    if (i >= n) return;
    const size_t nameBegin = i;
    while (i < n && !IsBlank(line[i])) ++i;
    std::string name = line.substr(nameBegin, i - nameBegin);
    while (i < n && IsBlank(line[i])) ++i;
    if (i < n && line[i] == '+') ++i;
    int32_t count = 0;
    const auto [end, ec] = std::from_chars(line.data() + i, line.data() + n, count);
    if (ec != std::errc()) return;
    i = static_cast<size_t>(end - line.data());
    SStatValue value;
    value.count = count;
    if (i < n && line[i] == '[') {
      ++i;
      std::string example;
      for (;; ++i) {
        if (i >= n || line[i] == ']') {
          if (!example.empty()) value.examples.push_back(std::move(example));
          if (i < n) ++i;
          break;
        }
        if (line[i] == '[') {
          value.examples.push_back(std::move(example));
          example.clear();
        } else {
          example.push_back(line[i]);
        }
      }
    }
    entries.emplace(std::move(name), std::move(value));
  }
}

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
  indexValid_ = false;
  SStatGroup& group = groups_[key];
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

uint32_t Statistics::Index::intern(const std::string& s) {
  const uint32_t hash = HashOf(s);
  size_t mask = cells.size() - 1;
  size_t at = hash & mask;
  for (; cells[at].id != kNoId; at = (at + 1) & mask) {
    if (cells[at].hash == hash && strings[cells[at].id] == s) return cells[at].id;
  }
  const uint32_t id = static_cast<uint32_t>(strings.size());
  strings.push_back(s);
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

const Statistics::Index& Statistics::BuildIndex() const {
  Index fresh;
  fresh.cells.assign(16, Index::Cell{0, kNoId});
  // Keys first, in key order: the id of a key is its row.
  for (const auto& [key, group] : groups_) fresh.intern(key);
  fresh.keys = static_cast<uint32_t>(fresh.strings.size());
  fresh.rows.reserve(size_t{4} * fresh.keys + 1);
  for (const auto& [key, group] : groups_) {
    for (const auto& entriesOfSlot : group.maps) {
      fresh.rows.push_back(static_cast<uint32_t>(fresh.entries.size()));
      const size_t begin = fresh.entries.size();
      for (const auto& [name, value] : entriesOfSlot) {
        fresh.entries.push_back({fresh.intern(name), value.count});
      }
      std::sort(fresh.entries.begin() + static_cast<std::ptrdiff_t>(begin), fresh.entries.end(),
                [](const Entry& a, const Entry& b) { return a.name < b.name; });
    }
  }
  fresh.rows.push_back(static_cast<uint32_t>(fresh.entries.size()));
  if (fresh.entries.size() >= UINT32_MAX) throw std::length_error("statistics table too large");
  index_ = std::move(fresh);
  indexValid_ = true;
  return index_;
}

uint32_t Statistics::findId(std::string_view s) const { return index().find(s); }

int Statistics::get(uint32_t key, std::span<const uint32_t> names, int position) const {
  const int slot = SStatGroup::Slot(position);
  if (key == kNoId || slot < 0) return 0;
  const Index& idx = index();
  if (key >= idx.keys) return 0;
  const size_t row = size_t{4} * key + static_cast<size_t>(slot);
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
  auto group = groups_.find(key);
  if (group == groups_.end()) return 0;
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
  for (auto& [key, group] : groups_) {
    for (auto& entries : group.maps) {
      for (auto& [name, value] : entries) value.examples.clear();
    }
  }
}

std::string Statistics::Serialize() const {
  // Lines of one key: -2 before -1, then +1 and +2.
  static constexpr int kLineOrder[4] = {-2, -1, 1, 2};
  std::string out;
  for (const auto& [key, group] : groups_) {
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

void Statistics::Parse(const std::string& text) {
  static constexpr int kLineOrder[4] = {-2, -1, 1, 2};
  indexValid_ = false;
  groups_.clear();
  size_t pos = 0;
  const size_t n = text.size();
  auto nextLine = [&](std::string* line) {
    if (pos >= n) {
      line->clear();
      return;
    }
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = n;
    line->assign(text, pos, end - pos);
    pos = end < n ? end + 1 : n;
  };
  std::string line;
  while (true) {
    while (pos < n && IsBlank(text[pos])) ++pos;
    if (pos >= n) break;
    const size_t keyBegin = pos;
    while (pos < n && !IsBlank(text[pos])) ++pos;
    std::string key = text.substr(keyBegin, pos - keyBegin);
    nextLine(&line);  // the rest of the key's line
    SStatGroup group;
    for (int position : kLineOrder) {
      nextLine(&line);
      ParsePositionLine(line, group.maps[SStatGroup::Slot(position)]);
    }
    groups_[std::move(key)] = std::move(group);
  }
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
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "Error opening file: " << path << "\n";
    return;
  }
  Parse(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

}  // namespace morphology
