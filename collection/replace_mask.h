// One line of the collection's "repl_clust_reg.lst" with its compiled
// regular expression (Perl syntax), applied when texts are prepared for
// clustering. Immutable after construction; safe to share between threads.
#pragma once

#include <boost/regex.hpp>
#include <string>

namespace collection {

struct TReplaceMask {
  std::string Line;
  boost::regex Re;
};

}  // namespace collection
