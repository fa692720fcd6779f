// Reading members of JSON objects from files and answers that may break their
// format: a value of the wrong type is reported, never thrown.
#pragma once

#include <string>

#include <json/json.h>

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
