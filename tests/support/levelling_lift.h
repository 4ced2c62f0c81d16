// A dual-crane lift to level, as a model script: two example hoists on fixed frames 10 m apart hold
// a 10 t beam by one cable each, the lift points above its centre of gravity; the second wire is
// 0.5 m longer. The analysis node "Rigging Analysis" is made last, its references left to the
// caller.
#pragma once

namespace velm::testing {

inline constexpr const char* kLevellingLift =
    "s.new_frame('Tip1', position=(0.0, 0.0, 30.0), fixed=True)\n"
    "s.new_frame('Tip2', position=(10.0, 0.0, 30.0), fixed=True)\n"
    "h1 = Hoist(s, 'H1')\n"
    "h1.load_hook('res: hoist_example.hoist.velm', target='Tip1')\n"
    "h2 = Hoist(s, 'H2')\n"
    "h2.load_hook('res: hoist_example.hoist.velm', target='Tip2')\n"
    "h2.wire_length = 10.5\n"
    "s.new_rigidbody('Beam', mass=10.0, cog=(5.0, 0.0, -1.0), position=(0.0, 0.0, 13.0), "
    "fixed=False)\n"
    "s.new_point('Beam/a', parent='Beam')\n"
    "s.new_point('Beam/b', parent='Beam', position=(10.0, 0.0, 0.0))\n"
    "s.new_cable('Sling1', connections=['H1/Elevation', 'Beam/a'], length=5.0, EA=1000000.0)\n"
    "s.new_cable('Sling2', connections=['H2/Elevation', 'Beam/b'], length=5.0, EA=1000000.0)\n"
    "ra = TackleStudy(s)\n";

}  // namespace velm::testing
