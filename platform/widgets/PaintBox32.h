#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace platform {

// Text placement flags as the paint handlers pass them.
constexpr unsigned DT_CENTER = 0x1;
constexpr unsigned DT_VCENTER = 0x4;
constexpr unsigned DT_SINGLELINE = 0x20;

// 0xAARRGGBB, the pixel layout of the buffer.
using TColor32 = uint32_t;

// Right and bottom are exclusive.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};

// The dialog font of the form and the buffers: Tahoma 8 pt where installed, else the closest
// sans face at the same 11-pixel height.
QFont DialogFont();

// A 32-bit ARGB off-screen image with the few drawing operations the displays use. Sizes and
// coordinates are logical pixels; the image holds device pixels, ratio times as many, so that a
// screen with a scale factor shows sharp edges and text. An edge at logical x lies at device pixel
// round(x * ratio), so that areas that meet in logical pixels also meet in device pixels.
class TBitmap32 {
 public:
  TBitmap32();

  void SetSize(int width, int height, double devicePixelRatio = 1.0);
  int Width() const { return width_; }
  int Height() const { return height_; }
  double DevicePixelRatio() const { return image_.devicePixelRatio(); }
  TRect BoundsRect() const { return {0, 0, Width(), Height()}; }

  void Clear(TColor32 color);
  // Every pixel with left <= x < right and top <= y < bottom, clipped to the image.
  void FillRectS(int left, int top, int right, int bottom, TColor32 color);
  // The outermost pixels of the area FillRectS would fill.
  void FrameRectS(int left, int top, int right, int bottom, TColor32 color);
  // One line of text in the font and text colour, without a background, clipped to rect.
  void Textout(const TRect& rect, unsigned flags, const QString& text);

  // The colour of the logical pixel, read at its first device pixel.
  TColor32 Pixel(int x, int y) const;

  void SetTextColor(TColor32 color) { textColor_ = color; }

  // In device pixels, carrying the ratio.
  const QImage& Image() const { return image_; }

 private:
  int ToDevice(int logical) const;

  QImage image_;
  int width_ = 0;
  int height_ = 0;
  QFont font_;
  TColor32 textColor_ = 0xFF000000;
};

// A widget that shows a buffer and repaints the buffer only when it is invalid: on first show,
// after a change of its size or of its screen's device pixel ratio, and after Invalidate or
// Repaint. Every other paint of the window system copies the last buffer. Used on the window
// thread only.
class TPaintBox32 : public QWidget {
  Q_OBJECT
 public:
  using PaintHandler = std::function<void(TPaintBox32&)>;

  explicit TPaintBox32(QWidget* parent = nullptr);

  PaintHandler OnPaintBuffer;

  TBitmap32& Buffer() { return buffer_; }
  const TBitmap32& Buffer() const { return buffer_; }
  TRect GetViewportRect() const { return {0, 0, width(), height()}; }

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
  TBitmap32 buffer_;
  bool bufferValid_ = false;
};

}  // namespace platform
