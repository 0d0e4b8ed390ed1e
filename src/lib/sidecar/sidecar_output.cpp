#include "lib/sidecar/sidecar_output.h"

#include <array>

#include "lib/sidecar/sidecar_runner.h"
#include "lib/utf8.h"

namespace qvl {

void decode_sidecar_line(std::string& bytes) {
  if (!is_valid_utf8(bytes)) bytes = utf8_lossy(bytes);
}

namespace {

// Writes each text as one entry: prefix, text, LF. Locked entries, so echoes
// of sidecars running side by side never mix within an entry. The pieces are
// written straight from where they are (a long line is not copied for its
// echo) and flushed once per call. Errors (closed or broken stream) are
// dropped.
template <typename Texts>
void write_entries(std::FILE* stream, std::string_view prefix, const Texts& texts) {
  ignore_sigpipe();
  flockfile(stream);
  for (std::string_view text : texts) {
    fwrite_unlocked(prefix.data(), 1, prefix.size(), stream);
    fwrite_unlocked(text.data(), 1, text.size(), stream);
    fputc_unlocked('\n', stream);
  }
  fflush_unlocked(stream);
  clearerr_unlocked(stream);
  funlockfile(stream);
}

}  // namespace

void echo_sidecar_lines_to(std::FILE* stream, std::string_view prefix, const std::vector<std::string>& texts) {
  if (!texts.empty()) write_entries(stream, prefix, texts);
}

void echo_sidecar_lines(std::string_view prefix, const std::vector<std::string>& texts) {
  echo_sidecar_lines_to(stdout, prefix, texts);
}

void echo_sidecar_line_to(std::FILE* stream, std::string_view prefix, std::string_view text) {
  write_entries(stream, prefix, std::array<std::string_view, 1>{text});
}

void echo_sidecar_line(std::string_view prefix, std::string_view text) {
  echo_sidecar_line_to(stdout, prefix, text);
}

void emit_sidecar_lines(shell::AppHandle& app, std::string_view event, std::vector<std::string> texts) {
  (void)app.emit_strings(event, std::move(texts));
}

}  // namespace qvl
