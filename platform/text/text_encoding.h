// Texts that come from files other programs wrote (hand-over files of the
// fax printer, cover designs): UTF-8, which is what Telvane stores, or the
// Windows code page 1252 of older files. Stored texts are cut to their
// field widths without splitting a character.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tv {

// True when text is valid UTF-8 (plain ASCII included).
bool IsUtf8(std::string_view text);

// Code page 1252 bytes as UTF-8 (the five codes it leaves undefined stand
// for the control characters of the same number).
std::string Cp1252ToUtf8(std::string_view text);

// UTF-8 text as it is; any other text read as code page 1252.
std::string TextToUtf8(std::string_view raw);

// UTF-8 text in code page 1252; nothing when a character has no code there.
std::optional<std::string> Utf8ToCp1252(std::string_view text);

// The longest beginning of UTF-8 text that fits maxBytes bytes without
// cutting a character in two.
std::string CutUtf8(std::string_view text, size_t maxBytes);

}  // namespace tv
