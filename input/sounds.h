// Tones on the speaker and the warning beep.
#pragma once

#include <cstdint>

namespace kelvane {

extern bool SOUND_ON;
extern uint8_t SOUNDSPEED;  // multiplies durations: a higher value plays slower

// Start-up of the unit: sound on, normal speed, speaker silent.
void InitSounds();

// Leaves the speaker sounding; NOISE is the tone that stops.
void TONE(uint16_t FREQUENCY, uint16_t DURATION);
void NOISE(uint16_t FREQUENCY, uint16_t DURATION);
void BEEP();

}  // namespace kelvane
