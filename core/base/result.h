// Errors are values: an operation returns its result or a short lower-case message,
// with the system's error number where a caller branches on the cause.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "core/base/panic.h"

namespace velmora {

struct Error {
  std::string message;
  int code = 0;  // an errno value, or 0: the message is all there is
};

inline Error error(std::string message, int code = 0) { return Error{std::move(message), code}; }

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Error e) : value_(std::move(e)) {}      // NOLINT(google-explicit-constructor)

  bool ok() const { return value_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    if (!ok()) panic("result holds an error: " + std::get<1>(value_).message);
    return std::get<0>(value_);
  }
  const T& value() const& {
    if (!ok()) panic("result holds an error: " + std::get<1>(value_).message);
    return std::get<0>(value_);
  }
  T&& value() && {
    if (!ok()) panic("result holds an error: " + std::get<1>(value_).message);
    return std::get<0>(std::move(value_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }

  const std::string& message() const {
    if (ok()) panic("result holds a value, not an error");
    return std::get<1>(value_).message;
  }
  // The error's errno value; 0 when it has none.
  int code() const {
    if (ok()) panic("result holds a value, not an error");
    return std::get<1>(value_).code;
  }

 private:
  std::variant<T, Error> value_;
};

// For operations that have nothing to return but may refuse.
struct Done {};
using Status = Result<Done>;
inline Status done() { return Done{}; }

}  // namespace velmora
