/*
 * Builds JSON as text while members are added. body_ holds the members without the enclosing
 * brackets, and its being empty marks the first member, which decides where commas go. Text() adds
 * the brackets, so Append can join two objects by their bodies alone. Repeated keys are not
 * detected.
 */
#include "cli/json_writer.h"

namespace vestrel::cli {

std::string JsonString(const std::string& text) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : text) {
    // char may be signed: a UTF-8 byte such as 0xD0 would then be negative and pass the control
    // character test below.
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += Digits[byte >> 4];
          out += Digits[byte & 0x0F];
        } else {
          out += ch;  // UTF-8 passes through unchanged
        }
    }
  }
  out += '"';
  return out;
}

void JsonObject::Key(const std::string& key) {
  if (!body_.empty()) body_ += ',';
  body_ += JsonString(key);
  body_ += ':';
}

JsonObject& JsonObject::Add(const std::string& key, const std::string& value) {
  Key(key);
  body_ += JsonString(value);
  return *this;
}

// Without this overload a string literal would convert to bool and be written as true. value must
// not be null.
JsonObject& JsonObject::Add(const std::string& key, const char* value) { return Add(key, std::string(value)); }

JsonObject& JsonObject::Add(const std::string& key, std::int64_t value) {
  Key(key);
  body_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Add(const std::string& key, std::uint64_t value) {
  Key(key);
  body_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Add(const std::string& key, bool value) {
  Key(key);
  body_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::AddNull(const std::string& key) {
  Key(key);
  body_ += "null";
  return *this;
}

JsonObject& JsonObject::AddRaw(const std::string& key, const std::string& json) {
  Key(key);
  body_ += json;
  return *this;
}

JsonObject& JsonObject::Append(const JsonObject& other) {
  // Returning early avoids a trailing comma.
  if (other.body_.empty()) return *this;
  if (!body_.empty()) body_ += ',';
  body_ += other.body_;
  return *this;
}

JsonArray& JsonArray::Add(const JsonObject& object) {
  if (!body_.empty()) body_ += ',';
  body_ += object.Text();
  return *this;
}

JsonArray& JsonArray::Add(const std::string& value) {
  if (!body_.empty()) body_ += ',';
  body_ += JsonString(value);
  return *this;
}

}  // namespace vestrel::cli
