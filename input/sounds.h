// Tones and the warning beep.
#pragma once

#include <cstdint>

namespace kelvane {

extern bool SOUND_ON;
extern uint8_t SOUNDSPEED;

// Start-up of the unit: sound on, normal speed, speaker silent.
void InitSounds();

void TONE(uint16_t FREQUENCY, uint16_t DURATION);
void NOISE(uint16_t FREQUENCY, uint16_t DURATION);
void BEEP();

}  // namespace kelvane
