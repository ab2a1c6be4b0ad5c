/*
 * Turns typed or stored DOS names into absolute paths, matches file names against patterns and
 * cuts command text into words. It works on text alone and keeps no state; the one question put to
 * the outside is the caller's is_batch_file. ResolveDosPath picks a drive, then lets Walk apply
 * first the current directory and then the name to one list of parts, which ToString joins again.
 */
#include "platform/dos/dos_path.h"

#include <cstdint>

namespace kelvane {

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Applies the backslash-separated names of `rest` to `parts`.
void Walk(std::string_view rest, std::vector<std::string>* parts) {
  size_t i = 0;
  while (i <= rest.size()) {
    size_t end = rest.find('\\', i);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(i, end - i);
    if (part == "..") {
      // At the root ".." has nothing to remove and is ignored, so "C:\..\X" gives C:\X.
      if (!parts->empty()) parts->pop_back();
    } else if (!part.empty() && part != ".") {
      parts->emplace_back(part);
    }
    // When the last name ends at rest.size(), this steps one past it, which ends the loop.
    i = end + 1;
  }
}

}  // namespace

std::string DosPath::ToString() const {
  std::string s{drive, ':', '\\'};
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) s += '\\';
    s += parts[i];
  }
  return s;
}

bool ResolveDosPath(std::string_view name, std::string_view current_dir, DosPath* out) {
  if (name.empty()) return false;
  const bool cwd_has_drive = current_dir.size() >= 2 && current_dir[1] == ':';
  const char cwd_drive = cwd_has_drive ? Upper(current_dir[0]) : 'C';
  DosPath result;
  std::string_view rest = name;
  if (name.size() >= 2 && name[1] == ':') {
    result.drive = Upper(name[0]);
    rest = name.substr(2);
  } else {
    result.drive = cwd_drive;
  }
  // A relative name on another drive takes neither branch, so its parts start empty, at that
  // drive's root. `out` is written only on success.
  if (!rest.empty() && rest[0] == '\\') {
    rest.remove_prefix(1);
  } else if (result.drive == cwd_drive) {
    if (current_dir.empty()) return false;  // not the root: no folder at all
    if (cwd_has_drive) Walk(current_dir.substr(2), &result.parts);
  }
  Walk(rest, &result.parts);
  *out = std::move(result);
  return true;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // Iterative glob with one back-tracking point for the last star.
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Upper(pattern[p]) == Upper(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      // The last star takes one more character and the match resumes behind it: "*.KVC" on
      // "A.B.KVC" fails at B, then succeeds from the second dot.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool HasWildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

bool IsSwitchWord(std::string_view word) {
  return !word.empty() && word[0] == '/' && word.find('/', 1) == std::string_view::npos;
}

std::vector<std::string> SplitBlanks(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  // The casts to unsigned keep bytes from 128 on inside words where char is signed. Trailing
  // blanks leave i equal to start, so no empty word is added.
  while (i < text.size()) {
    while (i < text.size() && static_cast<uint8_t>(text[i]) <= 32) ++i;
    size_t start = i;
    while (i < text.size() && static_cast<uint8_t>(text[i]) > 32) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// Both views in the result point into `params`, whose text must outlive them.
std::optional<BatchRun> SplitBatchRun(std::string_view params,
                                      const std::function<bool(std::string_view)>& is_batch_file) {
  if (params.size() < 3 || params[0] != '/' || (params[1] != 'C' && params[1] != 'c') || params[2] != ' ')
    return std::nullopt;
  auto blank = [](char c) { return static_cast<uint8_t>(c) <= 32; };
  auto skip_blanks = [&](std::string_view text) {
    while (!text.empty() && blank(text[0])) text.remove_prefix(1);
    return text;
  };
  std::string_view tail = skip_blanks(params.substr(3));
  // Tries each end of a word, shortest first: for "C:\My Backups\RUN.BAT x" it passes over "C:\My"
  // and asks is_batch_file about "C:\My Backups\RUN.BAT", leaving "x" as the words.
  for (size_t end = 1; end <= tail.size(); ++end) {
    if (end < tail.size() && !blank(tail[end])) continue;
    std::string_view name = tail.substr(0, end);
    if (name.find(' ') == std::string_view::npos || name.size() < 4 ||
        !EqualsIgnoreCase(name.substr(name.size() - 4), ".BAT") || !is_batch_file(name))
      continue;
    return BatchRun{name, skip_blanks(tail.substr(end))};
  }
  // A name without a space lands here and is_batch_file is not asked about it.
  size_t end = 0;
  while (end < tail.size() && !blank(tail[end])) ++end;
  return BatchRun{tail.substr(0, end), skip_blanks(tail.substr(end))};
}

}  // namespace kelvane
