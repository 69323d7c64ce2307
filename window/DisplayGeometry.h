#pragma once

#include <array>

#include "controller/ChannelBank.h"
#include "controller/SlotStatus.h"
#include "platform/widgets/PaintBox32.h"

namespace mainwindow {

constexpr platform::TColor32 kStatusBackground = 0xFFFFFFFF;
constexpr platform::TColor32 kStatusStarted = 0xFF0000FF;     // kSlotStarted
constexpr platform::TColor32 kStatusReadyNoP48 = 0xFFFFFF00;  // kSlotReadyMasterOff
constexpr platform::TColor32 kStatusReadyP48 = 0xFF00FF00;    // kSlotReadyMasterOn
constexpr platform::TColor32 kStatusNotRunning = 0xFFFF0000;  // any other value
constexpr platform::TColor32 kStatusFrame = 0xFF000000;
constexpr platform::TColor32 kPhantomFill = 0xFFFF0000;
constexpr platform::TColor32 kPadFrame = 0xFF00007F;

constexpr int kGridColumns = 8;
constexpr int kGridRows = 8;
static_assert(kGridColumns * kGridRows == controller::kBankChannels);

// Rounds to the nearest integer, halves to the even neighbour.
int Nearest(double x);

// One status per slot, as controller/SlotStatus.h names them.
using SlotStatuses = std::array<int, controller::kSlotCount>;

platform::TColor32 StatusColor(int status);
std::array<platform::TRect, controller::kSlotCount> StatusBoxRects(const platform::TRect& client);
// Cell of row r, column c holds bank channel 8 * r + c.
platform::TRect GridCellRect(const platform::TRect& client, int row, int column);

void PaintTioState(platform::TBitmap32& buffer, const SlotStatuses& statuses);
void PaintValueGrid(platform::TBitmap32& buffer, const controller::BankSnapshot& values,
                    platform::TColor32 formColor, platform::TColor32 textColor);

}  // namespace mainwindow
