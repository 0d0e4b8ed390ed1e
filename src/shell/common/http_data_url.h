#pragma once
// data: addresses, which the HTTP client answers itself without the network,
// and the base64 coding the page's bridge carries bodies in.
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace qvl::shell::http {

std::string base64_encode(std::string_view bytes);
// Standard alphabet; ASCII white space is skipped and padding is optional.
std::optional<std::string> base64_decode(std::string_view text);

struct DataUrl {
  std::string mime_type;
  std::string body;
};
// "data:[<type>][;base64],<data>" with percent escapes in the data; the type
// defaults to "text/plain;charset=US-ASCII". Fails with "invalid data: URL".
Result<DataUrl> decode_data_url(std::string_view url);

}  // namespace qvl::shell::http
