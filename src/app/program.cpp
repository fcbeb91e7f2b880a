#include "app/program.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/app_state.h"
#include "app/cli.h"
#include "app/cli_actions.h"
#include "app/commands.h"
#include "app/mcp_stdio.h"
#include "app/run_events.h"
#include "app/setup.h"
#include "app/start_window.h"
#include "app/tray_icon_image.h"
#include "base/log.h"
#include "capture/delay.h"
#include "config/app_config.h"
#include "config/asset_table.h"
#include "config/data_folder.h"
#include "editor/sessions.h"
#include "platform/global_shortcuts.h"
#include "platform/session_bus_address.h"
#include "platform/single_instance.h"
#include "settings/shortcuts.h"
#include "shell/shell.h"
#include "updates/updates.h"

namespace tr::app {

namespace {

bool sandbox_wanted() {
  // Systems without user namespaces cannot run the web-process sandbox.
  const char* off = std::getenv("TESSARUNE_NO_SANDBOX");
  return !(off && *off && std::string(off) != "0");
}

int fatal(const std::string& details) {
  std::fprintf(stderr, "error while building Tessarune: %s\n", details.c_str());
  return 1;
}

// The fixed configuration and page policy, built once on a thread with an 8 MiB stack.
struct AppContext {
  std::string policy;
  shell::WindowSettings start_window;
};

Result<AppContext> build_app_context_on_own_thread() {
  struct Job {
    AppContext context;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* job = static_cast<Job*>(data);
        job->context.policy = config::content_security_policy(config::page_table());
        job->context.start_window = start_window();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (started != 0) return fail("the configuration thread could not be started");
  if (pthread_join(thread, nullptr) != 0) return fail("the configuration thread did not finish");
  return std::move(job.context);
}

std::string working_folder() {
  std::error_code error;
  auto path = std::filesystem::current_path(error);
  return error ? std::string() : path.string();
}

}  // namespace

int run_program(const std::vector<std::string>& args) {
  const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  const CliAction action = parse_cli(rest);
  if (asks_for_help(rest)) {
    std::printf("%.*s\n", static_cast<int>(kUsageLine.size()), kUsageLine.data());
    return 0;
  }
  if (action.is<CliAction::Mcp>()) return run_mcp_stdio(stdin, stdout);

  // A session bus left over from an earlier login would abort the web engine's set-up; without
  // one the program runs, only without the bus's services.
  platform::drop_dead_session_bus_address();

  // 1. One program per user: a later start hands its arguments over and ends.
  auto instance = platform::SingleInstance::acquire(config::kIdentifier);
  if (!instance) return fatal(instance.error());
  if (!instance->is_first()) {
    if (auto sent = instance->hand_over(args, working_folder()); !sent) {
      std::fprintf(stderr, "%s\n", sent.error().c_str());
      return 1;
    }
    return 0;
  }
  // Every part of the program uses the runtime folder decided here, so that when it is the
  // fallback nothing of ours creates the missing folder or fails for want of it.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime == nullptr || instance->folder().native() != runtime)
    ::setenv("XDG_RUNTIME_DIR", instance->folder().c_str(), 1);

  // 2. The managed state, each part empty.
  auto app_state = std::make_shared<AppState>();
  auto updates = std::make_shared<updates::Updates>();
  auto scrolling = std::make_shared<editor::Scrolling>();
  auto bursting = std::make_shared<editor::Bursting>();
  auto delay = std::make_shared<capture::Delay>();

  // 6. The command table.
  static shell::CommandTable table;
  register_commands(table);
  table.freeze();

  // 8. The configuration and page table.
  auto context = build_app_context_on_own_thread();
  if (!context) return fatal(context.error());

  shell::ShellConfig config;
  config.pages = &config::page_table();
  config.content_security_policy = std::move(context->policy);
  config.commands = &table;
  config.sandbox = sandbox_wanted();
  if (auto folder = config::app_data_folder()) config.data_folder = folder->string();

  // 9. Build.
  auto made = shell::create_app(std::move(config));
  if (!made) return fatal(made.error());
  shell::App& app = **made;
  app.set_window_icon(window_icon_images());
  manage_app_state(app, app_state);
  app.manage(updates);
  app.manage(scrolling);
  app.manage(bursting);
  app.manage(delay);
  app.set_run_event_handler([&app](shell::RunEvent& event) { on_run_event(app, event); });

  // 5. The global-shortcut facility; without one every shortcut is refused and logged.
  if (auto shortcuts = platform::create_global_shortcuts())
    settings::install_global_shortcuts(app, std::move(*shortcuts));
  else
    log::warn("tessarune_lib", "global shortcuts are not available: {}", shortcuts.error());

  // The listener goes before the application does (declared after it).
  std::optional<platform::SingleInstance> single(std::move(*instance));
  auto listening = single->listen([&app](std::vector<std::string> argv, std::string) {
    app.post_main([&app, argv = std::move(argv)] { on_second_instance(app, argv); });
  });
  if (!listening) return fatal(listening.error());

  // 7. The setup step.
  if (auto setup = setup_app(app, action, std::move(context->start_window)); !setup)
    return fatal(setup.error());

  // 10. Run.
  return app.run();
}

}  // namespace tr::app
