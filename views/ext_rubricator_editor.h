// The editor of the external rubricators (the ".rbr" files of the data
// folder's "RUBRICATORS"): its page, and the actions that read, save and
// reload the files. Only a plain file name is read or written. Windows-1251
// text; the route converts.
#pragma once

#include <string>

#include "core/string_list.h"

namespace collection {
class TManyNearSearcher;
}

namespace views {

// "action": empty: the page; "save": writes "data" as the file "name" and
// reloads ("OK"); "get_item": the text of the file "name" (empty when it
// does not exist); "reload" or "load": reloads ("OK"); else empty.
std::string EditExtRubricator(collection::TManyNearSearcher& ns, const core::TStringList& param_sl);

}  // namespace views
