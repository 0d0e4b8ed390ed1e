#pragma once
// How the launcher passes a sidecar's output line on: decoded to text, echoed
// on its own standard output and, where the command asks for it, emitted to
// the page as an event.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace qvl {

// The line's bytes as text, in place: valid UTF-8 stays as it is (no copy),
// each invalid sequence becomes U+FFFD. The terminator stays.
void decode_sidecar_line(std::string& bytes);

// Writes prefix, text and one line feed to the launcher's standard output as
// one entry. When standard output is closed or its reader has gone, the echo
// is dropped without error.
void echo_sidecar_line(std::string_view prefix, std::string_view text);
void echo_sidecar_line_to(std::FILE* stream, std::string_view prefix, std::string_view text);
// The same for each text in order, under one lock and one flush.
void echo_sidecar_lines(std::string_view prefix, const std::vector<std::string>& texts);
void echo_sidecar_lines_to(std::FILE* stream, std::string_view prefix, const std::vector<std::string>& texts);

// Emits `event` to every web view once per text, in order, each with the
// text as a JSON string; the texts are consumed. A failed emit is ignored,
// the lines are then lost for the page.
void emit_sidecar_lines(shell::AppHandle& app, std::string_view event, std::vector<std::string> texts);

}  // namespace qvl
