#pragma once
// The picture that stands in the place of a blocked web bug: a small ladybird, 18 x 18
// pixels, an animated GIF of two frames (legs and feelers move) that loops for ever. It
// is drawn here as pixel rows and encoded once on first use; no file is read.

#include <QByteArray>
#include <QImage>

namespace tarvio {

inline constexpr int kWebBugPictureSize = 18;

// The animated GIF.
const QByteArray &webBugPicture();
// Its first frame.
const QImage &webBugImage();

} // namespace tarvio
