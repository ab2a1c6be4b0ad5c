/*
 * Splits a command line in two steps: ParameterText finds where the program's name ends, and
 * SplitCommandLine takes its start from that result, then cuts the rest into arguments under the
 * backslash and quote rules. DosFormOfPath stands apart and only changes separators.
 */
#include "platform/windows/command_line.h"

#include "platform/dos/dos_path.h"

namespace kelvane {

namespace {

bool Blank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::u16string_view ParameterText(std::u16string_view line) {
  size_t i = 0;
  for (bool quoted = false; i < line.size() && (quoted || !Blank(line[i])); ++i)
    if (line[i] == u'"') quoted = !quoted;
  return line.substr(i);
}

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> args;
  // The parameter text is a suffix of the line, so the difference in length is the index where the
  // name ends.
  size_t i = line.size() - ParameterText(line).size();
  auto blank = Blank;

  std::u16string program;
  for (char16_t c : line.substr(0, i))
    if (c != u'"') program += c;
  args.push_back(program);
  bool quoted = false;

  while (true) {
    while (i < line.size() && blank(line[i])) ++i;
    // Leaving here, before an argument is begun, keeps trailing blanks from adding an empty one; a
    // quoted empty argument is still pushed.
    if (i >= line.size()) break;
    std::u16string arg;
    quoted = false;
    while (i < line.size() && (quoted || !blank(line[i]))) {
      if (line[i] == u'\\') {
        size_t n = 0;
        while (i < line.size() && line[i] == u'\\') {
          ++n;
          ++i;
        }
        if (i < line.size() && line[i] == u'"') {
          arg.append(n / 2, u'\\');
          // With an even count the quote stays unread, and the next pass opens or closes a quoted
          // part with it.
          if (n % 2 == 1) {
            arg += u'"';
            ++i;
          }
        } else {
          arg.append(n, u'\\');
        }
        continue;
      }
      if (line[i] == u'"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          arg += u'"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += line[i++];
    }
    args.push_back(arg);
  }
  return args;
}

std::string DosFormOfPath(std::string_view word, bool may_be_switch) {
  std::string dos(word);
  if (may_be_switch && IsSwitchWord(dos)) return dos;
  for (char& c : dos)
    if (c == '/') c = '\\';
  return dos;
}

}  // namespace kelvane
