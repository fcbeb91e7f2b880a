/*
 * Turns the text of a desktop entry into a DesktopEntry and its Exec line into an argument list,
 * and looks programs up on disk. Parsing checks the form of lines in other groups too, but keeps
 * only unlocalised keys of the main group. Exec text is decoded in two layers: the general string
 * escapes go while parsing, the quoting rules when exec_arguments splits it. Field codes are
 * expanded after that split, so the text they insert is never split again. Failures travel back as
 * Result errors, and the first one ends the work.
 */
#include "platform/linux/xdg_desktop_entry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "base/text.h"

namespace tr::platform {

namespace {

constexpr std::string_view kGroup = "Desktop Entry";

// The result is a view into the caller's text, so it lives only as long as that text does.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool is_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// The escapes of string values.
Result<std::string> unescape(std::string_view key, std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      out += raw[i];
      continue;
    }
    // A backslash at the very end gives '\0' here, which falls to the default case and is refused
    // like an unknown escape.
    const char next = i + 1 < raw.size() ? raw[i + 1] : '\0';
    switch (next) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        return fail(tr::format("the value of {} has an unknown escape", key));
    }
    // Steps over the escaped character as well. In "a\\sb" the second backslash is consumed here,
    // so the s after it stays a plain letter.
    ++i;
  }
  return out;
}

// The match is exact: "True" or "1" is an error, and it fails the whole entry.
Result<bool> boolean(std::string_view key, std::string_view value) {
  if (value == "true") return true;
  if (value == "false") return false;
  return fail(tr::format("{} must be true or false", key));
}

// The regular-file test matters because folders usually carry the execute permission too and would
// pass access() alone.
bool is_executable_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// Characters that must be quoted to be part of an argument.
bool is_reserved(char c) {
  return std::string_view("\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos;
}

// Newline and tab count because unescape may already have turned \n and \t into the real
// characters.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The quoted flag outlives the quotes so that exec_arguments can tell a deliberate empty argument
// ("") from one whose field codes gave nothing.
struct Word {
  std::string text;
  bool quoted = false;
};

// Splits the Exec value into words by its quoting rules.
Result<std::vector<Word>> split_words(std::string_view exec) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < exec.size()) {
    if (is_blank(exec[i])) {
      ++i;
      continue;
    }
    Word word;
    // Quoted and plain pieces that touch form one word: a"b c"d gives the single word "ab cd",
    // marked as quoted.
    while (i < exec.size() && !is_blank(exec[i])) {
      const char c = exec[i];
      if (c == '"') {
        word.quoted = true;
        ++i;
        bool closed = false;
        while (i < exec.size()) {
          const char q = exec[i];
          if (q == '"') {
            closed = true;
            ++i;
            break;
          }
          // Inside quotes a backslash escapes only these four characters; before anything else it
          // is kept as text. As unescape ran first, four backslashes in the file become two there
          // and one here.
          if (q == '\\' && i + 1 < exec.size() &&
              std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
            word.text += exec[i + 1];
            i += 2;
            continue;
          }
          word.text += q;
          ++i;
        }
        if (!closed) return fail("the Exec line has a quote that is never closed");
        continue;
      }
      // The backslash is reserved too, so there is no escaping outside quotes. The percent sign is
      // not, which lets field codes through to exec_arguments.
      if (is_reserved(c))
        return fail(tr::format("the Exec line has an unquoted {}", std::string(1, c)));
      word.text += c;
      ++i;
    }
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace

Result<DesktopEntry> parse_desktop_entry(std::string_view text) {
  // std::less<> allows lookups by string_view without building a string for each.
  std::map<std::string, std::string, std::less<>> values;
  bool any_group = false;
  bool in_entry = false;
  bool seen_entry = false;
  std::size_t start = 0;
  int line_number = 0;
  // The bound includes text.size() so that empty text and the empty piece after a final newline
  // take one pass. Passes that don't fail must then break when end reaches the size.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view bare = trim_blanks(line);
    if (bare.empty() || bare.front() == '#') {
      if (end == text.size()) break;
      continue;
    }
    if (bare.front() == '[') {
      if (bare.back() != ']') return fail(tr::format("line {} is not a group header", line_number));
      const std::string_view group = bare.substr(1, bare.size() - 2);
      any_group = true;
      // Another group's header turns storing off, so a Name or Exec in a later group can't replace
      // or clash with the main one.
      in_entry = group == kGroup;
      if (in_entry && seen_entry) return fail("the [Desktop Entry] group is given twice");
      seen_entry = seen_entry || in_entry;
      if (end == text.size()) break;
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
      return fail(tr::format("line {} is not a key=value pair", line_number));
    if (!any_group) return fail(tr::format("line {} comes before any group", line_number));
    const std::string_view key = trim_blanks(line.substr(0, equals));
    const std::string_view value = trim_blanks(line.substr(equals + 1));
    std::string_view base = key;
    // For "Name[de]" the base is "Name". The base is checked for valid characters, and its shorter
    // length (4 against 8) later marks the key as localised.
    if (const auto bracket = key.find('['); bracket != std::string_view::npos) {
      if (key.back() != ']') return fail(tr::format("line {} has a malformed key", line_number));
      base = key.substr(0, bracket);
    }
    if (base.empty()) return fail(tr::format("line {} has no key", line_number));
    for (char c : base)
      if (!is_key_char(c)) return fail(tr::format("line {} has a malformed key", line_number));
    if (in_entry && base.size() == key.size()) {  // localised variants are not used
      if (!values.emplace(std::string(key), std::string(value)).second)
        return fail(tr::format("the key {} is given twice", key));
    }
    if (end == text.size()) break;
  }
  if (!seen_entry) return fail("there is no [Desktop Entry] group");

  DesktopEntry entry;
  // Keeps three outcomes apart: an error for a bad escape, an empty optional for a missing key,
  // and the decoded value. Only keys asked for here are unescaped, so a bad escape under another
  // key does no harm.
  auto text_of = [&](std::string_view key) -> Result<std::optional<std::string>> {
    auto it = values.find(key);
    if (it == values.end()) return std::optional<std::string>();
    auto out = unescape(key, it->second);
    if (!out) return fail(std::move(out.error()));
    return std::optional<std::string>(std::move(*out));
  };
  auto flag_of = [&](std::string_view key) -> Result<bool> {
    auto it = values.find(key);
    if (it == values.end()) return false;
    return boolean(key, it->second);
  };
  for (auto [key, slot] :
       {std::pair<std::string_view, std::optional<std::string>*>{"Exec", &entry.exec},
        {"TryExec", &entry.try_exec},
        {"Icon", &entry.icon},
        {"Path", &entry.work_dir}}) {
    auto value = text_of(key);
    if (!value) return fail(std::move(value.error()));
    *slot = std::move(*value);
  }
  // A missing Type or Name becomes an empty string rather than an error; is_launchable then turns
  // down an entry without a Type.
  for (auto [key, slot] :
       {std::pair<std::string_view, std::string*>{"Type", &entry.type}, {"Name", &entry.name}}) {
    auto value = text_of(key);
    if (!value) return fail(std::move(value.error()));
    *slot = value->value_or("");
  }
  for (auto [key, slot] : {std::pair<std::string_view, bool*>{"Terminal", &entry.terminal},
                           {"Hidden", &entry.hidden},
                           {"NoDisplay", &entry.no_display}}) {
    auto value = flag_of(key);
    if (!value) return fail(std::move(value.error()));
    *slot = *value;
  }
  // Empty values count as absent. For TryExec this decides the outcome: try_exec_found accepts an
  // absent one, while find_program finds nothing for an empty name.
  if (entry.work_dir && entry.work_dir->empty()) entry.work_dir.reset();
  if (entry.icon && entry.icon->empty()) entry.icon.reset();
  if (entry.try_exec && entry.try_exec->empty()) entry.try_exec.reset();
  return entry;
}

Result<DesktopEntry> read_desktop_entry(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(tr::format("{} can't be read", file.string()));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(tr::format("{} can't be read", file.string()));
  auto entry = parse_desktop_entry(text);
  if (!entry)
    return fail(tr::format("{} isn't a valid desktop entry: {}", file.string(), entry.error()));
  return entry;
}

// NoDisplay plays no part here: such an entry can still be launched.
bool is_launchable(const DesktopEntry& entry) {
  return entry.type == "Application" && entry.exec && !entry.hidden;
}

// Expands one word at a time, so with the name "My App" the word %c stays one argument despite the
// space. No files or URLs are passed to the program, so the codes for them give nothing.
Result<std::vector<std::string>> exec_arguments(const DesktopEntry& entry,
                                                const std::filesystem::path& entry_file) {
  if (!entry.exec) return fail("the entry has no Exec line");
  auto words = split_words(*entry.exec);
  if (!words) return fail(std::move(words.error()));
  std::vector<std::string> argv;
  for (const Word& word : *words) {
    const std::string& w = word.text;
    if (w == "%F" || w == "%U") continue;
    // This code yields two arguments, or none without an icon, so it is accepted only as a whole
    // word; inside a longer one it is an error below.
    if (w == "%i") {
      if (entry.icon) argv.insert(argv.end(), {"--icon", *entry.icon});
      continue;
    }
    std::string out;
    for (std::size_t i = 0; i < w.size(); ++i) {
      if (w[i] != '%') {
        out += w[i];
        continue;
      }
      // A percent sign at the end of the word gives '\0' and ends in the default case. Otherwise
      // both characters are consumed, so "100%%" becomes "100%".
      const char code = i + 1 < w.size() ? w[i + 1] : '\0';
      ++i;
      switch (code) {
        case '%':
          out += '%';
          break;
        // These codes vanish but the text around them stays: "--file=%f" becomes "--file=", while
        // an unquoted %f alone drops its argument.
        case 'f':
        case 'u':
        case 'd':
        case 'D':
        case 'n':
        case 'N':
        case 'v':
        case 'm':
          break;
        case 'c':
          out += entry.name;
          break;
        case 'k':
          out += entry_file.string();
          break;
        case 'F':
        case 'U':
        case 'i':
          return fail(
              tr::format("the Exec line uses %{} inside an argument", std::string(1, code)));
        default:
          return fail(code == '\0' ? std::string("the Exec line ends with a lone %")
                                   : tr::format("the Exec line has an unknown field code %{}",
                                                std::string(1, code)));
      }
    }
    // An argument made only of field codes that gave nothing is left out.
    if (out.empty() && !word.quoted && !w.empty()) continue;
    argv.push_back(std::move(out));
  }
  // The first argument can be empty when the line starts with a quoted empty word, so both cases
  // are checked.
  if (argv.empty() || argv.front().empty()) return fail("the Exec line names no program");
  return argv;
}

// A name with a slash is tested as it stands and never searched for in PATH; a relative one is
// resolved against the current directory.
std::optional<std::filesystem::path> find_program(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::filesystem::path path{std::string(name)};
    if (is_executable_file(path)) return path;
    return std::nullopt;
  }
  const char* search = std::getenv("PATH");
  // The default list serves only when PATH is unset. A PATH set to an empty string has no folder
  // to search and finds nothing.
  std::string_view folders = search ? search : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    // Empty items, as in "/bin::/usr/bin", are skipped and not taken as the current directory. The
    // first folder with a match wins.
    if (!folder.empty()) {
      std::filesystem::path path = std::filesystem::path(std::string(folder)) / std::string(name);
      if (is_executable_file(path)) return path;
    }
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// An entry without TryExec passes, as it sets no condition.
bool try_exec_found(const DesktopEntry& entry) {
  if (!entry.try_exec) return true;
  return find_program(*entry.try_exec).has_value();
}

}  // namespace tr::platform
