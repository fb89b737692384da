/*
 * Helpers for storage save tests that build small OOXML packages in memory and read saved archives
 * back. Lists of PackageEntry go to writePackage, which writes them through ZipArchiveWriter.
 * worksheet, workbookPart and relsPart produce the XML parts that studyPackage assembles into a
 * minimal workbook, and entriesOf reads any archive back into SavedEntry records.
 * writeFeaturesNamingTheirTable uses both directions: it reads a fixture, edits two of its parts
 * and writes the result. openpyxlCells checks a file with an external Python reader through run,
 * while ScopedTimeZone and fixedTime pin the time inputs a test depends on.
 */
#pragma once
// Small packages built in the tests, and what a saved package holds.
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/domain/study.h"
#include "core/kernel/files.h"
#include "core/storage/zip_archive.h"

namespace sarvel::storage::testing {

namespace fs = std::filesystem;

// XML declaration prefixed to every part these helpers build.
inline const std::string kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// One archive member to write; a path ending in '/' becomes a directory entry, and its content is
// then ignored.
struct PackageEntry {
  std::string path;
  std::string content;
};

// Members are written in the given order, and every one gets the same fixed modification time, so
// timestamps do not vary between runs; finish() is called once, after the last member.
inline void writePackage(const fs::path& file, const std::vector<PackageEntry>& entries) {
  ZipArchiveWriter writer(file);
  for (const auto& e : entries) {
    // The empty check keeps back() from being called on an empty path.
    if (!e.path.empty() && e.path.back() == '/') {
      writer.addDirectory(e.path, 1700000000);
    } else {
      writer.addFile(e.path, e.content, 1700000000);
    }
  }
  writer.finish();
}

// An empty worksheet by default; `rows` is spliced into sheetData unchanged, so it must already be
// escaped XML.
inline std::string worksheet(const std::string& rows = "") {
  return kDeclaration + R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
         rows + "</sheetData></worksheet>";
}

// A workbook part naming `sheets` (name, relationship id) and a relationships part mapping
// ids to targets.
inline std::string workbookPart(const std::vector<std::pair<std::string, std::string>>& sheets,
                                const std::string& prefix = "") {
  // With a prefix such as "x:", elements become <x:workbook> and the namespace is declared as
  // xmlns:x, because substr drops the trailing colon; with no prefix the namespace is the default
  // one.
  std::string xml = kDeclaration + "<" + prefix + "workbook xmlns" + (prefix.empty() ? "" : ":" + prefix.substr(0, prefix.size() - 1)) +
                    R"(="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><)" +
                    prefix + "sheets>";
  // sheetId counts from 1 in list order, independently of the relationship id.
  int i = 1;
  for (const auto& [name, id] : sheets) {
    xml += "<" + prefix + R"(sheet name=")" + name + R"(" sheetId=")" + std::to_string(i++) + R"(" r:id=")" + id + R"("/>)";
  }
  return xml + "</" + prefix + "sheets></" + prefix + "workbook>";
}

// Every relationship is typed as a worksheet, and targets are written verbatim, so relative ones
// resolve against the folder of the workbook part.
inline std::string relsPart(const std::vector<std::pair<std::string, std::string>>& targets) {
  std::string xml = kDeclaration + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (const auto& [id, target] : targets) {
    xml += R"(<Relationship Id=")" + id +
           R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target=")" +
           target + R"("/>)";
  }
  return xml + "</Relationships>";
}

// A stored study workbook with the given sheets, sheet i at xl/worksheets/sheet<i>.xml.
inline std::vector<PackageEntry> studyPackage(const std::vector<std::string>& sheetNames) {
  // For {"A","B"} this yields sheets (A,rId1),(B,rId2) and targets (rId1,
  // worksheets/sheet1.xml),(rId2, worksheets/sheet2.xml).
  std::vector<std::pair<std::string, std::string>> sheets;
  std::vector<std::pair<std::string, std::string>> targets;
  for (std::size_t i = 0; i < sheetNames.size(); ++i) {
    const std::string id = "rId" + std::to_string(i + 1);
    sheets.emplace_back(sheetNames[i], id);
    targets.emplace_back(id, "worksheets/sheet" + std::to_string(i + 1) + ".xml");
  }
  // Four fixed parts: content types, the root relationship pointing at xl/workbook.xml, the
  // workbook and its relationships; n sheets give 4 + n entries in all.
  std::vector<PackageEntry> entries{
      {"[Content_Types].xml", kDeclaration + "<Types/>"},
      {"_rels/.rels",
       kDeclaration + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/)"
                      R"(relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
      {"xl/workbook.xml", workbookPart(sheets)},
      {"xl/_rels/workbook.xml.rels", relsPart(targets)},
  };
  // Each sheet gets an empty worksheet at the path its relationship targets, under the same
  // 1-based number.
  for (std::size_t i = 0; i < sheetNames.size(); ++i) {
    entries.push_back({"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", worksheet()});
  }
  return entries;
}

// One member of a saved archive: method is the compression method as the archive reports it, and
// content stays empty for directories.
struct SavedEntry {
  std::string path;
  ZipEntryKind kind;
  uint16_t method;
  std::string content;
};

// Members come in the order the archive lists them; only file entries are read with readAll, and
// directories get empty content.
inline std::vector<SavedEntry> entriesOf(const fs::path& file) {
  ZipArchive archive(file);
  std::vector<SavedEntry> out;
  for (const auto& e : archive.entries()) {
    out.push_back({e.path, e.kind, e.compressionMethod, e.kind == ZipEntryKind::file ? archive.readAll(e) : ""});
  }
  return out;
}

// Every file in a folder, by name.
inline std::vector<std::string> folderListing(const fs::path& folder) {
  std::vector<std::string> names;
  // The listing is not recursive and includes directories alongside files; sorting removes the
  // iteration order, which the filesystem leaves unspecified.
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Sets the process's time zone for the life of the value.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    // The previous TZ is kept only if it was set, so the destructor can either restore it or unset
    // the variable again; tzset then makes the C time functions reread TZ.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // Puts TZ back as it was and calls tzset again, so code running afterwards sees the original
  // zone.
  ~ScopedTimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  // Holds no value when TZ was not set at construction.
  std::optional<std::string> old_;
};

// 2026-03-05 14:07:09 UTC, and a clock standing there.
inline std::chrono::system_clock::time_point fixedTime() {
  // Built from whole seconds since the system clock's epoch, so it has no sub-second part.
  return std::chrono::system_clock::time_point(std::chrono::seconds(1772719629));
}

// The fixture features_libreoffice.xlsx, whose PACIENTES_WIDE holds the table Pacientes, with a
// formula of RESUMEN (B4) and the defined name PesoTotal naming that table, written at `file`.
// Returns RESUMEN's part as written.
inline std::string writeFeaturesNamingTheirTable(const fs::path& file) {
  std::vector<PackageEntry> package;
  std::string resumen;
  // Every member of the fixture is copied, directories included; a directory path ending in '/' is
  // written back as a directory by writePackage.
  for (const SavedEntry& entry : entriesOf(fs::path(SARVEL_FIXTURES_DIR) / "save" / "features_libreoffice.xlsx")) {
    std::string content = entry.content;
    // The row goes just before </sheetData>, so it becomes the last row; if the marker were
    // absent, find would return npos and insert would throw std::out_of_range.
    if (entry.path == "xl/worksheets/sheet4.xml") {  // RESUMEN
      content.insert(content.find("</sheetData>"), R"(<row r="4"><c r="B4"><f>SUM(Pacientes[peso])</f><v>236</v></c></row>)");
      resumen = content;
    } else if (entry.path == "xl/workbook.xml") {
      // definedNames goes before calcPr, which is where the SpreadsheetML schema places it.
      content.insert(content.find("<calcPr"),
                     R"(<definedNames><definedName name="PesoTotal">SUM(Pacientes[peso])</definedName></definedNames>)");
    }
    package.push_back({entry.path, content});
  }
  writePackage(file, package);
  // Empty if the fixture has no sheet4 part.
  return resumen;
}

// Debian's interpreter, which has openpyxl (another interpreter may come first on the path).
inline const char* kPython = "/usr/bin/python3";

inline bool openpyxlAvailable() {
  // std::system returns 0 only when the import succeeds; all output is discarded.
  return std::system((std::string(kPython) + " -c 'import openpyxl' >/dev/null 2>&1").c_str()) == 0;
}

// Runs a command and returns its standard output and exit status.
inline std::pair<std::string, int> run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  // A popen failure is reported as exit status -1 with no output.
  if (pipe == nullptr) return {"", -1};
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  // A child ended by a signal rather than by exit also yields -1.
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The workbook as openpyxl, an independent reader, sees it: {"sheets": [names in order],
// "cells": {sheet: {"A1": value, ...}}} with formulas as their text.
inline nlohmann::json openpyxlCells(const fs::path& file) {
  // Empty cells are left out, and default=str turns values JSON cannot hold, such as dates, into
  // their string form.
  const std::string script =
      "import json,sys,openpyxl\n"
      "wb=openpyxl.load_workbook(sys.argv[1])\n"
      "out={'sheets':wb.sheetnames,'cells':{}}\n"
      "for ws in wb:\n"
      "  out['cells'][ws.title]={c.coordinate:c.value for r in ws.iter_rows() for c in r if c.value is not None}\n"
      "print(json.dumps(out,default=str))\n";
  // The process id in the name keeps test processes running at the same time from writing one
  // shared script file.
  const fs::path scriptFile = fs::temp_directory_path() / ("sarvel-openpyxl-" + std::to_string(::getpid()) + ".py");
  {
    std::FILE* f = std::fopen(scriptFile.c_str(), "w");
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  // 2>&1 folds Python's error text into the captured output so a failure carries its reason; the
  // workbook path is single-quoted for the shell.
  const auto [out, status] = run(std::string(kPython) + " " + scriptFile.string() + " '" + file.string() + "' 2>&1");
  fs::remove(scriptFile);
  // On a nonzero exit the caller gets {"error": output} instead of the cell map, so a comparison
  // fails with the reason visible.
  if (status != 0) return nlohmann::json{{"error", out}};
  return nlohmann::json::parse(out);
}

}  // namespace sarvel::storage::testing
