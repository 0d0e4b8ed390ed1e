#include "lib/sidecar/sidecar_output.h"

#include "lib/sidecar/sidecar_runner.h"
#include "lib/utf8.h"

namespace qvl {

void decode_sidecar_line(std::string& bytes) {
  if (!is_valid_utf8(bytes)) bytes = utf8_lossy(bytes);
}

void echo_sidecar_line_to(std::FILE* stream, std::string_view prefix, std::string_view text) {
  ignore_sigpipe();
  // One locked entry, so echoes of sidecars running side by side never mix
  // within an entry. The pieces are written straight from where they are;
  // a long line is not copied for its echo. Errors (closed or broken
  // stream) are dropped.
  flockfile(stream);
  std::fwrite(prefix.data(), 1, prefix.size(), stream);
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
  clearerr(stream);
  funlockfile(stream);
}

void echo_sidecar_line(std::string_view prefix, std::string_view text) {
  echo_sidecar_line_to(stdout, prefix, text);
}

void emit_sidecar_lines(shell::AppHandle& app, std::string_view event, std::vector<std::string> texts) {
  (void)app.emit_strings(event, std::move(texts));
}

}  // namespace qvl
