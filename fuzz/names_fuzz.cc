// The input is host names, split at 0 bytes, all handed to the program by one
// host run. Checks what the file lookup relies on from the code page 437
// translation: the way back of each name gives that very name, or none at
// all (a run that two of the names handed out could both be), never another.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_hex.h"
#include "platform/codepage/cp437.h"

namespace kelvane {
namespace {

[[noreturn]] void Broken(const char* what, std::string_view host, std::string_view dos, std::string_view back) {
  std::fprintf(stderr, "names: %s\n  host: %s\n  dos:  %s\n  back: %s\n", what, FuzzHex(host).c_str(),
               FuzzHex(dos).c_str(), FuzzHex(back).c_str());
  std::abort();
}

}  // namespace
}  // namespace kelvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvane;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> names;
  for (size_t start = 0; start <= bytes.size();) {
    size_t end = bytes.find('\0', start);
    if (end == std::string_view::npos) end = bytes.size();
    names.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  Cp437NameMemory memory;
  std::vector<std::string> dos;
  for (std::string_view name : names) dos.push_back(Cp437FromHostName(name, &memory));
  for (size_t i = 0; i < names.size(); ++i) {
    // ASCII is the same on both sides.
    if (!BeyondAscii(names[i]) && dos[i] != names[i]) Broken("ASCII changed", names[i], dos[i], "");
    std::string back;
    if (HostNameFromCp437(dos[i], &back, &memory) && back != names[i])
      Broken("the way back gave another name", names[i], dos[i], back);
    // Without the memory only names of valid UTF-8 surely come back.
    std::string alone;
    Cp437NameMemory fresh;
    const std::string own = Cp437FromHostName(names[i], &fresh);
    if (fresh.kept.empty() && (!HostNameFromCp437(own, &alone) || alone != names[i]))
      Broken("a UTF-8 name does not come back without the memory", names[i], own, alone);
  }
  return 0;
}
