#include "platform/widgets/PaintBox.h"

#include <QFontDatabase>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <exception>

namespace platform {

QFont DialogFont() {
  if (QFontDatabase::families().contains(QStringLiteral("Tahoma"))) {
    return {QStringLiteral("Tahoma"), 8};
  }
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

ArgbImage::ArgbImage() : font_(DialogFont()) {}

void ArgbImage::SetSize(int width, int height, double devicePixelRatio) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == Width() && height == Height() && devicePixelRatio == DevicePixelRatio()) return;
  width_ = width;
  height_ = height;
  // The widget's own device size is rounded the same way, so the image covers it exactly.
  image_ = QImage(qRound(width * devicePixelRatio), qRound(height * devicePixelRatio),
                  QImage::Format_ARGB32);
  image_.setDevicePixelRatio(devicePixelRatio);
  image_.fill(0u);
}

int ArgbImage::ToDevice(int logical) const {
  return qRound(logical * DevicePixelRatio());
}

Argb ArgbImage::Pixel(int x, int y) const {
  return image_.pixel(ToDevice(x), ToDevice(y));
}

void ArgbImage::Clear(Argb color) {
  image_.fill(color);
}

void ArgbImage::FrameRect(int left, int top, int right, int bottom, Argb color) {
  if (right <= left || bottom <= top) return;
  FillRect(left, top, right, top + 1, color);
  FillRect(left, bottom - 1, right, bottom, color);
  FillRect(left, top, left + 1, bottom, color);
  FillRect(right - 1, top, right, bottom, color);
}

void ArgbImage::FillRect(int left, int top, int right, int bottom, Argb color) {
  left = ToDevice(std::clamp(left, 0, Width()));
  top = ToDevice(std::clamp(top, 0, Height()));
  right = ToDevice(std::clamp(right, 0, Width()));
  bottom = ToDevice(std::clamp(bottom, 0, Height()));
  for (int y = top; y < bottom; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
    std::fill(line + left, line + std::max(left, right), color);
  }
}

void ArgbImage::FillRectOver(int left, int top, int right, int bottom, Argb over, Argb color) {
  left = ToDevice(std::clamp(left, 0, Width()));
  top = ToDevice(std::clamp(top, 0, Height()));
  right = ToDevice(std::clamp(right, 0, Width()));
  bottom = ToDevice(std::clamp(bottom, 0, Height()));
  for (int y = top; y < bottom; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
    std::replace(line + left, line + std::max(left, right), over, color);
  }
}

void ArgbImage::DrawText(const Rect& rect, unsigned flags, const QString& text) {
  if (image_.isNull()) return;
  int alignment = 0;
  alignment |= (flags & kAlignCentre) ? Qt::AlignHCenter : Qt::AlignLeft;
  alignment |= (flags & kAlignMiddle) ? Qt::AlignVCenter : Qt::AlignTop;
  alignment |= (flags & kSingleLine) ? Qt::TextSingleLine : 0;
  QPainter painter(&image_);
  painter.setFont(font_);
  painter.setPen(QColor::fromRgba(textColor_));
  painter.drawText(QRect(rect.left, rect.top, rect.Width(), rect.Height()), alignment, text);
}

PaintBox::PaintBox(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PaintBox::Invalidate() {
  bufferValid_ = false;
  update();
}

void PaintBox::Repaint() {
  bufferValid_ = false;
  if (isVisible()) repaint();
}

void PaintBox::PaintBuffer() {
  // A size change of a hidden widget is reported only when it is shown, and a window that moves
  // to a screen of another scale is repainted whole without a word to its widgets: compare sizes
  // and ratios instead.
  const double ratio = devicePixelRatioF();
  if (bufferValid_ && buffer_.Width() == width() && buffer_.Height() == height() &&
      buffer_.DevicePixelRatio() == ratio)
    return;
  buffer_.SetSize(width(), height(), ratio);
  if (OnPaintBuffer) OnPaintBuffer(*this);
  bufferValid_ = true;
}

void PaintBox::paintEvent(QPaintEvent*) {
  // A failing handler must not reach the event loop; what it drew so far is shown.
  try {
    PaintBuffer();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "paint handler of %s failed: %s\n", qPrintable(objectName()),
                 error.what());
    bufferValid_ = true;
  } catch (...) {
    std::fprintf(stderr, "paint handler of %s failed\n", qPrintable(objectName()));
    bufferValid_ = true;
  }
  // The image carries the ratio, so it lands 1:1 on the device pixels.
  QPainter painter(this);
  painter.drawImage(0, 0, buffer_.Image());
}

}  // namespace platform
