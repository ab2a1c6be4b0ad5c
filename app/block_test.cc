/*
 * Checks the block stream and the configuration record saved and loaded with it, against files
 * held by a MemoryHost. Layout tests compare encoded bytes with literal ones, then files cut
 * short, overlong, missing or empty are loaded and compared with the decoder or with expected
 * fields. Stream tests work around the 1000-byte block and the 255-character text limit. Paths
 * that end the program go through Run, which returns the exit code so that the test can then look
 * at the console text and the file left behind.
 */
#include "app/block.h"

#include <gtest/gtest.h>

#include "app/config.h"
#include "app/history.h"
#include "app/test_config.h"
#include "platform/memory/memory_host.h"

namespace kelvane {
namespace {

const char* const kFile = "C:\\CFG\\WORK.KVC";

// Gives each test a fresh host and resets the stream and record globals, which would otherwise
// carry state over from the test before. The runtime is started on the host before those resets.
class BlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.AddDirectory("C:\\CFG");
    StartRuntime(host);
    InitBlock();
    InitConfig();
    CONFIGNAME = kFile;
  }
  // Runs `body` as a whole program and returns its exit code.
  int Run(void (*body)()) {
    // The lambda below is turned into a plain function pointer and so cannot capture `body`; the
    // static member carries it across.
    run_body = body;
    return host.Run(+[] {
      InitBlock();
      run_body();
    });
  }
  static inline void (*run_body)() = nullptr;
  MemoryHost host;
};

// The encoder, which every save, kvconfig and the tests write with.
TEST_F(BlockTest, FileLayoutMatchesTheByteExamples) {
  ConfigRecord record;
  record.CYCLES = 1;
  record.MAXDAYS = 7;
  // An empty command is just its 0, then CYCLES 1 and MAXDAYS 00 07, then five empty entries of 11
  // bytes, 55 in all. The explicit length 4 keeps the zeros inside the literal.
  EXPECT_EQ(EncodeRecord(record), std::string("\x00\x01\x00\x07", 4) + std::string(55, '\0'));

  record.BACKCOMM = "AB";
  record.MAXDAYS = 258;
  record.HISTORY[1] = BACKHISTTYPE{1, 1990, 3, 15, 9, 5};
  // No real date: the bytes differ from one another so that a swapped or misplaced one shows, and
  // the encoder does not validate.
  record.HISTORY[5] = BACKHISTTYPE{5, 0x1234, 0x5678, 0x9ABC, 0xDEF0, 0x0FED};
  std::string bytes = EncodeRecord(record);
  ASSERT_EQ(bytes.size(), 61u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("AB\x00\x01", 4));
  EXPECT_EQ(bytes.substr(4, 2), "\x01\x02");
  // The number is one byte and the other five fields are words: 1990 is 0x07C6, stored as 07 C6.
  EXPECT_EQ(bytes.substr(6, 11), std::string("\x01\x07\xC6\x00\x03\x00\x0F\x00\x09\x00\x05", 11));
  EXPECT_EQ(bytes.substr(6 + 11, 33), std::string(33, '\0'));
  // The fifth entry starts after the 6 bytes of command and settings and four entries of 11, at
  // offset 50.
  EXPECT_EQ(bytes.substr(6 + 44), "\x05\x12\x34\x56\x78\x9A\xBC\xDE\xF0\x0F\xED");

  // The save after a backup writes the encoder's bytes: a file made anew
  // holds the record in use exactly.
  CurrentRecord() = record;
  EXPECT_EQ(SAVECONFIG(RecordedBackup{}), SaveOutcome::kUpdated);
  EXPECT_EQ(*host.FileData(kFile), bytes);
}

// Every cut of a file, words cut after their high byte included: LOADCONFIG
// reads what the decoder reads, and only the whole record is one without a
// fault.
TEST_F(BlockTest, EveryCutLoadsAsItDecodes) {
  const std::string full = ConfigFileBytes("BACKUP A:", 3, 258,
                                           {{1, 1990, 3, 15, 9, 5}, {2, 1991, 12, 31, 23, 59}});
  // Runs from an empty file to three bytes beyond the record, so trailing bytes are covered as
  // well as cuts.
  for (size_t cut = 0; cut <= full.size() + 3; ++cut) {
    const std::string bytes = cut <= full.size() ? full.substr(0, cut)
                                                 : full + std::string(cut - full.size(), 'x');
    host.AddFile(kFile, bytes);
    LOADCONFIG();
    const DecodedRecord decoded = DecodeRecord(bytes);
    EXPECT_EQ(decoded.record, CurrentRecord()) << cut;
    EXPECT_EQ(decoded.fault == RecordFault::kNone, cut >= full.size()) << cut;
  }
}

// What the decoder makes of a command that fills its 255 characters, and of
// used entries that are no dates.
TEST(RecordDecoder, FaultsOfTheCommandAndTheEntries) {
  // Dropping the first byte removes the 0 of the empty command, leaving the settings and history
  // to be put behind commands built by hand.
  const std::string rest = ConfigFileBytes("", 2, 7, {{1, 1991, 3, 5, 14, 5}}).substr(1);
  struct Case {
    const char* name;
    std::string bytes;
    RecordFault fault;
  } cases[] = {
      {"254 characters", std::string(254, 'c') + '\0' + rest, RecordFault::kNone},
      {"255 characters, then a 0", std::string(255, 'c') + '\0' + rest, RecordFault::kCommandTooLong},
      {"255 characters, no 0", std::string(255, 'c') + 'd' + rest, RecordFault::kNotARecord},
      {"no 0 at all", "#!/bin/sh\necho\n", RecordFault::kNotARecord},
      {"a month 13", ConfigFileBytes("B", 1, 7, {{1, 1991, 13, 5, 14, 5}}), RecordFault::kNotARecord},
      {"an empty entry holds anything", ConfigFileBytes("B", 1, 7, {{0, 9999, 99, 99, 99, 99}}),
       RecordFault::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeRecord(c.bytes).fault, c.fault) << c.name;
  // Read as LOADCONFIG reads it: the 0 after 255 characters is CYCLES.
  EXPECT_EQ(DecodeRecord(cases[1].bytes).record.CYCLES, 0);
}

TEST_F(BlockTest, SaveThenLoadGivesTheSameRecord) {
  for (size_t length : {0u, 1u, 100u, 254u}) {
    InitConfig();
    CONFIGNAME = kFile;
    // Without this the file of the previous length would still be there, and the save would merge
    // into it instead of writing the record anew.
    host.RemoveFile(kFile);
    std::string command;
    // Yields values from 1 to 255, so bytes above 127 are covered but no 0 appears, which would
    // end the command early: i = 7 gives 1 + 259 % 255 = 5.
    for (size_t i = 0; i < length; ++i) command += static_cast<char>(1 + (i * 37) % 255);
    BACKCOMM = command;
    CYCLES = 3;
    MAXDAYS = 65535;
    for (int i = 1; i <= 5; ++i)
      HISTORY[i] = BACKHISTTYPE{static_cast<uint8_t>(i), 2026, 12, static_cast<uint16_t>(i), 23, 59};
    SAVECONFIG(RecordedBackup{});
    EXPECT_EQ(host.FileData(kFile)->size(), length + 59);
    EXPECT_EQ(*host.FileData(kFile), ConfigFileBytes(command, 3, 65535,
                                                     {{1, 2026, 12, 1, 23, 59},
                                                      {2, 2026, 12, 2, 23, 59},
                                                      {3, 2026, 12, 3, 23, 59},
                                                      {4, 2026, 12, 4, 23, 59},
                                                      {5, 2026, 12, 5, 23, 59}}));
    // Back to the defaults, so that the values checked below can only have come from the file.
    InitConfig();
    CONFIGNAME = kFile;
    LOADCONFIG();
    EXPECT_EQ(BACKCOMM, command);
    EXPECT_EQ(CYCLES, 3);
    EXPECT_EQ(MAXDAYS, 65535);
    EXPECT_EQ(HISTORY[5], (BACKHISTTYPE{5, 2026, 12, 5, 23, 59}));
  }
}

TEST_F(BlockTest, MissingFileKeepsDefaults) {
  // Values other than the defaults, to show that LOADCONFIG replaces the record even when there is
  // nothing to read.
  BACKCOMM = "X";
  CYCLES = 4;
  LOADCONFIG();
  EXPECT_EQ(BACKCOMM, "");
  EXPECT_EQ(CYCLES, 1);
  EXPECT_EQ(MAXDAYS, 0);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(HISTORY[i], BACKHISTTYPE{});
}

TEST_F(BlockTest, ShortAndLongFilesLoadSafely) {
  // Cut inside the first entry's YEAR, right after its high byte: the low
  // byte counts as 0 and every later field is 0 (the buffer is cleared).
  std::string full = ConfigFileBytes("BACKUP", 2, 7, {{1, 1990, 3, 15, 9, 5}});
  // Keeps 12 bytes: the command with its 0 (7), CYCLES (1), MAXDAYS (2), NUMBER (1) and the high
  // byte of YEAR (1).
  host.AddFile(kFile, full.substr(0, 7 + 1 + 2 + 1 + 1));
  LOADCONFIG();
  EXPECT_EQ(BACKCOMM, "BACKUP");
  EXPECT_EQ(HISTORY[1].NUMBER, 1);
  EXPECT_EQ(HISTORY[1].YEAR, 0x0700);
  EXPECT_EQ(HISTORY[1].MONTH, 0);
  EXPECT_EQ(HISTORY[5], BACKHISTTYPE{});

  host.AddFile(kFile, full + "trailing junk");
  LOADCONFIG();
  EXPECT_EQ(HISTORY[1], (BACKHISTTYPE{1, 1990, 3, 15, 9, 5}));
  RECORDBACKUP(FINDLASTBACK());
  EXPECT_EQ(*host.FileData(kFile), EncodeRecord(CurrentRecord()));  // the excess is gone
  EXPECT_EQ(host.FileData(kFile)->size(), 6u + 59u);

  host.AddFile(kFile, "");
  LOADCONFIG();
  EXPECT_EQ(BACKCOMM, "");
  // An empty file differs from a missing one: its fields are read as zeros, so CYCLES is 0 and not
  // the default 1.
  EXPECT_EQ(CYCLES, 0);
}

TEST_F(BlockTest, EndOfBlockAtTheLastByte) {
  host.AddFile(kFile, std::string(1000, 'a') + std::string(1000, 'b'));
  OPENINBLOCK(kFile);
  for (int i = 1; i <= 1000; ++i) ASSERT_EQ(BYTEIN(), 'a');
  EXPECT_FALSE(ENDOFBLOCK);  // the file goes on
  // The first buffer is used up, so this read fetches the second block.
  EXPECT_EQ(BYTEIN(), 'b');
  for (int i = 2; i <= 1000; ++i) BYTEIN();
  EXPECT_TRUE(ENDOFBLOCK);
  CLOSEINBLOCK();
  CLOSEINBLOCK();  // closing a closed stream does nothing

  host.AddFile(kFile, "");
  OPENINBLOCK(kFile);
  // The end shows only after a read, so a loop that tests the flag first still takes one 0 from an
  // empty file.
  EXPECT_FALSE(ENDOFBLOCK);
  EXPECT_EQ(BYTEIN(), 0);
  EXPECT_TRUE(ENDOFBLOCK);
  CLOSEINBLOCK();
}

TEST_F(BlockTest, AsciizStopsAt255AndAtTheEnd) {
  host.AddFile(kFile, std::string(255, 'x') + std::string(1, '\0') + "ABC");
  OPENINBLOCK(kFile);
  EXPECT_EQ(ASCIIZIN(), std::string(255, 'x'));
  // The 0 after the 255th character was left unread, so it arrives here as a byte of its own.
  EXPECT_EQ(BYTEIN(), 0);
  EXPECT_EQ(ASCIIZIN(), "ABC");
  EXPECT_TRUE(ENDOFBLOCK);
  CLOSEINBLOCK();
}

TEST_F(BlockTest, OutputIsWrittenInWholeBlocks) {
  // Nothing to write, one block written by BYTEOUT with nothing left for the close, and one block
  // plus a single byte written by the close.
  for (size_t count : {0u, 1000u, 1001u}) {
    OPENOUTBLOCK(kFile);
    for (size_t i = 0; i < count; ++i) BYTEOUT(static_cast<uint8_t>(i));
    CLOSEOUTBLOCK();
    std::string data = *host.FileData(kFile);
    ASSERT_EQ(data.size(), count);
    if (count > 0) {
      // The bytes repeat every 256, so both sides are reduced: for 1001 bytes the last is 1000 %
      // 256 = 232.
      EXPECT_EQ(static_cast<uint8_t>(data.back()), static_cast<uint8_t>(count - 1));
    }
  }
  CLOSEOUTBLOCK();  // closed: nothing
}

struct ReportCase {
  const char* name;
  void (*body)();
  const char* console;
  int code;
};

class BlockReports : public BlockTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(BlockReports, EndTheProgramWithTheirLine) {
  host.AddFile(kFile, "data");
  host.AddFile("C:\\CFG\\RO.KVC", "data", /*read_only=*/true);
  const ReportCase& c = GetParam();
  EXPECT_EQ(Run(c.body), c.code);
  // Report writes to the console and a failed save to the error output; joining them lets one
  // expected text serve both kinds of case.
  EXPECT_EQ(host.console + host.errors, c.console);
}

// The bodies capture nothing, so they convert to the plain function pointer in ReportCase. The
// last argument names each test after its case, so the names must be unique and made of characters
// valid in a test name.
INSTANTIATE_TEST_SUITE_P(
    All, BlockReports,
    ::testing::Values(ReportCase{"InAlreadyOpen",
                                 +[] {
                                   OPENINBLOCK(kFile);
                                   OPENINBLOCK(kFile);
                                 },
                                 "UNIT BLOCK ERROR: OpenInBlock called, block already open\n", 0},
                      ReportCase{"ReadOnly", +[] { OPENINBLOCK("C:\\CFG\\RO.KVC"); },
                                 "\aCan't find C:\\CFG\\RO.KVC\nThe file is read-only\n", 0},
                      ReportCase{"Wildcard", +[] { OPENINBLOCK("C:\\CFG\\*.KVC"); },
                                 "\aCan't find C:\\CFG\\*.KVC\n", 0},
                      ReportCase{"InNotOpen", +[] { BYTEIN(); }, "\aUNIT BLOCK ERROR: In file not open\n", 0},
                      ReportCase{"OutAlreadyOpen",
                                 +[] {
                                   OPENOUTBLOCK(kFile);
                                   OPENOUTBLOCK(kFile);
                                 },
                                 "UNIT BLOCK ERROR: OpenOutBlock called, block already open\n", 0},
                      ReportCase{"OutNotOpen", +[] { WORDOUT(1); }, "\aUNIT BLOCK ERROR: Out file not open\n", 0},
                      // A failed create is a failed save: said on standard error, not 0.
                      ReportCase{"CannotCreate", +[] { OPENOUTBLOCK("C:\\NODIR\\X.KVC"); },
                                 "\aError opening output file - C:\\NODIR\\X.KVC\n", kSaveFailedExit}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BlockTest, FullDiskKeepsTheOldFile) {
  host.AddFile(kFile, "old content");
  // Less than the 65 bytes of the record (6 for the command plus 59), so the new content cannot be
  // written whole.
  host.SetDiskSpace(30);
  EXPECT_EQ(Run(+[] {
              CONFIGNAME = kFile;
              BACKCOMM = "BACKUP";
              SAVECONFIG(RecordedBackup{});
            }),
            kSaveFailedExit);
  EXPECT_EQ(host.errors, "\aError writing output file - C:\\CFG\\WORK.KVC\n");
  EXPECT_EQ(*host.FileData(kFile), "old content");
}

TEST_F(BlockTest, FailedCommitKeepsTheOldFile) {
  host.AddFile(kFile, "old content");
  // Here the disk has room and it is the commit that fails; the message and exit code are the same
  // as for a full disk.
  host.SetCommitError(5);
  EXPECT_EQ(Run(+[] {
              CONFIGNAME = kFile;
              SAVECONFIG(RecordedBackup{});
            }),
            kSaveFailedExit);
  EXPECT_EQ(host.errors, "\aError writing output file - C:\\CFG\\WORK.KVC\n");
  EXPECT_EQ(*host.FileData(kFile), "old content");
}

}  // namespace
}  // namespace kelvane
