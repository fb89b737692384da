#pragma once
// The parts of a package as the packager writes them, and the packager's failures.
#include <stdexcept>
#include <string>

namespace sarvel::storage::OOXMLPackage {

// One part: its name inside the archive (no leading slash) and its bytes.
struct Entry {
  std::string path;
  std::string data;
};

class PackageError : public std::runtime_error {
 public:
  enum class Kind { cannotCreate, cannotWriteEntry };

  // The archive's file name could not be created.
  static PackageError cannotCreate(const std::string& fileName) {
    return PackageError(Kind::cannotCreate, fileName, "No se pudo crear el archivo .xlsx: " + fileName);
  }
  // The entry at `path` could not be written.
  static PackageError cannotWriteEntry(const std::string& path) {
    return PackageError(Kind::cannotWriteEntry, path, "No se pudo escribir la entrada " + path + " en el .xlsx.");
  }

  Kind kind() const { return kind_; }
  const std::string& payload() const { return payload_; }
  friend bool operator==(const PackageError& a, const PackageError& b) {
    return a.kind_ == b.kind_ && a.payload_ == b.payload_;
  }

 private:
  PackageError(Kind kind, std::string payload, const std::string& message)
      : std::runtime_error(message), kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  std::string payload_;
};

}  // namespace sarvel::storage::OOXMLPackage
