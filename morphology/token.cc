#include "morphology/token.h"

namespace morphology {

const std::array<std::string, 15> WordTypeText = {
    "SNB",
    "SBE",
    "\xC7\xCF\xD0",          // ЗПР
    "\xD0\xC7\xC4",          // РЗД
    "\xCB\xC5",              // ЛЕ
    "\xC8\xCB\xC5",          // ИЛЕ
    "\xD6\xCA",              // ЦК
    "\xD6\xC1\xCA",          // ЦБК
    "\xD3\xD0\xCB",          // УРЛ
    "\xC4\xCC\xCD",          // ДМН
    "\xC5\xCC\xCB",          // ЕМЛ
    "\xC5\xCC\xD7",          // ЕМЧ
    "\xD7\xD3\xD0",          // ЧУР
    "\xD5\xD8\xD2",          // ХШТ
    "\xD4\xCB\xC2",          // ФЛВ
};

const std::array<std::string, 4> WordCaseText = {
    "\xE1\xE1",  // бб
    "\xC1\xE1",  // Бб
    "\xC1\xC1",  // ББ
    "",
};

void SToken::addDesc(const std::string& field) {
  for (size_t i = 0; i < WordTypeText.size(); ++i) {
    if (field == WordTypeText[i]) {
      kind = static_cast<int32_t>(i);
      return;
    }
  }
  for (size_t i = 0; i < 3; ++i) {
    if (field == WordCaseText[i]) {
      caseCode = static_cast<uint32_t>(i);
      return;
    }
  }
  descriptors.push_back(field);
}

}  // namespace morphology
