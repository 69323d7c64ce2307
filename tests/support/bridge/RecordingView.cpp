/*
 * Keeps what the bridge shows for tests to read: log text is split into single lines, and a new
 * address list replaces the last.
 */
#include "tests/support/bridge/RecordingView.h"

namespace testsupport {

void RecordingView::AppendLog(const std::string& line) {
  log.append(QString::fromStdString(line).split('\n'));
}

void RecordingView::FillAddressBox(const platform::AddressList& items, int selected) {
  addressItems.clear();
  for (const std::string& item : items) addressItems.append(QString::fromStdString(item));
  selectedAddress = selected;
}

}  // namespace testsupport
