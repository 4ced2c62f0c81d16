// Stands in for the analysis run until it is built: the chapter fails with a clear error.
#include "velm/core/errors.h"
#include "velm_rigging/reports/tackle_study.h"

namespace velm_rigging {

std::optional<RunResult> TackleStudySection::_run_analysis() {
  throw velm::NotImplementedError("The rigging analysis run is not available in this build");
}

}  // namespace velm_rigging
