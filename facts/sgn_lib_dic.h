// TSgnLibDic: the binding of our mail parser Orvenmail ("Orvenmail.so" in
// the "SGN_EXT" vocabulary folder), loaded once by its absolute path and
// kept loaded. ProcText hands it a mail's source text and returns its
// result lines; only "name=value" lines with names of [A-Za-z0-9_] pass.
// EditSignatureRecords extends the parser's signature records
// ("QSTB_EMAIL_SGN_JSON_<n>") with the persons and organisations found
// inside their text span.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dictionaries {
class TTextEntryList;
}

namespace facts {

inline constexpr char kOrvenmailFile[] = "Orvenmail.so";

class TSgnLibDic {
 public:
  // SetDicPath and DllProcInit; raises core::Exception ("TSgnLibDic.Create
  // error") unless the library and both functions are there.
  TSgnLibDic(const std::string& Folder, const std::string& SubPath);
  ~TSgnLibDic();
  TSgnLibDic(const TSgnLibDic&) = delete;
  TSgnLibDic& operator=(const TSgnLibDic&) = delete;

  // Folder, "/" (unless it ends with one) and SubPath; an absolute SubPath
  // leaves the folder as it was.
  void SetDicPath(const std::string& Folder, const std::string& SubPath);
  const std::string& LibFolder() const { return FFolder; }
  // 0 bound, -2 library not loaded, -3 / -4 mail_process_htm_file /
  // mail_delete_result missing, -1 any other failure. Writes its lines to
  // standard output.
  int32_t DllProcInit();
  // The parser's result lines for Text; empty (with a line on standard
  // output) when it fails.
  std::vector<std::string> ProcText(const std::string& Text);

  // Accepts "name=value" lines only: a name of [A-Za-z0-9_] and no CR or
  // LF in the value.
  static std::vector<std::string> AcceptedLines(std::string_view Result);

 private:
  using TProcess = const char* (*)(const char*);
  using TDelete = void (*)(const char*);
  struct TCloser {
    void operator()(void* Handle) const;
  };

  std::string FFolder;
  std::unique_ptr<void, TCloser> FLib;
  TProcess FProcess = nullptr;
  TDelete FDelete = nullptr;
};

// Every character a JSON string needs escaped, and "<", ">" and "&" too (as
// \u003c...), so that the text also stays inside an XML document.
std::string JsonEscape(std::string_view S);

// The record step of the XML path: each "QSTB_EMAIL_SGN_JSON_<n>" value
// (n from 0, or from 1 when there is no 0, up to the first gap) that ends
// with "}" gains ",qav_fio:[...]" and ",qav_org:[...]" with the persons
// (20) and organisations (10) whose span lies inside its "text_start:" and
// "text_end:" offsets. Other lines are left as they are.
void EditSignatureRecords(const dictionaries::TTextEntryList& Entries,
                          std::vector<std::string>& Lines);

}  // namespace facts
