#pragma once
// Limits of the image format that an upload relies on. A file that breaks
// them is refused before the first memory command, so that nothing the file
// did not supply is ever sent and no buffer is read past its end.

#include <cstddef>
#include <string>

#include "image/image_header.h"

namespace vestrel {

// Status texts of the refusals.
inline constexpr const char* TextFileShorterThanHeader = "Выбранный файл короче заголовка образа";
inline constexpr const char* TextFileShorterThanDeclared = "Выбранный файл короче, чем указано в заголовке";
inline constexpr const char* TextSettingsTooShort = "Выбранный файл содержит неполные данные настройки";
inline constexpr const char* TextSectionTooLong = "Выбранный файл содержит слишком длинный раздел";

// Checks the sections that an upload of the chosen parts would send. Parts
// whose length is 0 are left to the upload's own tests. Returns the refusal
// text, or an empty string when the file is fit.
std::string CheckUploadImage(const TImageHeader& header, std::size_t bytesRead, bool program, bool settings);

}  // namespace vestrel
