// Reading JSON from files and answers that may break their format: text that
// is no JSON and values of the wrong type are reported, never thrown.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include <json/json.h>

// Parses `text` as one JSON document into `root`. False for text that is no
// JSON, also for a document nested deeper than the reader takes (which the
// reader reports by throwing).
inline bool ParseJson(const std::string& text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
  } catch (const std::exception&) {
    return false;
  }
}

// The string at `key` of `object` (an object); a missing key reads as the
// empty text. False for a value of any other type.
inline bool StringMember(const Json::Value& object, const char* key, std::string& out) {
  const Json::Value& v = object[key];
  if (v.isNull()) {
    out.clear();
    return true;
  }
  if (!v.isString()) return false;
  out = v.asString();
  return true;
}
