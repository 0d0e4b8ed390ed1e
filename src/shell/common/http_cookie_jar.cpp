/*
 * Keeps the persistent cookies of libcurl's shared store in a file between runs. load reads the
 * file into the share once and records the text it would write back; save, called after a
 * transfer, rebuilds that text from the handle's cookie list and rewrites the file only when it
 * differs. Each write goes to a 0600 temporary file beside the jar, is flushed and then renamed
 * over it, so the file is replaced in one step. One mutex covers the snapshot, the write and the
 * recorded text together.
 */
#include "shell/common/http_cookie_jar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "shell/common/http_curl.h"

namespace qvl::shell::http {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int error) { return std::generic_category().message(error); }

void report_jar_failure(const fs::path& jar, const std::string& what) {
  std::fprintf(stderr, "http: cannot save cookies to %s: %s\n", jar.c_str(), what.c_str());
}

// Creates every missing folder of `dir` readable by the user only.
bool make_private_dirs(const fs::path& dir, std::string& error) {
  fs::path current;
  // Walks the path from its root, so "/a/b" tries "/", then "/a", then "/a/b". Folders that exist
  // are kept with their mode untouched; new ones get 0700, less any bits the umask removes. An
  // empty path creates nothing and succeeds.
  for (const fs::path& part : dir) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) == 0) continue;
    const int mkdir_error = errno;
    struct stat info{};
    // Something at the path that is not a folder is reported as ENOTDIR rather than EEXIST.
    if (mkdir_error == EEXIST && ::stat(current.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    error = current.string() + ": " + errno_text(mkdir_error == EEXIST ? ENOTDIR : mkdir_error);
    return false;
  }
  return true;
}

// Replaces `file` in one step with a 0600 file holding `text`.
bool write_private_file(const fs::path& file, std::string_view text) {
  std::string error;
  if (!make_private_dirs(file.parent_path(), error)) {
    report_jar_failure(file, error);
    return false;
  }
  // mkostemp replaces the trailing XXXXXX to make a unique name in the jar's own folder, so the
  // rename below stays on one file system.
  std::string temp = (file.parent_path() / (file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    report_jar_failure(file, errno_text(errno));
    return false;
  }
  bool ok = ::fchmod(fd, 0600) == 0;
  const char* data = text.data();
  std::size_t left = text.size();
  // write may take only part of the text, so the loop carries on from where it stopped and retries
  // after EINTR. A return of 0 counts as failure, and because errno may then be 0 the report falls
  // back to EIO.
  while (ok && left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      ok = false;
      break;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  int error_code = ok ? 0 : errno;
  // Flushed before the rename, so the jar's name never points at data not yet on disk.
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    error_code = errno;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    error_code = errno;
  }
  if (ok && ::rename(temp.c_str(), file.c_str()) != 0) {
    ok = false;
    error_code = errno;
  }
  // The temporary file is removed on any failure; the existing jar is left as it was.
  if (!ok) {
    ::unlink(temp.c_str());
    report_jar_failure(file, errno_text(error_code != 0 ? error_code : EIO));
  }
  return ok;
}

// Session cookies (expiry 0) end with the run, as in a browser.
bool is_session_cookie(std::string_view line) {
  // Lines are in the Netscape cookie file format, whose fifth tab-separated field is the expiry:
  // after four tabs field_start is at it. A line with fewer fields counts as a session cookie and
  // stays out of the file.
  std::size_t field_start = 0;
  for (int field = 0; field < 4; ++field) {
    const auto tab = line.find('\t', field_start);
    if (tab == std::string_view::npos) return true;
    field_start = tab + 1;
  }
  const auto end = line.find('\t', field_start);
  return line.substr(field_start, end - field_start) == "0";
}

// The jar's text as it would be written: the persistent cookies curl holds.
std::optional<std::string> jar_text_of(CURL* easy) {
  curl_slist* cookies = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &cookies) != CURLE_OK) return std::nullopt;
  std::string text = "# Netscape HTTP Cookie File\n";
  for (const curl_slist* item = cookies; item != nullptr; item = item->next) {
    if (is_session_cookie(item->data)) continue;
    text += item->data;
    text += '\n';
  }
  curl_slist_free_all(cookies);
  return text;
}

}  // namespace

std::optional<fs::path> cookie_jar_path(std::string_view identifier) {
  // Refuses identifiers that would not name exactly one folder below the data folder, such as
  // "..", "a/b" or an empty one.
  if (identifier.empty() || identifier == "." || identifier == ".." ||
      identifier.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  fs::path base;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored and the HOME fallback used instead.
  if (data_home != nullptr && *data_home != '\0' && fs::path(data_home).is_absolute()) {
    base = data_home;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    base = fs::path(home) / ".local" / "share";
  }
  return base / std::string(identifier) / ".cookies";
}

void CookieJar::load(CURLSH* share) {
  EasyHandle easy(curl_easy_init());
  if (!easy) return;
  curl_easy_setopt(easy.get(), CURLOPT_SHARE, share);
  if (file_ && fs::exists(*file_)) {
    curl_easy_setopt(easy.get(), CURLOPT_COOKIEFILE, file_->c_str());
    // RELOAD makes curl read the file into the store now, so every later transfer on the share
    // starts with those cookies.
    curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, "RELOAD");
  }
  std::lock_guard lock(mutex_);
  // Records the text as it would be written back, so a save with no cookie changes writes nothing.
  // When jar_text_of fails the text is empty and the next save always writes.
  text_ = jar_text_of(easy.get()).value_or("");
}

void CookieJar::save(CURL* easy) {
  if (!file_) return;
  // Snapshot and write under one lock, so an older snapshot never overwrites a newer one.
  std::lock_guard lock(mutex_);
  const auto text = jar_text_of(easy);
  if (!text || *text == text_) return;
  // text_ changes only after a successful write, so a failed save is tried again after the next
  // transfer.
  if (write_private_file(*file_, *text)) text_ = *text;
}

}  // namespace qvl::shell::http
