// A library that loads but is no libdecor plugin: it has no plugin description.
extern "C" int wltest_not_a_plugin() { return 1; }
