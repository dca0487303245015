// Breaks the exit rule on purpose, for the check's own test: exit would destroy this string.
#include <string>

std::string exit_rule_name = "flake";
