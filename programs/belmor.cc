#include "programs/belmor.h"

#include <exception>
#include <ostream>

#include "clustertools/tool_error.h"
#include "clustertools/tool_ini.h"

namespace programs {

namespace {

// Why a part would not stay one key of one section, or empty when it is
// safe: a line break starts a new line, "]" ends a section name, "=" ends a
// key, and a key starting with "[" or ";" reads as a section or a comment.
std::string Refusal(const std::string& section, const std::string& key, const std::string& value) {
  auto hasBreak = [](const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; };
  if (hasBreak(section) || hasBreak(key) || hasBreak(value)) return "a line break";
  if (section.find(']') != std::string::npos) return "\"]\" in the section name";
  if (key.empty()) return "an empty field name";
  if (key.find('=') != std::string::npos) return "\"=\" in the field name";
  if (key.front() == '[' || key.front() == ';')
    return "a field name that reads as a section or comment";
  return "";
}

}  // namespace

int RunBelmor(const std::vector<std::string>& args, std::ostream& out) {
  if (args.empty()) {
    out << "Insufficient arguments.\n";
    return 1;
  }
  if (args[0] == "-?" || args[0] == "/?") {
    out << "Usage: belmor source section field value\n";
    return 0;
  }
  if (args.size() < 3) {
    out << "Insufficient arguments.\n";
    return 1;
  }
  const std::string& source = args[0];
  const std::string& section = args[1];
  const std::string& key = args[2];
  const std::string value = args.size() > 3 ? args[3] : "";
  if (const std::string why = Refusal(section, key, value); !why.empty()) {
    out << "Not written: " << why << " would change other lines of " << source << ".\n";
    return 1;
  }
  try {
    clustertools::TToolIni ini(source);
    ini.WriteString(section, key, value);
  } catch (const std::exception& e) {
    out << "Not written: " << e.what() << "\n";
    return 1;
  }
  out << "Complete.\n";
  return 0;
}

}  // namespace programs
