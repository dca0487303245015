// Where the layer meets the process: its standard descriptors and the state of standard
// output, which the window's end of the process (core_port.h) reports. No window system
// here. process.cpp defines what every platform shares; bgi/host the rest, one source per
// platform.
#pragma once

namespace bgi {

// Opens the null device on each of descriptors 0, 1 and 2 that is closed, so that nothing opened
// later (an X connection, a file) becomes one of them and receives what is written to standard
// output or error. False if one is closed and the null device cannot be opened. On Windows,
// where the program is a windowed one, a closed output or error goes to the console of the
// program that started it instead, when that has one. (bgi/host)
bool open_standard_descriptors();

// The program's file name without its folder (and, on Windows, without ".exe"), for messages.
// (bgi/host)
const char* program_name();

// Called at the program's first graphics call after initgraph, when its start-up line has
// just been written: if that write failed, errno still holds the reason, which a later flush
// no longer reports. Keeps it for standard_output_failed.
void note_standard_output();

// Flushes standard output and says whether anything written to it so far was lost (the
// stdio stream's error flag, or std::cout's). errnum is then the reason if it is known, else 0.
bool standard_output_failed(int& errnum);

// "<program>: write error on standard output: <reason>" and a line end on standard error
// (without the reason when errnum is 0).
void report_standard_output_error(int errnum);

}  // namespace bgi
