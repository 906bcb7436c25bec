// Playing a sound file without waiting for it: the arrival sound of a
// received fax and the preferences' "Play &Now". The program plays through
// Qt Multimedia; tests put a player of their own in its place.
#pragma once

#include <QString>

namespace tv {

class TWaveSound {
 public:
  virtual ~TWaveSound() = default;
  // Starts playing the file and returns at once.
  virtual void Play(const QString& file) = 0;
};

// The player in use: the one set with SetWaveSound, else Qt Multimedia's.
TWaveSound& WaveSound();
// Replaces the player (nullptr: Qt Multimedia's again); not owned.
void SetWaveSound(TWaveSound* sound);

// Plays the file when it names an existing file; false (nothing played)
// for an empty name or a missing file.
bool PlayWaveFile(const QString& file);

}  // namespace tv
