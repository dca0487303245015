// Runs a program to its end and collects what it wrote and how it ended.
#pragma once

#include <string>

struct program_result {
    int status = -1;     // exit status, or -1 if it did not exit normally
    int signal = 0;      // the signal that ended it, if one did
    std::string out;     // standard output
    std::string err;     // standard error
};

// Standard input is /dev/null. Output is small; both streams are read to their end.
program_result run_program(const std::string& path);
