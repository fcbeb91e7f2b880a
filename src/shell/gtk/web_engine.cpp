#include "shell/gtk/web_engine.h"

#include <dlfcn.h>

#include <string>

#include "base/log.h"

namespace tr::shell::gtk {

namespace {

// The engine's library; its own dependencies (JavaScriptCore, libsoup) come with it.
constexpr const char* kEngineLibrary = "libwebkit2gtk-4.1.so.0";

}  // namespace

Status load_web_engine() {
  static const std::string failure = [] {
    // Global, so that the program's own calls into the engine, bound lazily, find it.
    if (::dlopen(kEngineLibrary, RTLD_NOW | RTLD_GLOBAL)) return std::string();
    const char* why = ::dlerror();
    log::error("tessarune_lib", "the web engine could not be loaded: {}", why ? why : "unknown error");
    return std::string("Tessarune's web engine (WebKitGTK) could not be loaded; reinstalling Tessarune may help.");
  }();
  if (!failure.empty()) return fail(failure);
  return {};
}

}  // namespace tr::shell::gtk
