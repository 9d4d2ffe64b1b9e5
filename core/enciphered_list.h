// The list loader of the thematic library's vocabulary folders: reads a list
// file as CP1251 lines separated by CR LF, either plain or enciphered (the
// whole file one DES cipher-text-stealing block, core/des_cts.h). The
// enciphered state is decided once per folder on its concepts list
// ("Concepts.lst", always loaded first): when the deciphered list does not
// begin with integers, the folder is read plain from then on. The pass
// phrase comes from the caller's settings and is never written anywhere.
// One loader per folder; not thread-safe.
#pragma once

#include <memory>
#include <string>

#include "core/string_list.h"

namespace core {

class TDesCts;

class TEncipheredListLoader {
 public:
  // enciphered false reads every list plain (the default of the system).
  TEncipheredListLoader(bool enciphered, std::string passPhrase);
  ~TEncipheredListLoader();

  bool Enciphered() const { return enciphered_; }

  // The lines of the list. Throws core::FileError when the file does not
  // exist ("Ошибка загрузки словарей! Не найден файл индексов: " CR LF and
  // the quoted name) and core::Exception ("Файлы не являются индексами
  // тематического анализа!") when a concepts list is neither enciphered nor
  // plain integers.
  TStringList LoadList(const std::string& fileName);

 private:
  bool enciphered_;
  std::string passPhrase_;
  std::unique_ptr<TDesCts> cipher_;
};

// Whether the first lines (at most eleven) of a concepts list are integers;
// empty lines are passed over, and the marker of a failed conversion
// (-76543218) fails the check.
bool ConceptsListLooksValid(const TStringList& lines);

}  // namespace core
