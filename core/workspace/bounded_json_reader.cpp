#include "core/workspace/bounded_json_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/kernel/files.h"
#include "core/kernel/unicode.h"

namespace sarvel::workspace {

namespace {

std::string withoutLibraryPrefix(const std::string& message) {
  // The library prefixes its messages with "[json.exception.kind.N] ".
  if (!message.empty() && message[0] == '[') {
    const std::size_t end = message.find("] ");
    if (end != std::string::npos) return message.substr(end + 2);
  }
  return message;
}

}  // namespace

nlohmann::json BoundedJSONReader::parse(std::string_view bytes) {
  if (bytes.size() > kMaxBytes) {
    throw JSONInputError("The patch file is larger than 16 MiB.");
  }
  if (!kernel::isValidUTF8(bytes)) throw JSONInputError("The patch file is not valid UTF-8.");

  // One entry per open container; objects record the keys seen so far.
  std::vector<std::set<std::string>> open;
  auto callback = [&open](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    switch (event) {
      case Event::object_start:
      case Event::array_start:
        if (depth >= kMaxDepth) {
          throw JSONInputError("The patch file nests arrays and objects more than 64 levels deep.");
        }
        open.emplace_back();
        break;
      case Event::object_end:
      case Event::array_end:
        if (!open.empty()) open.pop_back();
        break;
      case Event::key:
        if (!open.empty() && !open.back().insert(parsed.get<std::string>()).second) {
          throw JSONInputError("The patch file repeats the key '" + parsed.get<std::string>() + "' in one object.");
        }
        break;
      case Event::value:
        break;
    }
    return true;
  };
  try {
    return nlohmann::json::parse(bytes.begin(), bytes.end(), callback);
  } catch (const nlohmann::json::out_of_range& e) {
    if (e.id == 406) throw JSONInputError("The patch file holds a number that is not finite.");
    throw JSONInputError("The patch file is not valid JSON: " + withoutLibraryPrefix(e.what()));
  } catch (const nlohmann::json::exception& e) {
    throw JSONInputError("The patch file is not valid JSON: " + withoutLibraryPrefix(e.what()));
  }
}

nlohmann::json BoundedJSONReader::parseFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw kernel::FileError("Cannot read " + file.string() + ": " + std::strerror(errno));
  std::string bytes;
  struct stat st {};
  bool tooLarge = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) > kMaxBytes;
  char buffer[65536];
  while (!tooLarge) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      throw kernel::FileError("Cannot read " + file.string() + ": " + std::strerror(error));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // Also bounds what is not a regular file (a pipe, a device).
    tooLarge = bytes.size() > kMaxBytes;
  }
  ::close(fd);
  if (tooLarge) throw JSONInputError("The patch file is larger than 16 MiB.");
  return parse(bytes);
}

}  // namespace sarvel::workspace
