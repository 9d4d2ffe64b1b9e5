// A stored document's HTML made inert for a page of the server's origin:
// what the document view does to every text it shows (its own script
// elements dropped, since the view's policy would refuse them anyway), and
// besides its event-handler attributes (onclick, onerror, ...) dropped, so
// that a text put into a page by a script (innerHTML runs handlers, not
// script elements) runs nothing either. Stateless and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace views {

// The text without script elements and without the on... attributes of
// its tags; everything else byte for byte as it was.
std::string InertHtml(std::string_view text);

// The text without the on... attributes of its tags.
std::string DropEventHandlers(std::string_view text);

}  // namespace views
