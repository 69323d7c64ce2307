#pragma once

class TioResponse {};
namespace platform {
class TcpClient {};
}  // namespace platform
