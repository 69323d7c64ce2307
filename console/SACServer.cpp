#include "console/SACServer.h"

TSacServer::TSacServer(TConsoleHost&) {}
TSacServer::~TSacServer() = default;
void TSacServer::ResetStream() {}
void TSacServer::Rebind(int) {}
void TSacServer::StopListening() {}
bool TSacServer::HasClient() { return false; }
void TSacServer::DropClient() {}
void TSacServer::SetConsoleAllow(const std::string&) {}
