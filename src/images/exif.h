// EXIF orientation: where a picture keeps its EXIF block, what orientation the
// block records, and how to turn pixels upright by it.
//
// Orientation values are the EXIF ones: 1 is upright; 2 mirrored left to
// right; 3 turned half round; 4 mirrored top to bottom; 5 mirrored along the
// main diagonal (transposed); 6 to be turned 90 degrees clockwise; 7 mirrored
// along the other diagonal; 8 to be turned 90 degrees anticlockwise.
#pragma once

#include <optional>

#include "images/codec.h"

namespace qwl::images {

// The TIFF structure of the picture's EXIF block ("Exif\0\0" prefix removed):
// a JPEG's APP1 segment, a PNG's eXIf chunk before the pixel data, or a WebP's
// EXIF chunk. None when the picture has no such block (GIF never has).
std::optional<ByteView> find_exif_block(ByteView picture);

// The orientation the TIFF structure records in its first directory. None
// when it records none; an error when the structure is damaged.
Result<std::optional<int>> read_exif_orientation(ByteView tiff);

// The picture's orientation in 2..8 when it must be turned or mirrored to be
// shown upright; 1 when it is upright, records no orientation or a value
// outside 1..8, or its EXIF block cannot be read.
int picture_orientation(ByteView picture);

// The picture turned upright by orientation `o` (any value but 2..8 copies it).
Image apply_orientation(const Image& image, int o);

// The rows of the picture turned upright by orientation `o`, made as they are
// asked for, so the upright picture never exists whole beside the source
// (which must outlive them).
Rows upright_rows(const Image& image, int o);

}  // namespace qwl::images
