#pragma once
// The single entry point for the page's calls into the host.
#include <cstdint>
#include <string>

#include "shell/shell.h"

namespace qvl {

// True when the name is one of the eight commands; the command then answers
// the invocation (the four sidecar commands later, from a task of their own).
// False leaves the invocation unanswered for the bridge's not-found text.
bool dispatch_command(shell::Invocation& invocation);

std::string greet(const std::string& name);
// Total physical memory in MiB.
std::uint64_t get_system_ram();
// Whole MiB in a byte count, any fraction dropped.
constexpr std::uint64_t bytes_to_mib(std::uint64_t bytes) { return bytes >> 20; }

}  // namespace qvl
