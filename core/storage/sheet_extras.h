#pragma once
// What a managed sheet holds besides its cells' values, which a save does not keep: a save
// writes the three managed sheets anew with their values only. A researcher put these there
// (notes, links, a chart, data validation, ...), so they are said before a save drops them:
// when the app opens the workbook, and by the tool's patch. Column widths, cell styles and
// the view's selection and zoom are left unsaid: every sheet has them, and the README says
// that the managed sheets are rewritten with plain values. So are headers and footers: a
// spreadsheet program writes its own into every sheet it saves.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/table_references.h"

namespace sarvel::storage {

class XlsxPackage;

class SheetExtras {
 public:
  std::string sheet;
  std::size_t formulas = 0;            // cells holding a formula (the save keeps their value)
  std::size_t notes = 0;               // cell notes (comments)
  std::size_t hyperlinks = 0;
  std::size_t charts = 0;              // drawing objects anchored on the sheet, by kind
  std::size_t pictures = 0;
  std::size_t shapes = 0;
  std::size_t embeddedObjects = 0;
  std::size_t sparklines = 0;
  std::size_t tables = 0;
  std::size_t pivotTables = 0;
  std::size_t formControls = 0;
  std::size_t validations = 0;         // data-validation rules
  std::size_t conditionalFormats = 0;  // conditionally formatted ranges
  std::size_t mergedRanges = 0;
  std::size_t hiddenRows = 0;          // they show again after a save
  std::size_t hiddenColumns = 0;
  bool autoFilter = false;
  bool frozenPanes = false;
  bool backgroundPicture = false;
  bool tabColour = false;
  bool protection = false;
  bool printSetup = false;  // page breaks, landscape, a scale, fitting to pages, printed grid or headings
  bool codeName = false;    // the name the workbook's macros know the sheet by (macro-enabled workbooks only)

  // What names the sheet's tables from elsewhere in the workbook, and names nothing once a save
  // dropped them.
  TableReferences tableReferences;

  bool empty() const;
  // "PACIENTES_WIDE tiene elementos que Sarvel no conserva al guardar: 2 fórmulas (quedan sus
  // valores), 1 nota y los paneles inmovilizados."
  std::string spanish() const;
  // After a save: "the save dropped from PACIENTES_WIDE what Sarvel does not keep there: 2
  // formulas (their values stay), 1 note and the frozen panes; the backup holds the sheet as it was"
  std::string english() const;
  // "La tabla Pacientes de PACIENTES_WIDE se nombra también en 2 fórmulas de RESUMEN y el nombre
  // definido Total: tras guardar no nombrarán nada (las fórmulas mostrarán un error, Err:508 en
  // LibreOffice)."; empty when nothing names the sheet's tables.
  std::string spanishTableReferences() const;
  // After a save: "the save dropped table Pacientes of PACIENTES_WIDE, which 2 formulas on
  // RESUMEN and the defined name Total still name: they now name nothing (formulas show an
  // error, Err:508 in LibreOffice)"; empty when nothing names the sheet's tables.
  std::string englishTableReferences() const;

  // The managed sheets of the workbook that hold any, in the order DICCIONARIO, CATALOGOS,
  // PACIENTES_WIDE. Streams each sheet and the notes, drawings and tables it refers to, and
  // where the sheet's tables are named elsewhere (TableReferences). Throws what
  // reading the workbook throws (XlsxError, ZipError); parts it refers to that cannot be read
  // count nothing.
  static std::vector<SheetExtras> read(const std::filesystem::path& workbook);
  // The same of a package already open: it reads the file it opened, whatever is renamed
  // into the workbook's place meanwhile.
  static std::vector<SheetExtras> read(const XlsxPackage& package);
};

}  // namespace sarvel::storage
