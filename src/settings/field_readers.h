// The readers of single settings values (flags, texts, paths, numbers, enumerations, lists)
// and of a record in object or array form, written once for both JSON sources. Internal to the
// settings readers; pure templates; failures are the message texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "settings/json_source.h"
#include "settings/settings.h"
#include "settings/settings_reader.h"
#include "shell/json_args.h"

namespace tr::settings::detail {

// Stores a value that has read; a failure leaves the field as it was.
template <class T>
Status assign(T& field, Result<T> value) {
  if (!value) return fail(std::move(value.error()));
  field = std::move(*value);
  return {};
}

template <class Src>
Result<bool> read_flag(Src& source) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind.error()));
  if (*kind != Kind::Bool) return fail(source.invalid_type(shell::expect::boolean));
  return source.take_bool();
}

template <class Src>
Result<std::string> read_text(Src& source, std::string_view expected = shell::expect::text) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind.error()));
  if (*kind != Kind::String) return fail(source.invalid_type(expected));
  return source.take_string();
}

template <class Src>
Result<std::filesystem::path> read_path(Src& source) {
  auto text = read_text(source, "path string");
  if (!text) return fail(std::move(text.error()));
  return std::filesystem::path(std::move(*text));
}

template <class Src>
Result<std::uint32_t> read_u32(Src& source) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind.error()));
  if (*kind != Kind::Number) return fail(source.invalid_type(shell::expect::u32));
  auto number = source.take_number();
  if (!number) return fail(std::move(number.error()));
  auto value = shell::u32_from_json(*number);
  if (!value) return fail(source.error(value.error()));
  return *value;
}

// null is absent; anything else must read with `reader`.
template <class T, class Src, class Reader>
Result<std::optional<T>> read_optional(Src& source, Reader&& reader) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind.error()));
  if (*kind == Kind::Null) {
    if (auto status = source.take_null(); !status) return fail(std::move(status.error()));
    return std::optional<T>();
  }
  auto value = reader(source);
  if (!value) return fail(std::move(value.error()));
  return std::optional<T>(std::move(*value));
}

template <class Src>
Result<std::optional<std::string>> read_optional_text(Src& source) {
  return read_optional<std::string>(source, [](auto& s) { return read_text(s); });
}

template <class T, class Src, class Reader>
Result<std::vector<T>> read_list(Src& source, Reader&& reader) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind.error()));
  if (*kind != Kind::Array) return fail(source.invalid_type(shell::expect::sequence));
  std::vector<T> out;
  std::size_t count = 0;
  auto status = source.elements(std::numeric_limits<std::size_t>::max(), count,
                                [&](auto& element) -> Status {
                                  auto value = reader(element);
                                  if (!value) return fail(std::move(value.error()));
                                  out.push_back(std::move(*value));
                                  return {};
                                });
  if (!status) return fail(std::move(status.error()));
  return out;
}

template <class Src>
Result<std::vector<std::string>> read_texts(Src& source) {
  return read_list<std::string>(source, [](auto& s) { return read_text(s); });
}

template <class E, class Src>
Result<E> variant_named(Src& source, std::string_view name) {
  const auto& names = EnumInfo<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<E>(i);
  return fail(source.error(unknown_variant(name, names)));
}

// A value text, or {"<value text>": null}.
template <class E, class Src>
Result<E> read_enum(Src& source) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind.error()));
  if (*kind == Kind::String) {
    auto text = source.take_string();
    if (!text) return fail(std::move(text.error()));
    return variant_named<E>(source, *text);
  }
  if (*kind != Kind::Object) return fail(source.invalid_type("string or map"));

  const std::string single_key = shell::invalid_value(Json::object(), "map with a single key");
  if (auto size = source.object_size(); size && *size != 1) return fail(source.error(single_key));
  std::optional<E> found;
  std::size_t members = 0;
  auto status = source.members(
      [&](std::string_view key) -> Status {
        if (members++ > 0) return fail(source.error(single_key));
        auto value = variant_named<E>(source, key);
        if (!value) return fail(std::move(value.error()));
        found = *value;
        return {};
      },
      [](std::string_view, auto& value) -> Status {
        auto kind = value.peek();
        if (!kind) return fail(std::move(kind.error()));
        if (*kind != Kind::Null) return fail(value.invalid_type("unit"));
        return value.take_null();
      });
  if (!status) return fail(std::move(status.error()));
  if (!found) return fail(source.error(single_key));
  return *found;
}

// How a record was given: which fields were set (bit i = field i), and for the array form its
// element count.
struct RecordRead {
  std::uint32_t seen = 0;
  bool array_form = false;
  std::size_t length = 0;
};

inline std::optional<std::size_t> field_index(std::span<const std::string_view> fields,
                                       std::string_view key) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i] == key) return i;
  return std::nullopt;
}

// A record in object form (keys matched exactly, other keys skipped, a key given twice a
// failure) or array form (fields in order, at most one element per field). read_field(index,
// source) reads one field; fields not given keep what the record held before.
template <class Src, class ReadField>
Result<RecordRead> read_record(Src& source, std::string_view expected,
                               std::span<const std::string_view> fields, ReadField&& read_field) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind.error()));
  RecordRead read;
  if (*kind == Kind::Array) {
    read.array_form = true;
    std::size_t index = 0;
    auto status = source.elements(fields.size(), read.length, [&](auto& element) {
      read.seen |= 1u << index;
      return read_field(index++, element);
    });
    if (!status) return fail(std::move(status.error()));
    return read;
  }
  if (*kind != Kind::Object) return fail(source.invalid_type(expected));

  if (auto repeated = source.repeated_field(fields))
    return fail(source.error(shell::duplicate_field(*repeated)));
  std::optional<std::size_t> current;
  auto status = source.members(
      [&](std::string_view key) -> Status {
        current = field_index(fields, key);
        if (current && (read.seen >> *current & 1u))
          return fail(source.error(shell::duplicate_field(key)));
        return {};
      },
      [&](std::string_view, auto& value) -> Status {
        if (!current) return value.skip();
        read.seen |= 1u << *current;
        return read_field(*current, value);
      });
  if (!status) return fail(std::move(status.error()));
  return read;
}

}  // namespace tr::settings::detail
