#include "stagebox/YI_Manager.h"

void TYI_Manager::CreateScanner(const std::string&) {
  FreeScanner();
  if (scannerFactory) hScanner = scannerFactory();
}

void TYI_Manager::FreeScanner() {
  if (!hScanner) return;
  hScanner->StopListening();
  hScanner.reset();
}

void TYI_Manager::DoScan() {}

void TYI_Manager::StopScanListening() {
  if (hScanner) hScanner->StopListening();
}

void TYI_Manager::ScannerRead(const std::uint8_t*, std::size_t) {}
