#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace platform {

// Text placement flags as the paint handlers pass them.
constexpr unsigned kAlignCentre = 0x1;
constexpr unsigned kAlignMiddle = 0x4;
constexpr unsigned kSingleLine = 0x20;

// 0xAARRGGBB, the pixel layout of the buffer.
using Argb = uint32_t;

// Right and bottom are exclusive.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// The dialog font of the form and the buffers: Tahoma 8 pt where installed, else the closest
// sans face at the same 11-pixel height.
QFont DialogFont();

// A 32-bit ARGB off-screen image with the few drawing operations the displays use. Sizes and
// coordinates are logical pixels; the image holds device pixels, ratio times as many, so that a
// screen with a scale factor shows sharp edges and text. An edge at logical x lies at device pixel
// round(x * ratio), so that areas that meet in logical pixels also meet in device pixels.
class ArgbImage {
 public:
  ArgbImage();

  void SetSize(int width, int height, double devicePixelRatio = 1.0);
  int Width() const { return width_; }
  int Height() const { return height_; }
  double DevicePixelRatio() const { return image_.devicePixelRatio(); }
  Rect BoundsRect() const { return {0, 0, Width(), Height()}; }

  void Clear(Argb color);
  // Every pixel with left <= x < right and top <= y < bottom, clipped to the image.
  void FillRect(int left, int top, int right, int bottom, Argb color);
  // As FillRect, but only the pixels that hold the colour over, so that what was drawn stays.
  void FillRectOver(int left, int top, int right, int bottom, Argb over, Argb color);
  // The outermost pixels of the area FillRect would fill.
  void FrameRect(int left, int top, int right, int bottom, Argb color);
  // One line of text in the font and text colour, without a background, clipped to rect.
  void DrawText(const Rect& rect, unsigned flags, const QString& text);

  // The colour of the logical pixel, read at its first device pixel.
  Argb Pixel(int x, int y) const;

  void SetTextColor(Argb color) { textColor_ = color; }

  // In device pixels, carrying the ratio.
  const QImage& Image() const { return image_; }

 private:
  int ToDevice(int logical) const;

  QImage image_;
  int width_ = 0;
  int height_ = 0;
  QFont font_;
  Argb textColor_ = 0xFF000000;
};

// A widget that shows a buffer and repaints the buffer only when it is invalid: on first show,
// after a change of its size or of its screen's device pixel ratio, and after Invalidate or
// Repaint. Every other paint of the window system copies the last buffer. Used on the window
// thread only.
class PaintBox : public QWidget {
  Q_OBJECT
 public:
  using PaintHandler = std::function<void(PaintBox&)>;

  explicit PaintBox(QWidget* parent = nullptr);

  PaintHandler OnPaintBuffer;

  ArgbImage& Buffer() { return buffer_; }
  const ArgbImage& Buffer() const { return buffer_; }
  Rect ClientRect() const { return {0, 0, width(), height()}; }

  // Marks the buffer invalid; it is painted at the next display.
  void Invalidate();
  // Marks the buffer invalid and shows it repainted at once when visible.
  void Repaint();
  // Runs the handler into a buffer of the widget's size and device pixel ratio when the buffer
  // is invalid.
  void PaintBuffer();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ArgbImage buffer_;
  bool bufferValid_ = false;
};

}  // namespace platform
