# What ships: the five programs, static and stripped (cmake/static.cmake).

tally_static_programs(${TALLY_PROGRAMS})
