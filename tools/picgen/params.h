// Drawing parameters of one picture, read from a small text file: one
// "key value..." per line, a line starting with '#' is a comment, a key may repeat. No dependencies.
#pragma once

#include <string>
#include <vector>

struct TColour {
  double R, G, B;
};

class TParams {
public:
  // Reads the file; throws std::runtime_error if it cannot be read or a line has no value.
  static TParams Load(const std::string& path);
  // Parses text directly (the file's contents); source names it in messages.
  static TParams Parse(const std::string& text, const std::string& source);

  // Single-valued keys: the value of the one line with this key; throws if absent.
  std::string Text(const std::string& key) const;
  double Number(const std::string& key) const;
  int Int(const std::string& key) const;
  TColour Colour(const std::string& key) const;

  // Repeating keys: the values of every line with this key, split at blanks, in file order.
  std::vector<std::vector<std::string>> All(const std::string& key) const;

  // Conversions for the fields of repeating keys; they name the key in errors.
  double ToNumber(const std::string& value, const std::string& key) const;
  TColour ToColour(const std::string& value, const std::string& key) const;

private:
  struct TEntry {
    std::string Key;
    std::string Value;
    int Line;
  };
  std::string Source_;
  std::vector<TEntry> Entries_;
  const TEntry& Find(const std::string& key) const;
};
