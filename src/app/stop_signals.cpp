/*
 * Registers one handler that logs the signal by name and passes its exit code to the app's own
 * exit call.
 */
#include "app/stop_signals.h"

#include <csignal>

#include "base/log.h"

namespace tr::app {

namespace {

const char* signal_name(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "a stop signal";
  }
}

}  // namespace

int exit_code_for_stop_signal(int signal) { return signal == SIGINT ? 128 + SIGINT : 0; }

void exit_on_stop_signals(shell::App& app) {
  const bool watching = app.on_stop_signals([&app](int signal) {
    log::info("tessarune_lib", "ending on {}", signal_name(signal));
    app.exit(exit_code_for_stop_signal(signal));
  });
  // Start-up goes on without the handler; a failed registration costs only this warning.
  if (!watching) log::warn("tessarune_lib", "stop signals end the program without its exit steps");
}

}  // namespace tr::app
