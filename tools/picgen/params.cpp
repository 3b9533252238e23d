// Drawing parameters: parsing and typed look-ups with messages that name the
// file, the line and the key.
#include "params.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Strips blanks from both ends.
std::string Trim(const std::string& text) {
  // The '\r' matters because Load reads in binary mode, where lines ending in CRLF keep it.
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

// Reads and parses a parameter file.
TParams TParams::Load(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open parameter file " + path);
  std::stringstream text;
  text << file.rdbuf();
  return Parse(text.str(), path);
}

// Splits the text into key/value entries.
TParams TParams::Parse(const std::string& text, const std::string& source) {
  TParams params;
  params.Source_ = source;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Counts skipped lines too, so messages give the line's real position in the file.
    ++number;
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;  // '#' inside a line is a colour, not a comment
    // The line is already trimmed, so a blank found here has text after it; a key without a value
    // has none.
    const auto blank = line.find_first_of(" \t");
    if (blank == std::string::npos) {
      std::string what = source;
      what += ':';
      what += std::to_string(number);
      what += ": key '";
      what += line;
      what += "' has no value";
      throw std::runtime_error(what);
    }
    // Repeated keys are stored as they come; Find rejects them later, while All accepts them.
    params.Entries_.push_back({line.substr(0, blank), Trim(line.substr(blank)), number});
  }
  return params;
}

// Finds the single line of a key.
const TParams::TEntry& TParams::Find(const std::string& key) const {
  // The scan goes on after the first match so that a second one is noticed; the message then names
  // the later line.
  const TEntry* found = nullptr;
  for (const TEntry& entry : Entries_) {
    if (entry.Key != key) continue;
    if (found)
      throw std::runtime_error(Source_ + ":" + std::to_string(entry.Line) + ": key '" + key +
                               "' given twice");
    found = &entry;
  }
  if (!found) throw std::runtime_error(Source_ + ": missing key '" + key + "'");
  // The reference points into Entries_, so it is valid only as long as this object and its entries
  // stay in place.
  return *found;
}

std::string TParams::Text(const std::string& key) const { return Find(key).Value; }

double TParams::Number(const std::string& key) const { return ToNumber(Find(key).Value, key); }

int TParams::Int(const std::string& key) const {
  const double value = Number(key);
  // Converting to int drops the fraction, so 2.5 becomes 2 and fails the comparison, while "3.0"
  // passes as 3.
  if (value != double(int(value)))
    throw std::runtime_error(Source_ + ": key '" + key + "' needs a whole number");
  return int(value);
}

TColour TParams::Colour(const std::string& key) const { return ToColour(Find(key).Value, key); }

// Collects every line of a repeating key, split into fields.
std::vector<std::vector<std::string>> TParams::All(const std::string& key) const {
  std::vector<std::vector<std::string>> rows;
  for (const TEntry& entry : Entries_) {
    if (entry.Key != key) continue;
    // Extraction skips runs of blanks, so "#ff8000   12" gives two fields.
    std::istringstream fields(entry.Value);
    std::vector<std::string> row;
    for (std::string field; fields >> field;) row.push_back(field);
    rows.push_back(row);
  }
  // Callers may take the first row without checking, because an absent key throws instead of
  // returning an empty list.
  if (rows.empty()) throw std::runtime_error(Source_ + ": missing key '" + key + "'");
  return rows;
}

// Parses a decimal number, the whole text.
double TParams::ToNumber(const std::string& value, const std::string& key) const {
  try {
    size_t used = 0;
    const double number = std::stod(value, &used);
    // stod stops at the first character it cannot use: "12px" uses 2 of 4 characters and falls
    // through to the throw below. Text with no number at all, or one out of range, makes stod
    // throw and ends at the same message.
    if (used == value.size()) return number;
  } catch (const std::exception&) {
  }
  throw std::runtime_error(Source_ + ": key '" + key + "': '" + value + "' is not a number");
}

// Parses "#rrggbb" into channels from 0 to 1.
TColour TParams::ToColour(const std::string& value, const std::string& key) const {
  const auto bad = [&] {
    return std::runtime_error(Source_ + ": key '" + key + "': '" + value +
                              "' is not a #rrggbb colour");
  };
  // The fixed length guarantees that the loop's substr calls, at positions 1, 3 and 5, each get
  // two characters.
  if (value.size() != 7 || value[0] != '#') throw bad();
  unsigned channels[3];
  for (int i = 0; i < 3; ++i) {
    const std::string hex = value.substr(1 + 2 * i, 2);
    // Checked before stoul because that would also accept a sign or leading blank, such as "+f",
    // or stop early at a bad second digit.
    if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) throw bad();
    channels[i] = unsigned(std::stoul(hex, nullptr, 16));
  }
  // "#ff8000" gives 255, 128 and 0, so the channels become 1, about 0.502 and 0.
  return {channels[0] / 255.0, channels[1] / 255.0, channels[2] / 255.0};
}
