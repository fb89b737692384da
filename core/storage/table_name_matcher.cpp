#include "core/storage/table_name_matcher.h"

#include <algorithm>

#include "core/kernel/unicode.h"

namespace sarvel::storage {

namespace {

// A table's name has at most 255 characters, each at most four bytes of UTF-8.
constexpr std::size_t kLongestName = 255 * 4;

bool isAsciiLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Characters of a name: letters, digits, "_", ".", "\", "?" and every character beyond ASCII.
bool isNameCharacter(char c) {
  return static_cast<unsigned char>(c) >= 0x80 || isAsciiLetterOrDigit(c) || c == '_' || c == '.' || c == '\\' ||
         c == '?';
}

// Names differing only in letter case are one name.
void fold(std::string_view name, std::string& out) {
  if (!kernel::isAscii(name)) {
    out = kernel::caseFolded(name);
    return;
  }
  out.assign(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

}  // namespace

TableNameMatcher::TableNameMatcher(const std::vector<std::string>& tables) {
  std::string key;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    fold(tables[i], key);
    keys_.emplace(key, i);
  }
}

void TableNameMatcher::begin() {
  found_.clear();
  state_ = State::plain;
  brackets_ = 0;
  previous_ = '\0';
  name_.clear();
  nameTooLong_ = false;
}

void TableNameMatcher::feed(std::string_view text) {
  for (const char c : text) take(c);
}

const std::vector<std::size_t>& TableNameMatcher::end() {
  endName('\0');
  return found_;
}

const std::size_t* TableNameMatcher::find(std::string_view name) const {
  std::string key;
  fold(name, key);
  const auto found = keys_.find(key);
  return found == keys_.end() ? nullptr : &found->second;
}

void TableNameMatcher::take(char c) {
  switch (state_) {
    case State::text:
      if (c == '"') state_ = State::textQuote;
      return;
    case State::textQuote:  // "" inside a text is a quote
      if (c == '"') {
        state_ = State::text;
        return;
      }
      break;
    case State::quoted:
      if (c == '\'') state_ = State::quotedQuote;
      return;
    case State::quotedQuote:
      if (c == '\'') {
        state_ = State::quoted;
        return;
      }
      break;
    case State::bracket:
      if (c == '\'') {
        state_ = State::bracketEscape;  // the next character is taken as it is
      } else if (c == '[') {
        ++brackets_;
      } else if (c == ']' && --brackets_ == 0) {
        state_ = State::plain;
        previous_ = c;
      }
      return;
    case State::bracketEscape:
      state_ = State::bracket;
      return;
    case State::error:  // "#N/A", "#DIV/0!", "#NAME?"
      if (isAsciiLetterOrDigit(c) || c == '/' || c == '_') return;
      state_ = State::plain;
      if (c == '!' || c == '?') {
        previous_ = c;
        return;
      }
      break;
    case State::plain:
      break;
  }
  state_ = State::plain;
  if (isNameCharacter(c)) {
    if (name_.empty() && !nameTooLong_) nameAfterBang_ = previous_ == '!';
    if (name_.size() < kLongestName) {
      name_ += c;
    } else {
      nameTooLong_ = true;
    }
    return;
  }
  endName(c);
  previous_ = c;
  if (c == '"') state_ = State::text;
  if (c == '\'') state_ = State::quoted;
  if (c == '#') state_ = State::error;
  if (c == '[') {
    state_ = State::bracket;
    brackets_ = 1;
  }
}

void TableNameMatcher::endName(char next) {
  if (name_.empty()) return;
  const bool digitFirst = name_[0] >= '0' && name_[0] <= '9';
  if (!nameTooLong_ && !nameAfterBang_ && !digitFirst && next != '(' && next != '!') {
    fold(name_, folded_);
    const auto found = keys_.find(folded_);
    if (found != keys_.end() && std::find(found_.begin(), found_.end(), found->second) == found_.end()) {
      found_.push_back(found->second);
    }
  }
  name_.clear();
  nameTooLong_ = false;
}

}  // namespace sarvel::storage
