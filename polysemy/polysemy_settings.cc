/*
 * Turns settings text into a TPolysemySettings and answers bend price look-ups.
 * PolysemySettingKeys fixes one order of names: seventeen single settings, then fifteen code pairs
 * for the local level and fifteen for the global one. ParsePolysemySettings collects one number
 * per name in that order and hands the numbers out by position, so the key list, the field list
 * and the table loops must change together. Fields are written only once every number has parsed,
 * but before the two final checks, so a kBadValue from those leaves new values behind.
 */
#include "polysemy/polysemy_settings.h"

#include <cerrno>
#include <unordered_map>

#include "core/cp1251.h"
#include "core/file_util.h"
#include "core/number_text.h"
#include "core/string_list.h"

namespace polysemy {

namespace {

constexpr int kCodes[] = {10, 20, 30, 40, 50};

// Maps a relation code to its row or column in a bend table, 0 to 4; -1 tells Bend that the code
// has no price.
int CodeIndex(int code) {
  for (int i = 0; i < 5; ++i)
    if (kCodes[i] == code) return i;
  return -1;
}

// Lists pairs with the smaller code first, 5+4+3+2+1 = 15 names. The parser fills its tables with
// the same nested loops, so both must run in the same order.
std::vector<std::string> BendKeys(const char* level) {
  std::vector<std::string> keys;
  for (int i = 0; i < 5; ++i)
    for (int j = i; j < 5; ++j)
      keys.push_back(core::Cp("Цена перегиба ") + std::to_string(kCodes[i]) + "," +
                     std::to_string(kCodes[j]) + " (" + core::Cp(level) + ")");
  return keys;
}

}  // namespace

// Only cells with i <= j are ever filled, hence the swap: codes 20 and 10 give i=1, j=0, swapped
// to 0 and 1, and so cell 0*5+1 = 1.
int TPolysemySettings::Bend(const std::array<int, 25>& table, int a, int b) {
  int i = CodeIndex(a), j = CodeIndex(b);
  if (i < 0 || j < 0) return 0;
  if (i > j) std::swap(i, j);
  return table[static_cast<size_t>(i * 5 + j)];
}

std::vector<std::string> PolysemySettingKeys() {
  std::vector<std::string> keys;
  for (const char* k :
       {"Величина окна", "Динамическое увеличение окна", "Глубина деревьев на локальном уровне",
        "Глубина деревьев на глобальном уровне", "Цена пометок (локальный уровень)",
        "Цена верхнего уровня (локальный уровень)", "Цена многозначности (локальный уровень)",
        "Делитель/вычитаемое (локальный уровень)", "Порог А-многозначности (локальный уровень)",
        "Порог М-многозначности (локальный уровень)", "Цена пометок (глобальный уровень)",
        "Цена верхнего уровня (глобальный уровень)", "Цена глобальности (глобальный уровень)",
        "Умножение на частотность (глобальный уровень)",
        "Порог А-многозначности (глобальный уровень)",
        "Порог М-многозначности (глобальный уровень)", "Основание логарифма (глобальный уровень)"})
    keys.push_back(core::Cp(k));
  // Local before global, as the parser takes the two tables.
  for (const char* level : {"локальный уровень", "глобальный уровень"})
    for (std::string& k : BendKeys(level)) keys.push_back(std::move(k));
  return keys;
}

TSettingsStatus ParsePolysemySettings(std::string_view text, TPolysemySettings& s,
                                      std::string& why) {
  core::TStringList lines;
  lines.SetText(text);
  std::unordered_map<std::string, std::string> values;  // upper-cased name → value
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines[i];
    // The first '=' ends the name, and blanks before it stay part of the name; only the value is
    // trimmed later.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The first line of a name wins, as a name=value lookup finds it.
    values.try_emplace(core::AnsiUpperCaseN(line.substr(0, eq)), line.substr(eq + 1));
  }
  const std::vector<std::string> keys = PolysemySettingKeys();
  std::vector<int> v(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto it = values.find(core::AnsiUpperCaseN(keys[i]));
    int64_t n = 0;
    if (it == values.end()) {
      why = "missing key " + keys[i];
      return TSettingsStatus::kBadValue;
    }
    const std::string value = core::Trim(it->second);
    // The range check comes before the cast to int, so 2147483648 is refused rather than wrapped.
    if (!core::TryStrToInt64(value, &n) || n < INT32_MIN || n > INT32_MAX) {
      why = "not an integer: " + keys[i] + "=" + it->second;
      return TSettingsStatus::kBadValue;
    }
    v[i] = static_cast<int>(n);
  }
  int* fields[] = {
      &s.Window,          &s.DynamicWindow,     &s.LocalDepth,       &s.GlobalDepth,
      &s.LocalMarkPrice,  &s.LocalTopPrice,     &s.PolysemyPrice,    &s.SubtractPolysemy,
      &s.LocalAThreshold, &s.LocalMThreshold,   &s.GlobalMarkPrice,  &s.GlobalTopPrice,
      &s.GlobalityPrice,  &s.NoFrequencyFactor, &s.GlobalAThreshold, &s.GlobalMThreshold,
      &s.LogBase};
  // k runs on through v: 0..16 are the single fields, 17..31 the local table and 32..46 the global
  // one.
  size_t k = 0;
  for (int* f : fields) *f = v[k++];
  for (std::array<int, 25>* table : {&s.LocalBend, &s.GlobalBend}) {
    // Clears the cells below the diagonal, which no key sets, and whatever a reused struct held.
    table->fill(0);
    for (int i = 0; i < 5; ++i)
      for (int j = i; j < 5; ++j) (*table)[static_cast<size_t>(i * 5 + j)] = v[k++];
  }
  if (s.PolysemyPrice == 0 && s.SubtractPolysemy == 0) {
    why = "the local polysemy price is 0 and divides";
    return TSettingsStatus::kBadValue;
  }
  if (s.LogBase <= 1) {
    why = "the logarithm base is not above 1";
    return TSettingsStatus::kBadValue;
  }
  return TSettingsStatus::kOk;
}

TSettingsStatus ReadPolysemySettings(const std::string& path, TPolysemySettings& settings,
                                     std::string& why) {
  std::string text;
  if (!core::ReadWholeFile(path, text)) {
    why = "cannot read " + path;
    return TSettingsStatus::kMissingFile;
  }
  return ParsePolysemySettings(text, settings, why);
}

}  // namespace polysemy
