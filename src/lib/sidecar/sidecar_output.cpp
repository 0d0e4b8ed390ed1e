#include "lib/sidecar/sidecar_output.h"

#include "lib/sidecar/sidecar_runner.h"
#include "lib/utf8.h"

namespace qvl {

void decode_sidecar_line(std::string& bytes) {
  if (!is_valid_utf8(bytes)) bytes = utf8_lossy(bytes);
}

void echo_sidecar_lines_to(std::FILE* stream, std::string_view prefix, const std::vector<std::string>& texts) {
  if (texts.empty()) return;
  ignore_sigpipe();
  // Locked entries, so echoes of sidecars running side by side never mix
  // within an entry. The pieces are written straight from where they are
  // (a long line is not copied for its echo) and flushed once per group.
  // Errors (closed or broken stream) are dropped.
  flockfile(stream);
  for (const std::string& text : texts) {
    fwrite_unlocked(prefix.data(), 1, prefix.size(), stream);
    fwrite_unlocked(text.data(), 1, text.size(), stream);
    fputc_unlocked('\n', stream);
  }
  fflush_unlocked(stream);
  clearerr_unlocked(stream);
  funlockfile(stream);
}

void echo_sidecar_lines(std::string_view prefix, const std::vector<std::string>& texts) {
  echo_sidecar_lines_to(stdout, prefix, texts);
}

void echo_sidecar_line_to(std::FILE* stream, std::string_view prefix, std::string_view text) {
  ignore_sigpipe();
  flockfile(stream);
  fwrite_unlocked(prefix.data(), 1, prefix.size(), stream);
  fwrite_unlocked(text.data(), 1, text.size(), stream);
  fputc_unlocked('\n', stream);
  fflush_unlocked(stream);
  clearerr_unlocked(stream);
  funlockfile(stream);
}

void echo_sidecar_line(std::string_view prefix, std::string_view text) {
  echo_sidecar_line_to(stdout, prefix, text);
}

void emit_sidecar_lines(shell::AppHandle& app, std::string_view event, std::vector<std::string> texts) {
  (void)app.emit_strings(event, std::move(texts));
}

}  // namespace qvl
