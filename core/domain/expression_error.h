#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace sarvel::domain {

// The positioned parse error of the expression language. For lexer errors the position is a
// character index, for parser errors a token index; both count from 0.
class ExpressionError : public std::runtime_error {
 public:
  ExpressionError(std::string message, int64_t position)
      : std::runtime_error(message + " (pos " + std::to_string(position) + ")"),
        message_(std::move(message)),
        position_(position) {}

  const std::string& message() const { return message_; }
  int64_t position() const { return position_; }
  std::string description() const { return what(); }

  friend bool operator==(const ExpressionError& a, const ExpressionError& b) {
    return a.message_ == b.message_ && a.position_ == b.position_;
  }

 private:
  std::string message_;
  int64_t position_;
};

}  // namespace sarvel::domain
