#pragma once
// Firmware images of the demodulators: files in the firmware folder
// ("/ombrix_app/app/firmware/" under the root), each listed by name in its
// family's manifest with its size and CRC-32 (MPEG-2 form). An image is
// taken only whole: the file read, its size and CRC equal to the manifest's,
// then the family's own format check; anything else refuses it.
#include "core/types.h"

#include <span>
#include <string>
#include <vector>

inline constexpr const char *FW_IMAGE_FOLDER = "/ombrix_app/app/firmware/";

constexpr u32 FW_IMAGE_OK = 0;
constexpr u32 FW_IMAGE_NO_MANIFEST = 1;  // missing, unreadable or without the name
constexpr u32 FW_IMAGE_UNREADABLE = 2;
constexpr u32 FW_IMAGE_BAD_SIZE = 3;
constexpr u32 FW_IMAGE_BAD_CRC = 4;
constexpr u32 FW_IMAGE_BAD_FORMAT = 5;

// The family's format check of a whole image; 0 when it is sound.
using FwImageCheckFn = u32 (*)(std::span<const u8> image);

// Loads the named image listed in the manifest (both file names in the
// firmware folder) and checks it; 0 with the bytes in out, else a code above
// (logged with the image's name) and out empty.
u32 FwImage_Load(const std::string &manifest, const std::string &name, FwImageCheckFn check, std::vector<u8> *out);
// The text of a refusal code.
const char *FwImage_CodeText(u32 code);
