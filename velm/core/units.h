// The standard gravity, defined once: a scene's g where its model sets none, and the factor by
// which loads given in tonnes become forces in kN whatever a scene's g (kN/t is m/s²).
//
//   const double allowed = wll * velm::kStandardGravity;  // [t] -> [kN]
#pragma once

namespace velm {

inline constexpr double kStandardGravity = 9.81;  // [m/s²], the force of a tonne [kN/t]

}  // namespace velm
