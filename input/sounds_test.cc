/*
 * Runs the speaker routines against a host that records tones and delays, and checks frequencies,
 * durations and whether the speaker is left sounding. Each test puts its body in g_body, which
 * RunBody calls inside host.Run; RunSounds puts InitSounds in front of that body. The recorded
 * tones and delays are compared after the run has ended.
 */
#include "input/sounds.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/memory/memory_host.h"

namespace kelvane {
namespace {

// Also follows whether the speaker is sounding.
class SpeakerHost : public MemoryHost {
 public:
  void Sound(uint16_t hertz) override {
    MemoryHost::Sound(hertz);
    sounding = true;
  }
  void NoSound() override {
    MemoryHost::NoSound();
    sounding = false;
  }
  bool sounding = false;
};

std::function<void()> g_body;
void RunBody() { g_body(); }

int RunSounds(MemoryHost& host, std::function<void()> body) {
  g_body = [body = std::move(body)] {
    InitSounds();
    body();
  };
  return host.Run(RunBody);
}

TEST(Sounds, StartUpResetsTheSettingsAndSilencesTheSpeaker) {
  SpeakerHost host;
  // Both settings start away from the expected values and a tone is already sounding, so the
  // checks pass only if InitSounds changes them. The body goes into g_body directly, since
  // RunSounds would call InitSounds first.
  SOUND_ON = false;
  SOUNDSPEED = 5;
  g_body = [&] {
    SOUND(440);
    InitSounds();
    EXPECT_FALSE(host.sounding);
    EXPECT_TRUE(SOUND_ON);
    EXPECT_EQ(SOUNDSPEED, 1);
  };
  host.Run(RunBody);
}

TEST(Sounds, BeepDurationFollowsTheSpeed) {
  struct Case {
    uint8_t speed;
    uint16_t milliseconds;
  };
  // Speed 0 lasts as long as speed 1; from 1 up the duration is 100 ms times the speed.
  const Case cases[] = {{0, 100}, {1, 100}, {2, 200}, {3, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    SpeakerHost host;
    RunSounds(host, [&] {
      SOUNDSPEED = c.speed;
      BEEP();
      EXPECT_FALSE(host.sounding);
    });
    EXPECT_EQ(host.tones, std::vector<uint16_t>{350});
    EXPECT_EQ(host.delays, std::vector<uint16_t>{c.milliseconds});
  }
}

TEST(Sounds, ScaledDurationIsKeptTo16Bits) {
  SpeakerHost host;
  RunSounds(host, [] {
    SOUNDSPEED = 3;
    NOISE(1000, 30000);
  });
  // 30000 * 3 = 90000 does not fit 16 bits, which leaves 90000 - 65536 = 24464 ms.
  EXPECT_EQ(host.delays, std::vector<uint16_t>{static_cast<uint16_t>(90000 & 0xFFFF)});
}

TEST(Sounds, SwitchedOffNothingSoundsOrWaits) {
  SpeakerHost host;
  RunSounds(host, [&] {
    SOUND_ON = false;
    BEEP();
    EXPECT_FALSE(host.sounding);
    TONE(440, 500);
    EXPECT_FALSE(host.sounding);
    // NOISE silences the speaker even so.
    SOUND(220);
    NOISE(440, 500);
    EXPECT_FALSE(host.sounding);
  });
  // SOUND goes to the host without looking at SOUND_ON, so its 220 is the one tone recorded.
  EXPECT_EQ(host.tones, std::vector<uint16_t>{220});
  EXPECT_TRUE(host.delays.empty());
}

TEST(Sounds, ToneKeepsSoundingUntilStopped) {
  SpeakerHost host;
  RunSounds(host, [&] {
    TONE(440, 250);
    EXPECT_TRUE(host.sounding);
    NOISE(660, 50);
    EXPECT_FALSE(host.sounding);
    TONE(880, 10);
    EXPECT_TRUE(host.sounding);
    NOSOUND();
    EXPECT_FALSE(host.sounding);
  });
  EXPECT_EQ(host.tones, (std::vector<uint16_t>{440, 660, 880}));
  EXPECT_EQ(host.delays, (std::vector<uint16_t>{250, 50, 10}));
}

}  // namespace
}  // namespace kelvane
