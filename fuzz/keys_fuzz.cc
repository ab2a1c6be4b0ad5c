// The input is what a terminal sends. Checks what the terminal reader relies
// on from the key decoder: it never takes more bytes than it was given, it
// always moves on once no more bytes will come, and a key it has decided does
// not change when later bytes arrive or when the Esc wait runs out.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_hex.h"
#include "platform/dos/pc_keys.h"
#include "platform/terminal/key_decoder.h"

namespace kelvane {
namespace {

// Longer sequences are checked for their first bytes only, to keep the
// prefix checks cheap.
constexpr size_t kPrefixCheck = 48;

std::string Describe(const DecodedKey& d) {
  return "length " + std::to_string(d.length) + (d.has_key ? " key " : " no key ") + std::to_string(d.key.scan) +
         "/" + std::to_string(d.key.ascii);
}

[[noreturn]] void Broken(const char* what, std::string_view bytes, bool no_more, const DecodedKey& d,
                         const DecodedKey* other = nullptr) {
  std::fprintf(stderr, "key decoder: %s\n  bytes: %s\n  no_more_bytes: %d\n  got: %s\n", what,
               FuzzHex(bytes).c_str(), no_more ? 1 : 0, Describe(d).c_str());
  if (other != nullptr) std::fprintf(stderr, "  against: %s\n", Describe(*other).c_str());
  std::abort();
}

bool Same(const DecodedKey& a, const DecodedKey& b) {
  if (a.length != b.length || a.has_key != b.has_key) return false;
  return !a.has_key || (a.key.scan == b.key.scan && a.key.ascii == b.key.ascii);
}

DecodedKey Checked(std::string_view bytes, bool no_more) {
  DecodedKey d = DecodeKey(bytes, no_more);
  if (d.length > bytes.size()) Broken("took more bytes than it was given", bytes, no_more, d);
  if (d.length == 0 && d.has_key) Broken("a key from no bytes", bytes, no_more, d);
  if (no_more && !bytes.empty() && d.length == 0)
    Broken("no progress though no more bytes will come", bytes, no_more, d);
  auto b0 = bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]);
  if (b0 >= 0x20 && b0 <= 0x7E) {
    KeyStroke plain = KeyForChar(b0);
    if (d.length != 1 || !d.has_key || d.key.scan != plain.scan || d.key.ascii != plain.ascii)
      Broken("a printable character is not its own key", bytes, no_more, d);
  }
  return d;
}

// `rest` decodes to `d` while more bytes may come. Any prefix that is
// already decided must be decided the same way, or the keys would depend on
// how the bytes were split between reads.
void CheckPrefixes(std::string_view rest, const DecodedKey& d) {
  const size_t n = rest.size() < kPrefixCheck ? rest.size() : kPrefixCheck;
  for (size_t k = 1; k <= n; ++k) {
    DecodedKey p = Checked(rest.substr(0, k), false);
    if (p.length != 0 && !Same(p, d))
      Broken("a decided key changed when more bytes followed", rest.substr(0, k), false, p, &d);
  }
}

// All bytes at once, then a quiet Esc wait.
std::vector<DecodedKey> DecodeBurst(std::string_view bytes) {
  std::vector<DecodedKey> keys;
  while (!bytes.empty()) {
    DecodedKey d = Checked(bytes, false);
    CheckPrefixes(bytes, d);
    if (d.length != 0) {
      DecodedKey at_end = Checked(bytes, true);
      if (!Same(at_end, d)) Broken("the end of the wait changed a decided key", bytes, true, at_end, &d);
    } else {
      d = Checked(bytes, true);
    }
    keys.push_back(d);
    bytes.remove_prefix(d.length);
  }
  return keys;
}

// The terminal reader's loop over the bytes arriving in chunks; after some
// chunks the Esc wait runs out before the next one comes. Chunk sizes and
// waits follow from the bytes themselves, so that a run can be repeated.
std::vector<DecodedKey> DecodeChunked(std::string_view bytes, bool* waited) {
  uint32_t state = 2166136261u;
  for (unsigned char c : bytes) state = (state ^ c) * 16777619u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  std::vector<DecodedKey> keys;
  std::string buffer;
  size_t pos = 0;
  bool wait_expires = false;  // after the chunk last appended
  size_t rounds = 0;
  *waited = false;
  auto append = [&] {
    size_t take = 1 + next() % 8;
    if (take > bytes.size() - pos) take = bytes.size() - pos;
    buffer.append(bytes.substr(pos, take));
    pos += take;
    wait_expires = next() % 4 == 0;
  };
  while (pos < bytes.size() || !buffer.empty()) {
    if (++rounds > 4 * bytes.size() + 4) std::abort();  // cannot happen while Checked holds
    if (buffer.empty()) {
      append();
      continue;
    }
    DecodedKey d = Checked(buffer, false);
    if (d.length == 0) {
      if (pos < bytes.size() && !wait_expires) {
        append();
        continue;
      }
      if (pos < bytes.size()) *waited = true;
      d = Checked(buffer, true);
    }
    keys.push_back(d);
    buffer.erase(0, d.length);
  }
  return keys;
}

}  // namespace
}  // namespace kelvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvane;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<DecodedKey> burst = DecodeBurst(bytes);
  bool waited = false;
  std::vector<DecodedKey> chunked = DecodeChunked(bytes, &waited);
  if (!waited) {
    // With no wait in between, chunks are only a different split of the
    // same bytes.
    bool same = burst.size() == chunked.size();
    for (size_t i = 0; same && i < burst.size(); ++i) same = Same(burst[i], chunked[i]);
    if (!same) {
      std::fprintf(stderr, "key decoder: chunked input gave other keys\n  bytes: %s\n", FuzzHex(bytes).c_str());
      std::abort();
    }
  }
  int wait = EscWaitMilliseconds(bytes);
  if (wait < 0 || wait > 60000) {
    std::fprintf(stderr, "EscWaitMilliseconds gave %d\n", wait);
    std::abort();
  }
  return 0;
}
