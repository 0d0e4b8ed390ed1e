#pragma once
// How the launcher passes a sidecar's output line on: decoded to text, echoed
// on its own standard output and, where the command asks for it, emitted to
// the page as an event.
#include <cstdio>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace qvl {

// Writes prefix, text and one line feed to the launcher's standard output as
// one entry. When standard output is closed or its reader has gone, the echo
// is dropped without error.
void echo_sidecar_line(std::string_view prefix, std::string_view text);
void echo_sidecar_line_to(std::FILE* stream, std::string_view prefix, std::string_view text);

// Emits `event` to every web view with the text as a JSON string; a failed
// emit is ignored, the line is then lost for the page.
void emit_sidecar_line(shell::AppHandle& app, std::string_view event, const std::string& text);

}  // namespace qvl
