// The driver's iteration over a TFirstIndex: creates it from the driver's
// settings and runs its steps. Used as TManagerIndex::iteration_factory.
#pragma once

#include <memory>

#include "builder/manager.h"

namespace builder {

std::unique_ptr<TIterationIndex> MakeFirstIndexIteration(TManagerIndex& manager);

}  // namespace builder
