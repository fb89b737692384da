/*
 * Builds each kind of MutationError with its Spanish message. The kind, the name and, for
 * catalogStillReferenced, the referencing variables are kept beside the message, and equality
 * compares those fields rather than the text. missingCodeNotKept takes its wording from
 * missingCodeNotKeptMessage, which can also be called on its own.
 */
#include "core/domain/mutation_error.h"

namespace sarvel::domain {

MutationError MutationError::duplicateVariable(const Text& name) {
  return {Kind::duplicateVariable, name, {}, "Ya existe una variable llamada " + name.str() + "."};
}

MutationError MutationError::unknownVariable(const Text& name) {
  return {Kind::unknownVariable, name, {}, "No existe ninguna variable llamada " + name.str() + "."};
}

MutationError MutationError::duplicateCatalog(const Text& name) {
  return {Kind::duplicateCatalog, name, {}, "Ya existe un catálogo llamado " + name.str() + "."};
}

MutationError MutationError::unknownCatalog(const Text& name) {
  return {Kind::unknownCatalog, name, {}, "No existe ningún catálogo llamado " + name.str() + "."};
}

MutationError MutationError::catalogStillReferenced(const Text& catalog, std::vector<Text> variables) {
  // Joined in the given order with ", ", so {edad, peso} reads "edad, peso".
  std::string joined;
  for (std::size_t i = 0; i < variables.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += variables[i].str();
  }
  // The variables are moved only after joined has been built from them.
  return {Kind::catalogStillReferenced, catalog, std::move(variables),
          "El catálogo " + catalog.str() + " lo referencian: " + joined + "."};
}

MutationError MutationError::deprecatedKeyInUse(const Text& key) {
  return {Kind::deprecatedKeyInUse, key, {}, "Ya existe una variable deprecada con la clave " + key.str() + "."};
}

MutationError MutationError::missingCodeNotKept(const Text& variable, FieldType type, MissingCode code,
                                                const std::string& where) {
  return {Kind::missingCodeNotKept, variable, {}, missingCodeNotKeptMessage(code, where, variable, type)};
}

std::string missingCodeNotKeptMessage(MissingCode code, const std::string& where, const Text& variable,
                                      FieldType type) {
  // The raw code as a signed integer, for example "-77" for refused.
  const std::string number = std::to_string(rawValue(code));
  // A date variable's number cell stays the number it holds; every other type reads it as text.
  const std::string readAs = type == FieldType::date ? "el número " + number : "el texto '" + number + "'";
  // where is inserted right after the number with no separator, so it must begin with a space, as
  // in " de 'peso' en 6M".
  return "El código de dato perdido " + number + where + " se volvería a leer como " + readAs +
         ": la variable '" + variable.str() + "' es de tipo " + std::string(rawValue(type)) +
         ", y solo las de tipo numeric y calc guardan un código de dato perdido.";
}

}  // namespace sarvel::domain
