// The resolvers of one loaded polysemy library. Several configurations of
// the thematic library may bind the same library file (and so the same
// loaded copy): each Init counts a reference on its (settings, thesaurus)
// pair, each UnInit drops one from the pair in use, and ResolvePolysemy uses
// the pair most recently initialised that still has references. A failed
// Init leaves everything as it was. Thread-safe: a shared lock guards the
// look-up, and a call keeps its resolver alive by its own reference, so
// Init and UnInit never pull a resolver from under a running call.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "polysemy/out_stat.h"

namespace polysemy {

class TResolverRegistry {
 public:
  // 0 success, -1 no settings file, -2 the thesaurus did not load, -3 a
  // setting missing or not an integer (or unusable: see polysemy_settings.h).
  int Init(const std::string& settingsFile, const std::string& thesaurusDir);
  void UnInit();
  // The resolver in use, or null.
  std::shared_ptr<const TOutStat> Current() const;

 private:
  struct TBinding {
    std::string settingsFile, thesaurusDir;
    int references = 0;
    std::shared_ptr<const TOutStat> resolver;
  };
  mutable std::shared_mutex mutex_;
  std::vector<TBinding> bindings_;  // GUARDED_BY(mutex_); the last is in use
};

}  // namespace polysemy
