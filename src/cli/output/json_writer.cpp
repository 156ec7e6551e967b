/*
 * Fills ordered JSON objects and arrays and turns them into single-line text through JsonText.
 */
#include "cli/output/json_writer.h"

namespace vestrel::cli {

std::string JsonText(const Json& value) {
  // Indent -1 keeps the text on one line. The replace handler matters: the library's default
  // throws on bad UTF-8.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

JsonObject& JsonObject::Add(const std::string& key, const JsonObject& object) {
  value_[key] = object.Value();
  return *this;
}

JsonObject& JsonObject::Add(const std::string& key, const JsonArray& array) {
  value_[key] = array.Value();
  return *this;
}

JsonObject& JsonObject::AddNull(const std::string& key) {
  value_[key] = nullptr;
  return *this;
}

JsonObject& JsonObject::Append(const JsonObject& other) {
  // A key already present takes the new value but keeps its old place, as in the Add overloads.
  for (const auto& [key, value] : other.value_.items()) value_[key] = value;
  return *this;
}

std::string JsonObject::Text() const {
  return JsonText(value_);
}

JsonArray& JsonArray::Add(const JsonObject& object) {
  value_.push_back(object.Value());
  return *this;
}

JsonArray& JsonArray::Add(const std::string& value) {
  value_.push_back(value);
  return *this;
}

std::string JsonArray::Text() const {
  return JsonText(value_);
}

}  // namespace vestrel::cli
