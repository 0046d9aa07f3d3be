// The error kinds shared by every layer. Code branches on the type; `what()` is the text form.
#pragma once

#include <QString>
#include <chrono>
#include <exception>
#include <memory>
#include <string>

#include "common/json_fwd.h"

class Error : public std::exception {
 public:
  explicit Error(QString message) : message_(std::move(message)), text_(message_.toStdString()) {}
  const char* what() const noexcept override { return text_.c_str(); }
  const QString& message() const { return message_; }
  // The text form, as what() gives it.
  QString text() const { return QString::fromStdString(text_); }

 protected:
  Error(QString message, std::string text) : message_(std::move(message)), text_(std::move(text)) {}

 private:
  QString message_;
  std::string text_;
};

// Input that is not in the expected form (a rejected configuration, undecodable JSON).
class FormatError : public Error {
 public:
  using Error::Error;
};

// A value present with the wrong type.
class TypeError : public Error {
 public:
  using Error::Error;
};

class RangeError : public Error {
 public:
  using Error::Error;
};

// An operation called when the object is not in a state to do it.
class StateError : public Error {
 public:
  using Error::Error;
};

class UnsupportedError : public Error {
 public:
  using Error::Error;
};

// Nothing came within the limit. The text holds none of the network-failure phrases, so a
// time-out is never read as "offline".
class TimeoutError : public Error {
 public:
  TimeoutError(std::chrono::milliseconds limit, QString waitedFor);
  std::chrono::milliseconds limit() const { return limit_; }

 private:
  std::chrono::milliseconds limit_;
};

// A failure reported by native code across a channel.
class PlatformError : public Error {
 public:
  PlatformError(QString code, QString message, const Json& details);
  PlatformError(QString code, QString message);
  const QString& code() const { return code_; }
  const Json& details() const { return *details_; }

 private:
  QString code_;
  std::shared_ptr<const Json> details_;
};

// No native handler answers the method on the channel.
class MissingHandlerError : public Error {
 public:
  MissingHandlerError(const QString& method, const QString& channel);
  const QString& method() const { return method_; }
  const QString& channel() const { return channel_; }

 private:
  QString method_;
  QString channel_;
};
