#include "core/terminal/sarvel_agent_guidance_installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "core/kernel/file_error_text.h"
#include "core/kernel/files.h"
#include "core/kernel/unicode.h"
#include "core/kernel/uuid.h"
#include "core/storage/workbook_lock.h"
#include "core/terminal/agent_guidance_texts.h"

namespace sarvel::terminal {
namespace fs = std::filesystem;

namespace {

constexpr const char* kAgentsFile = "AGENTS.md";
constexpr const char* kClaudeFile = "CLAUDE.md";
constexpr const char* kSkillPath = ".sarvel/skills/sarvel-workbook-agent/SKILL.md";
constexpr const char* kShimPath = ".sarvel/tools/sarvel";

const std::string kNotInstalled = "La guía de agentes no se instaló: ";
const std::string kIncomplete = "La guía de agentes no se completó: ";

// Every message names the entry relative to the folder the guidance goes into, so that it fits
// on the status line, and holds no line break.
[[noreturn]] void failErrno(const std::string& what, const std::string& entry) {
  throw kernel::FileError(kNotInstalled + "no se pudo " + what + " '" + entry + "' (" +
                          kernel::describeFileError(errno) + ").");
}

// A failure met once the shim and the environment are in place: the guidance is incomplete.
std::string incomplete(std::string message) {
  if (message.starts_with(kNotInstalled)) message = kIncomplete + message.substr(kNotInstalled.size());
  return message;
}

[[noreturn]] void refuse(const std::string& entry, const std::string& why) {
  throw SarvelAgentGuidanceError(kNotInstalled + "'" + entry + "' " + why + ".");
}

[[noreturn]] void refuseLink(const std::string& entry) {
  refuse(entry, "es un enlace simbólico y Sarvel no escribe a través de él");
}

[[noreturn]] void refuseTooLarge(const std::string& entry) {
  refuse(entry, "es demasiado grande: Sarvel solo actualiza documentos de guía de hasta " +
                    kernel::describeSize(SarvelAgentGuidanceInstaller::kMaxGuidanceFileBytes) +
                    " y lo deja como estaba");
}

enum class EntryKind { missing, file, folder, link, other };

// A folder opened once and reached only through its descriptor, so that nothing below it is
// reached through a symbolic link that someone put there: every entry is opened relative to
// the folder without following links.
class GuardedFolder {
 public:
  // The folder the user chose; a link naming it is followed, as for any folder the user names.
  static std::optional<GuardedFolder> open(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return GuardedFolder(fd, {});
  }

  // `name` as the user sees it: relative to the folder the guidance goes into.
  std::string entry(const char* name) const { return relative_.empty() ? std::string(name) : relative_ + "/" + name; }

  EntryKind kind(const char* name) const {
    struct stat st {};
    if (::fstatat(dir(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::missing;
    if (S_ISLNK(st.st_mode)) return EntryKind::link;
    if (S_ISDIR(st.st_mode)) return EntryKind::folder;
    if (S_ISREG(st.st_mode)) return EntryKind::file;
    return EntryKind::other;
  }

  // The folder `name` below this one, created when `create` is set and it is missing.
  // Refuses a link or an entry that is not a folder.
  std::optional<GuardedFolder> child(const char* name, bool create) const {
    if (create && ::mkdirat(dir(), name, 0755) != 0 && errno != EEXIST) failErrno("crear", entry(name));
    const int fd = ::openat(dir(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (error == ENOENT && !create) return std::nullopt;
      if (error == ELOOP || kind(name) == EntryKind::link) refuseLink(entry(name));
      if (error == ENOTDIR) refuse(entry(name), "no es una carpeta");
      errno = error;
      failErrno("abrir", entry(name));
    }
    return GuardedFolder(fd, entry(name));
  }

  // The folder `name` below this one, which only Sarvel puts there: a link in its place is
  // removed as a link (its target is neither followed nor touched) and a folder of Sarvel's
  // own made instead. Anything else that is not a folder is refused as child() refuses it.
  std::optional<GuardedFolder> ownFolder(const char* name) const {
    if (kind(name) == EntryKind::link && ::unlinkat(dir(), name, 0) != 0 && errno != ENOENT)
      failErrno("quitar el enlace", entry(name));
    return child(name, true);
  }

  // Takes the file or link `name` away (a link as a link); a folder there stays. Whether
  // something went.
  bool remove(const char* name) const { return kind(name) != EntryKind::folder && ::unlinkat(dir(), name, 0) == 0; }

  // Whether Sarvel may create and replace entries in this folder.
  bool writable() const { return ::faccessat(dir(), ".", W_OK | X_OK, AT_EACCESS) == 0; }

  // The file's bytes, or nothing when it is missing. Refuses a link, anything that is not a
  // regular file (never waiting on a FIFO) and a file beyond the bound; throws a read failure.
  std::optional<std::string> read(const char* name) const {
    try {
      const kernel::UniqueFd fd = kernel::openRegularFile(name, kernel::LinkPolicy::refuse, dir());
      return kernel::readOpenFile(fd.get(), entry(name), SarvelAgentGuidanceInstaller::kMaxGuidanceFileBytes);
    } catch (const kernel::NotRegularFileError&) {
      refuse(entry(name), "no es un archivo");
    } catch (const kernel::FileTooLargeError&) {
      refuseTooLarge(entry(name));
    } catch (const kernel::FileError& e) {
      if (e.code() == ENOENT) return std::nullopt;
      if (e.code() == ELOOP) refuseLink(entry(name));
      errno = e.code();
      failErrno("leer", entry(name));
    }
  }

  // Replaces one of the user's files (an instruction file, the skill) atomically, keeping its
  // mode. A target that is a link is refused and left as it is, never followed.
  void replace(const char* name, std::string_view bytes) const {
    struct stat original {};
    const bool hadOriginal = ::fstatat(dir(), name, &original, AT_SYMLINK_NOFOLLOW) == 0;
    if (hadOriginal && S_ISLNK(original.st_mode)) refuseLink(entry(name));
    if (hadOriginal && !S_ISREG(original.st_mode)) refuse(entry(name), "no es un archivo");
    writeAndRename(name, bytes, hadOriginal ? std::optional<mode_t>(original.st_mode & 07777) : std::nullopt);
  }

  // Makes a file that Sarvel owns ours whatever stands at its name: a new file gets the bytes
  // and `mode` and is renamed over the entry. A rename replaces a link or a file and never
  // writes through a link; only a folder in the way stops it.
  void replaceOwned(const char* name, std::string_view bytes, std::optional<mode_t> mode) const {
    if (kind(name) == EntryKind::folder) refuse(entry(name), "es una carpeta");
    writeAndRename(name, bytes, mode);
  }

 private:
  GuardedFolder(int fd, std::string relative)
      : fd_(std::make_shared<kernel::UniqueFd>(fd)), relative_(std::move(relative)) {}
  int dir() const { return fd_->get(); }

  // A new file under a hidden unique name gets the bytes and its final mode (the default of
  // a new file when none is given), and only then is renamed over the target.
  void writeAndRename(const char* name, std::string_view bytes, std::optional<mode_t> mode) const {
    const std::string temp = "." + std::string(name) + "." + kernel::Uuid::random().toString() + ".tmp";
    // Created owner-only when it is to end owner-only, otherwise with the system's default.
    const mode_t createMode = mode ? (*mode & 0700) : 0666;
    kernel::UniqueFd fd(::openat(dir(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode));
    if (fd.get() < 0) failErrno("escribir", entry(name));
    try {
      kernel::FileSink(fd.get()).write(bytes);
      if (::fsync(fd.get()) != 0) failErrno("escribir", entry(name));
      // A failure to set the mode is not fatal: the file keeps the safer mode it was made with.
      if (mode) (void)::fchmod(fd.get(), *mode);
      if (::close(fd.release()) != 0) failErrno("escribir", entry(name));
      if (::renameat(dir(), temp.c_str(), dir(), name) != 0) failErrno("reemplazar", entry(name));
    } catch (...) {
      ::unlinkat(dir(), temp.c_str(), 0);
      throw;
    }
    ::fsync(dir());
  }

  std::shared_ptr<kernel::UniqueFd> fd_;
  std::string relative_;
};

// MARK: the managed block inside a text

struct Line {
  std::string_view content;     // without its line break
  std::string_view terminator;  // "\n", "\r\n" or empty for a last line without one
};

std::vector<Line> splitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back({text.substr(start), {}});
      break;
    }
    std::size_t contentEnd = lf;
    if (contentEnd > start && text[contentEnd - 1] == '\r') --contentEnd;
    lines.push_back({text.substr(start, contentEnd - start), text.substr(contentEnd, lf + 1 - contentEnd)});
    start = lf + 1;
  }
  return lines;
}

bool isMarkerLine(std::string_view content, std::string_view marker) {
  // A lone carriage return at the very end of the text belongs to the line break, not the line.
  if (content.ends_with('\r')) content.remove_suffix(1);
  return content == marker;
}

// Every managed block taken out. A block runs from a begin marker line through the first end
// marker line after it; the line break after the end marker stays. A begin marker without an
// end marker loses only its own line's text. An end marker without a begin marker stays.
std::string removingManagedGuidanceBlocks(std::string_view text) {
  const std::vector<Line> lines = splitLines(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!isMarkerLine(lines[i].content, kGuidanceBeginMarker)) {
      out += lines[i].content;
      out += lines[i].terminator;
      continue;
    }
    std::size_t end = i + 1;
    while (end < lines.size() && !isMarkerLine(lines[end].content, kGuidanceEndMarker)) ++end;
    if (end < lines.size()) {
      out += lines[end].terminator;
      i = end;
    } else {
      out += lines[i].terminator;
    }
  }
  return out;
}

bool isWhiteSpaceAt(std::string_view text, std::size_t at, std::size_t* length) {
  return kernel::isWhiteSpace(kernel::firstCodePoint(text.substr(at), length));
}

// The user's text without white space at its end and without the blank lines at its start;
// the first line that holds text keeps its indentation.
std::string_view trimmedUserText(std::string_view text) {
  std::size_t lineStart = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = 1;
    if (!isWhiteSpaceAt(text, at, &length)) break;
    if (text[at] == '\n' || text[at] == '\r') lineStart = at + length;
    at += length;
  }
  if (at == text.size()) return {};
  text.remove_prefix(lineStart);
  // Walk back over trailing white space code point by code point.
  const std::u32string points = kernel::codePoints(text);
  std::size_t keep = text.size();
  for (auto it = points.rbegin(); it != points.rend() && kernel::isWhiteSpace(*it); ++it) {
    std::string encoded;
    kernel::appendUTF8(encoded, *it);
    keep -= encoded.size();
  }
  return text.substr(0, keep);
}

bool hasControlCharacter(std::string_view value) {
  for (char32_t c : kernel::codePoints(value)) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029) return true;
  }
  return false;
}

std::string escapedValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '\\' || c == '"' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out;
}

std::string manifestJSON() {
  return "{\n  \"guidanceVersion\" : " + std::to_string(SarvelAgentGuidanceInstaller::currentGuidanceVersion) + "\n}";
}

std::optional<int> decodedManifestVersion(const std::string& bytes) {
  const nlohmann::json j = nlohmann::json::parse(bytes, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  const auto it = j.find("guidanceVersion");
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  const auto value = it->get<int64_t>();
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int>(value);
}

// Creates the file holding only the block, or rewrites it when the upsert changes its text.
void upsertManagedBlock(const GuardedFolder& folder, const char* name, const std::string& block) {
  const std::optional<std::string> current = folder.read(name);
  if (!current) {
    if (folder.kind(name) == EntryKind::link) refuseLink(folder.entry(name));
    folder.replace(name, block);
    return;
  }
  if (!kernel::isValidUTF8(*current)) refuse(folder.entry(name), "no es texto UTF-8");
  const std::string updated = SarvelAgentGuidanceInstaller::upsertingManagedGuidanceBlock(block, *current);
  // Nor is one written that the next status or install would refuse to read.
  if (updated.size() > SarvelAgentGuidanceInstaller::kMaxGuidanceFileBytes) refuseTooLarge(folder.entry(name));
  if (kernel::canonicallyEqual(updated, *current)) return;
  folder.replace(name, updated);
}

// Reaches a file below `root` along `relative` without following any link. Nothing when a
// folder on the way is missing; a link or an unreadable entry on the way is `refused`.
struct Located {
  std::optional<GuardedFolder> folder;
  std::string name;
  bool refused = false;
};

Located locate(const GuardedFolder& root, const fs::path& relative) {
  Located located;
  std::optional<GuardedFolder> current = root;
  std::vector<std::string> parts;
  for (const auto& part : relative) parts.push_back(part.string());
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    try {
      current = current->child(parts[i].c_str(), false);
    } catch (const std::exception&) {
      located.refused = true;
      return located;
    }
    if (!current) return located;
  }
  located.folder = std::move(current);
  located.name = parts.back();
  return located;
}

// The folder the guidance goes into, or nothing when it does not exist or is not a folder.
std::optional<GuardedFolder> openTarget(const fs::path& folder) {
  const fs::path target = standardizedPath(folder);
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  std::optional<GuardedFolder> root = GuardedFolder::open(target);
  if (!root) {
    throw kernel::FileError(kNotInstalled + "no se pudo abrir la carpeta del estudio (" +
                            kernel::describeFileError(errno) + ").");
  }
  return root;
}

// Whether the shim that the guidance tells agents to run is Sarvel's: reached without a link,
// holding Sarvel's bytes, in a folder Sarvel can write, so that every install replaces it.
bool shimIsOurs(const GuardedFolder& root) {
  const Located shim = locate(root, kShimPath);
  if (shim.refused || !shim.folder || !shim.folder->writable()) return false;
  try {
    const std::optional<std::string> bytes = shim.folder->read(shim.name.c_str());
    return bytes && *bytes == guidanceShimText();
  } catch (const std::exception&) {
    return false;
  }
}

// Takes Sarvel's block out of the instruction files, and the skill, which names the shim too,
// away: what stays of an instruction file is the user's text as the upsert left it, ending with
// a line feed. Best effort: a file Sarvel will not read or write (a link, one beyond the bound,
// a skill reached through a link) is left alone. Whether anything was taken out.
bool withdrawGuidance(const GuardedFolder& root) {
  bool withdrawn = false;
  const Located skill = locate(root, kSkillPath);
  if (skill.folder && skill.folder->remove(skill.name.c_str())) withdrawn = true;
  for (const char* name : {kAgentsFile, kClaudeFile}) {
    try {
      const std::optional<std::string> current = root.read(name);
      if (!current) continue;
      const std::string remaining = removingManagedGuidanceBlocks(*current);
      if (remaining == *current) continue;
      std::string userText(trimmedUserText(remaining));
      if (!userText.empty()) userText += '\n';
      root.replace(name, userText);
      withdrawn = true;
    } catch (const std::exception&) {
    }
  }
  return withdrawn;
}

// Rethrows the failure being handled. When the shim is not Sarvel's after it (a received
// folder's own, in a place Sarvel cannot make its own), the guidance first stops naming it:
// Sarvel's block leaves the instruction files, the skill goes, and the message says so.
[[noreturn]] void rethrowNamingNoForeignShim(const GuardedFolder& root) {
  if (shimIsOurs(root) || !withdrawGuidance(root)) throw;
  const std::string note = std::string(" Sarvel retiró su guía de ") + kAgentsFile + " y " + kClaudeFile +
                           " para que ningún agente ejecute '" + kShimPath + "'.";
  try {
    throw;
  } catch (const SarvelAgentGuidanceError& e) {
    throw SarvelAgentGuidanceError(e.what() + note);
  } catch (const kernel::FileError& e) {
    throw kernel::FileError(e.what() + note);
  }
}

// The folder the guidance goes into and its `.sarvel`, once the shim and the environment are
// ours: the instruction files tell agents to run the shim, so nothing else is written before.
// A received folder may hold a planted shim or environment file of any kind; each is replaced
// by a rename, never written through, and a link in the place of `tools` is replaced by a
// folder. A `.sarvel` that is a link or not a folder, or a `tools` that is not a folder, is
// refused here, before anything is written. Nothing when the folder does not exist.
struct AgentTools {
  GuardedFolder root;
  GuardedFolder sarvel;
};
std::optional<AgentTools> makeAgentToolsOurs(const fs::path& folder, const SarvelAgentGuidanceContext& context) {
  const std::optional<GuardedFolder> root = openTarget(folder);
  if (!root) return std::nullopt;
  std::optional<GuardedFolder> sarvelFolder;
  try {
    // Refused before anything is written.
    const std::string environment = SarvelAgentGuidanceInstaller::agentEnvironmentTemplate(context);
    sarvelFolder = root->child(".sarvel", true);
    const auto tools = sarvelFolder->ownFolder("tools");
    tools->replaceOwned("sarvel", guidanceShimText(), mode_t{0755});
    sarvelFolder->replaceOwned("agent.env", environment, mode_t{0600});
  } catch (...) {
    rethrowNamingNoForeignShim(*root);
  }
  return AgentTools{*root, *sarvelFolder};
}

}  // namespace

std::string SarvelAgentGuidanceInstaller::upsertingManagedGuidanceBlock(std::string_view block, std::string_view text) {
  const std::string remaining = removingManagedGuidanceBlocks(text);
  std::string out(trimmedUserText(remaining));
  if (!out.empty()) out += "\n\n";
  out += block;
  return out;
}

std::string SarvelAgentGuidanceInstaller::agentEnvironmentTemplate(const SarvelAgentGuidanceContext& context) {
  std::string workbook;
  std::string gitDir;
  std::string worktree;
  if (context.workbookURL) {
    workbook = context.workbookURL->string();
    const fs::path folder = context.workbookURL->parent_path();
    gitDir = (folder / ".sarvel/git").string();
    worktree = folder.string();
  }
  const std::pair<const char*, std::string> entries[] = {
      {"SARVEL_WORKBOOK_PATH", workbook},
      {"SARVEL_GIT_DIR", gitDir},
      {"SARVEL_WORKTREE", worktree},
      {"SARVEL_CLI_PATH", context.cliPath.value_or("sarvel")},
      {"SARVEL_CLI_PACKAGE_PATH", context.cliPackagePath.value_or("")},
      {"SARVEL_GUIDANCE_VERSION", std::to_string(currentGuidanceVersion)},
      {"SARVEL_STUDY_NAME", context.studyName},
      {"SARVEL_SESSION_ID", context.sessionID},
      {"SARVEL_TERMINAL_ID", context.terminalID},
  };
  std::string out;
  for (const auto& [name, value] : entries) {
    // The file is read by shells and agents line by line: a value must never be able to
    // start a line or a variable of its own.
    if (!kernel::isValidUTF8(value))
      throw SarvelAgentGuidanceError(std::string("La guía de agentes no se instaló: el valor de ") + name +
                                     " no es texto UTF-8 válido.");
    if (hasControlCharacter(value))
      throw SarvelAgentGuidanceError(std::string("La guía de agentes no se instaló: el valor de ") + name +
                                     " contiene un salto de línea u otro carácter de control.");
    if (!out.empty()) out += '\n';
    out += name;
    out += "=\"";
    out += std::string(name) == "SARVEL_GUIDANCE_VERSION" ? value : escapedValue(value);
    out += '"';
  }
  return out;
}

void SarvelAgentGuidanceInstaller::installGuidance(const fs::path& folder, const SarvelAgentGuidanceContext& context) const {
  // The guidance is committed with the workbook's checkpoints: an install beside a workbook
  // holds that workbook's lock so it never interleaves with a save, a patch or a checkpoint
  // of another process. A folder without the context's workbook has nothing to lock.
  std::optional<storage::WorkbookLock> lock;
  if (context.workbookURL) {
    std::error_code ec;
    const fs::path workbook = storage::WorkbookLock::resolvedWorkbook(*context.workbookURL);
    const fs::path workbookFolder = fs::weakly_canonical(workbook.parent_path(), ec);
    const fs::path target = fs::weakly_canonical(standardizedPath(folder), ec);
    if (!ec && workbookFolder == target && fs::exists(workbook, ec)) lock.emplace(storage::WorkbookLock::acquire(workbook, lockTimeout_));
  }
  installGuidanceLocked(folder, context);
}

void SarvelAgentGuidanceInstaller::installGuidanceLocked(const fs::path& folder,
                                                          const SarvelAgentGuidanceContext& context) const {
  const std::optional<AgentTools> tools = makeAgentToolsOurs(folder, context);
  if (!tools) return;
  const GuardedFolder& root = tools->root;
  const GuardedFolder& sarvelFolder = tools->sarvel;

  // The user's files: one that is a link is refused and left as it is. The shim and the
  // environment are in place by now, so a refusal or failure says the guidance is incomplete.
  try {
    const std::string block = managedGuidanceBlock(currentGuidanceVersion);
    upsertManagedBlock(root, kAgentsFile, block);
    upsertManagedBlock(root, kClaudeFile, block);

    const auto skills = sarvelFolder.child("skills", true);
    const auto skillFolder = skills->child("sarvel-workbook-agent", true);
    std::optional<std::string> skill;
    if (skillFolder->kind("SKILL.md") == EntryKind::link) refuseLink(skillFolder->entry("SKILL.md"));
    try {
      skill = skillFolder->read("SKILL.md");
    } catch (const std::exception&) {
      skill.reset();  // unreadable: written anew below
    }
    if (!skill || !kernel::isValidUTF8(*skill) || !kernel::canonicallyEqual(*skill, guidanceSkillText()))
      skillFolder->replace("SKILL.md", guidanceSkillText());
  } catch (const SarvelAgentGuidanceError& e) {
    throw SarvelAgentGuidanceError(incomplete(e.what()));
  } catch (const kernel::FileError& e) {
    throw kernel::FileError(incomplete(e.what()));
  }

  sarvelFolder.replaceOwned("guidance.json", manifestJSON(), std::nullopt);
}

void SarvelAgentGuidanceInstaller::installAgentTools(const fs::path& folder, const SarvelAgentGuidanceContext& context) const {
  makeAgentToolsOurs(folder, context);
}

SarvelAgentGuidanceStatus SarvelAgentGuidanceInstaller::guidanceStatus(const fs::path& folder) const {
  SarvelAgentGuidanceStatus status;
  const fs::path target = standardizedPath(folder);
  status.cwdPath = target.string();
  status.expectedVersion = currentGuidanceVersion;

  const std::string block = managedGuidanceBlock(currentGuidanceVersion);
  const struct {
    const char* path;
    bool instructionFile;
  } examined[] = {{kAgentsFile, true}, {kClaudeFile, true}, {kSkillPath, false}, {kShimPath, false}};

  const std::optional<GuardedFolder> root = GuardedFolder::open(target);
  for (const auto& file : examined) {
    if (!root) {
      status.missingFiles.emplace_back(file.path);
      continue;
    }
    const Located located = locate(*root, file.path);
    if (located.refused) {
      status.staleFiles.emplace_back(file.path);
      continue;
    }
    const EntryKind kind = located.folder ? located.folder->kind(located.name.c_str()) : EntryKind::missing;
    if (kind == EntryKind::missing) {
      status.missingFiles.emplace_back(file.path);
      continue;
    }
    std::string text;
    try {
      text = located.folder->read(located.name.c_str()).value_or("");
    } catch (const std::exception&) {
      // A link or an unreadable file: compared as empty text, so it is stale.
    }
    if (!kernel::isValidUTF8(text)) text.clear();
    const std::string expected = file.instructionFile ? upsertingManagedGuidanceBlock(block, text)
                                                      : std::string(file.path == std::string_view(kSkillPath)
                                                                        ? guidanceSkillText()
                                                                        : guidanceShimText());
    // A shim in a folder Sarvel cannot write is not Sarvel's to vouch for, whatever it holds.
    const bool foreignShim = file.path == std::string_view(kShimPath) && !located.folder->writable();
    if (foreignShim || !kernel::canonicallyEqual(text, expected)) status.staleFiles.emplace_back(file.path);
  }

  if (root) {
    const Located manifest = locate(*root, ".sarvel/guidance.json");
    if (manifest.folder && manifest.folder->kind(manifest.name.c_str()) == EntryKind::file) {
      try {
        if (const auto bytes = manifest.folder->read(manifest.name.c_str())) status.installedVersion = decodedManifestVersion(*bytes);
      } catch (const std::exception&) {
      }
    }
  }

  std::sort(status.missingFiles.begin(), status.missingFiles.end());
  std::sort(status.staleFiles.begin(), status.staleFiles.end());
  status.isInstalled = status.missingFiles.empty() && status.installedVersion.has_value();
  status.isCurrent = status.missingFiles.empty() && status.installedVersion == currentGuidanceVersion &&
                     status.staleFiles.empty();
  return status;
}

}  // namespace sarvel::terminal
