#pragma once
// The HTTP client's cookie jar: cookies live in libcurl's shared store while
// the launcher runs; the persistent ones are kept in a file readable by the
// user only (a 0600 file in 0700 folders), rewritten in one step whenever
// they change. Session cookies end with the run, as in a browser.
#include <curl/curl.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qvl::shell::http {

// "<data folder>/<identifier>/.cookies": the data folder is $XDG_DATA_HOME when
// it is an absolute path, else ~/.local/share. None without a home folder.
std::optional<std::filesystem::path> cookie_jar_path(std::string_view identifier);

class CookieJar {
 public:
  // Without a file, cookies last for this run only.
  explicit CookieJar(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

  // Puts the file's cookies into `share`, the store every transfer uses.
  void load(CURLSH* share);
  // After a transfer on `easy`: writes the persistent cookies when they
  // changed. A write failure is reported on standard error and costs nothing else.
  void save(CURL* easy);

 private:
  const std::optional<std::filesystem::path> file_;
  std::mutex mutex_;
  std::string text_;  // what the file holds
};

}  // namespace qvl::shell::http
