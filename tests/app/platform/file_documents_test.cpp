/*
 * Checks the file wrappers. XLSXDocument keeps a regular file's bytes as they are, without
 * checking the workbook format. It refuses a folder or a named pipe with a format message, and
 * reports a missing file or folder with the system's reason in Spanish. CSVDocument decodes only
 * valid UTF-8, keeping nothing from invalid input, and writes UTF-8 with no byte-order mark. Files
 * are written into a QTemporaryDir that removes them when each test ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <fstream>

#include "app/platform/csv_document.h"
#include "app/platform/xlsx_document.h"

namespace sarvel::app {
namespace {

// Writes in binary mode so no byte is translated. The temporary stream is closed at the end of the
// statement, before the path is handed back to be read.
std::filesystem::path write(const QTemporaryDir& dir, const char* name, const std::string& bytes) {
  const std::filesystem::path path = std::filesystem::path(dir.path().toStdString()) / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(XLSXDocument, HoldsTheBytesOfARegularFileUnchecked) {
  QTemporaryDir dir;
  // The length is given explicitly so the embedded NUL and the bytes after it are kept in the
  // string.
  const std::string zipLike("PK\x03\x04\x00\xff binary", 14);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {{"empty.xlsx", ""}, {"zip.xlsx", zipLike}, {"text.xlsx", "not a workbook"}};
  for (const Case& c : cases) {
    const XLSXDocument document = XLSXDocument::read(write(dir, c.name, c.bytes));
    EXPECT_EQ(document.data(), c.bytes) << c.name;
    EXPECT_EQ(document.fileContents(), c.bytes) << c.name;
  }
  EXPECT_EQ(XLSXDocument::readableContentTypes(), QStringList{"org.openxmlformats.spreadsheetml.sheet"});
  // Both calls return the same address, so the list is one stored object rather than a new one
  // built per call.
  EXPECT_EQ(&XLSXDocument::readableContentTypes(), &XLSXDocument::readableContentTypes());
}

TEST(XLSXDocument, WhatIsNotARegularFileIsRefusedAsNotInTheRightFormat) {
  QTemporaryDir dir;
  // A folder and a named pipe both end in .xlsx, and neither is a regular file.
  const std::filesystem::path folder = std::filesystem::path(dir.path().toStdString()) / "x.xlsx";
  std::filesystem::create_directory(folder);
  const std::filesystem::path fifo = std::filesystem::path(dir.path().toStdString()) / "pipe.xlsx";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::filesystem::path path;
    std::string message;
  };
  const Case cases[] = {
      {folder, "No se pudo abrir el archivo «x.xlsx» porque no tiene el formato correcto."},
      {fifo, "No se pudo abrir el archivo «pipe.xlsx» porque no tiene el formato correcto."},
  };
  for (const Case& c : cases) {
    try {
      XLSXDocument::read(c.path);
      ADD_FAILURE() << c.path << " was accepted";
    } catch (const XLSXDocumentReadError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  // The system's reason reads in the sentence's language.
  const std::pair<std::filesystem::path, std::string> missing[] = {
      {std::filesystem::path(dir.path().toStdString()) / "nada.xlsx",
       "No se pudo abrir el archivo «nada.xlsx»: el archivo o la carpeta no existe."},
      {std::filesystem::path(dir.path().toStdString()) / "nada" / "Registro.xlsx",
       "No se pudo abrir el archivo «Registro.xlsx»: el archivo o la carpeta no existe."},
  };
  // A missing file and a missing parent folder give the same reason, and the message names only
  // the file, not its folder.
  for (const auto& [path, message] : missing) {
    try {
      XLSXDocument::read(path);
      ADD_FAILURE() << path << " was accepted";
    } catch (const XLSXDocumentReadError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
}

TEST(CSVDocument, ReadsUtf8OrNothingAndWritesWithoutByteOrderMark) {
  struct Case {
    std::string bytes;
    std::string content;
  };
  // Latin-1 "é" and a truncated two-byte sequence both give empty content, so invalid input is
  // dropped whole rather than partly decoded.
  const Case cases[] = {
      {"", ""},
      {"Variable,Etiqueta\nedad,\"Edad (años)\"\n", "Variable,Etiqueta\nedad,\"Edad (años)\"\n"},
      {std::string("caf\xe9,ok\n"), ""},        // Latin-1, not UTF-8
      {std::string("\xc3\x28", 2), ""},          // broken sequence
  };
  for (const Case& c : cases) EXPECT_EQ(CSVDocument::fromFileContents(c.bytes).content(), c.content);

  // Accented text is written as plain UTF-8 bytes with no leading mark, and reading those bytes
  // back gives the same content.
  const CSVDocument accented(std::string("diagnóstico,sí\n"));
  EXPECT_EQ(accented.fileContents(), std::string("diagn\xc3\xb3stico,s\xc3\xad\n"));
  EXPECT_EQ(CSVDocument::fromFileContents(accented.fileContents()).content(), accented.content());
  // An empty document writes zero bytes, so no mark is added even when there is nothing else.
  EXPECT_TRUE(CSVDocument().fileContents().empty());
  EXPECT_EQ(CSVDocument::writableContentTypes(), QStringList{"public.comma-separated-values-text"});
}

}  // namespace
}  // namespace sarvel::app
