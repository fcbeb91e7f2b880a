// The generator end to end: the real asset_gen program, and the C++ text it writes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "config/asset_pack.h"
#include "config/page_fixture.h"

// posix_spawn takes the environment explicitly, and POSIX leaves it to the program to declare this
// variable.
extern char** environ;

namespace tr::config {
namespace {

using fixture::TempDir;

// Decodes the narrow string literal that opens at text[at] ('"'), advancing at past it.
// Knows the escapes the generator writes: three-digit octal, \\, \" and \?.
std::optional<std::string> decode_literal(std::string_view text, std::size_t& at) {
  if (at >= text.size() || text[at] != '"') return std::nullopt;
  std::string out;
  for (++at; at < text.size(); ++at) {
    char c = text[at];
    if (c == '"') {
      ++at;
      return out;
    }
    // A raw line break cannot stand inside a narrow literal, so it means that the closing quote is
    // absent.
    if (c == '\n') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    char next = text[++at];
    if (next >= '0' && next <= '7') {
      // Exactly three digits are read, so a digit that follows the escape stays a character of its
      // own: \0017 is the byte 1 and then '7'.
      int value = 0;
      for (int digit = 0; digit < 3; ++digit, ++at) {
        if (text[at] < '0' || text[at] > '7') return std::nullopt;
        value = value * 8 + (text[at] - '0');
      }
      // The digit loop stops one past the third digit, and the outer loop advances again. In \101B
      // it leaves at on 'B' with value 65; stepping back to the last '1' lets the outer step land
      // on 'B' instead of skipping it.
      --at;
      out += static_cast<char>(value);
    } else if (next == '\\' || next == '"' || next == '?') {
      out += next;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// What read_back recovers from the generated text: the declared array size, the joined bytes of
// the literals, and for each entry its path with the three numbers beside it. The declared size is
// kept apart from the bytes so that a test can compare the two.
struct Rendered {
  std::size_t blob_size = 0;
  std::string blob;
  struct Entry {
    std::string path;
    std::size_t path_size, offset, size;
  };
  std::vector<Entry> entries;
};

// Reads back the blob and the entries of a rendered table source.
Rendered read_back(const std::string& source) {
  Rendered out;
  std::size_t at = source.find("kBlob[");
  EXPECT_NE(at, std::string::npos);
  // Six is the length of "kBlob[", so stoul starts at the first digit of the array size and stops
  // at the closing bracket.
  out.blob_size = std::stoul(source.substr(at + 6));
  at = source.find('"', at);
  // The blob may be split into several literals on separate lines, which C++ joins into one. The
  // loop does the same, skipping line breaks, and must end at the semicolon checked below.
  while (at < source.size() && source[at] == '"') {
    auto piece = decode_literal(source, at);
    EXPECT_TRUE(piece) << "bad literal near " << at;
    if (!piece) return out;
    out.blob += *piece;
    while (at < source.size() && source[at] == '\n') ++at;
  }
  EXPECT_EQ(source[at], ';');
  const std::string_view marker = "{std::string_view(";
  for (at = source.find(marker, at); at != std::string::npos; at = source.find(marker, at)) {
    at += marker.size();
    auto path = decode_literal(source, at);
    EXPECT_TRUE(path);
    Rendered::Entry entry{path.value_or(""), 0, 0, 0};
    // Scanning goes on right behind the closing quote of the path. A result of 3 also shows that
    // the text between the numbers, with its kBlob reference, was matched; after a mismatch the
    // numbers not yet read stay 0.
    EXPECT_EQ(std::sscanf(source.c_str() + at, ", %zu), kBlob + %zu, %zu},", &entry.path_size,
                          &entry.offset, &entry.size),
              3);
    out.entries.push_back(entry);
  }
  return out;
}

TEST(AssetGen, RenderedLiteralsCarryEveryByte) {
  std::string tricky;
  // Counting down puts every byte value in the data once, control characters and bytes above 127
  // included.
  for (int b = 255; b >= 0; --b) tricky += static_cast<char>(b);
  // Digits right after an escape, quotes, backslashes and would-be trigraphs.
  tricky += std::string("\0" "1\0017\n8?\?=?\\\"\\0\x7f" "9", 16);
  Pack pack;
  // The path needs escaping as well, as it holds a quote, a backslash, a question mark and two
  // non-ASCII bytes.
  pack.files.push_back({"/a\"b\\c?\xc3\xa9.bin", tricky, 1, false});
  pack.files.push_back({"/b.js", std::string("\x8b\x00\x80", 3), 1, true});
  pack.script_hashes.push_back("'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");

  std::string source = render_table_source(pack);
  Rendered back = read_back(source);
  EXPECT_EQ(back.blob, tricky + std::string("\x8b\x00\x80", 3));
  // The extra element is room for the zero that ends a string literal: 272 bytes of tricky and 3
  // of the second file make 275, so the array is declared with 276.
  EXPECT_EQ(back.blob_size, back.blob.size() + 1);
  ASSERT_EQ(back.entries.size(), 2u);
  EXPECT_EQ(back.entries[0].path, pack.files[0].path);
  // The length is that of the path itself, 13 bytes here, and not of its longer escaped spelling.
  EXPECT_EQ(back.entries[0].path_size, pack.files[0].path.size());
  EXPECT_EQ(back.entries[0].offset, 0u);
  EXPECT_EQ(back.entries[0].size, tricky.size());
  EXPECT_EQ(back.entries[1].path, "/b.js");
  // Files lie back to back in the blob, so the second one starts at 272, where the first one ends.
  EXPECT_EQ(back.entries[1].offset, tricky.size());
  EXPECT_EQ(back.entries[1].size, 3u);
  EXPECT_NE(source.find("\"'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='\""),
            std::string::npos);
  EXPECT_NE(source.find("kTable{kEntries, 2, kScriptHashes, 1}"), std::string::npos);
}

// C++ has no arrays of size zero, so an empty table must use null pointers with zero counts and
// leave both arrays out.
TEST(AssetGen, EmptyPackDeclaresNoEmptyArrays) {
  std::string source = render_table_source(Pack{});
  EXPECT_NE(source.find("kTable{nullptr, 0, nullptr, 0}"), std::string::npos);
  EXPECT_EQ(source.find("kEntries"), std::string::npos);
  EXPECT_EQ(source.find("kScriptHashes"), std::string::npos);
}

struct GenRun {
  // Stays -1 when the program cannot be started, and is set to -1 when a signal ends it, so
  // neither case can pass for success.
  int exit_code = -1;
  std::string errors;
};

// Runs asset_gen (built next to this test program) with the arguments.
GenRun run_asset_gen(const std::vector<std::string>& args) {
  // The link leads to the running test binary, so the generator is found whatever the working
  // directory is. Being static, the path is worked out once and outlives the argv pointer taken
  // from it.
  static const auto program =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "asset_gen";
  EXPECT_TRUE(std::filesystem::exists(program)) << "build asset_gen first: " << program;
  TempDir scratch;
  auto errors_file = scratch.path() / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The file is opened as descriptor 2 in the child alone; the test's own error output is
  // untouched.
  posix_spawn_file_actions_addopen(&actions, 2, errors_file.c_str(), O_WRONLY | O_CREAT, 0600);
  // argv holds plain pointers into program and args, which must stay alive through the spawn call,
  // and posix_spawn needs the null pointer at its end.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  GenRun run;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // Waiting comes before the error file is read, as the child may still be writing until it
    // exits.
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.errors = fixture::read_file(errors_file);
  return run;
}

TEST(AssetGen, WritesTheTableOfTheFolderOnlyWhenItChanges) {
  TempDir dir;
  auto pages = dir.path() / "dist";
  fixture::write_pages(pages, fixture::sample_pages());
  auto output = dir.path() / "out" / "pages.cpp";

  GenRun first = run_asset_gen({pages.string(), output.string()});
  ASSERT_EQ(first.exit_code, 0) << first.errors;
  auto pack = pack_folder(pages);
  ASSERT_TRUE(pack) << pack.error();
  std::string source = fixture::read_file(output);
  EXPECT_EQ(source, render_table_source(*pack));
  EXPECT_NE(source.find("const tr::config::AssetTable& tr::config::page_table()"),
            std::string::npos);

  // Setting the time an hour back makes a rewrite visible, which could otherwise fall too close to
  // the first write to tell apart.
  auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(output, old_time);
  GenRun again = run_asset_gen({pages.string(), output.string()});
  ASSERT_EQ(again.exit_code, 0) << again.errors;
  EXPECT_EQ(std::filesystem::last_write_time(output), old_time);

  fixture::write_file(pages / "locales" / "fr.json", "{}\n");
  GenRun changed = run_asset_gen({pages.string(), output.string()});
  ASSERT_EQ(changed.exit_code, 0) << changed.errors;
  EXPECT_NE(std::filesystem::last_write_time(output), old_time);
  EXPECT_NE(fixture::read_file(output).find("\"/locales/fr.json\""), std::string::npos);
}

TEST(AssetGen, FailsClearlyAndWritesNothing) {
  TempDir dir;
  auto output = dir.path() / "pages.cpp";
  fixture::write_file(dir.path() / "broken" / "overlay.html", "x");
  // The link's target is never created. A good page lies beside it, so the run must fail as a
  // whole instead of writing a table of what it could read.
  std::filesystem::create_symlink(dir.path() / "gone.js", dir.path() / "broken" / "a.js");

  struct Case {
    std::vector<std::string> args;
    std::string message_part;
  };
  const Case cases[] = {
      {{(dir.path() / "missing").string(), output.string()}, "does not exist"},
      {{(dir.path() / "broken").string(), output.string()}, "is not a regular file"},
      {{(dir.path() / "broken").string()}, "usage: asset_gen <dist-folder> <output.cpp>"},
  };
  for (const auto& c : cases) {
    GenRun run = run_asset_gen(c.args);
    EXPECT_NE(run.exit_code, 0) << c.message_part;
    EXPECT_NE(run.errors.find(c.message_part), std::string::npos) << run.errors;
    // Checked after each run, as all the cases share one output path and a file left by one would
    // stay for the next.
    EXPECT_FALSE(std::filesystem::exists(output));
  }
}

}  // namespace
}  // namespace tr::config
