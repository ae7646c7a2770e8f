// The opener worker as the fuzz targets see it: its routine table and flow state are set
// by the target; its other routines are never reached by the fuzzed paths.
#pragma once

#include "core/opener_worker.h"

namespace fuzz_stand_in {

// Routine table answered by worker_routines() (none: no worker) and the flow state
// answered by worker_flow_state().
void set_worker(const WorkerRoutines* routines, int flow_state);

}  // namespace fuzz_stand_in
