// A libdecor plugin whose own library is missing: it needs not_a_plugin's library, which it is
// built without a path to, so it never loads.
extern "C" int wltest_not_a_plugin();
extern "C" {
// Named as libdecor looks for it; the reference keeps the library it needs in its DT_NEEDED.
extern int (*const libdecor_plugin_description)();
int (*const libdecor_plugin_description)() = wltest_not_a_plugin;
}
