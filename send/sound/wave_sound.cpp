#include "send/sound/wave_sound.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

namespace tv {

namespace {

// One sound effect for the program, made at the first sound and owned by
// the application object (it goes before Qt does): a new file replaces the
// one playing.
class TQtWaveSound : public TWaveSound {
 public:
  void Play(const QString& file) override {
    if (!effect_) effect_ = new QSoundEffect(QCoreApplication::instance());
    const QUrl source = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
    effect_->stop();
    if (effect_->source() != source) effect_->setSource(source);
    // A sound still loading plays once it is loaded.
    effect_->play();
  }

 private:
  QPointer<QSoundEffect> effect_;
};

TWaveSound*& Replacement() {
  static TWaveSound* sound = nullptr;
  return sound;
}

}  // namespace

TWaveSound& WaveSound() {
  if (Replacement()) return *Replacement();
  static TQtWaveSound sound;
  return sound;
}

void SetWaveSound(TWaveSound* sound) { Replacement() = sound; }

bool PlayWaveFile(const QString& file) {
  if (file.isEmpty() || !QFileInfo(file).isFile()) return false;
  WaveSound().Play(file);
  return true;
}

}  // namespace tv
