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
    // The lowest free descriptor is this one: those below it are open by now.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened < 0) return;  // Nothing better to put there; start as we are.
    if (opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace qvl
