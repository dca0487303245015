// Breaks the exit rule on purpose, for the check's own test: exit would destroy this vector,
// made on first use.
#include <vector>

int exit_rule_first_row()
{
    static std::vector<int> rows(3);
    return rows[0];
}
