// Figures for the reliability report. The report command sets
// MORVEN_RELIABILITY_SWEEP=full for the full sweeps and names a file in
// MORVEN_RELIABILITY_FIGURES, to which each test appends its figures as
// lines of fields separated by '|'. Under make test neither is set: the
// tests run their reduced sweeps and write nothing.
#pragma once

#include <initializer_list>
#include <string>

namespace reliability {

// True when the full sweeps are asked for.
bool FullSweep();

// Appends one line of fields to the figures file, when one is named.
void RecordFigures(std::initializer_list<std::string> fields);

}  // namespace reliability
