/*
 * Loads vocabulary lists and settles, on the concepts list, whether the folder is enciphered.
 * LoadList deciphers while enciphered_ is set; for the concepts list it then checks that the first
 * lines are integers, and tries the raw bytes if they are not. Since the outcome stays in
 * enciphered_ for later calls, the concepts list must be loaded before the others.
 */
#include "core/enciphered_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <iostream>

#include "core/console.h"
#include "core/cp1251.h"
#include "core/des_cts.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/number_text.h"

namespace core {

namespace {

constexpr int64_t kFailedConversion = -76543218;

void Say(const std::string& line) {
  if (IsConsoleProgram()) std::cout << line << std::endl;
}

TStringList Lines(const std::string& bytes) {
  TStringList list;
  list.SetText(bytes);
  return list;
}

}  // namespace

bool ConceptsListLooksValid(const TStringList& lines) {
  // An empty list gives -1, so the loop is skipped and the list passes.
  const int last = std::min(10, lines.Count() - 1);
  for (int i = 0; i <= last; ++i) {
    const std::string& line = lines[i];
    if (line.empty()) continue;
    int64_t v = 0;
    if (!TryStrToInt64(line, &v) || v == kFailedConversion) return false;
  }
  return true;
}

TEncipheredListLoader::TEncipheredListLoader(bool enciphered, std::string passPhrase)
    : enciphered_(enciphered), passPhrase_(std::move(passPhrase)) {}

TEncipheredListLoader::~TEncipheredListLoader() = default;

TStringList TEncipheredListLoader::LoadList(const std::string& fileName) {
  struct stat st;
  if (stat(fileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
    throw FileError(Cp("Ошибка загрузки словарей! Не найден файл индексов: ") + "\r\n\"" +
                    fileName + "\"");
  std::string bytes;
  if (!ReadWholeFile(fileName, bytes)) throw FileError("Cannot read file " + fileName);
  if (!enciphered_) return Lines(bytes);
  // Made on first need, so reading plain folders does not require DES.
  if (!cipher_) cipher_ = std::make_unique<TDesCts>(passPhrase_);
  TStringList list = Lines(cipher_->Decipher(bytes));
  if (AnsiUpperCaseN(ExtractFileName(fileName)) != "CONCEPTS.LST") return list;
  if (list.Empty()) {
    enciphered_ = false;
    return list;
  }
  if (ConceptsListLooksValid(list)) return list;
  Say(
      Cp("Не возможно открыть словари, возможно они не закодированы! Попытка открыть без "
         "раскодирования..."));
  list = Lines(bytes);
  if (!ConceptsListLooksValid(list)) {
    const std::string message = Cp("Файлы не являются индексами тематического анализа!");
    Say(message);
    throw Exception(message);
  }
  // Cleared only once the raw lines pass, so a throw above leaves the loader deciphering.
  enciphered_ = false;
  return list;
}

}  // namespace core
