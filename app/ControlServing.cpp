/*
 * Joins the control socket to the bridge: each line the server receives is answered by remote, and
 * a failure to listen is printed instead of thrown.
 */
#include "app/ControlServing.h"

#include <cstdio>

ControlServing::ControlServing(Bridge& bridge, std::function<bool()> showWindow,
                               const QString& settingsFile)
    : remote(bridge, std::move(showWindow)),
      server([this](std::string_view line) { return remote.Answer(line); }) {
  const platform::ControlSocketPath socket = platform::ControlSocketPathFor(settingsFile);
  std::string problem = socket.problem;
  // Listen runs only with a path; otherwise problem keeps the reason why there is none.
  if (!socket.path.isEmpty() && server.Listen(socket.path, problem)) return;
  const std::string where = socket.path.isEmpty() ? "" : " " + socket.path.toStdString();
  std::fprintf(stderr, "Control socket%s: %s; the vorenta commands do not reach this run.\n",
               where.c_str(), problem.c_str());
}
