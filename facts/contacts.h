// TContacts: the contact data of a document: postal addresses (after an
// introducing phrase of "begadr.pcf", or starting with a word of
// "adr_parts_start.txt"), telephone numbers and e-mail addresses. Each one
// becomes a text entry: 130 address, 131 telephone number, 132 e-mail.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/string_list_n.h"

namespace core {
class TPLMFile;
class TStringList;
}  // namespace core
namespace dictionaries {
class TAgramTab;
class TLEDic;
class TTextEntryList;
}  // namespace dictionaries

namespace facts {

inline constexpr int32_t kAddressGroup = 130;
inline constexpr int32_t kPhoneGroup = 131;
inline constexpr int32_t kEmailGroup = 132;

class TContacts {
 public:
  // Folder: the "Contacts" vocabulary folder. Raises when AGRAMTAB.TAB,
  // adr_parts.txt or adr_parts_start.txt cannot be read.
  explicit TContacts(const std::string& Folder);
  ~TContacts();
  TContacts(const TContacts&) = delete;
  TContacts& operator=(const TContacts&) = delete;

  // Aux1, Aux2 and Flag are not used; without Entries nothing is written.
  void ProcPLM(const core::TPLMFile& P, core::TStringList* Aux1, core::TStringList* Aux2, bool Flag,
               dictionaries::TTextEntryList* Entries);

  // Digits, blanks, "(", ")", "[", "]" and "-" only.
  static bool IsPhoneText(std::string_view S);

 private:
  class TPass;

  std::unique_ptr<dictionaries::TLEDic> FDic;
  std::unique_ptr<dictionaries::TAgramTab> FAgramTab;
  core::TStringListN FAdrParts;
  core::TStringListN FAdrPartsStart;
};

}  // namespace facts
