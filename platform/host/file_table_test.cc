// The name rule of a save's temporaries; the save itself is tested on
// every host by the contract suite (host_contract_test.h).
#include "platform/host/file_table.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(TempName, OnlyASavesOwnSuffixAfterTheExactName) {
  struct Case {
    const char* name;
    const char* prefix;
    bool temp;
  } cases[] = {
      {".work.kvc.kv0a1b2c", ".work.kvc", true},
      {".WORK.KVC.KV0A1B2C", ".WORK.KVC", true},   // a system that upper-cases names
      {"work.kvc.kv0a1b2c", "work.kvc", true},     // the Windows form
      {".WORK.KVC.kv0a1b2c", ".work.kvc", false},  // another file's, where case tells apart
      {".work.kvc.kv0a1b2", ".work.kvc", false},   // five digits
      {".work.kvc.kv0a1b2cd", ".work.kvc", false},
      {".work.kvc.kvzz1b2c", ".work.kvc", false},  // not hex
      {".work.kvc.tmp0a1b2c", ".work.kvc", false},
      {".work.kvc", ".work.kvc", false},
      {".other.kvc.kv0a1b2c", ".work.kvc", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTempName(c.name, c.prefix), c.temp) << c.name;
}

}  // namespace
}  // namespace kelvane
