// Keeps the exit rule, for the check's own test: <iostream>'s stream set-up, a trivial static,
// and a vector destroyed by its own scope are all fine.
#include <iostream>
#include <vector>

int exit_rule_count = 0;

int exit_rule_sum()
{
    std::vector<int> v(4, 1);
    std::cout << v.size();
    return v[0] + exit_rule_count;
}
