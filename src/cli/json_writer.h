#pragma once
// A small writer of one-line JSON objects (the --json output). Keys keep the
// order in which they are added; strings are escaped per RFC 8259.

#include <cstdint>
#include <string>

namespace vestrel::cli {

class JsonObject {
 public:
  JsonObject& Add(const std::string& key, const std::string& value);
  JsonObject& Add(const std::string& key, const char* value);
  JsonObject& Add(const std::string& key, std::int64_t value);
  JsonObject& Add(const std::string& key, std::uint64_t value);
  JsonObject& Add(const std::string& key, int value) { return Add(key, static_cast<std::int64_t>(value)); }
  JsonObject& Add(const std::string& key, unsigned value) { return Add(key, static_cast<std::uint64_t>(value)); }
  JsonObject& Add(const std::string& key, bool value);
  JsonObject& AddNull(const std::string& key);
  // `json` must already be valid JSON (an object or an array built here).
  JsonObject& AddRaw(const std::string& key, const std::string& json);
  // Appends every member of `other`, in its order.
  JsonObject& Append(const JsonObject& other);

  std::string Text() const { return "{" + body_ + "}"; }

 private:
  void Key(const std::string& key);
  std::string body_;
};

class JsonArray {
 public:
  JsonArray& Add(const JsonObject& object);
  JsonArray& Add(const std::string& value);
  std::string Text() const { return "[" + body_ + "]"; }

 private:
  std::string body_;
};

// A JSON string literal, quotes included.
std::string JsonString(const std::string& text);

}  // namespace vestrel::cli
