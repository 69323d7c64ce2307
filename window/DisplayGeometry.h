#pragma once

#include <array>

#include "controller/ChannelAtUnit.h"
#include "controller/ChannelBank.h"
#include "controller/SlotStatus.h"
#include "platform/widgets/PaintBox.h"

namespace mainwindow {

constexpr platform::Argb kStatusBackground = 0xFFFFFFFF;
constexpr platform::Argb kStatusStarted = 0xFF0000FF;         // kSlotStarted
constexpr platform::Argb kStatusReadyMasterOff = 0xFFFFFF00;  // kSlotReadyMasterOff
constexpr platform::Argb kStatusReadyMasterOn = 0xFF00FF00;   // kSlotReadyMasterOn
constexpr platform::Argb kStatusNotRunning = 0xFFFF0000;      // any other value
constexpr platform::Argb kStatusFrame = 0xFF000000;
constexpr platform::Argb kPhantomFill = 0xFFFF0000;
constexpr platform::Argb kPadFrame = 0xFF00007F;
constexpr platform::Argb kDriftMark = 0xFF000000;

constexpr int kGridColumns = 8;
constexpr int kGridRows = 8;
static_assert(kGridColumns * kGridRows == controller::kBankChannels);

// Rounds to the nearest integer, halves to the even neighbour.
int Nearest(double x);

// One status per slot, as controller/SlotStatus.h names them.
using SlotStatuses = std::array<int, controller::kSlotCount>;

platform::Argb StatusColor(int status);
std::array<platform::Rect, controller::kSlotCount> StatusBoxRects(const platform::Rect& client);
// Cell of row r, column c holds bank channel 8 * r + c.
platform::Rect GridCellRect(const platform::Rect& client, int row, int column);

// How each bank channel's unit holds it, by bank channel.
using ChannelAgreements = std::array<controller::UnitAgreement, controller::kBankChannels>;

void PaintStatusStrip(platform::ArgbImage& buffer, const SlotStatuses& statuses);
void PaintValueGrid(platform::ArgbImage& buffer, const controller::BankSnapshot& values,
                    platform::Argb formColor, platform::Argb textColor);
// A triangle in the top right corner of each cell whose unit holds another value, inside a pad's
// frame; drawn after the digits and only over the cell's background, so that no digit is hidden.
void PaintDriftMarks(platform::ArgbImage& buffer, const ChannelAgreements& agreements,
                     const controller::BankSnapshot& values, platform::Argb formColor);

}  // namespace mainwindow
