#include "programs/quibbet.h"

#include <cstdint>
#include <exception>
#include <ostream>

#include "core/string_list.h"
#include "pipeline/vocs_binding.h"

namespace programs {

int RunQuibbet(const std::string& basePath, std::ostream& out) {
  core::TStringList settings;
  settings.Add("ShinglesDLLPath=");  // empty: the library beside the program
  settings.Add("ShinglesVocsPath=data");
  pipeline::TDraviksDic client(basePath, &settings, &out);

  // A failed open only says so by its code; " Vocs open" is kept for the
  // open that worked. A missing export raises, and the text's call below
  // meets the same failure and reports it.
  bool opened = false;
  try {
    const int32_t code = client.Open();
    opened = code == 0;
    if (opened)
      out << " Vocs open\n";
    else
      out << " Vocs not open: " << code << "\n";
  } catch (const std::exception&) {
  }

  int32_t result = -1;
  try {
    const std::string text = settings.Text();
    result = client.ShinglesPChrProc(text.c_str());
    out << "Result:" << result << "\n";
  } catch (const std::exception& e) {
    out << "Error: " << e.what() << "\n";
    return 1;
  }
  out.flush();
  return opened && result >= 0 ? 0 : 1;
}

}  // namespace programs
