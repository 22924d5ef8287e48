#pragma once
// Pictures for tests: a PNG of one colour in the size a check can recognise.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace tarvio::test {

inline QByteArray pngOf(int width, int height, QColor colour = Qt::red)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace tarvio::test
