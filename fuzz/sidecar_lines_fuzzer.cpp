// A sidecar's standard output, arriving in reads cut anywhere, through the
// line cutter, the lossy UTF-8 decoding the relay applies to each line, and
// the event backlog whose batch text carries the lines to the page.
//
// Property: the lines joined give back the stream byte for byte (no line lost
// or doubled); no line is empty; a line holds no LF except as its last byte;
// every line but the unterminated rest at the end of the stream ends with LF,
// or with CR when the read it ended in held no LF after that CR; and the
// decoded lines joined equal the whole stream decoded, so cutting never splits
// or merges a replacement character; and the backlog's batches, read as JSON,
// give back one `sidecar-log` event per decoded line, in order, each payload
// the decoded line exactly (and each JSON string is as long as announced);
// a batch cut into pieces for the page gives pieces that are each valid UTF-8,
// none longer than asked, that join back to the batch; and the run-end watch
// reads each decoded line's status as a full JSON parse of the line does, so
// its verdict after every line is the one the parsed status words give.
//
// Input: the first byte n (mod 32) says how many read sizes follow (each byte
// b gives a read of b + 1 bytes, taken in turn); the rest is the stream. With
// no sizes, reads are 8 KiB, the runner's buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/sidecar/line_cutter.h"
#include "lib/sidecar/run_end.h"
#include "lib/sidecar/sidecar_output.h"
#include "lib/utf8.h"
#include "shell/common/event_backlog.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

// The status word as the whole parsed document gives it: the inputs are
// small, so their depth is too.
std::optional<std::string> parsed_status(const std::string& line) {
  const auto value = nlohmann::json::parse(line, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto status = value.find("Status");
  if (status == value.end() || !status->is_string()) return std::nullopt;
  return status->get<std::string>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t size_count = std::min<std::size_t>(data[0] % 32, size - 1);
  std::vector<std::size_t> reads;
  for (std::size_t i = 0; i < size_count; ++i) reads.push_back(std::size_t{data[1 + i]} + 1);
  if (reads.empty()) reads.push_back(8 * 1024);
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1 + size_count, size - 1 - size_count);

  struct Line {
    std::string bytes;
    std::string_view read_rest;  // what was left of the read after this line
  };
  std::vector<Line> lines;
  qvl::LineCutter cutter;
  std::size_t at = 0;
  std::size_t delivered = 0;
  for (std::size_t k = 0; at < stream.size(); ++k) {
    const std::string_view chunk = stream.substr(at, reads[k % reads.size()]);
    std::size_t consumed_in_chunk = 0;
    std::size_t pending_before = at - delivered;  // bytes of earlier reads still held
    cutter.feed(chunk, [&](std::string&& line) {
      if (line.size() < pending_before) fail("a line shorter than the bytes held before its read");
      delivered += line.size();
      // The part of this line that came from this read.
      const std::size_t from_chunk = line.size() - pending_before;
      pending_before = 0;
      consumed_in_chunk += from_chunk;
      lines.push_back({std::move(line), chunk.substr(consumed_in_chunk)});
    });
    at += chunk.size();
  }
  bool has_rest = false;
  if (auto rest = cutter.finish()) {
    lines.push_back({std::move(*rest), {}});
    has_rest = true;
  }

  std::string joined;
  std::string decoded_joined;
  std::vector<std::string> decoded_lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i].bytes;
    if (line.empty()) fail("an empty line was delivered");
    const std::size_t lf = line.find('\n');
    if (lf != std::string::npos && lf != line.size() - 1) fail("a line holds an LF before its end");
    const bool last_rest = has_rest && i + 1 == lines.size();
    if (!last_rest) {
      if (line.back() == '\r') {
        if (line.find('\r') != line.size() - 1) fail("a CR-ended line holds an earlier CR");
        if (lines[i].read_rest.find('\n') != std::string_view::npos) fail("a line ended at CR although its read held an LF");
      } else if (line.back() != '\n') {
        fail("a line that is not the last ends with neither LF nor CR");
      }
    } else if (line.find_first_of("\r\n") != std::string::npos) {
      fail("the unterminated rest holds a terminator");
    }
    joined += line;
    std::string decoded = line;
    qvl::decode_sidecar_line(decoded);
    decoded_joined += decoded;
    decoded_lines.push_back(std::move(decoded));
  }
  if (joined != stream) fail("the lines joined differ from the stream (a line lost or doubled)");
  if (decoded_joined != qvl::utf8_lossy(stream)) fail("decoding line by line differs from decoding the stream");
  if (!qvl::is_valid_utf8(decoded_joined)) fail("decoded text is not valid UTF-8");

  // To the page: the lines go into the backlog in groups (the first alone),
  // with a batch taken part way, as the event loop may.
  qvl::shell::EventBacklog backlog;
  std::vector<std::string> batches;
  const std::size_t half = decoded_lines.size() / 2;
  for (std::size_t i = 0; i < decoded_lines.size();) {
    const std::size_t group = i == 0 ? 1 : std::max<std::size_t>(1, (decoded_lines.size() - i) / 2);
    if (group == 1) {
      backlog.push_string("sidecar-log", decoded_lines[i], false);
    } else {
      backlog.push_strings("sidecar-log",
                           std::vector<std::string>(decoded_lines.begin() + i, decoded_lines.begin() + i + group), false);
    }
    i += group;
    if (i > half && batches.empty()) batches.push_back(backlog.take().text);
  }
  batches.push_back(backlog.take().text);
  std::size_t next = 0;
  for (const std::string& text : batches) {
    if (text.empty()) continue;
    // Small pieces, so that cuts fall everywhere a long line's would.
    const std::size_t piece_bytes = 4 + stream.size() % 13;
    std::size_t from = 0;
    for (std::size_t end : qvl::shell::utf8_piece_ends(text, piece_bytes)) {
      if (end <= from || end - from > piece_bytes) fail("a piece is empty or longer than asked");
      if (!qvl::is_valid_utf8(std::string_view(text).substr(from, end - from))) fail("a piece is not valid UTF-8");
      from = end;
    }
    if (from != text.size()) fail("the pieces do not join back to the batch");
    const auto batch = nlohmann::json::parse(text, nullptr, false);
    if (batch.is_discarded() || !batch.is_array() || batch.size() % 2 != 0) fail("a batch is not a JSON array of runs");
    // Runs of one name: [name, [payload, ...], name, [payload, ...], ...].
    for (std::size_t run = 0; run < batch.size(); run += 2) {
      if (batch[run] != "sidecar-log" || !batch[run + 1].is_array() || batch[run + 1].empty()) {
        fail("a run is not a name with its payloads");
      }
      for (const auto& payload : batch[run + 1]) {
        if (next >= decoded_lines.size()) fail("a batch holds more events than lines");
        if (payload != decoded_lines[next]) fail("an event differs from its line");
        ++next;
      }
    }
  }
  if (next != decoded_lines.size()) fail("a line is missing from the batches");

  qvl::RunEndWatch watch;
  bool ended = false;
  for (const std::string& decoded : decoded_lines) {
    const auto expected = parsed_status(decoded);
    if (qvl::status_word(decoded) != expected) fail("a status word differs from the parsed line's");
    if (expected == "FINISHED" || expected == "ERROR") ended = true;
    if (expected == "INITIALIZING") ended = false;
    watch.see_line(decoded);
    if (watch.run_ended() != ended) fail("the run-end watch differs from the parsed status words");
  }
  for (const std::string& decoded : decoded_lines) {
    std::string out;
    qvl::shell::append_json_string(out, decoded);
    if (out.size() != qvl::shell::json_string_size(decoded)) fail("a JSON string of another length than announced");
  }
  return 0;
}
