#pragma once
// Git's names for objects (SHA-1 over "<type> <size>\0" and the content), computed here from
// the bytes themselves rather than asked of git: what git says it stored is checked against
// them, so nothing between the file and the history (a filter, an attribute, a file swapped
// in meanwhile) can make a checkpoint record other bytes unnoticed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace sarvel::workspace {

class GitObjectId {
 public:
  // The name of an object whose content is handed over in pieces: `size` bytes in all.
  class Hasher {
   public:
    Hasher(std::string_view type, std::uint64_t size);
    void update(std::string_view bytes);
    // 40 lower-case hexadecimal digits; the hasher is spent.
    std::string hex();

   private:
    struct Free {
      void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> context_;
  };

  // 40 lower-case hexadecimal digits.
  static std::string of(std::string_view type, std::string_view content);
  // A blob of the bytes of an open regular file, read from its start (pread: its offset is
  // left alone). The file must hold `size` bytes to its end, or kernel::FileError names
  // `shownAs` as changed while it was read.
  static std::string ofBlob(int fd, std::uint64_t size, const std::filesystem::path& shownAs);

  // Gives the bytes of an open regular file, from its start, to `take` a chunk at a time (pread:
  // its offset is left alone), until its end or until `take` returns false. A failed read throws
  // kernel::FileError naming `shownAs`.
  static void readChunks(int fd, const std::filesystem::path& shownAs,
                         const std::function<bool(std::string_view)>& take);

  // True for 40 hexadecimal digits in lower case, as git prints a name.
  static bool isObjectId(std::string_view text);
};

}  // namespace sarvel::workspace
