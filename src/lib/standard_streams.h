#pragma once
// The process's standard descriptors as whoever started the launcher left them.

namespace qvl {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed and leaves
// the open ones alone. Must run before anything else opens a file.
void fill_closed_standard_streams();

}  // namespace qvl
