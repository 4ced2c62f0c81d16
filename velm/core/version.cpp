/*
 * Returns the version text set at build time through VELM_VERSION.
 */
#include "velm/core/version.h"

namespace velm {

const char* version() {
  return VELM_VERSION;
}

}  // namespace velm
