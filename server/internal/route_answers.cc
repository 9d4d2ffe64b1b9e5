/*
 * Turns a "show" value into a content type, an error into a JSON or XML document, and an exception
 * into an HTTP status.
 */
#include "server/internal/route_answers.h"

#include "core/cp1251.h"
#include "core/errors.h"
#include "index/text/web_text.h"

namespace server::internal {

std::string SearchContentType(const std::string& show) {
  if (show == "json") return "application/json; charset=UTF-8";
  if (show == "html") return "text/html";
  return "text/xml";
}

std::string ErrorAnswer(const std::string& show, const std::string& key, const std::string& value,
                        const std::string& text, const char* decl) {
  // The JSON form is converted from Windows-1251 as a whole. The XML form converts the value
  // alone, so key and text go out there byte for byte.
  if (show == "json")
    return core::AnsiToUtf8("{\"error\": {\"" + key + "\": \"" + idx::ReplaceJSONStr(value) +
                            "\", \"text\": \"" + text + "\"}}");
  return "<?xml version=\"1.0\" encoding=\"" + std::string(decl) + "\"?><error " + key + "=\"" +
         core::AnsiToUtf8(idx::ReplaceXMLStr(value)) + "\">" + text + "</error>";
}

int FailureStatus(const std::exception& e) {
  // Only core::Exception and what derives from it gives 400.
  return dynamic_cast<const core::Exception*>(&e) != nullptr ? 400 : 500;
}

std::string ErrorInfo(const std::string& show, const std::string& message) {
  return ErrorAnswer(show, "info", message, "ERROR!");
}

}  // namespace server::internal
