// What a later start sends the running program: the hand-over message (its length prefix
// already taken off) and the command line it carries.
#include <fuzzer/FuzzedDataProvider.h>

#include "app/cli.h"
#include "fuzz_support.h"
#include "platform/single_instance.h"

using namespace tr;
using namespace tr::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view payload = fuzz::as_text(data, size);

  // The reader takes exactly one well-formed message: writing what it read gives the bytes.
  if (auto message = decode_hand_over(payload)) {
    FUZZ_CHECK(encode_hand_over(*message) == payload);
    FUZZ_CHECK(message->argv.size() <= kMaxHandOverArgs);
    if (!message->argv.empty()) {
      const std::vector<std::string> args(message->argv.begin() + 1, message->argv.end());
      (void)app::parse_cli(args);
      (void)app::asks_for_help(args);
    }
  }

  // Any message within the limits is read back as written.
  FuzzedDataProvider provider(data, size);
  HandOver message;
  const std::size_t count = provider.ConsumeIntegralInRange<std::size_t>(0, 16);
  for (std::size_t i = 0; i < count; ++i)
    message.argv.push_back(provider.ConsumeRandomLengthString(64));
  message.cwd = provider.ConsumeRandomLengthString(256);
  const auto decoded = decode_hand_over(encode_hand_over(message));
  FUZZ_CHECK(decoded.has_value());
  FUZZ_CHECK(*decoded == message);

  // The command line alone, split at NUL bytes as the kernel hands argv over.
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= payload.size(); ++at) {
    if (at == payload.size() || payload[at] == '\0') {
      args.emplace_back(payload.substr(start, at - start));
      start = at + 1;
    }
  }
  const app::CliAction action = app::parse_cli(args);
  if (const auto* delayed = action.get_if<app::CliAction::DelayedCapture>())
    FUZZ_CHECK(delayed->seconds >= 1 && delayed->seconds <= 60);
  return 0;
}
