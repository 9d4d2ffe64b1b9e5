// The 47 integer settings of the polysemy resolver, read from its settings
// file: lines "name=value", names matched without regard to case, values
// trimmed decimal integers; every key must be present, unknown lines are
// ignored. Value type; thread-safe.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace polysemy {

struct TPolysemySettings {
  int Window = 0;  // "Величина окна"
  int DynamicWindow = 0;  // "Динамическое увеличение окна": 0 gives a second pass
  int LocalDepth = 0;   // "Глубина деревьев на локальном уровне"
  int GlobalDepth = 0;  // "Глубина деревьев на глобальном уровне"
  int LocalMarkPrice = 0;  // "Цена пометок (локальный уровень)"
  int LocalTopPrice = 0;  // "Цена верхнего уровня (локальный уровень)"
  int PolysemyPrice = 0;  // "Цена многозначности (локальный уровень)"
  int SubtractPolysemy = 0;  // "Делитель/вычитаемое (локальный уровень)": 0 divides
  int LocalAThreshold = 0;  // "Порог А-многозначности (локальный уровень)"
  int LocalMThreshold = 0;  // "Порог М-многозначности (локальный уровень)"
  int GlobalMarkPrice = 0;  // "Цена пометок (глобальный уровень)"
  int GlobalTopPrice = 0;  // "Цена верхнего уровня (глобальный уровень)"
  int GlobalityPrice = 0;  // "Цена глобальности (глобальный уровень)"
  int NoFrequencyFactor = 0;  // "Умножение на частотность (глобальный уровень)": 0 multiplies
  int GlobalAThreshold = 0;  // "Порог А-многозначности (глобальный уровень)"
  int GlobalMThreshold = 0;  // "Порог М-многозначности (глобальный уровень)" (unused)
  int LogBase = 0;  // "Основание логарифма (глобальный уровень)"
  // Bend prices by code pair (10..50, smaller first), row-major over 5x5.
  std::array<int, 25> LocalBend{};
  std::array<int, 25> GlobalBend{};

  // The bend price of two relation codes; 0 unless both are 10..50.
  int LocalBendPrice(int codeA, int codeB) const { return Bend(LocalBend, codeA, codeB); }
  int GlobalBendPrice(int codeA, int codeB) const { return Bend(GlobalBend, codeA, codeB); }

 private:
  static int Bend(const std::array<int, 25>& table, int a, int b);
};

// The 47 key names in file order (CP1251).
std::vector<std::string> PolysemySettingKeys();

enum class TSettingsStatus { kOk, kMissingFile, kBadValue };

// Reads path into settings. kMissingFile when it cannot be read; kBadValue
// when a key is missing or not an integer, when the local polysemy price is 0
// while it divides, or when the logarithm base is not above 1 (no division
// by zero, no NaN). why names the fault.
TSettingsStatus ReadPolysemySettings(const std::string& path, TPolysemySettings& settings,
                                     std::string& why);
// The same over the file's text.
TSettingsStatus ParsePolysemySettings(std::string_view text, TPolysemySettings& settings,
                                      std::string& why);

}  // namespace polysemy
