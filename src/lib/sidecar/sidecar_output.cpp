#include "lib/sidecar/sidecar_output.h"

#include "lib/sidecar/sidecar_runner.h"

namespace qvl {

void echo_sidecar_line_to(std::FILE* stream, std::string_view prefix, std::string_view text) {
  ignore_sigpipe();
  std::string entry;
  entry.reserve(prefix.size() + text.size() + 1);
  entry.append(prefix).append(text).push_back('\n');
  // One locked write and flush, so echoes of sidecars running side by side
  // never mix within an entry. Errors (closed or broken stream) are dropped.
  flockfile(stream);
  std::fwrite(entry.data(), 1, entry.size(), stream);
  std::fflush(stream);
  clearerr(stream);
  funlockfile(stream);
}

void echo_sidecar_line(std::string_view prefix, std::string_view text) {
  echo_sidecar_line_to(stdout, prefix, text);
}

void emit_sidecar_line(shell::AppHandle& app, std::string_view event, const std::string& text) {
  (void)app.emit(event, shell::Json(text));
}

}  // namespace qvl
