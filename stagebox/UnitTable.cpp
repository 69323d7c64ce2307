#include "stagebox/UnitTable.h"

#include "stagebox/UnitLink.h"

UnitTable::UnitTable(platform::HWND window, platform::DiscoverySocketFactory factory)
    : scannerFactory(std::move(factory)), eventWindow(window) {
  CreateScanner("");
}

UnitTable::~UnitTable() {
  StopScanListening();
  FreeScanner();
  StopAll();
}

std::string UnitInfoString(const UnitIdentity& found, const UnitSettings& settings,
                           const std::string& separator) {
  return found.ip + separator + settings.category + separator + found.name + separator +
         settings.deviceName + separator + settings.id + separator +
         "Inputs: " + std::to_string(settings.inputs) + separator +
         "Outputs: " + std::to_string(settings.outputs);
}

bool UnitTable::IsValidId(int id) const {
  return id >= 0 && id < static_cast<int>(entries.size());
}

int UnitTable::IdOfAddressLocked(const std::string& ip) const {
  for (int i = static_cast<int>(entries.size()) - 1; i >= 0; --i) {
    if (EqualsIgnoringAsciiCase(entries[i].identity.ip, ip)) return i;
  }
  return -1;
}

int UnitTable::StartUnit(const std::string& address, int slot, const std::string& localAddress) {
  int id;
  {
    std::lock_guard guard(tableLock);
    id = IdOfAddressLocked(address);
    if (id < 0) {
      entries.emplace_back();
      entries.back().identity.ip = address;
      id = static_cast<int>(entries.size()) - 1;
    }
    entries[id].slot = slot;
  }
  StartEntry(id, localAddress);
  return id;
}

bool UnitTable::StartEntry(int id, const std::string& localAddress) {
  std::lock_guard guard(tableLock);
  if (!IsValidId(id)) return false;
  UnitEntry& entry = entries[id];
  if (entry.link == nullptr) {
    entry.link = new UnitLink(localAddress, autoReconnect, linkTiming);
  }
  // Only hands the start to the link's thread, so the lock is never held across a connect.
  entry.link->Start(eventWindow, entry.identity.ip, id);
  return true;
}

void UnitTable::SetAutoReconnect(bool on) {
  std::lock_guard guard(tableLock);
  autoReconnect = on;
}

void UnitTable::SetLinkTiming(LinkTiming timing) {
  std::lock_guard guard(tableLock);
  linkTiming = timing;
}

void UnitTable::CloseEntryLocked(UnitEntry& entry) {
  if (entry.link == nullptr) return;
  entry.link->Stop();
  delete entry.link;
  entry.link = nullptr;
}

bool UnitTable::CloseUnit(int id) {
  std::lock_guard guard(tableLock);
  if (!IsValidId(id) || entries[id].link == nullptr) return false;
  CloseEntryLocked(entries[id]);
  return true;
}

void UnitTable::StopUnit(int id) {
  CloseUnit(id);
}

int UnitTable::StopAll() {
  identityQueries.Stop();
  std::lock_guard guard(tableLock);
  int closed = 0;
  for (UnitEntry& entry : entries) {
    if (entry.link == nullptr) continue;
    CloseEntryLocked(entry);
    ++closed;
  }
  return closed;
}

bool UnitTable::SendCommandLocked(int id, const std::string& command) {
  if (!IsValidId(id) || entries[id].link == nullptr) return false;
  entries[id].link->SendCommand(command);
  return true;
}

bool UnitTable::SendCommand(int id, const std::string& command) {
  std::lock_guard guard(tableLock);
  return SendCommandLocked(id, command);
}

int UnitTable::IdOfAddress(const std::string& address) const {
  std::lock_guard guard(tableLock);
  return IdOfAddressLocked(address);
}

int UnitTable::SlotOfEntry(int id) const {
  std::lock_guard guard(tableLock);
  return IsValidId(id) ? entries[id].slot : -1;
}

bool UnitTable::UpdateSettings(int id) {
  std::lock_guard guard(tableLock);
  if (!IsValidId(id) || entries[id].link == nullptr) return false;
  entries[id].settings = entries[id].link->GetSettings(id);
  return true;
}

UnitEntry UnitTable::Entry(int id) const {
  std::lock_guard guard(tableLock);
  if (!IsValidId(id)) return UnitEntry{};
  return entries[id];
}

bool UnitTable::LinkTriesToConnect(int id) const {
  std::lock_guard guard(tableLock);
  return IsValidId(id) && entries[id].link != nullptr && entries[id].link->TriesToConnect();
}

std::string UnitTable::ProblemReason(int id) const {
  std::lock_guard guard(tableLock);
  if (!IsValidId(id) || entries[id].link == nullptr) return {};
  return entries[id].link->ProblemReason();
}

int UnitTable::EntryCount() const {
  std::lock_guard guard(tableLock);
  return static_cast<int>(entries.size());
}

bool UnitTable::HasEntries() const {
  return EntryCount() > 0;
}

std::string UnitTable::InfoText(int id, const std::string& separator) const {
  std::lock_guard guard(tableLock);
  if (!IsValidId(id)) return "Invalid ID: " + std::to_string(id);
  return UnitInfoString(entries[id].identity, entries[id].settings, separator);
}

std::string UnitTable::IdentityText(int id) const {
  std::lock_guard guard(tableLock);
  if (!IsValidId(id)) return "Invalid Device ListId: " + std::to_string(id);
  const UnitIdentity& param = entries[id].identity;
  std::string info = param.ip + ": ";
  if (!param.manufacturer.empty()) info += param.manufacturer + ": ";
  if (!param.name.empty()) info += param.name;
  return info;
}

tio::ChannelAddress UnitTable::ChannelToXY(int id, int channel) const {
  return tio::ChannelToXY(entries[id].settings.gainXExtent, channel);
}

bool UnitTable::SetChannel(int id, int channel, tio::TioParameter parameter, int value) {
  std::lock_guard guard(tableLock);
  if (!IsValidId(id)) return false;
  if (channel < 0 || channel > entries[id].settings.inputs - 1) return false;
  if (entries[id].link != nullptr) {
    entries[id].link->SendSet(parameter, channel, ChannelToXY(id, channel), value);
  }
  return true;
}

bool UnitTable::SetGain(int id, int channel, int value) {
  return SetChannel(id, channel, tio::TioParameter::Gain, value);
}

bool UnitTable::SetHighPass(int id, int channel, bool on) {
  return SetChannel(id, channel, tio::TioParameter::HighPass, on ? 1 : 0);
}

bool UnitTable::SetPhantom(int id, int channel, bool on) {
  return SetChannel(id, channel, tio::TioParameter::Phantom, on ? 1 : 0);
}

void UnitTable::RequestParamInfo(platform::LPARAM lparam) {
  const auto packed = static_cast<std::uint32_t>(lparam);
  const int id = static_cast<int>(packed >> 16);
  const int count = static_cast<int>(packed & 0xFFFF);
  std::lock_guard guard(tableLock);
  if (!IsValidId(id) || entries[id].link == nullptr) return;
  for (int i = 0; i < count; ++i) SendCommandLocked(id, tio::ParamInfoRequest(i));
}

void UnitTable::HandleProblem(int id) {
  bool retries;
  {
    std::lock_guard guard(tableLock);
    retries = autoReconnect;
  }
  // A link that retries keeps its connection object; it is its own business now.
  if (!retries) StopUnit(id);
}

void UnitTable::HandleLinkMessage(platform::LPARAM lparam, platform::WPARAM wParam) {
  switch (wParam) {
    case kParamsComplete:
      UpdateSettings(static_cast<int>(lparam));
      break;
    case kParamCountReceived:
      RequestParamInfo(lparam);
      break;
    case kUnitProblem:
      HandleProblem(static_cast<int>(lparam));
      break;
    default:
      break;
  }
}
