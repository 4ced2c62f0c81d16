// The package's constants: the kinds of rope loop, the makes of wire and the length definitions
// that the user data of a sling or grommet holds.
//
//   if (data.type == velm_rigging::SLING) ...               // texts compare with std::string
//   for (const char* make : velm_rigging::WIRE_TYPE_DEFINITIONS) ...
#pragma once

#include <array>

namespace velm_rigging {

// Kinds of rope loop: a sling has two eyes and two splices, a grommet is an endless loop.
inline constexpr const char* SLING = "Sling";
inline constexpr const char* GROMMET = "Grommet";

// Makes of wire. Each upper-cases to the make part of a wire-type key ("STEEL IWRC", "CABLE-LAID")
// or to a text beginning with "HMPE"; the estimation of wire properties selects its rule by that.
inline constexpr const char* STEEL_IWRC = "Steel IWRC";
inline constexpr const char* CABLE_LAID = "Cable-laid";
inline constexpr const char* HMPE = "HMPE";
inline constexpr std::array<const char*, 3> WIRE_TYPE_DEFINITIONS{STEEL_IWRC, CABLE_LAID, HMPE};

// Length definitions: how the length of a sling or grommet is measured.
inline constexpr const char* ULTIMATE_LENGTH = "Ultimate length";
inline constexpr const char* NOMINAL_LENGTH = "Nominal length";
inline constexpr const char* CIRCUMFERENCE_LENGTH = "Circumference length";
// A sling measured over pins of given diameters; only the wire lengths of a sling take it, with the
// pins.
inline constexpr const char* CUSTOM = "CUSTOM";
// The definitions a rope loop's user data may hold. CUSTOM is left out: it needs pin diameters that
// the user data does not carry, so every computation on such data would fail.
inline constexpr std::array<const char*, 3> RIGGING_LENGTH_DEFINITIONS{
    ULTIMATE_LENGTH, NOMINAL_LENGTH, CIRCUMFERENCE_LENGTH};

namespace constants {
// Makes the constants known to scripts as the module "velm_rigging.constants" (idempotent).
void register_module();
}  // namespace constants

}  // namespace velm_rigging
