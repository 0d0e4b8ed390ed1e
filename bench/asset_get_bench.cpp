// Times `get` over every key of the embedded asset table, against the same
// Brotli streams decoded by libbrotli in one call into a buffer of the right
// size (the decoder without our wrapper; once into buffers made beforehand,
// once into a new buffer per call as `get` needs) and by the `brotli -d -c`
// command, one run per stream.
//
//   asset_get_bench [--seconds S] [--work DIR]
//
// Prints "key value" lines. Figures are per pass over the whole table.
#include <brotli/decode.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/embedded_assets.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Stream {
  std::string key;
  std::span<const std::uint8_t> stored;
  std::size_t plain_size = 0;
  std::filesystem::path file;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Repeats one pass until `budget` seconds have gone (at least `min_passes`);
// the mean time of one pass in milliseconds.
template <typename Pass>
double time_passes(double budget, int min_passes, Pass pass, int* passes_out) {
  pass();  // warm-up: page faults, caches
  int passes = 0;
  auto start = Clock::now();
  while (passes < min_passes || seconds_since(start) < budget) {
    pass();
    ++passes;
  }
  *passes_out = passes;
  return seconds_since(start) * 1e3 / passes;
}

int run_brotli(const std::vector<std::string>& files) {
  std::vector<char*> argv;
  std::string name = "brotli", d = "-d", c = "-c";
  argv.push_back(name.data());
  argv.push_back(d.data());
  argv.push_back(c.data());
  for (const auto& file : files) argv.push_back(const_cast<char*>(file.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int error = posix_spawnp(&pid, "brotli", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  double budget = 2.0;
  std::filesystem::path work = std::filesystem::temp_directory_path() / "qvl-asset-bench";
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) budget = std::atof(argv[++i]);
    else if (arg == "--work" && i + 1 < argc) work = argv[++i];
  }

  const qvl::assets::EmbeddedAssets assets = qvl::assets::generated_assets();
  std::vector<Stream> streams;
  assets.iterate([&](std::string_view key, std::span<const std::uint8_t> stored) {
    streams.push_back(Stream{std::string(key), stored, 0, {}});
  });

  // Each stream once, to know its plain size and to check both decoders agree.
  std::filesystem::create_directories(work);
  std::size_t stored_total = 0, plain_total = 0;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    Stream& stream = streams[i];
    auto plain = assets.get(stream.key);
    if (!plain) {
      std::fprintf(stderr, "get(%s) found nothing\n", stream.key.c_str());
      return 1;
    }
    stream.plain_size = plain->size();
    std::vector<std::uint8_t> direct(stream.plain_size);
    std::size_t direct_size = direct.size();
    if (BrotliDecoderDecompress(stream.stored.size(), stream.stored.data(), &direct_size, direct.data()) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        direct_size != plain->size() || direct != *plain) {
      std::fprintf(stderr, "libbrotli disagrees on %s\n", stream.key.c_str());
      return 1;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%04zu.br", i);
    stream.file = work / name;
    std::ofstream(stream.file, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.stored.data()), static_cast<std::streamsize>(stream.stored.size()));
    stored_total += stream.stored.size();
    plain_total += stream.plain_size;
  }
  std::printf("streams %zu\n", streams.size());
  std::printf("stored_bytes %zu\n", stored_total);
  std::printf("plain_bytes %zu\n", plain_total);

  std::size_t sink = 0;
  int passes = 0;
  const double get_ms = time_passes(budget, 20, [&] {
    for (const Stream& stream : streams) {
      auto plain = assets.get(stream.key);
      sink += plain ? plain->size() : 0;
    }
  }, &passes);
  std::printf("get_pass_ms %.3f\nget_passes %d\n", get_ms, passes);

  std::vector<std::vector<std::uint8_t>> buffers;
  for (const Stream& stream : streams) buffers.emplace_back(stream.plain_size);
  const double direct_ms = time_passes(budget, 20, [&] {
    for (std::size_t i = 0; i < streams.size(); ++i) {
      std::size_t size = buffers[i].size();
      BrotliDecoderDecompress(streams[i].stored.size(), streams[i].stored.data(), &size, buffers[i].data());
      sink += size;
    }
  }, &passes);
  std::printf("libbrotli_pass_ms %.3f\nlibbrotli_passes %d\n", direct_ms, passes);

  // The same one call into a new buffer of the right size each time, as
  // `get` must hand out memory of its own: the floor `get` is held to.
  const double fresh_ms = time_passes(budget, 20, [&] {
    for (const Stream& stream : streams) {
      std::vector<std::uint8_t> buffer(stream.plain_size);
      std::size_t size = buffer.size();
      BrotliDecoderDecompress(stream.stored.size(), stream.stored.data(), &size, buffer.data());
      sink += size;
    }
  }, &passes);
  std::printf("libbrotli_new_buffer_pass_ms %.3f\nlibbrotli_new_buffer_passes %d\n", fresh_ms, passes);

  // The decoder alone in the same streaming mode as `get` (4096-byte output
  // windows), the output thrown away: what is left of the gap to the one-shot
  // decode is the decoder's windowed mode, not our buffer handling.
  std::vector<std::uint8_t> window(4096);
  const double windowed_ms = time_passes(budget, 20, [&] {
    for (const Stream& stream : streams) {
      BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
      std::size_t available_in = stream.stored.size();
      const std::uint8_t* next_in = stream.stored.data();
      BrotliDecoderResult result;
      do {
        std::size_t available_out = window.size();
        std::uint8_t* next_out = window.data();
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        sink += window.size() - available_out;
      } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
      BrotliDecoderDestroyInstance(state);
    }
  }, &passes);
  std::printf("libbrotli_windowed_pass_ms %.3f\nlibbrotli_windowed_passes %d\n", windowed_ms, passes);

  std::vector<std::string> files;
  for (const Stream& stream : streams) files.push_back(stream.file.string());
  // This brotli takes one input per run when writing to standard output, so
  // the command pays one process start per stream; libbrotli above is the
  // decoder alone.
  if (run_brotli({files.front()}) != 0) {
    std::fprintf(stderr, "brotli -d -c failed (is the brotli command installed?)\n");
    return 1;
  }
  const double cli_ms = time_passes(budget, 3, [&] {
    for (const auto& file : files) run_brotli({file});
  }, &passes);
  std::printf("brotli_cli_pass_ms %.3f\nbrotli_cli_passes %d\n", cli_ms, passes);

  std::printf("get_mib_per_s %.1f\n", plain_total / (get_ms / 1e3) / (1 << 20));
  std::printf("ratio_get_vs_brotli_cli %.3f\n", get_ms / cli_ms);
  std::printf("ratio_get_vs_libbrotli %.3f\n", get_ms / direct_ms);
  std::printf("ratio_get_vs_libbrotli_new_buffer %.3f\n", get_ms / fresh_ms);
  std::printf("ratio_get_vs_libbrotli_windowed %.3f\n", get_ms / windowed_ms);
  std::filesystem::remove_all(work);
  return sink == 0 ? 1 : 0;
}
