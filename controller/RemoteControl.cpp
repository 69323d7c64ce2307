/*
 * Turns one request line into one encoded reply: Answer decodes the line, Carry picks the bridge
 * call for its kind, and Answer encodes the result. Decoding and command both run inside the
 * bridge's guard, so the reply starts out as a failure and is replaced only if they finish.
 */
#include "controller/RemoteControl.h"

#include "controller/Bridge.h"

RemoteControl::RemoteControl(Bridge& controlled, std::function<bool()> show)
    : bridge(controlled), showWindow(std::move(show)) {}

std::string RemoteControl::Answer(std::string_view line) {
  control::Reply reply = control::Failure("The request failed; the log says why.");
  // An error of the command becomes a log line and leaves the failure as the reply.
  bridge.Guarded([&] {
    const control::ParsedRequest parsed = control::DecodeRequest(line);
    reply = parsed.request ? Carry(*parsed.request) : control::Failure(parsed.error);
  });
  return control::EncodeReply(reply);
}

control::Reply RemoteControl::Carry(const control::Request& request) {
  using Kind = control::Request::Kind;
  switch (request.kind) {
    case Kind::Status: {
      const control::StatusSnapshot status = bridge.Status();
      control::Reply reply;
      reply.Out(request.json ? control::StatusJson(status) : control::StatusText(status));
      return reply;
    }
    case Kind::SetSlot:
      return bridge.SetSlotFromControl(request.slot, request.text);
    case Kind::SetPort:
      return bridge.SetPortFromControl(request.text);
    case Kind::StartUnits:
      return bridge.StartUnitsFromControl();
    case Kind::Reload:
      return bridge.ReloadFromControl();
    case Kind::ShowWindow:
      // Tested first because calling an empty function would throw; the reply then carries just
      // the exit code.
      if (!showWindow) {
        control::Reply reply;
        reply.exitCode = control::kNoWindow;
        return reply;
      }
      if (!showWindow()) return control::Failure("The window cannot be shown.");
      return {};
  }
  // Reached only by a kind outside the cases above.
  return control::Failure("Unknown request.");
}
