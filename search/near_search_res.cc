#include "search/near_search_res.h"

#include <string>

namespace search {

std::string FeatText(const idx::TFeatInfo& fi) {
  return std::to_string(fi.FeatType) + "_" + std::to_string(fi.NewFeatId);
}

}  // namespace search
