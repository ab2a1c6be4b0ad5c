/*
 * Plays a tone by starting the speaker and waiting, so the caller is held up for the duration;
 * with SOUND_ON false, TONE returns at once.
 */
#include "input/sounds.h"

#include "platform/dos/dos.h"

namespace kelvane {

bool SOUND_ON = true;
uint8_t SOUNDSPEED = 1;

void InitSounds() {
  SOUND_ON = true;
  SOUNDSPEED = 1;
  NOSOUND();
}

void TONE(uint16_t FREQUENCY, uint16_t DURATION) {
  if (!SOUND_ON) return;
  if (SOUNDSPEED > 1) DURATION = static_cast<uint16_t>(DURATION * SOUNDSPEED);
  SOUND(FREQUENCY);
  DELAY(DURATION);
}

void NOISE(uint16_t FREQUENCY, uint16_t DURATION) {
  TONE(FREQUENCY, DURATION);
  NOSOUND();
}

void BEEP() { NOISE(350, 100); }

}  // namespace kelvane
