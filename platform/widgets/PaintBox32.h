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

// A 32-bit ARGB off-screen image with the few drawing operations the displays use.
class TBitmap32 {
 public:
  TBitmap32();

  void SetSize(int width, int height);
  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  TRect BoundsRect() const { return {0, 0, Width(), Height()}; }

  void Clear(TColor32 color);
  // Every pixel with left <= x < right and top <= y < bottom, clipped to the image.
  void FillRectS(int left, int top, int right, int bottom, TColor32 color);
  // The outermost pixels of the area FillRectS would fill.
  void FrameRectS(int left, int top, int right, int bottom, TColor32 color);
  // One line of text in the font and text colour, without a background, clipped to rect.
  void Textout(const TRect& rect, unsigned flags, const QString& text);

  TColor32 Pixel(int x, int y) const { return image_.pixel(x, y); }

  void SetTextColor(TColor32 color) { textColor_ = color; }

  const QImage& Image() const { return image_; }

 private:
  QImage image_;
  QFont font_;
  TColor32 textColor_ = 0xFF000000;
};

// A widget that shows a buffer and repaints the buffer only when it is invalid: on first show,
// after a size change and after Invalidate or Repaint. Every other paint of the window system
// copies the last buffer. Used on the window thread only.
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
  // Runs the handler into a buffer of the widget's size when the buffer is invalid.
  void PaintBuffer();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TBitmap32 buffer_;
  bool bufferValid_ = false;
};

}  // namespace platform
