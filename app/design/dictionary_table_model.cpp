/*
 * Presents a flat list of VariableDef rows as a seven-column table for Qt views. setRows replaces
 * the rows and the list of repeated names in one model reset. data derives each cell from the
 * row's variable, asking DictionaryViewModel for the frequency and catalog/range texts and Theme
 * for colours and fonts. Every cell answers Qt::UserRole with the variable's name, which is how a
 * view maps a selected row back to its variable.
 */
#include "app/design/dictionary_table_model.h"

#include <QApplication>
#include <QPalette>
#include <algorithm>

#include "app/platform/plain_text.h"
#include "app/platform/symbol_icon.h"
#include "app/design/dictionary_view_model.h"
#include "app/platform/theme.h"

namespace sarvel::app {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// checkbox falls out of the switch to the final return, so every enum value yields a symbol name.
std::string_view typeSymbol(domain::FieldType type) {
  switch (type) {
    case domain::FieldType::dropdown: return "chevron.down.square";
    case domain::FieldType::radio: return "smallcircle.filled.circle";
    case domain::FieldType::numeric: return "number";
    case domain::FieldType::date: return "calendar";
    case domain::FieldType::text: return "text.alignleft";
    case domain::FieldType::calc: return "function";
    case domain::FieldType::checkbox: break;
  }
  return "checkmark.square";
}

}  // namespace

void DictionaryTableModel::setRows(std::vector<domain::VariableDef> rows, std::vector<kernel::Text> duplicateNames) {
  // A full reset rather than per-row signals, so attached views drop their selection and must
  // restore it afterwards.
  beginResetModel();
  rows_ = std::move(rows);
  duplicates_ = std::move(duplicateNames);
  endResetModel();
}

bool DictionaryTableModel::isDuplicate(const kernel::Text& name) const {
  return std::find(duplicates_.begin(), duplicates_.end(), name) != duplicates_.end();
}

int DictionaryTableModel::rowOf(const kernel::Text& name) const {
  // The first row with that name wins: with rows named a, b, a, rowOf(a) is 0.
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].variableName == name) return static_cast<int>(i);
  return -1;
}

int DictionaryTableModel::rowCount(const QModelIndex& parent) const {
  // A valid parent asks for children, which this flat table never has.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DictionaryTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant DictionaryTableModel::data(const QModelIndex& index, int role) const {
  // Rows past the end give an empty value, so an index kept from before a reset never reads out of
  // range.
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const domain::VariableDef& v = rows_[static_cast<std::size_t>(index.row())];
  // Answered before the column switch, so the name comes back from any column of the row.
  if (role == Qt::UserRole) return q(v.variableName.str());
  const auto cadence = DictionaryViewModel::frequencyCell(v);
  switch (index.column()) {
    case variable:
      if (role == Qt::DisplayRole) return shownText(v.variableName);
      if (role == Qt::FontRole) return Theme::monospacedFont(12);
      // For names that are not repeated, only the text and font above apply; every warning role
      // below falls to the empty value.
      if (!isDuplicate(v.variableName)) break;
      if (role == Qt::DecorationRole) {
        return QIcon(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 16, Theme::color(ThemeColor::danger)));
      }
      if (role == Qt::ForegroundRole) return Theme::color(ThemeColor::danger);
      if (role == Qt::ToolTipRole) {
        // The name is the workbook's: shown as written, never as markup.
        return plainToolTip(QStringLiteral("Hay más de una variable llamada ") + q(v.variableName.str()) +
                            QStringLiteral(": no se podrá guardar hasta que cada variable tenga un nombre único."));
      }
      if (role == Qt::AccessibleDescriptionRole) return QStringLiteral("Nombre repetido");
      break;
    case label:
      if (role == Qt::DisplayRole) return shownText(v.fieldLabel);
      break;
    case domain:
      if (role == Qt::DisplayRole) return v.domain.empty() ? QStringLiteral("-") : shownText(v.domain);
      if (role == Qt::ForegroundRole) return Theme::color(ThemeColor::ink2);
      break;
    case type:
      if (role == Qt::DisplayRole) return q(std::string(domain::rawValue(v.fieldType)));
      // Drawn in the cell's ink, so the symbol follows the light and dark themes like the text.
      if (role == Qt::DecorationRole) {
        // typeSymbol returns string literals, so data() points at a terminated string that
        // fromLatin1 can read.
        return QIcon(SymbolIcon::pixmap(QString::fromLatin1(typeSymbol(v.fieldType).data()), 16, Theme::color(ThemeColor::ink1)));
      }
      break;
    case frequency:
      if (role == Qt::DisplayRole) {
        // The ForegroundRole branch below colours each cadence differently: accent for
        // longitudinal, secondary ink for basal, faint ink for none.
        switch (cadence) {
          case DictionaryViewModel::FrequencyCell::longitudinal: return QStringLiteral("Longitudinal");
          case DictionaryViewModel::FrequencyCell::basal: return QStringLiteral("Basal");
          case DictionaryViewModel::FrequencyCell::none: return QStringLiteral("-");
        }
      }
      if (role == Qt::ForegroundRole) {
        switch (cadence) {
          case DictionaryViewModel::FrequencyCell::longitudinal: return Theme::color(ThemeColor::accent);
          case DictionaryViewModel::FrequencyCell::basal: return Theme::color(ThemeColor::ink2);
          case DictionaryViewModel::FrequencyCell::none: return Theme::color(ThemeColor::ink3);
        }
      }
      break;
    case catalogOrRange:
      if (role == Qt::DisplayRole) return shownText(DictionaryViewModel::catalogOrRange(v));
      if (role == Qt::ForegroundRole) return Theme::color(ThemeColor::ink2);
      break;
    case identifier:
      // Rows that are not identifiers leave this column empty in every role.
      if (!v.isIdentifier) break;
      if (role == Qt::DecorationRole) return QIcon(SymbolIcon::pixmap(QStringLiteral("person.text.rectangle.fill"), 16, Theme::systemColor(SystemColor::orange)));
      if (role == Qt::ToolTipRole) return QStringLiteral("Variable marcada como identificador");
      if (role == Qt::AccessibleTextRole) return QStringLiteral("Identificador");
      break;
    default: break;
  }
  return {};
}

QVariant DictionaryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Vertical headers and roles other than display text fall back to the base class's defaults.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  switch (section) {
    case variable: return QStringLiteral("Variable");
    case label: return QStringLiteral("Etiqueta");
    case domain: return QStringLiteral("Dominio");
    case type: return QStringLiteral("Tipo");
    case frequency: return QStringLiteral("Frecuencia");
    case catalogOrRange: return QStringLiteral("Catálogo / rango");
    case identifier: return QStringLiteral("Identifier");
    default: break;
  }
  return {};
}

}  // namespace sarvel::app
