// The answers of the search routes: their content types by "show", their
// error documents in the form asked for, and the status of a failure.
// Stateless and thread-safe.
#pragma once

#include <exception>
#include <string>

namespace server::internal {

// Content type of the search routes by "show".
std::string SearchContentType(const std::string& show);
// The error answer of the search routes, in UTF-8, in the form asked for:
// the XML element's attributes become the keys of a JSON object, its text
// the key "text".
std::string ErrorAnswer(const std::string& show, const std::string& key, const std::string& value,
                        const std::string& text, const char* decl = "utf-8");
// The error answer of a failed search: its message as "info".
std::string ErrorInfo(const std::string& show, const std::string& message);
// The status of a search that failed: the request's fault (a query the
// languages refuse, a value out of its bounds) or the server's.
int FailureStatus(const std::exception& e);

}  // namespace server::internal
