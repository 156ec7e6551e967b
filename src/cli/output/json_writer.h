#pragma once
// The --json output: one-line JSON objects whose keys keep the order in
// which they are added, written with nlohmann-json. Text that is not UTF-8
// (a file name from a foreign system) comes out with U+FFFD in place of each
// bad byte, so the line is always valid JSON.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

namespace vestrel::cli {

using Json = nlohmann::ordered_json;

class JsonArray;

class JsonObject {
 public:
  template <typename T>
  requires(!std::is_same_v<std::decay_t<T>, JsonObject> &&
           !std::is_same_v<std::decay_t<T>, JsonArray>) JsonObject& Add(const std::string& key, T&& value) {
    value_[key] = std::forward<T>(value);
    return *this;
  }
  JsonObject& Add(const std::string& key, const JsonObject& object);
  JsonObject& Add(const std::string& key, const JsonArray& array);
  JsonObject& AddNull(const std::string& key);
  // The value, or null when there is none.
  template <typename T>
  JsonObject& AddOptional(const std::string& key, const std::optional<T>& value) {
    return value ? Add(key, *value) : AddNull(key);
  }
  // Appends every member of `other`, in its order.
  JsonObject& Append(const JsonObject& other);

  const Json& Value() const { return value_; }
  std::string Text() const;

 private:
  Json value_ = Json::object();
};

class JsonArray {
 public:
  JsonArray& Add(const JsonObject& object);
  JsonArray& Add(const std::string& value);
  const Json& Value() const { return value_; }
  std::string Text() const;

 private:
  Json value_ = Json::array();
};

// One line of JSON text.
std::string JsonText(const Json& value);

}  // namespace vestrel::cli
