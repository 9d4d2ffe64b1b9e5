// TOutStat: the polysemy resolver. Holds the thesaurus relation table and
// the settings; Resolve scores the candidates of one request against the
// concepts around them (a global stage over the whole text, a local stage
// over a window of neighbouring entries) and returns the response with the
// marks rewritten. Everything built for a call is local to it, so one
// resolver serves any number of threads at once.
#pragma once

#include <memory>
#include <string>

#include "core/polysemy_candidate_stream.h"
#include "polysemy/polysemy_settings.h"
#include "polysemy/thes_tree.h"

namespace polysemy {

class TOutStat {
 public:
  TOutStat(std::shared_ptr<const TThesTree> tree, TPolysemySettings settings)
      : tree_(std::move(tree)), settings_(settings) {}

  const TThesTree& Tree() const { return *tree_; }
  const TPolysemySettings& Settings() const { return settings_; }

  core::TPolysemyCandidateStream Resolve(const core::TPolysemyCandidateStream& request) const;

 private:
  std::shared_ptr<const TThesTree> tree_;
  TPolysemySettings settings_;
};

}  // namespace polysemy
