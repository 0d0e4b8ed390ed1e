#include "lib/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qvl {

void fill_closed_standard_streams() {
  // A closed standard descriptor would be taken by the next file the launcher
  // opens (the display connection, the event loop's wake-up descriptor), and
  // the sidecar echo meant for standard output would be written into it.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor, which is this one: those below
    // it are open by now. If it fails there is nothing better to put there.
    if (::open("/dev/null", O_RDWR) < 0) return;
  }
}

}  // namespace qvl
