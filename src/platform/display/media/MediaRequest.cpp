/*
 * Turns a load request into a URL, sorts that URL into local file, http(s) or neither, and reads
 * local files whole. Sound::load calls `urlOf` first, then `filePathOf`, and asks `isHttp` only
 * when there is no path. A bad request throws, whereas a file that cannot be read is reported
 * through the returned text.
 */
#include "platform/display/media/MediaRequest.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/Error.h"
#include "core/Object.h"
#include "platform/display/media/ByteArray.h"
#include "platform/display/window/Assets.h"

namespace brindle::display {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Decodes in one pass, so "%2541" gives "%41" and not "A". An incomplete or malformed escape, such
// as "%4" at the end, is copied unchanged.
std::string percentDecoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The scheme of `url`, lower case; empty for a path (one letter before the colon is a drive).
std::string schemeOf(const std::string& url) {
  size_t colon = url.find(':');
  // A colon at index 1, as in "C:/a.wav", therefore yields a path and not a scheme "c".
  if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(url[0]))) return "";
  for (size_t i = 0; i < colon; ++i) {
    char c = url[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return "";
  }
  return lower(url.substr(0, colon));
}

}  // namespace

std::string MediaRequest::urlOf(const Value& request) {
  if (request.isString()) return request.str();
  if (request.isNull()) throw Error("Parameter request must be non-null");
  Value url = getMember(request, "url");
  if (!url.isString()) throw Error("Parameter request must be a URL or have a url: " + request.toString());
  return url.str();
}

std::optional<std::string> MediaRequest::filePathOf(const std::string& url) {
  std::string scheme = schemeOf(url);
  // A plain path is returned undecoded, so a "%20" in it stays part of the file name.
  if (scheme.empty()) return url;
  if (scheme != "file") return std::nullopt;
  std::string rest = url.substr(url.find(':') + 1);
  if (rest.starts_with("//")) {
    size_t slash = rest.find('/', 2);
    std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    if (!host.empty() && lower(host) != "localhost") return std::nullopt;
    rest = slash == std::string::npos ? "/" : rest.substr(slash);
  }
  return percentDecoded(rest);
}

bool MediaRequest::isHttp(const std::string& url) {
  std::string scheme = schemeOf(url);
  return scheme == "http" || scheme == "https";
}

std::optional<std::string> MediaRequest::readFile(const std::string& path, std::vector<uint8_t>& out) {
  namespace fs = std::filesystem;
  // Joining with an absolute path discards the application directory, so absolute paths work here
  // too.
  fs::path full = fs::path(Assets::applicationDirectory()) / path;
  std::error_code ec;
  if (!fs::exists(full, ec)) return "File not found: " + full.string();
  if (!fs::is_regular_file(full, ec)) return "Not a file: " + full.string();
  auto size = fs::file_size(full, ec);
  if (ec) return "Cannot read " + full.string() + ": " + ec.message();
  // Tested before the buffer is sized, so an oversized file costs no allocation.
  if (size > ByteArray::kMaxLength) return "The file is too large to load: " + full.string();
  std::ifstream in(full, std::ios::binary);
  if (!in) return "Cannot open " + full.string() + ": " + std::strerror(errno);
  out.resize(static_cast<size_t>(size));
  // Fails when fewer than `size` bytes arrive, for example because the file shrank meanwhile.
  // `out` already has its full size then, so its contents mean nothing after an error.
  if (!in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size))) {
    return "Cannot read " + full.string();
  }
  return std::nullopt;
}

}  // namespace brindle::display
